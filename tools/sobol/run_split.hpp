// How a run of points is split: over the threads of this process (--threads) and over
// processes or machines (--shard K/S).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sobol::cli {

class Options;
struct PointRequest;

// The most threads that --threads accepts.
inline constexpr std::uint64_t kMaxThreads = 1024;

// The thread count of --threads N (1 to kMaxThreads), or every core's when it is absent or 0.
unsigned threadCount(std::optional<std::string_view> text);

// Shard `index` (0-based) of `count`.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

// The shard of --shard K/S (1 <= K <= S, K 1-based).
Shard parseShard(std::string_view text);

// Narrows `request` to the shard of --shard K/S, when given, by parallel::shardRange: the S
// shards' runs, in order, are the whole run. A UsageError for a scrambled run without --seed, or
// more shards than points.
void takeShard(const Options& options, PointRequest& request);

}  // namespace sobol::cli
