// The algebra layer on GiNaC (expressions), CLN (numbers) and FLINT (exact
// rational matrices).  See include/algebra.h for the semantics it keeps.

#include "algebra.h"

#include <ginac/ginac.h>
#include <cln/cln.h>

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_vec.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace algebra {

// ---------------------------------------------------------------------------
// The handle: a GiNaC::ex placed in Expr's raw storage.

static_assert(sizeof(GiNaC::ex) <= sizeof(void*));
static_assert(alignof(GiNaC::ex) <= alignof(void*));

struct Expr::Access {
    static const GiNaC::ex& ex(const Expr& e)
    {
        if (!e.set_) {
            throw std::logic_error("algebra: unset expression");
        }
        return *std::launder(reinterpret_cast<const GiNaC::ex*>(e.raw_));
    }
    static Expr make(const GiNaC::ex& x)
    {
        Expr r;
        new (r.raw_) GiNaC::ex(x);
        r.set_ = true;
        return r;
    }
    static void destroy(Expr& e) noexcept
    {
        if (e.set_) {
            std::launder(reinterpret_cast<GiNaC::ex*>(e.raw_))->~ex();
            e.set_ = false;
        }
    }
    static void copy_into(Expr& dst, const Expr& src) noexcept
    {
        if (src.set_) {
            new (dst.raw_) GiNaC::ex(*std::launder(reinterpret_cast<const GiNaC::ex*>(src.raw_)));
            dst.set_ = true;
        }
    }
};

namespace {

using GiNaC::ex;
using GiNaC::ex_to;
using GiNaC::is_a;

// The exact class of a node.  GiNaC's is_exactly_a compares type_info
// objects, which falls back to comparing their names as strings; the class
// registry gives one object per class, so an address comparison suffices.
template <class T>
bool is(const ex& e)
{
    return &ex_to<GiNaC::basic>(e).get_class_info() == &T::get_class_info_static();
}
using GiNaC::numeric;

const ex& X(const Expr& e) { return Expr::Access::ex(e); }
Expr E(const ex& x) { return Expr::Access::make(x); }

// CLN cannot hold subnormal doubles; let underflow give 0.0 instead of an
// exception.  A plain global of CLN's, so this runs safely at start-up.
[[maybe_unused]] const bool underflow_inhibited = (cln::cl_inhibit_floating_point_underflow = true);

// ---- Non-finite floating numbers --------------------------------------------
// CLN has no NaN or infinities.  They are held as three dedicated atoms that
// the rest of this file treats as floating numbers.

enum class NonFinite { nan, pos_inf, neg_inf };

const ex& nonfinite(NonFinite k)
{
    static const ex nan_atom = GiNaC::constant("nan");
    static const ex pos_atom = GiNaC::constant("inf");
    static const ex neg_atom = GiNaC::constant("-inf");
    switch (k) {
    case NonFinite::nan: return nan_atom;
    case NonFinite::pos_inf: return pos_atom;
    case NonFinite::neg_inf: return neg_atom;
    }
    return nan_atom;
}

bool is_nonfinite(const ex& e)
{
    if (!is<GiNaC::constant>(e)) {
        return false;
    }
    return e.is_equal(nonfinite(NonFinite::nan)) || e.is_equal(nonfinite(NonFinite::pos_inf)) ||
           e.is_equal(nonfinite(NonFinite::neg_inf));
}

bool is_nan_atom(const ex& e)
{
    return is<GiNaC::constant>(e) && e.is_equal(nonfinite(NonFinite::nan));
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

// ---- Numbers -------------------------------------------------------------------

ex make_double(double v)
{
    if (std::isnan(v)) {
        return nonfinite(NonFinite::nan);
    }
    if (std::isinf(v)) {
        return nonfinite(v > 0 ? NonFinite::pos_inf : NonFinite::neg_inf);
    }
    return numeric(cln::cl_N(cln::cl_DF(v)));
}

ex make_complex_double(std::complex<double> z)
{
    if (std::isnan(z.real()) || std::isnan(z.imag()) || std::isinf(z.real()) ||
        std::isinf(z.imag())) {
        return nonfinite(NonFinite::nan);
    }
    return numeric(cln::complex(cln::cl_DF(z.real()), cln::cl_DF(z.imag())));
}

// A number in the broad sense: a GiNaC numeric or a non-finite atom.
bool is_num(const ex& e) { return is<numeric>(e) || is_nonfinite(e); }

bool is_exact_num(const ex& e)
{
    return is<numeric>(e) && ex_to<numeric>(e).is_crational();
}

bool is_float_num(const ex& e) { return is_num(e) && !is_exact_num(e); }

bool is_real_num(const ex& e)
{
    return is_nonfinite(e) || (is<numeric>(e) && ex_to<numeric>(e).is_real());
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

bool is_exact_zero_ex(const ex& e)
{
    return is<numeric>(e) && ex_to<numeric>(e).is_crational() &&
           ex_to<numeric>(e).is_zero();
}

bool is_float_zero(const ex& e)
{
    return is<numeric>(e) && !ex_to<numeric>(e).is_crational() &&
           ex_to<numeric>(e).is_zero();
}

ex exactify(const ex& e, bool& had_float);
ex floatify(const ex& e);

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
    return exactify(e, had_float).normal().is_zero();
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

ex ex_add(const ex& a, const ex& b)
{
    if (is_num(a) && is_num(b)) {
        return numop(a, b, Op::add);
    }
    return a + b;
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
    return a * b;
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
    try {
        return a / b;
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
        return x.power(numeric(n));
    }
    if (is_real_num(a)) {
        return make_double(std::pow(real_value(a), static_cast<double>(n)));
    }
    if (is_num(a)) {
        return make_complex_double(std::pow(complex_value(a), static_cast<double>(n)));
    }
    try {
        return GiNaC::pow(a, numeric(n));
    } catch (const GiNaC::pole_error&) {
        throw std::domain_error("algebra: division by zero");
    }
}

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

// ---- Symbols -----------------------------------------------------------------

// One GiNaC symbol per name: GiNaC symbols compare by identity, so a second
// symbol named "D" would never match the first.
std::map<std::string, GiNaC::symbol>& symbol_table()
{
    static std::map<std::string, GiNaC::symbol> table;
    return table;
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

// ---- Printing helpers -------------------------------------------------------

void print_ex(std::ostream& os, const ex& e) { os << e; }

}  // namespace

// ---------------------------------------------------------------------------
// Expr

Expr::Expr() noexcept {}

Expr::Expr(const Expr& other) noexcept { Access::copy_into(*this, other); }

Expr::Expr(Expr&& other) noexcept
{
    Access::copy_into(*this, other);
    Access::destroy(other);
}

Expr& Expr::operator=(const Expr& other) noexcept
{
    if (this != &other) {
        Expr tmp(other);
        Access::destroy(*this);
        Access::copy_into(*this, tmp);
    }
    return *this;
}

Expr& Expr::operator=(Expr&& other) noexcept
{
    if (this != &other) {
        Access::destroy(*this);
        Access::copy_into(*this, other);
        Access::destroy(other);
    }
    return *this;
}

Expr::~Expr() { Access::destroy(*this); }

std::ostream& operator<<(std::ostream& os, const Expr& e)
{
    if (e.is_null()) {
        return os << "null";
    }
    print_ex(os, X(e));
    return os;
}

// ---------------------------------------------------------------------------
// Symbols

std::string Symbol::name() const
{
    return ex_to<GiNaC::symbol>(X(e_)).get_name();
}

bool SymbolSet::contains(const Symbol& s) const
{
    if (s.is_null()) {
        return false;
    }
    for (const Symbol& m : members_) {
        if (X(m.expr()).is_equal(X(s.expr()))) {
            return true;
        }
    }
    return false;
}

Symbol symbol(const std::string& name)
{
    if (name.empty()) {
        throw std::invalid_argument("symbol: empty name");
    }
    auto& table = symbol_table();
    auto it = table.find(name);
    if (it == table.end()) {
        it = table.emplace(name, GiNaC::symbol(name)).first;
    }
    return Symbol(E(it->second));
}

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

bool eq(const Expr& a, const Expr& b)
{
    if (a.is_null() || b.is_null()) {
        return false;
    }
    return eq_ex(X(a), X(b));
}

SymbolSet free_symbols(const Expr& e)
{
    SymbolSet out;
    const ex& x = X(e);
    for (auto it = x.preorder_begin(); it != x.preorder_end(); ++it) {
        if (is<GiNaC::symbol>(*it)) {
            Symbol s = symbol(ex_to<GiNaC::symbol>(*it).get_name());
            if (!out.contains(s)) {
                out.members_.push_back(s);
            }
        }
    }
    return out;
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
    return E(x.expand());
}

Expr simplify(const Expr& e)
{
    const ex& x = X(e);
    if (is_num(x) || is_expanded_polynomial(x)) {
        return e;
    }
    return E(normalise(x));
}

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

// ---------------------------------------------------------------------------
// Expression

Expression::Expression() : e_(integer(0)) {}
Expression::Expression(double v) : e_(real_double(v)) {}
Expression::Expression(const Expr& e) : e_(e)
{
    if (e.is_null()) {
        throw std::logic_error("Expression: unset expression");
    }
}

std::ostream& operator<<(std::ostream& os, const Expression& e) { return os << e.get_basic(); }

// ---------------------------------------------------------------------------
// Dense matrices

DenseMatrix::DenseMatrix(unsigned rows, unsigned cols)
    : rows_(rows), cols_(cols), data_(static_cast<std::size_t>(rows) * cols)
{
}

DenseMatrix::DenseMatrix(std::initializer_list<std::initializer_list<Expr>> rows)
{
    rows_ = static_cast<unsigned>(rows.size());
    cols_ = rows_ == 0 ? 0 : static_cast<unsigned>(rows.begin()->size());
    data_.reserve(static_cast<std::size_t>(rows_) * cols_);
    for (const auto& row : rows) {
        if (row.size() != cols_) {
            throw std::invalid_argument("DenseMatrix: rows of different lengths");
        }
        data_.insert(data_.end(), row.begin(), row.end());
    }
}

const Expr& DenseMatrix::get(unsigned i, unsigned j) const
{
    if (i >= rows_ || j >= cols_) {
        throw std::out_of_range("DenseMatrix::get: index out of range");
    }
    return data_[static_cast<std::size_t>(i) * cols_ + j];
}

void DenseMatrix::set(unsigned i, unsigned j, const Expr& e)
{
    if (i >= rows_ || j >= cols_) {
        throw std::out_of_range("DenseMatrix::set: index out of range");
    }
    data_[static_cast<std::size_t>(i) * cols_ + j] = e;
}

std::ostream& operator<<(std::ostream& os, const DenseMatrix& m)
{
    os << '[';
    for (unsigned i = 0; i < m.nrows(); ++i) {
        if (i > 0) {
            os << "; ";
        }
        for (unsigned j = 0; j < m.ncols(); ++j) {
            if (j > 0) {
                os << ", ";
            }
            os << m.get(i, j);
        }
    }
    return os << ']';
}

namespace {

// A matrix of engine expressions, every entry set.
struct ExMat {
    unsigned rows = 0;
    unsigned cols = 0;
    std::vector<ex> d;
    ExMat(unsigned r, unsigned c) : rows(r), cols(c), d(static_cast<std::size_t>(r) * c, ex(0)) {}
    ex& at(unsigned i, unsigned j) { return d[static_cast<std::size_t>(i) * cols + j]; }
    const ex& at(unsigned i, unsigned j) const { return d[static_cast<std::size_t>(i) * cols + j]; }
};

ExMat to_exmat(const DenseMatrix& m, const char* who)
{
    ExMat out(m.nrows(), m.ncols());
    for (unsigned i = 0; i < m.nrows(); ++i) {
        for (unsigned j = 0; j < m.ncols(); ++j) {
            const Expr& e = m.get(i, j);
            if (e.is_null()) {
                throw std::logic_error(std::string(who) + ": unset matrix entry");
            }
            out.at(i, j) = X(e);
        }
    }
    return out;
}

DenseMatrix from_exmat(const ExMat& m)
{
    DenseMatrix out(m.rows, m.cols);
    for (unsigned i = 0; i < m.rows; ++i) {
        for (unsigned j = 0; j < m.cols; ++j) {
            out.set(i, j, E(m.at(i, j)));
        }
    }
    return out;
}

bool all_exact_real(const ExMat& m)
{
    for (const ex& e : m.d) {
        if (!is_exact_num(e) || !ex_to<numeric>(e).is_real()) {
            return false;
        }
    }
    return true;
}

// ---- FLINT conversions ---------------------------------------------------------

void set_fmpz(fmpz_t out, const cln::cl_I& v)
{
    if (cln::integer_length(v) < 62) {
        fmpz_set_si(out, cln::cl_I_to_long(v));
        return;
    }
    std::ostringstream s;
    s << v;
    fmpz_set_str(out, s.str().c_str(), 10);
}

cln::cl_I get_cl_I(const fmpz_t v)
{
    if (fmpz_fits_si(v)) {
        return cln::cl_I(fmpz_get_si(v));
    }
    char* str = fmpz_get_str(nullptr, 10, v);
    cln::cl_I r(str);
    flint_free(str);
    return r;
}

// An exact real rational (or an exact binary fraction from a double).
void set_fmpq(fmpq_t out, const cln::cl_RA& q)
{
    set_fmpz(fmpq_numref(out), cln::numerator(q));
    set_fmpz(fmpq_denref(out), cln::denominator(q));
}

numeric get_numeric(const fmpq_t q)
{
    if (fmpz_is_one(fmpq_denref(q))) {
        return numeric(cln::cl_N(get_cl_I(fmpq_numref(q))));
    }
    return numeric(cln::cl_N(get_cl_I(fmpq_numref(q)) / get_cl_I(fmpq_denref(q))));
}

cln::cl_RA exact_value(const numeric& n)
{
    const cln::cl_N z = n.to_cl_N();
    if (n.is_rational()) {
        return cln::the<cln::cl_RA>(z);
    }
    return cln::rational(cln::the<cln::cl_R>(z));  // a finite double, exactly
}

struct FmpqMat {
    fmpq_mat_t m;
    FmpqMat(long r, long c) { fmpq_mat_init(m, r, c); }
    ~FmpqMat() { fmpq_mat_clear(m); }
    FmpqMat(const FmpqMat&) = delete;
    FmpqMat& operator=(const FmpqMat&) = delete;
};

struct Fmpq {
    fmpq_t q;
    Fmpq() { fmpq_init(q); }
    ~Fmpq() { fmpq_clear(q); }
    Fmpq(const Fmpq&) = delete;
    Fmpq& operator=(const Fmpq&) = delete;
};

void load_fmpq_mat(FmpqMat& out, const ExMat& m)
{
    for (unsigned i = 0; i < m.rows; ++i) {
        for (unsigned j = 0; j < m.cols; ++j) {
            set_fmpq(fmpq_mat_entry(out.m, i, j), exact_value(ex_to<numeric>(m.at(i, j))));
        }
    }
}

// ---- Exact solve of a numeric system with a polynomial right-hand side ------
//
// Each entry of b is split into terms c * t, c a real number and t a product
// of symbol powers (1 for the constant term).  One rational matrix per
// distinct t is solved in a single call, and each result entry is rebuilt from
// its coefficients.  A floating coefficient enters as the exact binary
// fraction it is; a column of b that held one gives floating results, each the
// nearest double of the exact coefficient.

struct Term {
    std::size_t monomial;
    numeric coeff;
};

struct Splitter {
    std::vector<ex> monomials{ex(1)};
    std::map<ex, std::size_t, GiNaC::ex_is_less> index{{ex(1), 0}};

    std::size_t id(const ex& t)
    {
        auto [it, added] = index.emplace(t, monomials.size());
        if (added) {
            monomials.push_back(t);
        }
        return it->second;
    }

    // Returns false when the entry has a term this path cannot carry.
    bool split(const ex& entry, std::vector<Term>& out, bool& floating)
    {
        out.clear();
        const ex x = is_expanded_polynomial(entry) ? entry : entry.expand();
        if (is<GiNaC::add>(x)) {
            for (std::size_t i = 0; i < x.nops(); ++i) {
                if (!term(x.op(i), out, floating)) {
                    return false;
                }
            }
            return true;
        }
        return term(x, out, floating);
    }

    bool term(const ex& t, std::vector<Term>& out, bool& floating)
    {
        if (is_num(t)) {
            return coefficient(t, 0, out, floating);
        }
        if (is<GiNaC::symbol>(t) || is<GiNaC::power>(t)) {
            if (!is_monomial(t)) {
                return false;
            }
            out.push_back({id(t), numeric(1)});
            return true;
        }
        if (is<GiNaC::mul>(t)) {
            ex coeff = ex(1);
            GiNaC::exvector factors;
            for (std::size_t i = 0; i < t.nops(); ++i) {
                const ex& f = t.op(i);
                if (is_num(f)) {
                    coeff = f;
                } else if (is_monomial(f)) {
                    factors.push_back(f);
                } else {
                    return false;
                }
            }
            const ex mono = factors.size() == 1 ? factors[0] : ex(GiNaC::mul(factors));
            return coefficient(coeff, id(mono), out, floating);
        }
        return false;
    }

    static bool coefficient(const ex& c, std::size_t mono, std::vector<Term>& out, bool& floating)
    {
        if (!is<numeric>(c) || !ex_to<numeric>(c).is_real()) {
            return false;  // complex or non-finite
        }
        const numeric& n = ex_to<numeric>(c);
        if (!n.is_rational()) {
            floating = true;
        }
        out.push_back({mono, n});
        return true;
    }
};

enum class Solved { ok, singular, not_applicable };

// ---- Sparse exact elimination in machine rationals ---------------------------
//
// Charge systems are very sparse (two or three entries per row) with small
// determinants, so elimination in the order of least fill (Markowitz) on
// 64-bit rationals is far cheaper than a dense solve.  Any intermediate that
// does not fit raises Overflow, and the caller falls back to FLINT.

struct Overflow {};

struct Rat {
    long long num = 0;
    long long den = 1;
    bool zero() const { return num == 0; }
};

using i128 = __int128;

i128 gcd128(i128 a, i128 b)
{
    if (a < 0) {
        a = -a;
    }
    if (b < 0) {
        b = -b;
    }
    while (b != 0) {
        const i128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

Rat make_rat(i128 num, i128 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num == 0) {
        return Rat{0, 1};
    }
    const i128 g = gcd128(num, den);
    num /= g;
    den /= g;
    constexpr i128 lim = std::numeric_limits<long long>::max();
    if (num > lim || num < -lim || den > lim) {
        throw Overflow{};
    }
    return Rat{static_cast<long long>(num), static_cast<long long>(den)};
}

Rat rat_sub_mul(const Rat& a, const Rat& f, const Rat& b)  // a - f*b
{
    const Rat fb = make_rat(static_cast<i128>(f.num) * b.num, static_cast<i128>(f.den) * b.den);
    if (a.den == fb.den) {
        return make_rat(static_cast<i128>(a.num) - fb.num, a.den);
    }
    return make_rat(static_cast<i128>(a.num) * fb.den - static_cast<i128>(fb.num) * a.den,
                    static_cast<i128>(a.den) * fb.den);
}

Rat rat_div(const Rat& a, const Rat& b)
{
    return make_rat(static_cast<i128>(a.num) * b.den, static_cast<i128>(a.den) * b.num);
}

Rat to_rat(const cln::cl_RA& q)
{
    const cln::cl_I n = cln::numerator(q);
    const cln::cl_I d = cln::denominator(q);
    if (cln::integer_length(n) >= 63 || cln::integer_length(d) >= 63) {
        throw Overflow{};
    }
    return Rat{cln::cl_I_to_long(n), cln::cl_I_to_long(d)};
}

using SparseRow = std::vector<std::pair<unsigned, Rat>>;

// row -= f * pivot_row, keeping columns sorted and dropping zeros.
void row_sub(SparseRow& row, const Rat& f, const SparseRow& pivot_row, SparseRow& scratch)
{
    scratch.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < row.size() || j < pivot_row.size()) {
        if (j == pivot_row.size() || (i < row.size() && row[i].first < pivot_row[j].first)) {
            scratch.push_back(row[i++]);
        } else if (i == row.size() || pivot_row[j].first < row[i].first) {
            const Rat v = rat_sub_mul(Rat{0, 1}, f, pivot_row[j].second);
            scratch.emplace_back(pivot_row[j].first, v);
            ++j;
        } else {
            const Rat v = rat_sub_mul(row[i].second, f, pivot_row[j].second);
            if (!v.zero()) {
                scratch.emplace_back(row[i].first, v);
            }
            ++i;
            ++j;
        }
    }
    row.swap(scratch);
}

struct Pivot {
    unsigned row;
    unsigned col;
    Rat value;
};

// Eliminates a (and b alongside, when it has rows) in least-fill order and
// returns the pivots in elimination order; fewer than n pivots means a is
// singular.  Afterwards row r of a holds, besides its pivot, only entries in
// columns pivoted later.
std::vector<Pivot> sparse_eliminate(std::vector<SparseRow>& a, std::vector<SparseRow>& b)
{
    const unsigned n = static_cast<unsigned>(a.size());
    std::vector<bool> row_done(n, false);
    std::vector<unsigned> col_count(n, 0);
    std::vector<Pivot> pivots;
    pivots.reserve(n);
    SparseRow scratch;
    for (unsigned step = 0; step < n; ++step) {
        std::fill(col_count.begin(), col_count.end(), 0u);
        for (unsigned r = 0; r < n; ++r) {
            if (!row_done[r]) {
                for (const auto& [c, v] : a[r]) {
                    ++col_count[c];
                }
            }
        }
        Pivot best{n, n, Rat{}};
        unsigned long long best_cost = ~0ull;
        for (unsigned r = 0; r < n && best_cost > 0; ++r) {
            if (row_done[r]) {
                continue;
            }
            const unsigned long long len = a[r].size();
            for (const auto& [c, v] : a[r]) {
                const unsigned long long cost = (len - 1) * (col_count[c] - 1);
                if (cost < best_cost) {
                    best_cost = cost;
                    best = Pivot{r, c, v};
                }
            }
        }
        if (best.row == n) {
            break;  // no nonzero entry left: singular
        }
        row_done[best.row] = true;
        pivots.push_back(best);
        for (unsigned r = 0; r < n; ++r) {
            if (row_done[r]) {
                continue;
            }
            const auto hit = std::find_if(a[r].begin(), a[r].end(),
                                          [&](const auto& e) { return e.first == best.col; });
            if (hit == a[r].end()) {
                continue;
            }
            const Rat f = rat_div(hit->second, best.value);
            row_sub(a[r], f, a[best.row], scratch);
            if (!b.empty() && !b[best.row].empty()) {
                row_sub(b[r], f, b[best.row], scratch);
            }
        }
    }
    return pivots;
}

// The sign of the permutation i -> p[i].
int permutation_sign(std::vector<unsigned> p)
{
    int sign = 1;
    for (unsigned i = 0; i < p.size(); ++i) {
        while (p[i] != i) {
            std::swap(p[i], p[p[i]]);
            sign = -sign;
        }
    }
    return sign;
}

// The determinant as the signed product of the pivots.
Rat sparse_det(std::vector<SparseRow> a)
{
    std::vector<SparseRow> none;
    const std::vector<Pivot> pivots = sparse_eliminate(a, none);
    if (pivots.size() < a.size()) {
        return Rat{};
    }
    std::vector<unsigned> rows;
    std::vector<unsigned> cols;
    Rat det{1, 1};
    for (const Pivot& pv : pivots) {
        rows.push_back(pv.row);
        cols.push_back(pv.col);
        det = make_rat(static_cast<i128>(det.num) * pv.value.num, static_cast<i128>(det.den) * pv.value.den);
    }
    if (permutation_sign(rows) * permutation_sign(cols) < 0) {
        det.num = -det.num;
    }
    return det;
}

// Solves a x = b with a and b given as sparse rows; x is n x q, dense, row
// by row.  Returns false for a singular a.
bool sparse_solve(std::vector<SparseRow> a, std::vector<SparseRow> b, unsigned q, std::vector<Rat>& x)
{
    const unsigned n = static_cast<unsigned>(a.size());
    const std::vector<Pivot> pivots = sparse_eliminate(a, b);
    if (pivots.size() < n) {
        return false;
    }
    x.assign(static_cast<std::size_t>(n) * q, Rat{});
    std::vector<Rat> acc(q);
    for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
        const Pivot& pv = *it;
        std::fill(acc.begin(), acc.end(), Rat{});
        for (const auto& [j, v] : b[pv.row]) {
            acc[j] = v;
        }
        for (const auto& [k, v] : a[pv.row]) {
            if (k == pv.col) {
                continue;
            }
            for (unsigned j = 0; j < q; ++j) {
                const Rat& xk = x[static_cast<std::size_t>(k) * q + j];
                if (!xk.zero()) {
                    acc[j] = rat_sub_mul(acc[j], v, xk);
                }
            }
        }
        for (unsigned j = 0; j < q; ++j) {
            x[static_cast<std::size_t>(pv.col) * q + j] = acc[j].zero() ? Rat{} : rat_div(acc[j], pv.value);
        }
    }
    return true;
}

std::vector<SparseRow> sparse_rows(const ExMat& a)
{
    std::vector<SparseRow> rows(a.rows);
    for (unsigned i = 0; i < a.rows; ++i) {
        for (unsigned c = 0; c < a.cols; ++c) {
            const numeric& v = ex_to<numeric>(a.at(i, c));
            if (!v.is_zero()) {
                rows[i].emplace_back(c, to_rat(exact_value(v)));
            }
        }
    }
    return rows;
}

// Solves a x = b for an exact real a (checked by the caller).
Solved solve_exact(const ExMat& a, const ExMat& b, ExMat& x)
{
    const unsigned n = a.rows;
    const unsigned p = b.cols;
    Splitter splitter;
    std::vector<std::vector<Term>> terms(static_cast<std::size_t>(n) * p);
    std::vector<bool> floating(p, false);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < p; ++j) {
            bool fl = false;
            if (!splitter.split(b.at(i, j), terms[static_cast<std::size_t>(i) * p + j], fl)) {
                return Solved::not_applicable;
            }
            if (fl) {
                floating[j] = true;
            }
        }
    }
    const std::size_t k = splitter.monomials.size();
    const unsigned q = static_cast<unsigned>(p * k);

    // The solved coefficient of monomial m in entry (i, j): small ones as
    // machine rationals, others (only after an overflow) as FLINT rationals.
    std::vector<Rat> small_x;
    std::unique_ptr<FmpqMat> big_x;
    try {
        std::vector<SparseRow> sa = sparse_rows(a);
        std::vector<SparseRow> sb(n);
        for (unsigned i = 0; i < n; ++i) {
            std::map<unsigned, Rat> row;
            for (unsigned j = 0; j < p; ++j) {
                for (const Term& t : terms[static_cast<std::size_t>(i) * p + j]) {
                    const unsigned col = static_cast<unsigned>(t.monomial * p + j);
                    const Rat v = to_rat(exact_value(t.coeff));
                    auto [it, added] = row.emplace(col, v);
                    if (!added) {
                        it->second = rat_sub_mul(it->second, Rat{-1, 1}, v);
                    }
                }
            }
            for (const auto& [col, v] : row) {
                if (!v.zero()) {
                    sb[i].emplace_back(col, v);
                }
            }
        }
        if (!sparse_solve(std::move(sa), std::move(sb), q, small_x)) {
            return Solved::singular;
        }
    } catch (const Overflow&) {
        small_x.clear();
        FmpqMat fa(n, n);
        load_fmpq_mat(fa, a);
        FmpqMat fb(n, q);
        Fmpq tmp;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < p; ++j) {
                for (const Term& t : terms[static_cast<std::size_t>(i) * p + j]) {
                    set_fmpq(tmp.q, exact_value(t.coeff));
                    fmpq* cell = fmpq_mat_entry(fb.m, i, static_cast<long>(t.monomial * p + j));
                    fmpq_add(cell, cell, tmp.q);
                }
            }
        }
        big_x = std::make_unique<FmpqMat>(n, q);
        if (!fmpq_mat_solve(big_x->m, fa.m, fb.m)) {
            return Solved::singular;
        }
    }
    // Returns false for a zero coefficient; fills the key with a small one.
    const auto coefficient = [&](unsigned i, std::size_t m, unsigned j, long long& num, long long& den,
                                 bool& small) {
        const std::size_t col = m * p + j;
        if (!big_x) {
            const Rat& r = small_x[static_cast<std::size_t>(i) * q + col];
            num = r.num;
            den = r.den;
            small = true;
            return !r.zero();
        }
        const fmpq* c = fmpq_mat_entry(big_x->m, i, static_cast<long>(col));
        small = fmpz_fits_si(fmpq_numref(c)) && fmpz_fits_si(fmpq_denref(c));
        if (small) {
            num = fmpz_get_si(fmpq_numref(c));
            den = fmpz_get_si(fmpq_denref(c));
        }
        return !fmpq_is_zero(c);
    };
    // Many entries of a solution repeat; each distinct one is built (and
    // expanded, which marks it as such) once and then shared.
    struct KeyHash {
        std::size_t operator()(const std::vector<long long>& v) const noexcept
        {
            std::size_t h = v.size();
            for (long long x : v) {
                h ^= std::hash<long long>{}(x) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            }
            return h;
        }
    };
    std::unordered_map<std::vector<long long>, ex, KeyHash> built;
    std::vector<long long> key;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < p; ++j) {
            key.assign(1, floating[j] ? 1 : 0);
            bool all_small = true;
            for (std::size_t m = 0; m < k; ++m) {
                long long num = 0;
                long long den = 1;
                bool small = true;
                if (coefficient(i, m, j, num, den, small)) {
                    all_small = all_small && small;
                    key.insert(key.end(), {static_cast<long long>(m), num, den});
                }
            }
            if (all_small) {
                auto found = built.find(key);
                if (found != built.end()) {
                    x.at(i, j) = found->second;
                    continue;
                }
            }
            ex entry = 0;
            bool any = false;
            for (std::size_t m = 0; m < k; ++m) {
                long long num = 0;
                long long den = 1;
                bool small = true;
                if (!coefficient(i, m, j, num, den, small)) {
                    continue;
                }
                const numeric exact =
                    small ? numeric(cln::cl_N(cln::cl_I(num) / cln::cl_I(den)))
                          : get_numeric(fmpq_mat_entry(big_x->m, i, static_cast<long>(m * p + j)));
                const ex coeff = floating[j] ? make_double(exact.to_double()) : ex(exact);
                const ex t = m == 0 ? coeff : coeff * splitter.monomials[m];
                entry = any ? entry + t : t;
                any = true;
            }
            if (!any) {
                entry = floating[j] ? make_double(0.0) : ex(0);
            } else if (!is_num(entry)) {
                entry = entry.expand();
            }
            if (all_small) {
                built.emplace(key, entry);
            }
            x.at(i, j) = entry;
        }
    }
    return Solved::ok;
}

