// Structural equality, substitution and normal forms: eq, subs, expand and
// simplify, and the passes between floating and exact numbers that let the
// engine's polynomial arithmetic work on exact coefficients only.

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace algebra {

using namespace detail;

namespace {

// ---- Structural equality ---------------------------------------------------

bool eq_ex(const ex& a, const ex& b)
{
    if (is_nonfinite(a) || is_nonfinite(b)) {
        return a.is_equal(b) && !is_nan_atom(a);
    }
    const bool na = is<numeric>(a);
    const bool nb = is<numeric>(b);
    if (na || nb) {
        if (!(na && nb)) {
            return false;
        }
        const numeric& x = ex_to<numeric>(a);
        const numeric& y = ex_to<numeric>(b);
        if (x.is_crational() != y.is_crational() || x.is_real() != y.is_real()) {
            return false;
        }
        return x.is_equal(y);
    }
    if (&ex_to<GiNaC::basic>(a).get_class_info() != &ex_to<GiNaC::basic>(b).get_class_info() ||
        a.nops() != b.nops()) {
        return false;
    }
    // Equal by the engine's (value-based) comparison, then operand by operand
    // with number kinds told apart.  Operand order is canonical within a run.
    if (!a.is_equal(b)) {
        return false;
    }
    for (std::size_t i = 0; i < a.nops(); ++i) {
        if (!eq_ex(a.op(i), b.op(i))) {
            return false;
        }
    }
    return true;
}

// ---- Substitution ------------------------------------------------------------

// Rebuilds the tree bottom-up with this layer's arithmetic, so that numbers
// meeting after the substitution fold by the floating rule (0.5*E*(1 - D) at
// D = E = 1 is 0.0, as 0.5 * 0 is).  Returns e itself where nothing changed.
ex subs_rec(const ex& e, const GiNaC::exmap& m, bool& changed)
{
    if (is<GiNaC::symbol>(e)) {
        auto it = m.find(e);
        if (it == m.end()) {
            return e;
        }
        changed = true;
        return it->second;
    }
    const std::size_t n = e.nops();
    if (n == 0) {
        return e;
    }
    std::vector<ex> ops;
    ops.reserve(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        ops.push_back(subs_rec(e.op(i), m, any));
    }
    if (!any) {
        return e;
    }
    changed = true;
    // Where a non-finite number takes part, the numbers meet first, so that
    // the result does not depend on the engine's operand order (D*E*inf at
    // D = 0 is E*NaN, not an exact 0 that absorbed the infinity).
    if ((is<GiNaC::add>(e) || is<GiNaC::mul>(e)) &&
        std::any_of(ops.begin(), ops.end(), [](const ex& op) { return has_nonfinite(op); })) {
        return folded(combine_numbers_first(ops, is<GiNaC::add>(e)));
    }
    if (is<GiNaC::add>(e)) {
        ex acc = ops[0];
        for (std::size_t i = 1; i < n; ++i) {
            acc = ex_add(acc, ops[i]);
        }
        return acc;
    }
    if (is<GiNaC::mul>(e)) {
        ex acc = ops[0];
        for (std::size_t i = 1; i < n; ++i) {
            acc = ex_mul(acc, ops[i]);
        }
        return acc;
    }
    if (is<GiNaC::power>(e) && is<numeric>(ops[1]) &&
        ex_to<numeric>(ops[1]).is_integer()) {
        return ex_pow(ops[0], ex_to<numeric>(ops[1]).to_long());
    }
    // No other node kind can hold a symbol in expressions made here.
    return e.subs(m, GiNaC::subs_options::no_pattern);
}

// ---- Normal forms --------------------------------------------------------------

// The rational normal form.  The engine's polynomial arithmetic is meant for
// exact coefficients (with floating ones its gcds can run for minutes), so
// floating numbers are replaced by the exact fractions they hold first, and
// the result's numbers made floating again.
ex normalise(const ex& e)
{
    bool had_float = false;
    const ex exact = exactify(e, had_float);
    const ex n = exact.normal();
    return had_float ? floatify(n) : n;
}

}  // namespace

namespace detail {

// ---- Between floating and exact numbers ---------------------------------------

// Every floating number of e replaced by the exact binary fraction it holds.
ex exactify(const ex& e, bool& had_float)
{
    if (is<numeric>(e)) {
        const numeric& n = ex_to<numeric>(e);
        if (n.is_crational()) {
            return e;
        }
        had_float = true;
        const cln::cl_N z = n.to_cl_N();
        const cln::cl_RA re = cln::rational(cln::realpart(z));
        const cln::cl_RA im = cln::rational(cln::imagpart(z));
        return numeric(cln::complex(re, im));
    }
    const std::size_t n = e.nops();
    if (n == 0) {
        return e;
    }
    if (is<GiNaC::power>(e)) {
        return GiNaC::pow(exactify(e.op(0), had_float), e.op(1));
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        GiNaC::exvector ops;
        ops.reserve(n);
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            bool fl = false;
            ops.push_back(exactify(e.op(i), fl));
            changed = changed || fl;
        }
        if (!changed) {
            return e;
        }
        had_float = true;
        return is<GiNaC::add>(e) ? ex(GiNaC::add(ops)) : ex(GiNaC::mul(ops));
    }
    return e;
}

namespace {

// Rounded numbers above this leave too little of the double range to
// evaluate the form at ordinary points.
constexpr double near_overflow = 0x1p1000;

// Every number of e as a floating number, exponents aside; `overflowed` is
// set when a finite exact number rounds to an infinity or near one.
ex round_numbers(const ex& e, bool& overflowed)
{
    const auto check = [&](double v) { overflowed = overflowed || !(std::abs(v) <= near_overflow); };
    if (is<numeric>(e)) {
        const numeric& n = ex_to<numeric>(e);
        if (n.is_real()) {
            const double v = n.to_double();
            check(v);
            return make_double(v);
        }
        const std::complex<double> z{n.real().to_double(), n.imag().to_double()};
        check(z.real());
        check(z.imag());
        return make_complex_double(z);
    }
    const std::size_t n = e.nops();
    if (n == 0) {
        return e;
    }
    if (is<GiNaC::power>(e)) {
        const ex base = round_numbers(e.op(0), overflowed);
        return folded(engine_pow(base, e.op(1)));
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        ex acc = round_numbers(e.op(0), overflowed);
        for (std::size_t i = 1; i < n; ++i) {
            const ex next = round_numbers(e.op(i), overflowed);
            acc = is<GiNaC::add>(e) ? ex_add(acc, next) : ex_mul(acc, next);
        }
        return acc;
    }
    return e;
}

// The exact rational normal form e rounded with numerator and denominator
// expanded and first divided by the power of two nearest the denominator's
// largest coefficient.  A tiny floating number next to a symbol gives a
// normal form whose numerator and denominator are both scaled to the top of
// the double range or beyond (D/(D + 1e-300) becomes 2^1049 D / (2^1049 D +
// m)); rounded as they stand, both become infinities and the quotient NaN, or
// overflow as soon as the form is evaluated.  Likewise a tiny content before
// a factor with a huge coefficient (2^-1022 D (2^1022 + D)).  Scaled and
// expanded, the denominator's coefficients are at most about 1, nothing is
// left to cancel a huge number against a tiny one, and the value survives
// wherever it is a finite double.  A power of two scales exactly.
ex round_scaled(const ex& e)
{
    const ex nd = e.numer_denom();
    const ex num = nd.op(0).expand();
    const ex den = nd.op(1).expand();
    const numeric largest = den.max_coefficient();
    if (largest.is_zero() || !largest.is_rational()) {
        bool ignored = false;
        return round_numbers(e, ignored);
    }
    const cln::cl_RA m = cln::the<cln::cl_RA>(largest.to_cl_N());
    const long k = static_cast<long>(cln::integer_length(cln::numerator(m))) -
                   static_cast<long>(cln::integer_length(cln::denominator(m)));
    const numeric scale = numeric(2).power(numeric(-k));
    bool ignored = false;
    const ex fnum = round_numbers((num * scale).expand(), ignored);
    const ex fden = round_numbers((den * scale).expand(), ignored);
    return ex_div(fnum, fden);
}

}  // namespace

// Every number of e as a floating number, exponents aside.  For an exact
// rational normal form (what the solves and simplify round), a number that
// would round to an infinity or near one sends the whole form through
// round_scaled.
ex floatify(const ex& e)
{
    bool overflowed = false;
    const ex r = round_numbers(e, overflowed);
    if (!overflowed || is_num(e)) {
        return r;
    }
    return round_scaled(e);
}

namespace {

// Whether e holds an exact number of magnitude above 2^1000 or below
// 2^-1000, as the exact fractions of floating numbers near the ends of the
// double range are.
bool holds_extreme_number(const ex& e)
{
    for (auto it = e.preorder_begin(); it != e.preorder_end(); ++it) {
        if (!is<numeric>(*it)) {
            continue;
        }
        const cln::cl_N z = ex_to<numeric>(*it).to_cl_N();
        for (const cln::cl_R& part : {cln::realpart(z), cln::imagpart(z)}) {
            if (cln::zerop(part) || !cln::instanceof(part, cln::cl_RA_ring)) {
                continue;
            }
            const cln::cl_RA q = cln::the<cln::cl_RA>(part);
            const long bits = static_cast<long>(cln::integer_length(cln::numerator(q))) -
                              static_cast<long>(cln::integer_length(cln::denominator(q)));
            if (bits > 1000 || bits < -1000) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Any zero by value: the exact 0, a floating zero, or an expression whose
// rational normal form is 0.
bool is_zero_value(const ex& e)
{
    if (is<numeric>(e)) {
        return ex_to<numeric>(e).is_zero();
    }
    if (is_nonfinite(e)) {
        return false;
    }
    bool had_float = false;
    const ex exact = exactify(e, had_float);
    // The engine's normalisation can raise CLN's floating overflow on exact
    // expressions with such numbers (and then leaks what it was building), so
    // a value holding them is not shown to be zero.
    if (had_float && holds_extreme_number(exact)) {
        return false;
    }
    return exact.normal().is_zero();
}

// An expanded polynomial: a sum of terms, each a number times powers of
// symbols with positive integer exponents.  Its rational normal form is
// itself, so normalising it can be skipped.
bool is_monomial(const ex& e)
{
    if (is<GiNaC::symbol>(e) || is_num(e)) {
        return true;
    }
    if (is<GiNaC::power>(e)) {
        const ex& ex0 = e.op(1);
        return is<GiNaC::symbol>(e.op(0)) && is<numeric>(ex0) &&
               ex_to<numeric>(ex0).is_pos_integer();
    }
    if (is<GiNaC::mul>(e)) {
        for (std::size_t i = 0; i < e.nops(); ++i) {
            const ex& f = e.op(i);
            if (is<GiNaC::mul>(f) || !is_monomial(f)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

bool is_expanded_polynomial(const ex& e)
{
    if (is<GiNaC::add>(e)) {
        for (std::size_t i = 0; i < e.nops(); ++i) {
            if (!is_monomial(e.op(i))) {
                return false;
            }
        }
        return true;
    }
    return is_monomial(e);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Equality, substitution, expansion and normalisation

bool eq(const Expr& a, const Expr& b)
{
    if (a.is_null() || b.is_null()) {
        return false;
    }
    return eq_ex(X(a), X(b));
}

Expr subs(const Expr& e, const SubsMap& map)
{
    const ex& x = X(e);
    GiNaC::exmap m;
    for (const auto& [s, v] : map) {
        m[X(s.expr())] = X(v);
    }
    if (m.empty()) {
        return e;
    }
    bool changed = false;
    ex r = subs_rec(x, m, changed);
    return changed ? E(r) : e;
}

Expr expand(const Expr& e)
{
    const ex& x = X(e);
    if (is_num(x)) {
        return e;
    }
    return E(folded(engine_expand(x)));
}

Expr simplify(const Expr& e)
{
    const ex& x = X(e);
    if (is_num(x) || is_expanded_polynomial(x)) {
        return e;
    }
    return E(folded(normalise(x)));
}

}  // namespace algebra
