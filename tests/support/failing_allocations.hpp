// A replacement of the global operator new for test programs that make allocations fail, or
// that count what they allocate.
// Linking failing_allocations.cpp into a program replaces operator new and delete there.
#pragma once

#include <cstdint>

namespace sobol_test {

// Lets `count` more allocations through, then makes the next one throw std::bad_alloc; a
// negative count makes none fail. Counts the allocations of every thread: for programs that
// allocate on one thread at a time.
void failAllocationAfter(std::int64_t count) noexcept;

// The same for the allocations of the calling thread alone: those of other threads are neither
// counted nor failed, so the count chosen is the same allocation however the threads run.
void failOwnAllocationAfter(std::int64_t count) noexcept;

// Whether the chosen allocation has failed since the last failAllocationAfter or
// failOwnAllocationAfter; stops failing.
bool allocationFailed() noexcept;

// From now on every allocation made on a thread other than the calling one fails (`fail`), or
// none does (false). Returns the number of allocations that failed so in the meantime.
std::int64_t failOtherThreadsAllocations(bool fail) noexcept;

// The bytes that operator new has been asked for since the program started (given back or not):
// the difference over a call bounds the memory that the call took at its peak.
std::uint64_t bytesAllocated() noexcept;

}  // namespace sobol_test
