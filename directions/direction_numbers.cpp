#include "directions/direction_numbers.hpp"

#include "directions/internal/text_fields.hpp"

#include <fstream>
#include <sstream>

namespace sobol {

namespace detail {
// Generated at build time from the shipped data file: per dimension 2, 3, ... the words
// s, a, m_1, ..., m_s.
extern const std::uint32_t kEmbeddedDimensions;
extern const std::size_t kEmbeddedWords;
extern const std::uint32_t kEmbeddedRecords[];
}  // namespace detail

namespace {

std::string lineMessage(std::uint64_t line, const std::string& reason) {
    return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

std::uint64_t parseField(std::uint64_t line, std::string_view field, const std::string& name) {
    const internal::WholeNumber number = internal::parseWholeNumber(field);
    switch (number.outcome) {
        case internal::NumberOutcome::kOk:
            return number.value;
        case internal::NumberOutcome::kTooLarge:
            throw DirectionFileError(
                line, name + " = " + internal::quoteField(field) + " is not below 2^64");
        case internal::NumberOutcome::kNotANumber:
            break;
    }
    throw DirectionFileError(line,
                             name + " = " + internal::quoteField(field) + " is not a whole number");
}

std::string mName(std::uint64_t k) {
    return "m_" + std::to_string(k);
}

}  // namespace

DirectionFileError::DirectionFileError(std::uint64_t line, const std::string& reason)
    : std::runtime_error(lineMessage(line, reason)), line_(line) {}

// Appends checked records to a set of numbers; the one way records get in, from text or from
// the embedded words.
class DirectionReader {
  public:
    // Checks the record of the next dimension, found on `line`, and appends it.
    static void add(DirectionNumbers& numbers, std::uint64_t line, std::uint64_t dimension,
                    std::uint64_t degree, std::uint64_t coefficients,
                    std::span<const std::uint64_t> initial) {
        const std::uint64_t expected = numbers.dimensionCount() + 1;
        if (dimension != expected) {
            throw DirectionFileError(line, "dimension " + std::to_string(dimension) +
                                               " is out of order: expected dimension " +
                                               std::to_string(expected));
        }
        if (degree == 0 || degree > kMaxTableLevels) {
            throw DirectionFileError(
                line, "degree s = " + std::to_string(degree) + " is not between 1 and 64");
        }
        if ((coefficients >> (degree - 1)) != 0) {
            throw DirectionFileError(
                line, "a = " + std::to_string(coefficients) +
                          " does not fit in s - 1 = " + std::to_string(degree - 1) + " bits");
        }
        if (initial.size() != degree) {
            throw DirectionFileError(line, "expected s = " + std::to_string(degree) +
                                               " values m_i, found " +
                                               std::to_string(initial.size()));
        }
        for (std::uint64_t k = 1; k <= degree; ++k) {
            const std::uint64_t m = initial[k - 1];
            if ((m & 1U) == 0) {
                throw DirectionFileError(line, mName(k) + " = " + std::to_string(m) + " is even");
            }
            if (k < 64 && (m >> k) != 0) {
                throw DirectionFileError(line, mName(k) + " = " + std::to_string(m) +
                                                   " is not below 2^" + std::to_string(k));
            }
        }
        numbers.degrees_.push_back(static_cast<std::uint32_t>(degree));
        numbers.coefficients_.push_back(coefficients);
        numbers.offsets_.push_back(numbers.initial_.size());
        numbers.initial_.insert(numbers.initial_.end(), initial.begin(), initial.end());
    }

    static DirectionNumbers fromEmbedded() {
        DirectionNumbers numbers;
        const std::uint32_t* word = detail::kEmbeddedRecords;
        const std::uint32_t* const end = word + detail::kEmbeddedWords;
        std::vector<std::uint64_t> initial;
        while (word != end) {
            const std::uint64_t dimension = numbers.dimensionCount() + 1;
            const std::uint32_t degree = word[0];
            initial.assign(word + 2, word + 2 + degree);
            // In the data file, dimension d is on line d (the header is line 1).
            add(numbers, dimension, dimension, degree, word[1], initial);
            word += 2 + degree;
        }
        if (numbers.dimensionCount() != detail::kEmbeddedDimensions) {
            throw std::logic_error("embedded direction numbers are incomplete");
        }
        return numbers;
    }

