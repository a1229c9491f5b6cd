// Writes the records of a run of points to a stream on several threads, in order. The run is cut
// into chunks of consecutive points; each worker of the parallel layer's scheduler takes the
// next chunk, makes its points into memory of its own and formats them while they are still in
// its cache. The calling thread writes the chunks' bytes in order, and makes chunks too while the
// next one is not ready. At most two chunks per thread asked for are held at once.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

#include "tools/sobol/point_records.hpp"

namespace sobol::cli {

// Makes points [begin, end) of the run into `columns`: column-major, column stride end - begin.
// Called from several threads at once, for ranges that do not overlap.
using MakePoints =
    std::function<void(std::uint64_t begin, std::uint64_t end, std::uint64_t* columns)>;

// Writes the records of points [begin, end) of the run straight into `out`, which starts on a
// cache line and holds recordBytesBound(kind, dimCount, end - begin) bytes, and returns the
// number of bytes written. Called from several threads at once, for ranges that do not overlap.
using MakeRecords = std::function<std::uint64_t(std::uint64_t begin, std::uint64_t end, char* out)>;

// Writes the records of points 0..pointCount-1 to `out`, in chunks of `chunkPoints` points,
// made on at most `threads` threads (with 1, everything happens on the calling thread; with
// fewer when the system refuses to start some, or when the memory of some cannot be had).
// `progress`, if set, is called on the calling thread with the number of points written after
// each chunk. Returns false when a write failed (nothing is written after it). A chunk whose
// making runs out of memory (std::bad_alloc) is made again by another worker, and the worker
// that ran out stops: the bytes are the same. Any other exception from `makePoints`, or memory
// running out with no other worker left, stops the run and is thrown again here.
bool writeRecordsInOrder(std::ostream& out, const RecordFormat& format, std::uint64_t dimCount,
                         std::uint64_t pointCount, std::uint64_t chunkPoints, unsigned threads,
                         const MakePoints& makePoints,
                         const std::function<void(std::uint64_t)>& progress = {});

// The same, with records of the layout of `kind` that `makeRecords` makes itself, with no block
// of points in between.
bool writeRecordsInOrder(std::ostream& out, RecordKind kind, std::uint64_t dimCount,
                         std::uint64_t pointCount, std::uint64_t chunkPoints, unsigned threads,
                         const MakeRecords& makeRecords,
                         const std::function<void(std::uint64_t)>& progress = {});

}  // namespace sobol::cli
