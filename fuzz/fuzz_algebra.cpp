// Fuzzes the algebra layer itself: arithmetic on symbols and on numbers from
// the whole double range (subnormal, tiny, huge, infinite, NaN) beside exact
// and complex numbers; expand, simplify and subs; and the determinant and the
// three solves on small matrices of such entries.
//
// Every call must return or raise an error the layer documents; whatever
// comes back without a free symbol must be a number; numbers keep the kinds
// that follow from their inputs; and where an expression is finite and well
// conditioned at an exact sample point, its expanded and simplified forms,
// and the symbolic determinant and solutions of a matrix, must not become NaN
// or infinite there.
//
// Input layout: the first byte picks expressions (0, 1 mod 3) or matrices
// (2 mod 3).  An expression is a tree read node by node (see `tree`), each
// node one byte followed by its operands; a number is one byte for its kind
// followed by one to three bytes for its value (see `number`).

#include "fuzz_support.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace fuzz;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- The errors the layer may raise ------------------------------------------

const char* const kDivisionByZero = "algebra: division by zero";

// Whether a call may raise the layer's division error (a std::domain_error):
// those that divide by, or raise to a negative power, an expression that can
// be an exact zero.
enum class Pole { refused, allowed };

// Runs f.  It may return, raise std::domain_error with the layer's division
// message where `pole` allows it, or raise std::runtime_error with a message
// that begins with one of `prefixes`.  Anything else fails, CLN's own
// exceptions (runtime errors with messages of their own) and the engine's
// division errors (domain errors with another message) included.  Returns
// whether f returned.
template <class F>
bool completes(const char* who, Pole pole, std::initializer_list<const char*> prefixes, F&& f)
{
    try {
        f();
        return true;
    } catch (const std::domain_error& e) {
        if (pole == Pole::allowed && starts_with(e.what(), kDivisionByZero)) {
            return false;
        }
        fail(std::string(who) + ": unexpected " + typeid(e).name() + ": " + e.what());
    } catch (const std::runtime_error& e) {
        for (const char* p : prefixes) {
            if (starts_with(e.what(), p)) {
                return false;
            }
        }
        fail(std::string(who) + ": unexpected " + typeid(e).name() + ": " + e.what());
    } catch (const std::exception& e) {
        fail(std::string(who) + ": unexpected " + typeid(e).name() + ": " + e.what());
    } catch (...) {
        fail(std::string(who) + ": unexpected exception of no standard type");
    }
}

// Runs f, which must return: arithmetic that neither divides nor raises to a
// power has no error to raise.
template <class F>
void returns(const char* who, F&& f)
{
    completes(who, Pole::refused, {}, f);
}

std::string show(const Expr& e)
{
    std::ostringstream os;
    os << e;
    return os.str();
}

// Whatever a public function returns without a free symbol is a number.
void check_result(const Expr& r, const char* what)
{
    require(!r.is_null(), std::string(what) + " gives a null expression");
    if (free_symbols(r).empty() && !is_number(r)) {
        fail(std::string(what) + " gives no free symbol but no number: " + show(r));
    }
}

// The value of a real number, exact or floating.
bool real_value(const Expr& e, double& out)
{
    if (is_real_double(e) || (is_exact_number(e) && !is_exact_complex(e))) {
        out = as_double(e);
        return true;
    }
    return false;
}

// ---- Sample points ---------------------------------------------------------------

// Two exact points, both symbols nonzero and apart; the second has
// magnitudes above 1, so that no monomial is small there.
SubsMap sample(int k)
{
    if (k == 0) {
        return {{symbol("D"), rational(3, 7)}, {symbol("E"), rational(5, 11)}};
    }
    return {{symbol("D"), rational(-7, 3)}, {symbol("E"), rational(11, 5)}};
}

const double kSampleD[2] = {3.0 / 7.0, -7.0 / 3.0};
const double kSampleE[2] = {5.0 / 11.0, 11.0 / 5.0};