    static DirectionNumbers fromText(std::string_view text) {
        if (text.empty()) {
            throw DirectionFileError(1, "the header line is missing: the text is empty");
        }
        DirectionNumbers numbers;
        std::vector<std::uint64_t> initial;
        std::uint64_t line = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t eol = text.find('\n', pos);
            if (eol == std::string_view::npos) {
                eol = text.size();
            }
            const std::string_view content = text.substr(pos, eol - pos);
            pos = eol + 1;
            if (++line == 1) {
                continue;  // the header
            }
            const auto fields = splitFields(content);
            if (fields.empty()) {
                continue;
            }
            if (fields.size() < 3) {
                throw DirectionFileError(line, "expected the fields d s a m_1 ... m_s, found " +
                                                   std::to_string(fields.size()) + " field" +
                                                   (fields.size() == 1 ? "" : "s"));
            }
            const std::uint64_t dimension = parseField(line, fields[0], "d");
            const std::uint64_t degree = parseField(line, fields[1], "s");
            const std::uint64_t coefficients = parseField(line, fields[2], "a");
            initial.clear();
            for (std::size_t i = 3; i < fields.size(); ++i) {
                initial.push_back(parseField(line, fields[i], mName(i - 2)));
            }
            add(numbers, line, dimension, degree, coefficients, initial);
        }
        return numbers;
    }
};

const DirectionNumbers& DirectionNumbers::embedded() {
    static const DirectionNumbers numbers = DirectionReader::fromEmbedded();
    return numbers;
}

DirectionNumbers DirectionNumbers::parse(std::string_view text) {
    return DirectionReader::fromText(text);
}

DirectionNumbers DirectionNumbers::load(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        throw DirectionFileError(0, file.string() + ": is a directory");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw DirectionFileError(0, file.string() + ": cannot be opened");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw DirectionFileError(0, file.string() + ": cannot be read");
    }
    return parse(text.str());
}

std::vector<std::uint64_t> DirectionNumbers::mValues(std::uint64_t dimension,
                                                     std::uint32_t levels) const {
    if (dimension == 0 || dimension > dimensionCount()) {
        throw std::invalid_argument("dimension " + std::to_string(dimension) +
                                    " is not between 1 and " + std::to_string(dimensionCount()));
    }
    if (levels > kMaxTableLevels) {
        throw std::invalid_argument("at most 64 levels, not " + std::to_string(levels));
    }
    std::vector<std::uint64_t> m(levels, 1);
    if (dimension == 1) {
        return m;
    }
    const std::uint32_t s = degrees_[dimension - 2];
    const std::uint64_t a = coefficients_[dimension - 2];
    const std::uint64_t* init = initial_.data() + offsets_[dimension - 2];
    for (std::uint32_t k = 0; k < levels; ++k) {  // m[k] is m_(k+1)
        if (k < s) {
            m[k] = init[k];
            continue;
        }
        // Here k >= s, so s < 64 and every shift below is by less than 64.
        std::uint64_t value = m[k - s] ^ (m[k - s] << s);
        for (std::uint32_t j = 1; j < s; ++j) {
            if (((a >> (s - 1 - j)) & 1U) != 0) {
                value ^= m[k - j] << j;
            }
        }
        m[k] = value;
    }
    return m;
}

std::vector<std::uint64_t> DirectionNumbers::table(std::span<const std::uint64_t> dimensions,
                                                   std::uint32_t levels) const {
    if (dimensions.empty()) {
        throw std::invalid_argument("a table needs at least one dimension");
    }
    if (levels == 0 || levels > kMaxTableLevels) {
        throw std::invalid_argument("a table has 1 to 64 levels, not " + std::to_string(levels));
    }
    const std::size_t dimCount = dimensions.size();
    std::vector<std::uint64_t> rows(dimCount * levels);
    for (std::size_t k = 0; k < dimCount; ++k) {
        const auto m = mValues(dimensions[k], levels);
        for (std::uint32_t b = 0; b < levels; ++b) {
            rows[b * dimCount + k] = m[b] << (63 - b);
        }
    }
    return rows;
}

std::vector<std::uint64_t> DirectionNumbers::table(std::uint64_t dimCount,
                                                   std::uint32_t levels) const {
    if (dimCount == 0 || dimCount > dimensionCount()) {
        throw std::invalid_argument("a table of " + std::to_string(dimCount) +
                                    " dimensions: the numbers cover 1 to " +
                                    std::to_string(dimensionCount()));
    }
    std::vector<std::uint64_t> dimensions(dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        dimensions[k] = k + 1;
    }
    return table(dimensions, levels);
}

}  // namespace sobol
