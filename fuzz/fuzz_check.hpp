// How a fuzz target reports a finding: it prints what it was doing and what went wrong, then
// aborts, which both the fuzzing engine and the corpus replay treat as a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sobol_fuzz {

// The parameters of the case being run, printed with any finding.
class Context {
  public:
    void note(const char* name, std::uint64_t value) {
        text_ += name;
        text_ += '=';
        text_ += std::to_string(value);
        text_ += ' ';
    }
    void note(const char* name, const std::string& value) {
        text_ += name;
        text_ += '=';
        text_ += value;
        text_ += ' ';
    }

    void require(bool ok, const std::string& what) const {
        if (!ok) {
            std::fprintf(stderr, "finding: %s\n  case: %s\n", what.c_str(), text_.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }

  private:
    std::string text_;
};

}  // namespace sobol_fuzz
