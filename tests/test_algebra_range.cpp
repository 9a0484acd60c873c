// Floating numbers at the edges of the double range: overflow next to a
// symbol, tiny numbers in exact normalisation, non-finite numbers inside
// expressions, singular systems with no right-hand-side columns, powers with
// exponents beyond 2^53, and what a floating number can hold.

#include "algebra.h"
#include "dickson_hybrid_topology.h"
#include "graph_primitives.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace algebra;
using test_support::from_rows;
using test_support::same_value_and_kind;

Expr D() { return symbol("D"); }
Expr E_() { return symbol("E"); }
Expr I1(long long v) { return integer(v); }
Expr F(double v) { return real_double(v); }

const double inf_v = std::numeric_limits<double>::infinity();
const double nan_v = std::numeric_limits<double>::quiet_NaN();

// `e` with every symbol of it set to `value`.
Expr at(const Expr& e, const Expr& value)
{
    SubsMap m;
    const SymbolSet symbols = free_symbols(e);
    for (const Symbol& s : symbols.members()) {
        m.emplace_back(s, value);
    }
    return subs(e, m);
}

// A real floating number of the value `expected`: NaN for NaN, the same
// infinity for an infinity, and otherwise within a relative 1e-12.
testing::AssertionResult floating_value(const Expr& got, double expected)
{
    if (!is_real_double(got)) {
        return testing::AssertionFailure() << got << " is not a real floating number";
    }
    const double v = as_double(got);
    const bool ok = std::isnan(expected) ? std::isnan(v)
                    : std::isinf(expected)
                        ? v == expected
                        : std::abs(v - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
    if (ok) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << got << " is not " << expected;
}

// ---- Overflow next to a symbol ----------------------------------------------------

struct OverflowCase {
    const char* name;
    std::function<Expr()> make;
    Expr expected;         // the result, structurally
    double at_one;         // its value with every symbol at 1
    double at_minus_one;   // and at -1
};

TEST(AlgebraRange, FloatingOverflowNextToASymbolGivesAnInfinity)
{
    const OverflowCase cases[] = {
        {"(D * 1e300) * 1e300", [] { return mul(mul(D(), F(1e300)), F(1e300)); }, mul(F(inf_v), D()),
         inf_v, -inf_v},
        {"(D * -1e300) * 1e300", [] { return mul(mul(D(), F(-1e300)), F(1e300)); },
         mul(F(-inf_v), D()), -inf_v, inf_v},
        {"(D + 1.7e308) + 1.7e308", [] { return add(add(D(), F(1.7e308)), F(1.7e308)); },
         add(D(), F(inf_v)), inf_v, inf_v},
        {"1.7e308 D + 1.7e308 D",
         [] { return add(mul(F(1.7e308), D()), mul(F(1.7e308), D())); }, mul(F(inf_v), D()), inf_v,
         -inf_v},
        {"expand (D + 1e200)^2", [] { return expand(pow(add(D(), F(1e200)), 2)); },
         add(add(pow(D(), 2), mul(F(2e200), D())), F(inf_v)), inf_v, inf_v},
        {"(1e300 D)^2", [] { return pow(mul(F(1e300), D()), 2); }, mul(F(inf_v), pow(D(), 2)), inf_v,
         inf_v},
        {"(1e300 D)^-2 underflows to 0.0", [] { return pow(mul(F(1e300), D()), -2); }, F(0.0), 0.0, 0.0},
        {"(D * 1e300) / 1e-300", [] { return div(mul(D(), F(1e300)), F(1e-300)); }, mul(F(inf_v), D()),
         inf_v, -inf_v},
    };
    for (const OverflowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Expr r;
        ASSERT_NO_THROW(r = c.make());
        EXPECT_TRUE(eq(r, c.expected)) << r << " expected " << c.expected;
        EXPECT_TRUE(floating_value(at(r, I1(1)), c.at_one));
        EXPECT_TRUE(floating_value(at(r, I1(-1)), c.at_minus_one));
    }
}

TEST(AlgebraRange, SolvesThroughAnOverflowAgreeWithTheNumericSolve)
{
    // LU without row exchanges on [[D, 1e300], [1e300, 1]]: eliminating
    // overflows next to D.  At D = 1 the result is the plain double
    // elimination of the numeric system, [1.0, 0.0].
    const DenseMatrix a = from_rows({{D(), F(1e300)}, {F(1e300), I1(1)}});
    const DenseMatrix b = from_rows({{I1(1)}, {I1(1)}});
    const DenseMatrix numeric_a = from_rows({{I1(1), F(1e300)}, {F(1e300), I1(1)}});
    DenseMatrix numeric_x;
    LU_solve(numeric_a, b, numeric_x);
    const std::vector<std::function<void(DenseMatrix&)>> solves = {
        [&](DenseMatrix& x) { LU_solve(a, b, x); },
        [&](DenseMatrix& x) { pivoted_LU_solve(a, b, x); },
    };
    for (std::size_t k = 0; k < solves.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "LU_solve" : "pivoted_LU_solve");
        DenseMatrix x;
        ASSERT_NO_THROW(solves[k](x));
        ASSERT_EQ(x.nrows(), 2u);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_TRUE(floating_value(at(x.get(i, 0), I1(1)), as_double(numeric_x.get(i, 0))));
        }
    }
    EXPECT_TRUE(floating_value(numeric_x.get(0, 0), 1.0));
    EXPECT_TRUE(floating_value(numeric_x.get(1, 0), 0.0));
}

