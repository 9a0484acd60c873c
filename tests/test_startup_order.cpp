// Numbers made by a program's own global initialisers.  Those run before
// main and, in a program linked against the static library, before the
// library's own initialisers without a priority; the engine's settings must
// be in force for them all the same.  This file plays such a program: its
// initialisers below make numbers, then install a number allocator of its own.

#include "algebra.h"
#include "algebra/number_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace {

// What a global initialiser saw of the engine.
struct StartupProbe {
    algebra::Expr subnormal;       // real_double(1e-310), null if it threw
    std::string subnormal_error;   // the exception's message, if it did
    algebra::Expr sum;             // 1/2 + 1/3, made while numbers were being allocated
};

StartupProbe probe_engine()
{
    StartupProbe probe;
    try {
        probe.subnormal = algebra::real_double(1e-310);
    } catch (const std::exception& e) {
        probe.subnormal_error = e.what();
    }
    probe.sum = algebra::add(algebra::rational(1, 2), algebra::rational(1, 3));
    return probe;
}

const StartupProbe at_startup = probe_engine();

// The program's own number allocator: it counts and hands on to the allocator
// that was in force when it was installed.
algebra::detail::NumberAllocator allocator_before_program = nullptr;
std::size_t program_allocations = 0;

void* program_allocator(std::size_t size)
{
    ++program_allocations;
    return allocator_before_program(size);
}

const bool program_allocator_installed = [] {
    allocator_before_program = algebra::detail::number_allocator();
    algebra::detail::set_number_allocator(program_allocator);
    return true;
}();

TEST(StartupOrder, NumbersMadeInAGlobalInitialiserAreMadeAsInMain)
{
    EXPECT_EQ(at_startup.subnormal_error, "");
    ASSERT_FALSE(at_startup.subnormal.is_null());
    EXPECT_TRUE(algebra::is_real_double(at_startup.subnormal)) << at_startup.subnormal;
    EXPECT_TRUE(algebra::eq(at_startup.subnormal, algebra::real_double(1e-310)))
        << at_startup.subnormal << " against " << algebra::real_double(1e-310);
    EXPECT_TRUE(algebra::eq(at_startup.sum, algebra::rational(5, 6))) << at_startup.sum;
}

TEST(StartupOrder, TheLibrarysAllocatorIsInForceBeforeAProgramsInitialisers)
{
    ASSERT_TRUE(program_allocator_installed);
    // Put the library's allocator back for a moment to learn which it is.
    const algebra::detail::NumberAllocator in_force = algebra::detail::number_allocator();
    algebra::detail::install_number_allocator();
    const algebra::detail::NumberAllocator library_allocator = algebra::detail::number_allocator();
    algebra::detail::set_number_allocator(in_force);
    EXPECT_EQ(allocator_before_program, library_allocator);
}

TEST(StartupOrder, AnAllocatorTheProgramInstallsStaysInForce)
{
    EXPECT_EQ(algebra::detail::number_allocator(), &program_allocator);
    const std::size_t before = program_allocations;
    const algebra::Expr big = algebra::mul(algebra::integer(1LL << 62), algebra::integer(1LL << 62));
    EXPECT_GT(program_allocations, before) << big;
}

}  // namespace
