// The helpers that the unit tests share (test_support.h).

#include <gtest/gtest.h>

#include "test_support.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using algebra::Expr;
using test_support::from_rows;

Expr I(int v) { return algebra::integer(v); }

TEST(TestSupport, FromRowsPlacesEveryEntry)
{
    const Expr half = algebra::rational(1, 2);
    const Expr point_five = algebra::real_double(0.5);
    const algebra::DenseMatrix m = from_rows({{I(1), I(2), half}, {I(0), point_five, I(-3)}});
    test_support::expect_matrix_eq(
        m, algebra::DenseMatrix{{I(1), I(2), half}, {I(0), point_five, I(-3)}});

    const algebra::DenseMatrix none = from_rows({});
    EXPECT_EQ(none.nrows(), 0u);
    EXPECT_EQ(none.ncols(), 0u);
}

// A short row would be read past its end, a long one cut: both are refused,
// whichever row it is, measured against the first.
struct RaggedCase {
    const char* name;
    std::vector<std::vector<Expr>> rows;
    std::string message;
};

TEST(TestSupport, FromRowsRejectsRaggedLiterals)
{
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
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