TEST(AlgebraRange, CutSetOfATreeWhoseBlockOverflowsIsSolved)
{
    // The tree block [[D, 1e300], [1e300, 1]] has the determinant D - 1e600,
    // which is not zero: the tree spans the graph.
    const DenseMatrix a = from_rows({{D(), F(1e300), I1(0)}, {F(1e300), I1(1), I1(1)}});
    DenseMatrix q;
    ASSERT_NO_THROW(q = fun_cutset(a, {0, 1}));
    ASSERT_EQ(q.nrows(), 2u);
    ASSERT_EQ(q.ncols(), 3u);
    EXPECT_TRUE(eq(q.get(0, 0), I1(1)));
    EXPECT_TRUE(eq(q.get(1, 1), I1(1)));
    // The chord column at D = 1, as the double elimination of the numeric
    // block gives it.
    DenseMatrix chord;
    pivoted_LU_solve(from_rows({{I1(1), F(1e300)}, {F(1e300), I1(1)}}), from_rows({{I1(0)}, {I1(1)}}),
                     chord);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_TRUE(floating_value(at(q.get(i, 2), I1(1)), as_double(chord.get(i, 0))));
    }
}

// ---- Coefficients near the top of the range ---------------------------------------

// A result of which only the value at one point is known, or also its shape.
// A result and the expression it must equal structurally.
struct FoldCaseShape {
    const char* name;
    std::function<Expr()> make;
    Expr expected;
};

struct KeptCase {
    const char* name;
    std::function<Expr()> make;
    std::size_t symbols;  // how many free symbols it keeps
    SubsMap point;
    double value;         // its value there
};

SubsMap point(double d, double e)
{
    return {{symbol("D"), F(d)}, {symbol("E"), F(e)}};
}

SubsMap exact_point(long long dn, long long dd, long long en, long long ed)
{
    return {{symbol("D"), rational(dn, dd)}, {symbol("E"), rational(en, ed)}};
}

void expect_kept(const KeptCase& c)
{
    SCOPED_TRACE(c.name);
    Expr r;
    ASSERT_NO_THROW(r = c.make());
    EXPECT_TRUE(is_finite(r)) << r;
    EXPECT_EQ(free_symbols(r).size(), c.symbols) << r;
    EXPECT_TRUE(floating_value(subs(r, c.point), c.value)) << r;
}

