#ifndef DICKSON_HYBRID_TOPOLOGY_H
#define DICKSON_HYBRID_TOPOLOGY_H

#include <vector>

#include "algebra.h"
#include "dickson_arch.h"
#include "plyx_phase.h"

// The analysis of one two-phase hybrid Dickson converter.
struct Topology {
    // ratio and m_ratios: the output charge multipliers (one row per load
    // node 1 to N - 1, one column), the conversion ratio of each output.
    // vc, vr and is are declared for callers and never written.
    algebra::DenseMatrix ratio, vc, vr, is, m_ratios;
    double vo_swing;  // 1 / N_caps
    int N_caps, N_sw;
    algebra::DenseMatrix duty;  // 1 x 2: [D, 1 - D]
    std::vector<PlyxPhase> phase;  // phase 0, then phase 1
    algebra::SymbolList ordered_symbols;  // the caller's symbols, in the caller's order
};

// Analyses the converter with n_caps capacitors (at least 2) at the duty D of
// phase 0, an exact or floating number or an expression over `symbols`, which
// must be exactly its free symbols, each once (in any order, which is kept).
// Only dc_out = true with half_point = false is supported.
//
// Only a floating duty is range-tested: outside [0, 1] it raises
// std::invalid_argument "solve_charge_vectors: duty must be in [0,1]" once
// both phases are built.  An exact or symbolic duty is analysed whatever its
// value: an exact 3/2 gives 3 capacitors the first ratio 7/6.
//
// Raises std::invalid_argument "dickson_hybrid_topology: unsupported option"
// and "dickson_hybrid_topology: symbols do not match duty" (tested in that
// order, before the capacitor count), std::runtime_error
// "dickson_hybrid_topology: singular graph" when a phase graph has no spanning
// path from the supply; the errors of the called modules pass through.
Topology dickson_hybrid_topology(int n_caps, const algebra::Expression& duty,
                                 const algebra::SymbolList& symbols, bool dc_out,
                                 bool half_point);

// The same analysis at a floating-point duty, with no symbols.
Topology dickson_hybrid_topology(int n_caps, double duty, bool dc_out, bool half_point);

#endif  // DICKSON_HYBRID_TOPOLOGY_H
