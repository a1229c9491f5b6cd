// The instruction paths of the kernels that have vector code, chosen once per process.
//
// The library is built for the baseline instruction set of its target; wider paths are compiled
// beside the scalar one and chosen at run time from one cached query of the processor. Each path
// is one entry of the table of routines in dispatch.cpp (vector_paths.hpp), and every kernel
// family with vector code calls the routines of activeRoutines(), so that capIsa() can make a
// whole process run the narrower paths: the tests run every kernel once per supported path. A
// new path is its routines in vector_paths.cpp, one entry of that table and one value below.
#pragma once

#include <span>

namespace sobol::internal {

// Ordered: each path may use the instructions of the ones below it. kWidest names the widest
// path the library has, so that a cap of kWidest is no cap however many paths there are.
enum class Isa : unsigned { kScalar = 0, kSse2 = 1, kAvx2 = 2, kWidest = kAvx2 };

// The widest path this build and this processor can run, no wider than the cap (capIsa). The
// processor is queried once; later calls read the cached answer and the cap.
Isa activeIsa() noexcept;

// Caps the path of every kernel of the process at `cap` (kWidest lifts the cap) and returns the
// previous cap. For tests, which run each kernel under each supported path; a kernel already
// running in another thread may finish on either path (both write the same values).
Isa capIsa(Isa cap) noexcept;

// The paths this build and this processor can run, in ascending order; the first is kScalar.
std::span<const Isa> supportedIsas() noexcept;

// "scalar", "sse2" or "avx2".
const char* isaName(Isa isa) noexcept;

}  // namespace sobol::internal
