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

// Whether `e` is of the floating kind: a floating number, or an expression
// that takes a floating value where its symbols take exact ones.  Expansion
// can cancel a floating coefficient against an exact one (0.5 D - D/2 expands
// to the exact 0), so the kind of a symbolic entry is read from its value at
// an exact point, every symbol at 1009/2039, where no expression of these
// tests has a pole.  Any floating coefficient makes that value floating (the
// exact 0 times a floating number is floating too), so an entry is of the
// floating kind when anything in it floats.
inline bool is_floating_kind(const algebra::Expr& e)
{
    if (algebra::is_number(e)) {
        return !algebra::is_exact_number(e);
    }
    const algebra::SymbolSet symbols = algebra::free_symbols(e);
    algebra::SubsMap at;
    for (const algebra::Symbol& s : symbols.members()) {
        at.emplace_back(s, algebra::rational(1009, 2039));
    }
    return !algebra::is_exact_number(algebra::subs(e, at));
}

// `got` has the kind of `expected` and its value.  An exact expectation is
// met only by an exact result whose difference from it normalises and
// expands to the exact 0; a floating expectation only by a floating result
// whose difference expands to the exact 0 or to a real floating number
// within 1e-12 of 0.  So
// 0.0 does not pass for 0 nor 0 for 0.0, and 0.5 D does not pass for D/2 nor
// D/2 for 0.5 D.  The kind is the whole entry's (see is_floating_kind): the
// engine folds 1.0 D to D and drops a term whose coefficient is 0.0, so it
// keeps no kind for each coefficient of a floating entry.  Floating symbolic
// entries must also agree in every coefficient of a symbol exactly: only the
// constant term is given the 1e-12 tolerance.
inline testing::AssertionResult same_value_and_kind(const algebra::Expr& got,
                                                    const algebra::Expr& expected)
{
    const bool floating = is_floating_kind(expected);
    if (is_floating_kind(got) != floating) {
        return testing::AssertionFailure() << got << " is " << (floating ? "exact" : "floating")
                                           << ", expected " << expected << " is "
                                           << (floating ? "floating" : "exact");
    }
    // Floating coefficients of a symbol that cancel leave the exact 0 behind.
    const algebra::Expr d = algebra::expand(algebra::simplify(algebra::sub(got, expected)));
    const bool near_zero = algebra::is_real_double(d) && std::abs(algebra::as_double(d)) <= 1e-12;
    if (algebra::is_exact_zero(d) || (floating && near_zero)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << got << " differs from the expected " << expected;
}

// Equal in value, whatever the kinds: the difference normalises and expands
// to the exact 0, or to a real floating number within 1e-12 of 0.  Only for
// results whose kind cannot follow from the inputs (the engine folds 1.0 D to
// D and cancels 0.5 D - 0.5 D to the exact 0, so a sum of floating and
// symbolic terms may come out exact); each caller says why.
inline testing::AssertionResult same_value_ignoring_kind(const algebra::Expr& got,
                                                         const algebra::Expr& expected)
{
    const algebra::Expr d = algebra::expand(algebra::simplify(algebra::sub(got, expected)));
    if (algebra::is_exact_zero(d) ||
        (algebra::is_real_double(d) && std::abs(algebra::as_double(d)) <= 1e-12)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << got << " differs in value from " << expected;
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
