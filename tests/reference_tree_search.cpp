/*
 * Finds edges that reach every node of the graph given by an incidence matrix. build_tree checks
 * the input, sets the symbols in each entry to 1, adds a ground row, then runs a depth-first
 * search that grows a chain of edges from a start edge. The helpers decide what counts as a
 * connection (nonzero), which columns join the same nodes (parallel) and how a used column leaves
 * the search (blank_column). The result is the sorted column indexes, or {NO_TREE} when no chain
 * reaches every node.
 */
#include "reference_tree_search.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "graph_primitives.h"

using algebra::DenseMatrix;
using algebra::Expr;

namespace reference {
namespace {

// A connection is any entry not structurally equal to the integer 0; callers pass entries of the
// evaluated matrix, so a symbol never decides it.
bool nonzero(const Expr& x)
{
    return !algebra::eq(x, algebra::integer(0));
}

// Sets every free symbol of each entry to 1, so a branch weighted by a duty d counts like a plain
// 1 and -d like -1; entries without symbols are kept as they are.
DenseMatrix topology_view(const DenseMatrix& a)
{
    DenseMatrix view(a.nrows(), a.ncols());
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            const Expr& v = a.get(r, c);
            const algebra::SymbolSet symbols = algebra::free_symbols(v);
            algebra::SubsMap map;
            for (const algebra::Symbol& s : symbols.members()) {
                map.emplace_back(s, algebra::integer(1));
            }
            view.set(r, c, map.empty() ? v : algebra::subs(v, map));
        }
    }
    return view;
}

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

// Appends a ground row holding minus each column's sum, so every column sums to zero: a column (1,
// 0) gains -1 and becomes an edge to ground, while (1, -1) gains 0.
DenseMatrix with_ground(const DenseMatrix& a)
{
    const unsigned n = a.nrows();
    DenseMatrix g(n + 1, a.ncols());
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            g.set(r, c, a.get(r, c));
        }
    }
    for (unsigned c = 0; c < a.ncols(); ++c) {
        Expr sum = algebra::integer(0);
        for (unsigned r = 0; r < n; ++r) {
            sum = algebra::add(sum, a.get(r, c));
        }
        g.set(n, c, algebra::neg(sum));
    }
    return g;
}

// Columns are parallel when they touch the same rows with entries of equal square, so (1, -1, 0)
// and (-1, 1, 0) match; such a column beside a chosen edge would close a loop.
bool parallel(const DenseMatrix& a, unsigned x, unsigned y)
{
    for (unsigned r = 0; r < a.nrows(); ++r) {
        if (nonzero(a.get(r, x)) != nonzero(a.get(r, y))) {
            return false;
        }
    }
    for (unsigned r = 0; r < a.nrows(); ++r) {
        if (!algebra::eq(algebra::mul(a.get(r, x), a.get(r, x)),
                         algebra::mul(a.get(r, y), a.get(r, y)))) {
            return false;
        }
    }
    return true;
}

void blank_column(DenseMatrix& m, unsigned c)
{
    for (unsigned r = 0; r < m.nrows(); ++r) {
        m.set(r, c, algebra::integer(0));
    }
}

}  // namespace

