// What each source of vector code includes: the intrinsics of the paths this build has, and the
// marks of their routines.
//
// SSE2 is part of the x86-64 baseline for which the library is built; AVX2 code is compiled
// beside it in functions marked SOBOL_AVX2 and run only where the processor has it. In a table
// of routines (kernels/instruction_paths.hpp), SOBOL_SSE2_ROUTINE(f) and SOBOL_AVX2_ROUTINE(f)
// name f where the build has the path and are null where it does not, so that such a build
// declares and defines no routine of the path.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_HAVE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define SOBOL_HAVE_AVX2 1
#endif
#endif

#if defined(SOBOL_HAVE_SSE2)
#define SOBOL_SSE2_ROUTINE(routine) routine
#else
#define SOBOL_SSE2_ROUTINE(routine) nullptr
#endif

#if defined(SOBOL_HAVE_AVX2)
#define SOBOL_AVX2 __attribute__((target("avx2")))
// Helpers inlined into a routine's loop whatever the compiler's estimate of their size: a call
// would put the vector state through memory.
#define SOBOL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define SOBOL_AVX2_ROUTINE(routine) routine
#else
#define SOBOL_AVX2_ROUTINE(routine) nullptr
#endif
