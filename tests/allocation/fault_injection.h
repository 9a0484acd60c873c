// Failing allocations on purpose, for the allocation tests.
//
// This executable replaces the global operator new and operator delete (every
// variant) with versions on std::malloc and std::free, and stands a counter in
// front of the allocator through which CLN takes the memory of numbers.  An
// armed failure lets a chosen number of allocations of one source through and
// fails the next, then disarms itself.  Failures take the real route:
//  * operator new throws std::bad_alloc (the nothrow forms return null), as
//    the standard's does when memory runs out;
//  * a number allocation asks the library's own allocator for a size that no
//    machine has, so that std::malloc fails inside it.
// Nothing is synchronised: the tests run on one thread.

#ifndef FAULT_INJECTION_H
#define FAULT_INJECTION_H

namespace fault_injection {

enum class Source { operator_new, numbers };

// Arms a failure for its lifetime: `let_through` allocations from `source`
// succeed and the next one fails.
class Armed {
public:
    Armed(Source source, long let_through);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// True when the failure of the last Armed was delivered.
bool fired();

// A size that no allocator can satisfy.
constexpr unsigned long impossible_size = ~0ul >> 1;

}  // namespace fault_injection

#endif  // FAULT_INJECTION_H
