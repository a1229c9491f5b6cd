// The reference that every kernel test compares against: the direct point of an index code,
// computed bit by bit with no shortcut, plus seeded inputs and guarded buffers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sobol_test {

using Words = std::vector<std::uint64_t>;

// Levels below which the capped kernels apply a code's bits; the fills and Gray runs use all 64.
inline constexpr unsigned kCapped = 53;
inline constexpr unsigned kAllLevels = 64;

inline std::uint64_t reflect(std::uint64_t index) {
    return index ^ (index >> 1);
}

// start[k] XOR table[b * dimCount + k] for every b < levels with bit b of `code` set.
inline Words directPoint(const Words& table, std::uint64_t dimCount, std::uint64_t code,
                         const Words& start, unsigned levels = kCapped) {
    Words point = start;
    for (unsigned b = 0; b < levels; ++b) {
        if (((code >> b) & 1U) != 0) {
            for (std::uint64_t k = 0; k < dimCount; ++k) {
                point[k] ^= table[b * dimCount + k];
            }
        }
    }
    return point;
}

// The column-major block whose slot i is the direct point of codes[i] (pointCount = codes.size()).
inline Words directBlock(const Words& table, std::uint64_t dimCount, const Words& codes,
                         const Words& start, unsigned levels = kCapped) {
    const auto pointCount = static_cast<std::uint64_t>(codes.size());
    Words block(pointCount * dimCount);
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const Words point = directPoint(table, dimCount, codes[i], start, levels);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            block[i + k * pointCount] = point[k];
        }
    }
    return block;
}

// Slot i of a column-major block of `pointCount` points.
inline Words slotOf(const std::uint64_t* block, std::uint64_t pointCount, std::uint64_t dimCount,
                    std::uint64_t i) {
    Words point(dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        point[k] = block[i + k * pointCount];
    }
    return point;
}

// "" when the column-major block of `pointCount` points holds `expected` (same layout);
// otherwise names the first slot that differs, with both versions of it.
inline std::string blockMismatch(const std::uint64_t* block, const Words& expected,
                                 std::uint64_t pointCount, std::uint64_t dimCount) {
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const Words got = slotOf(block, pointCount, dimCount, i);
        const Words want = slotOf(expected.data(), pointCount, dimCount, i);
        if (got != want) {
            std::string text =
                "slot " + std::to_string(i) + " of " + std::to_string(pointCount) + ": got";
            for (const auto w : got) {
                text += ' ';
                text += std::to_string(w);
            }
            text += ", want";
            for (const auto w : want) {
                text += ' ';
                text += std::to_string(w);
            }
            return text;
        }
    }
    return "";
}

// The digit interlacing of `order` words, bit by bit: digit l (from 1, the top bit first) of the
// result is digit ceil(l / order) of inputs[(l - 1) mod order].
inline std::uint64_t interlacedDirect(const std::uint64_t* inputs, std::uint64_t order) {
    std::uint64_t out = 0;
    for (std::uint64_t l = 1; l <= 64; ++l) {
        const std::uint64_t digit = (l + order - 1) / order;
        const std::uint64_t bit = (inputs[(l - 1) % order] >> (64 - digit)) & 1U;
        out |= bit << (64 - l);
    }
    return out;
}

// Stores the starting content `start` in slot 0 of a block of `pointCount` points.
inline void setSlot0(std::uint64_t* block, std::uint64_t pointCount, const Words& start) {
    for (std::uint64_t k = 0; k < start.size(); ++k) {
        block[k * pointCount] = start[k];
    }
}

inline Words randomWords(std::mt19937_64& rng, std::uint64_t count) {
    Words words(count);
    for (auto& w : words) {
        w = rng();
    }
    return words;
}

// A table of `rows` random rows of `dimCount` values.
inline Words randomTable(std::mt19937_64& rng, std::uint64_t rows, std::uint64_t dimCount) {
    return randomWords(rng, rows * dimCount);
}

// The table whose row b holds 2^b in every dimension: a point then spells out its code.
inline Words powerTable(std::uint64_t dimCount, unsigned rows = kAllLevels) {
    Words table(rows * dimCount);
    for (unsigned b = 0; b < rows; ++b) {
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            table[b * dimCount + k] = std::uint64_t{1} << b;
        }
    }
    return table;
}

// A run of `pointCount` points made in pieces of 1 to 64 points, their lengths drawn from `rng`:
// startRun(length, piece) makes the first piece, whose slot 0 holds `start`, and
// continueRun(done, length, piece, last) each later one, `done` points in, from `last`, the final
// point of the piece before as a point vector. Every piece starts out as random values. Returns
// the pieces joined into one block, to compare with the run made at once.
template <typename StartRun, typename ContinueRun>
Words runInPieces(std::mt19937_64& rng, std::uint64_t pointCount, std::uint64_t dimCount,
                  const Words& start, StartRun startRun, ContinueRun continueRun) {
    Words joined(pointCount * dimCount);
    Words last = start;
    for (std::uint64_t done = 0; done < pointCount;) {
        const std::uint64_t length = 1 + rng() % std::min<std::uint64_t>(pointCount - done, 64);
        Words piece = randomWords(rng, length * dimCount);
        if (done == 0) {
            setSlot0(piece.data(), length, start);
            startRun(length, piece.data());
        } else {
            continueRun(done, length, piece.data(), last.data());
        }
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            for (std::uint64_t i = 0; i < length; ++i) {
                joined[done + i + k * pointCount] = piece[i + k * length];
            }
        }
        last = slotOf(piece.data(), length, dimCount, length - 1);
        done += length;
    }
    return joined;
}

// `size` values between two runs of guard words; any write outside shows in guardsIntact().
// Each buffer draws guard words of its own, so a copy that runs from one buffer's guards into
// another's does not leave the destination's guards looking intact.
class Guarded {
  public:
    static constexpr std::size_t kGuards = 8;

    explicit Guarded(std::size_t size, std::uint64_t fill = 0)
        : words_(size + 2 * kGuards), size_(size) {
        static std::atomic<std::uint64_t> instances{0};
        std::mt19937_64 rng(0xDEADBEEFFEEDFACEULL + instances.fetch_add(1));
        for (std::size_t i = 0; i < kGuards; ++i) {
            words_[i] = rng();
            words_[kGuards + size + i] = rng();
        }
        guards_ = Words(words_.begin(), words_.begin() + kGuards);
        guards_.insert(guards_.end(), words_.end() - kGuards, words_.end());
        for (std::size_t i = 0; i < size; ++i) {
            words_[kGuards + i] = fill;
        }
    }

    std::uint64_t* data() { return words_.data() + kGuards; }
    const std::uint64_t* data() const { return words_.data() + kGuards; }
    std::size_t size() const { return size_; }
    std::uint64_t& operator[](std::size_t i) { return data()[i]; }
    Words values() const { return Words(data(), data() + size_); }

    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuards; ++i) {
            if (words_[i] != guards_[i] || words_[kGuards + size_ + i] != guards_[kGuards + i]) {
                return false;
            }
        }
        return true;
    }

  private:
    Words words_;
    Words guards_;
    std::size_t size_;
};

}  // namespace sobol_test
