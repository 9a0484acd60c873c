// A failed allocation inside solve_charge_vectors reaches the caller as
// std::bad_alloc, wherever it happens, and is never reported as a singular
// charge system.
//
// To provoke one, this file replaces the global allocation functions
// (operator new and operator new[], plain, nothrow and aligned) of the whole
// unit-test executable with thin wrappers.  Each forwards to the definition
// that it replaces (the C++ runtime's, or a sanitizer's), so the memory comes
// from where it always came from and the operator delete variants, which are
// not replaced, free it as before.  (A forwarded call may come back through
// another wrapper, as the runtime's operator new[] calls operator new; the
// allocation is then only counted twice.)  Disarmed, a wrapper adds a test of
// a counter and of a cached pointer to each allocation.  Armed by a test, it
// lets a chosen number of allocations through and fails the next one, then
// disarms itself.  The counter is not synchronised: the unit tests run on one
// thread.

#include "solve_charge_vectors.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Allocations still to let through before the one that fails; negative while
// disarmed.
long fault_countdown = -1;
// Set when the armed failure has been delivered.
bool fault_fired = false;

// True when the caller's allocation is to fail.
bool fail_this_allocation() noexcept
{
    if (fault_countdown < 0 || fault_countdown-- > 0) {
        return false;
    }
    fault_fired = true;
    return true;
}

// The definition that the wrapper of this mangled name replaces.
template <typename Fn>
Fn replaced(Fn& cache, const char* mangled) noexcept
{
    if (cache == nullptr) {
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, mangled));
        if (cache == nullptr) {
            std::fprintf(stderr, "allocation test: no definition of %s to forward to\n", mangled);
            std::abort();
        }
    }
    return cache;
}

// The mangled names below spell std::size_t as unsigned long.
static_assert(std::is_same_v<std::size_t, unsigned long>);

using Plain = void* (*)(std::size_t);
using PlainNothrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using Aligned = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;

Plain next_new;
Plain next_new_array;
PlainNothrow next_new_nothrow;
PlainNothrow next_new_array_nothrow;
Aligned next_new_aligned;
Aligned next_new_array_aligned;
AlignedNothrow next_new_aligned_nothrow;
AlignedNothrow next_new_array_aligned_nothrow;

}  // namespace

void* operator new(std::size_t size)
{
    if (fail_this_allocation()) {
        throw std::bad_alloc();
    }
    return replaced(next_new, "_Znwm")(size);
}

void* operator new[](std::size_t size)
{
    if (fail_this_allocation()) {
        throw std::bad_alloc();
    }
    return replaced(next_new_array, "_Znam")(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    if (fail_this_allocation()) {
        return nullptr;
    }
    return replaced(next_new_nothrow, "_ZnwmRKSt9nothrow_t")(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    if (fail_this_allocation()) {
        return nullptr;
    }
    return replaced(next_new_array_nothrow, "_ZnamRKSt9nothrow_t")(size, tag);
}

void* operator new(std::size_t size, std::align_val_t align)
{
    if (fail_this_allocation()) {
        throw std::bad_alloc();
    }
    return replaced(next_new_aligned, "_ZnwmSt11align_val_t")(size, align);
}

void* operator new[](std::size_t size, std::align_val_t align)
{
    if (fail_this_allocation()) {
        throw std::bad_alloc();
    }
    return replaced(next_new_array_aligned, "_ZnamSt11align_val_t")(size, align);
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept
{
    if (fail_this_allocation()) {
        return nullptr;
    }
    return replaced(next_new_aligned_nothrow, "_ZnwmSt11align_val_tRKSt9nothrow_t")(size, align, tag);
}

void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept
{
    if (fail_this_allocation()) {
        return nullptr;
    }
    return replaced(next_new_array_aligned_nothrow, "_ZnamSt11align_val_tRKSt9nothrow_t")(size, align,
                                                                                        tag);
}

namespace {

using algebra::DenseMatrix;
using algebra::Expr;
using test_support::from_rows;

Expr I(int v) { return algebra::integer(v); }

// Arms the wrappers for its lifetime: `let_through` allocations succeed, the
// next one fails.
class ArmedAllocations {
public:
    explicit ArmedAllocations(long let_through)
    {
        fault_fired = false;
        fault_countdown = let_through;
    }
    ~ArmedAllocations() { fault_countdown = -1; }
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

enum class Outcome { solved, out_of_memory };

// A duty of phase 0 and the multipliers m of the 2-capacitor converter at it.
struct DutyCase {
    const char* name;
    Expr duty;
    Expr m[3];
};

}  // namespace

// The duties are numbers: with a symbolic one, the engine leaks the
// expression node it is building when an allocation fails while it evaluates
// that node, and the leak checker of the sanitizer build would report it.
TEST(SolveChargeVectorsAllocation, FailedAllocationPassesThrough)
{
    const DutyCase cases[] = {
        {"exact 1/2", algebra::rational(1, 2),
         {algebra::rational(3, 4), algebra::rational(1, 2), algebra::rational(1, 4)}},
        {"floating 0.5", algebra::real_double(0.5),
         {algebra::real_double(0.75), algebra::real_double(0.5), algebra::real_double(0.25)}},
    };
    for (const DutyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 2-capacitor cut-sets: supply, two capacitors and three loads.
        const Expr& d0 = c.duty;
        const Expr d1 = algebra::sub(I(1), d0);
        const Expr minus_d0 = algebra::neg(d0);
        const std::vector<DenseMatrix> cutsets = {
            from_rows({{I(1), I(0), I(1), d0, d0, d0}, {I(0), I(1), I(-1), I(0), minus_d0, minus_d0}}),
            from_rows({{I(1), I(0), I(0), I(0), I(0), I(0)}, {I(0), I(1), I(1), d1, d1, I(0)}})};
        const DenseMatrix duty = from_rows({{d0, d1}});

        // Fail the first allocation of the call, then the second, and so on,
        // until a call runs to its end without reaching the one that fails.
        long k = 0;
        for (bool finished = false; !finished; ++k) {
            ASSERT_LT(k, 1000000) << "the call never finishes";
            Outcome outcome = Outcome::solved;
            ChargeSolution solution;
            std::string other;
            try {
                const ArmedAllocations armed(k);
                solution = solve_charge_vectors(cutsets, 2, duty, {});
            } catch (const std::bad_alloc&) {
                outcome = Outcome::out_of_memory;
            } catch (const std::exception& e) {
                other = e.what();
            }
            ASSERT_TRUE(other.empty()) << "allocation " << k << " failed and the call raised \""
                                       << other << "\"";
            if (fault_fired) {
                // Nothing on the way swallows the failure.
                EXPECT_EQ(outcome, Outcome::out_of_memory) << "allocation " << k;
                continue;
            }
            ASSERT_EQ(outcome, Outcome::solved);
            ASSERT_EQ(solution.m.nrows(), 3u);
            for (unsigned j = 0; j < 3; ++j) {
                EXPECT_TRUE(algebra::eq(solution.m.get(j, 0), c.m[j]))
                    << "output " << j << ": " << solution.m.get(j, 0);
            }
            finished = true;
        }
        EXPECT_GT(k, 1) << "the call allocates nothing";
    }
}
