// The scalar and SSE2 paths of the pair sums (SSE2 is part of the x86-64 baseline).
#include "quality/internal/pair_sums.hpp"

#include "quality/internal/pair_row.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
// Two four-lane types are defined here and handed to the templates of pair_row.hpp, which hold all
// the arithmetic. A call passes from an exported function to the switch on the method and on to
// the loops over blocks, dimensions and rows, and the results go straight into the caller's
// arrays. The types keep no state between calls. Where this macro is not defined, the Sse2
// functions still exist and run on the scalar type, so a caller needs no conditional code of its
// own.
#define SOBOL_QUALITY_SSE2 1
#endif

namespace sobol::quality::internal {

namespace {

// Four lanes in plain code.
struct Scalar4 {
    double v[4];

    static Scalar4 broadcast(double x) noexcept { return {{x, x, x, x}}; }
    static Scalar4 load(const double* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
    static Scalar4 set(double a, double b, double c, double d) noexcept { return {{a, b, c, d}}; }
    // Cleared lanes add zero to the row's sum. For row 1 against its own block, from = 2 and to =
    // 4 turn {p0, p1, p2, p3} into {0, 0, p2, p3}; for row 3, from = 4 clears all four.
    static Scalar4 keepLanes(Scalar4 a, std::uint64_t from, std::uint64_t to) noexcept {
        for (std::uint64_t l = 0; l < 4; ++l) {
            a.v[l] = l >= from && l < to ? a.v[l] : 0.0;
        }
        return a;
    }
    void store(double* p) const noexcept {
        for (unsigned l = 0; l < 4; ++l) {
            p[l] = v[l];
        }
    }
    // The unary operations pass their operand twice and ignore the second argument.
    template <class F>
    static Scalar4 each(Scalar4 a, Scalar4 b, F f) noexcept {
        return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
    }
    friend Scalar4 operator+(Scalar4 a, Scalar4 b) noexcept {
        return each(a, b, [](double x, double y) { return x + y; });
    }
    friend Scalar4 operator-(Scalar4 a, Scalar4 b) noexcept {
        return each(a, b, [](double x, double y) { return x - y; });
    }
    friend Scalar4 operator*(Scalar4 a, Scalar4 b) noexcept {
        return each(a, b, [](double x, double y) { return x * y; });
    }
    // Written as -x and not 0 - x, which would give +0 for x = +0 where the vector paths give -0.
    friend Scalar4 operator-(Scalar4 a) noexcept {
        return each(a, a, [](double x, double) { return -x; });
    }
    // On a tie the second operand is returned, as _mm_min_pd does. std::min returns the first,
    // which would change the sign bit when +0 meets -0.
    static Scalar4 min(Scalar4 a, Scalar4 b) noexcept {
        return each(a, b, [](double x, double y) { return x < y ? x : y; });
    }
    static Scalar4 max(Scalar4 a, Scalar4 b) noexcept {
        return each(a, b, [](double x, double y) { return x > y ? x : y; });
    }
    // A -0 would pass through unchanged, but pair_row.hpp takes abs of differences only, and equal
    // finite values subtract to +0 in the default rounding.
    static Scalar4 abs(Scalar4 a) noexcept {
        return each(a, a, [](double x, double) { return x < 0 ? -x : x; });
    }
};

#if defined(SOBOL_QUALITY_SSE2)
// Four lanes in two SSE2 vectors.
struct Sse2x2 {
    // Lanes 0 and 1 are here, lanes 2 and 3 in b.
    __m128d a;
    __m128d b;

