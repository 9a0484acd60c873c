// Fuzzes solve_charge_vectors, on arbitrary matrices and on the cut-sets of
// generated converters with a few entries changed.

#include "dickson_hybrid_topology.h"
#include "fuzz_support.h"
#include "solve_charge_vectors.h"

#include <map>
#include <vector>

namespace {

using namespace fuzz;

const std::vector<DenseMatrix>& converter_cutsets(int n, bool symbolic)
{
    // One cache entry per (n, symbolic) pair. Because it is a function-local static, it lasts
    // across fuzz iterations. It holds the two phase cut-sets in phase order.
    static std::map<std::pair<int, bool>, std::vector<DenseMatrix>> cache;
    auto it = cache.find({n, symbolic});
    if (it == cache.end()) {
        // The symbolic converter takes its duty cycle as the symbol D, the same symbol duty_row
        // and the fixed symbol list use. The numeric converter takes the duty cycle 0.5.
        const Topology t = symbolic
                               ? dickson_hybrid_topology(n, Expression(symbol("D")), {symbol("D")}, true, false)
                               : dickson_hybrid_topology(n, 0.5, true, false);
        it = cache.emplace(std::make_pair(n, symbolic),
                           std::vector<DenseMatrix>{t.phase[0].cutset, t.phase[1].cutset})
                 .first;
    }
    return it->second;
}

// Draws the 1x2 duty row given to the solver. Most draws are complementary fractions, either
// symbolic (D, 1-D) or numeric. The rest are random entries, or a random matrix of up to 2x3 that
// may hold nulls and so have the wrong shape.
DenseMatrix duty_row(Input& in)
{
    const Expr d = symbol("D");
    // below(8) gives each of cases 0 to 4 a chance of 1 in 8, and gives the random matrix in
    // default the remaining 3 in 8.
    switch (in.below(8)) {
    case 0: return DenseMatrix{{d, sub(integer(1), d)}};
    case 1: return DenseMatrix{{real_double(0.5), real_double(0.5)}};
    case 2: return DenseMatrix{{real_double(0.3), real_double(0.7)}};
    case 3: return DenseMatrix{{rational(1, 2), rational(1, 2)}};
    case 4: {
        const Expr e = in.entry(true);
        DenseMatrix m(1, 2);
        m.set(0, 0, e);
        // The complement 1-e is only formed from a set entry. Otherwise the second entry is drawn
        // on its own, so the pair need not sum to one.
        if (!e.is_null() && in.flag()) {
            m.set(0, 1, sub(integer(1), e));
        } else {
            m.set(0, 1, in.entry(true));
        }
        return m;
    }
    default: return in.matrix(2, 3, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    std::vector<DenseMatrix> cutsets;
    unsigned n_caps = 0;
    // Half the inputs are generated converter cut-sets with a few entries changed. The other half
    // are lists of arbitrary matrices.
    if (in.flag()) {
        const int n = in.in_range(2, 8);
        cutsets = converter_cutsets(n, in.flag());
        // n_caps usually equals the converter's n. One time in eight it is a random 0 to 9, so the
        // solver sees a capacitor count that does not match the cut-sets.
        n_caps = in.below(8) == 0 ? in.below(10) : static_cast<unsigned>(n);
        // Makes up to three single-entry overwrites, each in a randomly chosen phase. An overwrite
        // may be null with a chance of 1 in 6.
        for (unsigned k = in.below(4); k > 0; --k) {
            DenseMatrix& m = cutsets[in.below(2)];
            // Empty matrices are skipped, so set is never called with an index into a matrix with
            // no rows or columns.
            if (m.nrows() > 0 && m.ncols() > 0) {
                m.set(in.below(m.nrows()), in.below(m.ncols()), in.entry(in.below(6) == 0));
            }
        }
        // One time in ten the list is cut to 0 to 3 matrices, which tests phase counts other than
        // two.
        if (in.below(10) == 0) {
            cutsets.resize(in.below(4));
        }
    } else {
        // Arbitrary inputs have 0 to 4 capacitors and 0 to 3 matrices of up to 5x10. Nulls are
        // allowed one time in eight.
        n_caps = in.below(5);
        for (unsigned k = in.below(4); k > 0; --k) {
            cutsets.push_back(in.matrix(5, 10, in.below(8) == 0));
        }
    }
    const DenseMatrix duty = duty_row(in);
    SymbolList symbols = in.symbols();
    // Half the time the symbol list is exactly {D}, which matches the symbol the duty row and the
    // symbolic converters use.
    if (in.flag()) {
        symbols = {symbol("D")};
    }

    ChargeSolution s;
    // A listed exception ends the input with nothing checked. Only a normal return leads on to the
    // shape and value checks.
    if (!call({"solve_charge_vectors: "}, [&] { s = solve_charge_vectors(cutsets, n_caps, duty, symbols); })) {
        return 0;
    }
    const unsigned n = n_caps;
    // Qx is square with 2(n+1) rows, that is n+1 unknowns per phase. For example, n=3 gives an 8x8
    // Qx.
    const unsigned size_s = 2 * (n + 1);
    // Cut-set columns after the first n+1 count as outputs. For example, 6 columns with n=3 give 2
    // outputs.
    const unsigned outputs = cutsets[0].ncols() - n - 1;
    require(s.Qx.nrows() == size_s && s.Qx.ncols() == size_s, "Qx shape");
    require(s.Qo.nrows() == size_s && s.Qo.ncols() == outputs, "Qo shape");
    require(s.a.size() == 2, "two charge-vector matrices");
    require(s.m.nrows() == outputs && s.m.ncols() == 1, "m shape");
    for (const DenseMatrix& p : s.a) {
        require(p.nrows() == n + 1 && p.ncols() == outputs, "charge-vector shape");
        require(all_set(p), "charge vectors set");
    }
    require(all_set(s.Qx) && all_set(s.Qo) && all_set(s.m), "result entries set");
    // The finiteness and algebra checks apply only when no input entry is NaN or otherwise
    // non-finite. all_finite counts null entries as finite.
    bool finite_input = all_finite(duty);
    for (const DenseMatrix& c : cutsets) {
        finite_input = finite_input && all_finite(c);
    }
    if (!finite_input) {
        return 0;
    }
    for (const DenseMatrix& p : s.a) {
        require(all_finite(p), "finite charge vectors from finite input");
    }
    require(all_finite(s.m), "finite multipliers from finite input");
    // Qx times the stacked charge vectors is minus Qo.
    for (unsigned r = 0; r < size_s; ++r) {
        for (unsigned j = 0; j < outputs; ++j) {
            Expr acc = integer(0);
            for (unsigned k = 0; k < size_s; ++k) {
                const DenseMatrix& p = s.a[k / (n + 1)];
                acc = add(acc, mul(s.Qx.get(r, k), p.get(k % (n + 1), j)));
            }
            require(same_value_ignoring_kind(acc, neg(s.Qo.get(r, j))), "charge vectors solve the system");
        }
    }
    // Output j's multiplier must equal the sum of row 0 of both phases' charge vectors.
    for (unsigned j = 0; j < outputs; ++j) {
        require(same_value_ignoring_kind(s.m.get(j, 0), add(s.a[0].get(0, j), s.a[1].get(0, j))),
                "multiplier is the supply charge over both phases");
    }
    return 0;
}
