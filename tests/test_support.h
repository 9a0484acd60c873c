#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

// Helpers shared by the unit tests.

#include "algebra.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_support {

// Equal by value: the difference normalises and expands to the exact 0.
inline bool same_value(const algebra::Expr& a, const algebra::Expr& b)
{
    return algebra::is_exact_zero(algebra::expand(algebra::simplify(algebra::sub(a, b))));
}

// A branch with `value` at node p and -1 at node q; q < 0 is ground.
struct Branch {
    int p;
    int q;
    algebra::Expr value;
};

inline Branch br(int p, int q) { return {p, q, algebra::integer(1)}; }

// A matrix from its rows, every row as long as the first.
inline algebra::DenseMatrix from_rows(const std::vector<std::vector<algebra::Expr>>& rows)
{
    algebra::DenseMatrix m(static_cast<unsigned>(rows.size()),
                           static_cast<unsigned>(rows.front().size()));
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            m.set(r, c, rows[r][c]);
        }
    }
    return m;
}

// Node rows x branches incidence, the exact 0 where no branch ends.
inline algebra::DenseMatrix incidence(unsigned nodes, const std::vector<Branch>& branches)
{
    algebra::DenseMatrix m(nodes, static_cast<unsigned>(branches.size()));
    for (unsigned r = 0; r < nodes; ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            m.set(r, c, algebra::integer(0));
        }
    }
    for (unsigned c = 0; c < branches.size(); ++c) {
        m.set(static_cast<unsigned>(branches[c].p), c, branches[c].value);
        if (branches[c].q >= 0) {
            m.set(static_cast<unsigned>(branches[c].q), c, algebra::integer(-1));
        }
    }
    return m;
}

// Entry by entry with structural equality, kinds of numbers included.
inline void expect_matrix_eq(const algebra::DenseMatrix& actual, const algebra::DenseMatrix& expected)
{
    ASSERT_EQ(actual.nrows(), expected.nrows());
    ASSERT_EQ(actual.ncols(), expected.ncols());
    for (unsigned r = 0; r < actual.nrows(); ++r) {
        for (unsigned c = 0; c < actual.ncols(); ++c) {
            EXPECT_TRUE(algebra::eq(actual.get(r, c), expected.get(r, c)))
                << "entry (" << r << ", " << c << "): " << actual.get(r, c) << " expected "
                << expected.get(r, c);
        }
    }
}

}  // namespace test_support

#endif  // TEST_SUPPORT_H
