/*
 * Tests for the algebra engine: structural equality that tells exact and floating number kinds
 * apart, arithmetic that keeps those kinds through zeros, overflow, underflow and division,
 * symbols and substitution, expand and simplify, dense matrices, and three linear solvers plus the
 * Berkowitz determinant. Short builders name each number's kind, and results are checked either
 * with eq (structural) or with same_value_and_kind from test_support. The ChargeSystem fixture
 * shares one 6x6 integer system with a symbolic right-hand side, and its expect_solves multiplies
 * A·X back out to compare with B. A seeded random test checks det_berkowitz against a recursive
 * Laplace expansion and checks the fraction-free solve by the same back-multiplication. A 16x16
 * band matrix with a symbolic corner checks sparse symbolic determinants and solves.
 */
#include "algebra.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace algebra;

// D and E_ are the symbols of those names, and I1, Q and F make an integer, a rational and a real
// double, so each case states the kind of every number it uses.
Expr D() { return symbol("D"); }
Expr E_() { return symbol("E"); }
Expr I1(long long v) { return integer(v); }
Expr Q(long long n, long long d) { return rational(n, d); }
Expr F(double v) { return real_double(v); }

using test_support::same_value_and_kind;

// NaN shows that a floating number can be unequal even to itself; infinity shows that equal
// infinities still compare equal.
const double nan_v = std::numeric_limits<double>::quiet_NaN();
const double inf_v = std::numeric_limits<double>::infinity();

// ---- Structural equality tells number kinds apart ---------------------------

struct EqCase {
    const char* name;
    Expr a;
    Expr b;
    // The expected result of eq, checked in both argument orders.
    bool equal;
};

