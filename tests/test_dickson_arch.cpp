#include "dickson_arch.h"

#include "dickson_matrix.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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

// For many sizes: the capacitor incidence is the generator's table, the
// switch incidence interleaves its two phase tables, and the activation
// marks each switch closed in exactly the phase of the table it came from.
TEST(DicksonArch, InterleavesTheGeneratedTables)
{
    for (int n = 2; n <= 30; ++n) {
        SCOPED_TRACE("n_caps = " + std::to_string(n));
        Table caps, sw1, sw2;
        dickson_matrix(n, false, caps, sw1, sw2);
        const std::size_t switches = sw1[0].size() + sw2[0].size();
        Table sw(sw1.size(), std::vector<int>(switches));
        Table act(2, std::vector<int>(switches));
        for (std::size_t k = 0; k < switches; ++k) {
            const Table& from = k % 2 == 0 ? sw1 : sw2;
            for (std::size_t r = 0; r < sw.size(); ++r) {
                sw[r][k] = from[r][k / 2];
            }
            act[k % 2][k] = 1;
        }
        const ArchDef arch = dickson_arch(n);
        expect_matrix(arch.Acaps, caps);
        expect_matrix(arch.Asw, sw);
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
