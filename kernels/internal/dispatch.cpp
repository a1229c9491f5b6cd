/*
 * Finds out once per process what the processor can do, and from that picks the instruction path
 * the kernels run on. The first call of processor() runs queryProcessor, which combines the paths
 * compiled in, runtime feature checks, CPUID cache data and, where no cache size was found,
 * sysconf. That result never changes afterwards; the only mutable state is the cap, which
 * activeIsa combines with the widest path on each call. Comparing paths by number relies on Isa
 * values rising from narrow to wide.
 */
#include "kernels/internal/dispatch.hpp"

#include <array>
#include <atomic>
#include <cstring>

#include "kernels/internal/vector_isa.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define SOBOL_QUERY_BY_CPUID 1
#endif
#if defined(__unix__)
#include <unistd.h>
#endif

namespace sobol {

namespace {

constexpr std::array<const char*, kIsaCount> kNames = {"scalar", "sse2", "avx2"};

#if defined(SOBOL_QUERY_BY_CPUID)

struct Registers {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
};

Registers cpuid(unsigned leaf, unsigned subleaf = 0) noexcept {
    Registers r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// The largest cache of the highest level that holds data, from the leaf of deterministic cache
// parameters (4 on Intel, 0x8000001D on AMD and Hygon): ways x partitions x line x sets.
std::uint64_t cacheBytesFromLeaf(unsigned leaf) noexcept {
    std::uint64_t bytes = 0;
    unsigned level = 0;
    // The bound ends the walk even if no subleaf reports type 0, the end of the list.
    for (unsigned i = 0; i < 16; ++i) {
        const Registers r = cpuid(leaf, i);
        const unsigned type = r.eax & 0x1FU;
        if (type == 0) {
            break;
        }
        if (type == 2) {  // instructions only
            continue;
        }
        const unsigned thisLevel = (r.eax >> 5U) & 0x7U;
        // Each field holds its count minus one: 16 ways, 1 partition, 64-byte lines and 32768 sets
        // are stored as 15, 0, 63 and 32767 and give 32 MiB.
        const std::uint64_t size = std::uint64_t{((r.ebx >> 22U) & 0x3FFU) + 1} *
                                   (((r.ebx >> 12U) & 0x3FFU) + 1) * ((r.ebx & 0xFFFU) + 1) *
                                   (std::uint64_t{r.ecx} + 1);
        // A higher level wins even when smaller; size decides only within one level.
        if (thisLevel > level || (thisLevel == level && size > bytes)) {
            level = thisLevel;
            bytes = size;
        }
    }
    return bytes;
}

void queryByCpuid(internal::Processor& processor) noexcept {
    const unsigned maxLeaf = cpuid(0).eax;
    // Twelve characters and a zero that is never overwritten, so strcmp can stop. The registers
    // spell the name in the order ebx, edx, ecx.
    std::array<char, 13> vendor{};
    {
        const Registers r = cpuid(0);
        std::memcpy(vendor.data(), &r.ebx, 4);
        std::memcpy(vendor.data() + 4, &r.edx, 4);
        std::memcpy(vendor.data() + 8, &r.ecx, 4);
    }
    const bool intel = std::strcmp(vendor.data(), "GenuineIntel") == 0;
    const bool amd = std::strcmp(vendor.data(), "AuthenticAMD") == 0 ||
                     std::strcmp(vendor.data(), "HygonGenuine") == 0;
    const Registers signature = cpuid(1);
    const unsigned base = (signature.eax >> 8U) & 0xFU;
    // The extended family counts only when the base field is full: base 0xF plus extended 0xA
    // gives 0x19.
    const unsigned family = base == 0xFU ? base + ((signature.eax >> 20U) & 0xFFU) : base;
    // Leaf 7 is read only if the processor has it, since a leaf past the maximum can return
    // unrelated data.
    const bool bmi2 = maxLeaf >= 7 && (cpuid(7).ebx & (1U << 8U)) != 0;
    processor.fastBitDeposit = bmi2 && !(amd && family < 0x19U);

    const unsigned maxExtended = cpuid(0x80000000U).eax;
    if (intel && maxLeaf >= 4) {
        processor.lastLevelCacheBytes = cacheBytesFromLeaf(4);
    } else if (amd && maxExtended >= 0x8000001DU &&
               (cpuid(0x80000001U).ecx & (1U << 22U)) != 0) {  // topology extensions
        processor.lastLevelCacheBytes = cacheBytesFromLeaf(0x8000001DU);
    } else if (amd && maxExtended >= 0x80000006U) {
        // The third level in units of 512 KiB, or the second in KiB where there is no third.
        const Registers r = cpuid(0x80000006U);
        // A field of 64 gives 64 << 19, or 32 MiB.
        const std::uint64_t third = std::uint64_t{(r.edx >> 18U) & 0x3FFFU} << 19U;
        processor.lastLevelCacheBytes = third != 0 ? third : std::uint64_t{r.ecx >> 16U} << 10U;
    }
}

#endif

internal::Processor queryProcessor() noexcept {
    internal::Processor processor{Isa::kScalar, false, 0, 0};
#if defined(SOBOL_HAVE_SSE2)
    // A floor that the AVX2 check below can only raise.
    processor.widest = Isa::kSse2;
#endif
#if defined(SOBOL_HAVE_AVX2)
    // Also asks whether the system saves the wide registers.
    if (__builtin_cpu_supports("avx2") != 0) {
        processor.widest = Isa::kAvx2;
        if (__builtin_cpu_supports("fma") != 0) {
            processor.normalQuantileWidth =
                __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0
                    ? 2U
                    : 1U;
        }
    }
#endif
#if defined(SOBOL_QUERY_BY_CPUID)
    queryByCpuid(processor);
#endif
#if defined(_SC_LEVEL3_CACHE_SIZE) && defined(_SC_LEVEL2_CACHE_SIZE)
    // Still 0 if CPUID was not compiled in or gave no size. sysconf may return 0 or -1, and
    // neither may reach the unsigned field.
    if (processor.lastLevelCacheBytes == 0) {
        long bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (bytes <= 0) {
            bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
        }
        processor.lastLevelCacheBytes = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
    }
#endif
    return processor;
}

// Entry i has value i, so the supported paths are a prefix of this array.
constexpr std::array<Isa, kIsaCount> kIsas = [] {
    std::array<Isa, kIsaCount> isas{};
    for (unsigned i = 0; i < kIsaCount; ++i) {
        isas[i] = static_cast<Isa>(i);
    }
    return isas;
}();

// Starts at the widest path, so it limits nothing until capIsa is called.
std::atomic<unsigned> capValue{static_cast<unsigned>(Isa::kWidest)};

}  // namespace

namespace internal {

const Processor& processor() noexcept {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // query.
    static const Processor queried = queryProcessor();
    return queried;
}

}  // namespace internal

Isa activeIsa() noexcept {
    const auto best = static_cast<unsigned>(internal::processor().widest);
    // Relaxed order suffices because the cap publishes no other data.
    const unsigned cap = capValue.load(std::memory_order_relaxed);
    return static_cast<Isa>(cap < best ? cap : best);
}

Isa capIsa(Isa cap) noexcept {
    // Returns the previous cap, so a caller can restore it. A cap above the processor's widest
    // path is stored as given; activeIsa takes the smaller.
    return static_cast<Isa>(
        capValue.exchange(static_cast<unsigned>(cap), std::memory_order_relaxed));
}

std::span<const Isa> supportedIsas() noexcept {
    // Ignores the cap. A widest value of 1 gives the first two entries, and the span stays valid
    // because the array is static.
    return std::span<const Isa>(kIsas).first(static_cast<unsigned>(internal::processor().widest) +
                                             1);
}

const char* isaName(Isa isa) noexcept {
    const auto i = static_cast<unsigned>(isa);
    return i < kIsaCount ? kNames[i] : "unknown";
}

}  // namespace sobol
