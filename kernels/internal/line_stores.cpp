// Stores of whole 64-byte lines: dst = src XOR a value, ordinary or streamed past the cache (the
// jobs kXorLines and kXorLinesStreamed).
#include <cstdint>

#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

#if defined(SOBOL_HAVE_SSE2)

// One 64-byte line, four 16-byte vectors: dst = src ^ mask, streamed past the cache or stored.
template <bool Stream>
inline void xorLine(std::uint64_t* dst, const std::uint64_t* src, __m128i mask) noexcept {
    const auto* from = reinterpret_cast<const __m128i*>(src);
    auto* to = reinterpret_cast<__m128i*>(dst);
    // All four vectors are loaded before the first store, so dst may equal src. The loads accept
    // any alignment.
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(from), mask);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(from + 1), mask);
    const __m128i c = _mm_xor_si128(_mm_loadu_si128(from + 2), mask);
    const __m128i d = _mm_xor_si128(_mm_loadu_si128(from + 3), mask);
    if constexpr (Stream) {
        // A streamed store needs a 16-byte aligned address and faults on any other, so dst must be
        // aligned when Stream is true.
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

// Handles whole lines only and returns the number of values written, which is where the caller has
// to take over.
template <bool Stream>
std::uint64_t xorLines(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                       std::uint64_t length) noexcept {
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    // With 8 values to a line and length = 21, lines start at 0 and 8, the result is 16 and the
    // last 5 values are untouched. A length below 8 writes nothing and returns 0.
    for (; j + kLineValues <= length; j += kLineValues) {
        xorLine<Stream>(dst + j, src + j, mask);
    }
    return j;
}

std::uint64_t xorStoredSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                            std::uint64_t length) noexcept {
    return xorLines<false>(dst, src, value, length);
}

// A 64-byte line is four streamed stores of SSE2, which the AVX2 path takes too.
std::uint64_t xorStreamedSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                              std::uint64_t length) noexcept {
    return xorLines<true>(dst, src, value, length);
}

#endif

#if defined(SOBOL_HAVE_AVX2)

// Does the work of xorLines<false> with two 32-byte vectors per line in place of four of 16 bytes;
// the stop condition and the returned count are the same.
SOBOL_AVX2 std::uint64_t xorLinesAvx2(std::uint64_t* dst, const std::uint64_t* src,
                                      std::uint64_t value, std::uint64_t length) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
    }
    return j;
}

#endif

}  // namespace

constexpr PathRoutines<XorLines> kXorLines = {kNothing<XorLines>, SOBOL_SSE2_ROUTINE(xorStoredSse2),
                                              SOBOL_AVX2_ROUTINE(xorLinesAvx2)};
// Takes the same arguments as kXorLines, but its stores require an aligned dst and are weakly
// ordered.
constexpr PathRoutines<XorLines> kXorLinesStreamed = {kNothing<XorLines>,
                                                      SOBOL_SSE2_ROUTINE(xorStreamedSse2)};

// Streamed stores may become visible after later ordinary stores, and the routines above do not
// fence. Call this once after the last streamed line and before telling another thread that the
// data is ready. Without SSE2 no streamed routine is compiled here, so there is nothing to order.
void fenceStreamedStores() noexcept {
#if defined(SOBOL_HAVE_SSE2)
    _mm_sfence();
#endif
}

}  // namespace sobol::internal
