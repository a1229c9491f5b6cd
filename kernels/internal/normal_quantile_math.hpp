// The inverse normal CDF of ndtri (kernels/normal_quantile.hpp), written once over a type of
// lanes: a double for the scalar path, an SSE2 or AVX2 vector for the others. Each path gives
// the operations below in an `Ops` type and runs central() or tail() on its lanes; every
// function here is a template on Ops, so that a source compiled for a wider instruction set
// makes code of its own and shares none with the others.
//
// The method (the fits are described in tools/fit_normal_quantile.py, which writes the
// coefficients):
//   |p - 1/2| <= L: z = q (C + r S(r)), q = p - 1/2, r = q^2, C = sqrt(2 pi), with S a rational
//     function of v = R - r (R = L^2), S(R) + v T(v), small near the bound where it counts most.
//     L is 0.425 on the paths that round a multiply-add twice, 0.46 on those with fused
//     multiply-adds (whose fewer roundings allow the correction's larger share, and which then
//     leave 8% of uniform values to the tail rather than 15%). The sum is formed as q C rounded
//     once (q_high C_high, exact: 26 bits times 26 bits; or a fused multiply-add) plus a
//     correction that is at most a third of z, so that the roundings of S and of the products
//     count a third. Below p = 1/4 the difference p - 1/2 is not exact: its low part times dz/dq
//     joins the correction.
//   otherwise, the tail t = min(p, 1 - p) (1 - p is exact for p >= 1/2): a start x0 within 3e-9
//     of the quantile x (from a rough log t), cut to 26 bits as a (so that a^2 is exact), and
//     one step of the inverse's series from a: with d = (Q(a) - t) / phi(a) = M(a) - t / phi(a),
//     M the Mills ratio, x = a + d + a d^2 / 2 + (2 a^2 + 1) d^3 / 6 (the next term is below
//     2^-70 relative). t / phi(a) = t sqrt(2 pi) exp(a^2 / 2) is formed as m 2^j exp(r) from the
//     mantissa m and exponent of t, with a^2 / 2 + ln sqrt(2 pi) reduced exactly by ln 2, so it
//     neither overflows nor loses the bits that a^2 / 2 (up to 745) would take from r. Every
//     error of d counts M(a) / a <= 0.37 of its size, and the sum a + d rounds once.
// Errors found against 40-digit values: below 1.1 ulp before the final rounding of the sum,
// over the whole of (0, 1) (the test of normal_quantile_test.cpp gives the figures).
//
// A path with fused multiply-adds (kFused) rounds mulAdd once; the others round its product and
// its sum. The two kinds of path may differ in the last bit; paths of one kind give the same
// bits. Horner's scheme throughout: the central formula is bound by the throughput of the
// operations, and the AVX2 path runs two vectors side by side for the tail's chain of steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/internal/normal_quantile_coefficients.hpp"