// Gaussian elimination on [a | b] through this layer's arithmetic, then back
// substitution: the same operations as an LU decomposition with unit lower
// factor followed by forward and back substitution.  Rows are exchanged only
// where a pivot is zero, and only when `pivot` is set.  Exact-zero
// multipliers are skipped.
void eliminate(ExMat a, ExMat b, ExMat& x, bool pivot, const char* who, const char* failure)
{
    const unsigned n = a.rows;
    const unsigned p = b.cols;
    for (unsigned k = 0; k < n; ++k) {
        if (is_zero_value(a.at(k, k))) {
            unsigned r = k + 1;
            if (pivot) {
                while (r < n && is_zero_value(a.at(r, k))) {
                    ++r;
                }
            } else {
                r = n;
            }
            if (r == n) {
                throw std::runtime_error(std::string(who) + ": " + failure);
            }
            for (unsigned j = 0; j < n; ++j) {
                std::swap(a.at(k, j), a.at(r, j));
            }
            for (unsigned j = 0; j < p; ++j) {
                std::swap(b.at(k, j), b.at(r, j));
            }
        }
        const ex& piv = a.at(k, k);
        for (unsigned i = k + 1; i < n; ++i) {
            if (is_exact_zero_ex(a.at(i, k))) {
                continue;
            }
            const ex l = ex_div(a.at(i, k), piv);
            for (unsigned j = k + 1; j < n; ++j) {
                if (!is_exact_zero_ex(a.at(k, j))) {
                    a.at(i, j) = ex_sub(a.at(i, j), ex_mul(l, a.at(k, j)));
                }
            }
            for (unsigned j = 0; j < p; ++j) {
                if (!is_exact_zero_ex(b.at(k, j))) {
                    b.at(i, j) = ex_sub(b.at(i, j), ex_mul(l, b.at(k, j)));
                }
            }
        }
    }
    for (unsigned j = 0; j < p; ++j) {
        for (unsigned ii = n; ii-- > 0;) {
            ex acc = b.at(ii, j);
            for (unsigned c = ii + 1; c < n; ++c) {
                if (!is_exact_zero_ex(a.at(ii, c))) {
                    acc = ex_sub(acc, ex_mul(a.at(ii, c), x.at(c, j)));
                }
            }
            x.at(ii, j) = ex_div(acc, a.at(ii, ii));
        }
    }
}

