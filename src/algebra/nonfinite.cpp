// Floating numbers at the ends of the double range: the engine's operations
// kept from floating overflow and from terms that underflow to 0.0 (bounds on
// the numbers an operation combines, and long floats where those reach the
// ends), and the folding of the non-finite atoms (NaN and the infinities) by
// IEEE arithmetic wherever they end up in an expression.

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace algebra::detail {

namespace {

// ---- Overflow: redo in long floats, round back --------------------------------
//
// CLN's double floats have the IEEE exponent range but no infinities, so a
// coefficient that outgrows it raises floating_point_overflow_exception.
// Between two numbers the layer computes in C++ doubles and never meets this;
// inside the engine's own arithmetic (coefficients of sums and products,
// powers, expansion) it can, and the engine leaks the node it was building
// when it does.  So where the bounds below say an operation may overflow, it
// is run instead with every floating number widened to a long float, which
// keeps the value, and each floating number of the result is rounded to the
// nearest double or to an infinity.

// Long floats of 128 bits: a single sum or product of doubles rounded to them
// and then to a double gives the double that IEEE arithmetic gives (twice the
// 53 bits of a double, and 2 more, suffice).
const cln::float_format_t wide_format = cln::float_format_t(128);

// ---- Bounds on the numbers an operation can form ---------------------------------
//
// Read straight from the engine's sums and products (their terms and
// coefficients), which op() would rebuild as new nodes.

struct SeqAccess : GiNaC::expairseq {
    static const GiNaC::epvector& seq_of(const GiNaC::expairseq& s) { return s.*(&SeqAccess::seq); }
    static const ex& coeff_of(const GiNaC::expairseq& s) { return s.*(&SeqAccess::overall_coeff); }
};

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// Whether e holds a floating number anywhere (exponents aside).
bool holds_floating(const ex& e)
{
    if (is<numeric>(e)) {
        return !ex_to<numeric>(e).is_crational();
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            if (holds_floating(p.rest) || (is<GiNaC::add>(e) && holds_floating(p.coeff))) {
                return true;
            }
        }
        return holds_floating(SeqAccess::coeff_of(s));
    }
    if (is<GiNaC::power>(e)) {
        return holds_floating(e.op(0));
    }
    return false;
}

bool is_floating_coefficient(const ex& c) { return !ex_to<numeric>(c).is_crational(); }

// Whether a sum has a floating coefficient or constant.
bool sum_has_floating(const ex& e)
{
    const auto& s = ex_to<GiNaC::expairseq>(e);
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        if (is_floating_coefficient(p.coeff)) {
            return true;
        }
    }
    return is_floating_coefficient(SeqAccess::coeff_of(s));
}

// Whether any number an operation combines with e as operand is floating: a
// quick test before the bounds, which most operations with exact operands
// need not compute.
bool top_has_floating(const ex& e)
{
    if (is<numeric>(e)) {
        return is_floating_coefficient(e);
    }
    if (is<GiNaC::add>(e)) {
        return sum_has_floating(e);
    }
    if (is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            if (is<GiNaC::add>(p.rest) && p.coeff.is_equal(ex(1)) && sum_has_floating(p.rest)) {
                return true;
            }
        }
        return is_floating_coefficient(SeqAccess::coeff_of(s));
    }
    return false;
}

// The exact 1 or -1.
bool is_unit(const ex& e)
{
    return is<numeric>(e) && ex_to<numeric>(e).is_rational() &&
           cln::abs(cln::the<cln::cl_RA>(ex_to<numeric>(e).to_cl_N())) == 1;
}

// The largest log2 bound of a magnitude that the engine's arithmetic may form
// and still be sure to round below the top of the double range.
constexpr double top = 1023;
// The smallest log2 bound of a magnitude that is sure to round to a normal
// double rather than to zero.
constexpr double bottom = -1021;
constexpr double plus_infinity = std::numeric_limits<double>::infinity();

