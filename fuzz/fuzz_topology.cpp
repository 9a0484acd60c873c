// Fuzzes dickson_matrix, dickson_arch and both forms of
// dickson_hybrid_topology.

#include "dickson_arch.h"
#include "dickson_hybrid_topology.h"
#include "dickson_matrix.h"
#include "fuzz_support.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace fuzz;

int capacitor_count(Input& in)
{
    // Mostly small converters, sometimes up to 60, sometimes invalid counts.
    switch (in.below(8)) {
    // Counts from -5 to 1 describe no converter, so every target below should raise for them; the
    // success branches then require n >= 2.
    case 0: return in.in_range(-5, 1);
    case 1: return in.in_range(2, 60);
    default: return in.in_range(2, 9);
    }
}

double numeric_duty(Input& in)
{
    // The first five values lie in [0, 1]; 1.5, -0.5, NaN and the two infinities lie outside and
    // should make the numeric topology raise once both phases are built.
    const double values[] = {0.5, 0.0, 1.0, 0.3, 0.7, 1.5, -0.5,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    const unsigned k = in.below(12);
    if (k < 10) {
        return values[k];
    }
    // Byte 0 gives 0.0 and byte 255 gives 1.0, so this branch stays in [0, 1].
    return in.byte() / 255.0;
}

Expr symbolic_duty(Input& in)
{
    // Symbols are one per name, so each call returns the same D and E.
    const Expr d = symbol("D");
    const Expr e = symbol("E");
    switch (in.below(10)) {
    case 0: return d;
    case 1: return sub(integer(1), d);
    case 2: return mul(d, e);
    case 3: return rational(1, 2);
    // The exact endpoints 0 and 1; exact duties are not range-tested, so these must succeed as
    // analyses.
    case 4: return integer(in.flag() ? 0 : 1);
    // A floating coefficient on a symbol, which mixes number kinds inside the duty.
    case 5: return mul(real_double(0.5), d);
    case 6: return div(add(d, e), integer(2));
    default: {
        Expr x = in.entry(false);
        return x;
    }
    }
}

// Checks the shape rules a successful analysis keeps; finite_duty gates the finiteness checks,
// since a NaN or infinite duty may carry into the results.
void check_topology(const Topology& t, int n, bool finite_duty)
{
    require(t.N_caps == n, "N_caps");
    require(t.phase.size() == 2, "two phases");
    // For example, n = 3 requires 5 rows across both contracted phase graphs.
    require(t.phase[0].graph.nrows() + t.phase[1].graph.nrows() == static_cast<unsigned>(n) + 2,
            "phase graphs have n + 2 rows together");
    require(t.phase[0].n_on_sw + t.phase[1].n_on_sw == static_cast<unsigned>(t.N_sw),
            "every switch closes in one phase");
    require(t.ratio.nrows() == t.m_ratios.nrows() && t.ratio.ncols() == 1, "ratio shape");
    for (const auto& p : t.phase) {
        require(p.tree.size() == p.graph.nrows(), "tree size");
        require(p.cutset.nrows() == p.graph.nrows() && p.cutset.ncols() == p.graph.ncols(), "cut-set shape");
        // One row for the supply, then one per capacitor.
        require(p.a_vector.nrows() == static_cast<unsigned>(n) + 1, "charge vector rows");
        require(all_set(p.a_vector) && all_set(p.cutset), "phase matrices set");
        if (finite_duty) {
            require(all_finite(p.cutset) && all_finite(p.a_vector), "finite phase results");
        }
    }
    require(all_set(t.ratio), "ratios set");
    if (finite_duty) {
        require(all_finite(t.ratio), "finite ratios from a finite duty");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const int n = capacitor_count(in);
    switch (in.below(4)) {
    case 0: {
        // The tables are filled with 7s and given random sizes, so the row checks below also prove
        // that old contents are replaced.
        std::vector<std::vector<int>> caps(in.below(3), std::vector<int>(in.below(3), 7));
        std::vector<std::vector<int>> sw1(in.below(3));
        std::vector<std::vector<int>> sw2;
        const bool in_cap = in.flag();
        // The listed texts match the error-message starts the headers document; the checks inside
        // run only when call reports success.
        if (call({"dickson_matrix: "}, [&] { dickson_matrix(n, in_cap, caps, sw1, sw2); })) {
            require(n >= 2, "dickson_matrix only for two stages or more");
            // n = 2 gives 4 rows and n = 5 gives 8.
            const std::size_t rows = n == 2 ? 4u : static_cast<std::size_t>(n) + 3;
            require(caps.size() == rows && sw1.size() == rows && sw2.size() == rows, "table rows");
            // With in_cap, the input capacitor adds column 0.
            require(caps[0].size() == static_cast<std::size_t>(n) + (in_cap ? 1 : 0), "capacitor columns");
        }
        break;
    }
    case 1: {
        ArchDef arch;
        if (call({"dickson_arch requires n_caps >= 2"}, [&] { arch = dickson_arch(n); })) {
            require(n >= 2, "dickson_arch only for two capacitors or more");
            require(arch.Acaps.nrows() == arch.Asw.nrows(), "one row per node");
            require(arch.Asw_act.nrows() == 2 && arch.Asw_act.ncols() == arch.Asw.ncols(), "activation shape");
            require(all_set(arch.Acaps) && all_set(arch.Asw) && all_set(arch.Asw_act), "entries set");
        }
        break;
    }
    case 2: {
        const double duty = numeric_duty(in);
        // dc_out is set unless below gives 0, and half_point only when it gives 0, so the
        // unsupported options are drawn but rarely.
        const bool dc_out = in.below(8) != 0;
        const bool half_point = in.below(8) == 0;
        Topology t;
        if (call({"dickson_hybrid_topology: ", "dickson_arch requires n_caps >= 2", "solve_charge_vectors: "},
                 [&] { t = dickson_hybrid_topology(n, duty, dc_out, half_point); })) {
            require(dc_out && !half_point && n >= 2, "only supported options succeed");
            // NaN fails both comparisons, so a success at a NaN duty trips this check too.
            require(duty >= 0.0 && duty <= 1.0, "numeric duty in [0, 1]");
            check_topology(t, n, true);
        }
        break;
    }
    default: {
        const Expr duty = symbolic_duty(in);
        SymbolList symbols = in.symbols();
        // Replaces the random list with exactly the duty's free symbols, the only list the header
        // accepts; otherwise a symbol-mismatch error is expected.
        if (in.flag()) {
            symbols.clear();
            const SymbolSet free = free_symbols(duty);
            for (const Symbol& s : free.members()) {
                symbols.push_back(s);
            }
        }
        const bool dc_out = in.below(8) != 0;
        const bool half_point = in.below(8) == 0;
        Topology t;
        if (call({"dickson_hybrid_topology: ", "dickson_arch requires n_caps >= 2", "solve_charge_vectors: ",
                  "build_tree: "},
                 [&] { t = dickson_hybrid_topology(n, Expression(duty), symbols, dc_out, half_point); })) {
            require(dc_out && !half_point && n >= 2, "only supported options succeed");
            // Exact and symbolic duties are not range-tested, so there is no duty-range check
            // here, and finiteness is required only when the duty holds no NaN or infinity.
            check_topology(t, n, is_finite(duty));
        }
        break;
    }
    }
    return 0;
}