TEST(AlgebraRange, FiniteCoefficientsNearTheTopOfTheRangeStayFinite)
{
    // Each of these coefficients is a finite double, and nothing multiplies
    // it beyond the range.
    const double top = std::numeric_limits<double>::max();
    const Expr s = add(mul(F(1.7e308), D()), I1(0));
    const KeptCase cases[] = {
        {"D 1.7e308", [] { return mul(D(), F(1.7e308)); }, 1, point(1, 0), 1.7e308},
        {"D DBL_MAX", [&] { return mul(D(), F(top)); }, 1, point(-1, 0), -top},
        {"(D 1e154)^2", [] { return pow(mul(D(), F(1e154)), 2); }, 1, point(1, 0), 1e308},
        {"8e307 E + 8e307 E", [] { return add(mul(E_(), F(8e307)), mul(E_(), F(8e307))); }, 1, point(0, 1),
         1.6e308},
        {"(D + 1) 1.7e308", [] { return mul(add(D(), I1(1)), F(1.7e308)); }, 1, point(-0.5, 0), 0.85e308},
        {"simplify 1.7e308 D / (E + 1)",
         [] { return simplify(div(mul(F(1.7e308), D()), add(E_(), I1(1)))); }, 2, point(1, 1), 8.5e307},
        {"1.7e308 D + 0", [&] { return s; }, 1, point(1, 0), 1.7e308},
    };
    for (const KeptCase& c : cases) {
        expect_kept(c);
    }
    // Their shapes are those of the plain arithmetic.
    EXPECT_TRUE(eq(mul(D(), F(1.7e308)), mul(F(1.7e308), D())));
    EXPECT_TRUE(eq(mul(add(D(), I1(1)), F(1.7e308)), add(mul(F(1.7e308), D()), F(1.7e308))));
    EXPECT_TRUE(eq(pow(mul(D(), F(1e154)), 2), mul(F(1e308), pow(D(), 2))));
}

TEST(AlgebraRange, FiniteComplexCoefficientsStayFinite)
{
    const Expr big = mul(D(), complex_double(1e200, 0));
    EXPECT_TRUE(is_finite(big)) << big;
    EXPECT_TRUE(eq(big, mul(complex_double(1e200, 0), D()))) << big;
    const Expr quotient = div(D(), complex_double(1e-200, 1e-200));
    EXPECT_TRUE(is_finite(quotient)) << quotient;
    EXPECT_TRUE(eq(subs(quotient, {{symbol("D"), I1(1)}}), complex_double(5e199, -5e199))) << quotient;
}

TEST(AlgebraRange, SolvesKeepCoefficientsNearTheTopOfTheRange)
{
    const DenseMatrix b = from_rows({{mul(F(1.7e308), D())}, {I1(1)}});
    DenseMatrix x;
    LU_solve(from_rows({{I1(2), I1(0)}, {I1(0), I1(1)}}), b, x);
    EXPECT_TRUE(eq(x.get(0, 0), mul(F(8.5e307), D()))) << x;
    EXPECT_TRUE(eq(x.get(1, 0), I1(1))) << x;
    pivoted_LU_solve(from_rows({{D(), I1(0)}, {I1(0), I1(1)}}), b, x);
    EXPECT_TRUE(eq(x.get(0, 0), F(1.7e308))) << x;
    EXPECT_TRUE(eq(x.get(1, 0), I1(1))) << x;
}

TEST(AlgebraRange, ASumWhoseContentWouldOverflowKeepsItsValueAsAFactor)
{
    // A factor or base of a power is divided by its content, here 1/81, which
    // would take 4e306 to 3.24e308 and beyond the range: its fraction becomes
    // floating instead.
    const Expr s = add(mul(D(), F(4e306)), rational(1, 81));
    const KeptCase cases[] = {
        {"s^-1", [&] { return pow(s, -1); }, 1, point(1, 0), 1 / 4e306},
        {"s^2", [&] { return pow(s, 2); }, 1, point(1e-154, 0), 1.6e305},
        {"1 / s", [&] { return div(I1(1), s); }, 1, point(1, 0), 1 / 4e306},
        {"D / s", [&] { return div(D(), s); }, 1, point(1, 0), 1 / 4e306},
        {"E s", [&] { return mul(E_(), s); }, 2, point(1, 2), 8e306},
        {"s / E", [&] { return div(s, E_()); }, 2, point(1, 2), 2e306},
    };
    for (const KeptCase& c : cases) {
        expect_kept(c);
    }
    // The engine moves a factor's content into the product's number, which
    // here would leave the range: such a factor takes floating coefficients.
    const KeptCase moved[] = {
        {"1.7e308 D / (D - 64/5)", [] { return div(mul(F(1.7e308), D()), add(rational(-64, 5), D())); }, 1,
         point(0.5, 0), 1.7e308 * 0.5 / (0.5 - 12.8)},
        {"1.7e308 E (2 D + 2)", [] { return mul(mul(F(1.7e308), E_()), add(mul(I1(2), D()), I1(2))); }, 2,
         point(-0.5, 1), 1.7e308},
        {"expand 1.7e308 D / (D - 64/5)",
         [] { return expand(div(mul(F(1.7e308), D()), add(rational(-64, 5), D()))); }, 1, point(0.5, 0),
         1.7e308 * 0.5 / (0.5 - 12.8)},
    };
    for (const KeptCase& c : moved) {
        expect_kept(c);
    }
    // The same with an exact complex fraction.
    const Expr c = add(mul(E_(), F(4.49423283715579e307)), div(exact_complex(-111, -111), I1(5)));
    const Expr q = div(D(), c);
    EXPECT_TRUE(is_finite(q)) << q;
    const Expr q_at = subs(q, {{symbol("D"), I1(1)}, {symbol("E"), I1(1)}});
    EXPECT_TRUE(is_number(q_at) && is_finite(q_at)) << q_at;
    // s itself, as a sum, keeps its exact fraction.
    EXPECT_TRUE(eq(sub(s, mul(F(4e306), D())), rational(1, 81)));
}

