// Fuzzes build_tree, fun_cutset, full_tree and append_mA.

#include "fuzz_support.h"
#include "graph_primitives.h"
#include "utilities.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

using namespace fuzz;

// The grounded view's entry pattern: which rows (ground last) each column
// touches once every symbol is 1.
std::vector<std::vector<unsigned>> grounded_rows(const DenseMatrix& a)
{
    // Substituting 1 for D and E gives symbolic entries a number to compare with zero. For
    // example, 1-D becomes 0 and counts as untouched.
    SubsMap ones{{symbol("D"), integer(1)}, {symbol("E"), integer(1)}};
    std::vector<std::vector<unsigned>> out(a.ncols());
    for (unsigned c = 0; c < a.ncols(); ++c) {
        Expr sum = integer(0);
        for (unsigned r = 0; r < a.nrows(); ++r) {
            const Expr v = subs(a.get(r, c), ones);
            sum = add(sum, v);
            // Only entries that are nonzero after substitution mark their row. For example, column
            // (1, -1) gives rows {0, 1}.
            if (!is_exact_zero(v)) {
                out[c].push_back(r);
            }
        }
        // Ground's entry is implied as minus the column sum. So a column that does not sum to zero
        // also touches ground. For example, column (1, 0) gives {0, ground}.
        if (!is_exact_zero(neg(sum))) {
            out[c].push_back(a.nrows());
        }
    }
    return out;
}

// A tree from build_tree: sorted, one edge per row, none excluded, the start
// edge in it, and a simple path through every node and ground that ends in
// the start edge.
void check_tree(const DenseMatrix& a, const std::vector<unsigned>& tree, int initial_edge,
                const std::vector<unsigned>& excluded)
{
    // The node count includes ground as one extra node, numbered a.nrows().
    const unsigned nodes = a.nrows() + 1;
    require(tree.size() == a.nrows(), "tree has one edge per row");
    require(std::is_sorted(tree.begin(), tree.end()), "tree is sorted");
    require(std::adjacent_find(tree.begin(), tree.end()) == tree.end(), "tree has no repeats");
    for (unsigned e : tree) {
        require(e < a.ncols(), "tree edge in range");
        require(std::find(excluded.begin(), excluded.end(), e) == excluded.end(),
                "tree uses no excluded edge");
    }
    if (initial_edge >= 0) {
        require(std::find(tree.begin(), tree.end(), static_cast<unsigned>(initial_edge)) != tree.end(),
                "tree holds the start edge");
    }
    const auto rows = grounded_rows(a);
    std::vector<unsigned> degree(nodes, 0);
    std::vector<unsigned> parent(nodes);
    for (unsigned i = 0; i < nodes; ++i) {
        parent[i] = i;
    }
    // A union-find over the nodes with path halving. It is used to detect cycles as the tree edges
    // are joined.
    auto find = [&](unsigned x) {
        while (parent[x] != x) {
            x = parent[x] = parent[parent[x]];
        }
        return x;
    };
    for (unsigned e : tree) {
        // After the ground row is added, every tree edge must touch exactly two nodes. Otherwise
        // rows[e][0] and rows[e][1] could not be read.
        require(rows[e].size() == 2, "tree edge joins two nodes");
        const unsigned u = rows[e][0];
        const unsigned v = rows[e][1];
        ++degree[u];
        ++degree[v];
        // If both ends already share a root, adding this edge would close a cycle.
        require(find(u) != find(v), "tree has no cycle");
        parent[find(u)] = find(v);
    }
    // There are nrows edges on nrows+1 nodes, with no cycle and every degree between 1 and 2.
    // Together these mean the tree is one path that spans every node.
    for (unsigned i = 0; i < nodes; ++i) {
        require(degree[i] >= 1 && degree[i] <= 2, "tree is a path through every node");
    }
    // The start edge must sit at one end of the path, so at least one of its endpoints has degree
    // 1.
    if (initial_edge >= 0 && nodes > 1) {
        const auto& ends = rows[static_cast<unsigned>(initial_edge)];
        require(degree[ends[0]] == 1 || degree[ends[1]] == 1, "start edge ends the path");
    }
}

