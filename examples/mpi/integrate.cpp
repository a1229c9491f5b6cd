// sobol-mpi-integrate: integrates over [0, 1)^d
//   f(x) = prod_{k=1..d} (1 + (x_k - 1/2) / k),
// whose exact value is 1, to a tolerance, by randomized quasi-Monte Carlo: the integration rule
// of sobol::estimators::integrate (estimators/integration.hpp), whose replicas are the children
// of one sobol::Engine (Engine::spawn) and whose interval is of the kind asked for. Each step
// doubles the points of every replica until the interval's half-width reaches the tolerance.
//
// Every rank makes only its share of every block of points that the rule asks for: the block is
// cut into the pieces that the rule sums one at a time (kSumPieceValues points), shardRange deals
// the pieces out to the ranks, each rank sums f over its pieces (pieceSum), and rank 0 gathers
// the pieces' sums, adds them in piece order, and sends the block's sum to every rank, so that
// all of them take the same steps. The points do not depend on who makes them and every sum is
// taken in the same order whatever the number of ranks, so standard output is the same, bit for
// bit, for any number of ranks (and the estimates are those of the Python package's integrate
// for the same options). Rank 0 alone writes it, and nothing in it depends on the ranks.
#include <mpi.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "estimators/integration.hpp"
#include "parallel/shards.hpp"

namespace {

using sobol::Scramble;
using sobol::estimators::IntervalKind;

struct Options {
    std::uint64_t dims = 8;
    std::uint64_t log2Init = 10;
    std::uint64_t log2Max = 20;
    std::uint64_t replicas = 16;
    std::uint64_t seed = 2026;
    Scramble scramble = Scramble::kOwen;
    IntervalKind interval = IntervalKind::kStudentT;
    double absTol = 1e-6;
    double relTol = 0.0;
    double confidence = 0.95;
    std::uint64_t threads = 1;
};

// The kinds that randomize every point (a shift or a nested scramble of their own), whose
// replicas give unbiased estimates: a linear scramble alone leaves point 0 at the origin.
std::string scrambleChoices() {
    std::string names;
    for (const sobol::ScrambleKind& kind : sobol::kScrambleKinds) {
        if (sobol::randomizesEveryPoint(kind)) {
            names += (names.empty() ? "" : "|") + std::string(kind.name);
        }
    }
    return names;
}

std::string intervalChoices() {
    std::string names;
    for (const sobol::estimators::IntervalKindInfo& kind : sobol::estimators::kIntervalKinds) {
        names += (names.empty() ? "" : "|") + std::string(kind.name);
    }
    return names;
}

std::string usage() {
    return "usage: sobol-mpi-integrate [--dims D] [--replicas R] [--seed S] [--scramble " +
           scrambleChoices() +
           "]\n"
           "                           [--interval " +
           intervalChoices() +
           "] [--abs-tol A] [--rel-tol E]\n"
           "                           [--confidence C] [--log2-init M0] [--log2-max M]"
           " [--threads T]\n"
           "  Integrates prod_k (1 + (x_k - 1/2) / k) over [0,1)^D (exact value 1) from R\n"
           "  scrambled replicas of 2^M0 Sobol points each, doubled until the interval's\n"
           "  half-width is at most max(A, E |estimate|) or the replicas reach 2^M points, the\n"
           "  points split over the MPI ranks. Defaults: D 8 (1..1000), R 16 (1..1000), S 2026,\n"
           "  " +
           std::string(sobol::scrambleKind(Options{}.scramble).name) + ", " +
           std::string(sobol::estimators::intervalKindInfo(Options{}.interval).name) +
           ", A 1e-6, E 0, C 0.95, M0 10, M 20 (M0..36), T 1 (threads per rank; 0 for all\n"
           "  cores). Replica r is child r of the engine of seed S (its spawn); the bounded\n"
           "  intervals take f's bounds prod_k (1 -+ 1/(2k)). Standard output is the same for\n"
           "  every number of ranks.\n";
}

std::optional<double> parseReal(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t low,
                                         std::uint64_t high) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The options, or an error message naming the bad argument.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            error = "";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = "sobol-mpi-integrate: " + std::string(flag) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        const auto bad = [&] {
            error = "sobol-mpi-integrate: bad value for " + std::string(flag) + ": '" +
                    std::string(value) + "'";
            return std::nullopt;
        };
        // The numeric options and their ranges.
        const struct {
            std::string_view name;
            std::uint64_t low;
            std::uint64_t high;
            std::uint64_t* target;
        } numbers[] = {
            {"--dims", 1, 1000, &o.dims},
            {"--log2-init", 0, 36, &o.log2Init},
            {"--log2-max", 0, 36, &o.log2Max},
            {"--replicas", 1, 1000, &o.replicas},
            {"--seed", 0, ~std::uint64_t{0}, &o.seed},
            {"--threads", 0, 1024, &o.threads},
        };
        bool numeric = false;
        for (const auto& number : numbers) {
            if (flag == number.name) {
                const auto v = parseNumber(value, number.low, number.high);
                if (!v) {
                    return bad();
                }
                *number.target = *v;
                numeric = true;
            }
        }
        const struct {
            std::string_view name;
            double* target;
        } reals[] = {
            {"--abs-tol", &o.absTol}, {"--rel-tol", &o.relTol}, {"--confidence", &o.confidence}};
        for (const auto& real : reals) {
            if (flag == real.name) {
                const auto v = parseReal(value);
                if (!v) {
                    return bad();
                }
                *real.target = *v;
                numeric = true;
            }
        }
        if (numeric) {
            continue;
        }
        if (flag == "--scramble") {
            const sobol::ScrambleKind* kind = sobol::scrambleNamed(value);
            if (kind == nullptr || !sobol::randomizesEveryPoint(*kind)) {
                return bad();
            }
            o.scramble = kind->scramble;
        } else if (flag == "--interval") {
            const sobol::estimators::IntervalKindInfo* kind =
                sobol::estimators::intervalKindNamed(value);
            if (kind == nullptr) {
                return bad();
            }
            o.interval = kind->kind;
        } else {
            error = "sobol-mpi-integrate: unknown option '" + std::string(flag) + "'";
            return std::nullopt;
        }
    }
    return o;
}

