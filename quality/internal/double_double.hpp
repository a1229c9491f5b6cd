// Double-double arithmetic: a value as the unevaluated sum hi + lo of two doubles, |lo| at most
// half an ulp of hi, about 106 bits. Plain operations only (no fused multiply-add), so the
// results are the same on every instruction path. The operations are templates over the number
// type T: double, or a vector type of the pair sums' paths (pair_row.hpp), which makes the same
// operations on each of its lanes and so the same bits lane by lane. A path's source file must
// use them on its own vector type only, never on double (whose instances are the baseline's).
#pragma once

namespace sobol::quality::internal {

template <class T>
struct DoubleDoubleOf {
    T hi;
    T lo;
};

using DoubleDouble = DoubleDoubleOf<double>;

// A constant of type T: the double itself, or a vector type's broadcast.
template <class T>
struct Splat {
    static T of(double x) noexcept { return T::broadcast(x); }
};

template <>
struct Splat<double> {
    static double of(double x) noexcept { return x; }
};

// a + b exactly, as the rounded sum and its error.
template <class T>
inline DoubleDoubleOf<T> twoSum(T a, T b) noexcept {
    const T s = a + b;
    const T bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly (Dekker's product, by splitting each factor into halves of 26 bits).
template <class T>
inline DoubleDoubleOf<T> twoProduct(T a, T b) noexcept {
    const T split = Splat<T>::of(134217729.0);  // 2^27 + 1
    const T ca = split * a;
    const T ah = ca - (ca - a);
    const T al = a - ah;
    const T cb = split * b;
    const T bh = cb - (cb - b);
    const T bl = b - bh;
    const T p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

template <class T>
inline DoubleDoubleOf<T> normalized(T hi, T lo) noexcept {
    const T s = hi + lo;
    return {s, lo - (s - hi)};
}

template <class T>
inline DoubleDoubleOf<T> operator+(DoubleDoubleOf<T> a, DoubleDoubleOf<T> b) noexcept {
    const DoubleDoubleOf<T> s = twoSum(a.hi, b.hi);
    const DoubleDoubleOf<T> t = twoSum(a.lo, b.lo);
    DoubleDoubleOf<T> r = normalized(s.hi, s.lo + t.hi);
    return normalized(r.hi, r.lo + t.lo);
}

template <class T>
inline DoubleDoubleOf<T> operator-(DoubleDoubleOf<T> a) noexcept {
    return {-a.hi, -a.lo};
}

template <class T>
inline DoubleDoubleOf<T> operator-(DoubleDoubleOf<T> a, DoubleDoubleOf<T> b) noexcept {
    return a + -b;
}

template <class T>
inline DoubleDoubleOf<T> operator*(DoubleDoubleOf<T> a, DoubleDoubleOf<T> b) noexcept {
    const DoubleDoubleOf<T> p = twoProduct(a.hi, b.hi);
    return normalized(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble operator/(DoubleDouble a, double b) noexcept {
    const double q1 = a.hi / b;
    const DoubleDouble p = twoProduct(q1, b);
    const double q2 = ((a.hi - p.hi) - p.lo + a.lo) / b;
    return normalized(q1, q2);
}

}  // namespace sobol::quality::internal
