#ifndef DICKSON_ARCH_H
#define DICKSON_ARCH_H

#include "algebra.h"

// The architecture of an n-capacitor hybrid Dickson converter, every entry an
// exact integer 0, 1 or -1.  Row r of both incidence matrices is node r.
struct ArchDef {
    algebra::DenseMatrix Acaps;    // nodes x capacitors
    algebra::DenseMatrix Asw;      // nodes x switches; even columns close in phase 0, odd in phase 1
    algebra::DenseMatrix Asw_act;  // 2 x switches; (p, c) is 1 where switch c is closed in phase p
};

// Builds the architecture record of the converter with n_caps capacitors.
// A count below 2 raises std::invalid_argument "dickson_arch requires n_caps >= 2".
ArchDef dickson_arch(int n_caps);

#endif  // DICKSON_ARCH_H
