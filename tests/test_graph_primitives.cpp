#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algebra.h"
#include "dickson_hybrid_topology.h"
#include "graph_primitives.h"
#include "graph_primitives_detail.h"
#include "reference_tree_search.h"
#include "test_support.h"

using algebra::DenseMatrix;
using algebra::Expr;
using test_support::expect_matrix_eq;
using test_support::is_floating_kind;
using test_support::same_value_and_kind;
using test_support::same_value_ignoring_kind;

namespace {

namespace detail = graph_primitives::detail;

// ---- Building blocks ------------------------------------------------------------

Expr num(long long v)
{
    return algebra::integer(v);
}

Expr frac(long long p, long long q)
{
    return algebra::rational(p, q);
}

Expr flt(double v)
{
    return algebra::real_double(v);
}

Expr sym_d()
{
    return algebra::symbol("D");
}

Expr one_minus_d()
{
    return algebra::sub(num(1), sym_d());
}

// A matrix of one column.
DenseMatrix column(std::initializer_list<Expr> entries)
{
    DenseMatrix m(static_cast<unsigned>(entries.size()), 1);
    unsigned r = 0;
    for (const Expr& e : entries) {
        m.set(r++, 0, e);
    }
    return m;
}

// Columns side by side.
DenseMatrix columns(std::initializer_list<DenseMatrix> cols)
{
    const unsigned rows = cols.begin()->nrows();
    DenseMatrix m(rows, static_cast<unsigned>(cols.size()));
    unsigned c = 0;
    for (const DenseMatrix& col : cols) {
        for (unsigned r = 0; r < rows; ++r) {
            m.set(r, c, col.get(r, 0));
        }
        ++c;
    }
    return m;
}

void expect_rows(const DenseMatrix& got, const std::vector<std::vector<Expr>>& rows)
{
    ASSERT_EQ(got.nrows(), rows.size());
    for (unsigned r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(got.ncols(), rows[r].size());
        for (unsigned c = 0; c < rows[r].size(); ++c) {
            EXPECT_TRUE(same_value_and_kind(got.get(r, c), rows[r][c]))
                << "entry (" << r << ", " << c << "): " << got.get(r, c) << " against " << rows[r][c];
        }
    }
}

// What a call gave: an edge list, or the kind and text of the exception.
struct Outcome {
    std::vector<unsigned> tree;
    std::string error;  // empty when the call returned
    std::string message;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    if (!o.error.empty()) {
        return os << o.error << " \"" << o.message << "\"";
    }
    os << "[";
    for (std::size_t i = 0; i < o.tree.size(); ++i) {
        os << (i ? ", " : "") << o.tree[i];
    }
    return os << "]";
}

Outcome tree_of(std::vector<unsigned> tree)
{
    return {std::move(tree), "", ""};
}

Outcome no_tree()
{
    return tree_of({NO_TREE});
}

Outcome invalid(const std::string& message)
{
    return {{}, "invalid_argument", message};
}

Outcome runtime(const std::string& message)
{
    return {{}, "runtime_error", message};
}

Outcome outcome_of(const std::function<std::vector<unsigned>()>& call)
{
    try {
        return tree_of(call());
    } catch (const std::invalid_argument& e) {
        return invalid(e.what());
    } catch (const std::runtime_error& e) {
        return runtime(e.what());
    } catch (const std::logic_error& e) {
        return {{}, "logic_error", e.what()};
    }
}

Outcome search(const DenseMatrix& a, int initial_edge, const std::vector<unsigned>& excluded)
{
    return outcome_of([&] { return build_tree(a, initial_edge, excluded); });
}

Outcome reference_search(const DenseMatrix& a, int initial_edge, const std::vector<unsigned>& excluded)
{
    return outcome_of([&] { return reference::build_tree(a, initial_edge, excluded); });
}

// ---- Phase graphs of the 5-capacitor converter ------------------------------------

// Phase 1: [supply | 5 capacitors | 7 loads], loads weighted by `duty`.
DenseMatrix phase1_graph(const Expr& duty)
{
    const Expr o = num(0);
    const Expr p = num(1);
    const Expr n = num(-1);
    const Expr w = duty;
    return DenseMatrix{
        {p, o, o, o, o, o, o, o, o, o, o, o, o},
        {o, p, p, o, o, o, w, w, o, o, o, o, o},
        {o, n, n, p, p, o, o, o, w, w, o, o, o},
        {o, o, o, o, n, p, o, o, o, o, w, w, o},
    };
}

DenseMatrix phase0_graph(const Expr& duty)
{
    const Expr o = num(0);
    const Expr p = num(1);
    const Expr n = num(-1);
    const Expr w = duty;
    return DenseMatrix{
        {p, p, o, o, o, o, w, o, o, o, o, o, o},
        {o, n, p, p, o, o, o, w, w, o, o, o, o},
        {o, o, n, n, p, p, o, o, o, w, w, o, w},
    };
}

// ---- nonzero, topology_view, reject_complex, with_ground ----------------------------

TEST(IncidenceViews, NonzeroIsAnythingButTheExactZero)
{
    EXPECT_FALSE(detail::nonzero(num(0)));
    for (const Expr& e : {num(1), num(-1), frac(1, 2), flt(0.0), sym_d(), one_minus_d()}) {
        EXPECT_TRUE(detail::nonzero(e)) << e;
    }
}

TEST(IncidenceViews, TopologyViewSetsEverySymbolToOne)
{
    const Expr d = sym_d();
    const Expr e = algebra::symbol("E");
    const DenseMatrix a{{d, one_minus_d(), algebra::div(d, num(2))},
                        {flt(0.5), algebra::mul(d, e), num(-1)}};
    const DenseMatrix view = detail::topology_view(a);
    ASSERT_EQ(view.nrows(), 2u);
    ASSERT_EQ(view.ncols(), 3u);
    // Kinds matter here: 1 - D must give the exact 0, and 0.5 must stay floating.
    const Expr expected[2][3] = {{num(1), num(0), frac(1, 2)}, {flt(0.5), num(1), num(-1)}};
    for (unsigned r = 0; r < 2; ++r) {
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_TRUE(algebra::eq(view.get(r, c), expected[r][c]))
                << "(" << r << ", " << c << "): " << view.get(r, c);
        }
    }
    for (const DenseMatrix& empty : {DenseMatrix(0, 3), DenseMatrix(3, 0)}) {
        const DenseMatrix v = detail::topology_view(empty);
        EXPECT_EQ(v.nrows(), empty.nrows());
        EXPECT_EQ(v.ncols(), empty.ncols());
    }
}