TEST(AlgebraEq, KindsAndShapes)
{
    // Equality is structural, not numeric: 1.0 and 1 differ, 1/2 and 2/4 normalise to one
    // rational, D*E and E*D match, and (1+D)^2 does not match its own expansion because nothing is
    // expanded before comparing.
    const EqCase cases[] = {
        {"1.0 vs 1", F(1.0), I1(1), false},
        {"0.25 vs 1/4", F(0.25), Q(1, 4), false},
        {"0.0 vs 0", F(0.0), I1(0), false},
        {"0.5*D vs D/2", mul(F(0.5), D()), div(D(), I1(2)), false},
        {"D + 1.0 vs D + 1", add(D(), F(1.0)), add(D(), I1(1)), false},
        {"2+3i vs 2.0+3.0i", exact_complex(2, 3), complex_double(2.0, 3.0), false},
        {"NaN vs NaN", F(nan_v), F(nan_v), false},
        {"inf vs inf", F(inf_v), F(inf_v), true},
        {"inf vs -inf", F(inf_v), F(-inf_v), false},
        {"0.5 vs 0.5", F(0.5), F(0.5), true},
        {"1/2 vs 2/4", Q(1, 2), Q(2, 4), true},
        {"1 - D twice", sub(I1(1), D()), sub(I1(1), D()), true},
        {"(1+D)^2 vs its expansion", pow(add(I1(1), D()), 2),
         add(add(I1(1), mul(I1(2), D())), mul(D(), D())), false},
        {"D vs E", D(), E_(), false},
        {"D*E vs E*D", mul(D(), E_()), mul(E_(), D()), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eq(c.a, c.b), c.equal) << c.name;
        // Repeating each case swapped requires eq to be symmetric.
        EXPECT_EQ(eq(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

TEST(AlgebraEq, NullIsEqualToNothing)
{
    Expr null;
    EXPECT_TRUE(null.is_null());
    // A default Expr is null and, like NaN, equals nothing, itself included.
    EXPECT_FALSE(eq(null, null));
    EXPECT_FALSE(eq(null, I1(0)));
}

// ---- Number arithmetic keeps kinds --------------------------------------------

TEST(AlgebraArithmetic, FloatingZerosStayFloating)
{
    // 0.5 + (-0.5) gives a floating 0.0, not an exact zero, so the result still says a rounded
    // number was involved.
    const Expr sum = add(F(0.5), F(-0.5));
    EXPECT_TRUE(is_real_double(sum));
    EXPECT_TRUE(eq(sum, F(0.0)));
    EXPECT_FALSE(is_exact_zero(sum));

    const Expr negated = neg(sum);
    EXPECT_TRUE(is_real_double(negated));
    EXPECT_FALSE(is_exact_zero(negated));

    // A floating factor wins even against an exact 0, and D times 0.0 collapses to 0.0 with the
    // symbol dropped.
    EXPECT_TRUE(eq(mul(I1(0), F(0.5)), F(0.0)));
    EXPECT_TRUE(eq(mul(F(0.0), F(0.0)), F(0.0)));
    EXPECT_TRUE(eq(sub(F(1.0), I1(1)), F(0.0)));
    EXPECT_TRUE(eq(mul(D(), F(0.0)), F(0.0)));
}

TEST(AlgebraArithmetic, ExactStaysExact)
{
    EXPECT_TRUE(is_exact_zero(add(I1(1), I1(-1))));
    EXPECT_TRUE(eq(add(Q(1, 2), Q(1, 2)), I1(1)));
    EXPECT_TRUE(eq(mul(Q(1, 2), I1(4)), I1(2)));
    EXPECT_TRUE(eq(neg(Q(1, 2)), Q(-1, 2)));
    EXPECT_TRUE(eq(div(I1(1), I1(3)), Q(1, 3)));
    EXPECT_TRUE(eq(add(I1(0), D()), D()));
    // Floating products of floating numbers stay floating even when the value is exact, as 1.0 ×
    // 1.0 is.
    EXPECT_TRUE(eq(mul(F(0.5), F(0.5)), F(0.25)));
    EXPECT_TRUE(eq(mul(F(1.0), F(1.0)), F(1.0)));
}

TEST(AlgebraArithmetic, DutyRowSumsAreIeee)
{
    // 1 - d must equal the second entry exactly as double arithmetic says.
    EXPECT_TRUE(eq(sub(I1(1), F(0.3)), F(0.7)));
    EXPECT_TRUE(eq(sub(I1(1), F(0.5)), F(0.5)));
    // In doubles 1 - 0.7 is 0.30000000000000004 and 1 - 0.9 is 0.09999999999999998, so the engine
    // must reproduce IEEE subtraction rather than compare decimal values.
    EXPECT_FALSE(eq(sub(I1(1), F(0.7)), F(0.3)));
    EXPECT_FALSE(eq(sub(I1(1), F(0.9)), F(0.1)));
}

TEST(AlgebraArithmetic, NonFiniteNumbersAreCarried)
{
    // 1e300 × 1e300 overflows to +infinity and stays a floating number, and infinity minus
    // infinity then gives NaN instead of an exception.
    const Expr big = mul(F(1e300), F(1e300));
    EXPECT_TRUE(is_real_double(big));
    EXPECT_EQ(as_double(big), inf_v);
    const Expr nan = sub(big, big);
    EXPECT_TRUE(is_real_double(nan));
    EXPECT_TRUE(std::isnan(as_double(nan)));
    EXPECT_FALSE(eq(sub(I1(1), F(nan_v)), F(nan_v)));
    EXPECT_TRUE(free_symbols(F(nan_v)).empty());
    EXPECT_EQ(as_double(F(-inf_v)), -inf_v);
    // A floating 1.0 over an exact 0 follows double division and gives infinity; exact over exact
    // zero throws instead.
    EXPECT_EQ(as_double(div(F(1.0), I1(0))), inf_v);
    // is_finite is false when any number inside is non-finite, even beside a symbol.
    EXPECT_FALSE(is_finite(add(D(), F(nan_v))));
    EXPECT_FALSE(is_finite(F(-inf_v)));
    EXPECT_TRUE(is_finite(add(D(), F(1e300))));
}

TEST(AlgebraArithmetic, UnderflowGivesZeroNotAnException)
{
    // 1e-300 × 1e-300 underflows to 0.0 silently.
    const Expr tiny = mul(F(1e-300), F(1e-300));
    EXPECT_TRUE(is_real_double(tiny));
    EXPECT_EQ(as_double(tiny), 0.0);
}

TEST(AlgebraArithmetic, DivisionByExactZeroRaises)
{
    // Division by an exact zero throws domain_error, including 0^-1, while rational(1, 0) is
    // rejected earlier as invalid_argument.
    EXPECT_THROW(div(I1(1), I1(0)), std::domain_error);
    EXPECT_THROW(div(D(), I1(0)), std::domain_error);
    EXPECT_THROW(pow(I1(0), -1), std::domain_error);
    EXPECT_THROW(rational(1, 0), std::invalid_argument);
}

TEST(AlgebraArithmetic, NullOperandRaisesLogicError)
{
    Expr null;
    // A null operand throws logic_error from arithmetic, free_symbols and the Expression
    // constructor alike.
    EXPECT_THROW(add(null, I1(1)), std::logic_error);
    EXPECT_THROW(neg(null), std::logic_error);
    EXPECT_THROW(free_symbols(null), std::logic_error);
    EXPECT_THROW(Expression{null}, std::logic_error);
}

// ---- Number tests -----------------------------------------------------------------

TEST(AlgebraTests, ExactComplex)
{
    EXPECT_TRUE(is_exact_complex(exact_complex(0, 1)));
    EXPECT_TRUE(is_exact_complex(exact_complex(2, 3)));
    EXPECT_FALSE(is_exact_complex(complex_double(2.0, 3.0)));
    EXPECT_FALSE(is_exact_complex(mul(D(), exact_complex(0, 1))));
    EXPECT_FALSE(is_exact_complex(I1(2)));
    // An exact complex with zero imaginary part is not reported as exact complex.
    EXPECT_FALSE(is_exact_complex(exact_complex(2, 0)));
}

TEST(AlgebraTests, Kinds)
{
    EXPECT_TRUE(is_real_double(F(0.5)));
    EXPECT_FALSE(is_real_double(Q(1, 2)));
    EXPECT_FALSE(is_real_double(complex_double(1.0, 1.0)));
    EXPECT_FALSE(is_real_double(D()));
    EXPECT_TRUE(is_number(complex_double(1.0, 1.0)));
    EXPECT_TRUE(is_exact_number(Q(1, 2)));
    EXPECT_FALSE(is_exact_number(F(0.5)));
    EXPECT_FALSE(is_number(sub(I1(1), D())));
    EXPECT_DOUBLE_EQ(as_double(Q(1, 4)), 0.25);
    EXPECT_THROW(as_double(D()), std::invalid_argument);
    // integer accepts bool, giving exact 0 and 1.
    EXPECT_TRUE(is_exact_zero(integer(false)));
    EXPECT_TRUE(eq(integer(true), I1(1)));
    // 4294967295u must arrive unwrapped: it equals 2^32 - 1 built from a 64-bit integer.
    EXPECT_TRUE(eq(integer(4294967295u), sub(integer(4294967296LL), I1(1))));
}

// ---- Symbols, free symbols, substitution --------------------------------------------

TEST(AlgebraSymbols, OneSymbolPerName)
{
    // Symbols are looked up by name, so two calls with "D" give equal symbols.
    const Symbol a = symbol("D");
    const Symbol b = symbol("D");
    EXPECT_TRUE(eq(a, b));
    EXPECT_EQ(a.name(), "D");
    EXPECT_TRUE(free_symbols(sub(I1(1), D())).contains(b));
    EXPECT_FALSE(free_symbols(sub(I1(1), D())).contains(symbol("E")));
    // A default Symbol is never among the free symbols, and an empty name throws.
    EXPECT_FALSE(free_symbols(D()).contains(Symbol{}));
    EXPECT_THROW(symbol(""), std::invalid_argument);
}

TEST(AlgebraSymbols, FreeSymbols)
{
    // D*E + D holds D twice but counts it once.
    EXPECT_EQ(free_symbols(add(mul(D(), E_()), D())).size(), 2u);
    EXPECT_EQ(free_symbols(F(0.5)).size(), 0u);
    EXPECT_EQ(free_symbols(div(D(), I1(2))).size(), 1u);
}

TEST(AlgebraSymbols, SubstitutionFoldsNumbers)
{
    const SubsMap ones{{symbol("D"), I1(1)}, {symbol("E"), I1(1)}};
    // With exact 1 for D, 1 - D folds to exact zero.
    const Expr one_minus_d = subs(sub(I1(1), D()), ones);
    EXPECT_TRUE(is_exact_zero(one_minus_d));
    EXPECT_TRUE(eq(subs(div(D(), I1(2)), ones), Q(1, 2)));
    EXPECT_TRUE(eq(subs(mul(D(), E_()), ones), I1(1)));
    EXPECT_TRUE(eq(subs(F(0.5), ones), F(0.5)));
    // 0.5 E (1 - D) at D = E = 1 is 0.5 × 1 × 0, a floating 0.0 because of the floating factor.
    EXPECT_TRUE(eq(subs(mul(mul(F(0.5), E_()), sub(I1(1), D())), ones), F(0.0)));
    EXPECT_TRUE(eq(subs(sub(I1(1), mul(F(0.5), D())), ones), F(0.5)));
    EXPECT_TRUE(eq(subs(D(), {}), D()));
    const SubsMap half{{symbol("D"), Q(1, 2)}};
    // (D + 1)^2 at D = 1/2 is (3/2)^2 = 9/4, kept exact.
    EXPECT_TRUE(eq(subs(pow(add(D(), I1(1)), 2), half), Q(9, 4)));
}

TEST(AlgebraSymbols, ExpandAndSimplify)
{
    const Expr square = pow(add(I1(1), D()), 2);
    EXPECT_TRUE(eq(expand(square), add(add(I1(1), mul(I1(2), D())), pow(D(), 2))));
    const Expr ratio = div(add(D(), mul(D(), D())), D());  // (D + D^2) / D
    // (D + D^2)/D simplifies, after expansion, to 1 + D.
    EXPECT_TRUE(eq(expand(simplify(ratio)), add(I1(1), D())));
    EXPECT_TRUE(eq(simplify(F(0.0)), F(0.0)));
    EXPECT_TRUE(eq(expand(F(0.5)), F(0.5)));
    // same_value_and_kind accepts the unexpanded square against its expansion, which eq rejects.
    EXPECT_TRUE(same_value_and_kind(square, add(add(I1(1), mul(I1(2), D())), pow(D(), 2))));
}

TEST(AlgebraExpression, Construction)
{
    // A default Expression is exact 0, and a double makes a floating number.
    EXPECT_TRUE(eq(Expression{}.get_basic(), I1(0)));
    EXPECT_TRUE(eq(Expression{0.5}.get_basic(), F(0.5)));
    EXPECT_TRUE(eq(Expression{D()}.get_basic(), D()));
    std::ostringstream s;
    s << Expression{Q(1, 2)};
    EXPECT_EQ(s.str(), "1/2");
}

// ---- Dense matrices --------------------------------------------------------------------

TEST(AlgebraMatrix, EntriesAreUnsetUntilSet)
{
    DenseMatrix m(2, 3);
    EXPECT_EQ(m.nrows(), 2u);
    EXPECT_EQ(m.ncols(), 3u);
    // Entries are null until set; get and set are bounds-checked with out_of_range.
    EXPECT_TRUE(m.get(1, 2).is_null());
    m.set(1, 2, D());
    EXPECT_TRUE(eq(m.get(1, 2), D()));
    EXPECT_THROW(m.get(2, 0), std::out_of_range);
    EXPECT_THROW(m.set(0, 3, D()), std::out_of_range);

    // Zero rows or zero columns are allowed, each dimension independently.
    const DenseMatrix none;
    EXPECT_EQ(none.nrows(), 0u);
    EXPECT_EQ(none.ncols(), 0u);
    const DenseMatrix flat(0, 4);
    EXPECT_EQ(flat.ncols(), 4u);
    const DenseMatrix thin(3, 0);
    EXPECT_EQ(thin.nrows(), 3u);
}

TEST(AlgebraMatrix, CopiesShareNodesButNotEntries)
{
    DenseMatrix a{{I1(1), D()}};
    DenseMatrix b = a;
    // Copies hold their own entries, so changing b leaves a unchanged.
    b.set(0, 0, I1(7));
    EXPECT_TRUE(eq(a.get(0, 0), I1(1)));
    EXPECT_TRUE(eq(b.get(0, 1), D()));
    // Rows of different lengths are rejected as invalid_argument.
    EXPECT_THROW((DenseMatrix{{I1(1)}, {I1(1), I1(2)}}), std::invalid_argument);
}

// The charge system of the 2-capacitor converter with duty D.
class ChargeSystem : public ::testing::Test {
protected:
    DenseMatrix qx{
        {I1(-1), I1(0), I1(1), I1(0), I1(0), I1(0)},
        {I1(0), I1(1), I1(-1), I1(0), I1(0), I1(0)},
        {I1(0), I1(0), I1(0), I1(-1), I1(0), I1(0)},
        {I1(0), I1(0), I1(0), I1(0), I1(1), I1(1)},
        {I1(0), I1(1), I1(0), I1(0), I1(1), I1(0)},
        {I1(0), I1(0), I1(1), I1(0), I1(0), I1(1)},
    };
    Expr d = D();
    // md is 1 - D, the complementary duty used in the fourth row of rhs.
    Expr md = sub(I1(1), D());
    // The right-hand side is minus the load columns of the stacked cut-sets.
    DenseMatrix rhs{
        {neg(d), neg(d), neg(d)},
        {I1(0), d, d},
        {I1(0), I1(0), I1(0)},
        {neg(md), neg(md), I1(0)},
        {I1(0), I1(0), I1(0)},
        {I1(0), I1(0), I1(0)},
    };

    // Builds each entry of A·X from exact 0 with add and mul and requires it to match B in value
    // and kind, so a floating result against an exact B fails.
    void expect_solves(const DenseMatrix& a, const DenseMatrix& b, const DenseMatrix& x)
    {
        ASSERT_EQ(x.nrows(), b.nrows());
        ASSERT_EQ(x.ncols(), b.ncols());
        for (unsigned i = 0; i < a.nrows(); ++i) {
            for (unsigned j = 0; j < b.ncols(); ++j) {
                Expr acc = I1(0);
                for (unsigned k = 0; k < a.ncols(); ++k) {
                    acc = add(acc, mul(a.get(i, k), x.get(k, j)));
                }
                EXPECT_TRUE(same_value_and_kind(acc, b.get(i, j))) << "row " << i << " column " << j;
            }
        }
    }
};

TEST_F(ChargeSystem, DeterminantIsTwo)
{
    // The integer system has the exact determinant 2, so its solutions have halves at most.
    EXPECT_TRUE(eq(det_berkowitz(qx), I1(2)));
}

TEST_F(ChargeSystem, FractionFreeSolveGivesTheChargeVectors)
{
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(qx, rhs, x, true);
    expect_solves(qx, rhs, x);
    // Supply charge of phase 0 per output: 1/2 + D/2, 1/2, D/2.
    EXPECT_TRUE(same_value_and_kind(x.get(0, 0), add(Q(1, 2), div(d, I1(2)))));
    EXPECT_TRUE(same_value_and_kind(x.get(0, 1), Q(1, 2)));
    EXPECT_TRUE(same_value_and_kind(x.get(0, 2), div(d, I1(2))));
    // Expanding the entry leaves it unchanged, showing that the solver already returns expanded
    // forms.
    EXPECT_TRUE(eq(expand(x.get(0, 2)), x.get(0, 2))) << "results come back expanded";
}

TEST_F(ChargeSystem, PivotedLuAgreesWithFractionFree)
{
    DenseMatrix x1;
    DenseMatrix x2;
    fraction_free_gauss_jordan_solve(qx, rhs, x1, true);
    // Both solvers must give the same entries and number kinds on this system.
    pivoted_LU_solve(qx, rhs, x2);
    for (unsigned i = 0; i < x1.nrows(); ++i) {
        for (unsigned j = 0; j < x1.ncols(); ++j) {
            EXPECT_TRUE(same_value_and_kind(x1.get(i, j), x2.get(i, j)));
        }
    }
    // Row 2 of this system has a zero in the leading column: no row exchanges
    // means a zero pivot.
    DenseMatrix x3;
    EXPECT_THROW(LU_solve(qx, rhs, x3), std::runtime_error);
}

TEST_F(ChargeSystem, FloatingRightHandSideGivesNearestDoubles)
{
    // A single floating column, -0.5 in rows 0 and 3, is solved exactly and then rounded once, so
    // x(0, 0) is the double 0.75 rather than the rational 3/4.
    DenseMatrix b(6, 1);
    const Expr h = F(0.5);
    const Expr entries[] = {neg(h), I1(0), I1(0), neg(h), I1(0), I1(0)};
    for (unsigned i = 0; i < 6; ++i) {
        b.set(i, 0, entries[i]);
    }
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(qx, b, x, true);
    EXPECT_TRUE(is_real_double(x.get(0, 0)));
    EXPECT_DOUBLE_EQ(as_double(x.get(0, 0)), 0.75);
}

TEST_F(ChargeSystem, SymbolicMatrixTakesTheGeneralPath)
{
    DenseMatrix a = qx;
    a.set(2, 3, neg(d));  // now det = 2 D
    // With -D at (2, 3) the determinant becomes 2 D, so both solvers must divide by a symbolic
    // pivot.
    EXPECT_TRUE(same_value_and_kind(det_berkowitz(a), mul(I1(2), d)));
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(a, rhs, x, true);
    expect_solves(a, rhs, x);
    DenseMatrix y;
    pivoted_LU_solve(a, rhs, y);
    expect_solves(a, rhs, y);
}

TEST(AlgebraSolve, SmallExactAndSymbolicSystems)
{
    DenseMatrix x;
    // 1x1 systems: [2] x = [1, D] gives exact 1/2 and D/2.
    LU_solve(DenseMatrix{{I1(2)}}, DenseMatrix{{I1(1), D()}}, x);
    EXPECT_TRUE(eq(x.get(0, 0), Q(1, 2)));
    EXPECT_TRUE(same_value_and_kind(x.get(0, 1), div(D(), I1(2))));

    DenseMatrix y;
    LU_solve(DenseMatrix{{D()}}, DenseMatrix{{I1(1)}}, y);
    // 1/D is checked by multiplying back to 1, whatever form the quotient takes.
    EXPECT_TRUE(same_value_and_kind(mul(y.get(0, 0), D()), I1(1)));

    DenseMatrix z;
    LU_solve(DenseMatrix{{F(0.5)}}, DenseMatrix{{I1(1)}}, z);
    // 1 over 0.5 is the floating 2.0.
    EXPECT_TRUE(eq(z.get(0, 0), F(2.0)));
}

// Where each solve rounds, and so the number kind of each entry: LU_solve
// rounds at every step and leaves exact what no floating number reaches;
// pivoted_LU_solve solves an exact matrix exactly and rounds a floating
// column once, zeros included; fraction_free_gauss_jordan_solve does the same,
// and with a floating matrix rounds every column.
struct SolveKindCase {
    const char* name;
    DenseMatrix a;
    DenseMatrix b;
    DenseMatrix lu;
    DenseMatrix pivoted_lu;
    DenseMatrix fraction_free;
};

TEST(AlgebraSolve, EachSolveRoundsWhereItSays)
{
    // Third case traced: det [[3, 1], [1, 7]] is 20, and both exact components are (7 × 0.1 -
    // 0.2)/20 = (3 × 0.2 - 0.1)/20 = 0.025; only LU_solve, rounding at each step, ends at
    // 0.025000000000000005 in the first row.
    const SolveKindCase cases[] = {
        {"identity, b = [0.5, 0]", {{I1(1), I1(0)}, {I1(0), I1(1)}}, {{F(0.5)}, {I1(0)}},
         {{F(0.5)}, {I1(0)}}, {{F(0.5)}, {F(0.0)}}, {{F(0.5)}, {F(0.0)}}},
        {"floating matrix, exact b", {{F(1.0), I1(0)}, {I1(0), I1(1)}}, {{I1(1)}, {I1(-1)}},
         {{F(1.0)}, {I1(-1)}}, {{F(1.0)}, {I1(-1)}}, {{F(1.0)}, {F(-1.0)}}},
        {"exact matrix, b = [0.1, 0.2]", {{I1(3), I1(1)}, {I1(1), I1(7)}}, {{F(0.1)}, {F(0.2)}},
         {{F(0.025000000000000005)}, {F(0.025)}}, {{F(0.025)}, {F(0.025)}},
         {{F(0.025)}, {F(0.025)}}},
        {"one exact and one floating column", {{I1(2), I1(1)}, {I1(1), I1(1)}},
         {{I1(1), F(1.0)}, {I1(0), I1(0)}}, {{I1(1), F(1.0)}, {I1(-1), F(-1.0)}},
         {{I1(1), F(1.0)}, {I1(-1), F(-1.0)}}, {{I1(1), F(1.0)}, {I1(-1), F(-1.0)}}},
    };
    for (const SolveKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        DenseMatrix x;
        LU_solve(c.a, c.b, x);
        test_support::expect_matrix_eq(x, c.lu);
        pivoted_LU_solve(c.a, c.b, x);
        test_support::expect_matrix_eq(x, c.pivoted_lu);
        fraction_free_gauss_jordan_solve(c.a, c.b, x, true);
        test_support::expect_matrix_eq(x, c.fraction_free);
    }
}

TEST(AlgebraSolve, SingularSystemsRaise)
{
    const DenseMatrix a{{I1(1), I1(2)}, {I1(2), I1(4)}};
    const DenseMatrix b{{I1(1)}, {D()}};
    // A rank-one matrix has an exact zero determinant, and every solver throws runtime_error on
    // it.
    EXPECT_TRUE(is_exact_zero(det_berkowitz(a)));
    DenseMatrix x;
    EXPECT_THROW(fraction_free_gauss_jordan_solve(a, b, x, true), std::runtime_error);
    EXPECT_THROW(pivoted_LU_solve(a, b, x), std::runtime_error);
    EXPECT_THROW(LU_solve(a, b, x), std::runtime_error);

    const DenseMatrix s{{D(), D()}, {D(), D()}};
    // Only the fraction-free and pivoted solvers are checked on the symbolic singular matrix,
    // whose determinant expands to zero.
    EXPECT_TRUE(is_exact_zero(expand(det_berkowitz(s))));
    EXPECT_THROW(fraction_free_gauss_jordan_solve(s, b, x, true), std::runtime_error);
    EXPECT_THROW(pivoted_LU_solve(s, b, x), std::runtime_error);
}

TEST(AlgebraSolve, ShapesAndUnsetEntries)
{
    DenseMatrix x;
    // A non-square matrix is invalid_argument, unset (null) entries are logic_error, and the empty
    // matrix has determinant 1.
    EXPECT_THROW(det_berkowitz(DenseMatrix(2, 3)), std::invalid_argument);
    EXPECT_THROW(det_berkowitz(DenseMatrix(2, 2)), std::logic_error);
    EXPECT_TRUE(eq(det_berkowitz(DenseMatrix{}), I1(1)));
    // A right-hand side whose row count differs from A's is rejected.
    EXPECT_THROW(LU_solve(DenseMatrix{{I1(1)}}, DenseMatrix(2, 1), x), std::invalid_argument);
    // No right-hand-side columns: nothing to solve, an n x 0 result.
    pivoted_LU_solve(DenseMatrix{{I1(2)}}, DenseMatrix(1, 0), x);
    EXPECT_EQ(x.nrows(), 1u);
    EXPECT_EQ(x.ncols(), 0u);
}

TEST(AlgebraPrint, MatricesAndNull)
{
    std::ostringstream s;
    s << DenseMatrix{{I1(1), Q(1, 2)}, {Expr{}, F(0.5)}};
    // Rows print separated by "; ", entries by ", ", and a null entry prints as "null".
    EXPECT_EQ(s.str(), "[1, 1/2; null, 0.5]");
}

}  // namespace

namespace {

using namespace algebra;

// Laplace expansion along the first row, for checking determinants.
Expr laplace(const DenseMatrix& m)
{
    const unsigned n = m.nrows();
    // The 0x0 determinant is 1, which ends the recursion and matches det_berkowitz on an empty
    // matrix.
    if (n == 0) {
        return integer(1);
    }
    Expr acc = integer(0);
    for (unsigned c = 0; c < n; ++c) {
        // The minor drops row 0 and column c; k advances only on kept columns.
        DenseMatrix minor(n - 1, n - 1);
        for (unsigned i = 1; i < n; ++i) {
            for (unsigned j = 0, k = 0; j < n; ++j) {
                if (j != c) {
                    minor.set(i - 1, k++, m.get(i, j));
                }
            }
        }
        const Expr term = mul(m.get(0, c), laplace(minor));
        // Terms alternate in sign with the column, (-1)^c.
        acc = c % 2 == 0 ? add(acc, term) : sub(acc, term);
    }
    return acc;
}

// Small exact matrices, sparse and dense, with entries that make the sparse
// elimination pick pivots out of order; and huge entries that overflow
// machine rationals, so the exact fallback runs.
TEST(AlgebraExactLinearAlgebra, DeterminantAndSolveMatchDirectComputation)
{
    // A fixed-seed xorshift generator makes every run build the same 200 matrices.
    unsigned state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const Expr huge = integer(1LL << 62);
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes run from 1 to 5.
        const unsigned n = 1 + next() % 5;
        DenseMatrix a(n, n);
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j) {
                const unsigned r = next() % 10;
                // r of 0 to 4 gives zero (sparse matrices), 5 to 7 an integer from -2 to 2, and 8
                // or 9 the fraction 1/3; every fourth trial turns r = 9 into 2^62.
                Expr v = r < 5 ? integer(0) : r < 8 ? integer(static_cast<int>(next() % 5) - 2) : rational(1, 3);
                if (trial % 4 == 0 && r == 9) {
                    v = huge;
                }
                a.set(i, j, v);
            }
        }
        const Expr det = det_berkowitz(a);
        // The Laplace sum is expanded before comparing, since eq is structural.
        ASSERT_TRUE(eq(det, expand(laplace(a)))) << a;
        DenseMatrix b(n, 2);
        for (unsigned i = 0; i < n; ++i) {
            b.set(i, 0, integer(static_cast<int>(next() % 7) - 3));
            // The second column, 1/2 + kD with k from 0 to 2, makes the solve carry a symbol.
            b.set(i, 1, add(rational(1, 2), mul(integer(static_cast<int>(next() % 3)), symbol("D"))));
        }
        DenseMatrix x;
        // A singular matrix must make the solve throw rather than return.
        if (is_exact_zero(det)) {
            EXPECT_THROW(fraction_free_gauss_jordan_solve(a, b, x, true), std::runtime_error) << a;
            continue;
        }
        fraction_free_gauss_jordan_solve(a, b, x, true);
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < 2; ++j) {
                Expr acc = integer(0);
                for (unsigned k = 0; k < n; ++k) {
                    acc = add(acc, mul(a.get(i, k), x.get(k, j)));
                }
                EXPECT_TRUE(same_value_and_kind(acc, b.get(i, j))) << a;
            }
        }
    }
}

}  // namespace

