#include "solve_charge_vectors.h"

#include "duty_symbols.h"

#include <new>
#include <stdexcept>
#include <utility>

using algebra::DenseMatrix;
using algebra::Expr;

namespace {

// rows x cols, every entry the one shared handle of the integer 0.
DenseMatrix zero_matrix(unsigned rows, unsigned cols)
{
    const Expr zero = algebra::integer(0);
    DenseMatrix out(rows, cols);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            out.set(r, c, zero);
        }
    }
    return out;
}

[[noreturn]] void reject(const char* reason)
{
    throw std::invalid_argument(reason);
}

Expr canonical(const Expr& e)
{
    return algebra::expand(algebra::simplify(e));
}

// The charge-balance system, one column of qo and rhs per output.  Columns:
// phase p owns (n + 1)p (supply) to (n + 1)p + n (capacitors).  Rows: the
// cut-set rows of phase 0, then of phase 1, then one balance row per
// capacitor.
struct ChargeSystem {
    DenseMatrix qx;   // 2(n + 1) square
    DenseMatrix qo;   // the load columns of the cut-set rows; 0 in the balance rows
    DenseMatrix rhs;  // -qo
};

// Validation, in a fixed order: the first failed test reports.  Returns the
// number of outputs.
unsigned validate(const std::vector<DenseMatrix>& cutsets, unsigned n_caps, const DenseMatrix& duty,
                  const algebra::SymbolList& symbols)
{
    if (cutsets.size() != 2) {
        reject("solve_charge_vectors: exactly two phases required");
    }
    if (n_caps == 0 || duty.nrows() != 1 || duty.ncols() != 2) {
        reject("solve_charge_vectors: invalid capacitor count or duty shape");
    }
    for (unsigned c = 0; c < 2; ++c) {
        const Expr& d = duty.get(0, c);
        if (d.is_null()) {
            reject("solve_charge_vectors: null duty entry");
        }
        // Only floating numbers are range-tested; NaN is neither below nor
        // above and passes here.
        if (algebra::is_real_double(d)) {
            const double v = algebra::as_double(d);
            if (v < 0.0 || v > 1.0) {
                reject("solve_charge_vectors: duty must be in [0,1]");
            }
        }
    }
    for (const algebra::Symbol& s : symbols) {
        if (s.is_null()) {
            reject("solve_charge_vectors: null symbol metadata");
        }
    }
    const Expr& d0 = duty.get(0, 0);
    if (!symbols_match_duty(d0, symbols)) {
        reject("solve_charge_vectors: symbols do not match duty");
    }

    // Sizes are unsigned int throughout, as the caller's counts are.  Only a
    // capacitor count near the top of the range can wrap, and such a count
    // always ends in one of the rejections below.
    const unsigned n = n_caps;
    const unsigned c = cutsets[0].ncols();
    if (c <= n + 1) {
        reject("solve_charge_vectors: output matrix empty");
    }
    const unsigned outputs = c - n - 1;

    // Structural test, no tolerance: the row [D, 1 - D] built by this very
    // subtraction passes; floating rows pass only where 1 - d rounds to the
    // second entry, and NaN equals nothing.
    if (!algebra::eq(duty.get(0, 1), algebra::sub(algebra::integer(1), d0))) {
        reject("solve_charge_vectors: duty phases must sum to one");
    }

    for (const DenseMatrix& q : cutsets) {
        if (q.nrows() == 0 || q.ncols() != outputs + n + 1) {
            reject("solve_charge_vectors: inconsistent cutset dimensions");
        }
        for (unsigned r = 0; r < q.nrows(); ++r) {
            for (unsigned j = 0; j < q.ncols(); ++j) {
                if (q.get(r, j).is_null()) {
                    reject("solve_charge_vectors: null cutset entry");
                }
            }
        }
    }

    const unsigned balance = n;
    const unsigned system_size = 2 * (n + 1);
    const unsigned cutset_rows = cutsets[0].nrows() + cutsets[1].nrows();
    if (cutset_rows != system_size - balance) {
        reject("solve_charge_vectors: cutset rows do not match system");
    }
    return outputs;
}