// log2 bounds of the magnitudes of e's nonzero numbers: every one lies in
// [2^lo, 2^hi].  Bounds from binary exponents and integer lengths, each
// within a factor 2 of the number.
struct Range {
    double hi = minus_infinity;
    double lo = plus_infinity;
    bool floating = false;
    // The largest a sum's floating coefficient can become when the engine
    // strips the sum of its content (see scan_sum).
    double stripped = minus_infinity;
    bool empty() const { return hi == minus_infinity; }
};

void bound_real(const cln::cl_R& x, Range& r)
{
    if (cln::zerop(x)) {
        return;
    }
    if (cln::instanceof(x, cln::cl_RA_ring) && cln::abs(x) == 1) {
        return;  // multiplying by an exact 1 or -1 changes no magnitude
    }
    double upper = 0;
    double lower = 0;
    if (cln::instanceof(x, cln::cl_RA_ring)) {
        const cln::cl_RA q = cln::the<cln::cl_RA>(x);
        const double p = static_cast<double>(cln::integer_length(cln::abs(cln::numerator(q))));
        const double d = static_cast<double>(cln::integer_length(cln::denominator(q)));
        upper = p - d + 1;
        lower = p - d - 1;
    } else {
        r.floating = true;
        const double e = static_cast<double>(cln::float_exponent(cln::the<cln::cl_F>(x)));
        upper = e;
        lower = e - 1;
    }
    r.hi = std::max(r.hi, upper);
    r.lo = std::min(r.lo, lower);
}

void bound_number(const numeric& n, Range& r)
{
    if (n.is_real()) {
        bound_real(cln::the<cln::cl_R>(n.to_cl_N()), r);
        return;
    }
    // Complex products and reciprocals form the squares of the parts
    // (1/z is conj(z) / |z|^2), so a complex number counts with the range of
    // those squares.
    const cln::cl_N z = n.to_cl_N();
    Range parts;
    bound_real(cln::realpart(z), parts);
    bound_real(cln::imagpart(z), parts);
    r.floating = r.floating || parts.floating;
    r.hi = std::max(r.hi, 2 * parts.hi + 1);
    r.lo = std::min(r.lo, 2 * parts.lo - 1);
}

// A sum's coefficients and constant.  Where `stripped`, the sum is a factor
// of a product being formed, and the engine divides it by its content (the
// gcd of its rational coefficients' numerators over the lcm of their
// denominators, (2 x + 2) y becoming 2 (x + 1) y): its floating coefficients
// are then multiplied by up to that lcm.
void scan_sum(const ex& e, Range& r, bool stripped)
{
    const auto& s = ex_to<GiNaC::expairseq>(e);
    Range coefficients;
    double denominators = 0;
    const auto take = [&](const ex& c) {
        const numeric& n = ex_to<numeric>(c);
        bound_number(n, coefficients);
        if (n.is_rational()) {
            const cln::cl_I d = cln::denominator(cln::the<cln::cl_RA>(n.to_cl_N()));
            denominators += static_cast<double>(cln::integer_length(d - 1));  // >= log2 d
        }
    };
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        take(p.coeff);
    }
    take(SeqAccess::coeff_of(s));
    if (stripped && coefficients.floating && denominators > 0) {
        r.stripped = std::max(r.stripped, coefficients.hi + denominators);
    }
    r.hi = std::max(r.hi, coefficients.hi);
    r.lo = std::min(r.lo, coefficients.lo);
    r.floating = r.floating || coefficients.floating;
}

// The numbers of e that an operation with e as operand combines: a number
// itself; the coefficients of a sum's terms and its constant; a product's
// coefficient and those of a sum among its factors, which the engine spreads
// over that sum's terms once the product comes down to it and a number
// ((D + c) E times 1e10 / E is 1e10 D + 1e10 c).  A power's base keeps its
// numbers to itself, and so does a symbol.  `product` says that e is an
// operand of a product or quotient, where sums are stripped of their content.
void scan_top(const ex& e, Range& r, bool product)
{
    if (is<numeric>(e)) {
        bound_number(ex_to<numeric>(e), r);
        return;
    }
    if (is<GiNaC::add>(e)) {
        scan_sum(e, r, product);
        return;
    }
    if (is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            if (is<GiNaC::add>(p.rest) && p.coeff.is_equal(ex(1))) {
                scan_sum(p.rest, r, true);
            }
        }
        bound_number(ex_to<numeric>(SeqAccess::coeff_of(s)), r);
    }
}

