// The helpers that the unit tests share (test_support.h).

#include <gtest/gtest.h>

#include "test_support.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using algebra::Expr;
using test_support::from_rows;

Expr I(int v) { return algebra::integer(v); }
Expr Q(long long num, long long den) { return algebra::rational(num, den); }
Expr F(double v) { return algebra::real_double(v); }

TEST(TestSupport, FromRowsPlacesEveryEntry)
{
    // The exact 1/2 and the floating 0.5 sit at known positions, and expect_matrix_eq compares
    // structurally, kinds included, so the test also fails if either entry is moved or turned into
    // the other kind.
    const Expr half = algebra::rational(1, 2);
    const Expr point_five = algebra::real_double(0.5);
    const algebra::DenseMatrix m = from_rows({{I(1), I(2), half}, {I(0), point_five, I(-3)}});
    test_support::expect_matrix_eq(
        m, algebra::DenseMatrix{{I(1), I(2), half}, {I(0), point_five, I(-3)}});

    // With no rows the column count is taken as 0 rather than read from a first row, so the empty
    // literal gives the 0 x 0 matrix.
    const algebra::DenseMatrix none = from_rows({});
    EXPECT_EQ(none.nrows(), 0u);
    EXPECT_EQ(none.ncols(), 0u);
}

// A short row would be read past its end, a long one cut: both are refused,
// whichever row it is, measured against the first.
struct RaggedCase {
    const char* name;
    std::vector<std::vector<Expr>> rows;
    // The exact what() text, naming the offending row's index, its length and the length of row 0.
    std::string message;
};

