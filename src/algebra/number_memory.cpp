// The memory of CLN's numbers.  CLN's default allocator reports exhaustion
// with its own exception, "Out of virtual memory.", a std::runtime_error that
// the analysis would take for a failure of its own (a singular system, a tree
// that spans nothing).  The allocator installed here reports it as
// std::bad_alloc, as operator new does, so that it reaches every caller as
// such.  Memory inside GMP and FLINT is not covered: both end the process when
// an allocation fails.

#include "number_memory.h"

#include <cln/malloc.h>

#include <cstdlib>
#include <new>

namespace algebra::detail {

namespace {

void* allocate_number(std::size_t size)
{
    if (void* p = std::malloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void install_number_allocator() noexcept { cln::malloc_hook = allocate_number; }

NumberAllocator number_allocator() noexcept { return cln::malloc_hook; }

void set_number_allocator(NumberAllocator allocate) noexcept { cln::malloc_hook = allocate; }

}  // namespace algebra::detail
