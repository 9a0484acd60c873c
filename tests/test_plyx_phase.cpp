#include "plyx_phase.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using algebra::DenseMatrix;
using algebra::Expr;

namespace {

Expr I(int v) { return algebra::integer(v); }

using test_support::br;
using test_support::Branch;
using test_support::incidence;

// Columns [first, first + count) of m.
DenseMatrix columns(const DenseMatrix& m, unsigned first, unsigned count)
{
    DenseMatrix out(m.nrows(), count);
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < count; ++c) {
            out.set(r, c, m.get(r, first + c));
        }
    }
    return out;
}

// Side by side, in the order given.
DenseMatrix join(const std::vector<DenseMatrix>& parts)
{
    unsigned cols = 0;
    for (const DenseMatrix& p : parts) {
        cols += p.ncols();
    }
    DenseMatrix out(parts.front().nrows(), cols);
    unsigned at = 0;
    for (const DenseMatrix& p : parts) {
        for (unsigned r = 0; r < p.nrows(); ++r) {
            for (unsigned c = 0; c < p.ncols(); ++c) {
                out.set(r, at + c, p.get(r, c));
            }
        }
        at += p.ncols();
    }
    return out;
}

using test_support::expect_matrix_eq;

void expect_shape(const DenseMatrix& m, unsigned rows, unsigned cols)
{
    EXPECT_EQ(m.nrows(), rows);
    EXPECT_EQ(m.ncols(), cols);
}

// A converter as the topology analysis hands it to its two phase records:
// node rows, capacitors, and the switches closed in phase 0 (the even switch
// columns) and in phase 1 (the odd ones), each group in column order.
struct Converter {
    unsigned nodes;
    std::uint32_t n_caps;
    std::vector<Branch> caps;
    std::vector<Branch> even_switches;
    std::vector<Branch> odd_switches;
};

// 2 capacitors: capacitors (1,3), (2,g); switches (0,1), (1,2), (2,3), (3,g).
const Converter kTwoCaps = {4, 2, {br(1, 3), br(2, -1)}, {br(0, 1), br(2, 3)}, {br(1, 2), br(3, -1)}};

// 5 capacitors: capacitors (1,3), (2,4), (3,7), (4,6), (5,g); switches (0,1),
// (1,2), (2,3), (3,4), (4,5), (5,6), (6,g), (7,g), (5,7).
const Converter kFiveCaps = {8,
                             5,
                             {br(1, 3), br(2, 4), br(3, 7), br(4, 6), br(5, -1)},
                             {br(0, 1), br(2, 3), br(4, 5), br(6, -1), br(5, 7)},
                             {br(1, 2), br(3, 4), br(5, 6), br(7, -1)}};

// One load per node but node 0, to ground, carrying the phase's duty.
DenseMatrix loads_of(const Converter& cv, const Expr& duty)
{
    std::vector<Branch> b;
    for (int node = 1; node < static_cast<int>(cv.nodes); ++node) {
        b.push_back({node, -1, duty});
    }
    return incidence(cv.nodes, b);
}

// The record of phase p, from closed switches, capacitors, open switches,
// loads, capacitor count, closed-switch numbers and supply, as the topology
// analysis builds it.
PlyxPhase phase_of(const Converter& cv, int p, const Expr& duty)
{
    const std::vector<Branch>& closed = p == 0 ? cv.even_switches : cv.odd_switches;
    const std::vector<Branch>& open = p == 0 ? cv.odd_switches : cv.even_switches;
    std::vector<unsigned> numbers;
    for (unsigned k = 0; k < closed.size(); ++k) {
        numbers.push_back(2 * k + 1 + static_cast<unsigned>(p));
    }
    return PlyxPhase(incidence(cv.nodes, closed), incidence(cv.nodes, cv.caps), incidence(cv.nodes, open),
                     loads_of(cv, duty), cv.n_caps, numbers, incidence(cv.nodes, {br(0, -1)}));
}

// The 5-capacitor converter's phases, for the tests of the record's
// operations.
class FiveCapConverter : public ::testing::Test {
protected:
    const Expr D = algebra::symbol("D");
    const DenseMatrix caps = incidence(8, kFiveCaps.caps);
    const DenseMatrix supply = incidence(8, {br(0, -1)});
    const DenseMatrix even = incidence(8, kFiveCaps.even_switches);
    const DenseMatrix odd = incidence(8, kFiveCaps.odd_switches);

