// Confidence intervals from the estimates of independent replicates of a randomized rule (R
// randomized point sets, each giving one estimate of the same integral). What each interval
// assumes, and what it then guarantees:
//
//   t          Student's t on the replicates' mean: mean +- t_{(1+c)/2, R-1} s / sqrt(R), with s
//              the sample standard deviation. Exact coverage c when the estimates are normal;
//              otherwise close to c as the estimates approach normality (a scrambled net's
//              estimate does as n grows). R >= 2.
//   median     the sample median, between the order statistics X_(l) and X_(R+1-l), l the
//              largest rank with 1 - 2 P(B <= l - 1) >= c for B ~ Binomial(R, 1/2). Holds the
//              estimates' median with probability at least c for every distribution, whatever
//              R; it holds the integral as far as the median of the estimates is near it, which
//              is so for the linear scrambles (not the nested uniform one). R at least the
//              least R of medianRanks.
//   bernstein  an empirical-Bernstein interval (Maurer & Pontil's bound, each side at (1-c)/2)
//              for estimates known to lie in [a, b]: with the estimates scaled to [0, 1], mean
//              +- (sqrt(2 V ln(4 / (1-c)) / R) + 7 ln(4 / (1-c)) / (3 (R - 1))) times (b - a),
//              V the sample variance, cut to [a, b]. Coverage at least c for every R >= 2 and
//              every distribution on [a, b]. Its second term does not shrink with the points of
//              a replicate, only with R.
//   betting    Waudby-Smith and Ramdas' hedged betting interval for estimates known to lie in
//              [a, b]: scaled to [0, 1], the means m at which neither of two gamblers, betting
//              on the estimates in the replicas' order that the mean is above m (below m),
//              turns 1 into 2 / (1-c). Their stakes are the predictable plug-in
//              min(sqrt(2 ln(2 / (1-c)) / (R s_{i-1}^2)), 1 / (2m)) (1 / (2 (1-m)) for the other),
//              s_{i-1}^2 the running variance of the estimates before the i-th. Coverage at
//              least c for every R >= 1 and every distribution on [a, b] (each capital is a
//              nonnegative martingale at the true mean, so Ville's inequality bounds it); much
//              narrower than the Bernstein interval for few replicas. The estimate is the mean.
//
// Every kind is one entry of kIntervalKinds; each function refuses bad input with
// std::invalid_argument that names the argument and its bound (a confidence outside (0, 1), too
// few replicas, an estimate that is not finite or lies outside the bounds). All of them are
// pure functions, safe from many threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sobol::estimators {

enum class IntervalKind : unsigned char { kStudentT, kMedian, kBernstein, kBetting };

struct IntervalKindInfo {
    IntervalKind kind;
    std::string_view name;  // as the package and the command spell it
    bool needsBounds;       // the integrand's bounds [a, b] are required
    // Only for linear scrambles: the median of nested uniform scrambles need not be near the
    // integral, so an interval about it would not cover.
    bool linearScramblesOnly;
    std::string_view assumption;  // one line for help texts and errors
};

inline constexpr std::array<IntervalKindInfo, 4> kIntervalKinds = {{
    {IntervalKind::kStudentT, "t", false, false,
     "Student t on the replicates' mean: the estimates near normal"},
    {IntervalKind::kMedian, "median", false, true,
     "the replicates' median between two order statistics: a linear scramble"},
    {IntervalKind::kBernstein, "bernstein", true, false,
     "empirical Bernstein: finite-sample coverage for an integrand within bounds [a, b]"},
    {IntervalKind::kBetting, "betting", true, false,
     "hedged betting: finite-sample coverage for an integrand within bounds [a, b]"},
}};

// The entry of `kind`, and the entry named `name` (nullptr when none is).
const IntervalKindInfo& intervalKindInfo(IntervalKind kind);
const IntervalKindInfo* intervalKindNamed(std::string_view name);

// An interval [lower, upper] about an estimate.
struct Interval {
    double estimate;
    double lower;
    double upper;

    double halfWidth() const { return 0.5 * (upper - lower); }
};

// The bounds [lower, upper] that an integrand's every value (so every estimate) lies in.
struct Bounds {
    double lower;
    double upper;
};

// The ranks (1-based) of the median interval of R replicas at `confidence`, and its coverage,
// 1 - 2 P(B <= lower - 1) >= confidence.
struct MedianRanks {
    std::size_t lower;
    std::size_t upper;  // R + 1 - lower
    double coverage;
};

// The least R whose median interval reaches `confidence`: 1 - 2^(1-R) >= confidence.
std::size_t leastMedianReplicas(double confidence);
// The ranks for R >= leastMedianReplicas(confidence) replicas (fewer are refused, naming the
// least R).
MedianRanks medianRanks(std::size_t replicas, double confidence);

Interval studentTInterval(std::span<const double> estimates, double confidence);
Interval medianInterval(std::span<const double> estimates, double confidence);
Interval bernsteinInterval(std::span<const double> estimates, double confidence, Bounds bounds);
Interval bettingInterval(std::span<const double> estimates, double confidence, Bounds bounds);

// The interval of `kind`; `bounds` is required by the kinds that need it and ignored by others.
Interval replicateInterval(IntervalKind kind, std::span<const double> estimates, double confidence,
                           std::optional<Bounds> bounds = std::nullopt);

// One interval per integrand for R replicas of k integrands at once: estimate j of replica r at
// estimates[r * k + j] (R x k, row-major). `bounds` holds one pair for all integrands or one
// per integrand (empty when the kind needs none).
std::vector<Interval> replicateIntervals(IntervalKind kind, std::span<const double> estimates,
                                         std::size_t integrands, double confidence,
                                         std::span<const Bounds> bounds = {});

}  // namespace sobol::estimators
