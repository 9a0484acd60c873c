// Floating numbers at the ends of the double range: the engine's operations
// kept from floating overflow and from coefficients that underflow to 0.0, by
// bounds on the numbers an operation combines, and long floats where those
// come near either end.

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>

namespace algebra::detail {

namespace {

// ---- When an operation runs wide ------------------------------------------------
//
// CLN's double floats have the IEEE exponent range but neither infinities nor
// subnormals.  A coefficient that outgrows the range raises
// floating_point_overflow_exception, and the engine leaks the node it was
// building when CLN raises; one that falls below the range becomes 0.0, which
// the engine leaves in a sum as a term of coefficient 0.0 or turns into the
// exact 0 of a product.  Between two numbers the layer computes in C++
// doubles and meets neither; inside the engine's own arithmetic it can.  So
// the numbers an engine operation can combine are bounded first, and where
// the bound comes near either end of the range the operation runs wide: with
// every floating number widened to a long float, whose exponent range is
// practically unbounded, and the result rounded back.  The bounds are
// generous, since running wide costs time and nothing else.
//
// The numbers bounded are those the engine's hidden arithmetic reaches: the
// coefficients of the operands, the coefficients of sums among a product's
// factors (a product strips each such sum of its content, multiplying its
// floating coefficients by the lcm of its rational denominators, and spreads
// its coefficient over a sum that it comes down to once other factors
// cancel: (D + c) E times 1e10 / E is 1e10 D + 1e10 c), and for expansion
// every number of the expression.

// The log2 magnitude that an operation may reach with double floats, at
// either end; beyond it, it runs wide.  Well inside the range (2^±1022), so
// that the rough bounds below never let a number through that leaves it.
constexpr double limit = 1000;
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
constexpr double plus_infinity = std::numeric_limits<double>::infinity();

// log2 bounds of the magnitudes of some nonzero numbers: each lies in
// [2^lo, 2^hi].
struct Bounds {
    double hi = minus_infinity;
    double lo = plus_infinity;
    bool empty() const { return hi == minus_infinity; }
    // How far a product with one of these numbers can grow or shrink a
    // magnitude (none of them may take part).
    double grow() const { return empty() ? 0 : std::max(hi, 0.0); }
    double shrink() const { return empty() ? 0 : std::min(lo, 0.0); }
    double extent() const { return std::max(grow(), -shrink()); }
};

// The numbers an operation with an operand may combine, by their largest
// log2 magnitude either way (|log2 x| for x far from 1).
struct Reach {
    long own = 0;       // the number itself, a sum's coefficients, a product's coefficient
    long sums = 0;      // the coefficients of the sums among a product's factors
    long stripped = 0;  // log2 of a bound on what stripping a sum's content multiplies by
    bool floating = false;
};

void bound_real(const cln::cl_R& x, Bounds& b, bool& floating)
{
    if (cln::zerop(x)) {
        return;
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
        floating = true;
        const double e = static_cast<double>(cln::float_exponent(cln::the<cln::cl_F>(x)));
        upper = e;
        lower = e - 1;
    }
    b.hi = std::max(b.hi, upper);
    b.lo = std::min(b.lo, lower);
}

// The bits of an exact number's denominator (complex ones included); 0 for
// an integer or a floating number.
double denominator_bits(const numeric& n)
{
    if (!n.is_crational() || n.is_cinteger()) {
        return 0;
    }
    return static_cast<double>(cln::integer_length(cln::the<cln::cl_I>(n.denom().to_cl_N())));
}

// Any number, by the engine's tests on it.
void bound_any(const numeric& n, Bounds& b, bool& floating, double& denominators)
{
    const cln::cl_N z = n.to_cl_N();
    denominators += denominator_bits(n);
    if (n.is_real()) {
        bound_real(cln::the<cln::cl_R>(z), b, floating);
        return;
    }
    // Complex products and reciprocals form the squares of the parts
    // (1/z is conj(z) / |z|^2).
    Bounds parts;
    bound_real(cln::realpart(z), parts, floating);
    bound_real(cln::imagpart(z), parts, floating);
    if (!parts.empty()) {
        b.hi = std::max(b.hi, 2 * parts.hi + 1);
        b.lo = std::min(b.lo, 2 * parts.lo - 1);
    }
}

struct NumberAccess : numeric {
    static const cln::cl_N& value_of(const numeric& n) { return n.*(&NumberAccess::value); }
};

// A bound on |log2| of a number's magnitude, and the bits of its
// denominator.  Almost every number met is a small integer or a double,
// which are told apart by their representation; the rest take the general
// way.
long extent(const numeric& n, bool& floating, long& denominators)
{
    const cln::cl_N& z = NumberAccess::value_of(n);
    if (!z.pointer_p()) {
        if (z.nonpointer_tag() == cl_FN_tag) {
            return static_cast<long>(cln::integer_length(cln::the<cln::cl_I>(z))) + 1;
        }
    } else if (z.pointer_type() == &cln::cl_class_dfloat) {
        floating = true;
        const long e = cln::float_exponent(cln::the<cln::cl_DF>(z));
        return e < 0 ? 1 - e : e;
    }
    Bounds b;
    double bits = 0;
    bound_any(n, b, floating, bits);
    denominators += static_cast<long>(bits);
    return static_cast<long>(std::ceil(b.extent()));
}

long extent(const numeric& n, bool& floating)
{
    long ignored = 0;
    return extent(n, floating, ignored);
}

// A sum's coefficients and constant, and the bits of their denominators.
long reach_sum(const ex& e, Reach& r)
{
    const auto& s = ex_to<GiNaC::expairseq>(e);
    long most = extent(ex_to<numeric>(SeqAccess::coeff_of(s)), r.floating, r.stripped);
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        most = std::max(most, extent(ex_to<numeric>(p.coeff), r.floating, r.stripped));
    }
    return most;
}

Reach reach(const ex& e)
{
    Reach r;
    const GiNaC::registered_class_info* kind = &ex_to<GiNaC::basic>(e).get_class_info();
    if (kind == &numeric::get_class_info_static()) {
        r.own = extent(ex_to<numeric>(e), r.floating);
    } else if (kind == &GiNaC::add::get_class_info_static()) {
        r.own = reach_sum(e, r);
    } else if (kind == &GiNaC::mul::get_class_info_static()) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        r.own = extent(ex_to<numeric>(SeqAccess::coeff_of(s)), r.floating);
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            if (is<GiNaC::add>(p.rest)) {
                r.sums = std::max(r.sums, reach_sum(p.rest, r));
            }
        }
    } else if (kind == &GiNaC::power::get_class_info_static() && is<GiNaC::add>(e.op(0))) {
        r.sums = reach_sum(e.op(0), r);
    }
    return r;
}

