#include "estimators/intervals.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "estimators/student_t.hpp"

namespace sobol::estimators {

namespace {

// The shortest text that reads back as `value` ("0.95", "1e-09", "nan").
std::string shown(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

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
    if (!(std::isfinite(bounds.lower) && std::isfinite(bounds.upper) &&
          bounds.lower < bounds.upper)) {
        throw std::invalid_argument("the bounds must be finite with a < b, got [" +
                                    shown(bounds.lower) + ", " + shown(bounds.upper) + "]");
    }
    checkEstimates(estimates, 2, "bernstein");
    // The estimates on [0, 1]; a mean of values within the bounds may pass them by a rounding.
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
    const double replicas = static_cast<double>(scaled.size());
    const double mean = meanOf(scaled);
    const double logTerm = std::log(4.0 / (1.0 - confidence));
    const double half = std::sqrt(2.0 * varianceOf(scaled, mean) * logTerm / replicas) +
                        7.0 * logTerm / (3.0 * (replicas - 1.0));
    const double lower = std::max(0.0, mean - half);
    const double upper = std::min(1.0, mean + half);
    return {bounds.lower + range * mean, bounds.lower + range * lower,
            bounds.lower + range * upper};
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
