#ifndef GRAPH_PRIMITIVES_H
#define GRAPH_PRIMITIVES_H

// Circuit graph primitives on incidence matrices (rows are nodes, the ground
// node has no row; columns are branches): the spanning-path tree search, the
// fundamental cut-set matrix of a tree and the test that every node is
// touched.

#include <limits>
#include <vector>

#include "algebra.h"

// The failure value of build_tree is the one-element edge list {NO_TREE}: the
// largest unsigned index, which no column of a matrix can have.
inline constexpr unsigned NO_TREE = 0xFFFFFFFFu;
static_assert(NO_TREE == std::numeric_limits<unsigned>::max(),
              "edge lists hold 32-bit unsigned column indices");

// Finds a spanning tree of the graph of `incidence` (its rows plus the ground
// node, its columns as edges) in the form of a simple path through every node
// that starts with edge `initial_edge` (a negative value takes the first
// non-excluded column that has an entry) and uses no column of `excluded`.
// The symbols of the entries are all taken as 1 for the search.  Returns the
// path's edges in ascending order, or {NO_TREE} when there is no such path.
std::vector<unsigned> build_tree(const algebra::DenseMatrix& incidence, int initial_edge,
                                 const std::vector<unsigned>& excluded);

// The fundamental cut-set matrix of the tree `requested` (column indices of
// `a`, one per row of `a`; row i of the result belongs to requested[i]): the
// tree block of `a` inverted times `a`, every column at its place in `a`.  An
// empty `requested` uses the tree that build_tree finds from edge 0.  Tree
// lists of the wrong length, with repeated or out-of-range indices, or whose
// columns leave the tree block singular raise std::invalid_argument.
algebra::DenseMatrix fun_cutset(const algebra::DenseMatrix& a, const std::vector<unsigned>& requested);

// True when `a` has at least one row and one column and every row has an
// entry other than the exact integer 0.
bool full_tree(const algebra::DenseMatrix& a);

#endif  // GRAPH_PRIMITIVES_H
