// Structural equality, substitution and normal forms: eq, subs, expand and
// simplify, and the passes between floating and exact numbers that let the
// engine's polynomial arithmetic work on exact coefficients only.

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>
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
        // Read from the sequence itself: op() hides a floating 0.0 constant
        // of a sum (and 1.0 number of a product), which the engine's
        // normalisation would otherwise meet as a floating number.
        const auto& s = ex_to<GiNaC::expairseq>(e);
        GiNaC::epvector pairs;
        pairs.reserve(SeqAccess::seq_of(s).size());
        bool changed = false;
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            bool fl = false;
            const ex rest = exactify(p.rest, fl);
            const ex coeff = exactify(p.coeff, fl);
            pairs.emplace_back(rest, coeff);
            changed = changed || fl;
        }
        const ex number = exactify(SeqAccess::coeff_of(s), changed);
        if (!changed) {
            return e;
        }
        had_float = true;
        return is<GiNaC::add>(e) ? ex(GiNaC::add(std::move(pairs), number))
                                 : ex(GiNaC::mul(std::move(pairs), number));
    }
    return e;
}

namespace {

// Every number of e as a floating number, exponents aside.
ex round_numbers(const ex& e)
{
    if (is<numeric>(e)) {
        const numeric& n = ex_to<numeric>(e);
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
        const ex base = round_numbers(e.op(0));
        return folded(engine_pow(base, e.op(1)));
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        ex acc = round_numbers(e.op(0));
        for (std::size_t i = 1; i < n; ++i) {
            const ex next = round_numbers(e.op(i));
            acc = is<GiNaC::add>(e) ? ex_add(acc, next) : ex_mul(acc, next);
        }
        return acc;
    }
    return e;
}

// ---- Rounding a normal form that is near the ends of the double range ----------
//
// An exact normal form is a number times integer powers of factors (sums and
// symbols).  Where a floating number near either end of the double range took
// part, the engine's normalisation scales its factors by powers of two far
// outside the range, with the number compensating: D / (D + 1e-300) becomes
// 2^1049 D / (2^1049 D + m), and (E - 8.7e-75)^4 becomes 2^-1196 (2^299 E -
// m)^4.  Rounded as they stand, such coefficients overflow, or the form
// overflows as soon as it is evaluated or expanded.  So, where they would, each
// factor is scaled by the power of two that brings its largest coefficient to
// about 1 (or, where the factor's coefficients span more than that leaves
// room for, its smallest to the bottom of the range), and the number absorbs
// every scale exactly and is rounded once.  A power of two scales exactly.

// The log2 magnitudes a rounded form may take and still be evaluated and
// expanded at ordinary points without leaving the double range.
constexpr long room = 1000;

// floor(log2 |q|) of a nonzero rational.
long floor_log2(const cln::cl_RA& q)
{
    const cln::cl_I p = cln::abs(cln::numerator(q));
    const cln::cl_I d = cln::denominator(q);
    long e = static_cast<long>(cln::integer_length(p)) - static_cast<long>(cln::integer_length(d));
    // 2^e <= |q| unless p < d 2^e
    if ((e >= 0 && p < cln::ash(d, e)) || (e < 0 && cln::ash(p, -e) < d)) {
        --e;
    }
    return e;
}

// floor(log2) of the largest and the smallest magnitude of some nonzero
// exact numbers (of the parts of complex ones).
struct Magnitudes {
    long top = std::numeric_limits<long>::min();
    long bottom = std::numeric_limits<long>::max();
    void take(const numeric& n)
    {
        const cln::cl_N z = n.to_cl_N();
        for (const cln::cl_R& part : {cln::realpart(z), cln::imagpart(z)}) {
            if (cln::zerop(part) || !cln::instanceof(part, cln::cl_RA_ring)) {
                continue;
            }
            const long e = floor_log2(cln::the<cln::cl_RA>(part));
            top = std::max(top, e);
            bottom = std::min(bottom, e);
        }
    }
    bool empty() const { return top < bottom; }
};

struct Factor {
    ex base;      // expanded
    long exponent;
    Magnitudes coefficients;
};

// The number in front of a term.
numeric coefficient_of(const ex& term)
{
    if (is<numeric>(term)) {
        return ex_to<numeric>(term);
    }
    if (is<GiNaC::mul>(term) && is<numeric>(term.op(term.nops() - 1))) {
        return ex_to<numeric>(term.op(term.nops() - 1));
    }
    return 1;
}

// e as number times powers of factors; false for any other shape.
bool factorise(const ex& e, numeric& number, std::vector<Factor>& factors)
{
    number = 1;
    std::vector<std::pair<ex, ex>> parts;
    if (is<numeric>(e)) {
        number = ex_to<numeric>(e);
    } else if (is<GiNaC::mul>(e)) {
        for (std::size_t i = 0; i < e.nops(); ++i) {
            const ex& f = e.op(i);
            if (is<numeric>(f)) {
                number = number.mul(ex_to<numeric>(f));
            } else if (is<GiNaC::power>(f)) {
                parts.emplace_back(f.op(0), f.op(1));
            } else {
                parts.emplace_back(f, 1);
            }
        }
    } else if (is<GiNaC::power>(e)) {
        parts.emplace_back(e.op(0), e.op(1));
    } else {
        parts.emplace_back(e, 1);
    }
    for (const auto& [base, exponent] : parts) {
        if (!is<numeric>(exponent) || !ex_to<numeric>(exponent).is_integer()) {
            return false;
        }
        Factor f{base.expand(), ex_to<numeric>(exponent).to_long(), {}};
        if (is<GiNaC::add>(f.base)) {
            for (std::size_t i = 0; i < f.base.nops(); ++i) {
                f.coefficients.take(coefficient_of(f.base.op(i)));
            }
        } else {
            f.coefficients.take(coefficient_of(f.base));
        }
        factors.push_back(std::move(f));
    }
    return true;
}

// Whether the form, rounded as it stands, keeps its coefficients, and the
// powers and products of its factors, inside the room that evaluating and
// expanding it needs.
bool fits_as_it_stands(const numeric& number, const std::vector<Factor>& factors)
{
    Magnitudes n;
    n.take(number);
    long numerator = 0;
    long denominator = 0;
    for (const Factor& f : factors) {
        if (f.coefficients.empty()) {
            continue;
        }
        if (f.coefficients.top >= room || f.coefficients.bottom < -room) {
            return false;
        }
        const long grows = std::abs(f.exponent) * std::max(f.coefficients.top + 1, 0L);
        (f.exponent > 0 ? numerator : denominator) += grows;
    }
    if (n.empty()) {
        return numerator <= room && denominator <= room;
    }
    return n.top < room && n.bottom >= -room && numerator + std::max(n.top + 1, 0L) <= room &&
           denominator <= room;
}

// The scales 2^-k of the factors: each factor's largest coefficient into
// [1, 2).  A factor whose coefficients span more than the room, but no more
// than twice it, has its smallest brought to 2^-room instead, where the
// number in front stays inside the room that way too; otherwise what lies
// that far below its largest coefficient is lost, as it would be in any
// sum of doubles.
std::vector<long> scale_exponents(const numeric& number, const std::vector<Factor>& factors)
{
    Magnitudes n;
    n.take(number);
    long front = n.empty() ? 0 : n.top;
    std::vector<long> k;
    for (const Factor& f : factors) {
        k.push_back(f.coefficients.empty() ? 0 : f.coefficients.top);
        front += k.back() * f.exponent;
    }
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const Magnitudes& m = factors[i].coefficients;
        if (m.empty() || m.bottom - m.top >= -room || m.bottom - m.top < -2 * room) {
            continue;
        }
        const long raised = m.bottom + room;
        const long moved = front + (raised - k[i]) * factors[i].exponent;
        if (moved <= room && moved >= -room) {
            front = moved;
            k[i] = raised;
        }
    }
    return k;
}

ex round_factored(const numeric& number, const std::vector<Factor>& factors)
{
    const std::vector<long> k = scale_exponents(number, factors);
    numeric front = number;
    ex product = 1;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const Factor& f = factors[i];
        const numeric scale = numeric(2).power(numeric(k[i]));
        front = front.mul(scale.power(numeric(f.exponent)));
        const ex base = round_numbers((f.base * scale.inverse()).expand());
        product = ex_mul(product, ex_pow(base, f.exponent));
    }
    return ex_mul(round_numbers(front), product);
}

}  // namespace

// Every number of e as a floating number, exponents aside.  An exact rational
// normal form (what the solves and simplify round) whose numbers, or the
// powers and products of its factors, would come near either end of the
// double range is rounded with its factors scaled.
ex floatify(const ex& e)
{
    numeric number;
    std::vector<Factor> factors;
    if (is_num(e) || !factorise(e, number, factors) || fits_as_it_stands(number, factors)) {
        return round_numbers(e);
    }
    return round_factored(number, factors);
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
    try {
        return exact.normal().is_zero();
    } catch (const cln::floating_point_exception&) {
        guard_missed(EngineOp::expand, "the normal form of a pivot", e, exact);
        return false;
    }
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