// log2 bounds on the coefficients that expanding e forms: hi bounds the sum of
// their magnitudes, lo the smallest product; `worst` gathers the bounds of
// every part, each of which the expansion forms on its way.
Bounds expansion(const ex& e, Bounds& worst, bool& floating)
{
    Bounds b;
    if (is<numeric>(e)) {
        double denominators = 0;
        bound_any(ex_to<numeric>(e), b, floating, denominators);
        b.hi += denominators;  // a content stripped on the way
    } else if (is<GiNaC::add>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        const GiNaC::epvector& seq = SeqAccess::seq_of(s);
        b = expansion(SeqAccess::coeff_of(s), worst, floating);
        for (const GiNaC::expair& p : seq) {
            const Bounds rest = expansion(p.rest, worst, floating);
            const Bounds coeff = expansion(p.coeff, worst, floating);
            b.hi = std::max(b.hi, rest.grow() + coeff.hi);
            b.lo = std::min(b.lo, rest.shrink() + coeff.lo);
        }
        b.hi += std::log2(static_cast<double>(seq.size() + 1));
    } else if (is<GiNaC::mul>(e) || is<GiNaC::power>(e)) {
        std::vector<std::pair<ex, ex>> factors;
        if (is<GiNaC::power>(e)) {
            b = Bounds{0, 0};
            factors.emplace_back(e.op(0), e.op(1));
        } else {
            const auto& s = ex_to<GiNaC::expairseq>(e);
            b = expansion(SeqAccess::coeff_of(s), worst, floating);
            for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
                factors.emplace_back(p.rest, p.coeff);
            }
        }
        for (const auto& [base, exponent] : factors) {
            const Bounds f = expansion(base, worst, floating);
            // A denominator is expanded inside and stays a factor.
            if (is<numeric>(exponent) && ex_to<numeric>(exponent).is_pos_integer()) {
                const double n = ex_to<numeric>(exponent).to_double();
                b.hi += n * f.grow();
                b.lo += n * f.shrink();
            }
        }
    } else {
        b = Bounds{0, 0};
    }
    if (!b.empty()) {
        worst.hi = std::max(worst.hi, b.hi);
        worst.lo = std::min(worst.lo, b.lo);
    }
    return b;
}

