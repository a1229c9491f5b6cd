// The instruction paths, and how a library picks its routines among them.
//
// Code with vector instructions is compiled for the target's baseline and for wider paths beside
// it (scalar, SSE2, AVX2 on x86-64); the widest path that this build and this processor run is
// found from one query of the processor per process. A job with vector code keeps one routine per
// path in a PathRoutines table and calls the active one, so that capIsa() moves every such job of
// the process, the kernels' and those of the libraries above them alike, onto a narrower path:
// the tests run each job once per supported path.
//
//   using PairSum = double (*)(const double* x, std::uint64_t n) noexcept;
//   const sobol::PathRoutines<PairSum> kPairSums = {pairSumScalar, pairSumSse2, pairSumAvx2};
//   const double sum = kPairSums.active()(x, n);
//
// A new path is its value below (with kWidest moved to it), its routines and the query of the
// processor (kernels/internal/dispatch.cpp); a table that gives no routine for it takes the
// narrower path's.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace sobol {

// Ordered: each path may use the instructions of the ones below it. kWidest names the widest
// path there is, so that a cap of kWidest is no cap however many paths there are.
enum class Isa : unsigned { kScalar = 0, kSse2 = 1, kAvx2 = 2, kWidest = kAvx2 };

inline constexpr std::size_t kIsaCount = static_cast<std::size_t>(Isa::kWidest) + 1;

// The widest path this build and this processor can run, no wider than the cap (capIsa). The
// processor is queried once per process; later calls read the cached answer and the cap.
Isa activeIsa() noexcept;

// Caps the path of every job of the process at `cap` (kWidest lifts the cap) and returns the
// previous cap. For tests, which run each job under each supported path; a job already running in
// another thread may finish on either path (every path gives the same results).
Isa capIsa(Isa cap) noexcept;

// The paths this build and this processor can run, in ascending order; the first is kScalar.
std::span<const Isa> supportedIsas() noexcept;

// "scalar", "sse2" or "avx2" ("unknown" for a value that names no path).
const char* isaName(Isa isa) noexcept;

// The routines of one job, one per path from kScalar up. A null entry (or one left out at the
// end) stands for the routine of the nearest narrower path that has one, so a table names only
// the paths that have code of their own, and a path that a build lacks is given as null. The
// scalar routine is required.
template <typename Routine>
class PathRoutines {
  public:
    constexpr PathRoutines(std::initializer_list<Routine> byPath) noexcept {
        std::size_t i = 0;
        for (const Routine routine : byPath) {
            if (i < kIsaCount) {
                routines_[i++] = routine;
            }
        }
        for (i = 1; i < kIsaCount; ++i) {
            if (routines_[i] == nullptr) {
                routines_[i] = routines_[i - 1];
            }
        }
    }

    // The routine that runs on `isa`.
    constexpr Routine on(Isa isa) const noexcept {
        const auto i = static_cast<std::size_t>(isa);
        return routines_[i < kIsaCount ? i : kIsaCount - 1];
    }

    // The routine of the active path (activeIsa()).
    Routine active() const noexcept { return on(activeIsa()); }

  private:
    std::array<Routine, kIsaCount> routines_{};
};

}  // namespace sobol