// f at point i of a block of `count` points whose coordinates are doubles, column-major.
double integrand(const double* u, std::uint64_t count, std::uint64_t dims, std::uint64_t i) {
    double product = 1.0;
    for (std::uint64_t k = 0; k < dims; ++k) {
        product *= 1.0 + (u[i + k * count] - 0.5) / static_cast<double>(k + 1);
    }
    return product;
}

// The least and the greatest value of f: each factor lies in [1 - 1/(2k), 1 + 1/(2k)].
sobol::estimators::Bounds integrandBounds(std::uint64_t dims) {
    sobol::estimators::Bounds bounds{1.0, 1.0};
    for (std::uint64_t k = 1; k <= dims; ++k) {
        bounds.lower *= 1.0 - 0.5 / static_cast<double>(k);
        bounds.upper *= 1.0 + 0.5 / static_cast<double>(k);
    }
    return bounds;
}

// The sum of f over a block of a replica, made by the ranks together: this rank's pieces of
// the block, their sums gathered on rank 0 and added in piece order there, and the block's sum
// sent to every rank.
class BlockSums {
  public:
    BlockSums(const Options& options, int rank, int size)
        : options_(options),
          rank_(static_cast<std::uint64_t>(rank)),
          ranks_(static_cast<std::uint64_t>(size)) {}

