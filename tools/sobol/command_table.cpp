// The command table of `sobol`: its usage text, the dispatch and the hints come from it.
#include "tools/sobol/point_pipeline.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <ostream>
#include <string>

#include "tools/sobol/output.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

// The commands in the order that `sobol --help` lists them.
constexpr std::array<const Command*, 5> kCommands = {
    &kPointsCommand, &kPathsCommand, &kMatrixCommand, &kPlotCommand, &kTValuesCommand};

// Matches the full name exactly, with no abbreviations; null means that no such command exists.
const Command* findCommand(std::string_view name) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [&](const Command* c) { return c->name == name; });
    return it == kCommands.end() ? nullptr : *it;
}

void writeUsage(std::ostream& out) {
    std::size_t width = 0;
    for (const Command* c : kCommands) {
        width = std::max(width, c->name.size());
    }
    out << "usage: sobol <command> [options]\n\ncommands:\n";
    for (const Command* c : kCommands) {
        // The padding starts all summaries in one column, three spaces after the longest name: if
        // that has 7 characters, a name of 4 gets 6 spaces.
        out << "  " << c->name << std::string(width + 3 - c->name.size(), ' ') << c->summary
            << '\n';
    }
    out << "\n'sobol <command> --help' describes the options of a command;\n"
           "'sobol --version' prints the version.\n";
}

// The innermost activity that an exception ended on this thread, or null; it stays set until
// takeFailed clears it.
thread_local const char* failedActivity = nullptr;

}  // namespace

// Only the pointer is kept, so `what` must outlive the activity and any later takeFailed; string
// literals do.
Activity::Activity(const char* what) noexcept
    : what_(what), exceptions_(std::uncaught_exceptions()) {}

// More exceptions in flight than at construction means that the scope is being left by a throw.
// Inner scopes unwind first and the first name stays, so a failure under "calling the module" is
// not renamed by the activities around it.
Activity::~Activity() {
    if (std::uncaught_exceptions() > exceptions_ && failedActivity == nullptr) {
        failedActivity = what_;
    }
}

// Clearing on reading keeps one failure from being blamed for the next.
const char* Activity::takeFailed() noexcept {
    const char* what = failedActivity;
    failedActivity = nullptr;
    return what;
}

int run(std::span<const std::string_view> args, const Console& console) {
    // Looked up outside the try block so that the UsageError handler can name the command in its
    // hint.
    const Command* command = args.empty() ? nullptr : findCommand(args[0]);
    // Only the out-of-memory handler takes the name, so an earlier call that ended in another
    // exception may have left one behind.
    Activity::takeFailed();
    try {
        // What no inner activity claims is the reading of the arguments.
        const Activity activity("reading the arguments");
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            writeUsage(args.empty() ? console.err : console.out);
            return args.empty() ? 2 : 0;
        }
        // Without this test, "--help=x" would be reported as an unknown command.
        if (args[0].starts_with("--help=")) {
            throw UsageError("--help takes no value");
        }
        if (args[0] == "--version" || args[0] == "version") {
            if (args.size() > 1) {
                throw UsageError(std::string(args[0]) + " takes no arguments");
            }
            // The project's version, which the Python package reports too.
            console.out << "sobol " << SOBOL_VERSION << '\n';
            checkWritten(console.out, "standard output");
            return 0;
        }
        if (command == nullptr) {
            throw UsageError("unknown command " + quoted(args[0]));
        }
        // Parsing finishes before help is considered, so a bad option beside --help is still an
        // error.
        const Options options(*command, args.subspan(1));
        if (options.help()) {
            writeHelp(console.out, *command);
            checkWritten(console.out, "standard output");
            return 0;
        }
        return command->run(options, console);
    } catch (const UsageError& e) {
        // The messages are written piece by piece: nothing here asks for memory.
        console.err << "sobol: ";
        writePrintable(console.err, e.what());
        console.err << "\nTry 'sobol ";
        if (command != nullptr) {
            console.err << command->name << ' ';
        }
        console.err << "--help'.\n";
        return 2;
    } catch (const std::bad_alloc&) {
        // Unwinding is complete when a handler runs, so the destructors have already recorded the
        // name. It is a plain pointer, and reading it allocates nothing.
        const char* what = Activity::takeFailed();
        console.err << "sobol: out of memory while " << (what != nullptr ? what : "running")
                    << '\n';
        return 1;
    } catch (const std::exception& e) {
        console.err << "sobol: ";
        writePrintable(console.err, e.what());
        console.err << '\n';
        return 1;
    }
}

}  // namespace sobol::cli
