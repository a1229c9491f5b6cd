// The pair sum of pair_sums.hpp over a four-lane vector type V, included by the source file of
// each instruction path. V provides load (four aligned values), broadcast, +, -, *, min, max,
// abs, store and leadingMask with the semantics of the SSE2 instructions (min(a, b) = a < b ? a
// : b), so that every V computes the same bits. It includes no library header: an AVX2 source
// file instantiates it.
#pragma once

#include "quality/internal/pair_sums.hpp"

namespace sobol::quality::internal {

// The factor of point i (its values broadcast) and the four points j of one block.
template <class V, Discrepancy M>
inline V pairFactor(V iFirst, V iSecond, const double* jFirst, const double* jSecond) noexcept {
    const V one = V::broadcast(1);
    if constexpr (M == Discrepancy::kCentered) {
        return one + (V::min(iFirst, V::load(jFirst)) - V::max(iSecond, V::load(jSecond)));
    } else if constexpr (M == Discrepancy::kWrapAround) {
        const V dist = V::abs(iFirst - V::load(jFirst));
        return V::broadcast(1.5) - dist * (one - dist);
    } else if constexpr (M == Discrepancy::kMixture) {
        const V dist = V::abs(iFirst - V::load(jFirst));
        const V base = (V::broadcast(1.875) - iSecond) - V::load(jSecond);
        return base - dist * (V::broadcast(0.75) - dist * V::broadcast(0.5));
    } else {
        return one - V::max(iFirst, V::load(jFirst));
    }
}

// The lanes' double-double sums, to which the terms are added in the order of j.
template <class V>
struct LaneSums {
    V hi = V::broadcast(0);
    V lo = V::broadcast(0);

    void add(V term) noexcept {
        const V s = hi + term;
        const V back = s - hi;
        lo = lo + ((hi - (s - back)) + (term - back));
        hi = s;
    }
};

template <class V, Discrepancy M>
inline void pairRowSumOf(const PairColumns& c, std::uint64_t group, DoubleDouble* lanes) noexcept {
    const double* first = c.first;
    const double* second =
        M == Discrepancy::kCentered || M == Discrepancy::kMixture ? c.second : c.first;
    const std::uint64_t stride = c.stride;
    const std::uint64_t d = c.d;
    const V one = V::broadcast(1);
    // Rows i0 .. i0 + 3 against the blocks of four points j from i0 on: each block is loaded once
    // for the four rows, whose products are independent chains. In the first block, the lanes
    // j <= i of row i take no part.
    const std::uint64_t i0 = 4 * group;
    LaneSums<V> sums[4];
    for (std::uint64_t j = i0; j < c.n; j += 4) {
        V p[4] = {one, one, one, one};
        for (std::uint64_t k = 0; k < d; ++k) {
            const double* f = first + j + k * stride;
            const double* s = second + j + k * stride;
            for (unsigned r = 0; r < 4; ++r) {
                p[r] = p[r] * pairFactor<V, M>(V::broadcast(first[i0 + r + k * stride]),
                                               V::broadcast(second[i0 + r + k * stride]), f, s);
            }
        }
        const V weight = V::load(c.weight + j);
        for (unsigned r = 0; r < 4; ++r) {
            const V term = p[r] * weight;
            sums[r].add(j == i0 ? term * V::leadingMask(r + 1) : term);
        }
    }
    for (unsigned r = 0; r < 4; ++r) {
        double his[4];
        double los[4];
        sums[r].hi.store(his);
        sums[r].lo.store(los);
        for (unsigned l = 0; l < 4; ++l) {
            lanes[4 * r + l].hi = his[l];
            lanes[4 * r + l].lo = los[l];
        }
    }
}

template <class V>
inline void pairRowSumOn(const PairColumns& c, std::uint64_t group, DoubleDouble* lanes) noexcept {
    switch (c.method) {
        case Discrepancy::kCentered:
            pairRowSumOf<V, Discrepancy::kCentered>(c, group, lanes);
            return;
        case Discrepancy::kWrapAround:
            pairRowSumOf<V, Discrepancy::kWrapAround>(c, group, lanes);
            return;
        case Discrepancy::kMixture:
            pairRowSumOf<V, Discrepancy::kMixture>(c, group, lanes);
            return;
        case Discrepancy::kL2Star:
            pairRowSumOf<V, Discrepancy::kL2Star>(c, group, lanes);
            return;
    }
}

}  // namespace sobol::quality::internal