TEST(TestSupport, FromRowsRejectsRaggedLiterals)
{
    // from_rows throws at the first row whose length differs from row 0, so every case reports row
    // 1 even where later rows also differ. In "first row short", row 0 has 1 entry, so row 1 with
    // 2 is reported and row 2 is never reached. The empty-row cases check that a length of 0 is
    // compared like any other.
    const RaggedCase cases[] = {
        {"last row short", {{I(1), I(2)}, {I(3)}}, "from_rows: row 1 has 1 entries, row 0 has 2"},
        {"last row long", {{I(1), I(2)}, {I(3), I(4), I(5)}},
         "from_rows: row 1 has 3 entries, row 0 has 2"},
        {"first row short", {{I(1)}, {I(2), I(3)}, {I(4), I(5)}},
         "from_rows: row 1 has 2 entries, row 0 has 1"},
        {"middle row short", {{I(1), I(2)}, {I(3)}, {I(4), I(5)}},
         "from_rows: row 1 has 1 entries, row 0 has 2"},
        {"empty row after a full one", {{I(1)}, {}}, "from_rows: row 1 has 0 entries, row 0 has 1"},
        {"full row after an empty one", {{}, {I(1)}}, "from_rows: row 1 has 1 entries, row 0 has 0"},
    };
    for (const RaggedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)from_rows(c.rows);
            // Reached only when from_rows returns; an exception of another type is not caught here
            // and leaves the loop.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

struct ValueCase {
    const char* name;
    Expr got;
    Expr expected;
    // The outcome the comparison is expected to give for this case.
    bool holds;
};

// The symbolic cases are those of the converter results: affine in D with
// rational coefficients (the 5-capacitor ratio 4/5 + D/5), their floating
// counterparts, and a second symbol whose coefficient alone floats.
TEST(TestSupport, SameValueAndKindAsksForTheKindOfTheExpectation)
{
    const Expr d = algebra::symbol("D");
    const Expr e = algebra::symbol("E");
    const Expr nan = F(std::numeric_limits<double>::quiet_NaN());
    const Expr half_d = algebra::div(d, I(2));
    const Expr point_five_d = algebra::mul(F(0.5), d);
    const Expr four_fifths_plus = algebra::add(Q(4, 5), algebra::div(d, I(5)));  // 4/5 + D/5
    // These two float only in the coefficient of D and only in the constant, respectively. Neither
    // is a bare number, so is_floating_kind has to find the float through its substitution of
    // 1009/2039.
    const Expr float_d_coefficient = algebra::add(Q(4, 5), algebra::mul(F(0.2), d));
    const Expr float_constant = algebra::add(F(0.8), algebra::div(d, I(5)));
    const Expr d_over_one_minus_d = algebra::div(d, algebra::sub(I(1), d));
    // The passing cases exercise the whole path of same_value_and_kind. 0.1 + 0.2 differs from 0.3
    // by about 5.5e-17, well inside 1e-12, and D/(1 - D) against 1/(1 - D) - 1 needs simplify
    // before expand to reach the exact 0. The failing cases differ in kind alone, in value alone,
    // or by more than 1e-12, and NaN is expected never to match itself.
    const ValueCase cases[] = {
        {"0 for 0", I(0), I(0), true},
        {"1/2 for 1/2", Q(1, 2), Q(1, 2), true},
        {"0.5 for 0.5", F(0.5), F(0.5), true},
        {"0.0 for 0.0", F(0.0), F(0.0), true},
        {"0.5 within 1e-12 of 0.5", F(0.5 + 1e-15), F(0.5), true},
        {"0.1 + 0.2 for 0.3, within 1e-12", algebra::add(F(0.1), F(0.2)), F(0.3), true},
        {"D/2 for D/2, once expanded", algebra::div(algebra::add(d, d), I(4)), half_d, true},
        {"0.5 D for 0.5 D", point_five_d, point_five_d, true},
        {"4/5 + D/5 for 4/5 + D/5, once expanded",
         algebra::div(algebra::add(I(4), d), I(5)), four_fifths_plus, true},
        {"4/5 + 0.2 D for 4/5 + 0.2 D", float_d_coefficient, float_d_coefficient, true},
        {"0.8 + D/5 within 1e-12 of 0.8 + D/5",
         algebra::add(F(0.8 + 1e-15), algebra::div(d, I(5))), float_constant, true},
        {"D/(1 - D) for 1/(1 - D) - 1, once normalised", d_over_one_minus_d,
         algebra::sub(algebra::div(I(1), algebra::sub(I(1), d)), I(1)), true},
        {"0.0 for 0", F(0.0), I(0), false},
        {"0 for 0.0", I(0), F(0.0), false},
        {"0.5 for 1/2", F(0.5), Q(1, 2), false},
        {"1/2 for 0.5", Q(1, 2), F(0.5), false},
        {"0.5 D for D/2", point_five_d, half_d, false},
        {"D/2 for 0.5 D", half_d, point_five_d, false},
        {"4/5 + 0.2 D for 4/5 + D/5", float_d_coefficient, four_fifths_plus, false},
        {"4/5 + D/5 for 4/5 + 0.2 D", four_fifths_plus, float_d_coefficient, false},
        {"0.8 + D/5 for 4/5 + D/5", float_constant, four_fifths_plus, false},
        {"4/5 + D/5 for 0.8 + D/5", four_fifths_plus, float_constant, false},
        {"D + 0.5 E for D + E/2", algebra::add(d, algebra::mul(F(0.5), e)),
         algebra::add(d, algebra::div(e, I(2))), false},
        {"D + E/2 for D + 0.5 E", algebra::add(d, algebra::div(e, I(2))),
         algebra::add(d, algebra::mul(F(0.5), e)), false},
        {"0.5 D/(1 - D) for D/(2 (1 - D))", algebra::mul(F(0.5), d_over_one_minus_d),
         algebra::div(d_over_one_minus_d, I(2)), false},
        {"0.5 beyond 1e-12 of 0.5", F(0.5 + 1e-9), F(0.5), false},
        {"1 for 2", I(1), I(2), false},
        {"D/2 for D/3", half_d, algebra::div(d, I(3)), false},
        {"4/5 - D/5 for 4/5 + D/5", algebra::sub(Q(4, 5), algebra::div(d, I(5))), four_fifths_plus,
         false},
        {"0.5 D for 0.25 D", point_five_d, algebra::mul(F(0.25), d), false},
        {"D for E", d, e, false},
        {"NaN for NaN", nan, nan, false},
    };
    for (const ValueCase& c : cases) {
        // The AssertionResult is cast to bool, so its own failure message is dropped and only the
        // case name is reported.
        EXPECT_EQ(static_cast<bool>(test_support::same_value_and_kind(c.got, c.expected)), c.holds)
            << c.name;
    }
}

TEST(TestSupport, SameValueIgnoringKindComparesTheValueAlone)
{
    const Expr d = algebra::symbol("D");
    const Expr nan = F(std::numeric_limits<double>::quiet_NaN());
    const Expr half_d = algebra::div(d, I(2));
    const Expr point_five_d = algebra::mul(F(0.5), d);
    const ValueCase cases[] = {
        {"0 for 0", I(0), I(0), true},
        {"0.0 for 0", F(0.0), I(0), true},
        {"0 for 0.0", I(0), F(0.0), true},
        {"0.5 for 1/2", F(0.5), Q(1, 2), true},
        {"1/2 for 0.5", Q(1, 2), F(0.5), true},
        {"0.5 within 1e-12 of 1/2", F(0.5 + 1e-15), Q(1, 2), true},
        {"0.5 D for D/2", point_five_d, half_d, true},
        {"D/2 for 0.5 D", half_d, point_five_d, true},
        {"1/2 + 0.5 D for 0.5 + D/2", algebra::add(Q(1, 2), point_five_d),
         algebra::add(F(0.5), half_d), true},
        {"0.5 beyond 1e-12 of 1/2", F(0.5 + 1e-9), Q(1, 2), false},
        {"D/2 for D/3", half_d, algebra::div(d, I(3)), false},
        {"0.5 D for 0.25 D", point_five_d, algebra::mul(F(0.25), d), false},
        {"NaN for NaN", nan, nan, false},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(static_cast<bool>(test_support::same_value_ignoring_kind(c.got, c.expected)),
                  c.holds)
            << c.name;
    }
}

}  // namespace