// ---- Normal forms near the ends of the range ---------------------------------------

TEST(AlgebraRange, NormalFormsKeepTheirValueWhenEvaluatedAndExpanded)
{
    const Expr quartic = pow(add(F(-8.687985566425011e-75), E_()), 4);
    const Expr t = div(sub(div(F(-2.375), sub(D(), F(1.4788152327084684e-272))),
                           div(I1(16), add(E_(), F(4.555295182846406e-276)))),
                       D());
    const Expr wide_denominator = div(D(), add(mul(F(1e300), E_()), F(1e-300)));
    const KeptCase cases[] = {
        {"simplify (E - 8.7e-75)^4", [&] { return simplify(quartic); }, 1, point(0, 2), 16.0},
        {"expand simplify (E - 8.7e-75)^4", [&] { return expand(simplify(quartic)); }, 1, point(0, 2), 16.0},
        {"simplify t", [&] { return simplify(t); }, 2, exact_point(1, 2, 1, 3), -105.5},
        {"expand simplify t", [&] { return expand(simplify(t)); }, 2, exact_point(1, 2, 1, 3), -105.5},
        {"simplify D / (1e300 E + 1e-300) at E = 0.0", [&] { return simplify(wide_denominator); }, 2,
         point(1, 0), 1e300},
        {"simplify D / (1e300 E + 1e-300) at E = 1", [&] { return simplify(wide_denominator); }, 2,
         point(1, 1), 1e-300},
    };
    for (const KeptCase& c : cases) {
        expect_kept(c);
    }
}

TEST(AlgebraRange, NormalFormsThatFitAreRoundedAsTheyStand)
{
    // Nothing here nears the ends of the range once the exact normal form is
    // rounded, so nothing is rescaled.
    EXPECT_TRUE(eq(simplify(div(D(), add(D(), F(1e-300)))), mul(D(), pow(add(D(), F(1e-300)), -1))));
    EXPECT_TRUE(eq(simplify(div(I1(1), add(mul(F(1e-300), D()), F(1e-300)))),
                   mul(F(9.999999999999999e299), pow(add(D(), F(1.0)), -1))));
    EXPECT_TRUE(eq(simplify(pow(add(E_(), F(0.5)), 4)),
                   mul(F(0.0625), pow(add(F(1.0), mul(F(2.0), E_())), 4))));
}

