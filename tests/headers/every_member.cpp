// Every member of TMatrix and every free operator, for each element type the
// library is used with, so that the warnings see the template bodies too.
#include <istream>
#include <ostream>

#include "matrix6/matrix6"

template class TMatrix<double>;
template class TMatrix<float>;
template class TMatrix<int>;

template <typename TYPE> void useFreeOperators(std::istream& in, std::ostream& out, TMatrix<TYPE>& m) {
    in >> m;
    out << m;
    m = TYPE(1) + m;
    m = TYPE(1) - m;
    m = TYPE(1) * m;
}

template void useFreeOperators(std::istream&, std::ostream&, TMatrix<double>&);
template void useFreeOperators(std::istream&, std::ostream&, TMatrix<float>&);
template void useFreeOperators(std::istream&, std::ostream&, TMatrix<int>&);