// ---- Symbolic matrices ------------------------------------------------------------
//
// Determinants and solves of matrices that hold symbols are done by sparse
// elimination in exact arithmetic, each symbolic entry kept in rational
// normal form, so that a zero is always recognised and expressions stay
// small.  Numeric pivots are preferred, which leaves the symbolic work to the
// last steps.  Floating numbers are first replaced by the exact binary
// fractions they hold (the engine's polynomial arithmetic is not meant for
// them), and the results are turned back into floating numbers at the end.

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

// Every number of e as a floating number, exponents aside.
ex floatify(const ex& e)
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
        return GiNaC::pow(floatify(e.op(0)), e.op(1));
    }
    if (is<GiNaC::add>(e) || is<GiNaC::mul>(e)) {
        ex acc = floatify(e.op(0));
        for (std::size_t i = 1; i < n; ++i) {
            acc = is<GiNaC::add>(e) ? ex_add(acc, floatify(e.op(i))) : ex_mul(acc, floatify(e.op(i)));
        }
        return acc;
    }
    return e;
}

ex normal_form(const ex& e)
{
    return is_num(e) ? e : e.normal();
}

struct GeneralElimination {
    std::vector<std::vector<ex>> a;
    std::vector<std::vector<ex>> b;
    std::vector<std::pair<unsigned, unsigned>> pivots;  // (row, column)
};

