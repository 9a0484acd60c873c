/*
 * Builds the incidence views of one switching phase: the constructor lays the element blocks side
 * by side in a fixed column order and contracts the on-state switches out with phase_conv, and
 * get_on_no_sw then trims the off-switch columns that this order leaves at the end.
 */
#include "plyx_phase.h"

#include <stdexcept>

#include "phase_conv.h"

using algebra::DenseMatrix;

namespace {

// [left | right]: the columns of both matrices side by side, entries shared.
DenseMatrix concat(const DenseMatrix& left, const DenseMatrix& right)
{
    if (left.nrows() != right.nrows()) {
        throw std::invalid_argument("Plyx_Phase: row dimension mismatch");
    }
    const unsigned rows = left.nrows();
    const unsigned lcols = left.ncols();
    const unsigned rcols = right.ncols();
    DenseMatrix out(rows, lcols + rcols);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < lcols; ++c) {
            out.set(r, c, left.get(r, c));
        }
        for (unsigned c = 0; c < rcols; ++c) {
            out.set(r, lcols + c, right.get(r, c));
        }
    }
    return out;
}

}  // namespace

PlyxPhase::PlyxPhase(const DenseMatrix& on, const DenseMatrix& caps, const DenseMatrix& off,
                     const DenseMatrix& loads, std::uint32_t caps_count,
                     const std::vector<unsigned>& indexes, const DenseMatrix& supply)
    : n_caps(caps_count),
      n_loads(loads.ncols()),
      n_on_sw(on.ncols()),
      n_off_sw(off.ncols()),
      inc_on_sw(on),
      inc_on_conv(),
      inc_on_conv_sw(),
      graph(),
      sw_idxs(indexes),
      tree(),
      cutset(),
      duty(),
      symbols(),
      a_vector()
{
    // A single supply column keeps the supply at column 0 and the capacitors from column 1 in both
    // concatenations.
    if (supply.ncols() != 1) {
        throw std::invalid_argument("Plyx_Phase: supply must be one branch");
    }
    inc_on_conv_sw = concat(concat(concat(supply, caps), on), loads);
    // Off switches come last so get_on_no_sw can cut them off by count; the on switches are passed
    // apart, and phase_conv joins the nodes each one links and keeps none of their columns.
    const DenseMatrix elements = concat(concat(concat(supply, caps), loads), off);
    inc_on_conv = phase_conv(elements, on);
}

DenseMatrix PlyxPhase::get_on_no_sw() const
{
    const unsigned rows = inc_on_conv.nrows();
    // The constructor guarantees at least n_off_sw columns; a caller that
    // broke that invariant through the public fields gets no columns.
    const unsigned cols = inc_on_conv.ncols() >= n_off_sw ? inc_on_conv.ncols() - n_off_sw : 0;
    // Example: one supply, two capacitors, three loads and one off switch give 7 columns, of which
    // columns 0 to 5 are kept.
    DenseMatrix out(rows, cols);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            out.set(r, c, inc_on_conv.get(r, c));
        }
    }
    return out;
}
