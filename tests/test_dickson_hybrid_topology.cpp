#include "dickson_hybrid_topology.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using algebra::DenseMatrix;
using algebra::Expr;
using algebra::Expression;
using algebra::SymbolList;
using algebra::add;
using algebra::eq;
using algebra::expand;
using algebra::integer;
using algebra::mul;
using algebra::neg;
using algebra::rational;
using algebra::sub;
using algebra::symbol;

using test_support::same_value_and_kind;

template <typename F>
void expect_invalid_argument(F&& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The charge vectors and ratios of `t` solve the charge balance of the given
// cut-sets of its two phases.
void expect_charge_balance(const Topology& t, const std::vector<DenseMatrix>& cutsets)
{
    ASSERT_EQ(t.phase.size(), 2u);
    ASSERT_EQ(t.phase[0].a_vector.nrows(), static_cast<unsigned>(t.N_caps) + 1);
    test_support::expect_charge_balance(cutsets, {t.phase[0].a_vector, t.phase[1].a_vector},
                                        t.ratio);
}

// ---- The worked runs of small converters -----------------------------------

struct WorkedRun {
    int n;
    unsigned nodes;
    int switches;
    std::vector<unsigned> sw_idxs[2];
    unsigned graph_rows[2];
    std::vector<unsigned> tree[2];
    std::vector<std::pair<long long, long long>> ratio;
};

const WorkedRun kRuns[] = {
    {2, 4, 4, {{1, 3}, {2, 4}}, {2, 2}, {{0, 1}, {0, 1}}, {{3, 4}, {1, 2}, {1, 4}}},
    {3, 6, 7, {{1, 3, 5, 7}, {2, 4, 6}}, {2, 3}, {{0, 1}, {0, 1, 2}},
     {{5, 6}, {1, 2}, {1, 3}, {1, 6}, {1, 6}}},
    {4, 7, 8, {{1, 3, 5, 7}, {2, 4, 6, 8}}, {3, 3}, {{0, 1, 3}, {0, 1, 3}},
     {{7, 8}, {5, 8}, {3, 8}, {1, 4}, {1, 8}, {1, 8}}},
    {5, 8, 9, {{1, 3, 5, 7, 9}, {2, 4, 6, 8}}, {3, 4}, {{0, 1, 2}, {0, 1, 4, 5}},
     {{9, 10}, {7, 10}, {1, 2}, {3, 10}, {1, 5}, {1, 10}, {1, 10}}},
    {6, 9, 10, {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}}, {4, 4}, {{0, 1, 2, 5}, {0, 1, 3, 5}},
     {{11, 12}, {3, 4}, {7, 12}, {5, 12}, {1, 4}, {1, 6}, {1, 12}, {1, 12}}},
    {7, 10, 11, {{1, 3, 5, 7, 9, 11}, {2, 4, 6, 8, 10}}, {4, 5}, {{0, 1, 2, 4}, {0, 1, 3, 6, 7}},
     {{13, 14}, {11, 14}, {9, 14}, {1, 2}, {5, 14}, {3, 14}, {1, 7}, {1, 14}, {1, 14}}},
    {8, 11, 12, {{1, 3, 5, 7, 9, 11}, {2, 4, 6, 8, 10, 12}}, {5, 5},
     {{0, 1, 2, 4, 7}, {0, 1, 3, 5, 7}},
     {{15, 16}, {13, 16}, {11, 16}, {9, 16}, {7, 16}, {5, 16}, {3, 16}, {1, 8}, {1, 16}, {1, 16}}},
};

enum class DutyKind { exact_half, float_half, symbolic };

Topology analyse(int n, DutyKind kind)
{
    switch (kind) {
    case DutyKind::exact_half:
        return dickson_hybrid_topology(n, Expression(rational(1, 2)), SymbolList{}, true, false);
    case DutyKind::float_half:
        return dickson_hybrid_topology(n, 0.5, true, false);
    case DutyKind::symbolic:
        break;
    }
    return dickson_hybrid_topology(n, Expression(symbol("D")), SymbolList{symbol("D")}, true,
                                   false);
}

class WorkedRuns : public ::testing::TestWithParam<DutyKind> {};

