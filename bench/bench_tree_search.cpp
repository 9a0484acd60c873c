// The spanning-path tree search on the phase graphs of generated converters.
// The phase-1 graphs of odd capacitor counts are the hard case: from the
// supply the search first walks into the ladder from ground and must back
// out of many dead ends before it finds the path.  Run at 19, 39 and 79
// capacitors to see how the time grows with the node count.

#include <vector>

#include <benchmark/benchmark.h>

#include "algebra.h"
#include "dickson_hybrid_topology.h"
#include "graph_primitives.h"

namespace {

void search_phase(benchmark::State& state, int phase)
{
    const int n_caps = static_cast<int>(state.range(0));
    const algebra::DenseMatrix graph =
        dickson_hybrid_topology(n_caps, 0.5, true, false).phase[static_cast<unsigned>(phase)].graph;
    for (auto _ : state) {
        std::vector<unsigned> tree = build_tree(graph, 0, {});
        benchmark::DoNotOptimize(tree);
    }
    state.counters["nodes"] = graph.nrows() + 1;
    state.counters["branches"] = graph.ncols();
}

void BM_BuildTreePhase1(benchmark::State& state)
{
    search_phase(state, 1);
}

void BM_BuildTreePhase0(benchmark::State& state)
{
    search_phase(state, 0);
}

}  // namespace

BENCHMARK(BM_BuildTreePhase1)->Arg(19)->Arg(39)->Arg(79)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTreePhase0)->Arg(19)->Arg(39)->Arg(79)->Unit(benchmark::kMicrosecond);
