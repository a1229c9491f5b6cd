#include "estimators/intervals.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "estimators/internal/shown_number.hpp"
#include "estimators/student_t.hpp"

namespace sobol::estimators {

namespace {

using internal::shown;

void checkConfidence(double confidence) {
    if (!(confidence > 0.0 && confidence < 1.0)) {
        throw std::invalid_argument("the confidence must lie in (0, 1), got " + shown(confidence));
    }
}

// Every estimate finite, and at least `least` of them for the interval `name`.
void checkEstimates(std::span<const double> estimates, std::size_t least, std::string_view name) {
    if (estimates.size() < least) {
        throw std::invalid_argument("the " + std::string(name) + " interval needs at least " +
                                    std::to_string(least) + " replicas, got " +
                                    std::to_string(estimates.size()));
    }
    for (std::size_t r = 0; r < estimates.size(); ++r) {
        if (!std::isfinite(estimates[r])) {
            throw std::invalid_argument("the estimate of replica " + std::to_string(r) +
                                        " is not finite: " + shown(estimates[r]));
        }
    }
}

double meanOf(std::span<const double> values) {
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    return sum / static_cast<double>(values.size());
}

// The sample variance (divisor R - 1), in two passes.
double varianceOf(std::span<const double> values, double mean) {
    double sum = 0.0;
    for (const double value : values) {
        sum += (value - mean) * (value - mean);
    }
    return sum / static_cast<double>(values.size() - 1);
}

// 1 - 2 P(B <= l - 1), B ~ Binomial(R, 1/2), for l = 1 .. R / 2 in turn: the terms C(R, j) 2^-R
// through their logarithms (2^-R alone underflows for R > 1074).
class MedianCoverage {
  public:
    explicit MedianCoverage(std::size_t replicas)
        : replicas_(static_cast<double>(replicas)),
          logTerm_(-replicas_ * std::log(2.0)),
          below_(std::exp(logTerm_)) {}

    // The coverage of rank l, then moves to rank l + 1.
    double next() {
        const double coverage = 1.0 - 2.0 * below_;
        logTerm_ += std::log((replicas_ - j_) / (j_ + 1.0));
        j_ += 1.0;
        below_ += std::exp(logTerm_);
        return coverage;
    }