// Assembles the system of validated cut-sets of a converter with n
// capacitors.
ChargeSystem assemble(const std::vector<DenseMatrix>& cutsets, unsigned n, unsigned outputs)
{
    const unsigned S = 2 * (n + 1);
    DenseMatrix qx = zero_matrix(S, S);
    DenseMatrix qo = zero_matrix(S, outputs);
    unsigned R = 0;
    for (unsigned p = 0; p < 2; ++p) {
        const DenseMatrix& q = cutsets[p];
        const unsigned base = (n + 1) * p;
        for (unsigned r = 0; r < q.nrows(); ++r) {
            // The supply's charge is counted against its branch direction.
            qx.set(R, base, algebra::neg(q.get(r, 0)));
            for (unsigned i = 1; i <= n; ++i) {
                qx.set(R, base + i, q.get(r, i));
            }
            for (unsigned j = 0; j < outputs; ++j) {
                qo.set(R, j, q.get(r, n + 1 + j));
            }
            ++R;
        }
    }
    // A capacitor's charges in the two phases cancel over a period.
    const Expr one = algebra::integer(1);
    for (unsigned k = 0; k < n; ++k) {
        qx.set(n + 2 + k, k + 1, one);
        qx.set(n + 2 + k, n + 2 + k, one);
    }
    // The right-hand side is -qo; most entries are the shared 0, whose
    // negation is that same 0, so only the others go through neg.
    DenseMatrix rhs(S, outputs);
    for (unsigned r = 0; r < S; ++r) {
        for (unsigned j = 0; j < outputs; ++j) {
            const Expr& e = qo.get(r, j);
            rhs.set(r, j, algebra::is_exact_zero(e) ? e : algebra::neg(e));
        }
    }
    return {std::move(qx), std::move(qo), std::move(rhs)};
}

// Solves the system for every output at once.  A failure of the algebra in
// here means the system has no unique solution; the inner reason is not
// passed on.  Running out of memory says nothing about the system, so
// std::bad_alloc goes to the caller as it is.
DenseMatrix solve(const ChargeSystem& system, unsigned outputs)
{
    DenseMatrix ax = zero_matrix(system.qx.nrows(), outputs);
    bool singular = false;
    try {
        const Expr det = algebra::det_berkowitz(system.qx);
        if (algebra::eq(det, algebra::integer(0))) {
            singular = true;
        } else {
            algebra::fraction_free_gauss_jordan_solve(system.qx, system.rhs, ax, true);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        singular = true;
    }
    if (singular) {
        throw std::runtime_error("solve_charge_vectors: singular charge system");
    }
    return ax;
}

// The result from the solution ax of the system: the charge vectors of both
// phases and the supply's charge over the period, every entry in expanded
// canonical form.
ChargeSolution result(const ChargeSystem& system, const DenseMatrix& ax, unsigned n, unsigned outputs)
{
    ChargeSolution out{system.qx, system.qo, {}, zero_matrix(outputs, 1)};
    for (unsigned p = 0; p < 2; ++p) {
        const unsigned base = (n + 1) * p;
        DenseMatrix P(n + 1, outputs);
        for (unsigned r = 0; r <= n; ++r) {
            for (unsigned j = 0; j < outputs; ++j) {
                P.set(r, j, canonical(ax.get(base + r, j)));
            }
        }
        out.a.push_back(P);
        for (unsigned j = 0; j < outputs; ++j) {
            out.m.set(j, 0, canonical(algebra::add(out.m.get(j, 0), P.get(0, j))));
        }
    }
    return out;
}

}  // namespace

ChargeSolution solve_charge_vectors(const std::vector<DenseMatrix>& cutsets, unsigned n_caps,
                                    const DenseMatrix& duty, const algebra::SymbolList& symbols)
{
    const unsigned outputs = validate(cutsets, n_caps, duty, symbols);
    const ChargeSystem system = assemble(cutsets, n_caps, outputs);
    const DenseMatrix ax = solve(system, outputs);
    return result(system, ax, n_caps, outputs);
}
