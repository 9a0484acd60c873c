#include "phase_conv.h"

#include <stdexcept>
#include <vector>

using algebra::DenseMatrix;
using algebra::Expr;

namespace {

// Raises when a matrix holds an unset entry: the contraction adds entries
// together and every result entry must be set.
void require_set(const DenseMatrix& m)
{
    for (unsigned r = 0; r < m.nrows(); ++r) {
        for (unsigned c = 0; c < m.ncols(); ++c) {
            if (m.get(r, c).is_null()) {
                throw std::invalid_argument("phase_conv: null entry");
            }
        }
    }
}

}  // namespace

DenseMatrix phase_conv(const DenseMatrix& Aelem, const DenseMatrix& Asw)
{
    if (Asw.nrows() != Aelem.nrows()) {
        throw std::invalid_argument("phase_conv: row dimension mismatch");
    }
    require_set(Asw);
    require_set(Aelem);

    const unsigned n_nodes = Aelem.nrows();
    const unsigned n_sw = Asw.ncols();
    const unsigned n_elem = Aelem.ncols();
    const unsigned width = n_sw + n_elem;

    // Working rows [switches | elements]; each row stands for a group of
    // nodes joined so far and holds the sum of their rows.  Rows keep their
    // input order; a removed row is erased so the later ones move up.
    std::vector<std::vector<Expr>> work(n_nodes, std::vector<Expr>(width));
    for (unsigned r = 0; r < n_nodes; ++r) {
        for (unsigned c = 0; c < n_sw; ++c) {
            work[r][c] = Asw.get(r, c);
        }
        for (unsigned j = 0; j < n_elem; ++j) {
            work[r][n_sw + j] = Aelem.get(r, j);
        }
    }

    const Expr one = algebra::integer(1);
    const Expr minus_one = algebra::integer(-1);

    for (unsigned c = 0; c < n_sw; ++c) {
        // The last row holding 1 and the last row holding -1 are the ends.
        long pos = -1;
        long neg = -1;
        for (std::size_t r = 0; r < work.size(); ++r) {
            const Expr& e = work[r][c];
            if (algebra::eq(e, one)) {
                pos = static_cast<long>(r);
            } else if (algebra::eq(e, minus_one)) {
                neg = static_cast<long>(r);
            }
        }
        if (pos < 0 && neg < 0) {
            throw std::invalid_argument("phase_conv: switch has no endpoint");
        }

        std::size_t remove;
        if (pos >= 0 && neg >= 0) {
            // Join the two end nodes into the row of the 1 end.
            std::vector<Expr>& keep = work[static_cast<std::size_t>(pos)];
            const std::vector<Expr>& gone = work[static_cast<std::size_t>(neg)];
            for (unsigned j = 0; j < width; ++j) {
                keep[j] = algebra::add(keep[j], gone[j]);
            }
            remove = static_cast<std::size_t>(neg);
        } else {
            // A single end: the switch joins that node to ground.
            remove = static_cast<std::size_t>(pos >= 0 ? pos : neg);
        }
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(remove));
    }

    DenseMatrix result(static_cast<unsigned>(work.size()), n_elem);
    for (unsigned r = 0; r < result.nrows(); ++r) {
        for (unsigned j = 0; j < n_elem; ++j) {
            result.set(r, j, work[r][n_sw + j]);
        }
    }
    return result;
}