TEST(AlgebraRange, SolvesKeepTinyValuesWhoseExactFormsSpanBeyondTheRange)
{
    // Each solution entry is a finite double at D = 3/7, while its exact
    // normal form holds coefficients far beyond either end of the range (a
    // complex part of 1e-100 squared against 1e287, and 1e-300 against
    // 1e288).
    struct Case {
        const char* name;
        DenseMatrix a;
        DenseMatrix b;
        double value;  // the real part of entry (1, 0) at D = 3/7
    };
    const Case cases[] = {
        {"[[1, 2.6e286], [23, 2 + 1e-100 i]]",
         from_rows({{I1(1), F(2.646890097090454e286)}, {I1(23), complex_double(2.0, 1e-100)}}),
         from_rows({{F(2.0)}, {D()}}), 7.485639323692776e-287},
        {"[[D, 1e-300], [5e-293 (1 + i), 1.5e288]]",
         from_rows({{D(), F(1e-300)}, {complex_double(5e-293, 5e-293), F(1.5369806766026366e288)}}),
         from_rows({{add(F(1.0162340898095202e-261), D())}, {I1(-2)}}), -1.3012525339100735e-288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DenseMatrix x;
        fraction_free_gauss_jordan_solve(c.a, c.b, x, true);
        // A complex floating number, as A holds one, of imaginary part 0.0.
        EXPECT_TRUE(eq(subs(x.get(1, 0), {{symbol("D"), rational(3, 7)}}), complex_double(c.value, 0.0)))
            << x;
    }
}

// ---- Coefficients that underflow in an expansion -----------------------------------

TEST(AlgebraRange, ExpansionDropsTermsThatUnderflow)
{
    const FoldCaseShape cases[] = {
        {"expand (1e-200 D) (1e-200 D + 1e-200)",
         [] { return expand(mul(mul(F(1e-200), D()), add(mul(F(1e-200), D()), F(1e-200)))); }, F(0.0)},
        {"expand (1e100 + 1e-300 / D) (1 + 1e-300 / D)",
         [] {
             return expand(mul(add(F(1e100), mul(F(1e-300), pow(D(), -1))),
                               add(I1(1), mul(F(1e-300), pow(D(), -1)))));
         },
         add(F(1e100), mul(F(1e-200), pow(D(), -1)))},
    };
    for (const FoldCaseShape& c : cases) {
        SCOPED_TRACE(c.name);
        Expr r;
        ASSERT_NO_THROW(r = c.make());
        EXPECT_TRUE(eq(r, c.expected)) << r << " expected " << c.expected;
    }
}

// ---- Tiny floating numbers in exact normalisation -------------------------------------

struct TinyCase {
    const char* name;
    double tiny;
};

TEST(AlgebraRange, TinyFloatingNumbersKeepTheirValueThroughSimplify)
{
    // D / (D + t) is about 1 at D = 1 and 1/2 at D = t for any tiny t; the
    // exact normal form scales numerator and denominator by about 1/t.
    const TinyCase cases[] = {
        {"1e-250", 1e-250}, {"5e-293", 5e-293}, {"1e-300", 1e-300}, {"1e-307", 1e-307},
    };
    for (const TinyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expr s = simplify(div(D(), add(D(), F(c.tiny))));
        EXPECT_TRUE(same_value_and_kind(at(s, I1(1)), F(1.0)));
        EXPECT_TRUE(same_value_and_kind(at(s, I1(2)), F(1.0)));
        EXPECT_TRUE(floating_value(at(s, F(c.tiny)), 0.5));
        // The same with a tiny coefficient of the symbol.
        const Expr t = simplify(div(I1(1), add(mul(F(c.tiny), D()), F(c.tiny))));
        EXPECT_TRUE(floating_value(at(t, I1(1)), 0.5 / c.tiny));
    }
}

TEST(AlgebraRange, TinyFloatingNumbersKeepTheirValueThroughTheFractionFreeSolve)
{
    // [[D, 1e-300], [1, 1]] x = [1, 0]: x = [1, -1] / (D - 1e-300).
    const DenseMatrix a = from_rows({{D(), F(1e-300)}, {I1(1), I1(1)}});
    const DenseMatrix b = from_rows({{I1(1)}, {I1(0)}});
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(a, b, x, true);
    EXPECT_TRUE(same_value_and_kind(at(x.get(0, 0), I1(1)), F(1.0)));
    EXPECT_TRUE(same_value_and_kind(at(x.get(1, 0), I1(1)), F(-1.0)));
    EXPECT_TRUE(same_value_and_kind(at(x.get(0, 0), I1(4)), F(0.25)));
    // The determinant keeps its tiny term.
    const Expr det = det_berkowitz(a);
    EXPECT_TRUE(floating_value(at(det, F(3e-300)), 2e-300));
}

TEST(AlgebraRange, ATinyCoefficientInTheDutyLeavesTheRatiosFinite)
{
    // duty = D / (1 + 1e-300 D) is D to within rounding, so the ratios at
    // D = 1/2 are those of the duty 1/2, as floating numbers.
    const Expr duty = div(D(), add(I1(1), mul(F(1e-300), D())));
    const Topology t = dickson_hybrid_topology(3, Expression(duty), {symbol("D")}, true, false);
    const Topology exact = dickson_hybrid_topology(3, Expression(rational(1, 2)), {}, true, false);
    ASSERT_EQ(t.ratio.nrows(), exact.ratio.nrows());
    EXPECT_TRUE(floating_value(at(t.ratio.get(0, 0), rational(1, 2)), 5.0 / 6.0));
    for (unsigned i = 0; i < t.ratio.nrows(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(floating_value(at(t.ratio.get(i, 0), rational(1, 2)),
                                   as_double(exact.ratio.get(i, 0))));
    }
}

// ---- Non-finite numbers fold --------------------------------------------------------

struct FoldCase {
    const char* name;
    std::function<Expr()> make;
    Expr expected;  // structurally
};

TEST(AlgebraRange, NonFiniteNumbersFoldWhereNoSymbolIsLeft)
{
    const auto solve1 = [](const DenseMatrix& a, const DenseMatrix& b) {
        DenseMatrix x;
        fraction_free_gauss_jordan_solve(a, b, x, true);
        return x.get(0, 0);
    };
    const FoldCase cases[] = {
        {"fraction-free solve of [inf] x = [1]",
         [&] { return solve1(from_rows({{F(inf_v)}}), from_rows({{I1(1)}})); }, F(0.0)},
        {"fraction-free solve of [[inf, 1], [1, 1]] x = [1, 0]",
         [&] { return solve1(from_rows({{F(inf_v), I1(1)}, {I1(1), I1(1)}}), from_rows({{I1(1)}, {I1(0)}})); },
         F(0.0)},
        {"det [[inf, 1], [1, inf]]",
         [] { return det_berkowitz(from_rows({{F(inf_v), I1(1)}, {I1(1), F(inf_v)}})); }, F(inf_v)},
        {"det [[inf, 1], [1, -inf]]",
         [] { return det_berkowitz(from_rows({{F(inf_v), I1(1)}, {I1(1), F(-inf_v)}})); }, F(-inf_v)},
        {"D / inf at D = 1", [] { return subs(div(D(), F(inf_v)), {{symbol("D"), I1(1)}}); }, F(0.0)},
        {"D / inf", [] { return div(D(), F(inf_v)); }, F(0.0)},
        {"(D + inf)^-1 at D = 1", [] { return subs(pow(add(D(), F(inf_v)), -1), {{symbol("D"), I1(1)}}); },
         F(0.0)},
        {"(D + inf) - (D + inf)", [] { return sub(add(D(), F(inf_v)), add(D(), F(inf_v))); }, F(nan_v)},
        {"(D + inf) + 5", [] { return add(add(D(), F(inf_v)), I1(5)); }, add(D(), F(inf_v))},
        {"2 (D + inf)", [] { return mul(I1(2), add(D(), F(inf_v))); },
         add(mul(I1(2), D()), F(inf_v))},
        {"expand (D + inf)^2", [] { return expand(pow(add(D(), F(inf_v)), 2)); },
         add(add(pow(D(), 2), mul(F(inf_v), D())), F(inf_v))},
        {"D E inf at D = 0", [] { return subs(mul(mul(D(), E_()), F(inf_v)), {{symbol("D"), I1(0)}}); },
         mul(F(nan_v), E_())},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Expr r;
        ASSERT_NO_THROW(r = c.make());
        if (free_symbols(c.expected).empty()) {
            // NaN equals nothing, so numbers are compared by value and kind.
            ASSERT_TRUE(is_number(r)) << r << " has no symbols but is not a number";
            EXPECT_TRUE(floating_value(r, as_double(c.expected)));
            EXPECT_NO_THROW(as_double(r));
        } else {
            EXPECT_EQ(free_symbols(r).size(), free_symbols(c.expected).size()) << r;
            // Compared at two points, where NaN is a value like any other ...
            for (long long p : {1, 2}) {
                EXPECT_TRUE(floating_value(at(r, I1(p)), as_double(at(c.expected, I1(p))))) << r;
            }
            // ... and structurally where it is not inside (NaN equals nothing).
            if (!std::isnan(as_double(at(c.expected, I1(1))))) {
                EXPECT_TRUE(eq(r, c.expected)) << r << " expected " << c.expected;
            }
        }
    }
}

TEST(AlgebraRange, NonFiniteNumbersFoldInRounding)
{
    // A floating matrix rounds its exact determinant; the infinity inside
    // folds with the rounded numbers.
    const DenseMatrix a = from_rows({{F(inf_v), F(0.5)}, {F(2.0), F(inf_v)}});
    EXPECT_TRUE(floating_value(det_berkowitz(a), inf_v));
    // The solve rounds each entry of a floating column, then folds.
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(from_rows({{F(inf_v), I1(0)}, {I1(0), F(2.0)}}),
                                     from_rows({{F(1.0)}, {F(1.0)}}), x, true);
    EXPECT_TRUE(floating_value(x.get(0, 0), 0.0));
    EXPECT_TRUE(floating_value(x.get(1, 0), 0.5));
}

// ---- Underflow next to a symbol ---------------------------------------------------

TEST(AlgebraRange, UnderflowNextToASymbolLeavesNoEmptyTerm)
{
    // Spreading a tiny number over a sum makes coefficients that underflow;
    // they drop out of the sum rather than stay as terms 0.0 E.
    const FoldCase cases[] = {
        {"(1 + 1e-300 E) 1e-100", [] { return mul(add(I1(1), mul(F(1e-300), E_())), F(1e-100)); },
         F(1e-100)},
        {"(1e-200 E + 1e-200 D) 1e-200",
         [] { return mul(add(mul(F(1e-200), E_()), mul(F(1e-200), D())), F(1e-200)); }, F(0.0)},
        {"(D + 1e-300 E) 1e-100", [] { return mul(add(D(), mul(F(1e-300), E_())), F(1e-100)); },
         mul(F(1e-100), D())},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Expr r;
        ASSERT_NO_THROW(r = c.make());
        EXPECT_TRUE(eq(r, c.expected)) << r << " expected " << c.expected;
        EXPECT_EQ(free_symbols(r).size(), free_symbols(c.expected).size()) << r;
    }
}

// ---- Singular systems with no right-hand-side columns -----------------------------------

struct SingularCase {
    const char* name;
    DenseMatrix a;
};

TEST(AlgebraRange, SingularMatrixRaisesWhateverTheRightHandSideWidth)
{
    const SingularCase cases[] = {
        {"zero", from_rows({{I1(0), I1(0)}, {I1(0), I1(0)}})},
        {"exact rank one", from_rows({{I1(1), I1(2)}, {I1(2), I1(4)}})},
        {"symbolic", from_rows({{D(), D()}, {D(), D()}})},
        {"floating", from_rows({{F(0.5), F(0.5)}, {I1(1), I1(1)}})},
    };
    for (const SingularCase& c : cases) {
        for (unsigned cols : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(cols) + " columns");
            DenseMatrix b(2, cols);
            for (unsigned i = 0; i < cols * 2; ++i) {
                b.set(i / cols, i % cols, I1(1));
            }
            DenseMatrix x;
            try {
                pivoted_LU_solve(c.a, b, x);
                ADD_FAILURE() << "pivoted_LU_solve returned";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "pivoted_LU_solve: singular matrix");
            }
            try {
                fraction_free_gauss_jordan_solve(c.a, b, x, true);
                ADD_FAILURE() << "fraction_free_gauss_jordan_solve returned";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "fraction_free_gauss_jordan_solve: singular matrix");
            }
        }
    }
}

