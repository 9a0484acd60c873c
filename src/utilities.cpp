/*
 * Joins two matrices with equal row counts into one, the columns of a first and those of b after
 * them at offset a.ncols(); a row mismatch throws before anything is built.
 */
#include "utilities.h"

#include <stdexcept>

using algebra::DenseMatrix;

DenseMatrix append_mA(const DenseMatrix& a, const DenseMatrix& b)
{
    if (a.nrows() != b.nrows()) {
        throw std::invalid_argument("append_mA: row mismatch");
    }
    const unsigned p = a.ncols();
    const unsigned k = b.ncols();
    DenseMatrix out(a.nrows(), p + k);
    for (unsigned i = 0; i < a.nrows(); ++i) {
        for (unsigned j = 0; j < p; ++j) {
            out.set(i, j, a.get(i, j));
        }
        for (unsigned j = 0; j < k; ++j) {
            out.set(i, p + j, b.get(i, j));
        }
    }
    return out;
}
