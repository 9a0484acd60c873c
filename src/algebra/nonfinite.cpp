// Floating numbers beyond the double range: the engine's operations made safe
// against floating overflow, and the folding of the non-finite atoms (NaN and
// the infinities) by IEEE arithmetic wherever they end up in an expression.

#include "internal.h"

#include <cstddef>

namespace algebra::detail {

namespace {

// ---- Overflow: redo in long floats, round back --------------------------------
//
// CLN's double floats have the IEEE exponent range but no infinities, so a
// coefficient that outgrows it raises floating_point_overflow_exception.
// Between two numbers the layer computes in C++ doubles and never meets this;
// inside the engine's own arithmetic (coefficients of sums and products,
// powers, expansion) it can.  There the operation is redone with every
// floating number widened to a long float, which keeps the value, and each
// floating number of the result is rounded to the nearest double or to an
// infinity.  The widened operation runs only after an overflow, so ordinary
// arithmetic pays nothing for it.

ex widen(const ex& e);

struct Widen : GiNaC::map_function {
    ex operator()(const ex& e) override { return widen(e); }
};

cln::cl_R widen_real(const cln::cl_R& x)
{
    if (cln::instanceof(x, cln::cl_RA_ring)) {
        return x;
    }
    return cln::cl_float(x, cln::float_format_lfloat_min);
}

// Every floating number of e as a long float.
ex widen(const ex& e)
{
    if (is<numeric>(e)) {
        const numeric& n = ex_to<numeric>(e);
        if (n.is_crational()) {
            return e;
        }
        const cln::cl_N z = n.to_cl_N();
        return numeric(cln::complex(widen_real(cln::realpart(z)), widen_real(cln::imagpart(z))));
    }
    if (e.nops() == 0) {
        return e;
    }
    Widen w;
    return e.map(w);
}

// Every floating number of e rounded back to a double, +inf or -inf where it
// lies beyond the double range (complex ones beyond it become NaN, as in the
// layer's complex arithmetic).  Exact numbers stay exact.  Sums, products and
// powers are rebuilt with the layer's arithmetic, so that a coefficient that
// rounds to 0.0 stays a floating zero and the atoms fold.
ex narrow(const ex& e)
{
    if (is<numeric>(e)) {
        const numeric& n = ex_to<numeric>(e);
        if (n.is_crational()) {
            return e;
        }
        if (n.is_real()) {
            return make_double(n.to_double());
        }
        return make_complex_double({n.real().to_double(), n.imag().to_double()});
    }
    const std::size_t n = e.nops();
    if (n == 0) {
        return e;
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        ex acc = narrow(e.op(0));
        for (std::size_t i = 1; i < n; ++i) {
            acc = is<GiNaC::add>(e) ? ex_add(acc, narrow(e.op(i))) : ex_mul(acc, narrow(e.op(i)));
        }
        return acc;
    }
    if (is<GiNaC::power>(e)) {
        const ex base = narrow(e.op(0));
        const ex& exponent = e.op(1);
        if (is<numeric>(exponent) && ex_to<numeric>(exponent).is_integer()) {
            return ex_pow(base, ex_to<numeric>(exponent).to_long());
        }
        return folded(engine_pow(base, exponent));
    }
    return e;
}

// Nested fallbacks: rebuilding a rounded result can in principle overflow
// again (two coefficients that were apart become equal once rounded and are
// then added).  Each level removes such a coincidence, so the depth stays
// tiny; the bound only guarantees that the recursion ends.
int fallback_depth = 0;

struct FallbackLevel {
    FallbackLevel() { ++fallback_depth; }
    ~FallbackLevel() { --fallback_depth; }
    FallbackLevel(const FallbackLevel&) = delete;
    FallbackLevel& operator=(const FallbackLevel&) = delete;
};

}  // namespace

ex engine_redo_wide(EngineOp op, const ex& a, const ex& b)
{
    if (fallback_depth >= 4) {
        return nonfinite(NonFinite::nan);
    }
    const FallbackLevel level;
    const ex x = widen(a);
    const ex y = op == EngineOp::expand ? ex() : widen(b);
    ex wide;
    switch (op) {
    case EngineOp::add: wide = x + y; break;
    case EngineOp::mul: wide = x * y; break;
    case EngineOp::div: wide = x / y; break;
    case EngineOp::pow: wide = GiNaC::pow(x, b); break;
    case EngineOp::expand: wide = x.expand(); break;
    }
    return folded(narrow(wide));
}

namespace {

// ---- Folding the non-finite atoms ----------------------------------------------

// What a scan of an expression finds: whether it holds a symbol, and whether
// some part of it is not folded (a part without symbols that is not a number,
// or a sum or product with a non-finite atom beside another number).
struct Scan {
    bool symbolic = false;
    bool unfolded = false;
};

Scan scan(const ex& e)
{
    if (is_num(e)) {
        return {};
    }
    if (is<GiNaC::symbol>(e)) {
        return {true, false};
    }
    Scan out;
    unsigned numbers = 0;
    bool atom = false;
    for (std::size_t i = 0; i < e.nops(); ++i) {
        const ex& op = e.op(i);
        const Scan s = scan(op);
        out.symbolic = out.symbolic || s.symbolic;
        out.unfolded = out.unfolded || s.unfolded;
        if (is_num(op)) {
            ++numbers;
            atom = atom || is_nonfinite(op);
        }
    }
    const bool sum_or_product = is<GiNaC::add>(e) || is<GiNaC::mul>(e);
    if ((sum_or_product && atom && numbers > 1) || (!out.symbolic && e.nops() > 0)) {
        out.unfolded = true;
    }
    return out;
}

ex fold_once(const ex& e);

// A sum or product rebuilt from its folded operands.
ex fold_sum_or_product(const ex& e, bool sum)
{
    GiNaC::exvector ops;
    ops.reserve(e.nops());
    for (std::size_t i = 0; i < e.nops(); ++i) {
        ops.push_back(fold_once(e.op(i)));
    }
    return combine_numbers_first(ops, sum);
}

ex fold_once(const ex& e)
{
    if (is_num(e) || e.nops() == 0 || !has_nonfinite(e)) {
        return e;
    }
    if (is<GiNaC::add>(e)) {
        return fold_sum_or_product(e, true);
    }
    if (is<GiNaC::mul>(e)) {
        return fold_sum_or_product(e, false);
    }
    if (is<GiNaC::power>(e)) {
        const ex base = fold_once(e.op(0));
        const ex& exponent = e.op(1);
        if (is_num(base) && is<numeric>(exponent) && ex_to<numeric>(exponent).is_integer()) {
            return ex_pow(base, ex_to<numeric>(exponent).to_long());
        }
        return engine_pow(base, exponent);
    }
    return e;
}

}  // namespace

ex combine_numbers_first(const GiNaC::exvector& ops, bool sum)
{
    ex number;
    bool has_number = false;
    GiNaC::exvector rest;
    for (const ex& f : ops) {
        if (is_num(f)) {
            number = has_number ? (sum ? ex_add(number, f) : ex_mul(number, f)) : f;
            has_number = true;
        } else {
            rest.push_back(f);
        }
    }
    if (rest.empty()) {
        return has_number ? number : ex(sum ? 0 : 1);
    }
    if (!sum && has_number && is_float_zero(number)) {
        return make_double(0.0);  // as ex_mul: anything times 0.0 is 0.0
    }
    ex r = rest[0];
    for (std::size_t i = 1; i < rest.size(); ++i) {
        r = sum ? engine_add(r, rest[i]) : engine_mul(r, rest[i]);
    }
    if (has_number) {
        r = sum ? engine_add(r, number) : engine_mul(r, number);
    }
    return r;
}

bool has_nonfinite_slow(const ex& e)
{
    for (auto it = e.preorder_begin(); it != e.preorder_end(); ++it) {
        if (is_nonfinite(*it)) {
            return true;
        }
    }
    return false;
}

ex fold_nonfinite_slow(const ex& e)
{
    if (is_num(e) || !has_nonfinite(e)) {
        return e;
    }
    // The engine's rebuilding can leave a new part to fold (a number times a
    // sum is distributed over its terms), so fold until nothing is left; two
    // rounds suffice in practice, and the bound keeps a pathological case finite.
    ex cur = e;
    for (int round = 0; round < 8 && scan(cur).unfolded; ++round) {
        cur = fold_once(cur);
    }
    return cur;
}

}  // namespace algebra::detail
