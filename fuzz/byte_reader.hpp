// Turns a fuzzer's input bytes into the values a target needs. Every read succeeds: once the
// bytes run out, reads give zeros, so any input, even an empty one, describes a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sobol_fuzz {

class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() {
        if (size_ == 0) {
            return 0;
        }
        --size_;
        return *data_++;
    }

    // Eight bytes, least significant first (zeros past the end).
    std::uint64_t word() {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < 8; ++i) {
            value |= std::uint64_t{byte()} << (8 * i);
        }
        return value;
    }

    // A value from 0 to `limit`, from one byte (or two when `limit` needs them).
    std::uint64_t upTo(std::uint64_t limit) {
        std::uint64_t raw = byte();
        if (limit > 0xFF) {
            raw |= std::uint64_t{byte()} << 8;
        }
        return raw % (limit + 1);
    }

    bool flag() { return (byte() & 1U) != 0; }

    // A double with the bit pattern of the next eight bytes.
    double bitsAsDouble() {
        const std::uint64_t bits = word();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::size_t remaining() const { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace sobol_fuzz
