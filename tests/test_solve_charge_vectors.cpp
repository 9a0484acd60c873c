/*
 * Checks solve_charge_vectors, which takes three inputs and returns Qx, Qo, the two per-phase
 * charge matrices a and the vector m. Its inputs are one cut-set matrix per phase (columns:
 * supply, n capacitors, then one column per output), the capacitor count n, a 1 x 2 duty row and a
 * symbol list. Small builders make the 2- and 5-capacitor cut-sets with each phase's duty placed
 * in its load columns. A table of argument variants fixes which error each bad input raises and in
 * what order the checks run. The value tests compare exact, symbolic and floating results. They
 * also verify that the charges satisfy Qx x = -Qo and that m equals the two phases' supply charges
 * added.
 */
#include "solve_charge_vectors.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using algebra::DenseMatrix;
using algebra::Expr;
using algebra::Symbol;
using algebra::SymbolList;
using test_support::from_rows;

namespace {

// Shorthands for an exact integer, an exact rational num/den and a floating number; the expected
// matrices depend on which kind each entry is.
Expr I(int v) { return algebra::integer(v); }
Expr Q(long long num, long long den) { return algebra::rational(num, den); }
Expr F(double v) { return algebra::real_double(v); }

// The 1 x 2 duty argument: phase 0's duty first, then phase 1's.
DenseMatrix duty_row(const Expr& d0, const Expr& d1) { return from_rows({{d0, d1}}); }

// The 2-capacitor cut-set matrices (supply, 2 capacitors, 3 loads) with the
// phase duties d0 and d1 in the load columns.
std::vector<DenseMatrix> two_cap_cutsets(const Expr& d0, const Expr& d1)
{
    // Each phase has two rows here, so the cut-sets hold n + 2 = 4 rows together, the total the
    // row check accepts (n + 1 and n + 3 are rejected below).
    const Expr z = I(0);
    const Expr o = I(1);
    const Expr m = I(-1);
    return {from_rows({{o, z, o, d0, d0, d0}, {z, o, m, z, algebra::neg(d0), algebra::neg(d0)}}),
            from_rows({{o, z, z, z, z, z}, {z, o, o, d1, d1, z}})};
}

// The 5-capacitor cut-set matrices (supply, 5 capacitors, 7 loads).  Codes:
// 2 is the phase's duty h, -2 is -h, other codes are the integers themselves.
std::vector<DenseMatrix> five_cap_cutsets(const Expr& h0, const Expr& h1)
{
    // Phase 0 has three rows and phase 1 four, again n + 2 = 7 in all; each row has 1 + 5 + 7 = 13
    // columns, which leaves 7 outputs.
    const std::vector<std::vector<int>> p0 = {
        {1, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 0, 2},
        {0, 1, 0, 0, -1, -1, 0, -2, -2, -2, -2, 0, -2},
        {0, 0, 1, 1, -1, -1, 0, 0, 0, -2, -2, 0, -2}};
    const std::vector<std::vector<int>> p1 = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 1, 0, 2, 2, 2, 2, 0, 0, 0},
        {0, 0, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 0}};
    // Maps each code to an entry: 2 becomes h, -2 becomes neg(h), any other code the exact
    // integer; a code row {1, 0, 2} with h = D gives {1, 0, D}.
    auto build = [](const std::vector<std::vector<int>>& codes, const Expr& h) {
        std::vector<std::vector<Expr>> rows;
        for (const auto& code_row : codes) {
            std::vector<Expr> row;
            for (int code : code_row) {
                row.push_back(code == 2 ? h : code == -2 ? algebra::neg(h) : I(code));
            }
            rows.push_back(row);
        }
        return from_rows(rows);
    };
    return {build(p0, h0), build(p1, h1)};
}

using test_support::same_value_and_kind;

// An entry counts as canonical when expand(simplify(e)) is structurally equal to it, so the solver
// must already have left it in that form.
bool canonical(const Expr& e) { return algebra::eq(e, algebra::expand(algebra::simplify(e))); }

