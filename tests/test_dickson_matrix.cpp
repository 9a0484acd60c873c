/*
 * Checks dickson_matrix, which fills three node-by-branch tables for an n-stage ladder: one column
 * per capacitor in caps and one per switch, split between sw1 and sw2. Each column holds a 1 at
 * one node and either a -1 at another node or nothing, where nothing means ground. generate wraps
 * a single call, and ends_of reads the two ends of one column while checking its entries. The
 * tests compare exact tables for n from 2 to 5, and check that old contents are replaced and that
 * in_cap adds one column. They also check shapes per stage count, wiring up to n = 41, and that n
 * below 2 is refused without touching the tables.
 */
#include "dickson_matrix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Table = std::vector<std::vector<int>>;

struct Tables {
    Table caps, sw1, sw2;
};

Tables generate(int n, bool in_cap = false)
{
    Tables t;
    dickson_matrix(n, in_cap, t.caps, t.sw1, t.sw2);
    return t;
}

// The two ends of a branch column: the node holding 1 and the node holding
// -1, with -1 standing for ground when the column has a single entry.
std::pair<int, int> ends_of(const Table& t, std::size_t c)
{
    // plus starts at -2, which matches no node and not ground, so a column with no 1 fails every
    // comparison; minus starts at -1 so a column without a -1 reads as joined to ground.
    int plus = -2, minus = -1;
    int plus_count = 0, minus_count = 0;
    for (std::size_t r = 0; r < t.size(); ++r) {
        const int v = t[r].at(c);
        // EXPECT rather than ASSERT: gtest's ASSERT macros only work in functions returning void,
        // and a non-zero entry is still worth reporting for every row.
        EXPECT_TRUE(v == 0 || v == 1 || v == -1) << "entry " << v << " at row " << r;
        if (v == 1) {
            plus = static_cast<int>(r);
            ++plus_count;
        } else if (v == -1) {
            minus = static_cast<int>(r);
            ++minus_count;
        }
    }
    EXPECT_EQ(plus_count, 1) << "column " << c;
    EXPECT_LE(minus_count, 1) << "column " << c;
    return {plus, minus};
}

struct TableCase {
    int n;
    Table caps, sw1, sw2;
};

// Rows are nodes 0 to rows - 1, with 4 rows for n = 2 and n + 3 otherwise. For n = 3, caps column
// 0 has 1 at row 1 and -1 at row 5, so capacitor 0 joins nodes 1 and 5, and column 2 has only a 1
// at row 3, so it joins node 3 to ground.
const TableCase kTableCases[] = {
    {2,
     {{0, 0}, {1, 0}, {0, 1}, {-1, 0}},
     {{1, 0}, {-1, 0}, {0, 1}, {0, -1}},
     {{0, 0}, {1, 0}, {-1, 0}, {0, 1}}},
    {3,
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},
     {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, -1}},
     {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}},
    {4,
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, -1, 0},
      {0, -1, 0, 0}},
     {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0},
      {0, 0, 0, 1}},
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 1}, {0, 0, 1, 0},
      {0, 0, 0, -1}}},
    {5,
     {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {-1, 0, 1, 0, 0}, {0, -1, 0, 1, 0},
      {0, 0, 0, 0, 1}, {0, 0, 0, -1, 0}, {0, 0, -1, 0, 0}},
     {{1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 1, 0, 0},
      {0, 0, -1, 0, 1}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, -1}},
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0},
      {0, 0, -1, 0}, {0, 0, 0, 1}}},
};

TEST(DicksonMatrix, TablesOfSmallLadders)
{
    for (const auto& tc : kTableCases) {
        SCOPED_TRACE("n = " + std::to_string(tc.n));
        const Tables t = generate(tc.n);
        EXPECT_EQ(t.caps, tc.caps);
        EXPECT_EQ(t.sw1, tc.sw1);
        EXPECT_EQ(t.sw2, tc.sw2);
    }
}

TEST(DicksonMatrix, TablesHoldingDataAreReplacedWhole)
{
    for (const auto& tc : kTableCases) {
        SCOPED_TRACE("n = " + std::to_string(tc.n));
        // The tables start with wrong sizes as well as wrong values, so passing proves rows and
        // columns are rebuilt and not just overwritten in place.
        Table caps(11, std::vector<int>(3, 7));
        Table sw1{{5}};
        Table sw2(2, std::vector<int>(40, -3));
        dickson_matrix(tc.n, false, caps, sw1, sw2);
        EXPECT_EQ(caps, tc.caps);
        EXPECT_EQ(sw1, tc.sw1);
        EXPECT_EQ(sw2, tc.sw2);
    }
}

TEST(DicksonMatrix, InputCapacitorComesFirst)
{
    for (const auto& tc : kTableCases) {
        SCOPED_TRACE("n = " + std::to_string(tc.n));
        const Tables t = generate(tc.n, true);
        ASSERT_EQ(t.caps.size(), tc.caps.size());
        for (std::size_t r = 0; r < t.caps.size(); ++r) {
            // in_cap adds exactly one column per row, placed first; the remaining columns must
            // equal the table without in_cap.
            ASSERT_EQ(t.caps[r].size(), tc.caps[r].size() + 1);
            // The new column's only entry is the 1 at node 0, so the input capacitor joins node 0
            // to ground.
            EXPECT_EQ(t.caps[r][0], r == 0 ? 1 : 0);
            EXPECT_EQ(std::vector<int>(t.caps[r].begin() + 1, t.caps[r].end()), tc.caps[r]);
        }
        EXPECT_EQ(t.sw1, tc.sw1);
        EXPECT_EQ(t.sw2, tc.sw2);
    }
    EXPECT_EQ(generate(2, true).caps, (Table{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}}));
}