TEST_P(WorkedRuns, MatchTheTableOfRuns)
{
    const DutyKind kind = GetParam();
    for (const WorkedRun& run : kRuns) {
        SCOPED_TRACE("n_caps = " + std::to_string(run.n));
        const Topology t = analyse(run.n, kind);
        EXPECT_EQ(t.N_caps, run.n);
        EXPECT_EQ(t.N_sw, run.switches);
        EXPECT_EQ(t.vo_swing, 1.0 / run.n);
        ASSERT_EQ(t.phase.size(), 2u);
        const unsigned columns = 1 + static_cast<unsigned>(run.n) + run.nodes - 1;
        for (unsigned p = 0; p < 2; ++p) {
            SCOPED_TRACE("phase " + std::to_string(p));
            const PlyxPhase& ph = t.phase[p];
            EXPECT_EQ(ph.inc_on_sw.nrows(), run.nodes);
            EXPECT_EQ(ph.n_loads, run.nodes - 1);
            EXPECT_EQ(ph.sw_idxs, run.sw_idxs[p]);
            EXPECT_EQ(ph.graph.nrows(), run.graph_rows[p]);
            EXPECT_EQ(ph.graph.ncols(), columns);
            EXPECT_EQ(ph.tree, run.tree[p]);
            EXPECT_EQ(ph.cutset.nrows(), run.graph_rows[p]);
            EXPECT_EQ(ph.cutset.ncols(), columns);
        }

        ASSERT_EQ(t.ratio.nrows(), run.ratio.size());
        ASSERT_EQ(t.ratio.ncols(), 1u);
        for (unsigned j = 0; j < run.ratio.size(); ++j) {
            const auto [num, den] = run.ratio[j];
            const Expr& r = t.ratio.get(j, 0);
            EXPECT_TRUE(eq(r, t.m_ratios.get(j, 0))) << "output " << j;
            switch (kind) {
            case DutyKind::exact_half:
                // An exact duty keeps the ratios exact rationals.
                EXPECT_TRUE(eq(r, rational(num, den))) << "output " << j << ": " << r;
                break;
            case DutyKind::float_half:
                ASSERT_TRUE(algebra::is_real_double(r)) << "output " << j << ": " << r;
                EXPECT_NEAR(algebra::as_double(r), double(num) / double(den), 1e-12)
                    << "output " << j;
                break;
            case DutyKind::symbolic:
                EXPECT_TRUE(same_value_and_kind(algebra::subs(r, {{symbol("D"), rational(1, 2)}}),
                                                rational(num, den)))
                    << "output " << j << ": " << r;
                break;
            }
        }
    }
}

// The cut-set matrices of the 2- and 5-capacitor converters, phase 0 first,
// columns [supply | capacitors | loads], one row per tree edge: the inverse of
// the graph's tree columns times the graph.  Codes: 1, 0 and -1 are those
// exact integers; dd is the phase's duty (D, or 1 - D in phase 1), nd its
// negation, and zd a zero worked out from duty entries.
constexpr int dd = 2;
constexpr int nd = -2;
constexpr int zd = 3;
using Codes = std::vector<std::vector<int>>;

struct CutsetCase {
    int n;
    Codes cutset[2];
};

const CutsetCase kCutsets[] = {
    {2,
     {// Tree [0, 1], on the graph rows [1, 1, 0, dd, 0, 0] and [0, -1, 1, 0, dd, dd].
      {{1, 0, 1, dd, dd, dd}, {0, 1, -1, zd, nd, nd}},
      // Tree [0, 1], on the graph rows [1, 0, 0, 0, 0, 0] and [0, 1, 1, dd, dd, 0].
      {{1, 0, 0, zd, zd, 0}, {0, 1, 1, dd, dd, 0}}}},
    {5,
     {// Tree [0, 1, 2].
      {{1, 0, 0, 0, 1, 1, dd, dd, dd, dd, dd, 0, dd},
       {0, 1, 0, 0, -1, -1, zd, nd, nd, nd, nd, 0, nd},
       {0, 0, 1, 1, -1, -1, zd, zd, zd, nd, nd, 0, nd}},
      // Tree [0, 1, 4, 5].
      {{1, 0, 0, 0, 0, 0, zd, zd, zd, zd, zd, zd, 0},
       {0, 1, 1, 0, 0, 0, dd, dd, zd, zd, zd, zd, 0},
       {0, 0, 0, 1, 1, 0, dd, dd, dd, dd, zd, zd, 0},
       {0, 0, 0, 1, 0, 1, dd, dd, dd, dd, dd, dd, 0}}}},
};