// Eliminates in least-fill order, numeric pivots first; returns false when
// the matrix is singular.  Entries of a and b must be exact and normalised.
bool general_eliminate(GeneralElimination& g)
{
    const unsigned n = static_cast<unsigned>(g.a.size());
    const unsigned q = g.b.empty() ? 0u : static_cast<unsigned>(g.b[0].size());
    std::vector<bool> row_done(n, false);
    std::vector<bool> col_done(n, false);
    for (unsigned step = 0; step < n; ++step) {
        std::vector<unsigned> row_count(n, 0);
        std::vector<unsigned> col_count(n, 0);
        for (unsigned r = 0; r < n; ++r) {
            for (unsigned c = 0; c < n; ++c) {
                if (!row_done[r] && !col_done[c] && !g.a[r][c].is_zero()) {
                    ++row_count[r];
                    ++col_count[c];
                }
            }
        }
        unsigned best_r = n;
        unsigned best_c = n;
        unsigned long long best_cost = ~0ull;
        for (unsigned r = 0; r < n; ++r) {
            for (unsigned c = 0; c < n; ++c) {
                if (row_done[r] || col_done[c] || g.a[r][c].is_zero()) {
                    continue;
                }
                unsigned long long cost = static_cast<unsigned long long>(row_count[r] - 1) * (col_count[c] - 1);
                if (!is_num(g.a[r][c])) {
                    cost += 1ull << 40;
                }
                if (cost < best_cost) {
                    best_cost = cost;
                    best_r = r;
                    best_c = c;
                }
            }
        }
        if (best_r == n) {
            return false;
        }
        row_done[best_r] = true;
        col_done[best_c] = true;
        g.pivots.emplace_back(best_r, best_c);
        const ex pv = g.a[best_r][best_c];
        for (unsigned r = 0; r < n; ++r) {
            if (row_done[r] || g.a[r][best_c].is_zero()) {
                continue;
            }
            const ex f = normal_form(g.a[r][best_c] / pv);
            for (unsigned c = 0; c < n; ++c) {
                if (!col_done[c] && !g.a[best_r][c].is_zero()) {
                    g.a[r][c] = normal_form(g.a[r][c] - f * g.a[best_r][c]);
                }
            }
            g.a[r][best_c] = 0;
            for (unsigned j = 0; j < q; ++j) {
                if (!g.b[best_r][j].is_zero()) {
                    g.b[r][j] = normal_form(g.b[r][j] - f * g.b[best_r][j]);
                }
            }
        }
    }
    return true;
}