// Structural comparison, for matrices whose exact form is expected and not just their value.
void expect_structurally_eq(const DenseMatrix& actual, const DenseMatrix& expected)
{
    // Asserting the shape first stops the helper before the loops could read outside either
    // matrix.
    ASSERT_EQ(actual.nrows(), expected.nrows());
    ASSERT_EQ(actual.ncols(), expected.ncols());
    for (unsigned r = 0; r < actual.nrows(); ++r) {
        for (unsigned c = 0; c < actual.ncols(); ++c) {
            EXPECT_TRUE(algebra::eq(actual.get(r, c), expected.get(r, c)))
                << "entry (" << r << ", " << c << "): " << actual.get(r, c);
        }
    }
}

// Equal in value and kind, and every entry of `actual` in expanded canonical form.
void expect_values(const DenseMatrix& actual, const DenseMatrix& expected)
{
    ASSERT_EQ(actual.nrows(), expected.nrows());
    ASSERT_EQ(actual.ncols(), expected.ncols());
    for (unsigned r = 0; r < actual.nrows(); ++r) {
        for (unsigned c = 0; c < actual.ncols(); ++c) {
            const Expr& e = actual.get(r, c);
            // Value and number kind are compared together, so an exact expected entry is not
            // matched by a floating one of equal value.
            EXPECT_TRUE(same_value_and_kind(e, expected.get(r, c)))
                << "entry (" << r << ", " << c << "): " << e << " expected " << expected.get(r, c);
            EXPECT_TRUE(canonical(e)) << "entry (" << r << ", " << c << "): " << e;
        }
    }
}

void expect_shapes(const ChargeSolution& s, unsigned n, unsigned outputs)
{
    // There are n + 1 unknowns per phase, so the system is square with 2(n + 1) rows and columns:
    // 6 for n = 2, 12 for n = 5.
    const unsigned S = 2 * (n + 1);
    EXPECT_EQ(s.Qx.nrows(), S);
    EXPECT_EQ(s.Qx.ncols(), S);
    EXPECT_EQ(s.Qo.nrows(), S);
    EXPECT_EQ(s.Qo.ncols(), outputs);
    // Asserted because the loop below and the later helpers index both phases.
    ASSERT_EQ(s.a.size(), 2u);
    for (const DenseMatrix& p : s.a) {
        EXPECT_EQ(p.nrows(), n + 1);
        EXPECT_EQ(p.ncols(), outputs);
    }
    EXPECT_EQ(s.m.nrows(), outputs);
    EXPECT_EQ(s.m.ncols(), 1u);
}

// Qx times the solution, minus the right-hand side -Qo, entry (r, j).
Expr residual(const ChargeSolution& s, unsigned n, unsigned r, unsigned j)
{
    Expr sum = s.Qo.get(r, j);  // Qx x - (-Qo)
    // Walks Qx's columns across both phases: with n = 2, columns 0-2 take rows 0-2 of a[0], and
    // columns 3-5 take rows 0-2 of a[1] (k - n - 1 = 0..2).
    for (unsigned k = 0; k < s.Qx.ncols(); ++k) {
        const DenseMatrix& phase = s.a[k <= n ? 0 : 1];
        const Expr& x = phase.get(k <= n ? k : k - n - 1, j);
        sum = algebra::add(sum, algebra::mul(s.Qx.get(r, k), x));
    }
    // Simplified and expanded so that a residual which is exactly zero shows up as the integer 0
    // rather than as an unreduced sum.
    return algebra::expand(algebra::simplify(sum));
}

// The solution satisfies the assembled system, and m sums the supply rows.
void expect_solves_exactly(const ChargeSolution& s, unsigned n)
{
    // Each output column is its own right-hand side against the same Qx.
    for (unsigned j = 0; j < s.Qo.ncols(); ++j) {
        for (unsigned r = 0; r < s.Qx.nrows(); ++r) {
            const Expr res = residual(s, n, r, j);
            EXPECT_TRUE(algebra::is_exact_zero(res)) << "row " << r << ", output " << j << ": " << res;
        }
        // m(j) must equal the phase 0 and phase 1 supply charges added, in the same number kind.
        EXPECT_TRUE(same_value_and_kind(s.m.get(j, 0),
                                        algebra::add(s.a[0].get(0, j), s.a[1].get(0, j))));
    }
}

