// The charge-balance solve of generated converters, symbolic in the duty D:
// validation, assembly, the exact solve and the canonical form of every
// result entry.  The cut-set matrices come from the topology analysis and are
// built once, outside the timed loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "algebra.h"
#include "dickson_hybrid_topology.h"
#include "solve_charge_vectors.h"

namespace {

struct ChargeInput {
    std::vector<algebra::DenseMatrix> cutsets;
    unsigned n_caps;
    algebra::DenseMatrix duty;
    algebra::SymbolList symbols;
};

ChargeInput symbolic_input(int n_caps)
{
    const algebra::Symbol D = algebra::symbol("D");
    const Topology t = dickson_hybrid_topology(n_caps, algebra::Expression(D), {D}, true, false);
    return {{t.phase[0].cutset, t.phase[1].cutset}, static_cast<unsigned>(n_caps), t.duty,
            t.ordered_symbols};
}

void BM_SolveChargeVectorsSymbolic(benchmark::State& state)
{
    const ChargeInput in = symbolic_input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ChargeSolution s = solve_charge_vectors(in.cutsets, in.n_caps, in.duty, in.symbols);
        benchmark::DoNotOptimize(s);
    }
}

}  // namespace

BENCHMARK(BM_SolveChargeVectorsSymbolic)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);
