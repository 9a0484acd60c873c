#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

// Shared by the fuzz targets: turning bytes into arguments, and the checks
// that every call must pass (a listed exception or a sound result).

#include "algebra.h"

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace fuzz {

using namespace algebra;

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline void require(bool ok, const std::string& what)
{
    if (!ok) {
        fail(what);
    }
}

// Reads the fuzzer's bytes; once they run out every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    std::uint8_t byte()
    {
        if (i_ >= n_) {
            return 0;
        }
        return p_[i_++];
    }
    unsigned below(unsigned k) { return k == 0 ? 0 : byte() % k; }
    bool flag() { return (byte() & 1u) != 0; }
    int in_range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<unsigned>(hi - lo + 1))); }

    // An entry drawn from the numbers and expressions the analysis meets, and
    // a few it should refuse; null (unset) only when allowed.
    Expr entry(bool allow_null)
    {
        const Expr d = symbol("D");
        const Expr e = symbol("E");
        switch (below(allow_null ? 20 : 19)) {
        case 0: case 1: case 2: return integer(0);
        case 3: case 4: return integer(1);
        case 5: case 6: return integer(-1);
        case 7: return integer(2);
        case 8: return rational(1, 2);
        case 9: return rational(-1, 2);
        case 10: return real_double(0.5);
        case 11: return real_double(-0.5);
        case 12: return real_double(0.0);
        case 13: return real_double(flag() ? 1.0 : -1.0);
        case 14: return flag() ? real_double(std::numeric_limits<double>::quiet_NaN()) : mul(real_double(0.5), d);
        case 15: return flag() ? d : e;
        case 16: return flag() ? sub(integer(1), d) : neg(d);
        case 17: return flag() ? mul(d, e) : div(d, integer(2));
        case 18: return flag() ? exact_complex(flag() ? 0 : 2, flag() ? 1 : 3) : complex_double(2.0, 3.0);
        default: return Expr{};
        }
    }

    // A matrix of up to max_rows x max_cols entries.
    DenseMatrix matrix(unsigned max_rows, unsigned max_cols, bool allow_null)
    {
        const unsigned rows = below(max_rows + 1);
        const unsigned cols = below(max_cols + 1);
        return matrix_of(rows, cols, allow_null);
    }

    DenseMatrix matrix_of(unsigned rows, unsigned cols, bool allow_null)
    {
        DenseMatrix m(rows, cols);
        for (unsigned i = 0; i < rows; ++i) {
            for (unsigned j = 0; j < cols; ++j) {
                m.set(i, j, entry(allow_null));
            }
        }
        return m;
    }

    // An incidence-like matrix: each column a branch between two rows (or a
    // row and ground) with occasional odd entries.
    DenseMatrix incidence(unsigned max_rows, unsigned max_cols)
    {
        const unsigned rows = below(max_rows + 1);
        const unsigned cols = below(max_cols + 1);
        DenseMatrix m(rows, cols);
        for (unsigned i = 0; i < rows; ++i) {
            for (unsigned j = 0; j < cols; ++j) {
                m.set(i, j, integer(0));
            }
        }
        for (unsigned j = 0; j < cols && rows > 0; ++j) {
            const unsigned a = below(rows);
            const unsigned b = below(rows + 1);  // rows means ground
            m.set(a, j, below(8) == 0 ? entry(false) : integer(1));
            if (b < rows && b != a) {
                m.set(b, j, below(8) == 0 ? entry(false) : integer(-1));
            }
            if (below(16) == 0) {
                m.set(below(rows), j, entry(below(4) == 0));
            }
        }
        return m;
    }

    // An edge list: indices in and out of range, repeats and the failure value.
    std::vector<unsigned> edges(unsigned cols, unsigned max_len)
    {
        std::vector<unsigned> out;
        const unsigned len = below(max_len + 1);
        for (unsigned k = 0; k < len; ++k) {
            const unsigned r = below(16);
            if (r == 0) {
                out.push_back(0xFFFFFFFFu);
            } else if (r == 1) {
                out.push_back(cols + below(3));
            } else {
                out.push_back(cols == 0 ? 0 : below(cols));
            }
        }
        return out;
    }

    SymbolList symbols()
    {
        SymbolList out;
        const unsigned len = below(4);
        for (unsigned k = 0; k < len; ++k) {
            switch (below(4)) {
            case 0: out.push_back(symbol("D")); break;
            case 1: out.push_back(symbol("E")); break;
            case 2: out.push_back(symbol("F")); break;
            default: out.push_back(Symbol{}); break;
            }
        }
        return out;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

inline bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Runs f.  It may return or raise std::invalid_argument or std::runtime_error
// with a message that begins with one of the prefixes; anything else fails.
// Returns whether f returned.
inline bool call(std::initializer_list<const char*> prefixes, const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::invalid_argument& e) {
        for (const char* p : prefixes) {
            if (starts_with(e.what(), p)) {
                return false;
            }
        }
        fail(std::string("unexpected invalid_argument: ") + e.what());
    } catch (const std::runtime_error& e) {
        for (const char* p : prefixes) {
            if (starts_with(e.what(), p)) {
                return false;
            }
        }
        fail(std::string("unexpected runtime_error: ") + e.what());
    } catch (const std::exception& e) {
        fail(std::string("unexpected ") + typeid(e).name() + ": " + e.what());
    }
}

