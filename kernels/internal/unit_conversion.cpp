// The conversion to doubles on the vector paths (unit_interval.cpp): of values in place or into
// another array, of a column-major block into records, and of a Gray-code run as it is made (the
// jobs kUnitInterval, kUnitIntervalRows and kGrayRunUnit).
#include <bit>
#include <cmath>
#include <cstdint>

#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

// toUnitInterval: u = (v >> shift) | low is below 2^53 and converted exactly in two 32-bit
// halves: the low half as 2^52 + lo by its bit pattern, the high half as 2^84 + hi * 2^32, and
// (high - (2^84 + 2^52)) + low is u.
constexpr std::uint64_t kLowExponent = 0x4330000000000000ULL;   // 2^52
constexpr std::uint64_t kHighExponent = 0x4530000000000000ULL;  // 2^84
constexpr double kBias = 0x1.00000001p84;                       // 2^84 + 2^52

#if defined(SOBOL_HAVE_SSE2)

std::uint64_t unitIntervalSse2(const std::uint64_t* values, double* out, std::uint64_t count,
                               int shift, std::uint64_t low, double scale) noexcept {
    const __m128i lowBit = _mm_set1_epi64x(static_cast<long long>(low));
    const __m128i mask32 = _mm_set1_epi64x(0xFFFFFFFFLL);
    const __m128i lowExp = _mm_set1_epi64x(static_cast<long long>(kLowExponent));
    const __m128i highExp = _mm_set1_epi64x(static_cast<long long>(kHighExponent));
    const __m128d bias = _mm_set1_pd(kBias);
    const __m128d factor = _mm_set1_pd(scale);
    const __m128i count64 = _mm_cvtsi32_si128(shift);
    std::uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i u = _mm_or_si128(_mm_srl_epi64(v, count64), lowBit);
        const __m128d lo = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(u, mask32), lowExp));
        const __m128d hi = _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(u, 32), highExp));
        const __m128d d = _mm_add_pd(_mm_sub_pd(hi, bias), lo);
        _mm_storeu_pd(out + i, _mm_mul_pd(d, factor));
    }
    return i;
}

#endif

#if defined(SOBOL_HAVE_AVX2)

// The conversion of toUnitInterval on four values, in one of two ways that give the same
// doubles. Both take u = (v >> shift) | low, below 2^53, over 2^(64 - shift): the scale that
// toUnitInterval passes.
//   kSplit  u in two 32-bit halves (kLowExponent above), then times the scale: nine operations.
//   kTop    m = (v with its bits below `shift` cleared) | (low << shift), whose bits below 11
//           are 0, so that the result is m / 2^64: the top 52 bits of m as the mantissa of a
//           double x in [1, 2), minus 1.0 where bit 11 of m is 0 and minus 1 - 2^-53 (whose bits
//           are those of 1.0 less one) where it is 1. Both operands are exact and so is their
//           difference, a multiple of 2^-53 below 1. Eight operations; with shift 11 (53 bits)
//           the bits below 11 are never read and need no clearing: six, and three when low is 1
//           (bit 11 always set, a fixed subtrahend).
enum class UnitWay { kSplit, kTop };

struct UnitVectors {
    __m256i lowBit;
    __m256i mask32;
    __m256i lowExp;
    __m256i highExp;
    __m256d bias;
    __m256d factor;
    __m128i shift;
    __m256i keep;     // kTop: the bits of v at `shift` and above
    __m256i bit11;    // kTop: low << shift
    __m256i one;      // kTop: the bits of 1.0
    __m256i lastBit;  // kTop: 1
};

constexpr std::uint64_t kOneBits = 0x3FF0000000000000ULL;  // 1.0

