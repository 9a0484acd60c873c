// End-to-end analysis of generated converters: architecture, both phases
// with their trees and cut-sets, and the charge solve.

#include "dickson_hybrid_topology.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TopologySymbolic(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The symbol, duty and symbol list are built once, outside the timed loop, so each iteration
    // times only the analysis.
    const algebra::Symbol D = algebra::symbol("D");
    const algebra::Expression duty(D.expr());
    const algebra::SymbolList symbols{D};
    for (auto _ : state) {
        Topology t = dickson_hybrid_topology(n, duty, symbols, true, false);
        benchmark::DoNotOptimize(t);
    }
}

// The same analysis with the duty fixed at the number 0.5, for comparison with the symbolic run at
// equal sizes.
void BM_TopologyNumeric(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Topology t = dickson_hybrid_topology(n, 0.5, true, false);
        benchmark::DoNotOptimize(t);
    }
}

}  // namespace

// The argument is the capacitor count passed to dickson_hybrid_topology; 39 and 40 set an odd
// count beside an even one.
BENCHMARK(BM_TopologySymbolic)->Arg(5)->Arg(10)->Arg(20)->Arg(39)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologyNumeric)->Arg(5)->Arg(10)->Arg(20)->Arg(39)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
