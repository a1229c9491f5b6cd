// A replacement of the global operator new for test programs that make one allocation fail, or
// that count what they allocate.
// Linking failing_allocations.cpp into a program replaces operator new and delete there.
#pragma once

#include <cstdint>

namespace sobol_test {

// Lets `count` more allocations through, then makes the next one throw std::bad_alloc; a
// negative count makes none fail.
void failAllocationAfter(std::int64_t count) noexcept;

// Whether the chosen allocation has failed since the last failAllocationAfter; stops failing.
bool allocationFailed() noexcept;

// The bytes that operator new has been asked for since the program started (given back or not):
// the difference over a call bounds the memory that the call took at its peak.
std::uint64_t bytesAllocated() noexcept;

}  // namespace sobol_test