TEST(AlgebraRange, RegularMatrixWithNoRightHandSideColumnsGivesAnEmptySolution)
{
    const DenseMatrix regular[] = {
        from_rows({{I1(2), I1(1)}, {I1(1), I1(1)}}),
        from_rows({{D(), I1(1)}, {I1(1), I1(1)}}),
        from_rows({{F(0.5), I1(1)}, {I1(1), I1(1)}}),
    };
    for (const DenseMatrix& a : regular) {
        DenseMatrix x;
        pivoted_LU_solve(a, DenseMatrix(2, 0), x);
        EXPECT_EQ(x.nrows(), 2u);
        EXPECT_EQ(x.ncols(), 0u);
        fraction_free_gauss_jordan_solve(a, DenseMatrix(2, 0), x, true);
        EXPECT_EQ(x.nrows(), 2u);
        EXPECT_EQ(x.ncols(), 0u);
    }
}

// ---- Powers with exponents beyond 2^53 ----------------------------------------------

struct PowerCase {
    const char* name;
    double base;
    long long exponent;
    double expected;
};

TEST(AlgebraRange, ZerothPowerIsOne)
{
    EXPECT_TRUE(eq(pow(I1(0), 0), I1(1)));
    EXPECT_TRUE(eq(pow(rational(2, 3), 0), I1(1)));
    EXPECT_TRUE(eq(pow(F(0.0), 0), F(1.0)));
    EXPECT_TRUE(eq(pow(F(nan_v), 0), F(1.0)));
    EXPECT_TRUE(eq(pow(D(), 0), I1(1)));
    EXPECT_TRUE(eq(pow(complex_double(0.0, 0.0), 0), complex_double(1.0, 0.0)));
}

