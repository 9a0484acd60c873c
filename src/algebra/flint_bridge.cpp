// The bridge to FLINT: exact rational matrices for the systems and
// determinants whose numbers outgrow machine rationals, and the conversions
// between CLN's numbers and FLINT's.

#include "internal.h"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_vec.h>

#include <sstream>

namespace algebra::detail {

namespace {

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

}  // namespace

struct RationalMatrix::Impl {
    FmpqMat mat;
    Impl(unsigned rows, unsigned cols) : mat(rows, cols) {}
};

RationalMatrix::RationalMatrix(unsigned rows, unsigned cols) : impl_(std::make_unique<Impl>(rows, cols)) {}

RationalMatrix::~RationalMatrix() = default;

void RationalMatrix::add(unsigned i, unsigned j, const cln::cl_RA& v)
{
    Fmpq tmp;
    set_fmpq(tmp.q, v);
    fmpq* cell = fmpq_mat_entry(impl_->mat.m, i, j);
    fmpq_add(cell, cell, tmp.q);
}

bool RationalMatrix::is_zero(unsigned i, unsigned j) const
{
    return fmpq_is_zero(fmpq_mat_entry(impl_->mat.m, i, j));
}

bool RationalMatrix::small(unsigned i, unsigned j, long long& num, long long& den) const
{
    const fmpq* c = fmpq_mat_entry(impl_->mat.m, i, j);
    if (!fmpz_fits_si(fmpq_numref(c)) || !fmpz_fits_si(fmpq_denref(c))) {
        return false;
    }
    num = fmpz_get_si(fmpq_numref(c));
    den = fmpz_get_si(fmpq_denref(c));
    return true;
}

numeric RationalMatrix::get(unsigned i, unsigned j) const
{
    return get_numeric(fmpq_mat_entry(impl_->mat.m, i, j));
}

bool flint_solve(const ExMat& a, const RationalMatrix& b, RationalMatrix& x)
{
    FmpqMat fa(a.rows, a.cols);
    load_fmpq_mat(fa, a);
    return fmpq_mat_solve(x.impl_->mat.m, fa.m, b.impl_->mat.m);
}

numeric flint_det(const ExMat& m)
{
    // Clear each row's denominators and take the integer determinant prime
    // by prime up to the Hadamard bound, which for the sparse 0/±1 matrices
    // of charge systems needs only a few primes.  (FLINT's default first
    // solves a system for a divisor of the determinant, which costs more
    // than the determinant itself here.)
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
    return get_numeric(d.q);
}

}  // namespace algebra::detail