namespace {

using namespace algebra;

// A sparse integer band matrix with one symbolic entry: elimination must keep
// the symbolic work small (a dense fraction-free method takes many seconds).
DenseMatrix band_with_symbol(const Expr& corner, const Expr& extra)
{
    const unsigned n = 16;
    DenseMatrix m(n, n);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            // Every entry is set to exact 0 first, since unset entries are null and the
            // determinant throws on them.
            m.set(i, j, integer(0));
        }
        // The diagonal is -1 on rows divisible by 3 and 1 elsewhere, with 1 above it and -1 two
        // places below.
        m.set(i, i, integer(i % 3 == 0 ? -1 : 1));
        if (i + 1 < n) {
            m.set(i, i + 1, integer(1));
        }
        if (i > 1) {
            m.set(i, i - 2, integer(-1));
        }
    }
    // The corner and the (5, 3) entry are set last and override the band.
    m.set(0, 0, corner);
    m.set(5, 3, extra);
    return m;
}

TEST(AlgebraSymbolicLinearAlgebra, DeterminantOfASparseSymbolicMatrix)
{
    const Expr d = symbol("D");
    // With corner -D/2 and -1 at (5, 3), the determinant is exactly 88 + 189/2 D.
    const DenseMatrix m = band_with_symbol(div(neg(d), integer(2)), integer(-1));
    EXPECT_TRUE(
        same_value_and_kind(det_berkowitz(m), add(integer(88), mul(rational(189, 2), d))));
}