SOBOL_AVX2 UnitVectors unitVectors(int shift, std::uint64_t low, double scale) noexcept {
    const std::uint64_t keep = ~std::uint64_t{0} << shift;
    const std::uint64_t bit11 = low << shift;
    return {_mm256_set1_epi64x(static_cast<long long>(low)),
            _mm256_set1_epi64x(0xFFFFFFFFLL),
            _mm256_set1_epi64x(static_cast<long long>(kLowExponent)),
            _mm256_set1_epi64x(static_cast<long long>(kHighExponent)),
            _mm256_set1_pd(kBias),
            _mm256_set1_pd(scale),
            _mm_cvtsi32_si128(shift),
            _mm256_set1_epi64x(static_cast<long long>(keep)),
            _mm256_set1_epi64x(static_cast<long long>(bit11)),
            _mm256_set1_epi64x(static_cast<long long>(kOneBits)),
            _mm256_set1_epi64x(1)};
}

// Which way serves a conversion: kTop needs the scale 2^(shift - 64), no bit of u lost by the
// clearing (shift >= 11, low below 2^(64 - shift)), which toUnitInterval's arguments always are.
UnitWay unitWay(int shift, std::uint64_t low, double scale) noexcept {
    const bool top = shift >= 11 && shift < 64 && (low >> (64 - shift)) == 0 &&
                     scale == std::ldexp(1.0, shift - 64);
    return top ? UnitWay::kTop : UnitWay::kSplit;
}

// kTop's cases: the bits below 11 need clearing (kMasked), or not, with bit 11 of m taken from
// v (kHalfOpen53, low 0) or always set (kOpen53, low 1).
enum class TopCase { kMasked, kHalfOpen53, kOpen53 };

TopCase topCase(int shift, std::uint64_t low) noexcept {
    if (shift != 11) {
        return TopCase::kMasked;
    }
    return low == 0 ? TopCase::kHalfOpen53 : TopCase::kOpen53;
}

SOBOL_AVX2_INLINE __m256d toUnitSplit(__m256i v, const UnitVectors& c) noexcept {
    const __m256i u = _mm256_or_si256(_mm256_srl_epi64(v, c.shift), c.lowBit);
    const __m256d lo =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(u, c.mask32), c.lowExp));
    const __m256d hi = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(u, 32), c.highExp));
    return _mm256_mul_pd(_mm256_add_pd(_mm256_sub_pd(hi, c.bias), lo), c.factor);
}

template <TopCase kCase>
SOBOL_AVX2_INLINE __m256d toUnitTop(__m256i v, const UnitVectors& c) noexcept {
    const __m256i m =
        kCase == TopCase::kMasked ? _mm256_or_si256(_mm256_and_si256(v, c.keep), c.bit11) : v;
    const __m256d x = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(m, 12), c.one));
    const __m256i below =
        kCase == TopCase::kOpen53
            ? _mm256_sub_epi64(c.one, c.lastBit)
            : _mm256_sub_epi64(c.one, _mm256_and_si256(_mm256_srli_epi64(m, 11), c.lastBit));
    return _mm256_sub_pd(x, _mm256_castsi256_pd(below));
}

// One way of the conversion as a type, for the loops below.
template <UnitWay kWay, TopCase kCase>
struct ToUnit {
    __attribute__((target("avx2"), always_inline)) __m256d operator()(
        __m256i v, const UnitVectors& c) const noexcept {
        if constexpr (kWay == UnitWay::kSplit) {
            return toUnitSplit(v, c);
        } else {
            return toUnitTop<kCase>(v, c);
        }
    }
};

// Calls body(ToUnit<...>{}) with the conversion that serves (shift, low, scale).
template <class Body>
SOBOL_AVX2 std::uint64_t withToUnit(int shift, std::uint64_t low, double scale, const Body& body) {
    if (unitWay(shift, low, scale) == UnitWay::kSplit) {
        return body(ToUnit<UnitWay::kSplit, TopCase::kMasked>{});
    }
    switch (topCase(shift, low)) {
        case TopCase::kHalfOpen53:
            return body(ToUnit<UnitWay::kTop, TopCase::kHalfOpen53>{});
        case TopCase::kOpen53:
            return body(ToUnit<UnitWay::kTop, TopCase::kOpen53>{});
        default:
            return body(ToUnit<UnitWay::kTop, TopCase::kMasked>{});
    }
}