std::vector<unsigned> build_tree(const DenseMatrix& incidence, int initial_edge,
                                 const std::vector<unsigned>& excluded)
{
    if (incidence.nrows() == 0 || incidence.ncols() == 0) {
        throw std::invalid_argument("build_tree: empty incidence matrix");
    }
    // Excluded columns never enter the search; a repeated index does no harm, an out-of-range one
    // throws.
    std::vector<bool> omit(incidence.ncols(), false);
    for (unsigned e : excluded) {
        if (e >= incidence.ncols()) {
            throw std::invalid_argument("build_tree: excluded index");
        }
        omit[e] = true;
    }
    // The library refuses unset entries before anything is computed from them.
    for (unsigned r = 0; r < incidence.nrows(); ++r) {
        for (unsigned c = 0; c < incidence.ncols(); ++c) {
            if (incidence.get(r, c).is_null()) {
                throw std::invalid_argument("build_tree: null incidence entry");
            }
        }
    }
    reject_complex(incidence);
    const DenseMatrix a = with_ground(topology_view(incidence));
    std::vector<unsigned> columns;
    for (unsigned e = 0; e < a.ncols(); ++e) {
        if (!omit[e]) {
            columns.push_back(e);
        }
    }
    // The ground row counts too, so a column nonzero in just one incidence row still has an entry.
    auto column_has_entry = [&](unsigned c) {
        for (unsigned r = 0; r < a.nrows(); ++r) {
            if (nonzero(a.get(r, c))) {
                return true;
            }
        }
        return false;
    };
    unsigned start = 0;
    // A negative initial_edge takes the first non-excluded column with an entry, so the test after
    // this choice always passes for it.
    if (initial_edge < 0) {
        auto it = std::find_if(columns.begin(), columns.end(), column_has_entry);
        if (it == columns.end()) {
            throw std::runtime_error("build_tree: graph has no spanning tree");
        }
        start = *it;
    } else {
        start = static_cast<unsigned>(initial_edge);
        if (start >= a.ncols() || omit[start]) {
            throw std::invalid_argument("build_tree: invalid initial edge");
        }
    }
    if (!column_has_entry(start)) {
        throw std::invalid_argument("build_tree: initial edge is not valid");
    }
    // The rows plus ground need one edge fewer than their count, one per incidence row; with a
    // single incidence row the start edge alone is the answer.
    const unsigned need = a.nrows() - 1;
    std::vector<unsigned> tree{start};
    std::vector<bool> listed(a.nrows(), false);
    for (unsigned r = 0; r < a.nrows(); ++r) {
        listed[r] = nonzero(a.get(r, start));
    }

    // Parameters are by value, so the columns a call blanks and the nodes it marks reach only its
    // own descendants, and a failed branch leaves its caller's copies as they were.
    std::function<bool(unsigned, std::vector<unsigned>, std::vector<bool>, DenseMatrix)> visit =
        [&](unsigned incoming, std::vector<unsigned> path, std::vector<bool> nodes,
            DenseMatrix state) -> bool {
        if (path.size() == need) {
            tree = path;
            return true;
        }
        // Only the ends of the edge added last are extended, so the edges found form a single
        // chain through the nodes rather than a branching tree.
        const unsigned current = path.back();
        for (unsigned e : columns) {
            if (e != current && parallel(state, current, e)) {
                blank_column(state, e);
            }
        }
        blank_column(state, current);
        std::vector<unsigned> ends;
        for (unsigned r = 0; r < a.nrows(); ++r) {
            // The first call passes a.nrows(), which is no row, so both ends of the start edge are
            // tried; later calls skip the node they came from.
            if (nonzero(a.get(r, current)) && r != incoming) {
                ends.push_back(r);
            }
        }
        for (unsigned node : ends) {
            for (unsigned e : columns) {
                if (!nonzero(state.get(node, e))) {
                    continue;
                }
                unsigned hits = 0;
                unsigned other_hits = 0;
                for (unsigned r = 0; r < a.nrows(); ++r) {
                    hits += nonzero(state.get(r, e)) ? 1 : 0;
                    other_hits += (nonzero(a.get(r, e)) && nodes[r]) ? 1 : 0;
                }
                // Only columns with exactly two live entries in state qualify, and one of their
                // ends must be new: a column with both ends already reached would close a loop.
                if (hits != 2 || other_hits == 2) {
                    continue;
                }
                std::vector<unsigned> next = path;
                next.push_back(e);
                std::vector<bool> next_nodes = nodes;
                for (unsigned r = 0; r < a.nrows(); ++r) {
                    if (nonzero(a.get(r, e))) {
                        next_nodes[r] = true;
                    }
                }
                if (visit(node, next, next_nodes, state)) {
                    return true;
                }
            }
        }
        return false;
    };

    // A failed search returns the single marker NO_TREE rather than throwing; a successful one
    // returns the column indexes in ascending order.
    if (!visit(a.nrows(), tree, listed, a)) {
        return {NO_TREE};
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace reference
