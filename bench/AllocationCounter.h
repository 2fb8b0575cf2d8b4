#pragma once

// Counts the allocations of the benchmark binary that includes this header: it replaces the
// global operator new and delete, so include it in exactly one source file of a binary, and in
// benchmark binaries only. Every form of operator new bumps one counter; the benchmarks read it
// before and after their timed loop and report allocations per read and per message. The
// replacements are opaque to the optimizer, so that the compiler does not pair a malloc it can see
// with a free it cannot.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace trevano::bench {

inline std::atomic<std::uint64_t> allocationCount{0};

inline std::uint64_t allocations() {
    return allocationCount.load(std::memory_order_relaxed);
}

}  // namespace trevano::bench

namespace trevano::bench::detail {

inline void* allocate(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) !=
        0) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace trevano::bench::detail

[[gnu::noipa]] void* operator new(std::size_t size) {
    return trevano::bench::detail::allocate(size);
}
[[gnu::noipa]] void* operator new[](std::size_t size) {
    return trevano::bench::detail::allocate(size);
}
[[gnu::noipa]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return trevano::bench::detail::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noipa]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return trevano::bench::detail::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noipa]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return trevano::bench::detail::allocateAligned(size, alignment);
}
[[gnu::noipa]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return trevano::bench::detail::allocateAligned(size, alignment);
}
[[gnu::noipa]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noipa]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
