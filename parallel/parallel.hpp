// The kernels on many threads: each call below but the last writes exactly the values, and
// exactly the elements, that the kernel of the same name in kernels/point_kernels.hpp (or
// kernels/scrambling.hpp) writes on one thread, and reads no table row beyond those that kernel's
// contract names; the last, owenScrambledFill, has no kernel of its own: it ends as a fill and
// then owenScramble would, in one pass. Each returns what its kernel returns (fillStandardOrder
// the block, as its kernel's contract states; the others nothing). Arguments, layouts and
// preconditions are those of that kernel's column-stride form (`columnStride` >= pointCount:
// dimension k of slot i at block[i + k * columnStride]; the padding rows between a column's end and
// the next column are never read or written).
//
// How a call is split: the slots are cut into one contiguous range per thread, the cuts on
// 64-byte lines of the first column as it lies in memory (and of every column when the column
// stride is a multiple of 8 values), so that no two threads store to one line of a column. The
// ranges are dealt out to the threads by the scheduler of parallel/scheduler.hpp, the calling
// thread among them, about one range to a thread. In a run
// or a fill that thread starts from the point of the index before its first slot (found from the
// run's starting content or from `prevPoint`, by the rows in which the two codes differ) and
// continues the run with the `From` kernel; in a listed run its first slot takes the starting
// content and the range is a listed run of its own; the Owen pass scrambles each value on its
// own anyway. Starting content that the first range overwrites (slot 0 of a fresh run, a fill or
// a listed run) is copied before any thread starts.
//
// `threadCount` is the most threads a call uses, the calling thread included; 0 means
// hardwareThreads() of parallel/scheduler.hpp, the cores that the process may run on. A call uses
// fewer when the block is small (every thread gets at least 2^17 values, 1 MiB, and 64 slots), and
// runs on the calling thread alone when one thread is all it gains from. A thread that the system
// refuses to start leaves its ranges to the threads that did start, so a call always completes.
// The functions keep no state: any number of threads may call them at once, on blocks that share
// no element (the table may be shared).
#pragma once

#include <cstdint>

#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"

namespace sobol::parallel {

// fillStandardOrder and fillGrayOrder of point_kernels.hpp on a block of column stride
// `columnStride`: slot 0 is the seed, read and never written.
PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block, std::uint64_t columnStride,
                             unsigned threadCount) noexcept;
void fillGrayOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                   PointBlock block, std::uint64_t columnStride, unsigned threadCount) noexcept;

void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block, std::uint64_t columnStride,
             unsigned threadCount) noexcept;
void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, std::uint64_t columnStride,
                 const std::uint64_t* prevPoint, unsigned threadCount) noexcept;

void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                std::uint64_t columnStride, unsigned threadCount) noexcept;
void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    std::uint64_t columnStride, const std::uint64_t* prevPoint,
                    unsigned threadCount) noexcept;

void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block,
                      std::uint64_t columnStride, unsigned threadCount) noexcept;

// owenScramble of kernels/scrambling.hpp (column-stride form): every value is scrambled on its
// own, so each range is the same pass over its slots.
void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block, std::uint64_t columnStride,
                  unsigned threadCount) noexcept;

// fillStandardOrder (or with `useGray`, fillGrayOrder) and then owenScramble over the block,
// in one pass over memory: the block ends as after the two calls above (slot 0, the starting
// content, is scrambled too), but the threads make it a chunk at a time by owenScrambledRun of
// kernels/scrambling.hpp, which scrambles the points in registers as it makes them and writes
// each value once (streamed past the cache when the block is large). Arguments and
// preconditions are those of the two calls. Returns `block`.
PointBlock owenScrambledFill(std::uint64_t seed, const std::uint64_t* dimensions,
                             std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             bool useGray, PointBlock block, std::uint64_t columnStride,
                             unsigned threadCount) noexcept;

}  // namespace sobol::parallel