// ---- What the fuzzer knows of an expression at a sample point ----------------
//
// Worked out in plain doubles beside the layer, from the tree as it was
// built (not from the engine's form of it): the value; its relative
// condition, a bound on the relative error of evaluating it in units of
// rounding; and bounds on the magnitudes of the terms of its numerator and
// denominator over a common denominator, and of every such term met on the
// way (`peak`).  A value the layer gives is only held against its normal
// forms where the condition is small (no cancellation, no pole nearby) and
// the terms are far from the top of the double range (so no legitimate
// rounding of a coefficient or of an intermediate can overflow).

struct Shadow {
    bool known = false;
    double value = 0.0;
    double cond = 0.0;
    double num = 0.0;
    double den = 1.0;
    double peak = 0.0;
};

Shadow shadow_number(double v, double cond)
{
    Shadow s;
    s.known = std::isfinite(v);
    s.value = v;
    s.cond = cond;
    s.num = std::fabs(v);
    s.den = 1.0;
    s.peak = std::fabs(v);
    return s;
}

Shadow settle(Shadow s, const Shadow& a, const Shadow& b)
{
    s.known = s.known && a.known && b.known && std::isfinite(s.value) && std::isfinite(s.num) &&
              std::isfinite(s.den);
    s.peak = std::fmax(std::fmax(a.peak, b.peak), std::fmax(s.num, s.den));
    return s;
}

Shadow shadow_add(const Shadow& a, const Shadow& b, double sign)
{
    Shadow s;
    s.known = true;
    s.value = a.value + sign * b.value;
    const double spread = a.cond * std::fabs(a.value) + b.cond * std::fabs(b.value);
    if (s.value != 0.0) {
        s.cond = spread / std::fabs(s.value) + 1.0;
    } else {
        s.cond = spread == 0.0 ? 0.0 : kInf;
    }
    s.num = a.num * b.den + b.num * a.den;
    s.den = a.den * b.den;
    return settle(s, a, b);
}

Shadow shadow_mul(const Shadow& a, const Shadow& b)
{
    Shadow s;
    s.known = true;
    s.value = a.value * b.value;
    s.cond = a.cond + b.cond + 1.0;
    s.num = a.num * b.num;
    s.den = a.den * b.den;
    return settle(s, a, b);
}

Shadow shadow_div(const Shadow& a, const Shadow& b)
{
    Shadow s;
    s.known = b.value != 0.0;
    s.value = s.known ? a.value / b.value : 0.0;
    s.cond = a.cond + b.cond + 1.0;
    s.num = a.num * b.den;
    s.den = a.den * b.num;
    return settle(s, a, b);
}

Shadow shadow_pow(const Shadow& a, long long n)
{
    if (n < -64 || n > 64 || (n < 0 && a.value == 0.0)) {
        return Shadow{};
    }
    const int k = static_cast<int>(n);
    const int m = k < 0 ? -k : k;
    Shadow s;
    s.known = true;
    s.value = std::pow(a.value, k);
    s.cond = m * (a.cond + 1.0);
    const double num = std::pow(a.num, m);
    const double den = std::pow(a.den, m);
    s.num = k < 0 ? den : num;
    s.den = k < 0 ? num : den;
    return settle(s, a, a);
}

bool conditioned(const Shadow& s, double size_limit)
{
    return s.known && s.cond <= 1e6 && std::fabs(s.value) <= size_limit && s.num <= size_limit &&
           s.den <= size_limit && s.peak <= size_limit;
}

// ---- Building expressions --------------------------------------------------------

struct Node {
    Expr e;
    Shadow at[2];
    int degree = 0;          // a bound on the degree of numerator and denominator
    bool floating = false;   // may hold a floating number
    bool complex = false;    // may hold a complex number (no shadow then)
};

Node number_node(const Expr& e, double value, bool floating, bool complex)
{
    // The layer holds a subnormal double as 0.0.
    if (floating && std::fabs(value) < DBL_MIN) {
        value = 0.0;
    }
    Node n;
    n.e = e;
    n.floating = floating;
    n.complex = complex;
    for (int k = 0; k < 2; ++k) {
        n.at[k] = complex ? Shadow{} : shadow_number(value, floating ? 0.0 : 1.0);
    }
    return n;
}

