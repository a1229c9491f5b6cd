#include "parallel/shards.hpp"

#include <bit>

namespace sobol::parallel {

PointRange shardRange(std::uint64_t pointCount, std::uint64_t shard,
                      std::uint64_t shardCount) noexcept {
    const std::uint64_t perShard = pointCount / shardCount;
    // The largest power of two g with g * shardCount <= pointCount, or 1.
    const std::uint64_t unit = perShard == 0 ? 1 : std::bit_floor(perShard);
    const std::uint64_t units = pointCount / unit + (pointCount % unit != 0 ? 1 : 0);
    const std::uint64_t each = units / shardCount;
    const std::uint64_t extra = units % shardCount;
    // Units before shard s: s * each plus one for each earlier shard that takes one more.
    const auto unitsBefore = [&](std::uint64_t s) { return s * each + (s < extra ? s : extra); };
    // A start at the last unit's end is the run's end (the last unit may be short).
    const auto slot = [&](std::uint64_t u) { return u == units ? pointCount : u * unit; };
    return {slot(unitsBefore(shard)), slot(unitsBefore(shard + 1))};
}

}  // namespace sobol::parallel