// A cut-set matrix q of a with tree `tree`: the tree block of a times q is a.
void check_cutset(const DenseMatrix& a, const std::vector<unsigned>& tree, const DenseMatrix& q)
{
    require(q.nrows() == a.nrows() && q.ncols() == a.ncols(), "cut-set shape");
    require(all_set(q), "cut-set entries set");
    const bool finite_input = all_finite(a);
    if (finite_input) {
        require(all_finite(q), "finite cut-set from finite input");
    }
    // The columns of q at the tree edges must form the identity, in the order the tree lists them.
    for (unsigned i = 0; i < tree.size(); ++i) {
        for (unsigned k = 0; k < tree.size(); ++k) {
            require(eq(q.get(i, tree[k]), integer(i == k ? 1 : 0)), "tree columns hold the identity");
        }
    }
    // The product check runs only on finite input, since NaN entries cannot satisfy an equality.
    if (!finite_input) {
        return;
    }
    for (unsigned r = 0; r < a.nrows(); ++r) {
        for (unsigned c = 0; c < a.ncols(); ++c) {
            Expr acc = integer(0);
            for (unsigned k = 0; k < tree.size(); ++k) {
                // Entry (r, c) is the sum over tree positions k of a[r][tree[k]] times q[k][c].
                // Comparing it by value lets exact, floating and symbolic terms mix.
                acc = add(acc, mul(a.get(r, tree[k]), q.get(k, c)));
            }
            require(same_value_ignoring_kind(acc, a.get(r, c)), "tree block times cut-set is the incidence");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    // Modes 0 and 1 (half the inputs) test build_tree and fun_cutset. Mode 2 tests full_tree, and
    // mode 3 tests append_mA.
    const unsigned mode = in.below(4);
    if (mode == 0 || mode == 1) {
        // Half the matrices are incidence-like, which makes valid trees likely. The rest are
        // arbitrary and sometimes hold nulls.
        const DenseMatrix a = in.flag() ? in.incidence(8, 12) : in.matrix(8, 12, in.below(8) == 0);
        // The start edge ranges from -2 to ncols+1. This covers negative values, every valid
        // column and indices just past the end.
        const int initial_edge = in.in_range(-2, static_cast<int>(a.ncols()) + 1);
        const std::vector<unsigned> excluded = in.edges(a.ncols(), 3);
        std::vector<unsigned> tree;
        const bool ok = call({"build_tree: "}, [&] { tree = build_tree(a, initial_edge, excluded); });
        // A one-element tree holding 0xFFFFFFFF is treated as build_tree's failure value, and the
        // tree checks are skipped for it.
        if (ok && !(tree.size() == 1 && tree[0] == 0xFFFFFFFFu && a.nrows() != 1)) {
            if (!(tree.size() == 1 && tree[0] == 0xFFFFFFFFu)) {
                check_tree(a, tree, initial_edge, excluded);
            }
        }
        std::vector<unsigned> requested = in.flag() ? std::vector<unsigned>{} : in.edges(a.ncols(), 9);
        // Sometimes the request is replaced by the tree just built, so the cut-set is checked
        // against a valid tree as well as against random edge lists.
        if (ok && in.flag() && !(tree.size() == 1 && tree[0] == 0xFFFFFFFFu)) {
            requested = tree;
        }
        DenseMatrix q;
        // An exception whose message starts with either prefix counts as a refusal.
        if (call({"fun_cutset: ", "build_tree: "}, [&] { q = fun_cutset(a, requested); })) {
            std::vector<unsigned> used = requested;
            if (used.empty()) {
                used = build_tree(a, 0, {});
            }
            check_cutset(a, used, q);
        }
    } else if (mode == 2) {
        const DenseMatrix a = in.matrix(8, 12, in.below(8) == 0);
        bool full = false;
        if (call({"full_tree: "}, [&] { full = full_tree(a); })) {
            if (full) {
                // The only property checked here is that full_tree never returns true for a matrix
                // with no rows or no columns.
                require(a.nrows() > 0 && a.ncols() > 0, "full_tree of an empty matrix is false");
            }
        }
    } else {
        const DenseMatrix a = in.matrix(8, 8, true);
        // Half the time b has a's row count. Otherwise b's size is random, so the unequal-row path
        // is also reached.
        const DenseMatrix b = in.flag() ? in.matrix_of(a.nrows(), in.below(8), true) : in.matrix(8, 8, true);
        DenseMatrix out;
        if (call({"append_mA: "}, [&] { out = append_mA(a, b); })) {
            // Returning normally with unequal row counts fails the check, because a refusal is the
            // expected outcome.
            require(a.nrows() == b.nrows(), "append_mA joins equal row counts only");
            require(out.nrows() == a.nrows() && out.ncols() == a.ncols() + b.ncols(), "append_mA shape");
            for (unsigned i = 0; i < out.nrows(); ++i) {
                for (unsigned j = 0; j < out.ncols(); ++j) {
                    const Expr& src = j < a.ncols() ? a.get(i, j) : b.get(i, j - a.ncols());
                    const Expr& got = out.get(i, j);
                    // A null entry must stay null. A set entry must compare equal, except
                    // non-finite sources such as NaN, which never equal themselves.
                    require(src.is_null() ? got.is_null() : eq(src, got) || !is_finite(src),
                            "append_mA keeps every entry");
                }
            }
        }
    }
    return 0;
}