TEST(AlgebraRange, AFloatingZeroOverAnExpressionIsAFloatingZero)
{
    EXPECT_TRUE(eq(div(F(0.0), D()), F(0.0)));
    EXPECT_TRUE(eq(div(F(0.0), add(D(), E_())), F(0.0)));
    EXPECT_TRUE(eq(div(I1(0), D()), I1(0)));
}

TEST(AlgebraRange, ComplexFloatingPowersAreRepeatedProducts)
{
    // As exact as the products they stand for: no rounding noise in the
    // imaginary part of a real number's power.
    EXPECT_TRUE(eq(pow(complex_double(-7.5, 0.0), 3), complex_double(-421.875, 0.0)));
    EXPECT_TRUE(eq(pow(complex_double(0.0, 2.0), 2), complex_double(-4.0, 0.0)));
    EXPECT_TRUE(eq(pow(complex_double(0.0, 2.0), -2), complex_double(-0.25, 0.0)));
    EXPECT_TRUE(eq(pow(complex_double(0.0, 1.0), 9007199254740993LL), complex_double(0.0, 1.0)));
}

TEST(AlgebraRange, FloatingPowerTakesItsSignFromTheExactExponent)
{
    const PowerCase cases[] = {
        {"-1.0 ^ (2^53 + 1)", -1.0, 9007199254740993LL, -1.0},
        {"-1.0 ^ (2^53 + 2)", -1.0, 9007199254740994LL, 1.0},
        {"-1.0 ^ -(2^53 + 1)", -1.0, -9007199254740993LL, -1.0},
        {"-2.0 ^ LLONG_MAX", -2.0, LLONG_MAX, -inf_v},
        {"-2.0 ^ (LLONG_MAX - 1)", -2.0, LLONG_MAX - 1, inf_v},
        {"-0.5 ^ LLONG_MIN", -0.5, LLONG_MIN, inf_v},
        {"-inf ^ (2^53 + 1)", -inf_v, 9007199254740993LL, -inf_v},
        {"-1.0 ^ 3", -1.0, 3, -1.0},
        {"2.0 ^ LLONG_MAX", 2.0, LLONG_MAX, inf_v},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(floating_value(pow(F(c.base), c.exponent), c.expected));
    }
}

// ---- What a floating number holds ---------------------------------------------------

TEST(AlgebraRange, SubnormalsAndNegativeZeroBecomeZero)
{
    // The engine holds neither subnormal doubles nor a negative zero.
    const double held_as_zero[] = {5e-324, 1e-310, -1e-310, -0.0};
    for (double v : held_as_zero) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(eq(F(v), F(0.0)));
    }
    EXPECT_TRUE(floating_value(div(F(1.0), F(-0.0)), inf_v));
    EXPECT_TRUE(floating_value(F(2.2250738585072014e-308), 2.2250738585072014e-308));
}

}  // namespace
