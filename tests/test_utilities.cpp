/*
 * These tests check append_mA, which joins two matrices with equal row counts side by side. Its
 * result keeps the row count, puts the columns of the first matrix before those of the second, and
 * carries unset entries over unset. Any row-count mismatch raises std::invalid_argument with a
 * fixed message, even when either side has no columns.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "algebra.h"
#include "utilities.h"

using algebra::DenseMatrix;
using algebra::Expr;

namespace {

Expr num(long long v)
{
    return algebra::integer(v);
}

// Every entry of `out` in the block starting at column `offset` is the entry
// of `part` at the same row and column (structurally equal).
void expect_block(const DenseMatrix& out, const DenseMatrix& part, unsigned offset)
{
    // Only the rows and columns of part are visited, so a block with no rows or no columns checks
    // nothing; callers assert the shape of out first.
    for (unsigned i = 0; i < part.nrows(); ++i) {
        for (unsigned j = 0; j < part.ncols(); ++j) {
            EXPECT_TRUE(algebra::eq(out.get(i, offset + j), part.get(i, j)))
                << "entry (" << i << ", " << offset + j << ")";
        }
    }
}

struct AppendCase {
    const char* name;
    DenseMatrix a;
    DenseMatrix b;
};

TEST(AppendMA, JoinsColumnsSideBySide)
{
    const Expr x = algebra::symbol("x");
    const Expr y = algebra::symbol("y");
    const Expr d = algebra::symbol("D");
    const AppendCase cases[] = {
        {"symbols and a duty", DenseMatrix{{x}, {y}}, DenseMatrix{{num(1), num(0)}, {num(-1), d}}},
        {"left without columns", DenseMatrix(2, 0), DenseMatrix{{num(1), num(0)}, {num(-1), d}}},
        {"right without columns", DenseMatrix{{x, algebra::real_double(0.5)}, {y, num(0)}},
         DenseMatrix(2, 0)},
        {"neither with columns", DenseMatrix(3, 0), DenseMatrix(3, 0)},
        {"no rows", DenseMatrix(0, 2), DenseMatrix(0, 3)},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DenseMatrix out = append_mA(c.a, c.b);
        ASSERT_EQ(out.nrows(), c.a.nrows());
        // The shape is asserted before the blocks are compared, so out.get is never called past
        // its columns; for the empty cases these two assertions are all that is tested.
        ASSERT_EQ(out.ncols(), c.a.ncols() + c.b.ncols());
        expect_block(out, c.a, 0);
        expect_block(out, c.b, c.a.ncols());
    }
}

TEST(AppendMA, KeepsUnsetEntriesUnset)
{
    // The 1 x 1 matrix is built without setting its entry, so out(0, 0) must come through null
    // rather than as 0.
    const DenseMatrix a(1, 1);
    const DenseMatrix b{{num(2)}};
    const DenseMatrix out = append_mA(a, b);
    EXPECT_TRUE(out.get(0, 0).is_null());
    EXPECT_TRUE(algebra::eq(out.get(0, 1), num(2)));
}

TEST(AppendMA, RejectsDifferentRowCounts)
{
    // Row counts are compared even when a side has no columns, so a 2 x 0 matrix against a 0 x 0
    // one is refused.
    const AppendCase cases[] = {
        {"with columns", DenseMatrix{{num(1)}, {num(2)}}, DenseMatrix{{num(1)}, {num(2)}, {num(3)}}},
        {"left without columns", DenseMatrix(2, 0), DenseMatrix{{num(1)}}},
        {"both without columns", DenseMatrix(2, 0), DenseMatrix(0, 0)},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)append_mA(c.a, c.b);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "append_mA: row mismatch");
        }
    }
}

}  // namespace
