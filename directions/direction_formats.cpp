/*
 * Finds a direction format by name and writes a net's matrices as text. writeNetFile checks its
 * arguments before the first byte goes out, then prints the header and one line per dimension,
 * turning each table word into the integer that the format's rowOne asks for. The lookup and the
 * writer both take their facts from kDirectionFormats, whose order is checked at compile time.
 */
#include "directions/direction_formats.hpp"

#include <ostream>
#include <stdexcept>

namespace sobol {

namespace {

// directionFormat indexes the table by the enum's value, so entry i has to hold the format of
// value i.
constexpr bool inOrder() {
    for (unsigned i = 0; i < kDirectionFormats.size(); ++i) {
        if (static_cast<unsigned>(kDirectionFormats[i].format) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inOrder(), "one kind per DirectionFormat, in its order");

char lowerCase(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The top `rows` digits of `word` as the integer of a column whose row 1 is where `rowOne` says.
std::uint64_t columnInteger(std::uint64_t word, std::uint32_t rows, RowOne rowOne) noexcept {
    // rows has to be at least 1, as writeNetFile checks: 0 would shift by 64, which is undefined.
    const std::uint64_t top = word >> (64 - rows);
    if (rowOne == RowOne::kHighBit) {
        return top;
    }
    std::uint64_t reversed = 0;
    for (std::uint32_t b = 0; b < rows; ++b) {
        // With rows = 3, top = 110 in binary becomes 011: row 1 moves from bit 2 to bit 0.
        reversed |= ((top >> b) & 1U) << (rows - 1 - b);
    }
    return reversed;
}

}  // namespace

const DirectionFormatKind* directionFormatNamed(std::string_view name) noexcept {
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        // The sizes are compared first, so kind.name[i] stays in range below.
        bool same = kind.name.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) {
            same = lowerCase(name[i]) == kind.name[i];
        }
        if (same) {
            return &kind;
        }
    }
    return nullptr;
}

std::string netPointCountText(std::uint32_t columns) {
    if (columns == 0 || columns > 64) {
        throw std::invalid_argument("a net has 1 to 64 columns, not " + std::to_string(columns));
    }
    // 1 << 64 is undefined, hence the separate branch; 3 columns give "8".
    return columns == 64 ? std::to_string(~std::uint64_t{0})
                         : std::to_string(std::uint64_t{1} << columns);
}

void writeNetFile(std::ostream& out, DirectionFormat format, std::span<const std::uint64_t> table,
                  std::uint64_t dimCount, std::uint32_t columns, std::uint32_t rows) {
    const DirectionFormatKind& kind = directionFormat(format);
    if (!kind.writable) {
        throw std::invalid_argument("the " + std::string(kind.name) +
                                    " format is read, not written");
    }
    if (dimCount == 0) {
        throw std::invalid_argument("a net needs at least one dimension");
    }
    if (rows == 0 || rows > 64) {
        throw std::invalid_argument("a net has 1 to 64 rows, not " + std::to_string(rows));
    }
    // This has to come before the divisions below: it throws for 0 columns.
    const std::string points = netPointCountText(columns);
    // Division, because columns * dimCount could wrap around and match a small table.
    if (table.size() / columns != dimCount || table.size() % columns != 0) {
        throw std::invalid_argument(std::to_string(table.size()) + " words for " +
                                    std::to_string(dimCount) + " dimensions of " +
                                    std::to_string(columns) + " columns");
    }
    const std::string k = std::to_string(columns);
    out << "# " << kind.name << "\n"
        << "2 # base\n"
        << dimCount << " # dimensions\n"
        << points << " # points: " << (columns == 64 ? "2^64 - 1 stands for 2^64" : "2^" + k)
        << " (" << k << (columns == 1 ? " column)\n" : " columns)\n") << rows << " # rows\n";
    std::string line;
    for (std::uint64_t j = 0; j < dimCount; ++j) {
        line.clear();
        for (std::uint32_t b = 0; b < columns; ++b) {
            line += b == 0 ? "" : " ";
            // The table holds column b of every dimension side by side, so one dimension's columns
            // lie dimCount words apart.
            line += std::to_string(columnInteger(table[b * dimCount + j], rows, kind.rowOne));
        }
        line += '\n';
        out << line;
    }
}

}  // namespace sobol
