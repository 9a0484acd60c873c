#include "fault_injection.h"

#include "algebra/number_memory.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace fault_injection {

namespace {

// Allocations still to let through before the one that fails, per source;
// negative while disarmed.
long countdown[2] = {-1, -1};
bool delivered = false;

bool fail_now(Source source) noexcept
{
    long& left = countdown[static_cast<int>(source)];
    if (left < 0 || left-- > 0) {
        return false;
    }
    delivered = true;
    return true;
}

// The library's number allocator, behind the counting one below.
algebra::detail::NumberAllocator library_allocator = nullptr;

void* counting_number_allocator(std::size_t size)
{
    return library_allocator(fail_now(Source::numbers) ? impossible_size : size);
}

}  // namespace

Armed::Armed(Source source, long let_through)
{
    // The library's allocator is in place before main; the counter goes in
    // front of it once, at the first arming.
    if (library_allocator == nullptr) {
        library_allocator = algebra::detail::number_allocator();
        algebra::detail::set_number_allocator(counting_number_allocator);
    }
    delivered = false;
    countdown[static_cast<int>(source)] = let_through;
}

Armed::~Armed() { countdown[0] = countdown[1] = -1; }

bool fired() { return delivered; }

}  // namespace fault_injection

// ---- The replaced global allocation functions ------------------------------
// Memory comes from std::malloc (posix_memalign for the over-aligned forms)
// and goes back through std::free, so that every allocation and release in
// the executable meets the same allocator, whichever runtime or sanitizer
// would otherwise have supplied its own.  A forwarding wrapper would not do:
// a sanitizer linked into the executable supplies its own operator delete,
// which must not free the memory of the C++ runtime's operator new.

namespace {

void* allocate(std::size_t size, std::size_t align)
{
    if (fault_injection::fail_now(fault_injection::Source::operator_new)) {
        throw std::bad_alloc();
    }
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        void* p = nullptr;
        if (align <= alignof(std::max_align_t)) {
            p = std::malloc(size);
        } else if (posix_memalign(&p, align, size) != 0) {
            p = nullptr;
        }
        if (p != nullptr) {
            return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocate_nothrow(std::size_t size, std::size_t align) noexcept
{
    try {
        return allocate(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_nothrow(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_nothrow(size, plain);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocate_nothrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocate_nothrow(size, static_cast<std::size_t>(align));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// AddressSanitizer aborts on a request for an impossible size unless told to
// return null, as std::malloc does; the number failures depend on that.  The
// environment's ASAN_OPTIONS still adds to and overrides these.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
