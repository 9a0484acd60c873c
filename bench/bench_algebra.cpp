// The exact solve and determinant on systems shaped like a converter's charge
// system: a sparse 0/±1 matrix of size n and about n/2 right-hand sides that
// are linear in the duty D.

#include "algebra.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace algebra;

struct System {
    DenseMatrix a;
    DenseMatrix b;
};

System make_system(unsigned n)
{
    std::mt19937 rng(12345u + n);
    std::uniform_int_distribution<int> sign(0, 1);
    std::uniform_int_distribution<unsigned> col(0, n - 1);
    std::uniform_int_distribution<int> coeff(-2, 2);
    System s{DenseMatrix(n, n), DenseMatrix(n, n / 2 + 1)};
    const Expr zero = integer(0);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            s.a.set(i, j, zero);
        }
        s.a.set(i, i, integer(sign(rng) ? 1 : -1));
        for (int k = 0; k < 3; ++k) {
            s.a.set(i, col(rng), integer(sign(rng) ? 1 : -1));
        }
    }
    const Expr d = symbol("D");
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < s.b.ncols(); ++j) {
            s.b.set(i, j, sign(rng) ? zero : add(integer(coeff(rng)), mul(integer(coeff(rng)), d)));
        }
    }
    return s;
}

void BM_Determinant(benchmark::State& state)
{
    const System s = make_system(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(det_berkowitz(s.a));
    }
}
BENCHMARK(BM_Determinant)->Arg(12)->Arg(42)->Arg(82)->Unit(benchmark::kMillisecond);

void BM_FractionFreeSolve(benchmark::State& state)
{
    const System s = make_system(static_cast<unsigned>(state.range(0)));
    if (is_exact_zero(det_berkowitz(s.a))) {
        state.SkipWithError("singular test system");
        return;
    }
    for (auto _ : state) {
        DenseMatrix x;
        fraction_free_gauss_jordan_solve(s.a, s.b, x, true);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_FractionFreeSolve)->Arg(12)->Arg(42)->Arg(82)->Unit(benchmark::kMillisecond);

}  // namespace
