#ifndef UTILITIES_H
#define UTILITIES_H

#include "algebra.h"

// [a | b]: the columns of `a` followed by those of `b`, sharing their entries.
// Row counts that differ raise std::invalid_argument.
algebra::DenseMatrix append_mA(const algebra::DenseMatrix& a, const algebra::DenseMatrix& b);

#endif  // UTILITIES_H