    void operator()(const sobol::Engine& replica, const sobol::IndexRun& block,
                    std::span<double> sums) {
        constexpr std::uint64_t piece = sobol::estimators::kSumPieceValues;
        const std::uint64_t pieces = (block.count + piece - 1) / piece;
        std::vector<int> counts(ranks_);
        std::vector<int> offsets(ranks_);
        for (std::uint64_t r = 0; r < ranks_; ++r) {
            const sobol::parallel::PointRange shard =
                sobol::parallel::shardRange(pieces, r, ranks_);
            counts[r] = static_cast<int>(shard.end - shard.begin);
            offsets[r] = static_cast<int>(shard.begin);
        }
        const sobol::parallel::PointRange mine = sobol::parallel::shardRange(pieces, rank_, ranks_);
        const std::uint64_t first = mine.begin * piece;
        const std::uint64_t count =
            mine.end > mine.begin ? std::min(mine.end * piece, block.count) - first : 0;
        local_.resize(mine.end - mine.begin);
        if (count > 0) {
            units_.resize(count * options_.dims);
            values_.resize(count);
            replica.randomAt({block.first + first, count}, units_.data(),
                             sobol::Layout::columnMajor(count), sobol::Interval::kHalfOpen);
            for (std::uint64_t i = 0; i < count; ++i) {
                values_[i] = integrand(units_.data(), count, options_.dims, i);
            }
            for (std::uint64_t p = 0; p < local_.size(); ++p) {
                local_[p] = sobol::estimators::pieceSum(values_.data() + p * piece,
                                                        std::min(piece, count - p * piece));
            }
        }
        all_.resize(rank_ == 0 ? pieces : 0);
        MPI_Gatherv(local_.data(), static_cast<int>(local_.size()), MPI_DOUBLE, all_.data(),
                    counts.data(), offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        double sum = 0.0;
        for (const double s : all_) {
            sum += s;  // piece order, whatever the ranks
        }
        MPI_Bcast(&sum, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        sums[0] += sum;
    }

  private:
    const Options& options_;
    std::uint64_t rank_;
    std::uint64_t ranks_;
    std::vector<double> units_;
    std::vector<double> values_;
    std::vector<double> local_;
    std::vector<double> all_;
};

int run(const Options& o, int rank, int size) {
    // The replicas are the children of the run's engine: every rank spawns the same ones, and
    // no two runs' seeds give them replicas in common. The first d dimensions of the embedded
    // set, in the engine's (Gray-code) order, as the Python package's integrate takes them.
    sobol::Engine engine({.dims = o.dims,
                          .scramble = o.scramble,
                          .seed = o.seed,
                          .threads = static_cast<unsigned>(o.threads)});
    sobol::estimators::IntegrationRule rule;
    rule.absTol = o.absTol;
    rule.relTol = o.relTol;
    rule.confidence = o.confidence;
    rule.replicas = o.replicas;
    rule.nInit = std::uint64_t{1} << o.log2Init;
    rule.nMax = std::uint64_t{1} << o.log2Max;
    rule.interval = o.interval;
    rule.bounds = {integrandBounds(o.dims)};
    BlockSums blockSums(o, rank, size);
    sobol::estimators::IntegrationResult result;
    try {
        result = sobol::estimators::integrate(
            engine, 1,
            [&](std::uint64_t, const sobol::Engine& replica, const sobol::IndexRun& block,
                std::span<double> sums) { blockSums(replica, block, sums); },
            rule);
    } catch (const std::invalid_argument& error) {  // every rank refuses the same options
        if (rank == 0) {
            std::fprintf(stderr, "sobol-mpi-integrate: %s\n%s", error.what(), usage().c_str());
        }
        return 2;
    }
    if (rank != 0) {
        return 0;
    }
    const sobol::estimators::Interval& interval = result.intervals[0];
    std::printf("integral of prod_{k=1..%llu} (1 + (x_k - 1/2) / k) over [0,1)^%llu: exact 1\n",
                static_cast<unsigned long long>(o.dims), static_cast<unsigned long long>(o.dims));
    const std::string_view scramble = sobol::scrambleKind(o.scramble).name;
    const std::string_view kind = sobol::estimators::intervalKindInfo(o.interval).name;
    std::printf("%llu replicas of 2^%d points, scramble %.*s, seed %llu, interval %.*s\n",
                static_cast<unsigned long long>(o.replicas), std::countr_zero(result.n),
                static_cast<int>(scramble.size()), scramble.data(),
                static_cast<unsigned long long>(o.seed), static_cast<int>(kind.size()),
                kind.data());
    for (std::uint64_t r = 0; r < o.replicas; ++r) {
        std::printf("replica %llu: %.17g\n", static_cast<unsigned long long>(r),
                    result.estimates[r]);
    }
    std::printf("estimate %.17g\ninterval %.17g %.17g\nhalf-width %.6g\nerror %.6g\n",
                interval.estimate, interval.lower, interval.upper, interval.halfWidth(),
                std::fabs(interval.estimate - 1.0));
    if (result.converged()) {
        std::printf("converged\n");
    } else {
        std::printf("%s\n", sobol::estimators::stopMessage(rule, result).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::string error;
    const std::optional<Options> options = parseOptions(argc, argv, error);
    int status = 0;
    if (!options) {
        if (rank == 0) {
            std::fputs(error.empty() ? usage().c_str() : (error + "\n" + usage()).c_str(),
                       error.empty() ? stdout : stderr);
        }
        status = error.empty() ? 0 : 2;
    } else {
        status = run(*options, rank, size);
    }
    MPI_Finalize();
    return status;
}