std::vector<std::vector<ex>> exact_rows(const ExMat& m, bool& had_float)
{
    std::vector<std::vector<ex>> rows(m.rows, std::vector<ex>(m.cols));
    for (unsigned i = 0; i < m.rows; ++i) {
        for (unsigned j = 0; j < m.cols; ++j) {
            rows[i][j] = normal_form(exactify(m.at(i, j), had_float));
        }
    }
    return rows;
}

ex general_det(const ExMat& m, bool& had_float)
{
    GeneralElimination g;
    g.a = exact_rows(m, had_float);
    if (!general_eliminate(g)) {
        return 0;
    }
    std::vector<unsigned> rows;
    std::vector<unsigned> cols;
    ex det = 1;
    for (const auto& [r, c] : g.pivots) {
        rows.push_back(r);
        cols.push_back(c);
        det = det * g.a[r][c];
    }
    if (permutation_sign(rows) * permutation_sign(cols) < 0) {
        det = -det;
    }
    return normal_form(det);
}

// Returns false for a singular a.  Columns of b that held a floating number,
// or all of them when a did, come back as floating numbers.
bool general_solve(const ExMat& a, const ExMat& b, ExMat& x)
{
    bool a_float = false;
    GeneralElimination g;
    g.a = exact_rows(a, a_float);
    g.b.assign(b.rows, std::vector<ex>(b.cols));
    std::vector<bool> floating(b.cols, a_float);
    for (unsigned i = 0; i < b.rows; ++i) {
        for (unsigned j = 0; j < b.cols; ++j) {
            bool fl = false;
            g.b[i][j] = normal_form(exactify(b.at(i, j), fl));
            if (fl) {
                floating[j] = true;
            }
        }
    }
    if (!general_eliminate(g)) {
        return false;
    }
    const unsigned n = a.rows;
    for (auto it = g.pivots.rbegin(); it != g.pivots.rend(); ++it) {
        const auto [r, c] = *it;
        for (unsigned j = 0; j < b.cols; ++j) {
            ex acc = g.b[r][j];
            for (unsigned k = 0; k < n; ++k) {
                if (k != c && !g.a[r][k].is_zero()) {
                    acc = acc - g.a[r][k] * x.at(k, j);
                }
            }
            x.at(c, j) = normal_form(acc / g.a[r][c]);
        }
    }
    for (unsigned j = 0; j < b.cols; ++j) {
        if (floating[j]) {
            for (unsigned i = 0; i < n; ++i) {
                x.at(i, j) = floatify(x.at(i, j));
            }
        }
    }
    return true;
}

