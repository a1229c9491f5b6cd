/*
 * Turns the --threads and --shard texts into numbers and narrows a point request to one shard. Bad
 * input ends in a UsageError. takeShard relies on parseShard for a 0-based index below the count,
 * and changes the request only after its checks pass.
 */
#include "tools/sobol/run_split.hpp"

#include <algorithm>
#include <string>

#include "parallel/scheduler.hpp"
#include "parallel/shards.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

unsigned threadCount(std::optional<std::string_view> text) {
    if (!text) {
        return parallel::hardwareThreads();
    }
    const std::uint64_t n = parseNumber("--threads", *text);
    // Checked on the 64-bit value, before the cast to unsigned could cut it down.
    if (n > kMaxThreads) {
        throw UsageError("--threads " + quoted(*text) + " is not between 0 (every core) and " +
                         std::to_string(kMaxThreads));
    }
    return n == 0 ? parallel::hardwareThreads() : static_cast<unsigned>(n);
}

Shard parseShard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        throw UsageError("--shard: " + quoted(text) + " is not K/S, such as 1/4");
    }
    const std::uint64_t k = parseNumber("--shard", text.substr(0, slash));
    const std::uint64_t s = parseNumber("--shard", text.substr(slash + 1));
    if (s == 0 || k == 0 || k > s) {
        throw UsageError("--shard " + quoted(text) + ": shard K of S needs 1 <= K <= S");
    }
    return {k - 1, s};
}

void takeShard(const Options& options, PointRequest& request) {
    const auto text = options.text("--shard");
    if (!text) {
        return;
    }
    const Shard shard = parseShard(*text);
    // Each process would draw a seed of its own, and the shards would not be parts of one run.
    if (request.seedDrawn) {
        throw UsageError("--shard " + quoted(*text) +
                         " with --scramble: give --seed so that every shard shares it");
    }
    if (shard.count > request.count) {
        throw UsageError("--shard " + quoted(*text) + ": " + std::to_string(shard.count) +
                         " shards of " + std::to_string(request.count) +
                         " points; at most one shard per point");
    }
    const auto range = parallel::shardRange(request.count, shard.index, shard.count);
    // The range counts points, not indices, so its start is scaled by the index step: with first
    // 10, leap 2 and a range from 4, the shard starts at 10 + 4 * 3 = 22.
    request.first += range.begin * (request.leap + 1);
    request.count = range.end - range.begin;
}

}  // namespace sobol::cli
