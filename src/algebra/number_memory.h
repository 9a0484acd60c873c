// Where CLN takes the memory of GiNaC's numbers.  CLN allocates through a
// replaceable function pointer (its malloc hook) rather than operator new; the
// algebra layer puts in one that reports exhaustion as std::bad_alloc.  This
// header lets the allocation tests stand in front of that function without
// including CLN.

#ifndef ALGEBRA_NUMBER_MEMORY_H
#define ALGEBRA_NUMBER_MEMORY_H

#include <cstddef>

namespace algebra::detail {

// Returns size bytes (size > 0) suitably aligned for any object, or throws.
using NumberAllocator = void* (*)(std::size_t size);

// Makes CLN allocate through the layer's own allocator: memory from
// std::malloc, std::bad_alloc when there is none.  Idempotent.
void install_number_allocator() noexcept;

// The allocator in force, and its replacement.  A replacement must hand out
// memory that std::free releases, since CLN frees through std::free.
NumberAllocator number_allocator() noexcept;
void set_number_allocator(NumberAllocator allocate) noexcept;

}  // namespace algebra::detail

#endif  // ALGEBRA_NUMBER_MEMORY_H