TEST(DicksonMatrix, ShapesFollowTheStageCount)
{
    struct Shape {
        int n;
        std::size_t rows, caps, sw1, sw2;
    };
    // sw1 holds the even-numbered switches and sw2 the odd ones. For example, n = 3 has n + 4 = 7
    // switches, giving 4 columns in sw1 and 3 in sw2, while n = 2 has 4 switches, split 2 and 2.
    const Shape shapes[] = {
        {2, 4, 2, 2, 2}, {3, 6, 3, 4, 3}, {4, 7, 4, 4, 4},
        {5, 8, 5, 5, 4}, {6, 9, 6, 5, 5}, {7, 10, 7, 6, 5},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE("n = " + std::to_string(s.n));
        const Tables t = generate(s.n);
        ASSERT_EQ(t.caps.size(), s.rows);
        ASSERT_EQ(t.sw1.size(), s.rows);
        ASSERT_EQ(t.sw2.size(), s.rows);
        for (std::size_t r = 0; r < s.rows; ++r) {
            EXPECT_EQ(t.caps[r].size(), s.caps);
            EXPECT_EQ(t.sw1[r].size(), s.sw1);
            EXPECT_EQ(t.sw2[r].size(), s.sw2);
        }
    }
}

// The wiring of every branch, read off the tables column by column, against
// the circuit the generator is meant to describe, for many ladder sizes.
TEST(DicksonMatrix, BranchesJoinTheIntendedNodes)
{
    constexpr int ground = -1;
    for (int n = 2; n <= 41; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const Tables t = generate(n);
        const std::size_t rows = n == 2 ? 4 : static_cast<std::size_t>(n) + 3;
        ASSERT_EQ(t.caps.size(), rows);
        ASSERT_EQ(t.sw1.size(), rows);
        ASSERT_EQ(t.sw2.size(), rows);

        // Switch k in the interleaved order: even k from sw1, odd k from sw2.
        const std::size_t switches = t.sw1[0].size() + t.sw2[0].size();
        ASSERT_EQ(switches, n == 2 ? 4u : static_cast<std::size_t>(n) + 4);
        std::vector<std::pair<int, int>> sw;
        for (std::size_t k = 0; k < switches; ++k) {
            // Switch k sits in column k / 2 of its table, so k = 3 is column 1 of sw2.
            sw.push_back(ends_of(k % 2 == 0 ? t.sw1 : t.sw2, k / 2));
        }
        // Switches 0 to n form a chain from node 0 to node n + 1.
        for (int k = 0; k <= n; ++k) {
            EXPECT_EQ(sw[k], std::make_pair(k, k + 1)) << "switch " << k;
        }
        EXPECT_EQ(sw[n + 1], std::make_pair(n + 1, ground));
        // For n = 2 only switches 0 to 3 exist, so the last two checks apply only from n = 3 up.
        if (n >= 3) {
            EXPECT_EQ(sw[n + 2], std::make_pair(n + 2, ground));
            EXPECT_EQ(sw[n + 3], std::make_pair(n, n + 2));
        }

        ASSERT_EQ(t.caps[0].size(), static_cast<std::size_t>(n));
        // Each middle capacitor joins node i + 1 to node i + 3, skipping one node. The last three
        // capacitors join other nodes and are checked separately; for n = 3 this loop is empty.
        for (int i = 0; i + 4 <= n; ++i) {
            EXPECT_EQ(ends_of(t.caps, i), std::make_pair(i + 1, i + 3)) << "capacitor " << i;
        }
        if (n >= 3) {
            EXPECT_EQ(ends_of(t.caps, n - 3), std::make_pair(n - 2, n + 2));
        }
        EXPECT_EQ(ends_of(t.caps, n - 2), std::make_pair(n - 1, n + 1));
        EXPECT_EQ(ends_of(t.caps, n - 1), std::make_pair(n, ground));
        for (int v : t.caps[0]) {
            EXPECT_EQ(v, 0) << "node 0 carries no capacitor";
        }
    }
}

TEST(DicksonMatrix, FewerThanTwoStagesAreRejected)
{
    for (int n : {1, 0, -1, -1000}) {
        // caps starts non-empty so that any write by a rejected call shows up.
        Table caps{{1}}, sw1, sw2;
        try {
            dickson_matrix(n, false, caps, sw1, sw2);
            // ADD_FAILURE keeps the test going so the check that the tables are untouched still
            // runs when no exception is thrown.
            ADD_FAILURE() << "n = " << n << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "dickson_matrix: n_stages must be at least 2");
        }
        EXPECT_EQ(caps, (Table{{1}})) << "a rejected call leaves the tables alone";
    }
}

}  // namespace