  private:
    double replicas_;
    double logTerm_;  // ln of C(R, j) 2^-R
    double below_;    // P(B <= j)
    double j_ = 0.0;
};

// The estimates on [0, 1] by the bounds, which must be finite with a < b and hold every estimate
// (a mean of values within the bounds may pass them by a rounding, which is taken back).
std::vector<double> scaledToBounds(std::span<const double> estimates, Bounds bounds,
                                   std::string_view name, std::size_t least) {
    if (!(std::isfinite(bounds.lower) && std::isfinite(bounds.upper) &&
          bounds.lower < bounds.upper)) {
        throw std::invalid_argument("the bounds must be finite with a < b, got [" +
                                    shown(bounds.lower) + ", " + shown(bounds.upper) + "]");
    }
    checkEstimates(estimates, least, name);
    const double range = bounds.upper - bounds.lower;
    const double slack = 1e-12;
    std::vector<double> scaled(estimates.size());
    for (std::size_t r = 0; r < estimates.size(); ++r) {
        const double z = (estimates[r] - bounds.lower) / range;
        if (z < -slack || z > 1.0 + slack) {
            throw std::invalid_argument("the estimate of replica " + std::to_string(r) + ", " +
                                        shown(estimates[r]) + ", lies outside the bounds [" +
                                        shown(bounds.lower) + ", " + shown(bounds.upper) +
                                        "]: the bounds must hold every value of the integrand");
        }
        scaled[r] = std::clamp(z, 0.0, 1.0);
    }
    return scaled;
}

// An interval of the scaled estimates back on [a, b].
Interval unscaled(double estimate, double lower, double upper, Bounds bounds) {
    const double range = bounds.upper - bounds.lower;
    return {bounds.lower + range * estimate, bounds.lower + range * lower,
            bounds.lower + range * upper};
}

}  // namespace

const IntervalKindInfo& intervalKindInfo(IntervalKind kind) {
    for (const IntervalKindInfo& info : kIntervalKinds) {
        if (info.kind == kind) {
            return info;
        }
    }
    throw std::invalid_argument("unknown interval kind");
}

const IntervalKindInfo* intervalKindNamed(std::string_view name) {
    for (const IntervalKindInfo& info : kIntervalKinds) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::size_t leastMedianReplicas(double confidence) {
    checkConfidence(confidence);
    std::size_t replicas = 2;
    while (1.0 - std::ldexp(1.0, 1 - static_cast<int>(replicas)) < confidence) {
        ++replicas;
    }
    return replicas;
}

MedianRanks medianRanks(std::size_t replicas, double confidence) {
    const std::size_t least = leastMedianReplicas(confidence);
    if (replicas < least) {
        throw std::invalid_argument("the median interval at confidence " + shown(confidence) +
                                    " needs at least " + std::to_string(least) + " replicas, got " +
                                    std::to_string(replicas));
    }
    MedianCoverage coverage(replicas);
    MedianRanks ranks{1, replicas, coverage.next()};
    while (2 * (ranks.lower + 1) <= replicas) {
        const double wider = coverage.next();
        if (wider < confidence) {
            break;
        }
        ranks = {ranks.lower + 1, replicas - ranks.lower, wider};
    }
    return ranks;
}

Interval studentTInterval(std::span<const double> estimates, double confidence) {
    checkConfidence(confidence);
    checkEstimates(estimates, 2, "t");
    const double mean = meanOf(estimates);
    const double replicas = static_cast<double>(estimates.size());
    const double quantile = studentTQuantile(0.5 + 0.5 * confidence, replicas - 1.0);
    const double half = quantile * std::sqrt(varianceOf(estimates, mean) / replicas);
    return {mean, mean - half, mean + half};
}

Interval medianInterval(std::span<const double> estimates, double confidence) {
    checkConfidence(confidence);
    const MedianRanks ranks = medianRanks(estimates.size(), confidence);
    checkEstimates(estimates, 1, "median");
    std::vector<double> sorted(estimates.begin(), estimates.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t count = sorted.size();
    const double median =
        count % 2 == 1 ? sorted[count / 2] : 0.5 * (sorted[count / 2 - 1] + sorted[count / 2]);
    return {median, sorted[ranks.lower - 1], sorted[ranks.upper - 1]};
}

Interval bernsteinInterval(std::span<const double> estimates, double confidence, Bounds bounds) {
    checkConfidence(confidence);
    const std::vector<double> scaled = scaledToBounds(estimates, bounds, "bernstein", 2);
    const double replicas = static_cast<double>(scaled.size());
    const double mean = meanOf(scaled);
    const double logTerm = std::log(4.0 / (1.0 - confidence));
    const double half = std::sqrt(2.0 * varianceOf(scaled, mean) * logTerm / replicas) +
                        7.0 * logTerm / (3.0 * (replicas - 1.0));
    return unscaled(mean, std::max(0.0, mean - half), std::min(1.0, mean + half), bounds);
}

Interval bettingInterval(std::span<const double> estimates, double confidence, Bounds bounds) {
    checkConfidence(confidence);
    const std::vector<double> scaled = scaledToBounds(estimates, bounds, "betting", 1);
    const double replicas = static_cast<double>(scaled.size());
    // The predictable plug-in stakes, before their cut at 1 / (2m) or 1 / (2 (1-m)): from the
    // running mean and variance of the estimates before each, started at 1/2 and 1/4.
    const double logTerm = std::log(2.0 / (1.0 - confidence));
    std::vector<double> stakes(scaled.size());
    double sum = 0.5;
    double squares = 0.25;
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        const double variance = squares / static_cast<double>(i + 1);
        stakes[i] = std::sqrt(2.0 * logTerm / (replicas * variance));
        sum += scaled[i];
        const double runningMean = sum / static_cast<double>(i + 2);
        squares += (scaled[i] - runningMean) * (scaled[i] - runningMean);
    }
    // ln of the capital of the gambler on "above m" (sign +1) or on "below m" (sign -1): the
    // first falls with m, the second rises, so each crosses the threshold once.
    const auto logCapital = [&](double m, double sign) {
        const double cut = 0.5 / (sign > 0 ? m : 1.0 - m);
        double total = 0.0;
        for (std::size_t i = 0; i < scaled.size(); ++i) {
            total += std::log1p(sign * std::min(stakes[i], cut) * (scaled[i] - m));
        }
        return total;
    };
    // Hedged with half the wealth on each side: m is out when a half grows past 1 / (1-c).
    const double threshold = std::log(2.0 / (1.0 - confidence));
    // Where a gambler's capital crosses the threshold, between the mean (where it is lowest, in
    // practice below it) and the end of [0, 1] on the gambler's side: regula falsi with the
    // Illinois rule on the capital's logarithm, which is monotone in m, to a bracket of 1e-13;
    // the end inside the interval is kept.
    const double mean = meanOf(scaled);
    const auto crossing = [&](double sign) {
        double outside = sign > 0 ? 0.0 : 1.0;
        double atOutside = logCapital(outside, sign) - threshold;
        if (atOutside < 0.0) {
            return outside;
        }
        double inside = mean;
        double atInside = logCapital(inside, sign) - threshold;
        if (atInside >= 0.0) {
            return mean;
        }
        int kept = 0;  // which end stayed last time: +1 the outside, -1 the inside
        for (int step = 0; step < 200 && std::fabs(inside - outside) > 1e-13; ++step) {
            double next = inside - atInside * (inside - outside) / (atInside - atOutside);
            if (!(next > std::min(inside, outside) && next < std::max(inside, outside))) {
                next = 0.5 * (inside + outside);
            }
            const double atNext = logCapital(next, sign) - threshold;
            if (atNext >= 0.0) {
                outside = next;
                atOutside = atNext;
                atInside *= kept == -1 ? 0.5 : 1.0;
                kept = -1;
            } else {
                inside = next;
                atInside = atNext;
                atOutside *= kept == 1 ? 0.5 : 1.0;
                kept = 1;
            }
        }
        return inside;
    };
    const double lower = std::min(crossing(1.0), mean);
    const double upper = std::max(crossing(-1.0), mean);
    return unscaled(mean, lower, upper, bounds);
}

Interval replicateInterval(IntervalKind kind, std::span<const double> estimates, double confidence,
                           std::optional<Bounds> bounds) {
    switch (kind) {
        case IntervalKind::kStudentT:
            return studentTInterval(estimates, confidence);
        case IntervalKind::kMedian:
            return medianInterval(estimates, confidence);
        case IntervalKind::kBernstein:
            if (!bounds) {
                throw std::invalid_argument(
                    "the bernstein interval needs the integrand's bounds [a, b]");
            }
            return bernsteinInterval(estimates, confidence, *bounds);
        case IntervalKind::kBetting:
            if (!bounds) {
                throw std::invalid_argument(
                    "the betting interval needs the integrand's bounds [a, b]");
            }
            return bettingInterval(estimates, confidence, *bounds);
    }
    throw std::invalid_argument("unknown interval kind");
}

std::vector<Interval> replicateIntervals(IntervalKind kind, std::span<const double> estimates,
                                         std::size_t integrands, double confidence,
                                         std::span<const Bounds> bounds) {
    if (integrands == 0 || estimates.size() % integrands != 0) {
        throw std::invalid_argument(
            "the estimates must be R x k with k >= 1: " + std::to_string(estimates.size()) +
            " values for k = " + std::to_string(integrands));
    }
    if (bounds.size() > 1 && bounds.size() != integrands) {
        throw std::invalid_argument("the bounds must be one pair or one per integrand (" +
                                    std::to_string(integrands) + "), got " +
                                    std::to_string(bounds.size()));
    }
    const std::size_t replicas = estimates.size() / integrands;
    std::vector<double> column(replicas);
    std::vector<Interval> intervals;
    intervals.reserve(integrands);
    for (std::size_t j = 0; j < integrands; ++j) {
        for (std::size_t r = 0; r < replicas; ++r) {
            column[r] = estimates[r * integrands + j];
        }
        std::optional<Bounds> these;
        if (!bounds.empty()) {
            these = bounds[bounds.size() == 1 ? 0 : j];
        }
        intervals.push_back(replicateInterval(kind, column, confidence, these));
    }
    return intervals;
}

}  // namespace sobol::estimators
