// The AVX2 path of the pair sums. This file alone is compiled for AVX2 and runs only where the
// processor has it, so it includes no library header whose inline functions could be shared
// with code for the baseline: only the intrinsics and the path's own template.
#include "quality/internal/pair_row.hpp"

#if defined(SOBOL_QUALITY_AVX2)
#include <immintrin.h>
#endif

namespace sobol::quality::internal {

#if defined(SOBOL_QUALITY_AVX2)

namespace {

// One 256-bit register serves as the four-lane type on which the templates of pair_row.hpp run,
// and the exported functions only forward to them. The unnamed namespace gives the type, and so
// the template instances made on it, internal linkage, which keeps AVX2 code from being merged
// with another file's instances. Without SOBOL_QUALITY_AVX2 the same functions forward to the
// scalar path instead.
struct Avx2 {
    __m256d v;

    static Avx2 broadcast(double x) noexcept { return {_mm256_set1_pd(x)}; }
    // Needs 32-byte alignment. Offsets within the panels are multiples of four doubles, so aligned
    // storage is enough.
    static Avx2 load(const double* p) noexcept { return {_mm256_load_pd(p)}; }
    static Avx2 set(double a, double b, double c, double d) noexcept {
        // The intrinsic takes the highest lane first, so the arguments are reversed to put a in
        // lane 0.
        return {_mm256_set_pd(d, c, b, a)};
    }
    static Avx2 keepLanes(Avx2 x, std::uint64_t from, std::uint64_t to) noexcept {
        const auto lane = [&](std::uint64_t l) -> long long {
            return l >= from && l < to ? -1 : 0;
        };
        // Again highest lane first. A last block with three points has to = 3, so lane 3 gets mask
        // 0.
        return {_mm256_and_pd(
            x.v, _mm256_castsi256_pd(_mm256_set_epi64x(lane(3), lane(2), lane(1), lane(0))))};
    }
    void store(double* p) const noexcept { _mm256_store_pd(p, v); }
    friend Avx2 operator+(Avx2 x, Avx2 y) noexcept { return {_mm256_add_pd(x.v, y.v)}; }
    friend Avx2 operator-(Avx2 x, Avx2 y) noexcept { return {_mm256_sub_pd(x.v, y.v)}; }
    // Kept apart from the addition that follows: a fused operation rounds once instead of twice
    // and would change the bits.
    friend Avx2 operator*(Avx2 x, Avx2 y) noexcept { return {_mm256_mul_pd(x.v, y.v)}; }
    friend Avx2 operator-(Avx2 x) noexcept { return {_mm256_xor_pd(x.v, _mm256_set1_pd(-0.0))}; }
    // Operand order matters, as a tie returns the second.
    static Avx2 min(Avx2 x, Avx2 y) noexcept { return {_mm256_min_pd(x.v, y.v)}; }
    static Avx2 max(Avx2 x, Avx2 y) noexcept { return {_mm256_max_pd(x.v, y.v)}; }
    static Avx2 abs(Avx2 x) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v)}; }
};

}  // namespace

void pairTileSumAvx2(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept {
    pairTileSumOn<Avx2>(panels, rowBlock, rowBlocks, blockBegin, blockEnd, rows);
}

void pointBlocksAvx2(const PairPanels& panels, const StridedSample& sample,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                     DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept {
    pointBlocksOn<Avx2>(panels, sample, blockBegin, blockEnd, storage, fiveThirds, single, self);
}

bool haveAvx2Path() noexcept {
    // Tells only that the path was built; whether the processor has AVX2 must be checked
    // separately.
    return true;
}

#else

void pairTileSumAvx2(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept {
    // Gives the same bits as the vector path, only without its instructions.
    pairTileSumScalar(panels, rowBlock, rowBlocks, blockBegin, blockEnd, rows);
}

void pointBlocksAvx2(const PairPanels& panels, const StridedSample& sample,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                     DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept {
    pointBlocksScalar(panels, sample, blockBegin, blockEnd, storage, fiveThirds, single, self);
}

bool haveAvx2Path() noexcept {
    return false;
}

#endif

}  // namespace sobol::quality::internal