// Expected messages, in the order the validation cases below show the checks run; the cut-set
// dimension and null-entry checks interleave per phase.
const char* const kTwoPhases = "solve_charge_vectors: exactly two phases required";
const char* const kShape = "solve_charge_vectors: invalid capacitor count or duty shape";
const char* const kNullDuty = "solve_charge_vectors: null duty entry";
const char* const kRange = "solve_charge_vectors: duty must be in [0,1]";
const char* const kNullSymbol = "solve_charge_vectors: null symbol metadata";
const char* const kSymbols = "solve_charge_vectors: symbols do not match duty";
const char* const kOutputEmpty = "solve_charge_vectors: output matrix empty";
const char* const kSum = "solve_charge_vectors: duty phases must sum to one";
const char* const kDims = "solve_charge_vectors: inconsistent cutset dimensions";
const char* const kNullCutset = "solve_charge_vectors: null cutset entry";
const char* const kRows = "solve_charge_vectors: cutset rows do not match system";
const char* const kSingular = "solve_charge_vectors: singular charge system";

// One call's arguments, so each validation case can start from an accepted set and break one part
// of it.
struct Args {
    std::vector<DenseMatrix> cutsets;
    unsigned n_caps;
    DenseMatrix duty;
    SymbolList symbols;
};

// The duty's symbol and a second one, made on first use.
Symbol D() { return algebra::symbol("D"); }
// E is the second symbol, used where a duty or a cut-set needs one besides D.
Symbol E() { return algebra::symbol("E"); }

// The 2-capacitor system with the duty [d0, 1 - d0] and the given symbols.
Args over(const Expr& d0, SymbolList symbols)
{
    // Phase 1's duty is 1 - d0, so the two duties sum to one for any d0, symbolic ones included.
    const Expr d1 = algebra::sub(I(1), d0);
    return {two_cap_cutsets(d0, d1), 2, duty_row(d0, d1), std::move(symbols)};
}

// The 2-capacitor system with the symbolic duty [D, 1 - D].
Args symbolic() { return over(D(), {D()}); }

// The 2-capacitor system with numeric duties in its loads, no symbols.
Args numeric(const Expr& d0, const Expr& d1) { return {two_cap_cutsets(d0, d1), 2, duty_row(d0, d1), {}}; }

// Unpacks Args into the solver call; every table case goes through here.
ChargeSolution solve(const Args& a) { return solve_charge_vectors(a.cutsets, a.n_caps, a.duty, a.symbols); }

// Keeps the first count columns: with n = 2, keeping 3 leaves only supply and capacitors and no
// output column, while keeping 5 drops the last load.
DenseMatrix columns_of(const DenseMatrix& m, unsigned count)
{
    DenseMatrix out(m.nrows(), count);
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < count; ++c) {
            out.set(r, c, m.get(r, c));
        }
    }
    return out;
}

DenseMatrix with_extra_row(const DenseMatrix& m)
{
    // Appends a copy of row 0 as a new last row, adding one cut-set row without changing the
    // column count.
    DenseMatrix out(m.nrows() + 1, m.ncols());
    for (unsigned r = 0; r <= m.nrows(); ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            out.set(r, c, m.get(r < m.nrows() ? r : 0, c));
        }
    }
    return out;
}

DenseMatrix first_row_only(const DenseMatrix& m)
{
    // Drops all rows but the first; on phase 1 of the 2-capacitor system this leaves 3 = n + 1
    // rows in total.
    DenseMatrix out(1, m.ncols());
    for (unsigned c = 0; c < m.ncols(); ++c) {
        out.set(0, c, m.get(0, c));
    }
    return out;
}

struct ValidationCase {
    const char* name;
    // Called per case, so each case builds fresh matrices to alter.
    std::function<Args()> make;
    const char* message;  // nullptr: the arguments are accepted
};

}  // namespace

