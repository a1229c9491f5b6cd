// The pair sum of pair_sums.hpp over a four-lane vector type V, included by the source file of
// each instruction path. V provides load (four aligned values), broadcast, +, -, *, min, max and
// abs, store and leadingMask with the semantics of the SSE2 instructions (min(a, b) = a < b ? a :
// b), so that every V computes the same bits. It includes no library header: an AVX2 source file
// instantiates it.
#pragma once

#include "quality/internal/pair_sums.hpp"

namespace sobol::quality::internal {

template <class V>
inline void pairRowSumOn(const PairColumns& c, std::uint64_t i, DoubleDouble* lanes) noexcept {
    const std::uint64_t begin = (i + 1) & ~std::uint64_t{3};
    V hi = V::broadcast(0);
    V lo = V::broadcast(0);
    const double* first = c.first;
    const double* second = c.second;
    const std::uint64_t stride = c.stride;
    const V one = V::broadcast(1);
    for (std::uint64_t j = begin; j < c.n; j += 4) {
        V product = one;
        switch (c.method) {
            case Discrepancy::kCentered:
                for (std::uint64_t k = 0; k < c.d; ++k) {
                    const V p = V::min(V::broadcast(first[i + k * stride]),
                                       V::load(first + j + k * stride));
                    const V q = V::max(V::broadcast(second[i + k * stride]),
                                       V::load(second + j + k * stride));
                    product = product * (one + (p - q));
                }
                break;
            case Discrepancy::kWrapAround:
                for (std::uint64_t k = 0; k < c.d; ++k) {
                    const V dist = V::abs(V::broadcast(first[i + k * stride]) -
                                          V::load(first + j + k * stride));
                    product = product * (V::broadcast(1.5) - dist * (one - dist));
                }
                break;
            case Discrepancy::kMixture:
                for (std::uint64_t k = 0; k < c.d; ++k) {
                    const V dist = V::abs(V::broadcast(first[i + k * stride]) -
                                          V::load(first + j + k * stride));
                    const V base = (V::broadcast(1.875) - V::broadcast(second[i + k * stride])) -
                                   V::load(second + j + k * stride);
                    product =
                        product * (base - dist * (V::broadcast(0.75) - dist * V::broadcast(0.5)));
                }
                break;
            case Discrepancy::kL2Star:
                for (std::uint64_t k = 0; k < c.d; ++k) {
                    product = product * (one - V::max(V::broadcast(first[i + k * stride]),
                                                      V::load(first + j + k * stride)));
                }
                break;
        }
        V term = product * V::load(c.weight + j);
        if (j == begin) {
            term = term * V::leadingMask(i + 1 - begin);
        }
        // Two-sum into the lanes' double-double sums.
        const V s = hi + term;
        const V back = s - hi;
        lo = lo + ((hi - (s - back)) + (term - back));
        hi = s;
    }
    double his[4];
    double los[4];
    hi.store(his);
    lo.store(los);
    for (unsigned l = 0; l < 4; ++l) {
        lanes[l].hi = his[l];
        lanes[l].lo = los[l];
    }
}

}  // namespace sobol::quality::internal