TEST(IncidenceViews, LoadBranchViewDependsOnThePhaseDuty)
{
    const DenseMatrix symbolic = detail::topology_view(DenseMatrix{{sym_d(), one_minus_d()}});
    EXPECT_TRUE(algebra::eq(symbolic.get(0, 0), num(1)));
    EXPECT_TRUE(algebra::eq(symbolic.get(0, 1), num(0)));
    const DenseMatrix numeric = detail::topology_view(DenseMatrix{{flt(0.5), flt(0.5)}});
    EXPECT_TRUE(algebra::eq(numeric.get(0, 0), flt(0.5)));
    EXPECT_TRUE(algebra::eq(numeric.get(0, 1), flt(0.5)));
}

TEST(IncidenceViews, RejectComplexRefusesOnlyExactComplexNumbers)
{
    const std::string message = "build_tree: complex graph entries unsupported; use real incidence values";
    for (const Expr& bad : {algebra::exact_complex(0, 1), algebra::exact_complex(2, 3)}) {
        const DenseMatrix a{{num(1), num(0)}, {num(0), bad}};
        try {
            detail::reject_complex(a);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    const Expr passing[] = {algebra::complex_double(2.0, 3.0),
                            algebra::mul(sym_d(), algebra::exact_complex(0, 1)), flt(0.5)};
    for (const Expr& ok : passing) {
        EXPECT_NO_THROW(detail::reject_complex(DenseMatrix{{ok}})) << ok;
    }
    EXPECT_NO_THROW(detail::reject_complex(DenseMatrix(0, 0)));
    EXPECT_NO_THROW(detail::reject_complex(DenseMatrix(2, 0)));
}

TEST(IncidenceViews, WithGroundAppendsTheNegatedColumnSums)
{
    const DenseMatrix a = columns({column({num(1), num(-1)}), column({num(1), num(0)}),
                                   column({flt(0.5), num(0)}), column({frac(1, 2), num(0)}),
                                   column({flt(0.5), flt(-0.5)})});
    const DenseMatrix g = detail::with_ground(a);
    ASSERT_EQ(g.nrows(), 3u);
    ASSERT_EQ(g.ncols(), 5u);
    for (unsigned r = 0; r < 2; ++r) {
        for (unsigned c = 0; c < 5; ++c) {
            EXPECT_TRUE(algebra::eq(g.get(r, c), a.get(r, c)));
        }
    }
    const Expr ground[] = {num(0), num(-1), flt(-0.5), frac(-1, 2), flt(0.0)};
    for (unsigned c = 0; c < 5; ++c) {
        EXPECT_TRUE(algebra::eq(g.get(2, c), ground[c])) << "column " << c << ": " << g.get(2, c);
    }
    // The floating zero of a cancelling floating column is an entry.
    EXPECT_TRUE(detail::nonzero(g.get(2, 4)));
}

TEST(IncidenceViews, WithGroundOfEmptyShapes)
{
    const DenseMatrix no_rows = detail::with_ground(DenseMatrix(0, 3));
    ASSERT_EQ(no_rows.nrows(), 1u);
    ASSERT_EQ(no_rows.ncols(), 3u);
    for (unsigned c = 0; c < 3; ++c) {
        EXPECT_TRUE(algebra::eq(no_rows.get(0, c), num(0)));
    }
    const DenseMatrix no_columns = detail::with_ground(DenseMatrix(3, 0));
    EXPECT_EQ(no_columns.nrows(), 4u);
    EXPECT_EQ(no_columns.ncols(), 0u);
}

// ---- parallel ---------------------------------------------------------------------

struct ParallelCase {
    const char* name;
    DenseMatrix x;
    DenseMatrix y;
    bool parallel;
};

TEST(IncidenceViews, ParallelMeansSameRowsAndEntriesEqualUpToSign)
{
    const ParallelCase cases[] = {
        {"opposite orientation", column({num(1), num(-1), num(0)}), column({num(-1), num(1), num(0)}), true},
        {"sign free per row", column({num(1), num(-1)}), column({num(1), num(1)}), true},
        {"different rows", column({num(1), num(0), num(-1)}), column({num(1), num(-1), num(0)}), false},
        {"different magnitude", column({num(1), num(-1)}), column({num(2), num(-2)}), false},
        {"exact halves", column({frac(1, 2), frac(-1, 2)}), column({frac(-1, 2), frac(1, 2)}), true},
        {"floating against exact halves", column({flt(0.5), flt(-0.5)}), column({frac(1, 2), frac(-1, 2)}),
         false},
        {"floating halves", column({flt(0.5), flt(-0.5)}), column({flt(-0.5), flt(0.5)}), true},
        {"floating against exact units", column({num(1), num(-1)}), column({flt(1.0), flt(-1.0)}), false},
        {"two zero columns", column({num(0), num(0)}), column({num(0), num(0)}), true},
        {"zero column and branch", column({num(0), num(0)}), column({num(1), num(0)}), false},
        {"floating zero against exact zero", column({flt(0.0), num(1)}), column({num(0), num(1)}), false},
    };
    for (const ParallelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DenseMatrix a = columns({c.x, c.y});
        EXPECT_EQ(detail::parallel(a, 0, 1), c.parallel);
        EXPECT_EQ(detail::parallel(a, 1, 0), c.parallel);
        EXPECT_TRUE(detail::parallel(a, 0, 0));
        EXPECT_TRUE(detail::parallel(a, 1, 1));
    }
}

TEST(IncidenceViews, NumericLoadIsParallelOnlyToLoadsInTheGroundedView)
{
    // Node 0 with a unit branch to ground and two loads of duty 0.5.
    const DenseMatrix a = detail::with_ground(
        detail::topology_view(DenseMatrix{{num(1), flt(0.5), flt(0.5)}}));
    EXPECT_FALSE(detail::parallel(a, 0, 1));
    EXPECT_TRUE(detail::parallel(a, 1, 2));
}

// Two nodes and five branches: the supply, a unit branch from node 0 to node
// 1, a load at node 1, a load at node 0 and a unit branch from node 1 to node 0.
DenseMatrix two_node_example(const Expr& load1, const Expr& load0)
{
    return DenseMatrix{{num(1), num(1), num(0), load0, num(-1)}, {num(0), num(-1), load1, num(0), num(1)}};
}

void expect_only_parallel_pair(const DenseMatrix& grounded, unsigned x, unsigned y)
{
    for (unsigned i = 0; i < grounded.ncols(); ++i) {
        for (unsigned j = 0; j < grounded.ncols(); ++j) {
            if (i != j) {
                const bool expected = (i == x && j == y) || (i == y && j == x);
                EXPECT_EQ(detail::parallel(grounded, i, j), expected) << i << ", " << j;
            }
        }
    }
}

// The two-node example under a symbolic and a numeric duty: its grounded view,
// kinds of numbers included, since they decide which entries the search sees.
struct GroundedViewCase {
    const char* duty;
    Expr load1;  // the load at node 1
    Expr load0;  // the load at node 0
    DenseMatrix grounded;
};

TEST(IncidenceViews, GroundedViewOfTheTwoNodeExample)
{
    const Expr o = num(0);
    const Expr p = num(1);
    const Expr n = num(-1);
    const GroundedViewCase cases[] = {
        // The 1 - D load has no entry in any row.
        {"duty D", sym_d(), one_minus_d(), DenseMatrix{{p, p, o, o, n}, {o, n, p, o, p}, {n, o, n, o, o}}},
        {"duty 0.5", flt(0.5), flt(0.5),
         DenseMatrix{{p, p, o, flt(0.5), n}, {o, n, flt(0.5), o, p}, {n, o, flt(-0.5), flt(-0.5), o}}},
    };
    for (const GroundedViewCase& c : cases) {
        SCOPED_TRACE(c.duty);
        const DenseMatrix grounded =
            detail::with_ground(detail::topology_view(two_node_example(c.load1, c.load0)));
        expect_matrix_eq(grounded, c.grounded);
        // Under either duty the two unit branches are the only parallel pair.
        expect_only_parallel_pair(grounded, 1, 4);
    }
}

// ---- full_tree ----------------------------------------------------------------------

TEST(FullTree, EveryRowNeedsAnEntry)
{
    const struct {
        const char* name;
        DenseMatrix a;
        bool full;
    } cases[] = {
        {"0 x 0", DenseMatrix(0, 0), false},
        {"3 x 0", DenseMatrix(3, 0), false},
        {"0 x 3", DenseMatrix(0, 3), false},
        {"branch", column({num(1), num(-1)}), true},
        {"branch to ground", column({num(1), num(0)}), false},
        {"two branches", DenseMatrix{{num(1), num(0), num(0)}, {num(0), num(0), num(-1)}}, true},
        {"untouched row", DenseMatrix{{num(1), num(1), num(0)}, {num(0), num(0), num(0)}}, false},
        {"floating zero", DenseMatrix{{flt(0.0)}}, true},
        {"load with 1 - D", column({one_minus_d(), num(0)}), false},
        {"1 - D counts as an entry", DenseMatrix{{one_minus_d(), num(0)}, {num(0), num(1)}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(full_tree(c.a), c.full) << c.name;
    }
}

TEST(FullTree, UnsetEntryRaises)
{
    DenseMatrix a(1, 2);
    a.set(0, 1, num(1));
    try {
        (void)full_tree(a);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "full_tree: null matrix entry");
    }
}

// ---- build_tree ---------------------------------------------------------------------

struct TreeCase {
    const char* name;
    DenseMatrix a;
    int initial_edge;
    std::vector<unsigned> excluded;
    Outcome expected;
};

std::vector<TreeCase> tree_cases()
{
    const Expr o = num(0);
    const Expr p = num(1);
    const Expr n = num(-1);
    const DenseMatrix one_row{{o, p, n}};
    const DenseMatrix chain{{p, o}, {n, p}};
    const DenseMatrix triangle{{p, o, p}, {n, p, o}};
    const DenseMatrix middle_start{{p, p, o}, {o, n, o}, {n, o, p}};
    const DenseMatrix star{{p, p, p}, {n, o, o}, {o, n, o}};
    const DenseMatrix double_plus{{p, p, o}, {p, o, p}};
    const DenseMatrix isolated{{p, o}, {n, o}, {o, o}};
    const DenseMatrix late_start{{o, p, o}, {o, n, p}};
    const DenseMatrix with_complex{{p, algebra::exact_complex(0, 1)}, {n, o}};
    // A floating branch that cancels has a floating zero at ground: three entries.
    const DenseMatrix floating_cancel{{flt(0.5), p, o}, {flt(-0.5), n, p}};
    const DenseMatrix exact_cancel{{frac(1, 2), p, o}, {frac(-1, 2), n, p}};
    const DenseMatrix hidden_load{{one_minus_d(), p}, {o, p}};

    const std::string not_valid = "build_tree: initial edge is not valid";
    const std::string invalid_edge = "build_tree: invalid initial edge";
    const std::string empty = "build_tree: empty incidence matrix";
    return {
        {"one row, first edge with an entry", one_row, -1, {}, tree_of({1})},
        {"one row, start edge alone", one_row, 2, {}, tree_of({2})},
        {"one row, start without entry", one_row, 0, {}, invalid(not_valid)},
        {"chain", chain, 0, {}, tree_of({0, 1})},
        {"triangle, lower end first", triangle, 0, {}, tree_of({0, 2})},
        {"triangle, excluded edge", triangle, 0, {2}, tree_of({0, 1})},
        {"triangle, repeated exclusion", triangle, 0, {2, 2}, tree_of({0, 1})},
        {"triangle, start 1", triangle, 1, {}, tree_of({0, 1})},
        {"triangle, first edge with an entry", triangle, -1, {}, tree_of({0, 2})},
        {"start in the middle of the only path", middle_start, 0, {}, no_tree()},
        {"no other start edge is tried", middle_start, -1, {}, no_tree()},
        {"start at an end of the path", middle_start, 1, {}, tree_of({0, 1, 2})},
        {"start at the other end", middle_start, 2, {}, tree_of({0, 1, 2})},
        {"star from edge 0", star, 0, {}, no_tree()},
        {"star from edge 1", star, 1, {}, no_tree()},
        {"star from edge 2", star, 2, {}, no_tree()},
        {"start with three entries", double_plus, 0, {}, no_tree()},
        {"isolated node", isolated, 0, {}, no_tree()},
        {"start after an empty column", late_start, -1, {}, tree_of({1, 2})},
        {"start after an excluded column", late_start, -1, {1}, no_tree()},
        {"nothing left to start from", late_start, -1, {1, 2}, runtime("build_tree: graph has no spanning tree")},
        {"start beyond the columns", triangle, 3, {}, invalid(invalid_edge)},
        {"excluded start", triangle, 2, {2}, invalid(invalid_edge)},
        {"excluded index beyond the columns", triangle, 0, {1, 3}, invalid("build_tree: excluded index")},
        {"excluded index before a complex entry", with_complex, 0, {2}, invalid("build_tree: excluded index")},
        {"complex entry", with_complex, 0, {},
         invalid("build_tree: complex graph entries unsupported; use real incidence values")},
        {"complex entry before the start edge", with_complex, 5, {},
         invalid("build_tree: complex graph entries unsupported; use real incidence values")},
        {"no rows", DenseMatrix(0, 3), 0, {7}, invalid(empty)},
        {"no columns", DenseMatrix(3, 0), -1, {}, invalid(empty)},
        {"floating cancelling start", floating_cancel, 0, {}, no_tree()},
        {"floating cancelling branch unused", floating_cancel, 1, {}, tree_of({1, 2})},
        {"exact cancelling start", exact_cancel, 0, {}, tree_of({0, 2})},
        {"load of 1 - D is no edge", hidden_load, 0, {}, invalid(not_valid)},
        {"phase 1 at 0.5", phase1_graph(flt(0.5)), 0, {}, tree_of({0, 1, 4, 5})},
        {"phase 1 with D", phase1_graph(one_minus_d()), 0, {}, tree_of({0, 1, 4, 5})},
        {"phase 0 at 0.5", phase0_graph(flt(0.5)), 0, {}, tree_of({0, 1, 2})},
        {"phase 0 with D", phase0_graph(sym_d()), 0, {}, tree_of({0, 1, 2})},
        {"phase 1 without capacitor 4", phase1_graph(flt(0.5)), 0, {4}, no_tree()},
    };
}

TEST(BuildTree, ResultsAndErrors)
{
    for (const TreeCase& c : tree_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(c.a, c.initial_edge, c.excluded), c.expected);
        EXPECT_EQ(reference_search(c.a, c.initial_edge, c.excluded), c.expected);
    }
}

TEST(BuildTree, UnsetEntryRaisesAndNeverSearches)
{
    DenseMatrix a(2, 2);
    a.set(0, 0, num(1));
    EXPECT_EQ(search(a, 0, {}), invalid("build_tree: null incidence entry"));
    // Also ahead of a complex entry, but after the shape and index checks.
    a.set(1, 0, algebra::exact_complex(0, 1));
    EXPECT_EQ(search(a, 0, {}), invalid("build_tree: null incidence entry"));
    EXPECT_EQ(search(a, 0, {2}), invalid("build_tree: excluded index"));
}

// A chain through `nodes` nodes, ground at one end: column 0 joins node 0 and
// ground, column i joins nodes i - 1 and i; then a load from every node to
// ground.  The only spanning path from column 0 is the chain.
DenseMatrix chain_with_loads(unsigned nodes)
{
    DenseMatrix a(nodes, 2 * nodes);
    for (unsigned r = 0; r < nodes; ++r) {
        for (unsigned c = 0; c < 2 * nodes; ++c) {
            a.set(r, c, num(0));
        }
    }
    a.set(0, 0, num(1));
    for (unsigned i = 1; i < nodes; ++i) {
        a.set(i - 1, i, num(1));
        a.set(i, i, num(-1));
    }
    for (unsigned r = 0; r < nodes; ++r) {
        a.set(r, nodes + r, sym_d());
    }
    return a;
}

TEST(BuildTree, GraphsOfMoreThanSixtyFourNodes)
{
    for (unsigned nodes : {63u, 64u, 65u, 150u}) {
        SCOPED_TRACE(nodes);
        std::vector<unsigned> expected(nodes);
        for (unsigned i = 0; i < nodes; ++i) {
            expected[i] = i;
        }
        const DenseMatrix a = chain_with_loads(nodes);
        EXPECT_EQ(build_tree(a, 0, {}), expected);
        // The load of the last node is the only other way to close the path.
        std::vector<unsigned> with_load(expected.begin(), expected.end() - 1);
        with_load.push_back(2 * nodes - 1);
        EXPECT_EQ(build_tree(a, 2 * nodes - 1, {nodes - 1}), with_load);
        // Without a chain edge in the middle no spanning path exists.
        EXPECT_EQ(build_tree(a, 0, {nodes / 2}), std::vector<unsigned>{NO_TREE});
    }
}

// A ladder of two rails joined by rungs, with the supply at one corner: the
// plain search backtracks a lot here, which makes it a good comparison.
DenseMatrix ladder(unsigned rungs)
{
    const unsigned nodes = 2 * rungs;
    std::vector<std::pair<int, int>> branches;  // -1 is ground
    branches.push_back({0, -1});
    for (unsigned i = 0; i + 1 < rungs; ++i) {
        branches.push_back({static_cast<int>(2 * i), static_cast<int>(2 * i + 2)});
        branches.push_back({static_cast<int>(2 * i + 1), static_cast<int>(2 * i + 3)});
    }
    for (unsigned i = 0; i < rungs; ++i) {
        branches.push_back({static_cast<int>(2 * i), static_cast<int>(2 * i + 1)});
        branches.push_back({static_cast<int>(2 * i + 1), -1});
    }
    DenseMatrix a(nodes, static_cast<unsigned>(branches.size()));
    for (unsigned r = 0; r < nodes; ++r) {
        for (unsigned c = 0; c < branches.size(); ++c) {
            a.set(r, c, num(0));
        }
    }
    for (unsigned c = 0; c < branches.size(); ++c) {
        a.set(static_cast<unsigned>(branches[c].first), c, num(1));
        if (branches[c].second >= 0) {
            a.set(static_cast<unsigned>(branches[c].second), c, num(-1));
        }
    }
    return a;
}

TEST(BuildTree, MatchesThePlainSearchOnHandBuiltGraphs)
{
    struct Graph {
        const char* name;
        DenseMatrix a;
    };
    const Graph graphs[] = {
        {"phase 1 at 0.5", phase1_graph(flt(0.5))},
        {"phase 1 with D", phase1_graph(one_minus_d())},
        {"phase 0 at 0.5", phase0_graph(flt(0.5))},
        {"phase 0 with D", phase0_graph(sym_d())},
        {"chain with loads", chain_with_loads(6)},
        {"ladder of 3", ladder(3)},
        {"ladder of 5", ladder(5)},
    };
    for (const Graph& g : graphs) {
        SCOPED_TRACE(g.name);
        for (int start = -1; start <= static_cast<int>(g.a.ncols()); ++start) {
            SCOPED_TRACE(start);
            EXPECT_EQ(search(g.a, start, {}), reference_search(g.a, start, {}));
            const std::vector<unsigned> excluded{2, static_cast<unsigned>(g.a.ncols() - 1)};
            EXPECT_EQ(search(g.a, start, excluded), reference_search(g.a, start, excluded));
        }
    }
}

TEST(BuildTree, MatchesThePlainSearchOnGeneratedPhaseGraphs)
{
    const algebra::Symbol d = algebra::symbol("D");
    for (int n_caps = 2; n_caps <= 21; ++n_caps) {
        const Topology numeric = dickson_hybrid_topology(n_caps, 0.5, true, false);
        const Topology symbolic = dickson_hybrid_topology(n_caps, algebra::Expression(d), {d}, true, false);
        for (const Topology* t : {&numeric, &symbolic}) {
            for (unsigned p = 0; p < 2; ++p) {
                SCOPED_TRACE(testing::Message() << n_caps << " capacitors, " << (t == &numeric ? "0.5" : "D")
                                                << ", phase " << p);
                const DenseMatrix& g = t->phase[p].graph;
                EXPECT_EQ(search(g, 0, {}), reference_search(g, 0, {}));
                // Every start edge on the smaller ones.
                for (int start = -1; n_caps <= 9 && start <= static_cast<int>(g.ncols()); ++start) {
                    EXPECT_EQ(search(g, start, {}), reference_search(g, start, {})) << "start " << start;
                }
            }
        }
    }
}

// Random small incidence matrices, mostly made of branches, some of them
// symbolic, floating or odd; random start edges and exclusions.
class RandomGraphs {
public:
    explicit RandomGraphs(std::uint32_t seed) : rng_(seed) {}

    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    Expr weight()
    {
        switch (below(7)) {
        case 0: return num(1);
        case 1: return num(-1);
        case 2: return frac(1, 2);
        case 3: return flt(0.5);
        case 4: return sym_d();
        case 5: return one_minus_d();
        default: return num(0);
        }
    }

    // With `tame` set, only branches whose entries the view keeps, so that
    // every spanning path gives a nonsingular tree block.
    DenseMatrix matrix(unsigned rows, unsigned cols, bool tame)
    {
        DenseMatrix a(rows, cols);
        for (unsigned c = 0; c < cols; ++c) {
            for (unsigned r = 0; r < rows; ++r) {
                a.set(r, c, num(0));
            }
            const unsigned kind = tame ? below(2) : below(10);
            const unsigned p = below(rows);
            const unsigned q = below(rows);
            if (kind == 0 && p != q) {  // a branch between two nodes
                const Expr w = tame ? tame_weight() : weight();
                a.set(p, c, w);
                a.set(q, c, below(4) == 0 && !tame ? weight() : algebra::neg(w));
            } else if (kind <= 4) {  // a branch to ground
                a.set(p, c, tame ? tame_weight() : weight());
            } else if (kind <= 8) {  // anything
                for (unsigned r = 0; r < rows; ++r) {
                    a.set(r, c, below(3) == 0 ? weight() : num(0));
                }
            }  // else an empty column
        }
        if (!tame && below(100) == 0) {
            a.set(below(rows), below(cols), algebra::exact_complex(0, 1));
        }
        if (!tame && below(200) == 0) {
            a = copy_with_unset(a);
        }
        return a;
    }

    int initial_edge(unsigned cols)
    {
        return static_cast<int>(below(cols + 3)) - 2;  // -2 .. cols, the last out of range
    }

    std::vector<unsigned> excluded(unsigned cols)
    {
        std::vector<unsigned> out;
        const unsigned count = below(4) == 0 ? below(3) + 1 : 0;
        for (unsigned i = 0; i < count; ++i) {
            out.push_back(below(50) == 0 ? cols : below(cols));
        }
        return out;
    }

    std::mt19937& engine() { return rng_; }

private:
    Expr tame_weight()
    {
        switch (below(4)) {
        case 0: return num(1);
        case 1: return frac(1, 2);
        case 2: return flt(0.5);
        default: return sym_d();
        }
    }

    DenseMatrix copy_with_unset(const DenseMatrix& a)
    {
        const unsigned hole_r = below(a.nrows());
        const unsigned hole_c = below(a.ncols());
        DenseMatrix out(a.nrows(), a.ncols());
        for (unsigned r = 0; r < a.nrows(); ++r) {
            for (unsigned c = 0; c < a.ncols(); ++c) {
                if (r != hole_r || c != hole_c) {
                    out.set(r, c, a.get(r, c));
                }
            }
        }
        return out;
    }

    std::mt19937 rng_;
};

TEST(BuildTree, MatchesThePlainSearchOnRandomMatrices)
{
    RandomGraphs gen(20240611u);
    unsigned trees = 0;
    unsigned failures = 0;
    unsigned errors = 0;
    for (int i = 0; i < 3000; ++i) {
        const unsigned rows = gen.below(5) + 1;
        const unsigned cols = gen.below(8) + 1;
        const DenseMatrix a = gen.matrix(rows, cols, false);
        const int start = gen.initial_edge(cols);
        const std::vector<unsigned> excluded = gen.excluded(cols);
        const Outcome fast = search(a, start, excluded);
        const Outcome plain = reference_search(a, start, excluded);
        ASSERT_EQ(fast, plain) << "case " << i << ": " << a << ", start " << start;
        if (!fast.error.empty()) {
            ++errors;
        } else if (fast.tree == std::vector<unsigned>{NO_TREE}) {
            ++failures;
        } else {
            ++trees;
        }
    }
    // The generator must reach every kind of outcome for the comparison to mean much.
    EXPECT_GT(trees, 300u);
    EXPECT_GT(failures, 300u);
    EXPECT_GT(errors, 300u);
}

// ---- fun_cutset ---------------------------------------------------------------------

// Three nodes and five branches; branch 4 carries `duty` at node 2 alone.
DenseMatrix three_node_example(const Expr& duty)
{
    return DenseMatrix{{num(1), num(-1), num(0), num(1), num(0)},
                       {num(0), num(1), num(-1), num(0), num(0)},
                       {num(0), num(0), num(1), num(-1), duty}};
}

// The tree block of `a` (columns of `tree` in list order) times `q` equals `a`,
// and the tree columns of `q` are the exact permuted identity.  The kind of
// each sum of products follows from its operands: exact when all of them are
// exact; floating when one is floating and all are numbers, zeros included,
// so `a`'s entry is expected as the floating number of its value (which
// adding the floating 0 makes).  With floating and symbolic operands together
// the kind is not determined: the engine's normal form folds a coefficient of
// 1.0 into the symbol and cancels 0.5 D - 0.5 D to the exact 0, so there only
// the value is compared.
void expect_cutset_of(const DenseMatrix& a, const std::vector<unsigned>& tree, const DenseMatrix& q)
{
    ASSERT_EQ(q.nrows(), a.nrows());
    ASSERT_EQ(q.ncols(), a.ncols());
    for (unsigned i = 0; i < tree.size(); ++i) {
        for (unsigned k = 0; k < tree.size(); ++k) {
            EXPECT_TRUE(algebra::eq(q.get(i, tree[k]), num(i == k ? 1 : 0)))
                << "tree entry (" << i << ", " << tree[k] << "): " << q.get(i, tree[k]);
        }
    }
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            Expr sum = num(0);
            bool floating = false;
            bool symbolic = false;
            for (unsigned k = 0; k < tree.size(); ++k) {
                const Expr& x = a.get(r, tree[k]);
                const Expr& y = q.get(k, c);
                floating = floating || is_floating_kind(x) || is_floating_kind(y);
                symbolic = symbolic || !algebra::is_number(x) || !algebra::is_number(y);
                sum = algebra::add(sum, algebra::mul(x, y));
            }
            if (!floating) {
                EXPECT_TRUE(same_value_and_kind(sum, a.get(r, c))) << "(" << r << ", " << c << ")";
            } else if (!symbolic) {
                EXPECT_TRUE(same_value_and_kind(sum, algebra::add(a.get(r, c), flt(0.0))))
                    << "(" << r << ", " << c << ")";
            } else {
                // Floating and symbolic operands: the kind of the sum is
                // not determined (above), so the value alone is compared.
                EXPECT_TRUE(same_value_ignoring_kind(sum, a.get(r, c)))
                    << "(" << r << ", " << c << "): " << sum << " against " << a.get(r, c);
            }
        }
    }
}

