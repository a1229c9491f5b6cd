// Shards of a run: the contiguous ranges of slots into which a run of points is cut so that
// several processes (or several calls) write it in pieces whose concatenation is the whole run.
#pragma once

#include <cstdint>

namespace sobol::parallel {

// Slots [begin, end) of a run; empty when begin == end.
struct PointRange {
    std::uint64_t begin;
    std::uint64_t end;
};

// Shard `shard` (0-based) of `shardCount` of a run of `pointCount` points.
//
// The cut: let g be the largest power of two with pointCount / g >= shardCount (g = 1 when
// pointCount < shardCount). The run is taken as ceil(pointCount / g) units of g slots (the last
// unit may be shorter) and the units are dealt out in order, the first shards taking one unit
// more where they do not divide evenly. So the shards are contiguous and in order cover the run
// exactly once; every shard is non-empty when pointCount >= shardCount (otherwise the last
// shards are empty); and every cut lies at a multiple of g, so that in a run of 2^m points each
// shard is a set of whole elementary blocks of g points, aligned at multiples of g. Equal
// arguments give equal ranges on every machine.
//
// Requires: shard < shardCount. A `pointCount` of 0 gives empty ranges.
PointRange shardRange(std::uint64_t pointCount, std::uint64_t shard,
                      std::uint64_t shardCount) noexcept;

}  // namespace sobol::parallel