TEST(AlgebraSymbolicLinearAlgebra, FloatingEntriesGiveFloatingResults)
{
    const Expr d = symbol("D");
    // A floating 0.0 at (5, 3) is enough to make the determinant's coefficients floating.
    const DenseMatrix m = band_with_symbol(div(neg(d), integer(2)), real_double(0.0));
    const Expr det = det_berkowitz(m);
    // 60 + 80.5 D, with floating coefficients.
    const Expr at_two = subs(det, {{symbol("D"), integer(2)}});
    // At D = 2 the value is 60 + 80.5 × 2 = 221, as a double.
    EXPECT_TRUE(is_real_double(at_two));
    EXPECT_DOUBLE_EQ(as_double(at_two), 221.0);

    DenseMatrix b(16, 1);
    for (unsigned i = 0; i < 16; ++i) {
        // The right-hand side is D in row 0 and exact 0 elsewhere.
        b.set(i, 0, i == 0 ? d : integer(0));
    }
    DenseMatrix x;
    fraction_free_gauss_jordan_solve(m, b, x, true);
    // The solution is floating: a has a floating entry.
    const Expr x0 = subs(x.get(0, 0), {{symbol("D"), integer(2)}});
    // Substituting an exact 2 still gives a double, because the floating entry makes the solution
    // floating.
    EXPECT_TRUE(is_real_double(x0));
}

}  // namespace