// ---- Sums that cannot be factors --------------------------------------------------
//
// Wherever a sum is a factor or the base of a power, the engine divides its
// coefficients by its content, and it does so even to test whether it
// should: a floating coefficient is multiplied by the lcm of the sum's
// rational denominators.  Where that product leaves the double range, the
// sum cannot be a factor in double floats at all (the engine raises on every
// visit), and with long floats it would be scaled out of the range.  Such a
// sum takes its fractions as floating numbers instead, the nearest doubles;
// its value is kept, and a sum that holds only integers and floating numbers
// has content 1.

bool cannot_be_factor(const ex& sum)
{
    Bounds floating;
    bool any = false;
    double denominators = 0;
    const auto take = [&](const ex& c) {
        const numeric& n = ex_to<numeric>(c);
        if (n.is_crational()) {
            denominators += denominator_bits(n);
        } else {
            bound_any(n, floating, any, denominators);
        }
    };
    const auto& s = ex_to<GiNaC::expairseq>(sum);
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        take(p.coeff);
    }
    take(SeqAccess::coeff_of(s));
    return denominators > 0 && !floating.empty() && floating.hi + denominators > 1022;
}

// The sum with its exact coefficients (only its fractions, unless
// `integers`) made floating where `convert`, each number through `number`.
template <class Number>
ex sum_with_floating_exact(const GiNaC::expairseq& s, Number&& number, bool convert, bool integers)
{
    const auto coefficient = [&](const ex& c) {
        const numeric& n = ex_to<numeric>(c);
        if (convert && n.is_crational() && (integers || !n.is_cinteger()) && !n.is_zero()) {
            const ex rounded = n.is_real() ? make_double(n.to_double())
                                           : make_complex_double({n.real().to_double(), n.imag().to_double()});
            return number(ex_to<numeric>(rounded));
        }
        return number(n);
    };
    GiNaC::epvector terms;
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        terms.emplace_back(p.rest, coefficient(p.coeff));
    }
    return GiNaC::add(std::move(terms), coefficient(SeqAccess::coeff_of(s)));
}

template <class Number>
ex sum_with_floating_fractions(const GiNaC::expairseq& s, Number&& number, bool convert)
{
    return sum_with_floating_exact(s, number, convert, false);
}

// ---- Widening and rounding back ---------------------------------------------------

// Long floats of 128 bits: a single sum or product of doubles rounded to them
// and then to a double gives the double that IEEE arithmetic gives (twice the
// 53 bits of a double, and 2 more, suffice).
const cln::float_format_t wide_format = cln::float_format_t(128);

cln::cl_R widen_real(const cln::cl_R& x)
{
    if (cln::instanceof(x, cln::cl_RA_ring)) {
        return x;
    }
    return cln::cl_float(x, wide_format);
}

ex widen_number(const numeric& n)
{
    if (n.is_crational()) {
        return n;
    }
    const cln::cl_N z = n.to_cl_N();
    return numeric(cln::complex(widen_real(cln::realpart(z)), widen_real(cln::imagpart(z))));
}

// How a sum that is a factor is widened: its fractions kept exact unless it
// cannot be a factor, or every exact coefficient made floating, so that the
// engine finds no content to move out of it.
enum class Factors { exact, floating };

