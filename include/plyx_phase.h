#ifndef PLYX_PHASE_H
#define PLYX_PHASE_H

#include <cstdint>
#include <vector>

#include "algebra.h"

// One switching phase of a two-phase converter.
//
// The constructor fills the branch counts, the closed-switch incidence, the
// uncontracted incidence [supply | caps | on | loads], the contracted
// incidence of [supply | caps | loads | off] with the closed switches joined
// out, and the closed-switch numbers.  The topology analysis stores the rest
// afterwards: the duty, the symbols, the phase graph (`get_on_no_sw`), its
// tree and cut-set matrix, and at last the charge vectors (`set_a_vector`).
struct PlyxPhase {
    std::uint32_t n_caps;
    std::uint32_t n_loads;
    std::uint32_t n_on_sw;
    std::uint32_t n_off_sw;
    algebra::DenseMatrix inc_on_sw;
    algebra::DenseMatrix inc_on_conv;
    algebra::DenseMatrix inc_on_conv_sw;
    algebra::DenseMatrix graph;
    std::vector<unsigned> sw_idxs;
    std::vector<unsigned> tree;
    algebra::DenseMatrix cutset;
    algebra::Expression duty;
    algebra::SymbolList symbols;
    algebra::DenseMatrix a_vector;

    // `on`, `caps`, `off`, `loads` and `supply` share the node rows; `supply`
    // is one column; `indexes` holds the 1-based numbers of the closed
    // switches.  Raises std::invalid_argument "Plyx_Phase: supply must be one
    // branch" or "Plyx_Phase: row dimension mismatch"; errors of the
    // contraction pass through.
    PlyxPhase(const algebra::DenseMatrix& on, const algebra::DenseMatrix& caps,
              const algebra::DenseMatrix& off, const algebra::DenseMatrix& loads,
              std::uint32_t caps_count, const std::vector<unsigned>& indexes,
              const algebra::DenseMatrix& supply);

    // The phase graph: the contracted incidence without its trailing
    // open-switch columns, that is [supply | caps | loads].
    algebra::DenseMatrix get_on_no_sw() const;

    void set_a_vector(const algebra::DenseMatrix& value) { a_vector = value; }
    const algebra::DenseMatrix& get_a_vector() const { return a_vector; }
};

#endif  // PLYX_PHASE_H
