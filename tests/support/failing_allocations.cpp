#include "tests/support/failing_allocations.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

// Allocations to let through before one fails; negative: none fails.
std::int64_t allocationsLeft = -1;
// Only the chosen thread's allocations are counted (failOwnAllocationAfter).
bool ownOnly = false;
bool failed = false;
// The thread that chose what fails.
thread_local bool chosenThread = false;
// Every allocation of the other threads fails, and how many did.
std::atomic<bool> othersFail{false};
std::atomic<std::int64_t> othersFailed{0};

// The bytes asked for (bytesAllocated).
std::atomic<std::uint64_t> requested{0};

// Fails the allocation that was chosen to fail; counts the others.
void failIfChosen(std::size_t size) {
    if (othersFail.load(std::memory_order_relaxed) && !chosenThread) {
        othersFailed.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if ((!ownOnly || chosenThread) && allocationsLeft >= 0 && allocationsLeft-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    requested.fetch_add(size, std::memory_order_relaxed);
}

void* alignedMemory(std::size_t size, std::size_t alignment) {
#if defined(_WIN32)
    return _aligned_malloc(size == 0 ? 1 : size, alignment);
#else
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size == 0 ? 1 : size) == 0 ? memory : nullptr;
#endif
}

void freeAligned(void* memory) noexcept {
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

}  // namespace

namespace sobol_test {

void failAllocationAfter(std::int64_t count) noexcept {
    chosenThread = true;
    ownOnly = false;
    allocationsLeft = count;
    failed = false;
}

void failOwnAllocationAfter(std::int64_t count) noexcept {
    chosenThread = true;
    ownOnly = true;
    allocationsLeft = count;
    failed = false;
}

bool allocationFailed() noexcept {
    allocationsLeft = -1;
    ownOnly = false;
    return failed;
}

std::int64_t failOtherThreadsAllocations(bool fail) noexcept {
    chosenThread = true;
    othersFail.store(fail);
    return othersFailed.exchange(0);
}

std::uint64_t bytesAllocated() noexcept {
    return requested.load(std::memory_order_relaxed);
}

}  // namespace sobol_test

// Every form of new and delete is replaced, so that no block is taken by one allocator and given
// back to another (a sanitizer's, say).
void* operator new(std::size_t size) {
    failIfChosen(size);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    failIfChosen(size);
    if (void* memory = alignedMemory(size, static_cast<std::size_t>(alignment))) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*tag*/) noexcept {
    try {
        return ::operator new(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
    return ::operator new(size, alignment, tag);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t /*alignment*/) noexcept {
    freeAligned(memory);
}

void operator delete[](void* memory, std::align_val_t /*alignment*/) noexcept {
    freeAligned(memory);
}

void operator delete(void* memory, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    freeAligned(memory);
}

void operator delete[](void* memory, std::size_t /*size*/,
                       std::align_val_t /*alignment*/) noexcept {
    freeAligned(memory);
}

void operator delete(void* memory, std::align_val_t /*alignment*/,
                     const std::nothrow_t& /*tag*/) noexcept {
    freeAligned(memory);
}

void operator delete[](void* memory, std::align_val_t /*alignment*/,
                       const std::nothrow_t& /*tag*/) noexcept {
    freeAligned(memory);
}
