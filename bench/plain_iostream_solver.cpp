// The yardstick of the end-to-end benchmark: tridiag's job done the plain way,
// `>> double` into a matrix and `<< setw(14)` out. It takes the same piped
// session: '1', a file name and a key; '2' and a key; Esc or the end of input.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct System {
    int n = 0;
    std::vector<double> a_b; // n rows of n + 1, row after row

    double at(int row, int col) const { return a_b[static_cast<std::size_t>(row * (n + 1) + col)]; }
};

void writeRows(std::ostream& out, const std::vector<double>& values, int rows, int cols) {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) out << std::setw(14) << values[static_cast<std::size_t>(i * cols + j)];
        out << std::endl;
    }
}

void load(System& system) {
    std::cout << "Введите имя файла:" << std::endl;
    std::string name;
    std::cin >> name;
    std::ifstream in(name);
    int n = 0;
    in >> n;
    std::vector<double> a_b(static_cast<std::size_t>(n > 0 ? n : 0) * static_cast<std::size_t>(n + 1));
    for (double& element : a_b) in >> element;
    if (n <= 0 || in.fail()) {
        std::cout << "Не могу прочитать данные из файла \"" << name << '"' << std::endl;
        return;
    }
    system = {n, std::move(a_b)};
    writeRows(std::cout, system.a_b, n, n + 1);
}

// The compact scheme in the extended format, as tridiag computes it.
std::vector<double> solve(const System& s) {
    using extended = long double;
    const int n = s.n;
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> mu(size), g(size), x(size);
    mu[0] = 1 / extended{s.at(0, 0)};
    g[0] = extended{mu[0]} * s.at(0, n);
    for (int k = 1; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        mu[i] = 1 / (extended{s.at(k, k)} - extended{s.at(k, k - 1)} * s.at(k - 1, k) * mu[i - 1]);
        g[i] = (extended{s.at(k, n)} - extended{s.at(k, k - 1)} * g[i - 1]) * mu[i];
    }
    x[size - 1] = g[size - 1];
    for (int k = n - 2; k >= 0; --k) {
        const auto i = static_cast<std::size_t>(k);
        x[i] = extended{g[i]} - extended{mu[i]} * s.at(k, k + 1) * x[i + 1];
    }
    return x;
}

void writeSolution(std::ostream& out, const System& system, const std::vector<double>& x) {
    out << "Решение СЛАУ" << std::endl << "Расширенная матрица системы:" << std::endl;
    writeRows(out, system.a_b, system.n, system.n + 1);
    out << "Решение: " << std::endl;
    writeRows(out, x, system.n, 1);
}

void solveAndSave(const System& system) {
    if (system.n == 0) return;
    const std::vector<double> x = solve(system);
    writeSolution(std::cout, system, x);
    std::ofstream out("result.txt");
    writeSolution(out, system, x);
}

} // namespace

int main() {
    constexpr int keyEsc = 27;
    std::cout << std::showpoint;
    System system;
    for (int key = std::cin.get(); key != keyEsc && key != std::char_traits<char>::eof();
         key = std::cin.get()) {
        if (key == '1') {
            load(system);
            std::cin.get();
        } else if (key == '2') {
            solveAndSave(system);
            std::cin.get();
        }
    }
}
