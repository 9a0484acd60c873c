#include "phase_conv.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using algebra::DenseMatrix;
using algebra::Expr;

namespace {

Expr I(int v) { return algebra::integer(v); }

using test_support::br;
using test_support::Branch;
using test_support::expect_matrix_eq;
using test_support::from_rows;
using test_support::incidence;

// A matrix of exact zeros with the listed entries set.
struct Entry {
    unsigned r;
    unsigned c;
    Expr value;
};

DenseMatrix sparse(unsigned rows, unsigned cols, const std::vector<Entry>& entries)
{
    DenseMatrix m(rows, cols);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            m.set(r, c, I(0));
        }
    }
    for (const Entry& e : entries) {
        m.set(e.r, e.c, e.value);
    }
    return m;
}

void expect_invalid(const DenseMatrix& Aelem, const DenseMatrix& Asw, const std::string& message)
{
    try {
        phase_conv(Aelem, Asw);
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

const char* const kNoEndpoint = "phase_conv: switch has no endpoint";
const char* const kRowMismatch = "phase_conv: row dimension mismatch";

}  // namespace

TEST(PhaseConv, ThreeNodeExample)
{
    // s0 joins nodes 0 and 1, s1 grounds node 2; e2 is parallel to s0.
    const DenseMatrix Asw = incidence(3, {br(0, 1), br(2, -1)});
    const DenseMatrix Aelem = incidence(3, {br(0, -1), br(1, 2), br(0, 1)});
    const DenseMatrix Aelem_before = Aelem;
    const DenseMatrix Asw_before = Asw;

    const DenseMatrix out = phase_conv(Aelem, Asw);

    expect_matrix_eq(out, from_rows({{I(1), I(1), I(0)}}));
    expect_matrix_eq(Aelem, Aelem_before);
    expect_matrix_eq(Asw, Asw_before);
}

// The 5-capacitor converter's two phases.  Nodes 0 to 7; capacitors
// (1,3), (2,4), (3,7), (4,6), (5,g); one load per node 1 to 7 carrying the
// phase's duty.  Phase 0 closes (0,1), (2,3), (4,5), (6,g), (5,7) and leaves
// (1,2), (3,4), (5,6), (7,g) open; phase 1 the other way round.
class FiveCapPhases : public ::testing::Test {
protected:
    const Expr D = algebra::symbol("D");
    const Expr notD = algebra::sub(I(1), D);

    std::vector<Branch> elements(const Expr& duty, const std::vector<Branch>& open) const
    {
        std::vector<Branch> b = {br(0, -1), br(1, 3), br(2, 4), br(3, 7), br(4, 6), br(5, -1)};
        for (int node = 1; node <= 7; ++node) {
            b.push_back({node, -1, duty});
        }
        b.insert(b.end(), open.begin(), open.end());
        return b;
    }

    const std::vector<Branch> even_switches = {br(0, 1), br(2, 3), br(4, 5), br(6, -1), br(5, 7)};
    const std::vector<Branch> odd_switches = {br(1, 2), br(3, 4), br(5, 6), br(7, -1)};
};

TEST_F(FiveCapPhases, PhaseZeroJoinsSwitchOnEarlierJoinedRow)
{
    // (5,7) is contracted after (4,5) has joined node 5 into node 4's row:
    // its 1 is found on that joined row.
    const DenseMatrix out =
        phase_conv(incidence(8, elements(D, odd_switches)), incidence(8, even_switches));

    // Columns: 0 supply, 1-5 capacitors, 6-12 loads of nodes 1-7,
    // 13-16 open switches (1,2), (3,4), (5,6), (7,g).
    const DenseMatrix expected = sparse(3, 17,
        {{0, 0, I(1)}, {0, 1, I(1)}, {0, 6, D}, {0, 13, I(1)},
         {1, 1, I(-1)}, {1, 2, I(1)}, {1, 3, I(1)}, {1, 7, D}, {1, 8, D}, {1, 13, I(-1)},
         {1, 14, I(1)},
         {2, 2, I(-1)}, {2, 3, I(-1)}, {2, 4, I(1)}, {2, 5, I(1)}, {2, 9, D}, {2, 10, D},
         {2, 12, D}, {2, 14, I(-1)}, {2, 15, I(1)}, {2, 16, I(1)}});
    expect_matrix_eq(out, expected);
}

TEST_F(FiveCapPhases, PhaseOne)
{
    const DenseMatrix out =
        phase_conv(incidence(8, elements(notD, even_switches)), incidence(8, odd_switches));

    // Rows {0}, {1,2}, {3,4}, {5,6}; node 7 is grounded.  Columns: 0 supply,
    // 1-5 capacitors, 6-12 loads of nodes 1-7, 13-17 open switches (0,1),
    // (2,3), (4,5), (6,g), (5,7).
    const DenseMatrix expected = sparse(4, 18,
        {{0, 0, I(1)}, {0, 13, I(1)},
         {1, 1, I(1)}, {1, 2, I(1)}, {1, 6, notD}, {1, 7, notD}, {1, 13, I(-1)}, {1, 14, I(1)},
         {2, 1, I(-1)}, {2, 2, I(-1)}, {2, 3, I(1)}, {2, 4, I(1)}, {2, 8, notD}, {2, 9, notD},
         {2, 14, I(-1)}, {2, 15, I(1)},
         {3, 4, I(-1)}, {3, 5, I(1)}, {3, 10, notD}, {3, 11, notD}, {3, 15, I(-1)},
         {3, 16, I(1)}, {3, 17, I(1)}});
    expect_matrix_eq(out, expected);
}

TEST(PhaseConv, RowMismatchIsReportedFirst)
{
    expect_invalid(incidence(3, {br(0, 1)}), incidence(2, {br(0, 1)}), kRowMismatch);
    expect_invalid(DenseMatrix(3, 0), DenseMatrix(2, 0), kRowMismatch);
    // A switch without an end in the mismatched call is not reached.
    expect_invalid(incidence(3, {br(0, 1)}), sparse(2, 1, {}), kRowMismatch);
}

TEST(PhaseConv, NoSwitchesCopiesElements)
{
    const Expr D = algebra::symbol("D");
    const DenseMatrix Aelem = incidence(3, {br(0, 1), {2, -1, D}});
    expect_matrix_eq(phase_conv(Aelem, DenseMatrix(3, 0)), Aelem);
}

TEST(PhaseConv, NoElementsStillContracts)
{
    const DenseMatrix out = phase_conv(DenseMatrix(3, 0), incidence(3, {br(0, 1)}));
    EXPECT_EQ(out.nrows(), 2u);
    EXPECT_EQ(out.ncols(), 0u);
    expect_invalid(DenseMatrix(3, 0), sparse(3, 1, {}), kNoEndpoint);
}

TEST(PhaseConv, MinusOneEndAboveKeepsTheOneEndRow)
{
    // -1 at node 0, 1 at node 1: node 1's row survives, now first.
    const Expr D = algebra::symbol("D");
    const DenseMatrix Asw = sparse(3, 1, {{0, 0, I(-1)}, {1, 0, I(1)}});
    const DenseMatrix Aelem = incidence(3, {{0, -1, D}, br(1, 2), br(2, -1)});
    expect_matrix_eq(phase_conv(Aelem, Asw),
                     from_rows({{D, I(1), I(0)}, {I(0), I(-1), I(1)}}));
}

TEST(PhaseConv, SingleEndSwitchGroundsItsNode)
{
    // A lone -1 grounds node 1; a lone 1 grounds node 0.  A load on a
    // grounded node disappears, a branch with a grounded end keeps the other.
    const Expr D = algebra::symbol("D");
    const DenseMatrix Aelem = incidence(3, {br(0, 1), {1, -1, D}, br(2, -1)});
    expect_matrix_eq(phase_conv(Aelem, sparse(3, 1, {{1, 0, I(-1)}})),
                     from_rows({{I(1), I(0), I(0)}, {I(0), I(0), I(1)}}));
    expect_matrix_eq(phase_conv(Aelem, sparse(3, 1, {{0, 0, I(1)}})),
                     from_rows({{I(-1), D, I(0)}, {I(0), I(0), I(1)}}));
}

TEST(PhaseConv, AllNodesGroundedLeavesNoRows)
{
    const DenseMatrix out = phase_conv(incidence(2, {br(0, 1), br(1, -1)}),
                                       incidence(2, {br(0, -1), br(1, -1)}));
    EXPECT_EQ(out.nrows(), 0u);
    EXPECT_EQ(out.ncols(), 2u);
}

TEST(PhaseConv, LastOfSeveralOnesIsTaken)
{
    // 1 at rows 0 and 2, -1 at row 1: rows 2 and 1 are joined into row 2,
    // row 0 stays as it was.
    const DenseMatrix Asw = sparse(3, 1, {{0, 0, I(1)}, {1, 0, I(-1)}, {2, 0, I(1)}});
    const DenseMatrix Aelem = sparse(3, 3, {{0, 0, I(1)}, {1, 1, I(1)}, {2, 2, I(1)}});
    expect_matrix_eq(phase_conv(Aelem, Asw),
                     from_rows({{I(1), I(0), I(0)}, {I(0), I(1), I(1)}}));
}

TEST(PhaseConv, FloatingEntriesAreCarried)
{
    // Element entries are moved and added, never tested: 0.5 on a joined
    // node keeps its kind.
    const Expr half = algebra::real_double(0.5);
    const DenseMatrix Aelem = incidence(2, {{1, -1, half}, {0, -1, half}});
    const DenseMatrix out = phase_conv(Aelem, incidence(2, {br(0, 1)}));
    ASSERT_EQ(out.nrows(), 1u);
    EXPECT_TRUE(algebra::eq(out.get(0, 0), half));
    EXPECT_TRUE(algebra::eq(out.get(0, 1), half));
}

struct NoEndpointCase {
    const char* name;
    unsigned nodes;
    DenseMatrix Asw;
};

TEST(PhaseConv, SwitchWithoutEndpointRaises)
{
    const std::vector<NoEndpointCase> cases = {
        {"floating 1.0 and -1.0", 3,
         sparse(3, 1, {{0, 0, algebra::real_double(1.0)}, {1, 0, algebra::real_double(-1.0)}})},
        {"symbolic ends", 3,
         sparse(3, 1, {{0, 0, algebra::symbol("D")}, {1, 0, algebra::neg(algebra::symbol("D"))}})},
        {"all-zero column", 3, sparse(3, 1, {})},
        {"second switch parallel to the first", 3, incidence(3, {br(0, 1), br(0, 1)})},
        {"parallel, reversed", 3, incidence(3, {br(0, 1), br(1, 0)})},
        {"loop of closed switches", 3, incidence(3, {br(0, 1), br(1, 2), br(2, 0)})},
        {"loop through ground", 3, incidence(3, {br(0, -1), br(1, -1), br(0, 1)})},
        {"more switches than rows", 2, incidence(2, {br(0, -1), br(1, -1), br(1, -1)})},
    };
    for (const NoEndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invalid(incidence(c.nodes, {br(0, -1)}), c.Asw, kNoEndpoint);
    }
}

TEST(PhaseConv, NullEntryRaises)
{
    DenseMatrix Aelem = incidence(2, {br(0, 1)});
    Aelem.set(1, 0, Expr());
    expect_invalid(Aelem, incidence(2, {br(0, -1)}), "phase_conv: null entry");
    expect_invalid(incidence(2, {br(0, 1)}), DenseMatrix(2, 1), "phase_conv: null entry");
}