inline bool all_set(const DenseMatrix& m)
{
    for (unsigned i = 0; i < m.nrows(); ++i) {
        for (unsigned j = 0; j < m.ncols(); ++j) {
            if (m.get(i, j).is_null()) {
                return false;
            }
        }
    }
    return true;
}

inline bool all_finite(const DenseMatrix& m)
{
    for (unsigned i = 0; i < m.nrows(); ++i) {
        for (unsigned j = 0; j < m.ncols(); ++j) {
            const Expr& e = m.get(i, j);
            if (!e.is_null() && !is_finite(e)) {
                return false;
            }
        }
    }
    return true;
}

// Equal by value, whatever the kinds: random inputs mix exact, floating and
// symbolic entries, and the engine folds 1.0*D to D, so a checked sum's kind
// does not follow from them.  Judged at two sample points of the symbols
// (exactly where the values are exact, within a tolerance where floating
// numbers take part); normalising the difference symbolically only when no
// sample point applies.
inline bool same_value_ignoring_kind(const Expr& a, const Expr& b)
{
    const SubsMap samples[] = {
        {{symbol("D"), rational(3, 7)}, {symbol("E"), rational(5, 11)}, {symbol("F"), rational(2, 13)}},
        {{symbol("D"), rational(-7, 3)}, {symbol("E"), rational(11, 5)}, {symbol("F"), rational(13, 2)}},
    };
    bool judged = false;
    for (const SubsMap& s : samples) {
        Expr av;
        Expr bv;
        try {
            av = subs(a, s);
            bv = subs(b, s);
        } catch (const std::domain_error&) {
            continue;  // a pole at this sample point
        }
        if (!is_number(av) || !is_number(bv) || !is_finite(av) || !is_finite(bv)) {
            continue;
        }
        const Expr d = sub(av, bv);
        if (is_exact_number(av) && is_exact_number(bv)) {
            if (!is_exact_zero(d)) {
                return false;
            }
            judged = true;
            continue;
        }
        try {
            const double x = as_double(av);
            const double y = as_double(bv);
            if (std::fabs(x - y) > 1e-9 * (1.0 + std::fabs(x) + std::fabs(y))) {
                return false;
            }
            judged = true;
        } catch (const std::invalid_argument&) {
            // complex values: not judged here
        }
    }
    if (judged) {
        return true;
    }
    // No sample point applied (poles, or floating complex values, which are
    // not measured here): only an exact nonzero difference is a failure.
    const Expr d = sub(a, b);
    return is_exact_zero(d) || !is_exact_number(d);
}

// The product a * b, entry by entry, with this layer's arithmetic.
inline Expr dot(const DenseMatrix& a, unsigned i, const DenseMatrix& b, unsigned j)
{
    Expr acc = integer(0);
    for (unsigned k = 0; k < a.ncols(); ++k) {
        acc = add(acc, mul(a.get(i, k), b.get(k, j)));
    }
    return acc;
}

inline bool holds_nonfinite(const DenseMatrix& m) { return !all_finite(m); }

}  // namespace fuzz

#endif  // FUZZ_SUPPORT_H