    static Sse2x2 broadcast(double x) noexcept { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    // Both loads need 16-byte alignment, so p must have it; p + 2 then has it too.
    static Sse2x2 load(const double* p) noexcept { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
    static Sse2x2 set(double a, double b, double c, double d) noexcept {
        // _mm_set_pd takes the high lane first, hence the swapped pairs.
        return {_mm_set_pd(b, a), _mm_set_pd(d, c)};
    }
    static Sse2x2 keepLanes(Sse2x2 x, std::uint64_t from, std::uint64_t to) noexcept {
        // -1 sets all 64 bits, so the AND keeps a lane bit for bit; 0 leaves +0.
        const auto lane = [&](std::uint64_t l) -> long long {
            return l >= from && l < to ? -1 : 0;
        };
        return {_mm_and_pd(x.a, _mm_castsi128_pd(_mm_set_epi64x(lane(1), lane(0)))),
                _mm_and_pd(x.b, _mm_castsi128_pd(_mm_set_epi64x(lane(3), lane(2))))};
    }
    void store(double* p) const noexcept {
        _mm_store_pd(p, a);
        _mm_store_pd(p + 2, b);
    }
    friend Sse2x2 operator+(Sse2x2 x, Sse2x2 y) noexcept {
        return {_mm_add_pd(x.a, y.a), _mm_add_pd(x.b, y.b)};
    }
    friend Sse2x2 operator-(Sse2x2 x, Sse2x2 y) noexcept {
        return {_mm_sub_pd(x.a, y.a), _mm_sub_pd(x.b, y.b)};
    }
    friend Sse2x2 operator*(Sse2x2 x, Sse2x2 y) noexcept {
        return {_mm_mul_pd(x.a, y.a), _mm_mul_pd(x.b, y.b)};
    }
    friend Sse2x2 operator-(Sse2x2 x) noexcept {
        const __m128d sign = _mm_set1_pd(-0.0);
        return {_mm_xor_pd(x.a, sign), _mm_xor_pd(x.b, sign)};
    }
    static Sse2x2 min(Sse2x2 x, Sse2x2 y) noexcept {
        return {_mm_min_pd(x.a, y.a), _mm_min_pd(x.b, y.b)};
    }
    static Sse2x2 max(Sse2x2 x, Sse2x2 y) noexcept {
        return {_mm_max_pd(x.a, y.a), _mm_max_pd(x.b, y.b)};
    }
    static Sse2x2 abs(Sse2x2 x) noexcept {
        const __m128d sign = _mm_set1_pd(-0.0);
        // The first operand is the one complemented, so this clears the sign bit; swapping the
        // operands would not.
        return {_mm_andnot_pd(sign, x.a), _mm_andnot_pd(sign, x.b)};
    }
};
#endif

}  // namespace

void pairTileSumScalar(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                       std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept {
    // With n = 6, row 1 of block 0 takes lanes 2 and 3 of block 0 (points 2 and 3), then lanes 0
    // and 1 of block 1 (points 4 and 5).
    pairTileSumOn<Scalar4>(panels, rowBlock, rowBlocks, blockBegin, blockEnd, rows);
}

void pairTileSumSse2(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept {
#if defined(SOBOL_QUALITY_SSE2)
    pairTileSumOn<Sse2x2>(panels, rowBlock, rowBlocks, blockBegin, blockEnd, rows);
#else
    pairTileSumOn<Scalar4>(panels, rowBlock, rowBlocks, blockBegin, blockEnd, rows);
#endif
}

void pointBlocksScalar(const PairPanels& panels, const StridedSample& sample,
                       std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                       DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept {
    // The panels must be written here before a pair sum reads them. With n = 6, block 1 reads
    // points 4 and 5, fills lanes 2 and 3 from 0.5, and sets single and self for 4 and 5 only.
    pointBlocksOn<Scalar4>(panels, sample, blockBegin, blockEnd, storage, fiveThirds, single, self);
}

void pointBlocksSse2(const PairPanels& panels, const StridedSample& sample,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                     DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept {
#if defined(SOBOL_QUALITY_SSE2)
    pointBlocksOn<Sse2x2>(panels, sample, blockBegin, blockEnd, storage, fiveThirds, single, self);
#else
    pointBlocksOn<Scalar4>(panels, sample, blockBegin, blockEnd, storage, fiveThirds, single, self);
#endif
}

bool haveSse2Path() noexcept {
#if defined(SOBOL_QUALITY_SSE2)
    // No processor test is needed, since every x86-64 processor has SSE2.
    return true;
#else
    return false;
#endif
}

}  // namespace sobol::quality::internal