// The cut-set of a case with the symbolic duty D (a ragged table of codes
// raises std::invalid_argument).
DenseMatrix cutset_over_D(const Codes& codes, unsigned p)
{
    const Expr D = symbol("D");
    const Expr duty = p == 0 ? D : sub(integer(1), D);
    std::vector<std::vector<Expr>> rows;
    for (const std::vector<int>& code_row : codes) {
        std::vector<Expr>& row = rows.emplace_back();
        for (const int code : code_row) {
            row.push_back(code == dd   ? duty
                          : code == nd ? neg(duty)
                          : code == zd ? integer(0)
                                       : integer(code));
        }
    }
    return test_support::from_rows(rows);
}

TEST_P(WorkedRuns, CutSetsOfTwoAndFiveCapacitors)
{
    const DutyKind kind = GetParam();
    for (const CutsetCase& cc : kCutsets) {
        SCOPED_TRACE("n_caps = " + std::to_string(cc.n));
        const Topology t = analyse(cc.n, kind);
        ASSERT_EQ(t.phase.size(), 2u);
        for (unsigned p = 0; p < 2; ++p) {
            SCOPED_TRACE("phase " + std::to_string(p));
            const Codes& codes = cc.cutset[p];
            const DenseMatrix& q = t.phase[p].cutset;
            ASSERT_EQ(q.nrows(), codes.size());
            ASSERT_EQ(q.ncols(), codes.front().size());
            const DenseMatrix over_D = cutset_over_D(codes, p);
            for (unsigned r = 0; r < q.nrows(); ++r) {
                for (unsigned c = 0; c < q.ncols(); ++c) {
                    const int code = codes[r][c];
                    const Expr& e = q.get(r, c);
                    // Integer entries are exact in every run: in the tree
                    // columns they are placed, elsewhere computed from
                    // integers alone.
                    if (code != dd && code != nd && code != zd) {
                        EXPECT_TRUE(eq(e, integer(code))) << "(" << r << ", " << c << "): " << e;
                        continue;
                    }
                    switch (kind) {
                    case DutyKind::exact_half:
                        EXPECT_TRUE(eq(e, code == dd ? rational(1, 2) : code == nd ? rational(-1, 2)
                                                                                  : integer(0)))
                            << "(" << r << ", " << c << "): " << e;
                        break;
                    case DutyKind::float_half:
                        // The substitution combines every entry of a chord
                        // column, and the exact 0 times the floating 0.5 is
                        // 0.0: the zeros of a column holding the duty float.
                        EXPECT_TRUE(
                            eq(e, algebra::real_double(code == dd ? 0.5 : code == nd ? -0.5 : 0.0)))
                            << "(" << r << ", " << c << "): " << e;
                        break;
                    case DutyKind::symbolic:
                        // The chord entries keep the form the elimination
                        // leaves them in: compared by value and kind, not
                        // structurally.
                        EXPECT_TRUE(same_value_and_kind(e, over_D.get(r, c)))
                            << "(" << r << ", " << c << "): " << e;
                        break;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Duties, WorkedRuns,
                         ::testing::Values(DutyKind::exact_half, DutyKind::float_half,
                                           DutyKind::symbolic),
                         [](const ::testing::TestParamInfo<DutyKind>& info) {
                             switch (info.param) {
                             case DutyKind::exact_half: return std::string("ExactHalf");
                             case DutyKind::float_half: return std::string("FloatHalf");
                             case DutyKind::symbolic: return std::string("SymbolD");
                             }
                             return std::string();
                         });

// The 2-capacitor converter over D: its cut-sets are those of the table
// above, and its charge vectors solve their balance by hand.  Output 0, for
// instance: the cut-set rows give c1 = c2 in phase 0 and c1 + c2 = 1 - D over
// both phases, so c1 = c2 = (1 - D)/2, and the supply carries c2 + D.
TEST(DicksonHybridTopology, TwoCapacitorsOverD)
{
    const algebra::Symbol D = symbol("D");
    const Topology t = dickson_hybrid_topology(2, Expression(D.expr()), SymbolList{D}, true, false);
    const Expr h = rational(1, 2);
    const Expr hD = mul(h, D);  // D/2
    const Expr zero = integer(0);
    const std::vector<std::vector<Expr>> expected[2] = {
        {{add(h, hD), h, hD}, {sub(h, hD), h, hD}, {sub(h, hD), sub(h, D), neg(hD)}},
        {{zero, zero, zero}, {sub(hD, h), neg(h), neg(hD)}, {sub(hD, h), sub(D, h), hD}}};
    const Expr ratio[3] = {add(h, hD), h, hD};

    ASSERT_EQ(t.phase.size(), 2u);
    for (unsigned p = 0; p < 2; ++p) {
        const DenseMatrix& a = t.phase[p].a_vector;
        ASSERT_EQ(a.nrows(), 3u);
        ASSERT_EQ(a.ncols(), 3u);
        for (unsigned r = 0; r < 3; ++r) {
            for (unsigned j = 0; j < 3; ++j) {
                EXPECT_TRUE(same_value_and_kind(a.get(r, j), expected[p][r][j]))
                    << "phase " << p << " (" << r << ", " << j << "): " << a.get(r, j);
            }
        }
    }
    ASSERT_EQ(t.ratio.nrows(), 3u);
    for (unsigned j = 0; j < 3; ++j) {
        EXPECT_TRUE(same_value_and_kind(t.ratio.get(j, 0), ratio[j])) << "output " << j;
        EXPECT_TRUE(eq(t.m_ratios.get(j, 0), t.ratio.get(j, 0))) << "output " << j;
    }
}

// ---- The symbolic analysis of the executable's converter -------------------

class FiveCapacitorsOverD : public ::testing::Test {
protected:
    const algebra::Symbol D = symbol("D");
    const Expression duty{D.expr()};
    const Topology t = dickson_hybrid_topology(5, duty, SymbolList{D}, true, false);

    // a + b * D
    Expr affine(Expr a, Expr b) const { return add(std::move(a), mul(std::move(b), D)); }
};

TEST_F(FiveCapacitorsOverD, RatiosAreAffineInTheDuty)
{
    const Expr fifth = rational(1, 5);
    const Expr expected[] = {
        affine(rational(4, 5), fifth),  affine(rational(4, 5), neg(fifth)),
        affine(rational(2, 5), fifth),  affine(rational(2, 5), neg(fifth)),
        fifth,                          affine(fifth, neg(fifth)),
        affine(integer(0), fifth),
    };
    ASSERT_EQ(t.ratio.nrows(), 7u);
    for (unsigned j = 0; j < 7; ++j) {
        EXPECT_TRUE(same_value_and_kind(t.ratio.get(j, 0), expected[j]))
            << "output " << j << ": " << t.ratio.get(j, 0);
        EXPECT_TRUE(eq(t.m_ratios.get(j, 0), t.ratio.get(j, 0))) << "output " << j;
    }
}

TEST_F(FiveCapacitorsOverD, DutyRowAndPhaseDuties)
{
    ASSERT_EQ(t.duty.nrows(), 1u);
    ASSERT_EQ(t.duty.ncols(), 2u);
    const Expr complement = sub(integer(1), D);
    EXPECT_TRUE(eq(t.duty.get(0, 0), D));
    EXPECT_TRUE(eq(t.duty.get(0, 1), complement));
    EXPECT_TRUE(eq(t.phase[0].duty.get_basic(), D));
    EXPECT_TRUE(eq(t.phase[1].duty.get_basic(), complement));
    EXPECT_TRUE(eq(t.phase[1].duty.get_basic(), t.duty.get(0, 1)));
    ASSERT_EQ(t.ordered_symbols.size(), 1u);
    EXPECT_TRUE(eq(t.ordered_symbols[0], D));
}

TEST_F(FiveCapacitorsOverD, PhasesAreFilledFromTheAnalysis)
{
    int closed = 0;
    for (unsigned p = 0; p < 2; ++p) {
        SCOPED_TRACE("phase " + std::to_string(p));
        const PlyxPhase& ph = t.phase[p];
        closed += static_cast<int>(ph.n_on_sw);
        EXPECT_EQ(ph.n_on_sw, ph.sw_idxs.size());
        for (unsigned k : ph.sw_idxs) {
            EXPECT_EQ(k % 2, p == 0 ? 1u : 0u) << "switch " << k;
        }
        ASSERT_EQ(ph.symbols.size(), 1u);
        EXPECT_TRUE(eq(ph.symbols[0], D));

        // Uncontracted incidence [supply | capacitors | closed switches | loads]:
        // the supply leaves node 0, the closed switches are the architecture's
        // columns numbered in sw_idxs, and the load of node c + 1 carries the
        // phase's duty.
        const ArchDef arch = dickson_arch(5);
        const DenseMatrix& full = ph.inc_on_conv_sw;
        const unsigned nodes = arch.Acaps.nrows();
        const unsigned first_load = 1 + 5 + ph.n_on_sw;
        ASSERT_EQ(full.nrows(), nodes);
        ASSERT_EQ(full.ncols(), first_load + nodes - 1);
        const Expr phase_duty = p == 0 ? D.expr() : sub(integer(1), D);
        for (unsigned r = 0; r < nodes; ++r) {
            EXPECT_TRUE(eq(full.get(r, 0), integer(r == 0 ? 1 : 0))) << "supply, node " << r;
            for (unsigned k = 0; k < ph.n_on_sw; ++k) {
                EXPECT_TRUE(eq(full.get(r, 6 + k), arch.Asw.get(r, ph.sw_idxs[k] - 1)))
                    << "closed switch " << k << ", node " << r;
            }
            for (unsigned c = 0; c + 1 < nodes; ++c) {
                EXPECT_TRUE(eq(full.get(r, first_load + c), r == c + 1 ? phase_duty : integer(0)))
                    << "load " << c << ", node " << r;
            }
        }

        // The graph is the record's own view of its contracted incidence.
        const DenseMatrix graph = ph.get_on_no_sw();
        ASSERT_EQ(ph.graph.nrows(), graph.nrows());
        ASSERT_EQ(ph.graph.ncols(), graph.ncols());
        for (unsigned r = 0; r < graph.nrows(); ++r) {
            for (unsigned c = 0; c < graph.ncols(); ++c) {
                EXPECT_TRUE(eq(ph.graph.get(r, c), graph.get(r, c)));
            }
        }
    }
    EXPECT_EQ(closed, t.N_sw);

    // The charge vectors solve the charge balance of the converter's cut-sets,
    // which has one solution: its determinant is -5.
    for (const PlyxPhase& ph : t.phase) {
        ASSERT_EQ(ph.a_vector.nrows(), 6u);
        ASSERT_EQ(ph.a_vector.ncols(), 7u);
    }
    const CutsetCase& five = kCutsets[1];
    ASSERT_EQ(five.n, 5);
    expect_charge_balance(t, {cutset_over_D(five.cutset[0], 0), cutset_over_D(five.cutset[1], 1)});
    // Phase 1's supply cut-set holds the supply alone, so no charge
    // flows through the supply in phase 1.
    for (unsigned j = 0; j < 7; ++j) {
        EXPECT_TRUE(algebra::is_exact_zero(t.phase[1].a_vector.get(0, j))) << "output " << j;
    }
}

// ---- Arguments ------------------------------------------------------------------

TEST(DicksonHybridTopology, UnsupportedOptionsAreReportedFirst)
{
    const algebra::Symbol D = symbol("D");
    const std::string message = "dickson_hybrid_topology: unsupported option";
    // Every combination but the supported one (dc_out without half_point).
    struct Options {
        bool dc_out;
        bool half_point;
    };
    for (const Options& o : {Options{false, false}, Options{true, true}, Options{false, true}}) {
        // Even with a capacitor count of 1 and a symbol list that does not match.
        expect_invalid_argument(
            [&] { (void)dickson_hybrid_topology(1, Expression(D.expr()), SymbolList{}, o.dc_out,
                                                o.half_point); },
            message);
        expect_invalid_argument(
            [&] { (void)dickson_hybrid_topology(1, 0.5, o.dc_out, o.half_point); }, message);
    }
}

TEST(DicksonHybridTopology, SymbolsAreCheckedBeforeTheCapacitorCount)
{
    const algebra::Symbol D = symbol("D");
    const algebra::Symbol E = symbol("E");
    const std::string mismatch = "dickson_hybrid_topology: symbols do not match duty";
    const SymbolList wrong_lists[] = {{}, {E}, {D, E}, {algebra::Symbol()}, {D, D}};
    for (const SymbolList& list : wrong_lists) {
        for (int n : {1, 5}) {
            expect_invalid_argument(
                [&] { (void)dickson_hybrid_topology(n, Expression(D.expr()), list, true, false); },
                mismatch);
        }
    }
    // Two entries for the two free symbols of D + E, each one of them, but
    // one repeated and the other unnamed.
    const Expr d_plus_e = add(D, E);
    for (const SymbolList& list : {SymbolList{D, D}, SymbolList{E, E}}) {
        for (int n : {1, 3}) {
            expect_invalid_argument(
                [&] { (void)dickson_hybrid_topology(n, Expression(d_plus_e), list, true, false); },
                mismatch);
        }
    }
    // A number has no free symbols, so a listed symbol does not match it.
    expect_invalid_argument(
        [&] { (void)dickson_hybrid_topology(5, Expression(0.5), SymbolList{D}, true, false); },
        mismatch);

    for (int n : {1, 0, -3}) {
        expect_invalid_argument([&] { (void)dickson_hybrid_topology(n, 0.5, true, false); },
                                "dickson_arch requires n_caps >= 2");
        expect_invalid_argument(
            [&] { (void)dickson_hybrid_topology(n, Expression(D.expr()), SymbolList{D}, true,
                                                false); },
            "dickson_arch requires n_caps >= 2");
    }
}

TEST(DicksonHybridTopology, SymbolOrderIsTheCallers)
{
    const algebra::Symbol D = symbol("D");
    const algebra::Symbol E = symbol("E");
    // A duty over two symbols: D * E.
    const Topology t =
        dickson_hybrid_topology(3, Expression(mul(D, E)), SymbolList{E, D}, true, false);
    for (const SymbolList* list : {&t.ordered_symbols, &t.phase[0].symbols, &t.phase[1].symbols}) {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_TRUE(eq((*list)[0], E));
        EXPECT_TRUE(eq((*list)[1], D));
    }
    // The 3-capacitor ratios at D * E = 1/2 are those of the exact run.
    const algebra::SubsMap at_half{{D, rational(1, 2)}, {E, integer(1)}};
    const std::pair<long long, long long> expected[] = {{5, 6}, {1, 2}, {1, 3}, {1, 6}, {1, 6}};
    ASSERT_EQ(t.ratio.nrows(), 5u);
    for (unsigned j = 0; j < 5; ++j) {
        EXPECT_TRUE(same_value_and_kind(algebra::subs(t.ratio.get(j, 0), at_half),
                                        rational(expected[j].first, expected[j].second)))
            << "output " << j;
    }
}

TEST(DicksonHybridTopology, FloatingDutiesOutOfRangeAreRejectedByTheSolver)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {1.5, -0.5, 1.0000001, -1e-300, inf, -inf}) {
        expect_invalid_argument([&] { (void)dickson_hybrid_topology(5, d, true, false); },
                                "solve_charge_vectors: duty must be in [0,1]");
    }
    expect_invalid_argument(
        [&] { (void)dickson_hybrid_topology(5, std::nan(""), true, false); },
        "solve_charge_vectors: duty phases must sum to one");
}

TEST(DicksonHybridTopology, ExactComplexDutyIsRejectedByTheTreeSearch)
{
    expect_invalid_argument(
        [&] {
            (void)dickson_hybrid_topology(4, Expression(algebra::exact_complex(0, 1)), SymbolList{},
                                          true, false);
        },
        "build_tree: complex graph entries unsupported; use real incidence values");
}

TEST(DicksonHybridTopology, EndpointDutiesComplete)
{
    // At duty 0 every output is fed in phase 1 only, at duty 1 in phase 0
    // only; either way the analysis completes with exact ratios.
    for (int d : {0, 1}) {
        for (int n : {2, 5, 8}) {
            SCOPED_TRACE("duty " + std::to_string(d) + ", n_caps " + std::to_string(n));
            const Topology t =
                dickson_hybrid_topology(n, Expression(integer(d)), SymbolList{}, true, false);
            ASSERT_EQ(t.phase.size(), 2u);
            for (unsigned j = 0; j < t.ratio.nrows(); ++j) {
                EXPECT_TRUE(algebra::is_exact_number(t.ratio.get(j, 0))) << t.ratio.get(j, 0);
            }
        }
    }
}

TEST(DicksonHybridTopology, NumericFormWrapsTheDutyAsAFloat)
{
    const Topology t = dickson_hybrid_topology(2, 0.3, true, false);
    EXPECT_TRUE(t.ordered_symbols.empty());
    EXPECT_TRUE(eq(t.duty.get(0, 0), algebra::real_double(0.3)));
    EXPECT_TRUE(eq(t.duty.get(0, 1), sub(integer(1), algebra::real_double(0.3))));
    EXPECT_TRUE(eq(t.phase[0].duty.get_basic(), algebra::real_double(0.3)));
    EXPECT_EQ(t.vo_swing, 0.5);
}

// ---- Structure over many sizes ---------------------------------------------

// Finds the root of x, with path halving.
unsigned find_root(std::vector<unsigned>& parent, unsigned x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Checks that `tree` lists a spanning tree of the graph whose nodes are the
// rows of `graph` plus ground and whose edges are its columns: a column with
// one entry joins its node to ground, one with two entries of opposite sign
// joins those nodes.
void expect_spanning_tree(const DenseMatrix& graph, const std::vector<unsigned>& tree)
{
    const unsigned nodes = graph.nrows();
    const unsigned ground = nodes;
    ASSERT_EQ(tree.size(), nodes) << "a spanning tree over nodes and ground has one edge per row";
    std::vector<unsigned> parent(nodes + 1);
    std::iota(parent.begin(), parent.end(), 0u);
    for (unsigned e : tree) {
        ASSERT_LT(e, graph.ncols());
        std::vector<unsigned> ends;
        Expr sum = integer(0);
        for (unsigned r = 0; r < nodes; ++r) {
            if (!algebra::is_exact_zero(graph.get(r, e))) {
                ends.push_back(r);
                sum = add(sum, graph.get(r, e));
            }
        }
        ASSERT_TRUE(ends.size() == 1 || ends.size() == 2) << "edge " << e;
        if (ends.size() == 1) {
            ends.push_back(ground);
        } else {
            EXPECT_TRUE(algebra::is_exact_zero(sum)) << "edge " << e << " is no two-node branch";
        }
        const unsigned a = find_root(parent, ends[0]);
        const unsigned b = find_root(parent, ends[1]);
        ASSERT_NE(a, b) << "edge " << e << " closes a cycle";
        parent[a] = b;
    }
    // n edges over n + 1 vertices without a cycle reach every vertex.
    const unsigned root = find_root(parent, ground);
    for (unsigned v = 0; v < nodes; ++v) {
        EXPECT_EQ(find_root(parent, v), root) << "node " << v << " is not reached";
    }
}

// Capacitor counts 2 to 60, in ranges of about equal cost so that they can
// run side by side.
class StructureOverSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(StructureOverSizes, TreesChargesAndRatiosHold)
{
    for (int n = GetParam().first; n <= GetParam().second; ++n) {
        SCOPED_TRACE("n_caps = " + std::to_string(n));
        const Topology t =
            dickson_hybrid_topology(n, Expression(rational(1, 2)), SymbolList{}, true, false);
        ASSERT_EQ(t.phase.size(), 2u);
        EXPECT_EQ(t.phase[0].graph.nrows() + t.phase[1].graph.nrows(), static_cast<unsigned>(n) + 2);
        EXPECT_EQ(static_cast<int>(t.phase[0].n_on_sw + t.phase[1].n_on_sw), t.N_sw);
        for (unsigned p = 0; p < 2; ++p) {
            SCOPED_TRACE("phase " + std::to_string(p));
            expect_spanning_tree(t.phase[p].graph, t.phase[p].tree);
        }
        expect_charge_balance(t, {t.phase[0].cutset, t.phase[1].cutset});
        for (unsigned j = 0; j < t.ratio.nrows(); ++j) {
            ASSERT_TRUE(algebra::is_exact_number(t.ratio.get(j, 0)));
            const double r = algebra::as_double(t.ratio.get(j, 0));
            EXPECT_GE(r, 0.0) << "output " << j;
            EXPECT_LE(r, 1.0) << "output " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StructureOverSizes,
                         ::testing::Values(std::pair{2, 35}, std::pair{36, 45}, std::pair{46, 53},
                                           std::pair{54, 60}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return "From" + std::to_string(info.param.first) + "To" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