// The stripping bound of every sum that is a factor of e (e itself if a sum).
void scan_factor_sums(const ex& e, Range& r)
{
    if (is<GiNaC::add>(e)) {
        scan_sum(e, r, true);
    } else if (is<GiNaC::mul>(e)) {
        for (const GiNaC::expair& p : SeqAccess::seq_of(ex_to<GiNaC::expairseq>(e))) {
            if (is<GiNaC::add>(p.rest) && p.coeff.is_equal(ex(1))) {
                scan_sum(p.rest, r, true);
            }
        }
    }
}

// The factors of e with their exponents (none for a number).
void factors_of(const ex& e, int sign, std::vector<std::pair<ex, numeric>>& out)
{
    if (is<numeric>(e)) {
        return;
    }
    if (is<GiNaC::mul>(e)) {
        for (const GiNaC::expair& p : SeqAccess::seq_of(ex_to<GiNaC::expairseq>(e))) {
            out.emplace_back(p.rest, ex_to<numeric>(p.coeff).mul(numeric(sign)));
        }
    } else if (is<GiNaC::power>(e) && is<numeric>(e.op(1))) {
        out.emplace_back(e.op(0), ex_to<numeric>(e.op(1)).mul(numeric(sign)));
    } else {
        out.emplace_back(e, numeric(sign));
    }
}

// The sum that the product a * b^sign comes down to, times a number, once
// the factors they share are merged: the engine then spreads the number over
// that sum's terms.  The exact 0 where the product keeps other factors.
ex spread_sum(const ex& a, const ex& b, int sign)
{
    std::vector<std::pair<ex, numeric>> factors;
    factors_of(a, 1, factors);
    factors_of(b, sign, factors);
    std::vector<std::pair<ex, numeric>> merged;
    for (const auto& factor : factors) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& m) { return m.first.is_equal(factor.first); });
        if (it == merged.end()) {
            merged.push_back(factor);
        } else {
            it->second = it->second.add(factor.second);
        }
    }
    ex only = 0;
    std::size_t left = 0;
    for (const auto& [base, exponent] : merged) {
        if (exponent.is_zero()) {
            continue;
        }
        ++left;
        if (is<GiNaC::add>(base) && exponent.is_equal(numeric(1))) {
            only = base;
        }
    }
    return left == 1 ? only : ex(0);
}

// A product's coefficient alone: what a power or a reciprocal takes of it.
void scan_coefficient(const ex& e, Range& r)
{
    if (is<numeric>(e)) {
        bound_number(ex_to<numeric>(e), r);
    } else if (is<GiNaC::mul>(e)) {
        bound_number(ex_to<numeric>(SeqAccess::coeff_of(ex_to<GiNaC::expairseq>(e))), r);
    }
}

// The terms of e as a sum would hold them: (rest, coefficient) pairs, the
// constant with the rest 1.
std::vector<std::pair<ex, numeric>> terms_of(const ex& e)
{
    std::vector<std::pair<ex, numeric>> out;
    if (is<GiNaC::add>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            out.emplace_back(p.rest, ex_to<numeric>(p.coeff));
        }
        out.emplace_back(ex(1), ex_to<numeric>(SeqAccess::coeff_of(s)));
    } else if (is<numeric>(e)) {
        out.emplace_back(ex(1), ex_to<numeric>(e));
    } else if (is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        out.emplace_back(GiNaC::mul(SeqAccess::seq_of(s), ex(1)), ex_to<numeric>(SeqAccess::coeff_of(s)));
    } else {
        out.emplace_back(e, numeric(1));
    }
    return out;
}

