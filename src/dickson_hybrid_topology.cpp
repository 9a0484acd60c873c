/*
 * Builds the two-phase Topology of a Dickson hybrid converter from its capacitor and switch
 * incidence matrices and a duty ratio. For each phase it splits the switches into closed and open,
 * gives the loads that phase's duty, and builds the phase's graph, spanning tree and fundamental
 * cutset. The cutsets of both phases then go together to the charge solver, whose ratios fill the
 * topology and whose vectors go back to the phases in the same order. The second overload takes a
 * numeric duty with no symbols.
 */
#include "dickson_hybrid_topology.h"

#include "duty_symbols.h"
#include "graph_primitives.h"
#include "solve_charge_vectors.h"

#include <stdexcept>
#include <vector>

using algebra::DenseMatrix;
using algebra::Expr;
using algebra::Expression;
using algebra::SymbolList;
using algebra::eq;
using algebra::integer;
using algebra::sub;

namespace {

// The columns `picked` of `m`, in that order.
DenseMatrix select_columns(const DenseMatrix& m, const std::vector<unsigned>& picked)
{
    DenseMatrix out(m.nrows(), static_cast<unsigned>(picked.size()));
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned k = 0; k < picked.size(); ++k) {
            out.set(r, k, m.get(r, picked[k]));
        }
    }
    return out;
}

bool is_failed_tree(const std::vector<unsigned>& tree)
{
    return tree.size() == 1 && tree[0] == NO_TREE;
}

}  // namespace

Topology dickson_hybrid_topology(int n_caps, const Expression& duty, const SymbolList& symbols,
                                 bool dc_out, bool half_point)
{
    // Only a DC output without the half-point option is accepted.
    if (!dc_out || half_point) {
        throw std::invalid_argument("dickson_hybrid_topology: unsupported option");
    }

    const Expr& d = duty.get_basic();
    if (!symbols_match_duty(d, symbols)) {
        throw std::invalid_argument("dickson_hybrid_topology: symbols do not match duty");
    }

    const ArchDef arch = dickson_arch(n_caps);

    Topology topo;
    topo.ordered_symbols = symbols;
    topo.N_caps = n_caps;
    topo.N_sw = static_cast<int>(arch.Asw.ncols());
    // For example, four capacitors give a swing of 0.25.
    topo.vo_swing = 1.0 / static_cast<double>(n_caps);
    topo.duty = DenseMatrix(1, 2);
    topo.duty.set(0, 0, d);
    topo.duty.set(0, 1, sub(integer(1), d));

    // One load branch from every node but node 0 to ground, and the supply
    // from node 0 to ground.
    const unsigned nodes = arch.Acaps.nrows();
    DenseMatrix loads(nodes, nodes - 1);
    for (unsigned r = 0; r < nodes; ++r) {
        for (unsigned c = 0; c + 1 < nodes; ++c) {
            // Column c is 1 only at row c + 1, so for three nodes the two load columns sit on rows
            // 1 and 2 and row 0 has none.
            loads.set(r, c, integer(r == c + 1));
        }
    }
    DenseMatrix supply(nodes, 1);
    for (unsigned r = 0; r < nodes; ++r) {
        supply.set(r, 0, integer(r == 0));
    }

    const Expr one = integer(1);
    const unsigned switches = arch.Asw.ncols();
    topo.phase.reserve(2);
    for (unsigned p = 0; p < 2; ++p) {
        // Split the switches into the closed and the open ones of this phase,
        // each group in ascending switch order.
        std::vector<unsigned> closed, open, indexes;
        for (unsigned c = 0; c < switches; ++c) {
            // Row p of Asw_act holds 1 for each switch that phase p closes.
            if (eq(arch.Asw_act.get(p, c), one)) {
                closed.push_back(c);
                // Closed switches are also recorded by their number counted from 1.
                indexes.push_back(c + 1);
            } else {
                open.push_back(c);
            }
        }
        const DenseMatrix on = select_columns(arch.Asw, closed);
        const DenseMatrix off = select_columns(arch.Asw, open);

        // Each phase's loads draw their charge only for the phase's duty.
        const Expr phase_duty = p == 0 ? d : sub(integer(1), d);
        DenseMatrix phase_loads = loads;
        for (unsigned c = 0; c < phase_loads.ncols(); ++c) {
            // Replaces the 1 that each load column holds at row c + 1 with the phase's duty.
            phase_loads.set(c + 1, c, phase_duty);
        }

        topo.phase.emplace_back(on, arch.Acaps, off, phase_loads,
                                static_cast<unsigned>(n_caps), indexes, supply);
        PlyxPhase& ph = topo.phase.back();
        ph.duty = p == 0 ? Expression(d) : Expression(sub(integer(1), d));
        ph.symbols = symbols;
        ph.graph = ph.get_on_no_sw();
        ph.tree = build_tree(ph.graph, 0, {});
        // A failed search returns the single entry NO_TREE rather than a tree.
        if (is_failed_tree(ph.tree)) {
            throw std::runtime_error("dickson_hybrid_topology: singular graph");
        }
        ph.cutset = fun_cutset(ph.graph, ph.tree);
    }

    std::vector<DenseMatrix> cutsets;
    for (const auto& ph : topo.phase) {
        cutsets.push_back(ph.cutset);
    }
    const ChargeSolution charge =
        solve_charge_vectors(cutsets, static_cast<unsigned>(n_caps), topo.duty, symbols);
    topo.m_ratios = charge.m;
    // Both ratio fields are given the same solved ratios.
    topo.ratio = charge.m;
    for (unsigned p = 0; p < topo.phase.size(); ++p) {
        // The charge vectors are indexed in the same phase order as the cutsets passed in.
        topo.phase[p].set_a_vector(charge.a[p]);
    }
    return topo;
}

Topology dickson_hybrid_topology(int n_caps, double duty, bool dc_out, bool half_point)
{
    // A numeric duty has no free symbols, so only the empty list can match it.
    return dickson_hybrid_topology(n_caps, Expression(duty), SymbolList{}, dc_out, half_point);
}
