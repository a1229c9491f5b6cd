// The point terms and pair sums of pair_sums.hpp over a four-lane vector type V, included by the
// source file of each instruction path. V provides load and store (four aligned values), set
// (four values in lane order), broadcast, +, -, *, unary - (the sign bit flipped), min, max, abs
// and keepLanes with the semantics of the SSE2 instructions (min(a, b) = a < b ? a : b;
// keepLanes(v, from, to) keeps the lanes from .. to - 1 and clears the others to +0), so that every
// V computes the same bits, which are those of the same operations on double. It includes no
// library header, and uses the double-double operations on V only: an AVX2 source file instantiates
// it.
#pragma once

#include "quality/internal/pair_sums.hpp"

namespace sobol::quality::internal {

// The point terms of B blocks of four points from `block` on (see pointBlocksScalar), lane l of
// block b for point 4 b + l; the lanes of padding points compute those of x = 1/2 and are not
// stored. The B blocks' products are independent chains.
template <class V, Discrepancy M, unsigned B>
inline void pointBlocksOf(const PairPanels& c, const StridedSample& sample, std::uint64_t block,
                          double* panels, DoubleDouble fiveThirds, DoubleDouble* single,
                          DoubleDouble* self) noexcept {
    using DD = DoubleDoubleOf<V>;
    const V zero = V::broadcast(0);
    const V one = V::broadcast(1);
    const V half = V::broadcast(0.5);
    const V quarter = V::broadcast(0.25);
    DD singleTerm[B];
    DD selfTerm[B];
    std::uint64_t count[B];
    for (unsigned h = 0; h < B; ++h) {
        singleTerm[h] = {one, zero};
        selfTerm[h] = {one, zero};
        const std::uint64_t first = 4 * (block + h);
        count[h] = c.n - first < 4 ? c.n - first : 4;
    }
    for (std::uint64_t k = 0; k < c.d; ++k) {
        for (unsigned h = 0; h < B; ++h) {
            const std::uint64_t first = 4 * (block + h);
            double* out = panels + (block + h) * c.blockStride;
            const double* column = sample.values + static_cast<std::int64_t>(k) * sample.dimStride;
            const auto at = [&](std::uint64_t l) {
                return l < count[h]
                           ? column[static_cast<std::int64_t>(first + l) * sample.pointStride]
                           : 0.5;
            };
            const V x = V::set(at(0), at(1), at(2), at(3));
            const V y = x - half;
            const V a = V::abs(y);  // |x - 1/2|
            if constexpr (M == Discrepancy::kCentered) {
                V::max(y, zero).store(out + 8 * k);
                V::min(y, zero).store(out + 8 * k + 4);
                // 1 + a/2 - a^2/2, and the diagonal 1 + a
                const DD square = twoProduct(a, a);
                singleTerm[h] = singleTerm[h] * ((DD{one, zero} + DD{a * half, zero}) -
                                                 DD{square.hi * half, square.lo * half});
                selfTerm[h] = selfTerm[h] * twoSum(one, a);
            } else if constexpr (M == Discrepancy::kMixture) {
                x.store(out + 8 * k);
                (a * quarter).store(out + 8 * k + 4);
                // 5/3 - a/4 - a^2/4, and the diagonal 15/8 - a/2
                const DD square = twoProduct(a, a);
                const DD base{V::broadcast(fiveThirds.hi), V::broadcast(fiveThirds.lo)};
                singleTerm[h] = singleTerm[h] * ((base - DD{a * quarter, zero}) -
                                                 DD{square.hi * quarter, square.lo * quarter});
                selfTerm[h] = selfTerm[h] * twoSum(V::broadcast(1.875), -(a * half));
            } else if constexpr (M == Discrepancy::kL2Star) {
                x.store(out + 4 * k);
                // (1 - x^2) / 2, and the diagonal 1 - x
                const DD value = DD{one, zero} - twoProduct(x, x);
                singleTerm[h] = singleTerm[h] * DD{value.hi * half, value.lo * half};
                selfTerm[h] = selfTerm[h] * twoSum(one, -x);
            } else {
                x.store(out + 4 * k);
                selfTerm[h] = selfTerm[h] * DD{V::broadcast(1.5), zero};
            }
        }
    }
    for (unsigned h = 0; h < B; ++h) {
        alignas(32) double lanes[4][4];
        singleTerm[h].hi.store(lanes[0]);
        singleTerm[h].lo.store(lanes[1]);
        selfTerm[h].hi.store(lanes[2]);
        selfTerm[h].lo.store(lanes[3]);
        const std::uint64_t first = 4 * (block + h);
        for (std::uint64_t l = 0; l < count[h]; ++l) {
            single[first + l] = {lanes[0][l], lanes[1][l]};
            self[first + l] = {lanes[2][l], lanes[3][l]};
        }
    }
}

template <class V, Discrepancy M>
inline void pointBlocksIn(const PairPanels& c, const StridedSample& sample,
                          std::uint64_t blockBegin, std::uint64_t blockEnd, double* panels,
                          DoubleDouble fiveThirds, DoubleDouble* single,
                          DoubleDouble* self) noexcept {
    std::uint64_t block = blockBegin;
    for (; block + 2 <= blockEnd; block += 2) {
        pointBlocksOf<V, M, 2>(c, sample, block, panels, fiveThirds, single, self);
    }
    if (block < blockEnd) {
        pointBlocksOf<V, M, 1>(c, sample, block, panels, fiveThirds, single, self);
    }
}

template <class V>
inline void pointBlocksOn(const PairPanels& c, const StridedSample& sample,
                          std::uint64_t blockBegin, std::uint64_t blockEnd, double* panels,
                          DoubleDouble fiveThirds, DoubleDouble* single,
                          DoubleDouble* self) noexcept {
    switch (c.method) {
        case Discrepancy::kCentered:
            pointBlocksIn<V, Discrepancy::kCentered>(c, sample, blockBegin, blockEnd, panels,
                                                     fiveThirds, single, self);
            return;
        case Discrepancy::kWrapAround:
            pointBlocksIn<V, Discrepancy::kWrapAround>(c, sample, blockBegin, blockEnd, panels,
                                                       fiveThirds, single, self);
            return;
        case Discrepancy::kMixture:
            pointBlocksIn<V, Discrepancy::kMixture>(c, sample, blockBegin, blockEnd, panels,
                                                    fiveThirds, single, self);
            return;
        case Discrepancy::kL2Star:
            pointBlocksIn<V, Discrepancy::kL2Star>(c, sample, blockBegin, blockEnd, panels,
                                                   fiveThirds, single, self);
            return;
    }
}

// The factor of point i (its values broadcast) and the four points j of one block.
template <class V, Discrepancy M>
inline V pairFactor(V iFirst, V iSecond, V jFirst, V jSecond) noexcept {
    const V one = V::broadcast(1);
    if constexpr (M == Discrepancy::kCentered) {
        return one + (V::min(iFirst, jFirst) - V::max(iSecond, jSecond));
    } else if constexpr (M == Discrepancy::kWrapAround) {
        const V dist = V::abs(iFirst - jFirst);
        return V::broadcast(1.5) - dist * (one - dist);
    } else if constexpr (M == Discrepancy::kMixture) {
        const V dist = V::abs(iFirst - jFirst);
        const V base = (V::broadcast(1.875) - iSecond) - jSecond;
        return base - dist * (V::broadcast(0.75) - dist * V::broadcast(0.5));
    } else {
        return one - V::max(iFirst, jFirst);
    }
}

// p[r] = the products over the dimensions of the factors of the rows r < R (R / 4 blocks from
// iBlock on, blockStride apart) with the four points of jBlock, multiplied in the order of the
// dimensions. The R products are independent chains, and each block of j is loaded once for
// all of them.
template <class V, Discrepancy M, unsigned R>
inline void blockProducts(const PairPanels& c, const double* iBlock, const double* jBlock,
                          V* p) noexcept {
    constexpr std::uint64_t kWidth = hasSecond(M) ? 8 : 4;
    constexpr std::uint64_t kSecond = hasSecond(M) ? 4 : 0;
    const V one = V::broadcast(1);
    for (unsigned r = 0; r < R; ++r) {
        p[r] = one;
    }
    const std::uint64_t d = c.d;
    const std::uint64_t stride = c.blockStride;
    for (std::uint64_t k = 0; k < d; ++k) {
        const V jFirst = V::load(jBlock + k * kWidth);
        const V jSecond = V::load(jBlock + k * kWidth + kSecond);
        for (unsigned r = 0; r < R; ++r) {
            const double* i = iBlock + (r / 4) * stride + k * kWidth + r % 4;
            p[r] = p[r] *
                   pairFactor<V, M>(V::broadcast(i[0]), V::broadcast(i[kSecond]), jFirst, jSecond);
        }
    }
}

// Adds one term to a row's lane sums (Knuth's two-sum, its error gathered in lo).
template <class V>
inline void addTerm(RowLanes& row, V term) noexcept {
    const V hi = V::load(row.hi);
    const V s = hi + term;
    const V back = s - hi;
    const V lo = V::load(row.lo) + ((hi - (s - back)) + (term - back));
    s.store(row.hi);
    lo.store(row.lo);
}

template <class V, Discrepancy M>
inline void pairTileSumOf(const PairPanels& c, std::uint64_t rowBlock, unsigned rowBlocks,
                          std::uint64_t blockBegin, std::uint64_t blockEnd,
                          RowLanes* rows) noexcept {
    const double* iBlock = c.values + rowBlock * c.blockStride;
    // The block of the last point, whose lanes from n % 4 on are padding when n % 4 != 0.
    const std::uint64_t last = (c.n - 1) / 4;
    const std::uint64_t tailEnd = c.n - 4 * last;
    const std::uint64_t fullEnd = tailEnd == 4 ? last + 1 : last;
    std::uint64_t j = blockBegin > rowBlock ? blockBegin : rowBlock;
    for (; j < blockEnd; ++j) {
        const double* jBlock = c.values + j * c.blockStride;
        if (j >= rowBlock + rowBlocks && j < fullEnd) {
            // Every lane of every row: the common case, on eight rows where there are two blocks.
            if (rowBlocks == 2) {
                V p[8];
                blockProducts<V, M, 8>(c, iBlock, jBlock, p);
                for (unsigned r = 0; r < 8; ++r) {
                    addTerm(rows[r], p[r]);
                }
            } else {
                V p[4];
                blockProducts<V, M, 4>(c, iBlock, jBlock, p);
                for (unsigned r = 0; r < 4; ++r) {
                    addTerm(rows[r], p[r]);
                }
            }
            continue;
        }
        // A block of j that meets the rows' own blocks (the lanes j <= i take no part) or holds
        // padding (the lanes j >= n take none): each row block on its own.
        for (unsigned h = 0; h < rowBlocks && rowBlock + h <= j; ++h) {
            V p[4];
            blockProducts<V, M, 4>(c, iBlock + h * c.blockStride, jBlock, p);
            for (unsigned r = 0; r < 4; ++r) {
                const std::uint64_t from = rowBlock + h == j ? r + 1 : 0;
                const std::uint64_t to = j == last ? tailEnd : 4;
                addTerm(rows[4 * h + r], V::keepLanes(p[r], from, to));
            }
        }
    }
}

template <class V>
inline void pairTileSumOn(const PairPanels& c, std::uint64_t rowBlock, unsigned rowBlocks,
                          std::uint64_t blockBegin, std::uint64_t blockEnd,
                          RowLanes* rows) noexcept {
    switch (c.method) {
        case Discrepancy::kCentered:
            pairTileSumOf<V, Discrepancy::kCentered>(c, rowBlock, rowBlocks, blockBegin, blockEnd,
                                                     rows);
            return;
        case Discrepancy::kWrapAround:
            pairTileSumOf<V, Discrepancy::kWrapAround>(c, rowBlock, rowBlocks, blockBegin, blockEnd,
                                                       rows);
            return;
        case Discrepancy::kMixture:
            pairTileSumOf<V, Discrepancy::kMixture>(c, rowBlock, rowBlocks, blockBegin, blockEnd,
                                                    rows);
            return;
        case Discrepancy::kL2Star:
            pairTileSumOf<V, Discrepancy::kL2Star>(c, rowBlock, rowBlocks, blockBegin, blockEnd,
                                                   rows);
            return;
    }
}

}  // namespace sobol::quality::internal
