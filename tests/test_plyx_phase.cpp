#include "plyx_phase.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "phase_conv.h"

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

// The 5-capacitor converter: 8 nodes, capacitors (1,3), (2,4), (3,7), (4,6),
// (5,g), switch columns (0,1), (1,2), (2,3), (3,4), (4,5), (5,6), (6,g),
// (7,g), (5,7); phase 0 closes the even switch columns, phase 1 the odd ones.
class FiveCapConverter : public ::testing::Test {
protected:
    const Expr D = algebra::symbol("D");
    const DenseMatrix caps =
        incidence(8, {br(1, 3), br(2, 4), br(3, 7), br(4, 6), br(5, -1)});
    const DenseMatrix supply = incidence(8, {br(0, -1)});
    const DenseMatrix even = incidence(8, {br(0, 1), br(2, 3), br(4, 5), br(6, -1), br(5, 7)});
    const DenseMatrix odd = incidence(8, {br(1, 2), br(3, 4), br(5, 6), br(7, -1)});

    DenseMatrix loads(const Expr& duty) const
    {
        std::vector<Branch> b;
        for (int node = 1; node <= 7; ++node) {
            b.push_back({node, -1, duty});
        }
        return incidence(8, b);
    }

    PlyxPhase phase0() const { return PlyxPhase(even, caps, odd, loads(D), 5, {1, 3, 5, 7, 9}, supply); }
    PlyxPhase phase1() const
    {
        return PlyxPhase(odd, caps, even, loads(algebra::sub(I(1), D)), 5, {2, 4, 6, 8}, supply);
    }
};

struct FieldRow {
    std::uint32_t n_on_sw;
    std::uint32_t n_off_sw;
    std::vector<unsigned> sw_idxs;
    unsigned conv_sw_cols;
    unsigned conv_rows;
    unsigned conv_cols;
};

}  // namespace

TEST_F(FiveCapConverter, FieldTable)
{
    const PlyxPhase phases[2] = {phase0(), phase1()};
    const FieldRow rows[2] = {{5, 4, {1, 3, 5, 7, 9}, 18, 3, 17}, {4, 5, {2, 4, 6, 8}, 17, 4, 18}};
    const DenseMatrix on[2] = {even, odd};
    const DenseMatrix off[2] = {odd, even};
    const DenseMatrix load[2] = {loads(D), loads(algebra::sub(I(1), D))};

    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const PlyxPhase& ph = phases[p];
        const FieldRow& want = rows[p];
        EXPECT_EQ(ph.n_caps, 5u);
        EXPECT_EQ(ph.n_loads, 7u);
        EXPECT_EQ(ph.n_on_sw, want.n_on_sw);
        EXPECT_EQ(ph.n_off_sw, want.n_off_sw);
        EXPECT_EQ(ph.sw_idxs, want.sw_idxs);
        expect_matrix_eq(ph.inc_on_sw, on[p]);
        // [supply | caps | on | loads], uncontracted.
        expect_shape(ph.inc_on_conv_sw, 8, want.conv_sw_cols);
        expect_matrix_eq(ph.inc_on_conv_sw, join({supply, caps, on[p], load[p]}));
        // [supply | caps | loads | off], contracted.
        expect_shape(ph.inc_on_conv, want.conv_rows, want.conv_cols);
        expect_matrix_eq(ph.inc_on_conv, phase_conv(join({supply, caps, load[p], off[p]}), on[p]));
        // The graph drops the open-switch columns.
        const DenseMatrix graph = ph.get_on_no_sw();
        expect_shape(graph, want.conv_rows, 13);
        expect_matrix_eq(graph, columns(ph.inc_on_conv, 0, 13));

        // Fields left to the caller start empty.
        expect_shape(ph.graph, 0, 0);
        expect_shape(ph.cutset, 0, 0);
        expect_shape(ph.a_vector, 0, 0);
        EXPECT_TRUE(ph.tree.empty());
        EXPECT_TRUE(ph.symbols.empty());
        EXPECT_TRUE(algebra::eq(ph.duty.get_basic(), I(0)));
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