// Every floating number of e as a long float; `factor` says that e is a
// factor of a product being formed.
ex widen(const ex& e, bool factor, Factors factors)
{
    if (is<numeric>(e)) {
        return widen_number(ex_to<numeric>(e));
    }
    if (is<GiNaC::add>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        GiNaC::epvector terms;
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            terms.emplace_back(widen(p.rest, false, factors), p.coeff);
        }
        const ex sum = GiNaC::add(std::move(terms), SeqAccess::coeff_of(s));
        if (!is<GiNaC::add>(sum)) {
            return widen(sum, factor, factors);
        }
        if (factor && factors == Factors::floating) {
            return sum_with_floating_exact(ex_to<GiNaC::expairseq>(sum), widen_number, true, true);
        }
        return sum_with_floating_fractions(ex_to<GiNaC::expairseq>(sum), widen_number,
                                           factor && cannot_be_factor(sum));
    }
    if (is<GiNaC::mul>(e)) {
        const auto& s = ex_to<GiNaC::expairseq>(e);
        GiNaC::epvector product;
        for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
            product.emplace_back(widen(p.rest, true, factors), p.coeff);
        }
        return GiNaC::mul(std::move(product), widen_number(ex_to<numeric>(SeqAccess::coeff_of(s))));
    }
    if (is<GiNaC::power>(e)) {
        return GiNaC::pow(widen(e.op(0), true, factors), e.op(1));
    }
    return e;
}

// Whether rounding back has taken a nonzero number to 0.0 or a finite one
// to an infinity since it was last cleared.
bool rounding_lost = false;

double rounded(const numeric& x)
{
    const double v = x.to_double();
    if ((v == 0 || std::isinf(v)) && !x.is_zero()) {
        rounding_lost = true;
    }
    return v;
}

// A floating number rounded to a double: +inf or -inf beyond the range (a
// complex one NaN, as in the layer's complex arithmetic), 0.0 below it.
ex round_number(const numeric& n)
{
    if (n.is_crational()) {
        return n;
    }
    if (n.is_real()) {
        return make_double(rounded(n));
    }
    return make_complex_double({rounded(n.real()), rounded(n.imag())});
}

ex narrow(const ex& e, bool factor);

// A number times a sum, spread over its terms by IEEE arithmetic, as the
// engine spreads it.
ex spread(const ex& number, const ex& sum)
{
    const auto& s = ex_to<GiNaC::expairseq>(sum);
    GiNaC::epvector terms;
    ex rest = ex_mul(number, SeqAccess::coeff_of(s));
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        const ex c = ex_mul(number, p.coeff);
        if (is<numeric>(c) && !ex_to<numeric>(c).is_zero()) {
            terms.emplace_back(p.rest, c);
        } else if (!is_float_zero(c)) {
            rest = rest + GiNaC::mul(p.rest, c);
        }
    }
    if (terms.empty()) {
        return rest;
    }
    return rest + GiNaC::add(std::move(terms));
}

// A sum rounded back term by term: a term whose coefficient rounds to 0.0
// drops out, one whose coefficient leaves the range carries the infinity as a
// factor, and the numbers are added by IEEE arithmetic.  No two coefficients
// meet in the engine (the terms are distinct), so nothing can overflow.
ex narrow_sum(const GiNaC::expairseq& s, bool factor)
{
    GiNaC::epvector terms;
    ex numbers = round_number(ex_to<numeric>(SeqAccess::coeff_of(s)));
    ex beyond = 0;
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        const ex rest = narrow(p.rest, false);
        const ex c = round_number(ex_to<numeric>(p.coeff));
        if (is_num(rest)) {
            numbers = ex_add(numbers, ex_mul(rest, c));
        } else if (is_nonfinite(c)) {
            beyond = beyond + GiNaC::mul(rest, c);
        } else if (!is_float_zero(c)) {
            terms.emplace_back(rest, c);
        } else if (is_exact_zero_ex(numbers)) {
            numbers = c;  // nothing but 0.0 may be left
        }
    }
    ex sum = terms.empty() ? ex(0) : ex(GiNaC::add(std::move(terms)));
    if (factor && is<GiNaC::add>(sum) && is<numeric>(numbers) && cannot_be_factor(sum + numbers)) {
        sum = sum_with_floating_fractions(ex_to<GiNaC::expairseq>(sum + numbers),
                                          [](const numeric& n) { return ex(n); }, true);
        numbers = 0;
    }
    if (!is_exact_zero_ex(beyond)) {
        sum = sum + beyond;
    }
    if (is_exact_zero_ex(sum)) {
        return numbers;
    }
    if (is_exact_zero_ex(numbers)) {
        return sum;
    }
    return sum + numbers;  // the sum's own constant is the exact 0
}

