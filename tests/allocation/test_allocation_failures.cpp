// Running out of memory inside an analysis reaches its caller as
// std::bad_alloc, whichever allocation fails (operator new, or the memory of
// the engine's numbers) and wherever in the call: never as a message of the
// analysis (a singular system, a tree that spans nothing) and never as the
// engine's own exception type.  The call after a failure gives the same
// results as before it.
//
// The duties are numbers: with a symbolic one, the engine leaks the
// expression node it is building when an allocation fails while it evaluates
// that node, and the leak checker of the sanitizer build would report it.

#include "dickson_hybrid_topology.h"
#include "graph_primitives.h"
#include "solve_charge_vectors.h"

#include "algebra/number_memory.h"
#include "fault_injection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using algebra::DenseMatrix;
using algebra::Expr;
using fault_injection::Source;

using Results = std::vector<Expr>;

Expr I(int v) { return algebra::integer(v); }
Expr Q(int p, int q) { return algebra::rational(p, q); }
Expr F(double v) { return algebra::real_double(v); }

void append(Results& out, const DenseMatrix& m)
{
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            out.push_back(m.get(r, c));
        }
    }
}

// Equal by value: an exact difference must be 0, a floating one tiny.
bool near(const Expr& actual, const Expr& expected)
{
    if (!algebra::is_number(actual)) {
        return false;
    }
    const Expr d = algebra::sub(actual, expected);
    if (algebra::is_exact_number(d)) {
        return algebra::is_exact_zero(d);
    }
    return algebra::is_real_double(d) && std::fabs(algebra::as_double(d)) < 1e-12;
}

// The charge solve of the 2-capacitor converter (supply, two capacitors,
// three loads) at the duty d0; its multipliers m, then both phases' charges.
std::function<Results()> two_capacitor_solve(const Expr& d0)
{
    const Expr d1 = algebra::sub(I(1), d0);
    const Expr md0 = algebra::neg(d0);
    const std::vector<DenseMatrix> cutsets = {
        DenseMatrix{{I(1), I(0), I(1), d0, d0, d0}, {I(0), I(1), I(-1), I(0), md0, md0}},
        DenseMatrix{{I(1), I(0), I(0), I(0), I(0), I(0)}, {I(0), I(1), I(1), d1, d1, I(0)}}};
    const DenseMatrix duty{{d0, d1}};
    return [cutsets, duty] {
        const ChargeSolution s = solve_charge_vectors(cutsets, 2, duty, {});
        Results out;
        append(out, s.m);
        append(out, s.a[0]);
        append(out, s.a[1]);
        return out;
    };
}

// The cut-set matrix of a three-node graph whose load, in the tree, carries
// the floating duty 0.5, so that the elimination divides by it.
std::function<Results()> floating_cutset()
{
    const DenseMatrix a{{I(1), I(-1), I(0), I(1), I(0)},
                        {I(0), I(1), I(-1), I(0), I(0)},
                        {I(0), I(0), I(1), I(-1), F(0.5)}};
    return [a] {
        Results out;
        append(out, fun_cutset(a, {0, 1, 4}));
        return out;
    };
}

// The whole analysis of the 3-capacitor converter at the floating duty 0.5:
// its ratios, then each phase's cut-sets and charges.
Results three_capacitor_topology()
{
    const Topology t = dickson_hybrid_topology(3, 0.5, true, false);
    Results out;
    append(out, t.ratio);
    for (const PlyxPhase& p : t.phase) {
        append(out, p.cutset);
        append(out, p.a_vector);
    }
    return out;
}

struct Call {
    const char* name;
    std::function<Results()> run;
    Results leading;  // the first results, by value
};

std::vector<Call> calls()
{
    return {
        {"charge solve at 1/2", two_capacitor_solve(Q(1, 2)), {Q(3, 4), Q(1, 2), Q(1, 4)}},
        {"charge solve at 0.5", two_capacitor_solve(F(0.5)), {F(0.75), F(0.5), F(0.25)}},
        {"cut-set with a floating entry", floating_cutset(),
         {I(1), I(0), I(-1), I(1), I(0),
          I(0), I(1), I(-1), I(0), I(0),
          I(0), I(0), F(2.0), F(-2.0), I(1)}},
        {"3-capacitor topology at 0.5", three_capacitor_topology,
         {F(5.0 / 6), F(0.5), F(1.0 / 3), F(1.0 / 6), F(1.0 / 6)}},
    };
}

const char* source_name(Source s)
{
    return s == Source::operator_new ? "operator new" : "number memory";
}

}  // namespace

namespace fault_injection {
void PrintTo(Source s, std::ostream* os) { *os << source_name(s); }
}  // namespace fault_injection

namespace {

class AllocationFailure : public ::testing::TestWithParam<Source> {};

// Fails the first allocation of the call, then the second, and so on, until
// a call runs to its end without reaching the one that fails.
TEST_P(AllocationFailure, ReachesTheCallerAsBadAllocAndLeavesNoTrace)
{
    const Source source = GetParam();
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        const Results reference = call.run();
        ASSERT_GE(reference.size(), call.leading.size());
        for (std::size_t i = 0; i < call.leading.size(); ++i) {
            EXPECT_TRUE(near(reference[i], call.leading[i]))
                << "result " << i << ": " << reference[i] << " expected " << call.leading[i];
        }

        long k = 0;
        for (bool finished = false; !finished; ++k) {
            ASSERT_LT(k, 100000) << "the call never finishes";
            bool out_of_memory = false;
            Results results;
            try {
                const fault_injection::Armed armed(source, k);
                results = call.run();
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            } catch (const std::exception& e) {
                FAIL() << "failing " << source_name(source) << " allocation " << k
                       << " raised \"" << e.what() << "\"";
            }
            if (!fault_injection::fired()) {
                finished = true;
            } else {
                // Nothing on the way swallows the failure.
                ASSERT_TRUE(out_of_memory) << "allocation " << k << " failed unnoticed";
                results = call.run();
            }
            // Unchanged, number kinds included.
            ASSERT_EQ(results.size(), reference.size()) << "allocation " << k;
            for (std::size_t i = 0; i < results.size(); ++i) {
                ASSERT_TRUE(algebra::eq(results[i], reference[i]))
                    << "after allocation " << k << ", result " << i << ": " << results[i]
                    << " expected " << reference[i];
            }
        }
        EXPECT_GT(k, 1) << "the call allocates nothing from " << source_name(source);
    }
}

INSTANTIATE_TEST_SUITE_P(BothSources, AllocationFailure,
                         ::testing::Values(Source::operator_new, Source::numbers),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return info.param == Source::operator_new ? "OperatorNew"
                                                                       : "NumberMemory";
                         });

// The allocator in force for the engine's numbers is the library's own from
// the start: it hands out memory that std::free takes back, and an
// impossible request is std::bad_alloc, not the engine's exception.
TEST(NumberAllocator, IsInPlaceBeforeMainAndReportsBadAlloc)
{
    const algebra::detail::NumberAllocator allocate = algebra::detail::number_allocator();
    void* p = allocate(64);
    ASSERT_NE(p, nullptr);
    std::free(p);
    EXPECT_THROW(allocate(fault_injection::impossible_size), std::bad_alloc);
}

}  // namespace
