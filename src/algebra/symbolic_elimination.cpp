// Symbolic elimination: determinants and solves of the matrices the exact
// numeric path cannot take (symbols, floating or complex entries), by sparse
// elimination with each entry kept in rational normal form.

#include "internal.h"

#include <utility>
#include <vector>

namespace algebra::detail {

namespace {

// Determinants and solves of matrices that hold symbols are done by sparse
// elimination in exact arithmetic, each symbolic entry kept in rational
// normal form, so that a zero is always recognised and expressions stay
// small.  Numeric pivots are preferred, which leaves the symbolic work to the
// last steps.  Floating numbers are first replaced by the exact binary
// fractions they hold (the engine's polynomial arithmetic is not meant for
// them), and the results are turned back into floating numbers at the end.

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

}  // namespace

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

}  // namespace algebra::detail