// A product rounded back factor by factor: a coefficient that rounds to 0.0
// makes the product 0.0, and one beyond the range becomes an infinity among
// the factors.
ex narrow_product(const GiNaC::expairseq& s)
{
    GiNaC::epvector factors;
    ex number = round_number(ex_to<numeric>(SeqAccess::coeff_of(s)));
    for (const GiNaC::expair& p : SeqAccess::seq_of(s)) {
        const ex base = narrow(p.rest, true);
        if (is_num(base) && is<numeric>(p.coeff) && ex_to<numeric>(p.coeff).is_integer()) {
            number = ex_mul(number, ex_pow(base, ex_to<numeric>(p.coeff).to_long()));
        } else {
            factors.emplace_back(base, p.coeff);
        }
    }
    if (is_float_zero(number)) {
        return make_double(0.0);
    }
    if (factors.empty()) {
        return number;
    }
    if (is_nonfinite(number)) {
        factors.emplace_back(number, ex(1));
        number = 1;
    }
    // One sum left alone with a number: the engine would spread the number
    // over it with its own arithmetic.
    if (factors.size() == 1 && is<GiNaC::add>(factors[0].rest) && factors[0].coeff.is_equal(ex(1)) &&
        !number.is_equal(ex(1))) {
        return spread(number, factors[0].rest);
    }
    return GiNaC::mul(std::move(factors), number);
}

// Every floating number of e rounded back to a double, built without the
// engine's arithmetic on numbers: the engine formed e's shape already, so
// rebuilding it with rounded numbers needs no arithmetic but IEEE arithmetic
// on numbers that meet once zeros and infinities are out.  Exact numbers
// stay exact (but for the fractions of a sum that cannot be a factor).
ex narrow(const ex& e, bool factor)
{
    if (is<numeric>(e)) {
        return round_number(ex_to<numeric>(e));
    }
    if (is<GiNaC::add>(e)) {
        return narrow_sum(ex_to<GiNaC::expairseq>(e), factor);
    }
    if (is<GiNaC::mul>(e)) {
        return narrow_product(ex_to<GiNaC::expairseq>(e));
    }
    if (is<GiNaC::power>(e)) {
        const ex base = narrow(e.op(0), true);
        const ex& exponent = e.op(1);
        if (is_num(base) && is<numeric>(exponent) && ex_to<numeric>(exponent).is_integer()) {
            return ex_pow(base, ex_to<numeric>(exponent).to_long());
        }
        return GiNaC::pow(base, exponent);
    }
    return e;
}

[[maybe_unused]] const char* op_name(EngineOp op)
{
    switch (op) {
    case EngineOp::add: return "a sum";
    case EngineOp::mul: return "a product";
    case EngineOp::div: return "a quotient";
    case EngineOp::pow: return "a power";
    case EngineOp::expand: return "an expansion";
    }
    return "an operation";
}

// Folding a wide result's infinities can run the engine again, and that
// could come back here; each level works on a smaller part, so the depth
// stays tiny, and the bound only makes sure that it ends.
int wide_depth = 0;

}  // namespace