    DenseMatrix loads(const Expr& duty) const { return loads_of(kFiveCaps, duty); }

    PlyxPhase phase0() const { return PlyxPhase(even, caps, odd, loads(D), 5, {1, 3, 5, 7, 9}, supply); }
    PlyxPhase phase1() const
    {
        return PlyxPhase(odd, caps, even, loads(algebra::sub(I(1), D)), 5, {2, 4, 6, 8}, supply);
    }
};

// An incidence matrix row by row in codes: 1, 0 and -1 stand for those exact
// integers, d for the phase's duty.
constexpr int d = 2;
using Codes = std::vector<std::vector<int>>;

DenseMatrix from_codes(const Codes& codes, const Expr& duty)
{
    DenseMatrix m(static_cast<unsigned>(codes.size()), static_cast<unsigned>(codes.front().size()));
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            m.set(r, c, codes[r][c] == d ? duty : I(codes[r][c]));
        }
    }
    return m;
}

struct FieldRow {
    std::uint32_t n_on_sw;
    std::uint32_t n_off_sw;
    std::vector<unsigned> sw_idxs;
    unsigned conv_sw_cols;  // uncontracted: one row per node
    unsigned conv_rows;
    unsigned conv_cols;
    Codes contracted;  // [supply | capacitors | loads | open switches]
};

struct FieldCase {
    const char* name;
    const Converter& converter;
    unsigned graph_cols;
    FieldRow phase[2];
};

// Each closed switch joins its two end nodes into one row (the row of its 1
// end), or takes the row of its one end node away; each row of the
// contracted incidence is the sum of the rows of the nodes it joins.
const FieldCase kFieldCases[] = {
    {"2 capacitors",
     kTwoCaps,
     6,
     {// Nodes {0, 1} and {2, 3}.  Open switches (1,2), (3,g).
      {2, 2, {1, 3}, 8, 2, 8, {{1, 1, 0, d, 0, 0, 1, 0}, {0, -1, 1, 0, d, d, -1, 1}}},
      // Nodes {0} and {1, 2}; node 3 is grounded.  Open switches (0,1), (2,3).
      {2, 2, {2, 4}, 8, 2, 8, {{1, 0, 0, 0, 0, 0, 1, 0}, {0, 1, 1, d, d, 0, -1, 1}}}}},
    {"5 capacitors",
     kFiveCaps,
     13,
     {// Nodes {0, 1}, {2, 3} and {4, 5, 7}; node 6 is grounded.  Open
      // switches (1,2), (3,4), (5,6), (7,g).
      {5,
       4,
       {1, 3, 5, 7, 9},
       18,
       3,
       17,
       {{1, 1, 0, 0, 0, 0, d, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0, -1, 1, 1, 0, 0, 0, d, d, 0, 0, 0, 0, -1, 1, 0, 0},
        {0, 0, -1, -1, 1, 1, 0, 0, 0, d, d, 0, d, 0, -1, 1, 1}}},
      // Nodes {0}, {1, 2}, {3, 4} and {5, 6}; node 7 is grounded.  Open
      // switches (0,1), (2,3), (4,5), (6,g), (5,7).
      {4,
       5,
       {2, 4, 6, 8},
       17,
       4,
       18,
       {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, d, d, 0, 0, 0, 0, 0, -1, 1, 0, 0, 0},
        {0, -1, -1, 1, 1, 0, 0, 0, d, d, 0, 0, 0, 0, -1, 1, 0, 0},
        {0, 0, 0, 0, -1, 1, 0, 0, 0, 0, d, d, 0, 0, 0, -1, 1, 1}}}}},
};

}  // namespace

