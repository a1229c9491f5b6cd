// Integration to a tolerance: R replicas of a randomized Sobol rule, each a child of one engine
// (Engine::spawn), doubled together until the confidence interval of their estimates is narrow
// enough.
//
//     sobol::Engine engine({.dims = 4, .scramble = sobol::Scramble::kOwen, .seed = 7});
//     const auto f = [](const double* x, std::uint64_t count, std::uint64_t dims, double* y) {
//         for (std::uint64_t i = 0; i < count; ++i) {  // x column-major: x[i + k * count]
//             y[i] = x[i] * x[i + count];
//         }
//     };
//     const auto result = sobol::estimators::integrate(engine, 1, f, {.absTol = 1e-6});
//
// The rule. Every replica starts with its points 0 .. nInit - 1; after each step the replicas'
// estimates (the mean of f over each replica's first n points) give one interval per integrand,
// of the rule's kind (estimators/intervals.hpp). The run stops, in this order of precedence:
//   converged    every integrand's half-width is at most max(absTol, relTol |estimate|);
//   width floor  an interval of bounded kind ("bernstein", "betting") whose half-width, were all
//                R estimates equal to the current one, would still exceed that tolerance: its
//                floor is set by R alone, so more points cannot reach it;
//   most points  n = nMax, the last step allowed;
// and otherwise every replica draws its points n .. 2n - 1 (only the new half) and n doubles.
//
// The arithmetic is fixed, so that every implementation of the rule (the Python package's
// `integrate`, the MPI example's ranks) gives the same estimates bit for bit: the new points of
// a replica are cut into blocks of at most kIntegrationBlockPoints points, in index order; each
// block's values are summed by blockSums; the replica's running sums add the blocks' sums in
// order; and its estimate is its sum divided by n.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "estimators/intervals.hpp"

namespace sobol::estimators {

// The most points of one block: one call of the integrand.
inline constexpr std::uint64_t kIntegrationBlockPoints = std::uint64_t{1} << 16;
// The values that blockSums adds up one piece at a time before it adds the pieces' sums.
inline constexpr std::uint64_t kSumPieceValues = 4096;

// The sum of `count` values: pieces of kSumPieceValues values each summed in four interleaved
// lanes (value i in lane i mod 4, the lanes added as (0 + 1) + (2 + 3)), the pieces' sums added
// in order from 0. Fixed, so that sums made in pieces elsewhere (a rank's pieces of a block,
// summed by pieceSum and added in order) are the same bit for bit.
double pieceSum(const double* values, std::uint64_t count) noexcept;
double blockSum(const double* values, std::uint64_t count) noexcept;
// The sums of the k columns of a column-major count x k block (column j at values[j * count]),
// each by blockSum, into sums[0 .. k).
void blockSums(const double* values, std::uint64_t count, std::uint64_t integrands,
               double* sums) noexcept;

// The options of the rule, with the Python package's defaults.
struct IntegrationRule {
    double absTol = 1e-3;
    double relTol = 0.0;
    double confidence = 0.95;
    std::uint64_t replicas = 16;
    std::uint64_t nInit = std::uint64_t{1} << 10;  // a power of 2
    std::uint64_t nMax = std::uint64_t{1} << 24;   // a power of 2, at least nInit
    IntervalKind interval = IntervalKind::kStudentT;
    // One pair for every integrand or one per integrand: required by the kinds that need bounds
    // (IntervalKindInfo::needsBounds), ignored by the others.
    std::vector<Bounds> bounds{};
};

// Why a run stopped (kRunning: it goes on with twice the points).
enum class IntegrationStop : unsigned char { kRunning, kConverged, kWidthFloor, kMostPoints };

// Throws std::invalid_argument naming the option and its bound: a tolerance that is negative or
// NaN, a confidence outside (0, 1), fewer replicas than the interval needs, nInit or nMax not a
// power of 2, nMax below nInit or above `maxPoints` (the engine's), bounds missing or not
// finite with lower < upper, or of the wrong count for `integrands`; and the median interval
// with a scramble that is not linear (`scramble`: the median does not help under nested uniform
// scrambling, and a shift alone is no linear scramble).
void checkRule(const IntegrationRule& rule, std::uint64_t integrands, Scramble scramble,
               std::uint64_t maxPoints);

// One step of the rule: the intervals of the estimates of the replicas' first n points (R x k,
// row-major: replica r, integrand j at estimates[r * k + j]) and whether the run stops there.
struct IntegrationStep {
    std::vector<Interval> intervals;  // one per integrand
    IntegrationStop stop;
};
IntegrationStep integrationStep(const IntegrationRule& rule, std::span<const double> estimates,
                                std::uint64_t integrands, std::uint64_t n);

struct IntegrationResult {
    std::vector<Interval> intervals;  // one per integrand, at the last step
    std::vector<double> estimates;    // the replicas' estimates, R x k row-major
    std::uint64_t n = 0;              // points per replica
    std::uint64_t replicas = 0;
    std::uint64_t evaluations = 0;  // points at which the integrand was evaluated: R n
    IntegrationStop stop = IntegrationStop::kRunning;

    bool converged() const noexcept { return stop == IntegrationStop::kConverged; }
};

// The integrand over a block of points of a replica: `points` holds count x dims coordinates
// column-major (coordinate k of point i at points[i + k * count]), and it writes count x k
// values column-major (integrand j of point i at values[i + j * count]). It may throw: the run
// stops and the exception passes through.
using BlockIntegrand = std::function<void(const double* points, std::uint64_t count,
                                          std::uint64_t dims, double* values)>;
// For callers that make a block's points themselves (ranks of a cluster, each its share): adds
// to sums[0 .. k) the block sums of the k integrands over `block` (the run of indices of a
// replica's engine, at most kIntegrationBlockPoints points), as blockSums would give them.
// `replica` is the replica's number, `engine` its engine.
using BlockSumsFunction = std::function<void(std::uint64_t replica, const Engine& engine,
                                             const IndexRun& block, std::span<double> sums)>;

// The rule over `integrands` integrands, with replicas that are the next rule.replicas children
// of `engine` (engine.spawn, so a second call gives other replicas). Throws what checkRule
// throws, before any evaluation, and std::invalid_argument when an estimate is not finite.
IntegrationResult integrate(Engine& engine, std::uint64_t integrands, const BlockIntegrand& f,
                            const IntegrationRule& rule);
IntegrationResult integrate(Engine& engine, std::uint64_t integrands, const BlockSumsFunction& sums,
                            const IntegrationRule& rule);

// A line for a run that did not converge: where it stopped (n, the widest half-width against its
// tolerance) and why, as the Python package warns it.
std::string stopMessage(const IntegrationRule& rule, const IntegrationResult& result);

}  // namespace sobol::estimators
