// sobol-mpi-integrate: estimates the integral over [0, 1)^d of
//   f(x) = prod_{k=1..d} (1 + (x_k - 1/2) / k),
// whose exact value is 1, by randomized quasi-Monte Carlo: R independently scrambled replicas of
// the first 2^m Sobol points (the children of one sobol::Engine, Engine::spawn), the mean of
// their estimates and its standard error.
//
// Every rank generates only its shard of every replica. The run is cut into chunks of 2^12
// points (fewer for tiny runs); shardRange deals the chunks out to the ranks, each rank sums f
// over every chunk of its shard in index order, and rank 0 gathers the chunk sums and adds them
// in chunk order. The points do not depend on who makes them, and every sum is taken in the
// same order whatever the number of ranks, so standard output is the same, bit for bit, for any
// number of ranks. Rank 0 alone writes it, and nothing in it depends on the ranks.
#include <mpi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "parallel/shards.hpp"

namespace {

using sobol::Scramble;

struct Options {
    std::uint64_t dims = 8;
    std::uint64_t log2Points = 20;
    std::uint64_t replicas = 8;
    std::uint64_t seed = 2026;
    Scramble scramble = Scramble::kOwen;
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

std::string usage() {
    return "usage: sobol-mpi-integrate [--dims D] [--log2-points M] [--replicas R] [--seed S]\n"
           "                           [--scramble " +
           scrambleChoices() +
           "] [--threads T]\n"
           "  Estimates the integral of prod_k (1 + (x_k - 1/2) / k) over [0,1)^D (exact value 1)\n"
           "  from R scrambled replicas of the first 2^M Sobol points, split over the MPI ranks.\n"
           "  Defaults: D 8 (1..1000), M 20 (0..36), R 8 (2..1000), S 2026, " +
           std::string(sobol::scrambleKind(Options{}.scramble).name) +
           ", T 1 (threads per\n"
           "  rank; 0 for all cores). Replica r is child r of the engine of seed S (its spawn).\n"
           "  Standard output is the same for every number of ranks.\n";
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
            {"--dims", 1, 1000, &o.dims},         {"--log2-points", 0, 36, &o.log2Points},
            {"--replicas", 2, 1000, &o.replicas}, {"--seed", 0, ~std::uint64_t{0}, &o.seed},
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
        if (numeric) {
            continue;
        }
        if (flag == "--scramble") {
            const sobol::ScrambleKind* kind = sobol::scrambleNamed(value);
            if (kind == nullptr || !sobol::randomizesEveryPoint(*kind)) {
                return bad();
            }
            o.scramble = kind->scramble;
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

// One replica's chunk sums for the chunks [chunkBegin, chunkEnd) of this rank, from the
// replica's engine: blocks of up to blockChunks chunks, so that memory stays bounded (larger ones
// with threads, so that each thread gets enough of a block).
void replicaSums(const sobol::Engine& replica, const Options& o, std::uint64_t chunkBegin,
                 std::uint64_t chunkEnd, std::uint64_t chunk, double* out) {
    const std::uint64_t blockChunks = o.threads == 1 ? 16 : 256;
    std::vector<double> units;
    for (std::uint64_t c = chunkBegin; c < chunkEnd; c += blockChunks) {
        const std::uint64_t chunks = std::min(blockChunks, chunkEnd - c);
        const std::uint64_t count = chunks * chunk;
        units.resize(count * o.dims);
        replica.randomAt({c * chunk, count}, units.data(), sobol::Layout::columnMajor(count),
                         sobol::Interval::kHalfOpen);
        for (std::uint64_t j = 0; j < chunks; ++j) {
            double sum = 0.0;
            for (std::uint64_t i = j * chunk; i < (j + 1) * chunk; ++i) {
                sum += integrand(units.data(), count, o.dims, i);
            }
            out[c - chunkBegin + j] = sum;
        }
    }
}

int run(const Options& o, int rank, int size) {
    const std::uint64_t points = std::uint64_t{1} << o.log2Points;
    const std::uint64_t chunk = std::min<std::uint64_t>(points, 4096);
    const std::uint64_t chunkCount = points / chunk;
    const auto ranks = static_cast<std::uint64_t>(size);

    // Every rank knows every shard: the chunks of rank r are shardRange(chunkCount, r, ranks).
    std::vector<int> counts(ranks);
    std::vector<int> offsets(ranks);
    for (std::uint64_t r = 0; r < ranks; ++r) {
        const sobol::parallel::PointRange shard = sobol::parallel::shardRange(chunkCount, r, ranks);
        counts[r] = static_cast<int>(shard.end - shard.begin);
        offsets[r] = static_cast<int>(shard.begin);
    }
    const sobol::parallel::PointRange mine =
        sobol::parallel::shardRange(chunkCount, static_cast<std::uint64_t>(rank), ranks);

    // The replicas are the children of the run's engine: every rank spawns the same ones, and
    // no two runs' seeds give them replicas in common. The first d dimensions of the embedded
    // set, in standard order.
    sobol::Engine engine({.dims = o.dims,
                          .scramble = o.scramble,
                          .seed = o.seed,
                          .threads = static_cast<unsigned>(o.threads),
                          .order = sobol::IndexOrder::kStandard});
    const std::vector<sobol::Engine> children = engine.spawn(o.replicas);
    std::vector<double> local(mine.end - mine.begin);
    std::vector<double> all(rank == 0 ? chunkCount : 0);
    std::vector<double> estimates;
    for (std::uint64_t r = 0; r < o.replicas; ++r) {
        replicaSums(children[r], o, mine.begin, mine.end, chunk, local.data());
        MPI_Gatherv(local.data(), static_cast<int>(local.size()), MPI_DOUBLE, all.data(),
                    counts.data(), offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        if (rank == 0) {
            double sum = 0.0;
            for (const double s : all) {
                sum += s;  // chunk order, whatever the ranks
            }
            estimates.push_back(sum / static_cast<double>(points));
        }
    }
    if (rank != 0) {
        return 0;
    }
    double mean = 0.0;
    for (const double e : estimates) {
        mean += e;
    }
    mean /= static_cast<double>(o.replicas);
    double squares = 0.0;
    for (const double e : estimates) {
        squares += (e - mean) * (e - mean);
    }
    const auto replicas = static_cast<double>(o.replicas);
    const double standardError = std::sqrt(squares / (replicas * (replicas - 1.0)));
    std::printf("integral of prod_{k=1..%llu} (1 + (x_k - 1/2) / k) over [0,1)^%llu: exact 1\n",
                static_cast<unsigned long long>(o.dims), static_cast<unsigned long long>(o.dims));
    const std::string_view scramble = sobol::scrambleKind(o.scramble).name;
    std::printf("%llu replicas of 2^%llu points, scramble %.*s, seed %llu\n",
                static_cast<unsigned long long>(o.replicas),
                static_cast<unsigned long long>(o.log2Points), static_cast<int>(scramble.size()),
                scramble.data(), static_cast<unsigned long long>(o.seed));
    for (std::uint64_t r = 0; r < o.replicas; ++r) {
        std::printf("replica %llu: %.17g\n", static_cast<unsigned long long>(r), estimates[r]);
    }
    std::printf("mean %.17g\nstandard error %.6g\nerror of the mean %.6g\n", mean, standardError,
                std::fabs(mean - 1.0));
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
