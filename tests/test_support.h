#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

// Helpers shared by the unit tests.

#include "algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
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

// A matrix from its rows, every row as long as the first (no rows give the
// 0 x 0 matrix).  A ragged literal raises std::invalid_argument, which fails
// the test that builds it, rather than reading past a short row or dropping
// the tail of a long one.
inline algebra::DenseMatrix from_rows(const std::vector<std::vector<algebra::Expr>>& rows)
{
    const std::size_t cols = rows.empty() ? 0 : rows.front().size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != cols) {
            throw std::invalid_argument("from_rows: row " + std::to_string(r) + " has " +
                                        std::to_string(rows[r].size()) + " entries, row 0 has " +
                                        std::to_string(cols));
        }
    }
    algebra::DenseMatrix m(static_cast<unsigned>(rows.size()), static_cast<unsigned>(cols));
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

// The number kind a result is expected in.
enum class Kind { exact, floating };

// The charge vectors `a` (phase 0, then phase 1: the supply row and one row
// per capacitor, one column per output) and the supply's charge over the
// period `m` (one row per output) against the charge balance rebuilt from the
// given cut-sets of the two phases (columns: supply, capacitors, loads): each
// cut-set row of phase p carries no net charge for output j,
//   -q(r, 0) a_p(0, j) + sum_i q(r, i) a_p(i, j) + q(r, n + j + 1) = 0,
// every capacitor's charges cancel over the period, a_0(i, j) + a_1(i, j) = 0,
// and m(j) = a_0(0, j) + a_1(0, j).  With Kind::exact every equation holds
// exactly: its left side expands to the exact 0.  With Kind::floating every
// entry of `a` and `m` is a real floating number, and every equation holds
// within 1e-12.
inline void expect_charge_balance(const std::vector<algebra::DenseMatrix>& cutsets,
                                  const std::vector<algebra::DenseMatrix>& a,
                                  const algebra::DenseMatrix& m, Kind kind = Kind::exact)
{
    using algebra::Expr;
    ASSERT_EQ(cutsets.size(), 2u);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_GE(a[0].nrows(), 1u);
    const unsigned n = a[0].nrows() - 1;
    const unsigned outputs = a[0].ncols();
    ASSERT_EQ(m.nrows(), outputs);
    ASSERT_EQ(m.ncols(), 1u);
    const auto holds = [kind](const Expr& lhs) {
        if (kind == Kind::exact) {
            return algebra::is_exact_zero(algebra::expand(algebra::simplify(lhs)));
        }
        return algebra::is_real_double(lhs) && std::abs(algebra::as_double(lhs)) <= 1e-12;
    };
    if (kind == Kind::floating) {
        for (unsigned p = 0; p < 2; ++p) {
            for (unsigned i = 0; i < a[p].nrows(); ++i) {
                for (unsigned j = 0; j < a[p].ncols(); ++j) {
                    ASSERT_TRUE(algebra::is_real_double(a[p].get(i, j)))
                        << "phase " << p << " (" << i << ", " << j << "): " << a[p].get(i, j);
                }
            }
        }
        for (unsigned j = 0; j < outputs; ++j) {
            ASSERT_TRUE(algebra::is_real_double(m.get(j, 0))) << "output " << j << ": " << m.get(j, 0);
        }
    }
    for (unsigned p = 0; p < 2; ++p) {
        const algebra::DenseMatrix& q = cutsets[p];
        ASSERT_EQ(q.ncols(), n + 1 + outputs);
        ASSERT_EQ(a[p].nrows(), n + 1);
        ASSERT_EQ(a[p].ncols(), outputs);
        for (unsigned r = 0; r < q.nrows(); ++r) {
            for (unsigned j = 0; j < outputs; ++j) {
                // Cut-set rows are sparse: exact zero coefficients drop out.
                Expr lhs = algebra::mul(algebra::neg(q.get(r, 0)), a[p].get(0, j));
                for (unsigned i = 1; i <= n; ++i) {
                    if (!algebra::is_exact_zero(q.get(r, i))) {
                        lhs = algebra::add(lhs, algebra::mul(q.get(r, i), a[p].get(i, j)));
                    }
                }
                lhs = algebra::add(lhs, q.get(r, n + 1 + j));
                EXPECT_TRUE(holds(lhs))
                    << "phase " << p << ", cut-set row " << r << ", output " << j << ": " << lhs;
            }
        }
    }
    for (unsigned j = 0; j < outputs; ++j) {
        for (unsigned i = 1; i <= n; ++i) {
            const Expr sum = algebra::add(a[0].get(i, j), a[1].get(i, j));
            EXPECT_TRUE(holds(sum)) << "capacitor " << i << ", output " << j << ": " << sum;
        }
        const Expr supply = algebra::add(a[0].get(0, j), a[1].get(0, j));
        EXPECT_TRUE(holds(algebra::sub(m.get(j, 0), supply)))
            << "output " << j << ": " << m.get(j, 0) << " against " << supply;
    }
}

}  // namespace test_support

#endif  // TEST_SUPPORT_H