Node symbol_node(bool d)
{
    Node n;
    n.e = symbol(d ? "D" : "E");
    n.degree = 1;
    for (int k = 0; k < 2; ++k) {
        n.at[k] = shadow_number(d ? kSampleD[k] : kSampleE[k], 1.0);
    }
    return n;
}

// Doubles that mark the edges of the range, and a few ordinary ones.
double special_double(Input& in)
{
    static const double values[32] = {
        0.0,     -0.0,    5e-324,   -5e-324, 1e-310,  DBL_MIN, 5e-293, 1e-300,
        -1e-300, 1e-200,  1e-100,   1e-20,   0.1,     0.5,     -0.5,   1.0,
        -1.0,    2.0,     3.0,      1e20,    1e100,   1e200,   -1e200, 1e300,
        -1e300,  1.7e308, DBL_MAX,  -DBL_MAX, kInf,   -kInf,   kNaN,   0.75};
    return values[in.below(32)];
}

// Any finite double with an 8-bit mantissa: sign and exponent (subnormal
// exponents included) from two bytes, the mantissa from a third.
double wide_double(Input& in)
{
    const unsigned hi = in.byte();
    const unsigned lo = in.byte();
    const unsigned bits = hi << 8 | lo;
    const int exponent = -1074 + static_cast<int>((bits & 0x7fffu) % 2098u);
    const double v = std::ldexp(1.0 + in.byte() / 256.0, exponent);
    return (bits & 0x8000u) != 0 ? -v : v;
}

// A double within a factor 2^128 of the bottom or the top of the range.
double extreme_double(Input& in)
{
    const unsigned b = in.byte();
    const int offset = 2 * static_cast<int>(b & 0x3fu);
    const int exponent = (b & 0x40u) != 0 ? 1023 - offset : -1074 + offset;
    const double v = std::ldexp(1.0 + in.byte() / 256.0, exponent);
    return (b & 0x80u) != 0 ? -v : v;
}

int signed_byte(Input& in) { return static_cast<int>(in.byte()) - 128; }

// An exact integer, and a real floating number, as tree leaves.
Node integer_node(int v) { return number_node(integer(v), v, false, false); }
Node floating_node(double v) { return number_node(real_double(v), v, true, false); }

Node number(Input& in)
{
    switch (in.below(10)) {
    case 0: return integer_node(static_cast<int>(in.below(8)) - 2);
    case 1: return integer_node(signed_byte(in));
    case 2: {
        const int num = signed_byte(in);
        const int den = 1 + static_cast<int>(in.below(12));
        return number_node(rational(num, den), static_cast<double>(num) / den, false, false);
    }
    case 3:
    case 4: return floating_node(special_double(in));
    case 5: return floating_node(wide_double(in));
    case 6: return floating_node(extreme_double(in));
    case 7: return floating_node(signed_byte(in) / 8.0);
    case 8:
        if (in.flag()) {
            const int re = static_cast<int>(in.below(5)) - 2;
            const int im = static_cast<int>(in.below(5)) - 2;
            return number_node(exact_complex(re, im), 0.0, false, true);
        } else {
            const double re = special_double(in);
            const double im = special_double(in);
            return number_node(complex_double(re, im), 0.0, true, true);
        }
    default: return integer_node(in.flag() ? 1 : 0);
    }
}

Node joined(const Node& a, const Node& b, const Expr& e, int degree)
{
    Node n;
    n.e = e;
    n.degree = degree;
    n.floating = a.floating || b.floating;
    n.complex = a.complex || b.complex;
    return n;
}

Node add_node(const Node& a, const Node& b, bool subtract)
{
    Expr r;
    returns(subtract ? "sub" : "add", [&] { r = subtract ? sub(a.e, b.e) : add(a.e, b.e); });
    check_result(r, subtract ? "sub" : "add");
    Node n = joined(a, b, r, a.degree + b.degree);
    for (int k = 0; k < 2; ++k) {
        n.at[k] = shadow_add(a.at[k], b.at[k], subtract ? -1.0 : 1.0);
    }
    return n;
}