// Whether the sum a + b adds two coefficients beyond the bound: only the
// coefficients of like terms (and the two constants) are added.
bool sum_may_overflow(const ex& a, const ex& b)
{
    const auto ta = terms_of(a);
    const auto tb = terms_of(b);
    for (const auto& [rest_a, ca] : ta) {
        for (const auto& [rest_b, cb] : tb) {
            if (rest_a.is_equal(rest_b)) {
                Range x;
                Range y;
                bound_number(ca, x);
                bound_number(cb, y);
                if (!x.empty() && !y.empty() && !(std::max(x.hi, y.hi) + 1 <= top)) {
                    return true;
                }
            }
        }
    }
    return false;
}

double power_bound(const ex& base, const ex& exponent, double& worst, bool& floating);

// log2 of a bound on the sum of the magnitudes of the coefficients of e's
// expansion; `worst` takes the largest such bound over e's parts, which the
// expansion forms on its way.
double expansion_bound(const ex& e, double& worst, bool& floating)
{
    double b = 0;
    if (is<numeric>(e)) {
        Range r;
        bound_number(ex_to<numeric>(e), r);
        floating = floating || r.floating;
        b = r.hi;
    } else if (is<GiNaC::add>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        const GiNaC::epvector& seq = SeqAccess::seq_of(s);
        double largest = expansion_bound(SeqAccess::coeff_of(s), worst, floating);
        for (const GiNaC::expair& p : seq) {
            largest = std::max(largest, expansion_bound(p.rest, worst, floating) +
                                            expansion_bound(p.coeff, worst, floating));
        }
        b = largest + std::log2(static_cast<double>(seq.size() + 1));
    } else if (is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        b = expansion_bound(SeqAccess::coeff_of(s), worst, floating);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            b += power_bound(p.rest, p.coeff, worst, floating);
        }
    } else if (is<GiNaC::power>(e)) {
        b = power_bound(e.op(0), e.op(1), worst, floating);
    }
    worst = std::max(worst, b);
    return b;
}

double power_bound(const ex& base, const ex& exponent, double& worst, bool& floating)
{
    const double b = expansion_bound(base, worst, floating);
    if (!is<numeric>(exponent) || !ex_to<numeric>(exponent).is_pos_integer()) {
        return 0;  // a denominator: expanded inside, a factor of coefficient 1
    }
    return b * ex_to<numeric>(exponent).to_double();
}

// base^exponent rebuilt: a number base by the layer's own power (IEEE for
// floating and non-finite numbers), any other by the engine.
ex power_of(const ex& base, const ex& exponent)
{
    if (is_num(base) && is<numeric>(exponent) && ex_to<numeric>(exponent).is_integer()) {
        return ex_pow(base, ex_to<numeric>(exponent).to_long());
    }
    return engine_pow(base, exponent);
}

// ---- Widening and narrowing ------------------------------------------------------

ex widen(const ex& e);

struct Widen : GiNaC::map_function {
    ex operator()(const ex& e) override { return widen(e); }
};

cln::cl_R widen_real(const cln::cl_R& x)
{
    if (cln::instanceof(x, cln::cl_RA_ring)) {
        return x;
    }
    return cln::cl_float(x, wide_format);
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
// layer's complex arithmetic).  Exact numbers stay exact.  The result is
// rebuilt with the layer's arithmetic, so a term whose coefficient rounds to
// 0.0 is 0.0 (and drops out of its sum); a sum's terms and a product's
// factors are distinct, so rebuilding them combines no two coefficients and
// takes no new round through the long floats.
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
    if (is<GiNaC::power>(e)) {
        return power_of(narrow(e.op(0)), e.op(1));
    }
    if (!is<GiNaC::add>(e) && !is<GiNaC::mul>(e)) {
        return e;
    }
    const bool sum = is<GiNaC::add>(e);
    ex acc = narrow(e.op(0));
    for (std::size_t i = 1; i < n; ++i) {
        const ex next = narrow(e.op(i));
        acc = sum ? ex_add(acc, next) : ex_mul(acc, next);
    }
    return acc;
}

// Nested fallbacks: folding the non-finite atoms of a rounded result can run
// the engine again, and that can in principle come back here.  Each level
// works on a smaller part, so the depth stays tiny; the bound only guarantees
// that the recursion ends (with NaN, the value of no number).
int fallback_depth = 0;

