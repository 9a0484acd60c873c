#include "graph_primitives.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algebra.h"
#include "graph_primitives_detail.h"

using algebra::DenseMatrix;
using algebra::Expr;
using graph_primitives::detail::nonzero;
using graph_primitives::detail::parallel;
using graph_primitives::detail::reject_complex;
using graph_primitives::detail::topology_view;
using graph_primitives::detail::with_ground;

namespace {

// Every entry of a matrix argument must be set; `message` names the caller.
void reject_unset(const DenseMatrix& a, const char* message)
{
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            if (a.get(r, c).is_null()) {
                throw std::invalid_argument(message);
            }
        }
    }
}

}  // namespace

// ---- Views of an incidence matrix -------------------------------------------

namespace graph_primitives::detail {

// An entry is anything but the exact integer 0: the floating 0.0 and
// expressions that vanish only after expansion count as entries.
bool nonzero(const Expr& x)
{
    return !algebra::is_exact_zero(x);
}

// The matrix with every symbol of every entry set to 1 (1 - D becomes the
// exact 0, D/2 the rational 1/2); entries without symbols are kept as they are.
DenseMatrix topology_view(const DenseMatrix& a)
{
    DenseMatrix view(a.nrows(), a.ncols());
    const Expr one = algebra::integer(1);
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            const Expr& v = a.get(r, c);
            if (algebra::is_number(v)) {
                view.set(r, c, v);
                continue;
            }
            const algebra::SymbolSet symbols = algebra::free_symbols(v);
            algebra::SubsMap to_one;
            for (const algebra::Symbol& s : symbols.members()) {
                to_one.emplace_back(s, one);
            }
            view.set(r, c, to_one.empty() ? v : algebra::subs(v, to_one));
        }
    }
    return view;
}

// Exact complex numbers (the imaginary unit, 2 + 3i) have no meaning as
// incidence entries; floating complex numbers and symbolic products with the
// imaginary unit are let through.
void reject_complex(const DenseMatrix& a)
{
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            if (algebra::is_exact_complex(a.get(r, c))) {
                throw std::invalid_argument(
                    "build_tree: complex graph entries unsupported; use real incidence values");
            }
        }
    }
}

// The matrix with the ground node appended as its last row: the negated sum of
// each column, so that every branch has entries at both of its ends.
DenseMatrix with_ground(const DenseMatrix& a)
{
    const unsigned n = a.nrows();
    DenseMatrix grounded(n + 1, a.ncols());
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            grounded.set(r, c, a.get(r, c));
        }
    }
    for (unsigned c = 0; c < a.ncols(); ++c) {
        Expr sum = algebra::integer(0);
        for (unsigned r = 0; r < n; ++r) {
            // Adding the exact 0 changes no sum, exact or floating.
            const Expr& v = a.get(r, c);
            if (!algebra::is_exact_zero(v)) {
                sum = algebra::add(sum, v);
            }
        }
        grounded.set(n, c, algebra::neg(sum));
    }
    return grounded;
}

// Columns x and y are parallel when they have entries in the same rows and,
// row by row, entries equal up to sign (structurally: 0.5 and 1/2 differ).
bool parallel(const DenseMatrix& a, unsigned x, unsigned y)
{
    for (unsigned r = 0; r < a.nrows(); ++r) {
        if (nonzero(a.get(r, x)) != nonzero(a.get(r, y))) {
            return false;
        }
    }
    for (unsigned r = 0; r < a.nrows(); ++r) {
        const Expr& ex = a.get(r, x);
        const Expr& ey = a.get(r, y);
        if (!algebra::eq(algebra::mul(ex, ex), algebra::mul(ey, ey))) {
            return false;
        }
    }
    return true;
}

}  // namespace graph_primitives::detail

namespace {

// ---- The path search ----------------------------------------------------------
//
// The search grows a simple path from an end of the start edge, one edge at a
// time, always from the far end of the newest edge, trying the ends of the
// start edge in ascending row order and the edges at a node in ascending
// column order, depth first; the first path with one edge per row of the
// incidence matrix is the tree.
//
// Only edges with entries in exactly two rows of the grounded view can extend
// a path, and only to a node that the path does not touch yet.  So whether a
// partial path can still be completed depends on nothing but the node it grows
// from and the set of nodes it touches: once such a pair has failed, every
// later path that reaches it is skipped.  This keeps the search to the same
// order and result as the plain depth-first walk over all simple paths, at a
// cost that stays polynomial on the phase graphs of ladder converters.

// A set of nodes, one bit per row of the grounded view.
class NodeSet {
public:
    explicit NodeSet(unsigned size) : words_((size + 63) / 64, 0) {}