Node mul_node(const Node& a, const Node& b)
{
    Expr r;
    returns("mul", [&] { r = mul(a.e, b.e); });
    check_result(r, "mul");
    Node n = joined(a, b, r, a.degree + b.degree);
    for (int k = 0; k < 2; ++k) {
        n.at[k] = shadow_mul(a.at[k], b.at[k]);
    }
    return n;
}

// a / b; a itself where b is an exact zero.
Node div_node(const Node& a, const Node& b)
{
    Expr r;
    if (!completes("div", Pole::allowed, {}, [&] { r = div(a.e, b.e); })) {
        require(is_exact_zero(b.e),
                "div raises the division error only for an exact zero divisor: " + show(b.e));
        return a;
    }
    check_result(r, "div");
    Node n = joined(a, b, r, a.degree + b.degree);
    for (int k = 0; k < 2; ++k) {
        n.at[k] = shadow_div(a.at[k], b.at[k]);
    }
    return n;
}

Node neg_node(const Node& a)
{
    Expr r;
    returns("neg", [&] { r = neg(a.e); });
    check_result(r, "neg");
    Node n = a;
    n.e = r;
    for (int k = 0; k < 2; ++k) {
        n.at[k].value = -a.at[k].value;
    }
    return n;
}

// Exponents whose conversion to double loses their parity or their value.
const long long kHugeExponents[8] = {
    9007199254740993LL, -9007199254740993LL, LLONG_MAX, LLONG_MIN,
    9007199254740992LL, 4611686018427387905LL, -4611686018427387903LL, 1000001LL};

bool is_odd(long long n) { return n % 2 != 0; }

// A number whose power stays small whatever the exponent: any floating one,
// and the exact 0, 1 and -1.
bool takes_any_exponent(const Expr& e)
{
    if (!is_number(e)) {
        return false;
    }
    return !is_exact_number(e) || eq(e, integer(0)) || eq(e, integer(1)) || eq(e, integer(-1));
}

// The power of a number is checked in value and kind where the exponent
// alone decides it: an exact 0, 1 or -1 stays exact, a floating real stays
// floating, and a negative real base gives the sign of the exponent's parity.
void check_number_power(const Expr& base, long long n, const Expr& r)
{
    if (is_exact_number(base) && (eq(base, integer(1)) || eq(base, integer(-1)))) {
        const bool minus = eq(base, integer(-1)) && is_odd(n);
        require(eq(r, integer(minus ? -1 : 1)), "a power of exact 1 or -1 is exact 1 or -1: " + show(r));
    }
    if (is_exact_zero(base) && n > 0) {
        require(is_exact_zero(r), "a positive power of exact 0 is exact 0: " + show(r));
    }
    if (!is_real_double(base)) {
        return;
    }
    require(is_real_double(r), "a power of a floating real is a floating real: " + show(r));
    const double x = as_double(base);
    const double v = as_double(r);
    if (x == 1.0 || x == -1.0) {
        require(v == (x < 0 && is_odd(n) ? -1.0 : 1.0), "a power of 1.0 or -1.0 is 1.0 or -1.0: " + show(r));
    }
    if (x < 0 && !std::isnan(v) && v != 0.0) {
        require(std::signbit(v) == is_odd(n), "a power of a negative base has the sign of its parity: " +
                                                   show(base) + "^" + std::to_string(n) + " = " + show(r));
    }
}