// The three-node example under a symbolic and a numeric duty.  The duty
// enters the chord column of the load, and with the load in the tree it
// divides the chords; every such entry has the kind of the duty.
struct ThreeNodeCase {
    const char* name;
    Expr duty;
    Expr reciprocal;                 // 1 / duty
    bool (*duty_kind)(const Expr&);  // the kind of the entries the duty enters
};

TEST(FunCutset, ThreeNodeExample)
{
    const ThreeNodeCase cases[] = {
        {"duty D", sym_d(), algebra::div(num(1), sym_d()),
         [](const Expr& x) { return !algebra::is_number(x); }},
        {"duty 0.5", flt(0.5), flt(2.0), algebra::is_real_double},
    };
    for (const ThreeNodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expr& d = c.duty;
        const DenseMatrix a = three_node_example(d);
        const std::vector<Expr> branch0{num(1), num(0), num(0), num(0), d};
        const std::vector<Expr> branch1{num(0), num(1), num(0), num(-1), d};
        const std::vector<Expr> branch2{num(0), num(0), num(1), num(-1), d};

        expect_rows(fun_cutset(a, {0, 2, 1}), {branch0, branch2, branch1});
        const DenseMatrix ascending = fun_cutset(a, {});
        expect_rows(ascending, {branch0, branch1, branch2});
        for (unsigned r = 0; r < 3; ++r) {
            EXPECT_TRUE(c.duty_kind(ascending.get(r, 4))) << "row " << r << ": " << ascending.get(r, 4);
        }
        // A tree order that needs row exchanges gives its rows in that order.
        expect_rows(fun_cutset(a, {2, 1, 0}), {branch2, branch1, branch0});
        const std::vector<unsigned> trees[] = {{0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        for (const std::vector<unsigned>& tree : trees) {
            expect_cutset_of(a, tree, fun_cutset(a, tree));
        }

        const DenseMatrix with_load = fun_cutset(a, {0, 1, 4});
        expect_rows(with_load, {{num(1), num(0), num(-1), num(1), num(0)},
                                {num(0), num(1), num(-1), num(0), num(0)},
                                {num(0), num(0), c.reciprocal, algebra::neg(c.reciprocal), num(1)}});
        // The tree column of the load holds the exact 1, placed and not computed.
        EXPECT_TRUE(algebra::eq(with_load.get(2, 4), num(1)));
        EXPECT_TRUE(c.duty_kind(with_load.get(2, 2))) << with_load.get(2, 2);
        EXPECT_TRUE(c.duty_kind(with_load.get(2, 3))) << with_load.get(2, 3);
    }
}

TEST(FunCutset, FiveCapacitorPhaseGraphs)
{
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "duty D" : "duty 0.5");
        const Expr d = symbolic ? sym_d() : flt(0.5);
        const Expr e = symbolic ? one_minus_d() : flt(0.5);
        const Expr md = algebra::neg(d);
        const Expr o = num(0);
        const Expr p = num(1);
        const Expr n = num(-1);
        // A chord column that holds the duty is solved with it: at 0.5 every
        // entry of it is floating, its zeros included.
        const Expr z = symbolic ? num(0) : flt(0.0);

        const DenseMatrix phase0 = phase0_graph(d);
        const DenseMatrix q0 = fun_cutset(phase0, {});
        expect_rows(q0, {{p, o, o, o, p, p, d, d, d, d, d, o, d},
                         {o, p, o, o, n, n, z, md, md, md, md, o, md},
                         {o, o, p, p, n, n, z, z, z, md, md, o, md}});
        // A chord without entries stays without entries.
        for (unsigned r = 0; r < 3; ++r) {
            EXPECT_TRUE(algebra::is_exact_zero(q0.get(r, 11)));
        }
        expect_cutset_of(phase0, {0, 1, 2}, q0);

        const DenseMatrix phase1 = phase1_graph(e);
        const DenseMatrix q1 = fun_cutset(phase1, {});
        expect_rows(q1, {{p, o, o, o, o, o, z, z, z, z, z, z, o},
                         {o, p, p, o, o, o, e, e, z, z, z, z, o},
                         {o, o, o, p, p, o, e, e, e, e, z, z, o},
                         {o, o, o, p, o, p, e, e, e, e, e, e, o}});
        expect_cutset_of(phase1, {0, 1, 4, 5}, q1);
    }
}

