// The non-finite atoms (NaN and the infinities) folded by IEEE arithmetic
// wherever they end up in an expression.

#include "internal.h"

namespace algebra::detail {

namespace {

// ---- Folding the non-finite atoms ----------------------------------------------

// What a scan of an expression finds: whether it holds a symbol, and whether
// some part of it is not folded (a part without symbols that is not a number,
// or a sum or product with a non-finite atom beside another number).
struct Scan {
    bool symbolic = false;
    bool unfolded = false;
};

Scan scan(const ex& e)
{
    if (is_num(e)) {
        return {};
    }
    if (is<GiNaC::symbol>(e)) {
        return {true, false};
    }
    Scan out;
    unsigned numbers = 0;
    bool atom = false;
    for (std::size_t i = 0; i < e.nops(); ++i) {
        const ex& op = e.op(i);
        const Scan s = scan(op);
        out.symbolic = out.symbolic || s.symbolic;
        out.unfolded = out.unfolded || s.unfolded;
        if (is_num(op)) {
            ++numbers;
            atom = atom || is_nonfinite(op);
        }
    }
    const bool sum_or_product = is<GiNaC::add>(e) || is<GiNaC::mul>(e);
    if ((sum_or_product && atom && numbers > 1) || (!out.symbolic && e.nops() > 0)) {
        out.unfolded = true;
    }
    return out;
}

ex fold_once(const ex& e);

// A sum or product rebuilt from its folded operands.
ex fold_sum_or_product(const ex& e, bool sum)
{
    GiNaC::exvector ops;
    ops.reserve(e.nops());
    for (std::size_t i = 0; i < e.nops(); ++i) {
        ops.push_back(fold_once(e.op(i)));
    }
    return combine_numbers_first(ops, sum);
}

// base^exponent rebuilt: a number base by the layer's own power (IEEE for
// floating and non-finite numbers), any other by the engine.
ex power_of(const ex& base, const ex& exponent)
{
    if (is_num(base) && is<numeric>(exponent) && ex_to<numeric>(exponent).is_integer()) {
        return ex_pow(base, ex_to<numeric>(exponent).to_long());
    }
    return engine_pow(base, exponent);
}

ex fold_once(const ex& e)
{
    if (is_num(e) || e.nops() == 0 || !has_nonfinite(e)) {
        return e;
    }
    if (is<GiNaC::add>(e)) {
        return fold_sum_or_product(e, true);
    }
    if (is<GiNaC::mul>(e)) {
        return fold_sum_or_product(e, false);
    }
    if (is<GiNaC::power>(e)) {
        return power_of(fold_once(e.op(0)), e.op(1));
    }
    return e;
}

}  // namespace

ex combine_numbers_first(const GiNaC::exvector& ops, bool sum)
{
    ex number;
    bool has_number = false;
    GiNaC::exvector rest;
    for (const ex& f : ops) {
        if (is_num(f)) {
            number = has_number ? (sum ? ex_add(number, f) : ex_mul(number, f)) : f;
            has_number = true;
        } else {
            rest.push_back(f);
        }
    }
    if (rest.empty()) {
        return has_number ? number : ex(sum ? 0 : 1);
    }
    if (!sum && has_number && is_float_zero(number)) {
        return make_double(0.0);  // as ex_mul: anything times 0.0 is 0.0
    }
    ex r = rest[0];
    for (std::size_t i = 1; i < rest.size(); ++i) {
        r = sum ? engine_add(r, rest[i]) : engine_mul(r, rest[i]);
    }
    if (has_number) {
        r = sum ? engine_add(r, number) : engine_mul(r, number);
    }
    return r;
}

bool has_nonfinite_slow(const ex& e)
{
    for (auto it = e.preorder_begin(); it != e.preorder_end(); ++it) {
        if (is_nonfinite(*it)) {
            return true;
        }
    }
    return false;
}

ex fold_nonfinite_slow(const ex& e)
{
    if (is_num(e) || !has_nonfinite(e)) {
        return e;
    }
    // The engine's rebuilding can leave a new part to fold (a number times a
    // sum is distributed over its terms), so fold until nothing is left; two
    // rounds suffice in practice, and the bound keeps a pathological case finite.
    ex cur = e;
    for (int round = 0; round < 8 && scan(cur).unfolded; ++round) {
        cur = fold_once(cur);
    }
    return cur;
}

}  // namespace algebra::detail