Node pow_node(Input& in, const Node& a)
{
    const unsigned b = in.byte();
    long long n = 0;
    if (b >= 248 && takes_any_exponent(a.e)) {
        n = kHugeExponents[b - 248];
    } else {
        n = static_cast<long long>(b % 8) - 3;
        // Keep expansions small: a degree of at most 12 in two symbols.
        if (!is_number(a.e) && a.degree > 0 && (n < 0 ? -n : n) * a.degree > 12) {
            const long long m = std::max(1, 12 / a.degree);
            n = n < 0 ? -m : m;
        }
    }
    Expr r;
    if (!completes("pow", Pole::allowed, {}, [&] { r = pow(a.e, n); })) {
        require(n < 0 && is_exact_zero(a.e),
                "pow raises the division error only for a negative power of an exact zero: " + show(a.e));
        return a;
    }
    check_result(r, "pow");
    if (is_exact_zero(a.e)) {
        require(n >= 0, "a negative power of exact 0 raises the division error");
    }
    if (is_number(a.e)) {
        check_number_power(a.e, n, r);
    }
    Node out = a;
    out.e = r;
    // Only numbers take exponents beyond the clamp above, and their degree is 0.
    out.degree = a.degree == 0 ? 0 : static_cast<int>(n < 0 ? -n : n) * a.degree;
    for (int k = 0; k < 2; ++k) {
        out.at[k] = a.at[k].known ? shadow_pow(a.at[k], n) : Shadow{};
    }
    return out;
}

// One node per byte: a symbol, a number, an operation on subtrees, or the
// shapes that often carry floating trouble, D*x and D+x.  At depth 0 every
// operation gives a number instead.
Node tree(Input& in, int depth)
{
    const unsigned c = in.below(12);
    if (c == 0 || c == 1) {
        return symbol_node(c == 0);
    }
    if (c <= 3 || depth <= 0) {
        return number(in);
    }
    switch (c) {
    case 4:
    case 5: {
        const Node a = tree(in, depth - 1);
        const Node b = tree(in, depth - 1);
        return add_node(a, b, c == 5);
    }
    case 6: {
        const Node a = tree(in, depth - 1);
        const Node b = tree(in, depth - 1);
        return mul_node(a, b);
    }
    case 7: {
        const Node a = tree(in, depth - 1);
        const Node b = tree(in, depth - 1);
        return div_node(a, b);
    }
    case 8: {
        const Node a = tree(in, depth - 1);
        return pow_node(in, a);
    }
    case 9: return neg_node(tree(in, depth - 1));
    case 10: {
        const Node s = symbol_node(in.flag());
        return mul_node(s, number(in));
    }
    default: {
        const Node s = symbol_node(in.flag());
        return add_node(s, number(in), false);
    }
    }
}

// ---- Expressions -------------------------------------------------------------------

// Where the layer's value of t at sample point k is a finite real well inside
// the double range and t is well conditioned there.  Expressions holding a
// non-finite atom are left out: normalisation treats the atom as a symbol,
// so their normal forms need not keep their values (1 + D/(E + inf) is 1.0
// at every point, its normal form (D + E + inf)/(E + inf) NaN).
bool judged_at(const Node& t, int k, const Expr& value)
{
    double v = 0.0;
    if (t.complex || !is_finite(t.e) || !real_value(value, v)) {
        return false;
    }
    return std::isfinite(v) && std::fabs(v) < 1e250 && conditioned(t.at[k], 1e250);
}

// subs of `form` at sample point k of an expression whose value there is
// judged: finite, or a pole of the form.
void check_form_at(const Node& t, const Expr& form, const char* name, int k, bool judged)
{
    Expr v;
    if (!completes("subs", Pole::allowed, {}, [&] { v = subs(form, sample(k)); })) {
        return;
    }
    check_result(v, "subs of a normal form at a sample point");
    if (!t.floating) {
        require(is_exact_number(v),
                std::string(name) + " of an exact expression is exact at an exact point: " + show(v));
    }
    if (judged && !is_finite(v)) {
        fail(std::string(name) + " makes a finite value non-finite at sample point " + std::to_string(k) +
             ": " + show(t.e) + " -> " + show(form) + " = " + show(v));
    }
}