TEST(PlyxPhase, FieldTable)
{
    const Expr D = algebra::symbol("D");
    const Expr duty[2] = {D, algebra::sub(I(1), D)};
    for (const FieldCase& fc : kFieldCases) {
        const Converter& cv = fc.converter;
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(std::string(fc.name) + ", phase " + std::to_string(p));
            const PlyxPhase ph = phase_of(cv, p, duty[p]);
            const FieldRow& want = fc.phase[p];
            const DenseMatrix on = incidence(cv.nodes, p == 0 ? cv.even_switches : cv.odd_switches);
            EXPECT_EQ(ph.n_caps, cv.n_caps);
            EXPECT_EQ(ph.n_loads, cv.nodes - 1);
            EXPECT_EQ(ph.n_on_sw, want.n_on_sw);
            EXPECT_EQ(ph.n_off_sw, want.n_off_sw);
            EXPECT_EQ(ph.sw_idxs, want.sw_idxs);
            expect_matrix_eq(ph.inc_on_sw, on);
            // [supply | caps | on | loads], uncontracted.
            expect_shape(ph.inc_on_conv_sw, cv.nodes, want.conv_sw_cols);
            expect_matrix_eq(ph.inc_on_conv_sw, join({incidence(cv.nodes, {br(0, -1)}),
                                                      incidence(cv.nodes, cv.caps), on,
                                                      loads_of(cv, duty[p])}));
            // [supply | caps | loads | off], contracted.
            const DenseMatrix contracted = from_codes(want.contracted, duty[p]);
            expect_shape(ph.inc_on_conv, want.conv_rows, want.conv_cols);
            expect_matrix_eq(ph.inc_on_conv, contracted);
            // The graph drops the open-switch columns.
            const DenseMatrix graph = ph.get_on_no_sw();
            expect_shape(graph, want.conv_rows, fc.graph_cols);
            expect_matrix_eq(graph, columns(contracted, 0, fc.graph_cols));

            // Fields left to the caller start empty.
            expect_shape(ph.graph, 0, 0);
            expect_shape(ph.cutset, 0, 0);
            expect_shape(ph.a_vector, 0, 0);
            EXPECT_TRUE(ph.tree.empty());
            EXPECT_TRUE(ph.symbols.empty());
            EXPECT_TRUE(algebra::eq(ph.duty.get_basic(), I(0)));
        }
    }
}

TEST_F(FiveCapConverter, GraphRowsOfPhaseZero)
{
    // Row of nodes {0, 1}: supply, capacitor (1,3) and the load of node 1.
    const DenseMatrix g = phase0().get_on_no_sw();
    for (unsigned c = 0; c < 13; ++c) {
        const Expr want = c == 0 || c == 1 ? I(1) : c == 6 ? D : I(0);
        EXPECT_TRUE(algebra::eq(g.get(0, c), want)) << "column " << c;
    }
}

TEST_F(FiveCapConverter, GetOnNoSwLeavesRecordUnchanged)
{
    const PlyxPhase ph = phase0();
    const DenseMatrix conv = ph.inc_on_conv;
    const DenseMatrix first = ph.get_on_no_sw();
    const DenseMatrix second = ph.get_on_no_sw();
    expect_matrix_eq(first, second);
    expect_matrix_eq(ph.inc_on_conv, conv);
    EXPECT_EQ(ph.n_off_sw, 4u);
}

TEST_F(FiveCapConverter, CopiesAreIndependentValues)
{
    PlyxPhase source = phase0();
    source.set_a_vector(DenseMatrix(6, 7));
    // A copy made while a_vector is still unstored, as the phase list does.
    const PlyxPhase fresh = phase1();
    PlyxPhase fresh_copy = fresh;
    expect_shape(fresh_copy.a_vector, 0, 0);

    PlyxPhase copy = source;
    const DenseMatrix small = {{I(1), I(2), I(3)}, {I(4), I(5), I(6)}};
    copy.set_a_vector(small);
    copy.tree = {0, 1, 2};
    copy.duty = algebra::Expression(D);

    expect_shape(source.get_a_vector(), 6, 7);
    EXPECT_TRUE(source.tree.empty());
    EXPECT_TRUE(algebra::eq(source.duty.get_basic(), I(0)));
    expect_matrix_eq(copy.get_a_vector(), small);
    expect_matrix_eq(copy.inc_on_conv, source.inc_on_conv);
}