TEST(FunCutset, TreesWithoutChords)
{
    expect_rows(fun_cutset(DenseMatrix{{num(1), num(-1)}, {num(0), num(1)}}, {1, 0}),
                {{num(0), num(1)}, {num(1), num(0)}});
    const DenseMatrix q = fun_cutset(DenseMatrix{{num(2), num(1), sym_d()}}, {0});
    expect_rows(q, {{num(1), frac(1, 2), algebra::div(sym_d(), num(2))}});
    EXPECT_TRUE(algebra::eq(q.get(0, 0), num(1)));
}

// (D + 1)^2 - D^2 - 2 D - 1: zero, but only after expansion.
Expr vanishing_duty()
{
    const Expr d = sym_d();
    return algebra::sub(algebra::pow(algebra::add(d, num(1)), 2),
                        algebra::add(algebra::add(algebra::pow(d, 2), algebra::mul(num(2), d)), num(1)));
}

struct CutsetError {
    const char* name;
    DenseMatrix a;
    std::vector<unsigned> tree;
    std::string message;
};

TEST(FunCutset, RejectsBadMatricesAndTrees)
{
    const DenseMatrix a = three_node_example(sym_d());
    const std::string empty = "fun_cutset: empty matrix";
    const std::string dimension = "fun_cutset: tree dimension";
    const std::string index = "fun_cutset: invalid tree index";
    const std::string not_spanning = "fun_cutset: tree is not a spanning tree";
    const CutsetError cases[] = {
        {"no rows", DenseMatrix(0, 3), {0}, empty},
        {"no columns", DenseMatrix(3, 0), {0, 1, 2}, empty},
        {"no rows and no tree", DenseMatrix(0, 0), {}, empty},
        {"tree one too long", a, {0, 1, 2, 3}, dimension},
        {"tree too long with an index out of range", a, {0, 1, 2, 9}, dimension},
        {"tree too short", a, {0, 1}, dimension},
        {"repeated index", a, {0, 1, 1}, index},
        {"index equal to the column count", a, {0, 1, 5}, index},
        {"failure value on one row", DenseMatrix{{num(1), num(1)}}, {NO_TREE}, index},
        {"failure value on three rows", a, {NO_TREE}, dimension},
        {"search fails", DenseMatrix{{num(1), num(0)}, {num(-1), num(1)}, {num(0), num(-1)}}, {}, dimension},
        {"cycle", a, {1, 2, 3}, not_spanning},
        {"zero duty in the tree", three_node_example(num(0)), {0, 1, 4}, not_spanning},
        {"floating zero duty in the tree", three_node_example(flt(0.0)), {0, 1, 4}, not_spanning},
        {"duty that vanishes once expanded", three_node_example(vanishing_duty()), {0, 1, 4}, not_spanning},
        {"cycle without chords", DenseMatrix{{num(1), num(1)}, {num(-1), num(-1)}}, {0, 1}, not_spanning},
        {"unset entry", DenseMatrix(2, 3), {0, 1}, "fun_cutset: null matrix entry"},
        {"unset entry and no tree", DenseMatrix(2, 3), {}, "fun_cutset: null matrix entry"},
    };
    for (const CutsetError& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)fun_cutset(c.a, c.tree);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(FunCutset, SearchErrorsPassThrough)
{
    const DenseMatrix complex{{algebra::exact_complex(2, 3), num(1)}};
    EXPECT_EQ(outcome_of([&] {
                  (void)fun_cutset(complex, {});
                  return std::vector<unsigned>{};
              }),
              invalid("build_tree: complex graph entries unsupported; use real incidence values"));
    const DenseMatrix no_start{{num(0), num(1)}};
    EXPECT_EQ(outcome_of([&] {
                  (void)fun_cutset(no_start, {});
                  return std::vector<unsigned>{};
              }),
              invalid("build_tree: initial edge is not valid"));
}

TEST(FunCutset, GeneratedPhaseGraphs)
{
    const algebra::Symbol d = algebra::symbol("D");
    for (int n_caps : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 39}) {
        const Topology symbolic = dickson_hybrid_topology(n_caps, algebra::Expression(d), {d}, true, false);
        for (unsigned p = 0; p < 2; ++p) {
            SCOPED_TRACE(testing::Message() << n_caps << " capacitors, phase " << p);
            const DenseMatrix& g = symbolic.phase[p].graph;
            const std::vector<unsigned> tree = build_tree(g, 0, {});
            expect_cutset_of(g, tree, fun_cutset(g, tree));
        }
    }
}

