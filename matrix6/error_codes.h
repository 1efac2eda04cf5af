#pragma once

// The codes that TMatrix::error reports, one per check. The condition that
// raises each code is given beside it; the operation then goes on to its end.
namespace matrix6::error {

enum Code : int {
    copyOfEmpty = 1,                 // copy constructor: the source is empty
    badSize = 2,                     // sized constructor: a count is <= 0
    assignShape = 3,                 // operator=: this matrix is sized and shapes differ
    elementIndex = 4,                // operator(): row or column outside the matrix
    vectorIndex = 5,                 // operator[]: not a vector, or k outside it
    resize = 6,                      // setSize: a size < 0, or exactly one size = 0
    addShape = 7,                    // operator+ (matrix): shapes differ
    subtractShape = 8,               // operator- (matrix): shapes differ
    multiplyShape = 9,               // operator* (matrix): columns of A != rows of B
    hadamardShape = 10,              // operator^: shapes differ
    addAssignShape = 11,             // operator+= (matrix): shapes differ
    subtractAssignShape = 12,        // operator-= (matrix): shapes differ
    hadamardAssignShape = 13,        // operator^=: shapes differ
    addScalarSquare = 14,            // operator+ (number): not square
    subtractScalarSquare = 15,       // operator- (number): not square
    addAssignScalarSquare = 16,      // operator+= (number): not square
    subtractAssignScalarSquare = 17, // operator-= (number): not square
    rowIndex = 18,                   // getRow: index outside 1..sizeRow
    colIndex = 19,                   // getCol: index outside 1..sizeCol
    partRange = 20,                  // getPart: block not inside the matrix, or a count <= 0
    setPartRange = 21,               // setPart: the getPart test with the operand's shape
    swapRowIndex = 22,               // swapRow: an index outside 1..sizeRow
    swapColIndex = 23,               // swapCol: an index outside 1..sizeCol
    setRowShape = 24,                // setRow: operand not a fitting row, or index outside
    setColShape = 25,                // setCol: operand not a fitting column, or index outside
    dotSameShape = 26,               // operator%: same shape, but not a vector
    dotTransposedShape = 27,         // operator%: transposed shapes, but not a vector
    unitOrder = 28,                  // setSingle: order <= 0
};

} // namespace matrix6::error
