#include "kernels/interlacing.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "kernels/internal/dispatch.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SOBOL_INTERLACE_BY_DEPOSIT 1
#include <immintrin.h>
#endif

namespace sobol {

namespace {

using Spread = std::array<std::uint64_t, 256>;

// For order A, the byte v spread A digits apart from the top: bit 7 - u of v (its digit u + 1)
// at bit 63 - A u.
constexpr Spread spreadTable(std::uint64_t order) {
    Spread table{};
    for (std::uint64_t v = 0; v < 256; ++v) {
        std::uint64_t word = 0;
        for (std::uint64_t u = 0; u < 8 && order * u < 64; ++u) {
            word |= ((v >> (7 - u)) & 1U) << (63 - order * u);
        }
        table[v] = word;
    }
    return table;
}

constexpr std::array<Spread, kMaxInterlaceOrder> kSpreads = [] {
    std::array<Spread, kMaxInterlaceOrder> tables{};
    for (std::uint64_t a = 0; a < kMaxInterlaceOrder; ++a) {
        tables[a] = spreadTable(a + 1);
    }
    return tables;
}();

// One output column of order kOrder: byte t of input a (its digits 8t + 1 .. 8t + 8) lands on
// output digits kOrder (8t + u) + a + 1, u = 0..7, that is the spread byte moved down by
// 8 kOrder t + a bits. The loops have constant bounds, so the compiler unrolls them.
template <std::uint64_t kOrder>
void interlaceColumn(std::uint64_t pointCount, const std::uint64_t* in, std::uint64_t* out) {
    const Spread& spread = kSpreads[kOrder - 1];
    constexpr std::uint64_t kBytes = (64 / kOrder + 7 + (64 % kOrder != 0 ? 1 : 0)) / 8;
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        std::uint64_t word = 0;
        for (std::uint64_t a = 0; a < kOrder; ++a) {
            const std::uint64_t value = in[i + a * pointCount];
            for (std::uint64_t t = 0; t < kBytes; ++t) {
                const std::uint64_t shift = 8 * kOrder * t + a;
                if (shift < 64) {
                    word |= spread[(value >> (56 - 8 * t)) & 0xFFU] >> shift;
                }
            }
        }
        out[i] = word;
    }
}

#if SOBOL_INTERLACE_BY_DEPOSIT
// The digits that input a of order kOrder gives (64 / kOrder, rounded up, for a = 0), and the
// output bits they land on: digit u + 1 at bit 63 - (kOrder u + a).
template <std::uint64_t kOrder, std::uint64_t kInput>
constexpr std::uint64_t kDigits = (64 - kInput + kOrder - 1) / kOrder;

template <std::uint64_t kOrder, std::uint64_t kInput>
constexpr std::uint64_t kPlaces = [] {
    std::uint64_t mask = 0;
    for (std::uint64_t u = 0; u < kDigits<kOrder, kInput>; ++u) {
        mask |= std::uint64_t{1} << (63 - kOrder * u - kInput);
    }
    return mask;
}();

// The same column by bit deposit: the input's leading digits, right-aligned, deposited in
// ascending order on the places of the mask, so digit 1 takes the highest place.
template <std::uint64_t kOrder>
__attribute__((target("bmi2"))) void depositColumn(std::uint64_t pointCount,
                                                   const std::uint64_t* in, std::uint64_t* out) {
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        out[i] = [&]<std::size_t... kInput>(std::index_sequence<kInput...>)
            __attribute__((target("bmi2"))) {
            return (_pdep_u64(in[i + kInput * pointCount] >> (64 - kDigits<kOrder, kInput>),
                              kPlaces<kOrder, kInput>) |
                    ...);
        }
        (std::make_index_sequence<kOrder>{});
    }
}
#endif

using InterlaceRoutine = void (*)(std::uint64_t pointCount, std::uint64_t dimCount,
                                  const std::uint64_t* in, std::uint64_t* out) noexcept;

template <std::uint64_t kOrder>
void interlaceByShifts(std::uint64_t pointCount, std::uint64_t dimCount, const std::uint64_t* in,
                       std::uint64_t* out) noexcept {
    for (std::uint64_t j = 0; j < dimCount; ++j) {
        interlaceColumn<kOrder>(pointCount, in + j * kOrder * pointCount, out + j * pointCount);
    }
}

#if SOBOL_INTERLACE_BY_DEPOSIT
template <std::uint64_t kOrder>
void interlaceByDeposit(std::uint64_t pointCount, std::uint64_t dimCount, const std::uint64_t* in,
                        std::uint64_t* out) noexcept {
    for (std::uint64_t j = 0; j < dimCount; ++j) {
        depositColumn<kOrder>(pointCount, in + j * kOrder * pointCount, out + j * pointCount);
    }
}
#endif

// Bit deposit is the widest path's routine where the processor makes it one fast instruction,
// so that capping the paths tests the shifts too. The table is made on the first call, from the
// processor query.
template <std::uint64_t kOrder>
void interlaceBlock(std::uint64_t pointCount, std::uint64_t dimCount, const std::uint64_t* in,
                    std::uint64_t* out) noexcept {
#if SOBOL_INTERLACE_BY_DEPOSIT
    static const PathRoutines<InterlaceRoutine> routines = {
        interlaceByShifts<kOrder>, nullptr,
        internal::processor().fastBitDeposit ? interlaceByDeposit<kOrder> : nullptr};
#else
    static constexpr PathRoutines<InterlaceRoutine> routines = {interlaceByShifts<kOrder>};
#endif
    routines.active()(pointCount, dimCount, in, out);
}

}  // namespace

void interlaceDigits(std::uint64_t pointCount, std::uint64_t dimCount, std::uint64_t order,
                     const std::uint64_t* in, std::uint64_t* out) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    switch (order) {
        case 1:
            std::memcpy(out, in, pointCount * dimCount * sizeof(std::uint64_t));
            return;
        case 2:
            return interlaceBlock<2>(pointCount, dimCount, in, out);
        case 3:
            return interlaceBlock<3>(pointCount, dimCount, in, out);
        case 4:
            return interlaceBlock<4>(pointCount, dimCount, in, out);
        case 5:
            return interlaceBlock<5>(pointCount, dimCount, in, out);
        case 6:
            return interlaceBlock<6>(pointCount, dimCount, in, out);
        case 7:
            return interlaceBlock<7>(pointCount, dimCount, in, out);
        default:
            return interlaceBlock<8>(pointCount, dimCount, in, out);
    }
}

}  // namespace sobol