SOBOL_AVX2 std::uint64_t unitIntervalAvx2(const std::uint64_t* values, double* out,
                                          std::uint64_t count, int shift, std::uint64_t low,
                                          double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        std::uint64_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
            _mm256_storeu_pd(out + i, toUnit(v, c));
        }
        return i;
    });
}

// Rows r .. r + 3 of dimensions k .. k + 3 (`column` at row r of dimension k), converted and
// transposed into the four records from `record` on (record r, element k).
template <class ToUnitWay>
SOBOL_AVX2_INLINE void unitTile(const std::uint64_t* column, std::uint64_t columnStride,
                                double* record, std::uint64_t dimCount, const UnitVectors& c,
                                ToUnitWay toUnit) noexcept {
    const auto* from = reinterpret_cast<const __m256i*>(column);
    const __m256d d0 = toUnit(_mm256_loadu_si256(from), c);
    const __m256d d1 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + columnStride)), c);
    const __m256d d2 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + 2 * columnStride)), c);
    const __m256d d3 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + 3 * columnStride)), c);
    // d0 = dimension k of the four rows, and so on; a = [d0[0] d1[0] d0[2] d1[2]], ...
    const __m256d a = _mm256_unpacklo_pd(d0, d1);
    const __m256d b = _mm256_unpackhi_pd(d0, d1);
    const __m256d e = _mm256_unpacklo_pd(d2, d3);
    const __m256d f = _mm256_unpackhi_pd(d2, d3);
    _mm256_storeu_pd(record, _mm256_permute2f128_pd(a, e, 0x20));
    _mm256_storeu_pd(record + dimCount, _mm256_permute2f128_pd(b, f, 0x20));
    _mm256_storeu_pd(record + 2 * dimCount, _mm256_permute2f128_pd(a, e, 0x31));
    _mm256_storeu_pd(record + 3 * dimCount, _mm256_permute2f128_pd(b, f, 0x31));
}

// The columns' lines two passes ahead are asked for: a block of many columns is more streams
// than the hardware's prefetch follows. (A prefetch never faults, so it may pass the block.)
constexpr std::uint64_t kRowsAhead = 16;

// Eight rows at a time, a whole 64-byte line of each column: tiles of four rows by four
// dimensions, converted and transposed in registers; the dimensions past the last multiple of
// four one by one.
SOBOL_AVX2 std::uint64_t unitIntervalRowsAvx2(const std::uint64_t* block,
                                              std::uint64_t columnStride, std::uint64_t dimCount,
                                              std::uint64_t rowCount, double* out, int shift,
                                              std::uint64_t low, double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    const std::uint64_t wide = dimCount & ~std::uint64_t{3};
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        std::uint64_t i = 0;
        const auto narrow = [&](std::uint64_t rows) {
            double* const record = out + i * dimCount;
            for (std::uint64_t k = wide; k < dimCount; ++k) {
                for (std::uint64_t r = 0; r < rows; ++r) {
                    const std::uint64_t v = block[i + r + k * columnStride];
                    record[r * dimCount + k] = static_cast<double>((v >> shift) | low) * scale;
                }
            }
        };
        for (; i + 8 <= rowCount; i += 8) {
            double* const record = out + i * dimCount;
            for (std::uint64_t k = 0; k < wide; k += 4) {
                const std::uint64_t* ahead = block + i + kRowsAhead + k * columnStride;
                for (std::uint64_t j = 0; j < 4; ++j) {
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + j * columnStride),
                                 _MM_HINT_T0);
                }
                unitTile(block + i + k * columnStride, columnStride, record + k, dimCount, c,
                         toUnit);
                unitTile(block + i + 4 + k * columnStride, columnStride, record + 4 * dimCount + k,
                         dimCount, c, toUnit);
            }
            narrow(8);
        }
        if (i + 4 <= rowCount) {
            for (std::uint64_t k = 0; k < wide; k += 4) {
                unitTile(block + i + k * columnStride, columnStride, out + i * dimCount + k,
                         dimCount, c, toUnit);
            }
            narrow(4);
            i += 4;
        }
        return i;
    });
}

