// Option parsing shared by the subcommands of `sobol`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "tools/sobol/command.hpp"

namespace sobol::cli {

// The options of one subcommand: "--name value" or "--name=value", each at most once; "--help"
// takes no value. Anything else is a UsageError.
class Options {
  public:
    Options(std::string_view command, std::span<const std::string_view> args,
            std::span<const std::string_view> known);

    bool help() const { return help_; }
    std::optional<std::string_view> text(std::string_view name) const;
    // A whole decimal number, or `fallback` when the option is absent.
    std::uint64_t number(std::string_view name, std::uint64_t fallback) const;
    std::optional<std::uint64_t> number(std::string_view name) const;

  private:
    std::map<std::string, std::string, std::less<>> values_;
    bool help_ = false;
};

// A whole decimal number given to `option`; anything else is a UsageError naming it.
std::uint64_t parseNumber(std::string_view option, std::string_view text);

// The direction numbers of --directions (read into `storage`), or the embedded set.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage);

// The options that choose points, shared by `points` and `plot`: --count, --first, --leap,
// --order, --shift. `dimensions` are the columns; `limit` is the most points allowed.
PointRequest pointRequest(const Options& options, std::vector<std::uint64_t> dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit);

// The output stream of --output (opened for binary writing), or `console.out`.
class Output {
  public:
    Output(const Options& options, const Console& console);
    std::ostream& stream() { return *stream_; }
    // Flushes, and throws std::runtime_error naming the destination if any write failed.
    void finish();

  private:
    std::string name_;
    std::unique_ptr<std::ostream> file_;
    std::ostream* stream_;
};

int runPoints(std::span<const std::string_view> args, const Console& console);
int runPlot(std::span<const std::string_view> args, const Console& console);
int runMatrix(std::span<const std::string_view> args, const Console& console);

}  // namespace sobol::cli