struct FallbackLevel {
    FallbackLevel() { ++fallback_depth; }
    ~FallbackLevel() { --fallback_depth; }
    FallbackLevel(const FallbackLevel&) = delete;
    FallbackLevel& operator=(const FallbackLevel&) = delete;
};

}  // namespace

bool may_overflow(EngineOp op, const ex& a, const ex& b)
{
    if (op == EngineOp::expand) {
        if (!holds_floating(a)) {
            return false;
        }
        double worst = minus_infinity;
        bool floating = false;
        expansion_bound(a, worst, floating);
        return floating && !(worst <= top);
    }
    // A sum adds the coefficients of like terms; a product multiplies the two
    // operands' coefficients (and spreads a number over a sum); a quotient
    // takes the reciprocal of the divisor's coefficient first, and a power
    // raises a product's coefficient to it, a negative power as the
    // reciprocal of the positive one, which must neither overflow nor
    // underflow to a zero.  Tiny results otherwise only underflow to 0.0,
    // which raises nothing.  Exact arithmetic never overflows.
    if (!top_has_floating(a) && (op == EngineOp::pow || !top_has_floating(b))) {
        return false;  // exact arithmetic does not overflow
    }
    Range ra;
    Range rb;
    switch (op) {
    case EngineOp::add: {
        scan_top(a, ra, false);
        scan_top(b, rb, false);
        if ((!ra.floating && !rb.floating) || ra.empty() || rb.empty()) {
            return false;
        }
        if (std::max(ra.hi, rb.hi) + 1 <= top) {
            return false;
        }
        return sum_may_overflow(a, b);
    }
    case EngineOp::mul:
    case EngineOp::div: {
        // The coefficients multiply (the divisor's inverted first), the sums
        // among the factors are stripped of their content, and where the
        // product comes down to one sum, the coefficient is spread over it.
        const int sign = op == EngineOp::mul ? 1 : -1;
        if (is_unit(a) || is_unit(b)) {
            return false;  // times 1 or -1 changes no magnitude
        }
        scan_coefficient(a, ra);
        scan_coefficient(b, rb);
        Range sums;
        scan_factor_sums(a, sums);
        scan_factor_sums(b, sums);
        // A sum the product may come down to is one of these factors.
        if (!ra.floating && !rb.floating && !sums.floating) {
            return false;
        }
        Range spread;
        const ex sum = spread_sum(a, b, sign);
        if (is<GiNaC::add>(sum)) {
            scan_sum(sum, spread, false);
        }
        const double b_factor = rb.empty() ? 0 : sign > 0 ? rb.hi : -rb.lo;
        const double coefficient = (ra.empty() ? 0 : ra.hi) + b_factor;
        double bound = std::max(sums.stripped, rb.empty() ? minus_infinity : b_factor);
        if (!ra.empty() && !rb.empty()) {
            bound = std::max(bound, coefficient);
        }
        if (!spread.empty() && (!ra.empty() || !rb.empty())) {
            bound = std::max(bound, spread.hi + coefficient);
            // Spread over a sum, a coefficient that underflows to 0.0 stays
            // in it as a term of coefficient 0.0 (the engine checks only
            // products for zero), and a sum of such terms alone is left
            // empty: such products are formed in long floats too.
            const double b_low = rb.empty() ? 0 : sign > 0 ? rb.lo : -rb.hi;
            if (!(spread.lo + (ra.empty() ? 0 : ra.lo) + b_low >= bottom)) {
                return true;
            }
        }
        return !(bound <= top);
    }
    case EngineOp::pow: {
        scan_coefficient(a, ra);
        if (!ra.floating || ra.empty() || !is<numeric>(b)) {
            return false;
        }
        const double n = ex_to<numeric>(b).to_double();
        const double bound = n > 0 ? n * ra.hi : n < 0 ? -n * std::max(ra.hi, -ra.lo) + 2 : minus_infinity;
        return !(bound <= top);
    }
    case EngineOp::expand: break;
    }
    return false;
}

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
        return power_of(fold_once(e.op(0)), e.op(1));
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