bool needs_wide(EngineOp op, const ex& a, const ex& b)
{
    if (op == EngineOp::expand) {
        Bounds worst;
        bool floating = false;
        expansion(a, worst, floating);
        return floating && !worst.empty() && (worst.hi > limit || worst.lo < -limit);
    }
    const Reach x = reach(a);
    if (op == EngineOp::pow) {
        if (!x.floating || !is<numeric>(b)) {
            return false;
        }
        // A sum raised to a power keeps its coefficients (stripped of their
        // content); a product raises its coefficient.
        const double n = std::fabs(ex_to<numeric>(b).to_double());
        const double own = is<GiNaC::add>(a) ? static_cast<double>(x.own) : n * static_cast<double>(x.own);
        return own + static_cast<double>(x.sums + x.stripped) > limit;
    }
    const Reach y = reach(b);
    if (!x.floating && !y.floating) {
        return false;  // exact arithmetic neither overflows nor underflows
    }
    const long stripped = x.stripped + y.stripped;
    if (op == EngineOp::add) {
        // Coefficients of like terms are added.
        return std::max(std::max(x.own, y.own), std::max(x.sums, y.sums)) + 1 + stripped > limit;
    }
    // Coefficients are multiplied (a divisor's inverted), and spread over a
    // sum that the product comes down to.
    return x.own + y.own + std::max(x.sums, y.sums) + stripped > limit;
}

void guard_missed(EngineOp op, const char* what, const ex& a, const ex& b)
{
#ifdef ALGEBRA_STRICT_GUARD
    std::ostringstream os;
    try {
        os << " (operands " << a << " and " << b << ")";
    } catch (...) {
        os << " (operands that cannot be printed)";
    }
    std::fprintf(stderr, "algebra: the bounds on %s missed %s%s\n", op_name(op), what, os.str().c_str());
    std::abort();
#else
    (void)op;
    (void)what;
    (void)a;
    (void)b;
#endif
}

namespace {

// The operation on the widened operands, rounded back; `lost` tells whether
// the rounding took a number out of the range.
ex wide_rounded(EngineOp op, const ex& a, const ex& b, Factors factors, bool& lost)
{
    // Operands of a product are its factors, but for a number, which is
    // spread over a sum rather than multiplied with it.
    const bool product = op == EngineOp::mul || op == EngineOp::div;
    const ex x = widen(a, op == EngineOp::pow || (product && !is_num(b)), factors);
    ex wide;
    switch (op) {
    case EngineOp::add: wide = x + widen(b, false, factors); break;
    case EngineOp::mul: wide = x * widen(b, !is_num(a), factors); break;
    case EngineOp::div: wide = x / widen(b, true, factors); break;
    case EngineOp::pow: wide = GiNaC::pow(x, b); break;
    case EngineOp::expand: wide = x.expand(); break;
    }
    rounding_lost = false;
    try {
        const ex r = narrow(wide, false);
        lost = rounding_lost;
        return r;
    } catch (const cln::floating_point_exception&) {
        // Not reached: rounding back forms no number beyond what IEEE
        // arithmetic forms.  Where it would, NaN is the value of nothing.
        guard_missed(op, "its rounding back", a, b);
        lost = true;
        return nonfinite(NonFinite::nan);
    }
}

}  // namespace

ex engine_wide(EngineOp op, const ex& a, const ex& b)
{
    bool lost = false;
    ex r = wide_rounded(op, a, b, Factors::exact, lost);
    if (lost) {
        // The engine moves a factor's content (the gcd of its coefficients
        // over the lcm of their denominators) into the product's number,
        // which can take that number out of the range though the value is
        // in it: 1.7e308 D / (D - 64/5) becomes 8.5e308 D / (5 D - 64).  A
        // factor whose coefficients are floating has no content to move.
        bool again = false;
        const ex floating = wide_rounded(op, a, b, Factors::floating, again);
        if (!again) {
            r = floating;
        }
    }
    if (!has_nonfinite(r)) {
        return r;
    }
    if (wide_depth >= 4) {
        guard_missed(op, "the folding of its infinities", a, b);
        return r;
    }
    ++wide_depth;
    try {
        fold_nonfinite(r);
    } catch (...) {
        --wide_depth;
        throw;
    }
    --wide_depth;
    return r;
}

}  // namespace algebra::detail