void check_expression(Input& in, const Node& t)
{
    check_result(t.e, "a built expression");
    Expr expanded;
    Expr simplified;
    Expr both;
    const bool have_expanded = completes("expand", Pole::allowed, {}, [&] { expanded = expand(t.e); });
    if (have_expanded) {
        check_result(expanded, "expand");
    }
    const bool have_simplified =
        completes("simplify", Pole::allowed, {}, [&] { simplified = simplify(t.e); });
    if (have_simplified) {
        check_result(simplified, "simplify");
    }
    const bool have_both =
        have_simplified && completes("expand", Pole::allowed, {}, [&] { both = expand(simplified); });
    if (have_both) {
        check_result(both, "expand of simplify");
    }
    for (int k = 0; k < 2; ++k) {
        Expr v;
        if (!completes("subs", Pole::allowed, {}, [&] { v = subs(t.e, sample(k)); })) {
            continue;  // a pole of the expression
        }
        check_result(v, "subs at a sample point");
        if (!t.floating) {
            require(is_exact_number(v), "an exact expression is exact at an exact point: " + show(v));
        }
        const bool judged = judged_at(t, k, v);
        if (have_expanded) {
            check_form_at(t, expanded, "expand", k, judged);
        }
        if (have_simplified) {
            check_form_at(t, simplified, "simplify", k, judged);
        }
        if (have_both) {
            check_form_at(t, both, "expand of simplify", k, judged);
        }
    }
    // Substituting numbers of any kind, the edges of the range among them.
    const Node x = number(in);
    const Node y = number(in);
    const SubsMap only_d{{symbol("D"), x.e}};
    const SubsMap both_symbols{{symbol("D"), x.e}, {symbol("E"), y.e}};
    const bool floating_values = !is_exact_number(x.e) && !is_exact_number(y.e);
    for (const Expr* form : std::initializer_list<const Expr*>{&t.e, &expanded, &simplified}) {
        if (form->is_null()) {
            continue;
        }
        Expr r;
        if (completes("subs", Pole::allowed, {}, [&] { r = subs(*form, only_d); })) {
            check_result(r, "subs of D");
        }
        if (completes("subs", Pole::allowed, {}, [&] { r = subs(*form, both_symbols); })) {
            check_result(r, "subs of D and E");
            // Every part that holds a symbol becomes a floating number.
            if (floating_values && !free_symbols(*form).empty()) {
                require(!is_exact_number(r), "floating numbers for every symbol give a floating number: " +
                                                 show(*form) + " -> " + show(r));
            }
        }
    }
}

// ---- Matrices ----------------------------------------------------------------------

using Solver = void (*)(const DenseMatrix&, const DenseMatrix&, DenseMatrix&);

void ffgj_pivoting(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& x)
{
    fraction_free_gauss_jordan_solve(a, b, x, true);
}

void ffgj_plain(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& x)
{
    fraction_free_gauss_jordan_solve(a, b, x, false);
}

struct System {
    unsigned n = 0;
    unsigned q = 0;
    std::vector<Node> a;  // row by row
    std::vector<Node> b;
    DenseMatrix A;
    DenseMatrix B;
    // The system at each sample point, where no entry has a pole there.
    bool defined_at[2] = {false, false};
    DenseMatrix A_at[2];
    DenseMatrix B_at[2];
};

// The infinity-norm condition number of the system's shadow at point k,
// from its inverse by Gauss-Jordan elimination with partial pivoting;
// infinite where the shadow is unknown or singular.
double shadow_condition(const System& s, int k)
{
    const unsigned n = s.n;
    std::vector<double> m(n * 2 * n, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            const Shadow& e = s.a[i * n + j].at[k];
            if (!e.known || s.a[i * n + j].complex) {
                return kInf;
            }
            m[i * 2 * n + j] = e.value;
        }
        m[i * 2 * n + n + i] = 1.0;
    }
    double norm = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        double row = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            row += std::fabs(m[i * 2 * n + j]);
        }
        norm = std::fmax(norm, row);
    }
    for (unsigned c = 0; c < n; ++c) {
        unsigned p = c;
        for (unsigned r = c + 1; r < n; ++r) {
            if (std::fabs(m[r * 2 * n + c]) > std::fabs(m[p * 2 * n + c])) {
                p = r;
            }
        }
        if (m[p * 2 * n + c] == 0.0) {
            return kInf;
        }
        for (unsigned j = 0; j < 2 * n; ++j) {
            std::swap(m[c * 2 * n + j], m[p * 2 * n + j]);
        }
        const double piv = m[c * 2 * n + c];
        for (unsigned j = 0; j < 2 * n; ++j) {
            m[c * 2 * n + j] /= piv;
        }
        for (unsigned r = 0; r < n; ++r) {
            if (r != c) {
                const double f = m[r * 2 * n + c];
                for (unsigned j = 0; j < 2 * n; ++j) {
                    m[r * 2 * n + j] -= f * m[c * 2 * n + j];
                }
            }
        }
    }
    double inverse_norm = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        double row = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            row += std::fabs(m[i * 2 * n + n + j]);
        }
        inverse_norm = std::fmax(inverse_norm, row);
    }
    const double c = norm * inverse_norm;
    return std::isfinite(c) ? c : kInf;
}