    bool contains(unsigned node) const { return (words_[node / 64] >> (node % 64)) & 1u; }
    void insert(unsigned node) { words_[node / 64] |= std::uint64_t{1} << (node % 64); }
    void erase(unsigned node) { words_[node / 64] &= ~(std::uint64_t{1} << (node % 64)); }
    const std::vector<std::uint64_t>& words() const { return words_; }

private:
    std::vector<std::uint64_t> words_;
};

// One way on from a node: the edge and the node at its other end.
struct Step {
    unsigned edge;
    unsigned to;
};

struct WordsHash {
    std::size_t operator()(const std::vector<std::uint64_t>& key) const noexcept
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (std::uint64_t w : key) {
            h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h);
    }
};

// Extends `path` (which holds the start edge, whose end nodes are `touched`)
// to `need` edges, growing from each of `ends` in turn.  `steps[v]` lists the
// ways on from node v in the order they are tried.  Returns whether it found
// a complete path, which is then left in `path`.
bool grow_path(const std::vector<std::vector<Step>>& steps, const std::vector<unsigned>& ends,
               NodeSet touched, std::size_t need, std::vector<unsigned>& path)
{
    // (node, touched set) pairs from which no completion exists.
    std::unordered_set<std::vector<std::uint64_t>, WordsHash> failed;
    std::vector<std::uint64_t> key;
    auto make_key = [&](unsigned node) {
        key.assign(1, node);
        key.insert(key.end(), touched.words().begin(), touched.words().end());
    };

    // One frame per edge of the path beyond the start edge (plus the root):
    // the node grown from and the next of its steps to try.
    struct Frame {
        unsigned node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.reserve(need + 1);

    for (unsigned end : ends) {
        stack.push_back({end, 0});
        while (!stack.empty()) {
            const unsigned node = stack.back().node;
            const std::vector<Step>& out = steps[node];
            bool advanced = false;
            while (stack.back().next < out.size()) {
                const Step step = out[stack.back().next++];
                if (touched.contains(step.to)) {
                    continue;
                }
                touched.insert(step.to);
                make_key(step.to);
                if (failed.count(key) != 0) {
                    touched.erase(step.to);
                    continue;
                }
                path.push_back(step.edge);
                if (path.size() == need) {
                    return true;
                }
                stack.push_back({step.to, 0});
                advanced = true;
                break;
            }
            if (advanced) {
                continue;
            }
            make_key(node);
            failed.insert(key);
            stack.pop_back();
            if (!stack.empty()) {
                // Leave `node` again: it was reached by the newest edge.
                touched.erase(node);
                path.pop_back();
            }
        }
    }
    return false;
}

}  // namespace

