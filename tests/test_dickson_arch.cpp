#include "dickson_arch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using algebra::DenseMatrix;
using algebra::eq;
using algebra::integer;
using Table = std::vector<std::vector<int>>;

// Entry by entry: every entry set, an exact integer, equal to the table's.
void expect_matrix(const DenseMatrix& m, const Table& t)
{
    ASSERT_EQ(m.nrows(), t.size());
    for (unsigned r = 0; r < m.nrows(); ++r) {
        ASSERT_EQ(m.ncols(), t[r].size());
        for (unsigned c = 0; c < m.ncols(); ++c) {
            ASSERT_FALSE(m.get(r, c).is_null()) << "(" << r << ", " << c << ")";
            EXPECT_TRUE(eq(m.get(r, c), integer(t[r][c])))
                << "(" << r << ", " << c << "): " << m.get(r, c) << " instead of " << t[r][c];
        }
    }
}

struct ArchCase {
    int n;
    Table caps, sw, act;
};

const ArchCase kArchCases[] = {
    {2,
     {{0, 0}, {1, 0}, {0, 1}, {-1, 0}},
     {{1, 0, 0, 0}, {-1, 1, 0, 0}, {0, -1, 1, 0}, {0, 0, -1, 1}},
     {{1, 0, 1, 0}, {0, 1, 0, 1}}},
    {5,
     {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {-1, 0, 1, 0, 0}, {0, -1, 0, 1, 0},
      {0, 0, 0, 0, 1}, {0, 0, 0, -1, 0}, {0, 0, -1, 0, 0}},
     {{1, 0, 0, 0, 0, 0, 0, 0, 0},
      {-1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0, -1, 1, 0, 0, 0, 0, 0, 0},
      {0, 0, -1, 1, 0, 0, 0, 0, 0},
      {0, 0, 0, -1, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, -1, 1, 0, 0, 1},
      {0, 0, 0, 0, 0, -1, 1, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 1, -1}},
     {{1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 0}}},
};

TEST(DicksonArch, RecordsOfTwoAndFiveCapacitors)
{
    for (const auto& tc : kArchCases) {
        SCOPED_TRACE("n_caps = " + std::to_string(tc.n));
        const ArchDef arch = dickson_arch(tc.n);
        expect_matrix(arch.Acaps, tc.caps);
        expect_matrix(arch.Asw, tc.sw);
        expect_matrix(arch.Asw_act, tc.act);
    }
}

// An N-node incidence table of branches (p, q): 1 at node p, -1 at node q,
// no -1 when q is ground.
constexpr int ground = -1;

Table branch_table(std::size_t nodes, const std::vector<std::pair<int, int>>& branches)
{
    Table t(nodes, std::vector<int>(branches.size(), 0));
    for (std::size_t c = 0; c < branches.size(); ++c) {
        t[static_cast<std::size_t>(branches[c].first)][c] = 1;
        if (branches[c].second != ground) {
            t[static_cast<std::size_t>(branches[c].second)][c] = -1;
        }
    }
    return t;
}

// For many sizes, the record against the circuit of an n-capacitor ladder:
// switch k joins node k to node k + 1 for k <= n, switch n + 1 grounds node
// n + 1, and from 3 capacitors on switch n + 2 grounds node n + 2 and switch
// n + 3 joins node n to node n + 2; capacitor i joins node i + 1 to node
// i + 3 up to capacitor n - 4, then capacitor n - 3 joins node n - 2 to node
// n + 2, capacitor n - 2 node n - 1 to node n + 1, and capacitor n - 1
// grounds node n.  Switch k is closed in phase k mod 2.
TEST(DicksonArch, RecordsFollowTheLadderCircuit)
{
    for (int n = 2; n <= 30; ++n) {
        SCOPED_TRACE("n_caps = " + std::to_string(n));
        const std::size_t nodes = n == 2 ? 4 : static_cast<std::size_t>(n) + 3;

        std::vector<std::pair<int, int>> switches;
        for (int k = 0; k <= n; ++k) {
            switches.emplace_back(k, k + 1);
        }
        switches.emplace_back(n + 1, ground);
        if (n >= 3) {
            switches.emplace_back(n + 2, ground);
            switches.emplace_back(n, n + 2);
        }
        std::vector<std::pair<int, int>> caps;
        for (int i = 0; i + 4 <= n; ++i) {
            caps.emplace_back(i + 1, i + 3);
        }
        if (n >= 3) {
            caps.emplace_back(n - 2, n + 2);
        }
        caps.emplace_back(n - 1, n + 1);
        caps.emplace_back(n, ground);

        Table act(2, std::vector<int>(switches.size(), 0));
        for (std::size_t k = 0; k < switches.size(); ++k) {
            act[k % 2][k] = 1;
        }

        const ArchDef arch = dickson_arch(n);
        expect_matrix(arch.Acaps, branch_table(nodes, caps));
        expect_matrix(arch.Asw, branch_table(nodes, switches));
        expect_matrix(arch.Asw_act, act);

        // Odd counts have one phase-0 switch more; even counts split evenly.
        unsigned closed[2] = {0, 0};
        for (unsigned p = 0; p < 2; ++p) {
            for (unsigned c = 0; c < arch.Asw_act.ncols(); ++c) {
                closed[p] += eq(arch.Asw_act.get(p, c), integer(1)) ? 1 : 0;
            }
        }
        EXPECT_EQ(closed[0], closed[1] + (n % 2 == 1 ? 1 : 0));
    }
}

TEST(DicksonArch, FewerThanTwoCapacitorsAreRejected)
{
    for (int n : {1, 0, -5}) {
        try {
            (void)dickson_arch(n);
            ADD_FAILURE() << "n_caps = " << n << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "dickson_arch requires n_caps >= 2");
        }
    }
}

}  // namespace
