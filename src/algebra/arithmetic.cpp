// Numbers and the arithmetic rules: making exact and floating numbers, the
// floating rule for number with number, the layer's add, mul, div and pow,
// and the tests on numbers.

#include "internal.h"

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>

namespace algebra {

using namespace detail;

namespace {

// CLN cannot hold subnormal doubles; let underflow give 0.0 instead of an
// exception.  A plain global of CLN's, so this runs safely at start-up.  It
// sits beside make_double, which every floating number comes from, so that
// it is linked into every program that can meet one; and it runs as a
// constructor of the first priority a program may use, before every dynamic
// initialiser without one, so that a linking program's own initialisers meet
// it too.
[[gnu::constructor(101)]] void inhibit_floating_underflow()
{
    cln::cl_inhibit_floating_point_underflow = true;
}

double nonfinite_value(const ex& e)
{
    if (e.is_equal(nonfinite(NonFinite::pos_inf))) {
        return std::numeric_limits<double>::infinity();
    }
    if (e.is_equal(nonfinite(NonFinite::neg_inf))) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double real_value(const ex& e)
{
    if (is_nonfinite(e)) {
        return nonfinite_value(e);
    }
    return ex_to<numeric>(e).to_double();
}

std::complex<double> complex_value(const ex& e)
{
    if (is_nonfinite(e)) {
        return {nonfinite_value(e), 0.0};
    }
    const numeric& n = ex_to<numeric>(e);
    return {n.real().to_double(), n.imag().to_double()};
}

// z^n by repeated squaring: the complex std::pow goes through exp and log,
// which leaves rounding noise in the imaginary part of a real power and
// makes 0^0 NaN.  A negative power is the reciprocal of the positive one.
std::complex<double> complex_power(std::complex<double> z, long long n)
{
    std::complex<double> result = 1.0;
    unsigned long long m = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    while (m != 0) {
        if ((m & 1U) != 0) {
            result *= z;
        }
        m >>= 1;
        if (m != 0) {
            z *= z;
        }
    }
    return n < 0 ? 1.0 / result : result;
}

enum class Op { add, mul, div };

// Number with number.  Exact with exact stays exact; anything with a
// floating operand is done in double precision and stays floating.
ex numop(const ex& a, const ex& b, Op op)
{
    if (is_exact_num(a) && is_exact_num(b)) {
        const numeric& x = ex_to<numeric>(a);
        const numeric& y = ex_to<numeric>(b);
        switch (op) {
        case Op::add: return x.add(y);
        case Op::mul: return x.mul(y);
        case Op::div:
            if (y.is_zero()) {
                throw std::domain_error("algebra: division by zero");
            }
            return x.div(y);
        }
    }
    if (is_real_num(a) && is_real_num(b)) {
        const double x = real_value(a);
        const double y = real_value(b);
        switch (op) {
        case Op::add: return make_double(x + y);
        case Op::mul: return make_double(x * y);
        case Op::div: return make_double(x / y);
        }
    }
    const std::complex<double> x = complex_value(a);
    const std::complex<double> y = complex_value(b);
    switch (op) {
    case Op::add: return make_complex_double(x + y);
    case Op::mul: return make_complex_double(x * y);
    case Op::div: return make_complex_double(x / y);
    }
    return nonfinite(NonFinite::nan);
}

}  // namespace

namespace detail {

ex make_double(double v)
{
    if (std::isnan(v)) {
        return nonfinite(NonFinite::nan);
    }
    if (std::isinf(v)) {
        return nonfinite(v > 0 ? NonFinite::pos_inf : NonFinite::neg_inf);
    }
    FloatingNumbers::made() = true;
    return numeric(cln::cl_N(cln::cl_DF(v)));
}

ex make_complex_double(std::complex<double> z)
{
    if (std::isnan(z.real()) || std::isnan(z.imag()) || std::isinf(z.real()) ||
        std::isinf(z.imag())) {
        return nonfinite(NonFinite::nan);
    }
    FloatingNumbers::made() = true;
    return numeric(cln::complex(cln::cl_DF(z.real()), cln::cl_DF(z.imag())));
}

ex ex_add(const ex& a, const ex& b)
{
    if (is_num(a) && is_num(b)) {
        return numop(a, b, Op::add);
    }
    ex r = engine_add(a, b);
    fold_nonfinite(r);
    return r;
}

ex ex_mul(const ex& a, const ex& b)
{
    if (is_num(a) && is_num(b)) {
        return numop(a, b, Op::mul);
    }
    // The engine folds x * 0.0 into the exact 0; keep the floating zero.
    if (is_float_zero(a) || is_float_zero(b)) {
        return make_double(0.0);
    }
    ex r = engine_mul(a, b);
    fold_nonfinite(r);
    return r;
}

ex ex_neg(const ex& a) { return ex_mul(numeric(-1), a); }

ex ex_sub(const ex& a, const ex& b) { return ex_add(a, ex_neg(b)); }

ex ex_div(const ex& a, const ex& b)
{
    if (is_num(a) && is_num(b)) {
        return numop(a, b, Op::div);
    }
    if (is_exact_zero_ex(b)) {
        throw std::domain_error("algebra: division by zero");
    }
    if (is_float_zero(b)) {
        return nonfinite(NonFinite::nan);  // x / 0.0 of a symbolic x has no single value
    }
    // The engine folds 0.0 / x into the exact 0; keep the floating zero, as
    // ex_mul does.
    if (is_float_zero(a)) {
        return make_double(0.0);
    }
    try {
        ex r = engine_div(a, b);
        fold_nonfinite(r);
        return r;
    } catch (const GiNaC::pole_error&) {
        throw std::domain_error("algebra: division by zero");
    }
}

ex ex_pow(const ex& a, long long n)
{
    if (is_exact_num(a)) {
        const numeric& x = ex_to<numeric>(a);
        if (x.is_zero() && n < 0) {
            throw std::domain_error("algebra: division by zero");
        }
        if (n == 0) {
            return numeric(1);  // 0^0 too, as for floating numbers (the engine refuses it)
        }
        return x.power(numeric(n));
    }
    if (is_real_num(a)) {
        const double x = real_value(a);
        // Beyond 2^53 the exponent's conversion to double can lose its
        // parity, which decides the sign of a negative base's power.
        constexpr long long exact_limit = 1LL << 53;
        if (x < 0 && (n > exact_limit || n < -exact_limit)) {
            const double magnitude = std::pow(-x, static_cast<double>(n));
            return make_double(n % 2 != 0 ? -magnitude : magnitude);
        }
        return make_double(std::pow(x, static_cast<double>(n)));
    }
    if (is_num(a)) {
        return make_complex_double(complex_power(complex_value(a), n));
    }
    try {
        ex r = engine_pow(a, numeric(n));
        fold_nonfinite(r);
        return r;
    } catch (const GiNaC::pole_error&) {
        throw std::domain_error("algebra: division by zero");
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Numbers

Expr integer_from_signed(long long v) { return E(numeric(v)); }

Expr integer_from_unsigned(unsigned long long v)
{
    if (v <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        return E(numeric(static_cast<long long>(v)));
    }
    return E(numeric(cln::cl_I(std::to_string(v).c_str())));
}

Expr rational(long long num, long long den)
{
    if (den == 0) {
        throw std::invalid_argument("rational: zero denominator");
    }
    return E(numeric(num).div(numeric(den)));
}

Expr real_double(double v) { return E(make_double(v)); }

Expr complex_double(double re, double im) { return E(make_complex_double({re, im})); }

Expr exact_complex(long long re, long long im)
{
    return E(numeric(cln::complex(cln::cl_I(re), cln::cl_I(im))));
}

// ---------------------------------------------------------------------------
// Arithmetic and tests

Expr add(const Expr& a, const Expr& b) { return E(ex_add(X(a), X(b))); }
Expr sub(const Expr& a, const Expr& b) { return E(ex_sub(X(a), X(b))); }
Expr mul(const Expr& a, const Expr& b) { return E(ex_mul(X(a), X(b))); }
Expr neg(const Expr& a) { return E(ex_neg(X(a))); }
Expr div(const Expr& a, const Expr& b) { return E(ex_div(X(a), X(b))); }
Expr pow(const Expr& a, long long n) { return E(ex_pow(X(a), n)); }

bool is_number(const Expr& e) { return is_num(X(e)); }
bool is_exact_number(const Expr& e) { return is_exact_num(X(e)); }
bool is_real_double(const Expr& e)
{
    const ex& x = X(e);
    return is_float_num(x) && is_real_num(x);
}
bool is_exact_complex(const Expr& e)
{
    const ex& x = X(e);
    return is_exact_num(x) && !ex_to<numeric>(x).is_real();
}
bool is_exact_zero(const Expr& e) { return is_exact_zero_ex(X(e)); }

bool is_finite(const Expr& e)
{
    const ex& x = X(e);
    for (auto it = x.preorder_begin(); it != x.preorder_end(); ++it) {
        if (is_nonfinite(*it)) {
            return false;
        }
    }
    return true;
}

double as_double(const Expr& e)
{
    const ex& x = X(e);
    if (!is_real_num(x)) {
        throw std::invalid_argument("as_double: not a real number");
    }
    return real_value(x);
}

}  // namespace algebra