TEST(SolveChargeVectors, ValidationInOrder)
{
    // NaN passes the range check. Beside an in-range partner it is first caught by the sum check,
    // and beside 1.5 the range error comes from the second entry.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A product and a sum of two symbols, for symbol lists checked against a duty with two free
    // symbols.
    const Expr DE = algebra::mul(D(), E());
    const Expr DplusE = algebra::add(D(), E());
    // Read top to bottom, the cases fix the check order: phase count, capacitor count and duty
    // shape, each duty entry for null then range, null symbols, symbols against the duty, output
    // columns, duty sum, per-phase cut-set dimensions and nulls, then the total row count n + 2.
    // An exact [3/2, -1/2] is accepted, but a floating [1.5, -0.5] is not. The floating sum test
    // depends on order: [0.3, 0.7] passes, [0.7, 0.3] fails.
    const std::vector<ValidationCase> cases = {
        {"symbolic duty, [D]", [] { return symbolic(); }, nullptr},
        {"one phase", [] { Args a = symbolic(); a.cutsets.pop_back(); return a; }, kTwoPhases},
        {"three phases", [] { Args a = symbolic(); a.cutsets.push_back(a.cutsets[0]); return a; }, kTwoPhases},
        {"one phase, no capacitors",
         [] { Args a = symbolic(); a.cutsets.pop_back(); a.n_caps = 0; return a; }, kTwoPhases},
        {"no capacitors", [] { Args a = symbolic(); a.n_caps = 0; return a; }, kShape},
        {"duty 2 x 1",
         [] { Args a = symbolic(); a.duty = from_rows({{D()}, {algebra::sub(I(1), D())}}); return a; }, kShape},
        {"duty 1 x 3",
         [] { Args a = symbolic(); a.duty = from_rows({{D(), algebra::sub(I(1), D()), I(0)}}); return a; }, kShape},
        {"no capacitors, unset duty",
         [] { Args a = symbolic(); a.n_caps = 0; a.duty = DenseMatrix(1, 2); return a; }, kShape},
        {"unset duty", [] { Args a = symbolic(); a.duty = DenseMatrix(1, 2); return a; }, kNullDuty},
        {"unset second duty entry",
         [] { Args a = symbolic(); a.duty = DenseMatrix(1, 2); a.duty.set(0, 0, D()); return a; }, kNullDuty},
        {"unset first, out-of-range second",
         [] { Args a = numeric(F(0.5), F(0.5)); a.duty = DenseMatrix(1, 2); a.duty.set(0, 1, F(1.5)); return a; },
         kNullDuty},
        {"out-of-range first, unset second",
         [] { Args a = numeric(F(0.5), F(0.5)); a.duty = DenseMatrix(1, 2); a.duty.set(0, 0, F(1.5)); return a; },
         kRange},
        {"floating [1.5, -0.5]", [] { return numeric(F(1.5), F(-0.5)); }, kRange},
        {"floating [-0.5, 1.5]", [] { return numeric(F(-0.5), F(1.5)); }, kRange},
        {"floating bounds [0.0, 1.0]", [] { return numeric(F(0.0), F(1.0)); }, nullptr},
        {"floating bounds [1.0, 0.0]", [] { return numeric(F(1.0), F(0.0)); }, nullptr},
        {"exact [3/2, -1/2]", [] { return numeric(Q(3, 2), Q(-1, 2)); }, nullptr},
        {"NaN first", [nan] { return numeric(F(nan), F(0.5)); }, kSum},
        {"NaN second", [nan] { return numeric(F(0.5), F(nan)); }, kSum},
        {"NaN passes the range test", [nan] { return numeric(F(nan), F(1.5)); }, kRange},
        {"floating [0.5, 0.5]", [] { return numeric(F(0.5), F(0.5)); }, nullptr},
        {"floating [0.3, 0.7]", [] { return numeric(F(0.3), F(0.7)); }, nullptr},
        {"floating [0.7, 0.3]", [] { return numeric(F(0.7), F(0.3)); }, kSum},
        {"floating [0.9, 0.1]", [] { return numeric(F(0.9), F(0.1)); }, kSum},
        {"exact [1/3, 2/3]", [] { return numeric(Q(1, 3), Q(2, 3)); }, nullptr},
        {"exact [1/3, 1/3]", [] { return numeric(Q(1, 3), Q(1, 3)); }, kSum},
        {"out of range before null symbol",
         [] { Args a = numeric(F(1.5), F(-0.5)); a.symbols = {Symbol()}; return a; }, kRange},
        {"null symbol", [] { Args a = symbolic(); a.symbols = {Symbol()}; return a; }, kNullSymbol},
        {"null symbol after a good one, count off",
         [] { Args a = symbolic(); a.symbols = {D(), Symbol()}; return a; }, kNullSymbol},
        {"no symbols for D", [] { Args a = symbolic(); a.symbols = {}; return a; }, kSymbols},
        {"[D, E] for D", [] { Args a = symbolic(); a.symbols = {D(), E()}; return a; }, kSymbols},
        {"[D, D] for D", [] { Args a = symbolic(); a.symbols = {D(), D()}; return a; }, kSymbols},
        // As many entries as free symbols, each one of them, yet E unnamed.
        {"[D, D] for D + E", [DplusE] { return over(DplusE, {D(), D()}); }, kSymbols},
        {"[D, D] for D + E, before output columns",
         [DplusE] {
             // Two faults at once: the symbol list fails before the first cut-set, left without
             // output columns, is looked at.
             Args a = over(DplusE, {D(), D()});
             a.cutsets[0] = columns_of(a.cutsets[0], 3);
             return a;
         },
         kSymbols},
        {"[E, D] for D + E", [DplusE] { return over(DplusE, {E(), D()}); }, nullptr},
        {"[E] for D", [] { Args a = symbolic(); a.symbols = {E()}; return a; }, kSymbols},
        {"[D] for a number", [] { Args a = numeric(F(0.5), F(0.5)); a.symbols = {D()}; return a; }, kSymbols},
        {"[E, D] for D*E", [DE] { return over(DE, {E(), D()}); }, nullptr},
        {"symbols before output columns",
         [] { Args a = symbolic(); a.symbols = {}; a.cutsets[0] = columns_of(a.cutsets[0], 3); return a; },
         kSymbols},
        {"first cut-set of n + 1 columns",
         [] { Args a = symbolic(); a.cutsets[0] = columns_of(a.cutsets[0], 3); return a; }, kOutputEmpty},
        {"first cut-set of no columns",
         [] { Args a = symbolic(); a.cutsets[0] = DenseMatrix(2, 0); return a; }, kOutputEmpty},
        {"output columns before the sum",
         [] { Args a = numeric(F(0.7), F(0.3)); a.cutsets[0] = columns_of(a.cutsets[0], 2); return a; },
         kOutputEmpty},
        {"sum before cut-set dimensions",
         [] { Args a = numeric(F(0.7), F(0.3)); a.cutsets[1] = columns_of(a.cutsets[1], 5); return a; }, kSum},
        {"second cut-set narrower",
         [] { Args a = symbolic(); a.cutsets[1] = columns_of(a.cutsets[1], 5); return a; }, kDims},
        {"first cut-set without rows",
         [] { Args a = symbolic(); a.cutsets[0] = DenseMatrix(0, 6); return a; }, kDims},
        {"second cut-set without rows",
         [] { Args a = symbolic(); a.cutsets[1] = DenseMatrix(0, 6); return a; }, kDims},
        {"null in phase 0 before phase 1's dimensions",
         [] {
             // The null entry in phase 0 is reported although phase 1 is also too narrow, so phase
             // 0's entries are checked before phase 1's dimensions.
             Args a = symbolic();
             a.cutsets[0].set(1, 4, Expr());
             a.cutsets[1] = columns_of(a.cutsets[1], 5);
             return a;
         },
         kNullCutset},
        {"null in phase 1",
         [] { Args a = symbolic(); a.cutsets[1].set(1, 5, Expr()); return a; }, kNullCutset},
        {"dimensions before rows",
         [] {
             // Phase 1 gains a row and loses a column; the dimension error wins over the row
             // count.
             Args a = symbolic();
             a.cutsets[1] = columns_of(with_extra_row(a.cutsets[1]), 5);
             return a;
         },
         kDims},
        {"n + 1 cut-set rows",
         [] { Args a = symbolic(); a.cutsets[1] = first_row_only(a.cutsets[1]); return a; }, kRows},
        {"n + 3 cut-set rows",
         [] { Args a = symbolic(); a.cutsets[0] = with_extra_row(a.cutsets[0]); return a; }, kRows},
    };

    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Args args = c.make();
        // Accepted cases only have to return without throwing; their results are not inspected
        // here.
        if (c.message == nullptr) {
            EXPECT_NO_THROW(solve(args));
            continue;
        }
        // Only invalid_argument is caught; any other exception escapes and fails the test with the
        // case name still traced.
        try {
            solve(args);
            ADD_FAILURE() << "no exception, expected " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(SolveChargeVectors, TwoCapacitorsSymbolic)
{
    const Expr d1 = algebra::sub(I(1), D());
    const ChargeSolution s = solve(symbolic());
    expect_shapes(s, 2, 3);

    const Expr z = I(0);
    const Expr o = I(1);
    const Expr m = I(-1);
    // In the expected Qx, rows 0-3 take the supply and capacitor entries of the four cut-set rows,
    // phase 0's in columns 0-2 and phase 1's in columns 3-5, with the supply entry negated. Rows 4
    // and 5 each add one capacitor's entries over both phases.
    expect_structurally_eq(s.Qx, from_rows({{m, z, o, z, z, z},
                                            {z, o, m, z, z, z},
                                            {z, z, z, m, z, z},
                                            {z, z, z, z, o, o},
                                            {z, o, z, z, o, z},
                                            {z, z, o, z, z, o}}));
    // Qx has no D, and its determinant 2 is nonzero, so the system has one solution for every
    // duty.
    EXPECT_TRUE(algebra::eq(algebra::det_berkowitz(s.Qx), I(2)));
    // Qo keeps the load entries as they stand, not negated.
    const Expr nD = algebra::neg(D());
    // Rows 0-3 are the load columns of the same four cut-set rows; the capacitor rows have no load
    // term, hence zeros.
    expect_structurally_eq(s.Qo, from_rows({{D(), D(), D()}, {z, nD, nD}, {z, z, z}, {d1, d1, z}, {z, z, z}, {z, z, z}}));

    // lin(c0, c1) builds c0 + c1*D.
    auto lin = [](const Expr& c0, const Expr& c1) { return algebra::add(c0, algebra::mul(c1, D())); };
    const Expr h = Q(1, 2);
    const Expr mh = Q(-1, 2);
    // Output 0 against Qx row 0: -(1/2 + D/2) + (1/2 - D/2) = -D, the negated Qo entry D.
    expect_values(s.a[0], from_rows({{lin(h, h), h, lin(z, h)},
                                     {lin(h, mh), h, lin(z, h)},
                                     {lin(h, mh), lin(h, m), lin(z, mh)}}));
    // Qx row 2 has only -1 at column 3 and Qo row 2 is zero, so row 0 of a[1] must be zero for
    // every output.
    expect_values(s.a[1], from_rows({{z, z, z},
                                     {lin(mh, h), mh, lin(z, mh)},
                                     {lin(mh, h), lin(mh, o), lin(z, h)}}));
    // With phase 1's supply charge zero, m equals row 0 of a[0].
    expect_values(s.m, from_rows({{lin(h, h)}, {h}, {lin(z, h)}}));
    expect_solves_exactly(s, 2);
}

TEST(SolveChargeVectors, FiveCapacitorsExactHalf)
{
    const ChargeSolution s = solve_charge_vectors(five_cap_cutsets(Q(1, 2), Q(1, 2)), 5,
                                                  duty_row(Q(1, 2), Q(1, 2)), {});
    expect_shapes(s, 5, 7);
    // The determinant -5 is nonzero, so the 12 x 12 system has one solution at this duty.
    EXPECT_TRUE(algebra::eq(algebra::det_berkowitz(s.Qx), I(-5)));
    // An exact duty gives exact rationals.
    expect_structurally_eq(s.m, from_rows({{Q(9, 10)}, {Q(7, 10)}, {Q(1, 2)}, {Q(3, 10)}, {Q(1, 5)},
                                           {Q(1, 10)}, {Q(1, 10)}}));
    // Phase 1's first cut-set row holds only the supply entry and no load, so phase 1's supply
    // charge is zero for all seven outputs.
    for (unsigned j = 0; j < 7; ++j) {
        EXPECT_TRUE(algebra::eq(s.a[1].get(0, j), I(0))) << "output " << j;
    }
    for (const DenseMatrix& p : s.a) {
        for (unsigned r = 0; r < p.nrows(); ++r) {
            for (unsigned j = 0; j < p.ncols(); ++j) {
                // With an exact duty, no floating value or symbol may appear in any charge.
                EXPECT_TRUE(algebra::is_exact_number(p.get(r, j)));
            }
        }
    }
    expect_solves_exactly(s, 5);
}

TEST(SolveChargeVectors, FiveCapacitorsSymbolic)
{
    const Expr d1 = algebra::sub(I(1), D());
    const ChargeSolution s = solve_charge_vectors(five_cap_cutsets(D(), d1), 5, duty_row(D(), d1), {D()});
    expect_shapes(s, 5, 7);
    // lin(p, q, r, t) is p/q + (r/t)D; the first output's m, 4/5 + D/5, gives 9/10 at D = 1/2,
    // matching the exact-half result.
    auto lin = [](long long p, long long q, long long r, long long t) {
        return algebra::add(Q(p, q), algebra::mul(Q(r, t), D()));
    };
    expect_values(s.m, from_rows({{lin(4, 5, 1, 5)}, {lin(4, 5, -1, 5)}, {lin(2, 5, 1, 5)},
                                  {lin(2, 5, -1, 5)}, {Q(1, 5)}, {lin(1, 5, -1, 5)}, {lin(0, 1, 1, 5)}}));
    for (const DenseMatrix& p : s.a) {
        for (unsigned r = 0; r < p.nrows(); ++r) {
            for (unsigned j = 0; j < p.ncols(); ++j) {
                EXPECT_TRUE(canonical(p.get(r, j)));
            }
        }
    }
    expect_solves_exactly(s, 5);

    // At D = 1/2 the symbolic solution is the exact one.
    const ChargeSolution half = solve_charge_vectors(five_cap_cutsets(Q(1, 2), Q(1, 2)), 5,
                                                     duty_row(Q(1, 2), Q(1, 2)), {});
    // Substituting D = 1/2 must give the exact-half charges in value and kind, so the symbolic
    // path may not introduce floating numbers.
    const algebra::SubsMap at_half = {{D(), Q(1, 2)}};
    for (unsigned p = 0; p < 2; ++p) {
        // 6 = n + 1 rows and 7 outputs for the 5-capacitor system.
        for (unsigned r = 0; r < 6; ++r) {
            for (unsigned j = 0; j < 7; ++j) {
                EXPECT_TRUE(same_value_and_kind(algebra::subs(s.a[p].get(r, j), at_half),
                                                half.a[p].get(r, j)))
                    << "phase " << p << " entry (" << r << ", " << j << ")";
            }
        }
    }
}

TEST(SolveChargeVectors, FiveCapacitorsFloatingHalf)
{
    const ChargeSolution s = solve_charge_vectors(five_cap_cutsets(F(0.5), F(0.5)), 5,
                                                  duty_row(F(0.5), F(0.5)), {});
    expect_shapes(s, 5, 7);
    // The exact-half values 9/10, 7/10, 1/2, 3/10, 1/5, 1/10, 1/10 as doubles; the tolerance 1e-12
    // allows for rounding only.
    const double want[7] = {0.9, 0.7, 0.5, 0.3, 0.2, 0.1, 0.1};
    for (unsigned j = 0; j < 7; ++j) {
        const Expr& e = s.m.get(j, 0);
        // A floating duty must give floating outputs, not exact rationals.
        ASSERT_TRUE(algebra::is_real_double(e)) << e;
        EXPECT_NEAR(algebra::as_double(e), want[j], 1e-12);
    }
    // The floating charge vectors solve the exact balance of the cut-sets at
    // 1/2 to within rounding.  Each output's right-hand side holds the
    // floating duty, and the solver gives such a column in floating numbers
    // throughout, its zeros (phase 1's supply row among them) as 0.0.
    test_support::expect_charge_balance(five_cap_cutsets(Q(1, 2), Q(1, 2)), s.a, s.m,
                                        test_support::Kind::floating);
}

TEST(SolveChargeVectors, SymbolsInTheSystemItself)
{
    // A capacitor entry E in a cut-set makes Qx symbolic; the solution must
    // still satisfy the system exactly.
    Args a = symbolic();
    // Column 1 is the first capacitor's entry, so E enters Qx itself and not only Qo.
    a.cutsets[1].set(0, 1, E());
    const ChargeSolution s = solve(a);
    // The determinant, an expression in E, must not be exactly zero, so the altered system still
    // has one solution.
    EXPECT_FALSE(algebra::is_exact_zero(algebra::det_berkowitz(s.Qx)));
    expect_solves_exactly(s, 2);
    for (const DenseMatrix& p : s.a) {
        for (unsigned r = 0; r < p.nrows(); ++r) {
            for (unsigned j = 0; j < p.ncols(); ++j) {
                EXPECT_TRUE(canonical(p.get(r, j)));
            }
        }
    }
}

TEST(SolveChargeVectors, SymbolicSupplyWithAFloatingCapacitorEntry)
{
    // A symbolic supply entry and a floating 0.0 among the capacitor entries
    // put both a symbol and a floating number into Qx.  The solve must stay
    // quick and give a floating solution that satisfies the system.
    const Expr d = D();
    const Expr d1 = algebra::sub(I(1), d);
    std::vector<DenseMatrix> cutsets = five_cap_cutsets(d, d1);
    // Row 0, column 0 is phase 0's supply entry, now D/2.
    cutsets[0].set(0, 0, algebra::div(d, I(2)));
    // Replaces the -1 in the fifth capacitor column of phase 0's row 1 with a floating 0.0.
    cutsets[0].set(1, 5, F(0.0));
    const ChargeSolution s = solve_charge_vectors(cutsets, 5, duty_row(d, d1), {D()});
    expect_shapes(s, 5, 7);
    // The residuals still contain D, so they are checked at D = 1/3, where each must reduce to a
    // number within 1e-12 of zero.
    const algebra::SubsMap at{{D(), Q(1, 3)}};
    for (unsigned j = 0; j < s.Qo.ncols(); ++j) {
        for (unsigned r = 0; r < s.Qx.nrows(); ++r) {
            const Expr res = algebra::subs(residual(s, 5, r, j), at);
            ASSERT_TRUE(algebra::is_number(res)) << res;
            EXPECT_NEAR(algebra::as_double(res), 0.0, 1e-12) << "row " << r << ", output " << j;
        }
    }
}

// A case only builds its arguments; each one must be rejected as singular.
struct SingularCase {
    const char* name;
    std::function<Args()> make;
};

TEST(SolveChargeVectors, SingularSystem)
{
    const std::vector<SingularCase> cases = {
        {"equal integer rows in phase 0",
         [] {
             Args a = symbolic();
             for (unsigned c = 0; c < 6; ++c) {
                 // Copying row 0 over row 1 makes two cut-set rows equal, so two rows of Qx
                 // coincide.
                 a.cutsets[0].set(1, c, a.cutsets[0].get(0, c));
             }
             return a;
         }},
        {"equal symbolic rows in phase 0",
         [] {
             Args a = symbolic();
             // E is set before the copy, so the equal rows are symbolic and the singularity must
             // be found in expressions rather than numbers.
             a.cutsets[0].set(0, 1, E());
             for (unsigned c = 0; c < 6; ++c) {
                 a.cutsets[0].set(1, c, a.cutsets[0].get(0, c));
             }
             return a;
         }},
        {"no supply in either phase",
         [] {
             Args a = symbolic();
             // With both supply entries zero, the supply charges appear in no row of Qx, which
             // leaves two zero columns.
             a.cutsets[0].set(0, 0, I(0));
             a.cutsets[1].set(0, 0, I(0));
             return a;
         }},
    };
    for (const SingularCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Only runtime_error is caught; invalid_argument derives from logic_error, so a
            // validation error would escape and fail the test.
            solve(c.make());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), kSingular);
        }
    }
}