void check_system(const DenseMatrix& A, const DenseMatrix& b, const char* who)
{
    if (A.nrows() != A.ncols()) {
        throw std::invalid_argument(std::string(who) + ": matrix must be square");
    }
    if (b.nrows() != A.nrows()) {
        throw std::invalid_argument(std::string(who) + ": right-hand side has the wrong row count");
    }
}

}  // namespace

Expr det_berkowitz(const DenseMatrix& a)
{
    if (a.nrows() != a.ncols()) {
        throw std::invalid_argument("det_berkowitz: matrix must be square");
    }
    const ExMat m = to_exmat(a, "det_berkowitz");
    if (m.rows == 0) {
        return integer(1);
    }
    if (all_exact_real(m)) {
        try {
            const Rat d = sparse_det(sparse_rows(m));
            return E(numeric(cln::cl_N(cln::cl_I(d.num) / cln::cl_I(d.den))));
        } catch (const Overflow&) {
            // Too large for machine rationals: FLINT below.
        }
        // Clear each row's denominators and take the integer determinant
        // prime by prime up to the Hadamard bound, which for the sparse
        // 0/±1 matrices of charge systems needs only a few primes.  (FLINT's
        // default first solves a system for a divisor of the determinant,
        // which costs more than the determinant itself here.)
        FmpqMat fm(m.rows, m.cols);
        load_fmpq_mat(fm, m);
        fmpz_mat_t num;
        fmpz_mat_init(num, m.rows, m.cols);
        fmpz* dens = _fmpz_vec_init(m.rows);
        fmpq_mat_get_fmpz_mat_rowwise(num, dens, fm.m);
        Fmpq d;
        fmpz_mat_det_modular(fmpq_numref(d.q), num, 1);
        fmpz_one(fmpq_denref(d.q));
        for (unsigned i = 0; i < m.rows; ++i) {
            fmpz_mul(fmpq_denref(d.q), fmpq_denref(d.q), dens + i);
        }
        fmpq_canonicalise(d.q);
        _fmpz_vec_clear(dens, m.rows);
        fmpz_mat_clear(num);
        return E(get_numeric(d.q));
    }
    bool had_float = false;
    const ex det = general_det(m, had_float);
    return E(had_float ? floatify(det) : det);
}

void LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x)
{
    check_system(A, b, "LU_solve");
    const ExMat a = to_exmat(A, "LU_solve");
    const ExMat rhs = to_exmat(b, "LU_solve");
    ExMat out(rhs.rows, rhs.cols);
    eliminate(a, rhs, out, false, "LU_solve", "zero pivot");
    x = from_exmat(out);
}

void pivoted_LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x)
{
    check_system(A, b, "pivoted_LU_solve");
    const ExMat a = to_exmat(A, "pivoted_LU_solve");
    const ExMat rhs = to_exmat(b, "pivoted_LU_solve");
    ExMat out(rhs.rows, rhs.cols);
    if (rhs.cols > 0) {
        Solved s = Solved::not_applicable;
        if (all_exact_real(a)) {
            s = solve_exact(a, rhs, out);
        }
        if (s == Solved::singular) {
            throw std::runtime_error("pivoted_LU_solve: singular matrix");
        }
        if (s == Solved::not_applicable) {
            eliminate(a, rhs, out, true, "pivoted_LU_solve", "singular matrix");
        }
    }
    x = from_exmat(out);
}

void fraction_free_gauss_jordan_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x,
                                      bool pivot)
{
    static const char* const who = "fraction_free_gauss_jordan_solve";
    check_system(A, b, who);
    const ExMat a = to_exmat(A, who);
    const ExMat rhs = to_exmat(b, who);
    ExMat out(rhs.rows, rhs.cols);
    if (rhs.cols > 0 && rhs.rows > 0) {
        Solved s = Solved::not_applicable;
        if (all_exact_real(a)) {
            s = solve_exact(a, rhs, out);
        }
        if (s == Solved::singular) {
            throw std::runtime_error(std::string(who) + ": singular matrix");
        }
        if (s == Solved::not_applicable) {
            if (!pivot) {
                eliminate(a, rhs, out, false, who, "zero pivot");
            } else if (!general_solve(a, rhs, out)) {
                throw std::runtime_error(std::string(who) + ": singular matrix");
            }
        }
    }
    x = from_exmat(out);
}

}  // namespace algebra
