// The exact solve and determinant on systems shaped like a converter's charge
// system: a sparse 0/±1 matrix of size n and about n/2 right-hand sides that
// are linear in the duty D; and the arithmetic, substitution and
// normalisation of expressions with floating coefficients.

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

// One pass of each floating workload below, kept out of line so that a
// profiler (callgrind --toggle-collect) can count a pass on its own.

[[gnu::noinline]] Expr float_chain_pass(const Expr& d, const Expr& e)
{
    const Expr decay = real_double(0.999);
    const Expr gain = real_double(1e-5);
    Expr acc = d;
    for (int step = 0; step < 20000; ++step) {
        acc = add(mul(acc, decay), mul(e, gain));
    }
    return acc;
}

[[gnu::noinline]] void float_subs_pass(const Expr& p, const SubsMap& at)
{
    for (int k = 0; k < 50; ++k) {
        benchmark::DoNotOptimize(subs(p, at));
    }
}

[[gnu::noinline]] void float_simplify_pass(const Expr& q)
{
    for (int k = 0; k < 50; ++k) {
        benchmark::DoNotOptimize(simplify(q));
    }
}

// add and mul with floating coefficients, one small step at a time: starting
// from D, 20,000 steps of acc = acc * 0.999 + E * 1e-5, as a time-stepping
// loop over a symbolic state does.  The sum keeps two terms throughout, so
// this measures the cost per operation on a floating coefficient.  One
// iteration is the whole chain.
void BM_FloatChain(benchmark::State& state)
{
    const Expr d = symbol("D");
    const Expr e = symbol("E");
    for (auto _ : state) {
        benchmark::DoNotOptimize(float_chain_pass(d, e));
    }
}
BENCHMARK(BM_FloatChain)->Unit(benchmark::kMillisecond);

// Substitution of a floating value into a polynomial with floating
// coefficients: (0.3 + D + 0.5 E)^10 expanded (66 terms), D = 0.5, which
// folds every term into a polynomial in E.  One iteration is 50 calls.
void BM_FloatSubs(benchmark::State& state)
{
    const Symbol d = symbol("D");
    const Expr e = symbol("E");
    const Expr p = expand(pow(add(add(real_double(0.3), d), mul(real_double(0.5), e)), 10));
    const SubsMap at{{d, real_double(0.5)}};
    for (auto _ : state) {
        float_subs_pass(p, at);
    }
}
BENCHMARK(BM_FloatSubs)->Unit(benchmark::kMillisecond);

// Rational normalisation of a quotient with floating coefficients far apart
// in magnitude: (0.3 D + 1e-5) / (E D + 1e10).  One iteration is 50 calls.
void BM_FloatSimplify(benchmark::State& state)
{
    const Expr d = symbol("D");
    const Expr e = symbol("E");
    const Expr q = div(add(mul(real_double(0.3), d), real_double(1e-5)), add(mul(e, d), real_double(1e10)));
    for (auto _ : state) {
        float_simplify_pass(q);
    }
}
BENCHMARK(BM_FloatSimplify)->Unit(benchmark::kMillisecond);

}  // namespace