// Whether the number `z` (real or complex, exact or floating) lies within
// about 1e-9 of 0 in both its real and its imaginary part.  The algebra
// interface reads no parts of a complex number, so the test adds
// 2^23 + 2^23 i, which is done in double precision: a part of at most 2^-31
// (half the spacing of doubles just below 2^23) is lost in the rounding, one
// above 2^-30 (half the spacing above) is not, and the sum is the offset again
// exactly when both parts are lost.  NaN and infinities never give it back.
bool near_zero(const Expr& z)
{
    const double big = 8388608.0;  // 2^23
    const Expr offset = algebra::complex_double(big, big);
    return algebra::eq(algebra::add(z, offset), offset);
}

TEST(TestHelpers, NearZeroSeesBothPartsOfAComplexNumber)
{
    const Expr zeros[] = {num(0), flt(0.0), flt(-3e-10), algebra::complex_double(2e-16, -4e-10),
                          algebra::complex_double(0.0, 0.0)};
    for (const Expr& zero : zeros) {
        EXPECT_TRUE(near_zero(zero)) << zero;
    }
    const Expr off_zero[] = {num(1), frac(1, 1000000), flt(1e-9), flt(-1e-6),
                             algebra::complex_double(0.0, 1e-9), algebra::complex_double(-1e-6, 0.0),
                             algebra::complex_double(3e-10, 1e-6), algebra::exact_complex(0, 1),
                             flt(std::numeric_limits<double>::quiet_NaN())};
    for (const Expr& off : off_zero) {
        EXPECT_FALSE(near_zero(off)) << off;
    }
}

