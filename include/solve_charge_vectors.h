#ifndef SOLVE_CHARGE_VECTORS_H
#define SOLVE_CHARGE_VECTORS_H

#include <vector>

#include "algebra.h"

// The solved charge-balance system of a two-phase converter with n capacitors
// and o outputs; S = 2(n + 1).
struct ChargeSolution {
    algebra::DenseMatrix Qx;              // S x S: the assembled system
    algebra::DenseMatrix Qo;              // S x o: the load columns of the cut-set rows
    std::vector<algebra::DenseMatrix> a;  // per phase, (n + 1) x o: supply row, then capacitors
    algebra::DenseMatrix m;               // o x 1: the supply's charge over both phases
};

// Builds and solves the charge-balance equations from the cut-set matrices of
// phase 0 and phase 1 (columns: supply, the n_caps capacitors, one load per
// output), the duty row [D, 1 - D] and the free symbols of D, each once.
//
// Only floating entries of the duty row are range-tested ("duty must be in
// [0,1]"); exact and symbolic entries are taken whatever their value.
//
// Rejected arguments raise std::invalid_argument; a singular system, or any
// failure while computing its determinant or solving it, raises
// std::runtime_error "solve_charge_vectors: singular charge system".  The
// exception is std::bad_alloc: a failed allocation, there as anywhere else in
// the call, reaches the caller unchanged.
ChargeSolution solve_charge_vectors(const std::vector<algebra::DenseMatrix>& cutsets,
                                    unsigned n_caps, const algebra::DenseMatrix& duty,
                                    const algebra::SymbolList& symbols);

#endif  // SOLVE_CHARGE_VECTORS_H
