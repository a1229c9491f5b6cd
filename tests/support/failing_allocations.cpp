#include "tests/support/failing_allocations.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations to let through before one fails; negative: none fails.
std::int64_t allocationsLeft = -1;
bool failed = false;
std::uint64_t requested = 0;

}  // namespace

namespace sobol_test {

void failAllocationAfter(std::int64_t count) noexcept {
    allocationsLeft = count;
    failed = false;
}

bool allocationFailed() noexcept {
    allocationsLeft = -1;
    return failed;
}

std::uint64_t bytesAllocated() noexcept {
    return requested;
}

}  // namespace sobol_test

// Every form of plain new and delete is replaced, so that no block is taken by one allocator and
// given back to another (a sanitizer's, say); the aligned forms keep their own pair.
void* operator new(std::size_t size) {
    if (allocationsLeft >= 0 && allocationsLeft-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    requested += size;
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