// A tree block mixing symbols, floating and floating complex numbers (found by
// fuzzing): neither the zero-pivot tests nor a later simplify may hand
// floating coefficients to the engine's polynomial gcd (which then runs for
// seconds).  The result's tree columns are the exact identity, every
// entry is finite, and at a sample point of the symbols the tree block times
// the result gives back the matrix, in the real and in the imaginary part of
// every entry.
TEST(FunCutset, MixedFloatingComplexAndSymbolicTreeBlock)
{
    const Expr d = sym_d();
    const Expr e = algebra::symbol("E");
    const Expr half_d = algebra::div(d, num(2));
    const Expr one_minus_d = algebra::sub(num(1), d);
    const DenseMatrix a{
        {num(1), flt(0.0), num(1), num(1), one_minus_d, flt(-1.0), num(1), num(-1)},
        {num(0), half_d, num(2), num(-1), flt(0.5), flt(-1.0), flt(-0.5), e},
        {algebra::complex_double(2.0, 3.0), num(2), algebra::mul(flt(0.5), d), num(0), flt(-1.0), flt(-1.0),
         flt(-0.5), num(0)},
        {num(0), num(0), flt(0.5), algebra::mul(d, e), num(2), num(-1), algebra::neg(d), num(1)},
    };
    const std::vector<unsigned> tree{6, 2, 7, 0};
    const DenseMatrix q = fun_cutset(a, tree);
    for (unsigned i = 0; i < tree.size(); ++i) {
        for (unsigned k = 0; k < tree.size(); ++k) {
            EXPECT_TRUE(algebra::eq(q.get(i, tree[k]), num(i == k ? 1 : 0)));
        }
    }
    const algebra::SubsMap at{{algebra::symbol("D"), algebra::rational(3, 7)},
                              {algebra::symbol("E"), algebra::rational(5, 11)}};
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            EXPECT_TRUE(algebra::is_finite(q.get(r, c)));
            // Normalising such an entry must not take the engine's gcd over
            // floating coefficients either.
            EXPECT_TRUE(algebra::is_finite(algebra::simplify(q.get(r, c))));
            Expr acc = num(0);
            for (unsigned k = 0; k < tree.size(); ++k) {
                acc = algebra::add(acc, algebra::mul(a.get(r, tree[k]), q.get(k, c)));
            }
            EXPECT_TRUE(algebra::is_finite(algebra::simplify(algebra::sub(acc, a.get(r, c)))));
            const Expr diff = algebra::subs(algebra::sub(acc, a.get(r, c)), at);
            ASSERT_TRUE(algebra::is_number(diff)) << diff;
            EXPECT_TRUE(near_zero(diff)) << "entry (" << r << ", " << c << "): " << diff;
        }
    }
}

TEST(FunCutset, TreeBlockTimesResultIsTheMatrix)
{
    RandomGraphs gen(7u);
    unsigned checked = 0;
    for (int i = 0; i < 300; ++i) {
        const unsigned rows = gen.below(5) + 1;
        const unsigned cols = rows + gen.below(5);
        const DenseMatrix a = gen.matrix(rows, cols, true);
        std::vector<unsigned> tree;
        try {
            tree = build_tree(a, -1, {});
        } catch (const std::exception&) {
            continue;
        }
        if (tree == std::vector<unsigned>{NO_TREE}) {
            continue;
        }
        std::shuffle(tree.begin(), tree.end(), gen.engine());
        SCOPED_TRACE(i);
        expect_cutset_of(a, tree, fun_cutset(a, tree));
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

}  // namespace
