// Part of every executable that links the library in a sanitizer build
// (DICKSON_SANITIZE): the top-level CMakeLists.txt adds it to them.
//
// CLN's own initialisation (cl_prin_globals_init_helper, through
// cl_make_heap_string) allocates 26 bytes that it never frees, so the leak
// checker would fail every one of these executables at exit, whatever it ran.
// A suppression cannot single that allocation out.  CLN is built without
// frame pointers, so the stack recorded at each allocation stops in CLN's
// unnamed malloc wrapper, before any function that names the initialisation;
// and suppressing CLN's module as a whole would also hide every later leak of
// a number, whose stack runs through CLN as well.
//
// The allocation is singled out by its time instead.  The executable's
// .preinit_array runs before any shared library initialises, and its
// constructors only once they all have.  Leak tracking is switched off in the
// first and back on in a constructor of the earliest priority, so what the
// libraries allocate while they initialise is never reported, and everything
// allocated from the executable's own initialisation on is checked as usual.

#include <sanitizer/lsan_interface.h>

namespace {

void stop_tracking() { __lsan_disable(); }

[[gnu::constructor(101)]] void start_tracking() { __lsan_enable(); }

[[gnu::used, gnu::section(".preinit_array")]] void (*stop_tracking_before_libraries)() =
    stop_tracking;

}  // namespace