// Whether the system at point k is one whose symbolic determinant and
// solutions must stay finite there: every entry finite, real and well
// conditioned, with terms of at most 1e15, so that the products an
// elimination forms stay far below the top of the double range; and the
// matrix itself well conditioned.
bool system_judged_at(const System& s, int k)
{
    for (const std::vector<Node>* part : {&s.a, &s.b}) {
        for (const Node& e : *part) {
            if (e.complex || !is_finite(e.e) || !conditioned(e.at[k], 1e15)) {
                return false;
            }
        }
    }
    return shadow_condition(s, k) <= 1e6;
}

bool finite_real_below(const Expr& e, double limit)
{
    double v = 0.0;
    return real_value(e, v) && std::isfinite(v) && std::fabs(v) < limit;
}

// The system with every entry substituted at sample point k; false at a
// pole of an entry.
bool substitute_system(const System& s, int k, DenseMatrix& A, DenseMatrix& B)
{
    A = DenseMatrix(s.n, s.n);
    B = DenseMatrix(s.n, s.q);
    for (unsigned i = 0; i < s.n; ++i) {
        for (unsigned j = 0; j < s.n + s.q; ++j) {
            const Expr& e = j < s.n ? s.A.get(i, j) : s.B.get(i, j - s.n);
            Expr v;
            if (!completes("subs", Pole::allowed, {}, [&] { v = subs(e, sample(k)); })) {
                return false;
            }
            check_result(v, "subs of a matrix entry");
            if (j < s.n) {
                A.set(i, j, v);
            } else {
                B.set(i, j - s.n, v);
            }
        }
    }
    return true;
}

bool all_exact_real(const DenseMatrix& m)
{
    for (unsigned i = 0; i < m.nrows(); ++i) {
        for (unsigned j = 0; j < m.ncols(); ++j) {
            const Expr& e = m.get(i, j);
            if (!is_exact_number(e) || is_exact_complex(e)) {
                return false;
            }
        }
    }
    return true;
}

void check_matrix_result(const DenseMatrix& x, unsigned rows, unsigned cols, const char* who)
{
    require(x.nrows() == rows && x.ncols() == cols, std::string(who) + " gives the shape of b");
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) {
            check_result(x.get(i, j), who);
        }
    }
}

void check_determinant(const System& s)
{
    Expr det;
    if (!completes("det_berkowitz", Pole::refused, {}, [&] { det = det_berkowitz(s.A); })) {
        return;
    }
    check_result(det, "det_berkowitz");
    for (int k = 0; k < 2; ++k) {
        if (!s.defined_at[k]) {
            continue;
        }
        Expr reference;
        if (!completes("det_berkowitz", Pole::refused, {}, [&] { reference = det_berkowitz(s.A_at[k]); })) {
            continue;
        }
        check_result(reference, "det_berkowitz at a sample point");
        const bool judged = finite_real_below(reference, 1e250) && system_judged_at(s, k);
        Expr v;
        if (!completes("subs", Pole::allowed, {}, [&] { v = subs(det, sample(k)); })) {
            continue;
        }
        check_result(v, "subs of a determinant");
        if (judged && !is_finite(v)) {
            fail("det_berkowitz is non-finite at sample point " + std::to_string(k) +
                 " where the system's own is " + show(reference) + ": " + show(det) + " = " + show(v));
        }
    }
}

