// Exact elimination of exact real matrices: sparse elimination in machine
// rationals (FLINT when a number outgrows them) for determinants, and solves
// with a polynomial right-hand side split into one system per monomial.

#include "internal.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace algebra::detail {

namespace {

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
        const ex x = is_expanded_polynomial(entry) ? entry : folded(engine_expand(entry));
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

}  // namespace

// The determinant by the sparse elimination, or by FLINT when a number
// outgrows machine rationals.
ex exact_det(const ExMat& m)
{
    try {
        const Rat d = sparse_det(sparse_rows(m));
        return numeric(cln::cl_N(cln::cl_I(d.num) / cln::cl_I(d.den)));
    } catch (const Overflow&) {
        // Too large for machine rationals: FLINT below.
    }
    return flint_det(m);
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
    std::unique_ptr<RationalMatrix> big_x;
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
        RationalMatrix fb(n, q);
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < p; ++j) {
                for (const Term& t : terms[static_cast<std::size_t>(i) * p + j]) {
                    fb.add(i, static_cast<unsigned>(t.monomial * p + j), exact_value(t.coeff));
                }
            }
        }
        big_x = std::make_unique<RationalMatrix>(n, q);
        if (!flint_solve(a, fb, *big_x)) {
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
        small = big_x->small(i, static_cast<unsigned>(col), num, den);
        return !big_x->is_zero(i, static_cast<unsigned>(col));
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
                          : big_x->get(i, static_cast<unsigned>(m * p + j));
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

}  // namespace algebra::detail
