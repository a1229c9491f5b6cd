// The one query of the processor per process (dispatch.cpp): the widest instruction path, and
// what else the kernels decide by the processor they run on. The paths and the cap are public
// (kernels/instruction_paths.hpp); their names are also in this namespace for the kernels' code.
#pragma once

#include <cstdint>

#include "kernels/instruction_paths.hpp"

namespace sobol::internal {

using sobol::activeIsa;
using sobol::capIsa;
using sobol::Isa;
using sobol::isaName;
using sobol::supportedIsas;

struct Processor {
    // The widest path of this build on this processor.
    Isa widest;
    // Whether bit deposit (BMI2's pdep) is one fast instruction: not on the processors that
    // microcode it (those of AMD and Hygon before family 0x19, where it takes tens to hundreds of
    // cycles).
    bool fastBitDeposit;
    // The size of the last-level data cache in bytes, as the processor reports it (0 where it
    // reports none).
    std::uint64_t lastLevelCacheBytes;
    // On the AVX2 path, the widest of the inverse normal CDF's routines that the processor runs:
    // 0 none beyond SSE2 (no FMA), 1 AVX2 with FMA, 2 AVX-512 (F and VL).
    unsigned normalQuantileWidth;
};

// The processor, queried on the first call; later calls read the cached answer.
const Processor& processor() noexcept;

}  // namespace sobol::internal
