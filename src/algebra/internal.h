// What the files of the algebra layer share: access to the GiNaC expression
// inside an Expr, the number kinds and their tests, the non-finite atoms, and
// the functions one file of this folder calls in another.

#ifndef ALGEBRA_INTERNAL_H
#define ALGEBRA_INTERNAL_H

#include "algebra.h"

#include <ginac/ginac.h>
#include <cln/cln.h>

#include <complex>
#include <memory>
#include <new>
#include <stdexcept>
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

namespace detail {

using GiNaC::ex;
using GiNaC::ex_to;
using GiNaC::numeric;

inline const ex& X(const Expr& e) { return Expr::Access::ex(e); }
inline Expr E(const ex& x) { return Expr::Access::make(x); }

// The exact class of a node.  GiNaC's is_exactly_a compares type_info
// objects, which falls back to comparing their names as strings; the class
// registry gives one object per class, so an address comparison suffices.
template <class T>
inline bool is(const ex& e)
{
    return &ex_to<GiNaC::basic>(e).get_class_info() == &T::get_class_info_static();
}

// The terms (or factors) and the number of a sum (or product) as the engine
// holds them.  Its op() shows the number only where it differs in value
// from 0 (or 1), so a floating 0.0 (or 1.0) there is seen only this way.
struct SeqAccess : GiNaC::expairseq {
    static const GiNaC::epvector& seq_of(const GiNaC::expairseq& s) { return s.*(&SeqAccess::seq); }
    static const ex& coeff_of(const GiNaC::expairseq& s) { return s.*(&SeqAccess::overall_coeff); }
};

// ---- Non-finite floating numbers --------------------------------------------
// CLN has no NaN or infinities.  They are held as three dedicated atoms that
// the whole layer treats as floating numbers.  The atoms live in this inline
// function's statics, one set for the program.

enum class NonFinite { nan, pos_inf, neg_inf };

struct NonFiniteAtoms {
    ex nan = GiNaC::constant("nan");
    ex pos_inf = GiNaC::constant("inf");
    ex neg_inf = GiNaC::constant("-inf");
    NonFiniteAtoms() { made() = true; }
    // Whether the atoms exist yet.  Until they do, no expression can hold
    // one, and the passes that fold them need not look.
    static bool& made()
    {
        static bool flag = false;
        return flag;
    }
};

inline const ex& nonfinite(NonFinite k)
{
    static const NonFiniteAtoms atoms;
    switch (k) {
    case NonFinite::nan: return atoms.nan;
    case NonFinite::pos_inf: return atoms.pos_inf;
    case NonFinite::neg_inf: return atoms.neg_inf;
    }
    return atoms.nan;
}

inline bool is_nonfinite_constant(const ex& e)
{
    return e.is_equal(nonfinite(NonFinite::nan)) || e.is_equal(nonfinite(NonFinite::pos_inf)) ||
           e.is_equal(nonfinite(NonFinite::neg_inf));
}

// Tested on almost every node the layer looks at, so the test for the node's
// class, which nearly always fails, comes first and alone.
inline bool is_nonfinite(const ex& e)
{
    return is<GiNaC::constant>(e) && is_nonfinite_constant(e);
}

inline bool is_nan_atom(const ex& e)
{
    return is<GiNaC::constant>(e) && e.is_equal(nonfinite(NonFinite::nan));
}

// ---- Number kinds ------------------------------------------------------------

// A number in the broad sense: a GiNaC numeric or a non-finite atom.
inline bool is_num(const ex& e) { return is<numeric>(e) || is_nonfinite(e); }

inline bool is_exact_num(const ex& e)
{
    return is<numeric>(e) && ex_to<numeric>(e).is_crational();
}

inline bool is_float_num(const ex& e) { return is_num(e) && !is_exact_num(e); }

inline bool is_real_num(const ex& e)
{
    return is_nonfinite(e) || (is<numeric>(e) && ex_to<numeric>(e).is_real());
}

inline bool is_exact_zero_ex(const ex& e)
{
    return is<numeric>(e) && ex_to<numeric>(e).is_crational() &&
           ex_to<numeric>(e).is_zero();
}

inline bool is_float_zero(const ex& e)
{
    return is<numeric>(e) && !ex_to<numeric>(e).is_crational() &&
           ex_to<numeric>(e).is_zero();
}

// The exact rational a real number holds (a finite double, exactly).
inline cln::cl_RA exact_value(const numeric& n)
{
    const cln::cl_N z = n.to_cl_N();
    if (n.is_rational()) {
        return cln::the<cln::cl_RA>(z);
    }
    return cln::rational(cln::the<cln::cl_R>(z));
}

// ---- Numbers and arithmetic (arithmetic.cpp) ----------------------------------

// Floating numbers; NaN and infinities give the non-finite atoms.
ex make_double(double v);
ex make_complex_double(std::complex<double> z);

// The arithmetic rules of include/algebra.h on engine expressions.
ex ex_add(const ex& a, const ex& b);
ex ex_mul(const ex& a, const ex& b);
ex ex_neg(const ex& a);
ex ex_sub(const ex& a, const ex& b);
ex ex_div(const ex& a, const ex& b);
ex ex_pow(const ex& a, long long n);

// ---- Beyond the double range (range_guard.cpp, nonfinite.cpp) ------------------

// Whether a floating number has been made yet.  Until one has, the engine's
// arithmetic is exact and cannot overflow.
struct FloatingNumbers {
    static bool& made()
    {
        static bool flag = false;
        return flag;
    }
};

// The engine's own operations, for operands that are not both numbers.
//
// Where a floating coefficient would leave the double range, CLN raises an
// exception from inside the engine, and the engine then leaks the node it was
// building; where one would fall below it, the engine keeps a coefficient
// 0.0 in a sum or makes a product the exact 0.  So the operands are looked at
// first: where a bound on the numbers the operation can form comes near
// either end of the double range, the operation runs wide, with every
// floating number widened to a long float (an exponent range that is
// practically unbounded, and precision enough that a single sum or product
// rounds back exactly as in double arithmetic), and the result is rounded
// back without the engine's arithmetic, a coefficient beyond the double range
// becoming +inf or -inf and one below it 0.0.  The results may hold
// non-finite atoms that still need folding.  The ordinary path is the bare
// engine operation.
enum class EngineOp { add, mul, div, pow, expand };
bool needs_wide(EngineOp op, const ex& a, const ex& b);
ex engine_wide(EngineOp op, const ex& a, const ex& b);
// A bound that missed: builds for testing (ALGEBRA_STRICT_GUARD) abort,
// naming the operation; other builds go on with the sound result.
void guard_missed(EngineOp op, const char* what, const ex& a, const ex& b);

template <EngineOp op>
inline ex engine(const ex& a, const ex& b)
{
    if (FloatingNumbers::made() && needs_wide(op, a, b)) {
        return engine_wide(op, a, b);
    }
    try {
        switch (op) {
        case EngineOp::add: return a + b;
        case EngineOp::mul: return a * b;
        case EngineOp::div: return a / b;
        case EngineOp::pow: return GiNaC::pow(a, b);
        case EngineOp::expand: return a.expand();
        }
    } catch (const cln::floating_point_exception&) {
        guard_missed(op, "an exception of the number engine", a, b);
        return engine_wide(op, a, b);
    }
    return a;
}

inline ex engine_add(const ex& a, const ex& b) { return engine<EngineOp::add>(a, b); }
inline ex engine_mul(const ex& a, const ex& b) { return engine<EngineOp::mul>(a, b); }
inline ex engine_div(const ex& a, const ex& b) { return engine<EngineOp::div>(a, b); }
inline ex engine_pow(const ex& a, const ex& exponent) { return engine<EngineOp::pow>(a, exponent); }
inline ex engine_expand(const ex& e) { return engine<EngineOp::expand>(e, e); }

// Whether e holds a non-finite atom anywhere.  Until the atoms exist no
// expression can hold one, and nothing is looked at.
bool has_nonfinite_slow(const ex& e);
inline bool has_nonfinite(const ex& e) { return NonFiniteAtoms::made() && has_nonfinite_slow(e); }

// e with the non-finite atoms folded by IEEE arithmetic: every part without
// symbols becomes a number, and the numbers of each sum and product are
// combined into one.  e itself where it holds no non-finite atom.
ex fold_nonfinite_slow(const ex& e);
// The same in place, where a result is made: nothing is done or copied
// while no non-finite atom exists.
inline void fold_nonfinite(ex& e)
{
    if (NonFiniteAtoms::made()) {
        e = fold_nonfinite_slow(e);
    }
}
inline ex folded(const ex& e)
{
    ex r = e;
    fold_nonfinite(r);
    return r;
}

// The sum or product of ops with the numbers among them combined first, in
// their order, by the layer's number arithmetic, so that a non-finite atom
// meets the other numbers (0 * inf is NaN) before the engine can absorb it
// (the engine's 0 * x is 0 whatever x holds); the rest is combined by the
// engine and may still need folding.
ex combine_numbers_first(const GiNaC::exvector& ops, bool sum);

// ---- Normal forms (normal.cpp) -------------------------------------------------

// e with every floating number replaced by the exact fraction it holds;
// had_float is set when there was one.
ex exactify(const ex& e, bool& had_float);
// Every number of e as a floating number, exponents aside.
ex floatify(const ex& e);
// Any zero by value: the exact 0, a floating zero, or an expression whose
// rational normal form is 0.
bool is_zero_value(const ex& e);
// A number, a symbol, or a product of a number and positive integer powers
// of symbols.
bool is_monomial(const ex& e);
// A sum of monomials: its own rational normal form.
bool is_expanded_polynomial(const ex& e);

// ---- Matrices (matrix.cpp) ------------------------------------------------------

// A matrix of engine expressions, every entry set.
struct ExMat {
    unsigned rows = 0;
    unsigned cols = 0;
    std::vector<ex> d;
    ExMat(unsigned r, unsigned c) : rows(r), cols(c), d(static_cast<std::size_t>(r) * c, ex(0)) {}
    ex& at(unsigned i, unsigned j) { return d[static_cast<std::size_t>(i) * cols + j]; }
    const ex& at(unsigned i, unsigned j) const { return d[static_cast<std::size_t>(i) * cols + j]; }
};

// The sign of the permutation i -> p[i].
int permutation_sign(std::vector<unsigned> p);

enum class Solved { ok, singular, not_applicable };

// ---- Exact elimination (exact_elimination.cpp) ------------------------------------

// The determinant of an exact real matrix.
ex exact_det(const ExMat& m);
// Solves a x = b for an exact real a (checked by the caller) and a b whose
// entries are polynomials with real coefficients; not_applicable for any
// other b.
Solved solve_exact(const ExMat& a, const ExMat& b, ExMat& x);

// ---- Symbolic elimination (symbolic_elimination.cpp) -------------------------------

// The determinant of any square matrix, computed on exact numbers; had_float
// is set when an entry held a floating number.
ex general_det(const ExMat& m, bool& had_float);
// Solves a x = b; false for a singular a.  Columns of b that held a floating
// number, or all of them when a did, come back as floating numbers.
bool general_solve(const ExMat& a, const ExMat& b, ExMat& x);

// ---- The FLINT bridge (flint_bridge.cpp) -------------------------------------------

// A matrix of exact rationals held by FLINT, every entry 0 at first.
class RationalMatrix {
public:
    RationalMatrix(unsigned rows, unsigned cols);
    ~RationalMatrix();
    RationalMatrix(const RationalMatrix&) = delete;
    RationalMatrix& operator=(const RationalMatrix&) = delete;

    void add(unsigned i, unsigned j, const cln::cl_RA& v);  // entry (i, j) += v
    bool is_zero(unsigned i, unsigned j) const;
    // Numerator and denominator of entry (i, j) when both fit a long long.
    bool small(unsigned i, unsigned j, long long& num, long long& den) const;
    numeric get(unsigned i, unsigned j) const;

private:
    struct Impl;
    friend bool flint_solve(const ExMat& a, const RationalMatrix& b, RationalMatrix& x);
    std::unique_ptr<Impl> impl_;
};

// Solves a x = b for an exact real a; false for a singular a.
bool flint_solve(const ExMat& a, const RationalMatrix& b, RationalMatrix& x);
// The determinant of an exact real matrix.
numeric flint_det(const ExMat& m);

}  // namespace detail
}  // namespace algebra

#endif  // ALGEBRA_INTERNAL_H
