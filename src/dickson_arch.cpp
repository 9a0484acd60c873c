#include "dickson_arch.h"

#include "dickson_matrix.h"

#include <stdexcept>
#include <vector>

using algebra::DenseMatrix;
using algebra::integer;

ArchDef dickson_arch(int n_caps)
{
    if (n_caps <= 1) {
        throw std::invalid_argument("dickson_arch requires n_caps >= 2");
    }

    std::vector<std::vector<int>> caps, sw1, sw2;
    dickson_matrix(n_caps, false, caps, sw1, sw2);

    const unsigned n_switches = static_cast<unsigned>(sw1[0].size() + sw2[0].size());
    ArchDef arch{DenseMatrix(static_cast<unsigned>(caps.size()), static_cast<unsigned>(caps[0].size())),
                 DenseMatrix(static_cast<unsigned>(sw1.size()), n_switches), DenseMatrix(2, n_switches)};

    // Every entry starts as the one shared exact zero, so none is ever unset.
    const algebra::Expr zero = integer(0);
    for (DenseMatrix* m : {&arch.Acaps, &arch.Asw, &arch.Asw_act}) {
        for (unsigned r = 0; r < m->nrows(); ++r) {
            for (unsigned c = 0; c < m->ncols(); ++c) {
                m->set(r, c, zero);
            }
        }
    }

    for (unsigned r = 0; r < caps.size(); ++r) {
        for (unsigned c = 0; c < caps[r].size(); ++c) {
            arch.Acaps.set(r, c, integer(caps[r][c]));
        }
    }

    // Interleave the two phases' switches: column 2c is phase-0 switch c and
    // column 2c + 1 is phase-1 switch c, so the phases alternate along Asw.
    const algebra::Expr one = integer(1);
    for (unsigned r = 0; r < sw1.size(); ++r) {
        for (unsigned c = 0; c < sw1[r].size(); ++c) {
            arch.Asw.set(r, 2 * c, integer(sw1[r][c]));
            arch.Asw_act.set(0, 2 * c, one);
        }
        for (unsigned c = 0; c < sw2[r].size(); ++c) {
            arch.Asw.set(r, 2 * c + 1, integer(sw2[r][c]));
            arch.Asw_act.set(1, 2 * c + 1, one);
        }
    }
    return arch;
}
