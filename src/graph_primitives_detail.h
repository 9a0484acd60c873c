#ifndef GRAPH_PRIMITIVES_DETAIL_H
#define GRAPH_PRIMITIVES_DETAIL_H

// The views of an incidence matrix on which the tree search of
// graph_primitives.cpp works.  Internal to the library: declared here only so
// that the unit tests can reach them.

#include "algebra.h"

namespace graph_primitives::detail {

// True unless `x` is the exact integer 0: the floating 0.0 and expressions
// that vanish only after expansion count as entries.
bool nonzero(const algebra::Expr& x);

// `a` with every symbol of every entry set to 1 (1 - D becomes the exact 0).
algebra::DenseMatrix topology_view(const algebra::DenseMatrix& a);

// Raises std::invalid_argument at an exact complex entry of `a`.
void reject_complex(const algebra::DenseMatrix& a);

// `a` with the ground node appended as its last row: the negated column sums.
algebra::DenseMatrix with_ground(const algebra::DenseMatrix& a);

// Whether columns `x` and `y` of `a` have entries in the same rows and, row by
// row, entries equal up to sign.
bool parallel(const algebra::DenseMatrix& a, unsigned x, unsigned y);

}  // namespace graph_primitives::detail

#endif  // GRAPH_PRIMITIVES_DETAIL_H
