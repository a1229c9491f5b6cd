#include "kernels/point_kernels.hpp"

#include "kernels/internal/store_policy.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_HAVE_SSE2 1
#endif

// 256-bit loads and stores where the processor has them, chosen at run time: the library itself
// is built for the baseline instruction set.
#if defined(SOBOL_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SOBOL_HAVE_AVX2_DISPATCH 1
#endif

namespace sobol {

namespace {

#if defined(SOBOL_HAVE_SSE2)
// One 64-byte line, four 16-byte vectors: dst = src ^ mask, streamed past the cache or stored.
template <bool Stream>
inline void xorLine(std::uint64_t* dst, const std::uint64_t* src, __m128i mask) noexcept {
    const auto* from = reinterpret_cast<const __m128i*>(src);
    auto* to = reinterpret_cast<__m128i*>(dst);
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(from), mask);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(from + 1), mask);
    const __m128i c = _mm_xor_si128(_mm_loadu_si128(from + 2), mask);
    const __m128i d = _mm_xor_si128(_mm_loadu_si128(from + 3), mask);
    if constexpr (Stream) {
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, d);
    } else {
        _mm_storeu_si128(to, a);
        _mm_storeu_si128(to + 1, b);
        _mm_storeu_si128(to + 2, c);
        _mm_storeu_si128(to + 3, d);
    }
}
#endif

#if defined(SOBOL_HAVE_AVX2_DISPATCH)
__attribute__((target("avx2"))) std::uint64_t xorLinesAvx2(std::uint64_t* dst,
                                                           const std::uint64_t* src,
                                                           std::uint64_t value,
                                                           std::uint64_t length) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + 8 <= length; j += 8) {
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
    }
    return j;
}

bool haveAvx2() noexcept {
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

using internal::kLineValues;

}  // namespace

void xorContiguous(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                   std::uint64_t length, bool streaming) noexcept {
    std::uint64_t j = 0;
#if defined(SOBOL_HAVE_SSE2)
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(value));
    if (streaming && length >= 2 * kLineValues) {
        // Non-temporal stores go out a whole 64-byte line at a time: the values before the
        // first line boundary and after the last one take ordinary stores, so that no line is
        // written partly past the cache (a line shared with a neighbouring run stays in cache).
        // No fence here: one per call would cost a fifth of the time of a short run; the
        // kernel fences once at its end (streamingFence).
        for (const std::uint64_t head = internal::headToLine(dst); j < head; ++j) {
            dst[j] = src[j] ^ value;
        }
        for (; j + kLineValues <= length; j += kLineValues) {
            xorLine<true>(dst + j, src + j, mask);
        }
    } else {
#if defined(SOBOL_HAVE_AVX2_DISPATCH)
        if (length >= kLineValues && haveAvx2()) {
            j = xorLinesAvx2(dst, src, value, length);
        }
#endif
        for (; j + kLineValues <= length; j += kLineValues) {
            xorLine<false>(dst + j, src + j, mask);
        }
    }
#else
    static_cast<void>(streaming);
#endif
    for (; j < length; ++j) {
        dst[j] = src[j] ^ value;
    }
}

void streamingFence() noexcept {
#if defined(SOBOL_HAVE_SSE2)
    _mm_sfence();
#endif
}

}  // namespace sobol
