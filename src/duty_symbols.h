// The symbol list of a duty, checked against the duty itself.  Shared by the
// topology analysis and the charge solver, which each report a mismatch with
// their own message.

#ifndef DUTY_SYMBOLS_H
#define DUTY_SYMBOLS_H

#include "algebra.h"

#include <cstddef>

// Whether `symbols` names exactly the free symbols of `duty`, each once: as
// many entries as the duty has free symbols, every entry one of them, and no
// entry repeated (a repeat would leave some free symbol unnamed).  A null
// entry names nothing.
inline bool symbols_match_duty(const algebra::Expr& duty, const algebra::SymbolList& symbols)
{
    const algebra::SymbolSet duty_symbols = algebra::free_symbols(duty);
    if (symbols.size() != duty_symbols.size()) {
        return false;
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (!duty_symbols.contains(symbols[i])) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (algebra::eq(symbols[j], symbols[i])) {
                return false;
            }
        }
    }
    return true;
}

#endif  // DUTY_SYMBOLS_H
