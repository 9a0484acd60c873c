#ifndef PHASE_CONV_H
#define PHASE_CONV_H

#include "algebra.h"

// Contracts the closed switches of one switching phase out of its incidence.
//
// `Aelem` is the N x k incidence of the branches that stay in the phase and
// `Asw` the N x m incidence of the phase's closed switches, over the same N
// node rows (ground has no row).  The switches are contracted one after
// another in column order: a switch with a 1 and a -1 end joins its two end
// nodes (the row of the 1 end survives, holding the sum of both rows), a
// switch with a single end joins that node to ground (its row goes).  Only
// entries that are the exact integers 1 and -1 count as switch ends.
//
// Returns the (N - m) x k incidence of the staying branches over the
// contracted nodes, columns in the order of `Aelem`.
//
// Raises std::invalid_argument "phase_conv: row dimension mismatch" when the
// row counts differ, "phase_conv: null entry" when an argument has an unset
// entry, and "phase_conv: switch has no endpoint" when a switch column holds
// no exact 1 or -1 at the moment it is contracted.
algebra::DenseMatrix phase_conv(const algebra::DenseMatrix& Aelem, const algebra::DenseMatrix& Asw);

#endif  // PHASE_CONV_H
