/*
 * Estimates the integrals of one or more integrands from separately randomized replicas of a point
 * set, doubling the points of each replica until the intervals meet their tolerances or a limit
 * ends the run. One integrate overload checks the rule, spawns a child engine per replica and adds
 * the sums of new points to running totals, so that no point is evaluated twice. After each
 * doubling the replicas' means go to integrationStep, which builds the intervals and decides
 * whether to go on. The overload that takes an integrand wraps it as a function of block sums and
 * hands it to the other. checkRule has to pass first, because later steps index the bounds and
 * rely on powers of 2 without testing them.
 */
#include "estimators/integration.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "estimators/internal/shown_number.hpp"

namespace sobol::estimators {

namespace {

using internal::shown;

// Clearing the lowest set bit leaves nothing of a power of 2: 8 & 7 is 0, but 12 & 11 is 8. Zero
// needs its own test, since 0 & (0 - 1) is also 0.
bool isPowerOfTwo(std::uint64_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Finds the least exponent whose power reaches n, so the text is exact only for a power of 2: 1024
// gives 2^10, and so would 1000. n must not exceed 2^63, or the shift would reach 64 bits.
std::string powerOfTwo(std::uint64_t n) {
    int exponent = 0;
    while ((std::uint64_t{1} << exponent) < n) {
        ++exponent;
    }
    return "2^" + std::to_string(exponent);
}

// The least replicas of an interval kind.
std::uint64_t leastReplicas(IntervalKind kind, double confidence) {
    switch (kind) {
        case IntervalKind::kMedian:
            return leastMedianReplicas(confidence);
        case IntervalKind::kBetting:
            return 1;
        case IntervalKind::kStudentT:
        case IntervalKind::kBernstein:
            break;
    }
    return 2;
}

// The larger of the two tolerances holds, so meeting either is enough: absTol 0.001 and relTol
// 0.01 at an estimate of 5 allow 0.05. Near an estimate of 0 only absTol counts.
double toleranceOf(const IntegrationRule& rule, double estimate) {
    return std::max(rule.absTol, rule.relTol * std::fabs(estimate));
}

// The half-width of the interval of R estimates all equal to `estimate`: the narrowest that R
// replicas can give there.
double floorHalfWidth(const IntegrationRule& rule, double estimate, const Bounds& bounds) {
    // Equal estimates have no spread, so the width left over comes from the replica count, the
    // confidence and the bounds, which more points do not change.
    const std::vector<double> equal(rule.replicas, estimate);
    return replicateInterval(rule.interval, equal, rule.confidence, bounds).halfWidth();
}

// A single pair serves every integrand; otherwise pair j belongs to integrand j. The list must not
// be empty.
const Bounds& boundsOf(const IntegrationRule& rule, std::uint64_t integrand) {
    return rule.bounds[rule.bounds.size() == 1 ? 0 : integrand];
}

}  // namespace

// Value i goes to lane i mod 4, and the lanes are joined in a fixed order; seven values give
// (v0+v4 + v1+v5) + (v2+v6 + v3). Floating-point addition is not associative, so another lane
// count or order can change the last bits of the result.
double pieceSum(const double* values, std::uint64_t count) noexcept {
    double lane0 = 0.0;
    double lane1 = 0.0;
    double lane2 = 0.0;
    double lane3 = 0.0;
    std::uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        lane0 += values[i];
        lane1 += values[i + 1];
        lane2 += values[i + 2];
        lane3 += values[i + 3];
    }
    // At most three values are left, and each goes to the lane that its index would have had in
    // the loop.
    if (i < count) {
        lane0 += values[i];
    }
    if (i + 1 < count) {
        lane1 += values[i + 1];
    }
    if (i + 2 < count) {
        lane2 += values[i + 2];
    }
    return (lane0 + lane1) + (lane2 + lane3);
}

// Pieces are cut from the start of the block, so the rounding depends on where a block begins and
// not just on its values. An empty block sums to 0.
double blockSum(const double* values, std::uint64_t count) noexcept {
    double sum = 0.0;
    for (std::uint64_t first = 0; first < count; first += kSumPieceValues) {
        sum += pieceSum(values + first, std::min(kSumPieceValues, count - first));
    }
    return sum;
}

void blockSums(const double* values, std::uint64_t count, std::uint64_t integrands,
               double* sums) noexcept {
    // The values of one integrand lie together, integrand j's from j * count on. The sums are
    // overwritten, not added to.
    for (std::uint64_t j = 0; j < integrands; ++j) {
        sums[j] = blockSum(values + j * count, count);
    }
}

void checkRule(const IntegrationRule& rule, std::uint64_t integrands, Scramble scramble,
               std::uint64_t maxPoints) {
    const IntervalKindInfo& info = intervalKindInfo(rule.interval);
    // Written as negated comparisons so that a NaN tolerance is rejected too; zero is accepted.
    if (!(rule.absTol >= 0.0) || !(rule.relTol >= 0.0)) {
        throw std::invalid_argument("the tolerances must be at least 0, got absTol " +
                                    shown(rule.absTol) + " and relTol " + shown(rule.relTol));
    }
    if (!(rule.confidence > 0.0 && rule.confidence < 1.0)) {
        throw std::invalid_argument("the confidence must lie in (0, 1), got " +
                                    shown(rule.confidence));
    }
    if (integrands == 0) {
        throw std::invalid_argument("the integrands must be at least 1, got 0");
    }
    // Follows the confidence check because the median's least count is computed from the
    // confidence.
    const std::uint64_t least = leastReplicas(rule.interval, rule.confidence);
    if (rule.replicas < least) {
        throw std::invalid_argument("the " + std::string(info.name) + " interval at confidence " +
                                    shown(rule.confidence) + " needs at least " +
                                    std::to_string(least) + " replicas, got " +
                                    std::to_string(rule.replicas));
    }
    // With both powers of 2, doubling from nInit lands exactly on nMax (1024, 2048, 4096) and
    // never steps over it.
    if (!isPowerOfTwo(rule.nInit) || !isPowerOfTwo(rule.nMax)) {
        throw std::invalid_argument("nInit and nMax must be powers of 2, got " +
                                    std::to_string(rule.nInit) + " and " +
                                    std::to_string(rule.nMax));
    }
    if (rule.nMax < rule.nInit || rule.nMax > maxPoints) {
        throw std::invalid_argument("nMax must lie between nInit (" + std::to_string(rule.nInit) +
                                    ") and the engine's points (" + std::to_string(maxPoints) +
                                    "), got " + std::to_string(rule.nMax));
    }
    const ScrambleKind& kind = scrambleKind(scramble);
    if (!randomizesEveryPoint(kind) && !kind.scramblesTable) {
        throw std::invalid_argument(
            "the replicas need a randomization: with scramble none they are all the same points");
    }
    // Passes only a scramble that changes the table and does not scramble blocks, so a shift alone
    // is refused as well as a nested scramble.
    if (info.linearScramblesOnly && (!kind.scramblesTable || kind.scramblesBlock)) {
        throw std::invalid_argument(
            "the " + std::string(info.name) + " interval needs a linear scramble (lms or " +
            "lms+shift), got " + std::string(kind.name) +
            (kind.scramblesBlock
                 ? ": the median does not help under nested uniform scrambling, whose median "
                   "estimate need not be nearer the integral than its mean"
                 : ""));
    }
    if (info.needsBounds) {
        if (rule.bounds.empty()) {
            throw std::invalid_argument("the " + std::string(info.name) +
                                        " interval needs the bounds [a, b] of the integrand");
        }
        if (rule.bounds.size() != 1 && rule.bounds.size() != integrands) {
            throw std::invalid_argument("the bounds must be one pair or one per integrand (" +
                                        std::to_string(integrands) + "), got " +
                                        std::to_string(rule.bounds.size()));
        }
        for (const Bounds& bounds : rule.bounds) {
            if (!(std::isfinite(bounds.lower) && std::isfinite(bounds.upper) &&
                  bounds.lower < bounds.upper)) {
                throw std::invalid_argument("the bounds must be finite with a < b, got [" +
                                            shown(bounds.lower) + ", " + shown(bounds.upper) + "]");
            }
        }
    }
}

IntegrationStep integrationStep(const IntegrationRule& rule, std::span<const double> estimates,
                                std::uint64_t integrands, std::uint64_t n) {
    const bool bounded = intervalKindInfo(rule.interval).needsBounds;
    IntegrationStep step{replicateIntervals(rule.interval, estimates, integrands, rule.confidence,
                                            bounded ? std::span<const Bounds>(rule.bounds)
                                                    : std::span<const Bounds>()),
                         IntegrationStop::kConverged};
    // Set once some integrand that misses its tolerance could not meet it with any number of
    // points at its present estimate.
    bool floor = false;
    for (std::uint64_t j = 0; j < integrands; ++j) {
        const Interval& interval = step.intervals[j];
        const double tolerance = toleranceOf(rule, interval.estimate);
        // Negated so that a NaN half-width counts as a miss. One miss is enough to keep the whole
        // step from converging.
        if (!(interval.halfWidth() <= tolerance)) {
            step.stop = IntegrationStop::kRunning;
            floor = floor || (bounded && floorHalfWidth(rule, interval.estimate,
                                                        boundsOf(rule, j)) > tolerance);
        }
    }
    if (step.stop == IntegrationStop::kRunning) {
        // The floor is tested before the point limit, so a run that meets both reports the floor,
        // where more replicas are the remedy rather than more points.
        if (floor) {
            step.stop = IntegrationStop::kWidthFloor;
        } else if (n >= rule.nMax) {
            step.stop = IntegrationStop::kMostPoints;
        }
    }
    return step;
}

IntegrationResult integrate(Engine& engine, std::uint64_t integrands, const BlockSumsFunction& sums,
                            const IntegrationRule& rule) {
    // Checked before spawning, so a rejected rule leaves the engine's count of children as it was.
    checkRule(rule, integrands, engine.options().scramble, engine.maxPoints());
    // Spawning advances the engine's child count, so a second call on the same engine gets
    // replicas with new seeds.
    const std::vector<Engine> children = engine.spawn(rule.replicas);
    const std::uint64_t k = integrands;
    std::vector<double> totals(rule.replicas * k, 0.0);
    std::vector<double> block(k);
    IntegrationResult result;
    result.replicas = rule.replicas;
    result.estimates.resize(totals.size());
    std::uint64_t count = rule.nInit;  // the new points of each replica at this step
    for (;;) {
        for (std::uint64_t r = 0; r < rule.replicas; ++r) {
            // Covers only the new indices: 0 .. nInit - 1 at first, then n .. 2n - 1.
            for (std::uint64_t first = result.n; first < result.n + count;
                 first += kIntegrationBlockPoints) {
                const IndexRun run{first,
                                   std::min(kIntegrationBlockPoints, result.n + count - first)};
                // The callback adds into the block, so sums left from the previous run would be
                // counted again.
                std::fill(block.begin(), block.end(), 0.0);
                sums(r, children[r], run, block);
                for (std::uint64_t j = 0; j < k; ++j) {
                    totals[r * k + j] += block[j];
                }
            }
        }
        // Moved only after every replica is done, since the loops above take their index range
        // from it.
        result.n += count;
        result.evaluations = rule.replicas * result.n;
        for (std::size_t i = 0; i < totals.size(); ++i) {
            result.estimates[i] = totals[i] / static_cast<double>(result.n);
        }
        IntegrationStep step = integrationStep(rule, result.estimates, k, result.n);
        if (step.stop != IntegrationStop::kRunning) {
            result.intervals = std::move(step.intervals);
            result.stop = step.stop;
            return result;
        }
        // As many new points as there are already, which doubles n: from 1024, steps of 1024 and
        // 2048 reach 2048 and 4096. The loop ends because integrationStep never answers kRunning
        // once n reaches nMax.
        count = result.n;
    }
}

IntegrationResult integrate(Engine& engine, std::uint64_t integrands, const BlockIntegrand& f,
                            const IntegrationRule& rule) {
    const std::uint64_t dims = engine.dims();
    // These buffers are shared by all calls of the lambda to save allocations, so it must not run
    // on several threads at once.
    std::vector<double> points;
    std::vector<double> values;
    std::vector<double> block(integrands);
    const BlockSumsFunction sums = [&](std::uint64_t, const Engine& replica, const IndexRun& run,
                                       std::span<double> out) {
        points.resize(run.count * dims);
        // Cleared for each block, so an integrand that adds into its output starts from zero.
        values.assign(run.count * integrands, 0.0);
        // The returned flag can be ignored: without a keepGoing function the call is not stopped
        // early.
        replica.randomAt(run, points.data(), Layout::columnMajor(run.count),
                         replica.options().interval);
        f(points.data(), run.count, dims, values.data());
        blockSums(values.data(), run.count, integrands, block.data());
        for (std::uint64_t j = 0; j < integrands; ++j) {
            out[j] += block[j];
        }
    };
    return integrate(engine, integrands, sums, rule);
}

// Reports the integrand that exceeds its own tolerance by the most, not the one with the widest
// interval: 0.02 against 0.01 is chosen over 0.05 against 0.045.
std::string stopMessage(const IntegrationRule& rule, const IntegrationResult& result) {
    std::uint64_t widest = 0;
    double excess = -1.0;
    for (std::uint64_t j = 0; j < result.intervals.size(); ++j) {
        const double over =
            result.intervals[j].halfWidth() - toleranceOf(rule, result.intervals[j].estimate);
        if (over > excess) {
            excess = over;
            widest = j;
        }
    }
    // With no intervals in the result, at() throws std::out_of_range.
    const Interval& interval = result.intervals.at(widest);
    const std::string name(intervalKindInfo(rule.interval).name);
    std::string text = "not converged: " + std::to_string(result.replicas) + " replicas of " +
                       powerOfTwo(result.n) + " points each reach a half-width of " +
                       shown(interval.halfWidth()) + " against a tolerance of " +
                       shown(toleranceOf(rule, interval.estimate));
    if (result.intervals.size() > 1) {
        text += " (integrand " + std::to_string(widest) + ")";
    }
    switch (result.stop) {
        case IntegrationStop::kWidthFloor:
            text += "; the " + name + " interval of " + std::to_string(result.replicas) +
                    " replicas cannot be narrower than " +
                    shown(floorHalfWidth(rule, interval.estimate, boundsOf(rule, widest))) +
                    " there, however many points: more replicas narrow it";
            break;
        case IntegrationStop::kMostPoints:
            text += "; that is the most points allowed (" + powerOfTwo(rule.nMax) + ")";
            break;
        case IntegrationStop::kRunning:
        case IntegrationStop::kConverged:
            break;
    }
    return text;
}

}  // namespace sobol::estimators
