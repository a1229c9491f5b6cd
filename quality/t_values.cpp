#include "quality/t_values.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

#include "parallel/scheduler.hpp"

namespace sobol::quality {

namespace {

// The rows of the matrices of every dimension, first m columns: rows[k * m + r] is row r of
// dimension k's matrix as an m-bit word (bit b from column b).
std::vector<std::uint64_t> matrixRows(const std::uint64_t* table, std::uint64_t dimCount,
                                      unsigned m) {
    std::vector<std::uint64_t> rows(dimCount * m, 0);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        for (unsigned b = 0; b < m; ++b) {
            const std::uint64_t column = table[b * dimCount + k];
            for (unsigned r = 0; r < m; ++r) {
                rows[k * m + r] |= ((column >> (63U - r)) & 1U) << b;
            }
        }
    }
    return rows;
}

// A set of independent rows in echelon form: the row whose leading bit is p, or 0.
class Basis {
  public:
    // Adds `row` when it is independent of the set; returns whether it was.
    bool insert(std::uint64_t row) noexcept {
        while (row != 0) {
            const auto lead = static_cast<unsigned>(std::bit_width(row) - 1);
            if (byLead_[lead] == 0) {
                byLead_[lead] = row;
                added_[count_++] = lead;
                return true;
            }
            row ^= byLead_[lead];
        }
        return false;
    }
    unsigned size() const noexcept { return count_; }
    // Removes the rows added since the set had `size` rows.
    void truncate(unsigned size) noexcept {
        while (count_ > size) {
            byLead_[added_[--count_]] = 0;
        }
    }

  private:
    std::array<std::uint64_t, kMaxNetColumns> byLead_{};
    std::array<unsigned, kMaxNetColumns> added_{};
    unsigned count_ = 0;
};

// The largest q <= cap such that every split of q rows over dimensions level .. s - 1, on top of
// the rows already in `basis` (`used` of them), is independent; `cap` when all up to it are.
// dims[j] points at the m rows of the projection's dimension j.
unsigned independentDepth(const std::uint64_t* const* dims, unsigned s, unsigned level,
                          unsigned used, unsigned cap, Basis& basis) noexcept {
    const unsigned mark = basis.size();
    const std::uint64_t* rows = dims[level];
    if (level + 1 == s) {
        unsigned e = 0;
        while (used + e < cap && basis.insert(rows[e])) {
            ++e;
        }
        basis.truncate(mark);
        return used + e;
    }
    unsigned best = cap;
    for (unsigned d = 0;; ++d) {
        best = std::min(best, independentDepth(dims, s, level + 1, used + d, best, basis));
        // A split with more rows here has more than `best` rows in all, which no longer matters.
        if (used + d + 1 > best) {
            break;
        }
        if (!basis.insert(rows[d])) {
            best = std::min(best, used + d);
            break;
        }
    }
    basis.truncate(mark);
    return best;
}

// Runs `work(c)` for every chunk c < count on the threads, each returning the projections it
// measured; the calling thread tells `progress` the total before the first chunk and as each
// chunk ends, whichever thread ran it. Returns false when `progress` stopped the work.
template <class Work>
bool forEachChunkTold(std::uint64_t count, unsigned threadCount, const TValuesProgress& progress,
                      const Work& work) {
    std::atomic<std::uint64_t> done{0};
    return parallel::forEachChunk(
        count, threadCount,
        [&](unsigned /*worker*/, std::uint64_t i) {
            done.fetch_add(work(i), std::memory_order_relaxed);
        },
        [&] { return !progress || progress(done.load(std::memory_order_relaxed)); });
}

unsigned projectionT(const std::uint64_t* const* dims, unsigned s, unsigned m) noexcept {
    Basis basis;
    return m - independentDepth(dims, s, 0, 0, m, basis);
}

}  // namespace

unsigned tValue(const std::uint64_t* table, std::uint64_t dimCount, unsigned m,
                std::span<const std::uint64_t> dimensions) {
    if (m == 0 || dimensions.empty()) {
        return 0;
    }
    const std::vector<std::uint64_t> rows = matrixRows(table, dimCount, m);
    std::vector<const std::uint64_t*> dims;
    dims.reserve(dimensions.size());
    for (const std::uint64_t k : dimensions) {
        dims.push_back(rows.data() + k * m);
    }
    return projectionT(dims.data(), static_cast<unsigned>(dims.size()), m);
}

std::vector<std::uint8_t> pairTValues(const std::uint64_t* table, std::uint64_t dimCount,
                                      unsigned m, unsigned threadCount,
                                      const TValuesProgress& progress) {
    const std::uint64_t n = dimCount;
    std::vector<std::uint8_t> out(n < 2 ? 0 : n * (n - 1) / 2, 0);
    if (m == 0 || out.empty()) {
        return out;
    }
    const std::vector<std::uint64_t> rows = matrixRows(table, dimCount, m);
    const bool finished = forEachChunkTold(n - 1, threadCount, progress, [&](std::uint64_t i) {
        std::uint8_t* slot = out.data() + i * (2 * n - i - 1) / 2;
        for (std::uint64_t j = i + 1; j < n; ++j) {
            const std::array<const std::uint64_t*, 2> dims = {rows.data() + i * m,
                                                              rows.data() + j * m};
            *slot++ = static_cast<std::uint8_t>(projectionT(dims.data(), 2, m));
        }
        return n - 1 - i;
    });
    return finished ? out : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> tripleTValues(const std::uint64_t* table, std::uint64_t dimCount,
                                        unsigned m, unsigned threadCount,
                                        const TValuesProgress& progress) {
    const std::uint64_t n = dimCount;
    std::vector<std::uint8_t> out(n < 3 ? 0 : n * (n - 1) * (n - 2) / 6, 0);
    if (m == 0 || out.empty()) {
        return out;
    }
    const std::vector<std::uint64_t> rows = matrixRows(table, dimCount, m);
    // One chunk per pair (i, j) of leading indices, c = i * n + j (those with j <= i or j = n - 1
    // have no triples), so that a chunk is short enough for the progress and for stopping.
    const auto triangle = [](std::uint64_t x) { return x * (x + 1) / 2; };
    const bool finished =
        forEachChunkTold((n - 2) * n, threadCount, progress, [&](std::uint64_t c) {
            const std::uint64_t i = c / n;
            const std::uint64_t j = c % n;
            if (j <= i || j + 1 >= n) {
                return std::uint64_t{0};
            }
            // Triples before (i, j, .): those of the first i values of the first index, then those
            // of (i, i + 1 .. j - 1, .).
            const std::uint64_t before = n * (n - 1) * (n - 2) / 6 -
                                         (n - i) * (n - i - 1) * (n - i - 2) / 6 +
                                         triangle(n - i - 2) - triangle(n - j - 1);
            std::uint8_t* slot = out.data() + before;
            for (std::uint64_t k = j + 1; k < n; ++k) {
                const std::array<const std::uint64_t*, 3> dims = {
                    rows.data() + i * m, rows.data() + j * m, rows.data() + k * m};
                *slot++ = static_cast<std::uint8_t>(projectionT(dims.data(), 3, m));
            }
            return n - j - 1;
        });
    return finished ? out : std::vector<std::uint8_t>();
}

}  // namespace sobol::quality