// One solve on the system; where `judge` says so, the symbolic solution at
// each sample point is held against the solve of the system at that point.
void check_solve(const System& s, const char* who, Solver solve, std::initializer_list<const char*> refusals,
                 bool judge)
{
    DenseMatrix x;
    if (!completes(who, Pole::refused, refusals, [&] { solve(s.A, s.B, x); })) {
        return;
    }
    check_matrix_result(x, s.n, s.q, who);
    for (int k = 0; k < 2 && s.q > 0; ++k) {
        if (!s.defined_at[k]) {
            continue;
        }
        DenseMatrix reference;
        if (!completes(who, Pole::refused, refusals, [&] { solve(s.A_at[k], s.B_at[k], reference); })) {
            continue;
        }
        check_matrix_result(reference, s.n, s.q, who);
        if (!judge || !system_judged_at(s, k)) {
            continue;
        }
        for (unsigned i = 0; i < s.n; ++i) {
            for (unsigned j = 0; j < s.q; ++j) {
                if (!finite_real_below(reference.get(i, j), 1e250)) {
                    continue;
                }
                Expr v;
                if (!completes("subs", Pole::allowed, {}, [&] { v = subs(x.get(i, j), sample(k)); })) {
                    continue;
                }
                check_result(v, "subs of a solution entry");
                if (!is_finite(v)) {
                    std::ostringstream os;
                    os << who << " gives a non-finite entry (" << i << ", " << j << ") at sample point " << k
                       << " where the system's own solve gives " << reference.get(i, j) << ": A = " << s.A
                       << ", b = " << s.B << ", x = " << x << ", entry there " << v;
                    fail(os.str());
                }
            }
        }
    }
}

void check_matrices(Input& in)
{
    System s;
    s.n = 1 + in.below(3);
    s.q = in.below(3);
    s.A = DenseMatrix(s.n, s.n);
    s.B = DenseMatrix(s.n, s.q);
    for (unsigned i = 0; i < s.n * s.n; ++i) {
        const int depth = static_cast<int>(in.below(3));
        s.a.push_back(tree(in, depth));
        s.A.set(i / s.n, i % s.n, s.a.back().e);
    }
    for (unsigned i = 0; i < s.n * s.q; ++i) {
        const int depth = static_cast<int>(in.below(3));
        s.b.push_back(tree(in, depth));
        s.B.set(i / s.q, i % s.q, s.b.back().e);
    }
    for (int k = 0; k < 2; ++k) {
        s.defined_at[k] = substitute_system(s, k, s.A_at[k], s.B_at[k]);
    }
    check_determinant(s);
    // LU_solve rounds at every step, and the engine reorders and cancels the
    // terms of its symbolic steps, so its symbolic run and its run on the
    // system at a point can overflow at different steps: only its errors and
    // the numbers it returns are checked, not their values there.  With
    // pivoting, fraction_free_gauss_jordan_solve eliminates exactly and
    // rounds once whatever A holds; the other two solves do so (or, for a b
    // that is not a polynomial, take only exact multipliers) where A is
    // exact, and are held to their values only then.
    const bool exact_a = all_exact_real(s.A);
    check_solve(s, "LU_solve", LU_solve, {"LU_solve: zero pivot"}, false);
    check_solve(s, "pivoted_LU_solve", pivoted_LU_solve, {"pivoted_LU_solve: singular matrix"}, exact_a);
    check_solve(s, "fraction_free_gauss_jordan_solve", ffgj_pivoting,
                {"fraction_free_gauss_jordan_solve: singular matrix"}, true);
    check_solve(s, "fraction_free_gauss_jordan_solve without pivoting", ffgj_plain,
                {"fraction_free_gauss_jordan_solve: zero pivot",
                 "fraction_free_gauss_jordan_solve: singular matrix"},
                exact_a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    if (in.below(3) == 2) {
        check_matrices(in);
        return 0;
    }
    const unsigned trees = 1 + in.below(2);
    for (unsigned t = 0; t < trees; ++t) {
        const int depth = 1 + static_cast<int>(in.below(4));
        const Node n = tree(in, depth);
        check_expression(in, n);
    }
    return 0;
}