std::vector<unsigned> build_tree(const DenseMatrix& incidence, int initial_edge,
                                 const std::vector<unsigned>& excluded)
{
    const unsigned m = incidence.ncols();
    if (incidence.nrows() == 0 || m == 0) {
        throw std::invalid_argument("build_tree: empty incidence matrix");
    }
    std::vector<bool> omit(m, false);
    for (unsigned e : excluded) {
        if (e >= m) {
            throw std::invalid_argument("build_tree: excluded index");
        }
        omit[e] = true;
    }
    reject_unset(incidence, "build_tree: null incidence entry");
    reject_complex(incidence);
    const DenseMatrix a = with_ground(topology_view(incidence));
    const unsigned node_count = a.nrows();
    const unsigned need = incidence.nrows();

    // Where each column has entries, decided once; the search itself looks at
    // no entry again.
    std::vector<std::vector<unsigned>> rows_of(m);
    for (unsigned c = 0; c < m; ++c) {
        for (unsigned r = 0; r < node_count; ++r) {
            if (nonzero(a.get(r, c))) {
                rows_of[c].push_back(r);
            }
        }
    }

    unsigned start = 0;
    if (initial_edge < 0) {
        bool found = false;
        for (unsigned c = 0; c < m && !found; ++c) {
            if (!omit[c] && !rows_of[c].empty()) {
                start = c;
                found = true;
            }
        }
        if (!found) {
            throw std::runtime_error("build_tree: graph has no spanning tree");
        }
    } else {
        start = static_cast<unsigned>(initial_edge);
        if (start >= m || omit[start]) {
            throw std::invalid_argument("build_tree: invalid initial edge");
        }
    }
    if (rows_of[start].empty()) {
        throw std::invalid_argument("build_tree: initial edge is not valid");
    }

    std::vector<unsigned> path{start};
    if (path.size() == need) {
        return path;
    }
    // Every further edge touches exactly one new node, so a start edge with
    // entries at more than two nodes leaves too few nodes for the path.
    const std::vector<unsigned>& ends = rows_of[start];
    if (ends.size() + need - 1 > node_count) {
        return {NO_TREE};
    }

    // The ways on from each node, in ascending column order.  Of parallel
    // columns only the first is kept: a later one joins the same two nodes, so
    // it could only repeat the failure of the first.
    std::vector<std::vector<Step>> steps(node_count);
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> kept_between;
    for (unsigned c = 0; c < m; ++c) {
        if (omit[c] || rows_of[c].size() != 2) {
            continue;
        }
        const unsigned u = rows_of[c][0];
        const unsigned v = rows_of[c][1];
        std::vector<unsigned>& twins = kept_between[{u, v}];
        const bool repeats = std::any_of(twins.begin(), twins.end(),
                                         [&](unsigned k) { return parallel(a, k, c); });
        if (repeats) {
            continue;
        }
        twins.push_back(c);
        steps[u].push_back({c, v});
        steps[v].push_back({c, u});
    }

    NodeSet touched(node_count);
    for (unsigned r : ends) {
        touched.insert(r);
    }
    if (!grow_path(steps, ends, touched, need, path)) {
        return {NO_TREE};
    }
    std::sort(path.begin(), path.end());
    return path;
}

DenseMatrix fun_cutset(const DenseMatrix& a, const std::vector<unsigned>& requested)
{
    const unsigned n = a.nrows();
    const unsigned m = a.ncols();
    if (n == 0 || m == 0) {
        throw std::invalid_argument("fun_cutset: empty matrix");
    }
    reject_unset(a, "fun_cutset: null matrix entry");
    const std::vector<unsigned> tree = requested.empty() ? build_tree(a, 0, {}) : requested;
    if (tree.size() != n) {
        throw std::invalid_argument("fun_cutset: tree dimension");
    }
    std::vector<bool> used(m, false);
    for (unsigned e : tree) {
        if (e >= m || used[e]) {
            throw std::invalid_argument("fun_cutset: invalid tree index");
        }
        used[e] = true;
    }

    // Tree columns in list order, then the chords ascending.
    std::vector<unsigned> order(tree);
    for (unsigned e = 0; e < m; ++e) {
        if (!used[e]) {
            order.push_back(e);
        }
    }
    DenseMatrix at(n, n);
    DenseMatrix al(n, m - n);
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = 0; c < m; ++c) {
            if (c < n) {
                at.set(r, c, a.get(r, order[c]));
            } else {
                al.set(r, c - n, a.get(r, order[c]));
            }
        }
    }

    // Rows are exchanged only where a pivot is zero, so a tree listed in any
    // order is solved.  An exact tree block is solved exactly, and a chord
    // column that holds a floating number is rounded once, every entry of it
    // floating (see pivoted_LU_solve); a singular tree block means the columns
    // span no tree, which the solve reports even when there are no chords.
    DenseMatrix x(n, m - n);
    try {
        algebra::pivoted_LU_solve(at, al, x);
    } catch (const std::runtime_error&) {
        throw std::invalid_argument("fun_cutset: tree is not a spanning tree");
    }

    DenseMatrix q(n, m);
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = 0; c < m; ++c) {
            q.set(r, order[c], c < n ? algebra::integer(r == c) : x.get(r, c - n));
        }
    }
    return q;
}

bool full_tree(const DenseMatrix& a)
{
    if (a.nrows() == 0 || a.ncols() == 0) {
        return false;
    }
    reject_unset(a, "full_tree: null matrix entry");
    for (unsigned r = 0; r < a.nrows(); ++r) {
        bool touched = false;
        for (unsigned c = 0; c < a.ncols() && !touched; ++c) {
            touched = nonzero(a.get(r, c));
        }
        if (!touched) {
            return false;
        }
    }
    return true;
}
