// A replacement of the global operator new for test programs that make one allocation fail.
// Linking failing_allocations.cpp into a program replaces operator new and delete there.
#pragma once

#include <cstdint>

namespace sobol_test {

// Lets `count` more allocations through, then makes the next one throw std::bad_alloc; a
// negative count makes none fail.
void failAllocationAfter(std::int64_t count) noexcept;

// Whether the chosen allocation has failed since the last failAllocationAfter; stops failing.
bool allocationFailed() noexcept;

}  // namespace sobol_test