// A Gray-code-order run converted as it is made (grayRunToUnitInterval): the first `wide`
// dimensions (the largest multiple of four), four at a time; `point` holds the run's first
// point. Each point is the one before it XOR one table row, kept in `point` (in the first-level
// cache) and converted straight into its record.
SOBOL_AVX2 std::uint64_t grayRunUnitAvx2(std::uint64_t first, std::uint64_t pointCount,
                                         std::uint64_t dimCount, const std::uint64_t* table,
                                         std::uint64_t* point, double* out, int shift,
                                         std::uint64_t low, double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    const std::uint64_t wide = dimCount & ~std::uint64_t{3};
    if (wide == 0) {
        return 0;
    }
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        auto* const held = reinterpret_cast<__m256i*>(point);
        const std::uint64_t vectors = wide / 4;
        for (std::uint64_t j = 0; j < vectors; ++j) {
            _mm256_storeu_pd(out + 4 * j, toUnit(_mm256_loadu_si256(held + j), c));
        }
        // Two vectors a pass, by pointers: an index scaled by 32 bytes costs more than the
        // conversion's own operations.
        double* record = out;
        for (std::uint64_t i = 1; i < pointCount; ++i) {
            const auto* row = reinterpret_cast<const __m256i*>(
                table + static_cast<std::uint64_t>(std::countr_zero(first + i)) * dimCount);
            record += dimCount;
            __m256i* at = held;
            double* to = record;
            const __m256i* const end = held + (vectors & ~std::uint64_t{1});
            for (; at != end; at += 2, row += 2, to += 8) {
                const __m256i v0 =
                    _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(row));
                const __m256i v1 =
                    _mm256_xor_si256(_mm256_loadu_si256(at + 1), _mm256_loadu_si256(row + 1));
                _mm256_storeu_si256(at, v0);
                _mm256_storeu_si256(at + 1, v1);
                _mm256_storeu_pd(to, toUnit(v0, c));
                _mm256_storeu_pd(to + 4, toUnit(v1, c));
            }
            if ((vectors & 1U) != 0) {
                const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(row));
                _mm256_storeu_si256(at, v);
                _mm256_storeu_pd(to, toUnit(v, c));
            }
        }
        return wide;
    });
}

// Four values at a time, then two at a time for what is left.
SOBOL_AVX2 std::uint64_t unitIntervalAvx2ThenSse2(const std::uint64_t* values, double* out,
                                                  std::uint64_t count, int shift, std::uint64_t low,
                                                  double scale) noexcept {
    const std::uint64_t i = unitIntervalAvx2(values, out, count, shift, low, scale);
    return i + unitIntervalSse2(values + i, out + i, count - i, shift, low, scale);
}

#endif

}  // namespace

constexpr PathRoutines<UnitInterval> kUnitInterval = {kNothing<UnitInterval>,
                                                      SOBOL_SSE2_ROUTINE(unitIntervalSse2),
                                                      SOBOL_AVX2_ROUTINE(unitIntervalAvx2ThenSse2)};
constexpr PathRoutines<UnitIntervalRows> kUnitIntervalRows = {
    kNothing<UnitIntervalRows>, nullptr, SOBOL_AVX2_ROUTINE(unitIntervalRowsAvx2)};
constexpr PathRoutines<GrayRunUnit> kGrayRunUnit = {kNothing<GrayRunUnit>, nullptr,
                                                    SOBOL_AVX2_ROUTINE(grayRunUnitAvx2)};

}  // namespace sobol::internal
