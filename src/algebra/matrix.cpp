// Dense matrices: the DenseMatrix container, the determinant and the LU
// solves, each sending a matrix to the exact, symbolic or plain elimination
// that fits its entries.

#include "internal.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace algebra {

using namespace detail;

// ---------------------------------------------------------------------------
// Dense matrices

DenseMatrix::DenseMatrix(unsigned rows, unsigned cols)
    : rows_(rows), cols_(cols), data_(static_cast<std::size_t>(rows) * cols)
{
}

// Builds a row-major matrix from nested lists, taking the column count from the first row; any row
// of another length raises invalid_argument, and an empty outer list gives a 0 by 0 matrix.
DenseMatrix::DenseMatrix(std::initializer_list<std::initializer_list<Expr>> rows)
{
    rows_ = static_cast<unsigned>(rows.size());
    // The rows_ == 0 test keeps rows.begin() from being dereferenced on an empty list.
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
    // Row-major index: in a matrix with 3 columns, entry (1, 2) sits at 1*3 + 2 = 5.
    return data_[static_cast<std::size_t>(i) * cols_ + j];
}

void DenseMatrix::set(unsigned i, unsigned j, const Expr& e)
{
    if (i >= rows_ || j >= cols_) {
        throw std::out_of_range("DenseMatrix::set: index out of range");
    }
    data_[static_cast<std::size_t>(i) * cols_ + j] = e;
}

// Writes rows separated by "; " and entries by ", ", so [[1, 2], [3, 4]] prints as [1, 2; 3, 4].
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

// Copies every entry into the internal form, and throws logic_error naming the caller `who` at the
// first null entry.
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
            // Entries that hold non-finite atoms are folded before they are stored, so the results
            // come back in the same folded form as the rest of this layer.
            if (has_nonfinite(m.at(i, j))) {
                out.set(i, j, E(fold_nonfinite_slow(m.at(i, j))));
            } else {
                out.set(i, j, E(m.at(i, j)));
            }
        }
    }
    return out;
}

// Chooses the exact path; a matrix with no entries counts as all exact real.
bool all_exact_real(const ExMat& m)
{
    for (const ex& e : m.d) {
        if (!is_exact_num(e) || !ex_to<numeric>(e).is_real()) {
            return false;
        }
    }
    return true;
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
        // is_zero_value tests by value, so a symbolic pivot whose normal form is 0 is also treated
        // as zero.
        if (is_zero_value(a.at(k, k))) {
            unsigned r = k + 1;
            if (pivot) {
                while (r < n && is_zero_value(a.at(r, k))) {
                    ++r;
                }
            } else {
                // Setting r = n without pivoting turns every zero pivot into the failure below,
                // even when the matrix is nonsingular.
                r = n;
            }
            if (r == n) {
                throw std::runtime_error(std::string(who) + ": " + failure);
            }
            // Whole rows of both a and b are swapped, so the system keeps the same solution.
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
            // Only columns after k are updated, which leaves a.at(i, k) stale; back substitution
            // reads only columns c > ii, so that entry is never used.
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
        // Substitutes from the last row up; `ii-- > 0` counts an unsigned index down through 0. x
        // must already be n by p.
        for (unsigned ii = n; ii-- > 0;) {
            ex acc = b.at(ii, j);
            for (unsigned c = ii + 1; c < n; ++c) {
                if (!is_exact_zero_ex(a.at(ii, c))) {
                    acc = ex_sub(acc, ex_mul(a.at(ii, c), x.at(c, j)));
                }
            }
            // The diagonal is nonzero here, because step k of the elimination checked it.
            x.at(ii, j) = ex_div(acc, a.at(ii, ii));
        }
    }
}

// Only b's row count is checked, so b may have any number of columns, including none.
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

namespace detail {

// The sign of the permutation i -> p[i].
int permutation_sign(std::vector<unsigned> p)
{
    // Sorts p by cycles: each swap moves the value p[i] into its own slot and flips the sign once
    // per transposition. For example, {1,2,0} takes two swaps, giving +1. p must hold each of
    // 0..n-1 exactly once.
    int sign = 1;
    for (unsigned i = 0; i < p.size(); ++i) {
        while (p[i] != i) {
            std::swap(p[i], p[p[i]]);
            sign = -sign;
        }
    }
    return sign;
}

}  // namespace detail

Expr det_berkowitz(const DenseMatrix& a)
{
    if (a.nrows() != a.ncols()) {
        throw std::invalid_argument("det_berkowitz: matrix must be square");
    }
    const ExMat m = to_exmat(a, "det_berkowitz");
    // The determinant of a 0 by 0 matrix is 1.
    if (m.rows == 0) {
        return integer(1);
    }
    if (all_exact_real(m)) {
        return E(exact_det(m));
    }
    bool had_float = false;
    const ex det = general_det(m, had_float);
    // general_det reports through had_float whether floating numbers took part, and floatify then
    // turns the exact result's numbers back into floating ones.
    return E(folded(had_float ? floatify(det) : det));
}

// Uses no row exchanges, so a nonsingular matrix such as [[0, 1], [1, 0]] still fails with "zero
// pivot".
void LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x)
{
    check_system(A, b, "LU_solve");
    const ExMat a = to_exmat(A, "LU_solve");
    const ExMat rhs = to_exmat(b, "LU_solve");
    ExMat out(rhs.rows, rhs.cols);
    // eliminate takes a and rhs by value and works on its own copies of them.
    eliminate(a, rhs, out, false, "LU_solve", "zero pivot");
    x = from_exmat(out);
}

void pivoted_LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x)
{
    check_system(A, b, "pivoted_LU_solve");
    const ExMat a = to_exmat(A, "pivoted_LU_solve");
    const ExMat rhs = to_exmat(b, "pivoted_LU_solve");
    ExMat out(rhs.rows, rhs.cols);
    // A singular A is reported whatever b holds, even with no columns.
    Solved s = Solved::not_applicable;
    // A matrix of exact real numbers goes to solve_exact first, and only a not_applicable result
    // falls through to general elimination.
    if (all_exact_real(a)) {
        s = solve_exact(a, rhs, out);
    }
    if (s == Solved::singular) {
        throw std::runtime_error("pivoted_LU_solve: singular matrix");
    }
    if (s == Solved::not_applicable) {
        eliminate(a, rhs, out, true, "pivoted_LU_solve", "singular matrix");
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
    // A singular A is reported whatever b holds, even with no columns.
    Solved s = Solved::not_applicable;
    if (all_exact_real(a)) {
        s = solve_exact(a, rhs, out);
    }
    if (s == Solved::singular) {
        throw std::runtime_error(std::string(who) + ": singular matrix");
    }
    if (s == Solved::not_applicable) {
        // pivot selects the solver: false runs the unpivoted elimination, and true runs
        // general_solve, whose false result is reported as a singular matrix.
        if (!pivot) {
            eliminate(a, rhs, out, false, who, "zero pivot");
        } else if (!general_solve(a, rhs, out)) {
            throw std::runtime_error(std::string(who) + ": singular matrix");
        }
    }
    x = from_exmat(out);
}

}  // namespace algebra