TEST_F(FiveCapConverter, SetAVectorReplaces)
{
    PlyxPhase ph = phase0();
    ph.set_a_vector(DenseMatrix(6, 7));
    const DenseMatrix small = {{I(1), I(2), I(3)}, {I(4), I(5), I(6)}};
    ph.set_a_vector(small);
    expect_matrix_eq(ph.get_a_vector(), small);
    EXPECT_EQ(&ph.get_a_vector(), &ph.a_vector);
}

TEST_F(FiveCapConverter, CapsCountIsTakenAsGiven)
{
    const PlyxPhase ph(even, caps, odd, loads(D), 7, {1, 3, 5, 7, 9}, supply);
    EXPECT_EQ(ph.n_caps, 7u);
    expect_shape(ph.inc_on_conv_sw, 8, 18);
    expect_shape(ph.get_on_no_sw(), 3, 13);
}

TEST(PlyxPhase, NoClosedSwitches)
{
    const DenseMatrix supply = incidence(3, {br(0, -1)});
    const DenseMatrix caps = incidence(3, {br(0, 1)});
    const DenseMatrix loads = incidence(3, {br(1, -1), br(2, -1)});
    const DenseMatrix off = incidence(3, {br(1, 2)});
    const PlyxPhase ph(DenseMatrix(3, 0), caps, off, loads, 1, {}, supply);
    EXPECT_EQ(ph.n_on_sw, 0u);
    expect_shape(ph.inc_on_sw, 3, 0);
    EXPECT_TRUE(ph.sw_idxs.empty());
    expect_matrix_eq(ph.inc_on_conv_sw, join({supply, caps, loads}));
    expect_matrix_eq(ph.inc_on_conv, join({supply, caps, loads, off}));
    expect_matrix_eq(ph.get_on_no_sw(), join({supply, caps, loads}));
}

TEST(PlyxPhase, NoOpenSwitches)
{
    const DenseMatrix supply = incidence(3, {br(0, -1)});
    const DenseMatrix caps = incidence(3, {br(0, 2)});
    const DenseMatrix loads = incidence(3, {br(1, -1), br(2, -1)});
    const PlyxPhase ph(incidence(3, {br(1, 2)}), caps, DenseMatrix(3, 0), loads, 1, {2}, supply);
    EXPECT_EQ(ph.n_off_sw, 0u);
    expect_shape(ph.inc_on_conv, 2, 4);
    expect_matrix_eq(ph.get_on_no_sw(), ph.inc_on_conv);
}

struct CtorErrorCase {
    const char* name;
    DenseMatrix on;
    DenseMatrix caps;
    DenseMatrix off;
    DenseMatrix loads;
    DenseMatrix supply;
    const char* message;
};

TEST(PlyxPhase, ConstructorChecksInOrder)
{
    const DenseMatrix on = incidence(3, {br(0, 1)});
    const DenseMatrix caps = incidence(3, {br(1, 2)});
    const DenseMatrix off = incidence(3, {br(2, -1)});
    const DenseMatrix loads = incidence(3, {br(1, -1)});
    const DenseMatrix supply = incidence(3, {br(0, -1)});
    const char* const kSupply = "Plyx_Phase: supply must be one branch";
    const char* const kRows = "Plyx_Phase: row dimension mismatch";

    const std::vector<CtorErrorCase> cases = {
        {"supply of two columns, rows also differ", on, incidence(2, {br(0, 1)}), off, loads,
         incidence(3, {br(0, -1), br(1, -1)}), kSupply},
        {"supply of no columns", on, caps, off, loads, DenseMatrix(3, 0), kSupply},
        {"capacitor rows differ", on, incidence(4, {br(1, 2)}), off, loads, supply, kRows},
        {"closed switches one row short", incidence(2, {br(0, 1)}), caps, off, loads, supply,
         kRows},
        {"load rows differ", on, caps, off, incidence(2, {br(1, -1)}), supply, kRows},
        {"open-switch rows differ", on, caps, incidence(4, {br(2, -1)}), loads, supply, kRows},
        {"contraction failure passes through", incidence(3, {br(0, 1), br(1, 0)}), caps, off,
         loads, supply, "phase_conv: switch has no endpoint"},
    };
    for (const CtorErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PlyxPhase ph(c.on, c.caps, c.off, c.loads, 1, {1}, c.supply);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}
