#ifndef DICKSON_MATRIX_H
#define DICKSON_MATRIX_H

#include <vector>

// Generates the circuit of an n-stage hybrid Dickson converter as three
// integer incidence tables sharing one node numbering (row r is node r, node 0
// first; ground has no row).  Each column is a branch holding 1 at its
// lower-numbered node and -1 at its higher-numbered one, or a single 1 when
// its other end is ground.
//
//  * A_caps: one column per capacitor (n columns); with in_cap, an input
//    capacitor from node 0 to ground comes first as column 0.
//  * A_sw1:  the switches closed in phase 0.
//  * A_sw2:  the switches closed in phase 1.
//
// The three tables are outputs only: whatever they held is replaced.  All
// three get n + 3 rows for n >= 3 and 4 rows for n = 2.  A stage count below 2
// describes no converter and raises std::invalid_argument.
void dickson_matrix(int n_stages, bool in_cap,
                    std::vector<std::vector<int>>& A_caps,
                    std::vector<std::vector<int>>& A_sw1,
                    std::vector<std::vector<int>>& A_sw2);

#endif  // DICKSON_MATRIX_H
