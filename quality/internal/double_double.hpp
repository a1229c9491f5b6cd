// Double-double arithmetic: a value as the unevaluated sum hi + lo of two doubles, |lo| at most
// half an ulp of hi, about 106 bits. Plain operations only (no fused multiply-add), so the
// results are the same on every instruction path.
#pragma once

namespace sobol::quality::internal {

struct DoubleDouble {
    double hi = 0;
    double lo = 0;
};

// a + b exactly, as the rounded sum and its error.
inline DoubleDouble twoSum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly (Dekker's product, by splitting each factor into halves of 26 bits).
inline DoubleDouble twoProduct(double a, double b) noexcept {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ca = kSplit * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplit * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DoubleDouble normalized(double hi, double lo) noexcept {
    const double s = hi + lo;
    return {s, lo - (s - hi)};
}

inline DoubleDouble operator+(DoubleDouble a, DoubleDouble b) noexcept {
    const DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    DoubleDouble r = normalized(s.hi, s.lo + t.hi);
    return normalized(r.hi, r.lo + t.lo);
}

inline DoubleDouble operator-(DoubleDouble a) noexcept {
    return {-a.hi, -a.lo};
}

inline DoubleDouble operator-(DoubleDouble a, DoubleDouble b) noexcept {
    return a + -b;
}

inline DoubleDouble operator*(DoubleDouble a, DoubleDouble b) noexcept {
    const DoubleDouble p = twoProduct(a.hi, b.hi);
    return normalized(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble operator/(DoubleDouble a, double b) noexcept {
    const double q1 = a.hi / b;
    const DoubleDouble p = twoProduct(q1, b);
    const double q2 = ((a.hi - p.hi) - p.lo + a.lo) / b;
    return normalized(q1, q2);
}

}  // namespace sobol::quality::internal
