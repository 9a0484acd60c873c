#ifndef REFERENCE_TREE_SEARCH_H
#define REFERENCE_TREE_SEARCH_H

// A plain rendering of the spanning-path tree search, kept as the yardstick
// for build_tree: the recursive depth-first walk over every simple path from
// the start edge, each level working on its own copy of the grounded view, in
// which the columns of used edges and of edges parallel to them are blanked.
// It is exponential and meant only for small graphs in the tests.

#include <vector>

#include "algebra.h"

namespace reference {

std::vector<unsigned> build_tree(const algebra::DenseMatrix& incidence, int initial_edge,
                                 const std::vector<unsigned>& excluded);

}  // namespace reference

#endif  // REFERENCE_TREE_SEARCH_H
