#include "estimators/student_t.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace sobol::estimators {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The shortest text that reads back as `value` ("0.95", "1e-09", "nan").
std::string shown(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

// ln Gamma(x) for x > 0 by Lanczos' series (g = 7, nine terms), within about 2e-15 relative;
// below 1/2 through Gamma(x) = Gamma(x + 1) / x. (The C library's lgamma writes the global
// signgam, which would make these functions unsafe from many threads.)
double lnGamma(double x) {
    if (x < 0.5) {
        return lnGamma(x + 1.0) - std::log(x);
    }
    static constexpr std::array<double, 9> kCoefficients = {
        0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
        771.32342877765313,   -176.61502916214059,   12.507343278686905,
        -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
    const double z = x - 1.0;
    double sum = kCoefficients[0];
    for (std::size_t i = 1; i < kCoefficients.size(); ++i) {
        sum += kCoefficients[i] / (z + static_cast<double>(i));
    }
    const double t = z + 7.5;
    return 0.5 * std::log(2.0 * kPi) + (z + 0.5) * std::log(t) - t + std::log(sum);
}

// ln Gamma(x) - ((x - 1/2) ln x - x + ln(2 pi) / 2), Stirling's series to x^-9, for x >= 10
// (the next term is below 2e-14 there).
double stirlingRest(double x) {
    const double w = 1.0 / (x * x);
    return (1.0 / 12 - w * (1.0 / 360 - w * (1.0 / 1260 - w * (1.0 / 1680 - w / 1188)))) / x;
}

// ln B(a, b). Where an argument is large, ln Gamma(big) - ln Gamma(big + small) through
// log1p(small / big), not the difference of two large logarithms that would lose its digits.
double lnBeta(double a, double b) {
    const double small = a < b ? a : b;
    const double big = a < b ? b : a;
    constexpr double kLarge = 10.0;
    if (big < kLarge) {
        return lnGamma(a) + lnGamma(b) - lnGamma(a + b);
    }
    const double sum = small + big;
    const double bigPart = -(big - 0.5) * std::log1p(small / big) + stirlingRest(big) -
                           stirlingRest(sum);  // with -small ln(sum) + small, below
    if (small < kLarge) {
        return lnGamma(small) + bigPart - small * std::log(sum) + small;
    }
    // Both large: ln Gamma(small) by Stirling as well, its (small - 1/2) ln small - small ln sum
    // as -ln(small) / 2 - small log1p(big / small).
    return 0.5 * std::log(2.0 * kPi) - 0.5 * std::log(small) - small * std::log1p(big / small) +
           bigPart + stirlingRest(small);
}

// The continued fraction of I_x(a, b) (modified Lentz), which converges fast for
// x < (a + 1) / (a + b + 2): I_x(a, b) = x^a y^b / (a B(a, b)) / (1 + d1 / (1 + d2 / ...)) with
// d_2m = m (b - m) x / ((a + 2m - 1)(a + 2m)), d_2m+1 = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m
// + 1)). y = 1 - x is given separately, so that a y near 0 keeps its digits.
double betaFraction(double a, double b, double x) {
    constexpr double kTiny = 1e-300;
    constexpr double kEpsilon = 1e-16;
    constexpr int kMaxTerms = 100000;
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    d = 1.0 / (std::fabs(d) < kTiny ? kTiny : d);
    double fraction = d;
    for (int m = 1; m <= kMaxTerms; ++m) {
        const double dm = static_cast<double>(m);
        for (int half = 0; half < 2; ++half) {
            const double term =
                half == 0 ? dm * (b - dm) * x / ((a + 2.0 * dm - 1.0) * (a + 2.0 * dm))
                          : -(a + dm) * (a + b + dm) * x / ((a + 2.0 * dm) * (a + 2.0 * dm + 1.0));
            d = 1.0 + term * d;
            d = 1.0 / (std::fabs(d) < kTiny ? kTiny : d);
            c = 1.0 + term / c;
            if (std::fabs(c) < kTiny) {
                c = kTiny;
            }
            const double step = c * d;
            fraction *= step;
            if (half == 1 && std::fabs(step - 1.0) < kEpsilon) {
                return fraction;
            }
        }
    }
    return fraction;  // not reached for the a, b of the package's uses
}

// I_x(a, b) with y = 1 - x given exactly by the caller.
double incompleteBeta(double a, double b, double x, double y) {
    if (x <= 0.0) {
        return 0.0;
    }
    if (y <= 0.0) {
        return 1.0;
    }
    const double logFront = a * std::log(x) + b * std::log(y) - lnBeta(a, b);
    if (x < (a + 1.0) / (a + b + 2.0)) {
        return std::exp(logFront) * betaFraction(a, b, x) / a;
    }
    return 1.0 - std::exp(logFront) * betaFraction(b, a, y) / b;
}

void checkDof(double dof) {
    if (!(dof > 0.0)) {
        throw std::invalid_argument("the degrees of freedom must be above 0, got " + shown(dof));
    }
}

// P(T > t) for t >= 0, and its density there.
double upperTail(double t, double dof) {
    const double t2 = t * t;
    if (std::isinf(t2)) {
        return 0.0;
    }
    return 0.5 * incompleteBeta(dof / 2.0, 0.5, dof / (dof + t2), t2 / (dof + t2));
}

double density(double t, double dof) {
    const double logDensity = lnGamma((dof + 1.0) / 2.0) - lnGamma(dof / 2.0) -
                              0.5 * std::log(dof * kPi) -
                              (dof + 1.0) / 2.0 * std::log1p(t * t / dof);
    return std::exp(logDensity);
}

}  // namespace

double regularizedIncompleteBeta(double a, double b, double x) {
    if (!(a > 0.0)) {
        throw std::invalid_argument("a must be above 0, got " + shown(a));
    }
    if (!(b > 0.0)) {
        throw std::invalid_argument("b must be above 0, got " + shown(b));
    }
    if (!(x >= 0.0 && x <= 1.0)) {
        throw std::invalid_argument("x must lie in [0, 1], got " + shown(x));
    }
    return incompleteBeta(a, b, x, 1.0 - x);
}

double studentTCdf(double t, double dof) {
    checkDof(dof);
    if (std::isnan(t)) {
        throw std::invalid_argument("t must not be NaN");
    }
    const double tail = upperTail(std::fabs(t), dof);
    return t >= 0.0 ? 1.0 - tail : tail;
}

double studentTQuantile(double p, double dof) {
    checkDof(dof);
    if (!(p > 0.0 && p < 1.0)) {
        throw std::invalid_argument("p must lie in (0, 1), got " + shown(p));
    }
    if (p == 0.5) {
        return 0.0;
    }
    // The t >= 0 whose upper tail is q = min(p, 1 - p), by Newton's steps on ln P(T > t) - ln q
    // (nearly linear in t out in the tail), kept inside a bracket that bisects where a step
    // would leave it.
    const double q = p < 0.5 ? p : 1.0 - p;
    const double logQ = std::log(q);
    double low = 0.0;
    double high = 1.0;
    while (upperTail(high, dof) > q) {
        low = high;
        high *= 2.0;
        if (std::isinf(high)) {
            return p < 0.5 ? -std::numeric_limits<double>::max()
                           : std::numeric_limits<double>::max();
        }
    }
    double t = 0.5 * (low + high);
    for (int step = 0; step < 200; ++step) {
        const double tail = upperTail(t, dof);
        if (tail > q) {
            low = t;
        } else {
            high = t;
        }
        // d/dt ln P(T > t) = -density / tail.
        double next = t + (std::log(tail) - logQ) * tail / density(t, dof);
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        if (std::fabs(next - t) <= 1e-15 * t || high - low <= 1e-15 * high) {
            t = next;
            break;
        }
        t = next;
    }
    return p < 0.5 ? -t : t;
}

}  // namespace sobol::estimators