namespace sobol::internal::normal_quantile {

// What an Ops type gives, for its lane type V (with the operators + - * / and unary -) and its
// mask type Mask:
//   static constexpr bool kFused;
//   static V splat(double);
//   static V mulAdd(V a, V b, V c);            a * b + c
//   static V sqrt(V);
//   static V keepBits(V x, std::uint64_t);     the bits of x and a mask
//   static V exponentField(V x);               the 11 bits above the mantissa, as a double
//   static V mantissa(V x);                    x's mantissa with the exponent of 1: [1, 2)
//   static V powerOfTwo(V j);                  2^j, j an integer in [-1022, 1023]
//   static Mask less(V, V), lessEqual(V, V), equal(V, V);
//   static V select(Mask, V ifTrue, V ifFalse);

inline constexpr std::uint64_t kHigh26 = ~((std::uint64_t{1} << 27) - 1);  // 26 bits kept
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class Ops, std::size_t N>
[[gnu::always_inline]] inline typename Ops::V polynomial(typename Ops::V x,
                                                         const double (&c)[N]) noexcept {
    typename Ops::V sum = Ops::splat(c[N - 1]);
    for (std::size_t i = N - 1; i-- > 0;) {
        sum = Ops::mulAdd(sum, x, Ops::splat(c[i]));
    }
    return sum;
}

template <class Ops, std::size_t N, std::size_t M>
[[gnu::always_inline]] inline typename Ops::V rational(typename Ops::V x,
                                                       const double (&numerator)[N],
                                                       const double (&denominator)[M]) noexcept {
    return polynomial<Ops>(x, numerator) / polynomial<Ops>(x, denominator);
}

// The quantile of the central lanes: |p - 1/2| <= kCentralLimit, or kWideCentralLimit on the paths
// with fused multiply-adds (isCentral).
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V central(typename Ops::V p) noexcept {
    using V = typename Ops::V;
    const V half = Ops::splat(0.5);
    const V q = p - half;
    const V qLow = p - (q + half);  // what q misses of p - 1/2 (0 from p = 1/4 on)
    const V r = q * q;
    V s;
    if constexpr (Ops::kFused) {
        const V v = Ops::splat(kWideCentralBound) - r;
        s = Ops::splat(kWideCentralAtBound) +
            Ops::mulAdd(v, rational<Ops>(v, kWideCentralNumerator, kWideCentralDenominator),
                        Ops::splat(kWideCentralAtBoundLow));
    } else {
        const V v = Ops::splat(kCentralBound) - r;
        s = Ops::splat(kCentralAtBound) +
            Ops::mulAdd(v, rational<Ops>(v, kCentralNumerator, kCentralDenominator),
                        Ops::splat(kCentralAtBoundLow));
    }
    const V rs = r * s;
    const V slope = polynomial<Ops>(r, kSlopeNumerator);
    if constexpr (Ops::kFused) {
        // q C rounds once: C is the double of sqrt(2 pi) and the product's error is the sum's.
        const V small = Ops::mulAdd(qLow, slope, q * Ops::splat(kSqrt2PiRest));
        return Ops::mulAdd(q, Ops::splat(kSqrt2Pi), Ops::mulAdd(q, rs, small));
    } else {
        const V qHigh = Ops::keepBits(q, kHigh26);
        const V high = Ops::splat(kSqrt2PiHigh);
        const V small =
            Ops::mulAdd(qLow, slope, Ops::mulAdd(q, Ops::splat(kSqrt2PiLow), (q - qHigh) * high));
        return Ops::mulAdd(qHigh, high, Ops::mulAdd(q, rs, small));
    }
}

// The quantile of the lanes that are not central, and the edges: 0 gives -inf, 1 gives +inf, NaN
// and values outside [0, 1] give NaN. (A central lane gets a value, not an accurate one.)
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V tail(typename Ops::V p) noexcept {
    using V = typename Ops::V;
    const V zero = Ops::splat(0.0);
    const V one = Ops::splat(1.0);
    const V half = Ops::splat(0.5);
    const auto lower = Ops::less(p, half);
    const V t = Ops::select(lower, p, one - p);

    // t = m 2^e, m in [sqrt(1/2), sqrt(2)); a subnormal t is scaled first.
    const auto subnormal = Ops::less(t, Ops::splat(0x1p-1022));
    const V scaled = Ops::select(subnormal, t * Ops::splat(0x1p64), t);
    V e = Ops::exponentField(scaled) -
          Ops::select(subnormal, Ops::splat(1023.0 + 64.0), Ops::splat(1023.0));
    V m = Ops::mantissa(scaled);
    const auto above = Ops::less(Ops::splat(0x1.6a09e667f3bcdp+0), m);
    m = Ops::select(above, m * half, m);
    e = Ops::select(above, e + one, e);

    // The start: log t to 1e-11, then x0.
    const V s = (m - one) / (m + one);
    const V s2 = s * s;
    const V logT = Ops::mulAdd(
        e, Ops::splat(kLn2High),
        Ops::mulAdd(e, Ops::splat(kLn2Low),
                    s * Ops::mulAdd(s2, polynomial<Ops>(s2, kLogNumerator), Ops::splat(2.0))));
    const V x0 =
        rational<Ops>(Ops::sqrt(logT * Ops::splat(-2.0)), kStartNumerator, kStartDenominator);
    const V a = Ops::keepBits(x0, kHigh26);

    // exp(a^2 / 2 + ln sqrt(2 pi)) = 2^k exp(w): a^2 / 2 and k ln2High are exact and within a
    // factor of two of each other, so is their difference, and adding the high part of the
    // logarithm to it is exact too.
    const V h = a * a * half;
    const V magic = Ops::splat(0x1.8p52);  // rounds to an integer
    const V k = ((h + Ops::splat(kLogSqrt2PiHigh)) * Ops::splat(kInverseLn2) + magic) - magic;
    const V w = ((h - k * Ops::splat(kLn2High)) + Ops::splat(kLogSqrt2PiHigh)) +
                Ops::mulAdd(k, Ops::splat(-kLn2Low), Ops::splat(kLogSqrt2PiLow));
    const V expW = Ops::mulAdd(w * w, polynomial<Ops>(w, kExpNumerator), w);  // exp(w) - 1
    const V scale = Ops::powerOfTwo(e + k);

    // d = M(a) - m 2^(e + k) (1 + expW): m scale is exact and within a factor of two of M(a).
    const V u = a - Ops::splat(kMillsOrigin);
    const V mills = Ops::splat(kMillsAtOrigin) +
                    Ops::mulAdd(u, rational<Ops>(u, kMillsNumerator, kMillsDenominator),
                                Ops::splat(kMillsAtOriginLow));
    const V d = Ops::mulAdd(m * expW, -scale, mills - m * scale);
    const V cubic = Ops::mulAdd(a * a, Ops::splat(1.0 / 3.0), Ops::splat(1.0 / 6.0));
    const V x = a + Ops::mulAdd(d * d, Ops::mulAdd(d, cubic, a * half), d);

    const V z = Ops::select(lower, -x, x);
    const V edge =
        Ops::select(Ops::equal(p, zero), Ops::splat(-kInfinity),
                    Ops::select(Ops::equal(p, one), Ops::splat(kInfinity), Ops::splat(kNaN)));
    return Ops::select(Ops::less(zero, t), z, edge);
}

// Whether lanes are central (NaN is not).
template <class Ops>
[[gnu::always_inline]] inline auto isCentral(typename Ops::V p) noexcept {
    const typename Ops::V d = p - Ops::splat(0.5);
    constexpr double kLimit = Ops::kFused ? kWideCentralLimit : kCentralLimit;
    return Ops::lessEqual(Ops::keepBits(d, ~(std::uint64_t{1} << 63)), Ops::splat(kLimit));
}

// Two of a path's vectors side by side, as one of twice the lanes: two chains of every operation,
// which the processor overlaps (one chain of a rational function, or of the tail's steps, alone
// waits on the latency of each operation). Two named members, not an array, so that both stay
// in registers.
template <class One>
struct Twice {
    typename One::V a;
    typename One::V b;
    friend Twice operator+(Twice x, Twice y) noexcept { return {x.a + y.a, x.b + y.b}; }
    friend Twice operator-(Twice x, Twice y) noexcept { return {x.a - y.a, x.b - y.b}; }
    friend Twice operator*(Twice x, Twice y) noexcept { return {x.a * y.a, x.b * y.b}; }
    friend Twice operator/(Twice x, Twice y) noexcept { return {x.a / y.a, x.b / y.b}; }
    friend Twice operator-(Twice x) noexcept { return {-x.a, -x.b}; }
};

template <class One>
struct TwiceMask {
    typename One::Mask a;
    typename One::Mask b;
};

template <class One>
struct TwiceOps {
    using V = Twice<One>;
    using Mask = TwiceMask<One>;
    static constexpr bool kFused = One::kFused;
    static constexpr unsigned kWidth = 2 * One::kWidth;
    static V splat(double x) noexcept { return {One::splat(x), One::splat(x)}; }
    static V load(const double* p) noexcept { return {One::load(p), One::load(p + One::kWidth)}; }
    static void store(double* p, V x) noexcept {
        One::store(p, x.a);
        One::store(p + One::kWidth, x.b);
    }
    static V mulAdd(V x, V y, V c) noexcept {
        return {One::mulAdd(x.a, y.a, c.a), One::mulAdd(x.b, y.b, c.b)};
    }
    static V sqrt(V x) noexcept { return {One::sqrt(x.a), One::sqrt(x.b)}; }
    static V keepBits(V x, std::uint64_t mask) noexcept {
        return {One::keepBits(x.a, mask), One::keepBits(x.b, mask)};
    }
    static V exponentField(V x) noexcept {
        return {One::exponentField(x.a), One::exponentField(x.b)};
    }
    static V mantissa(V x) noexcept { return {One::mantissa(x.a), One::mantissa(x.b)}; }
    static V powerOfTwo(V j) noexcept { return {One::powerOfTwo(j.a), One::powerOfTwo(j.b)}; }
    static Mask less(V x, V y) noexcept { return {One::less(x.a, y.a), One::less(x.b, y.b)}; }
    static Mask lessEqual(V x, V y) noexcept {
        return {One::lessEqual(x.a, y.a), One::lessEqual(x.b, y.b)};
    }
    static Mask equal(V x, V y) noexcept { return {One::equal(x.a, y.a), One::equal(x.b, y.b)}; }
    static V select(Mask m, V x, V y) noexcept {
        return {One::select(m.a, x.a, y.a), One::select(m.b, x.b, y.b)};
    }
    static unsigned list(V x, unsigned at, double* values, std::uint32_t* listed) noexcept {
        const unsigned n = One::list(x.a, at, values, listed);
        return n + One::list(x.b, at + One::kWidth, values + n, listed + n);
    }
};

// ndtri over an array with vectors of Ops::kWidth lanes. Ops also gives load and store, and
//   unsigned list(V x, unsigned at, double* values, std::uint32_t* listed):
// which appends the lanes of x that are not central (and no lane past `count`, which a short last
// vector pads) to `values`, their positions at + lane to `listed`, and returns how many; it may
// write up to kWidth entries past those. Every vector takes the central formula; the listed lanes
// (with their value: the output may be the input) go through the tail formula together, kWidth
// at a time (TailOps::kWidth, which may be wider: the tail's chain of steps is long, and more
// vectors side by side hide its latency). A short last vector and a short last group are padded,
// so every value takes the same formula in the same lanes' code.
template <class Ops, class TailOps = Ops>
void run(const double* p, double* z, std::uint64_t count) noexcept {
    using V = typename Ops::V;
    constexpr unsigned kWidth = Ops::kWidth;
    constexpr unsigned kTailWidth = TailOps::kWidth;
    constexpr unsigned kBlock = 512;
    constexpr unsigned kSlack = kWidth > kTailWidth ? kWidth : kTailWidth;
    std::uint32_t listed[kBlock + kSlack];
    double values[kBlock + kSlack];
    for (std::uint64_t start = 0; start < count; start += kBlock) {
        const auto n = static_cast<unsigned>(count - start < kBlock ? count - start : kBlock);
        const double* in = p + start;
        double* out = z + start;
        unsigned tails = 0;
        unsigned i = 0;
        for (; i + kWidth <= n; i += kWidth) {
            const V x = Ops::load(in + i);
            tails += Ops::list(x, i, values + tails, listed + tails);
            Ops::store(out + i, central<Ops>(x));
        }
        if (i < n) {
            double lane[kWidth];
            for (unsigned j = 0; j < kWidth; ++j) {
                lane[j] = i + j < n ? in[i + j] : 0.5;  // 1/2 is central: never listed
            }
            const V x = Ops::load(lane);
            tails += Ops::list(x, i, values + tails, listed + tails);
            Ops::store(lane, central<Ops>(x));
            for (unsigned j = 0; i + j < n; ++j) {
                out[i + j] = lane[j];
            }
        }
        for (unsigned j = tails; j % kTailWidth != 0; ++j) {
            values[j] = 0.25;  // padding, never written out
        }
        for (unsigned t = 0; t < tails; t += kTailWidth) {
            double lane[kTailWidth];
            TailOps::store(lane, tail<TailOps>(TailOps::load(values + t)));
            for (unsigned j = 0; j < kTailWidth && t + j < tails; ++j) {
                out[listed[t + j]] = lane[j];
            }
        }
    }
}

}  // namespace sobol::internal::normal_quantile
