// The engine: its points against those of the Python engine and of the command as they were
// made before the engine (stored digests), split runs against whole ones, random access against
// the run, interlaced scrambles against their inputs, children, and the refusals.
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "directions/interlacing.hpp"
#include "kernels/interlacing.hpp"
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol::Engine;
using sobol::EngineOptions;
using sobol::IndexOrder;
using sobol::Interval;
using sobol::Layout;
using sobol::Scramble;
using Words = std::vector<std::uint64_t>;
using Doubles = std::vector<double>;

// The net file behind the cases marked net and the end-of-net test. The tests draw 5 plain
// dimensions from it, or 2 at interlace 2, which use 4 of its dimensions as inputs.
const std::string kNet = std::string(SOBOL_TEST_NETS_DIR) + "/mps.nx_s5_alpha2_m32.txt";

// FNV-1a over the bytes of the values, in the machine's (little-endian) order.
template <typename T>
std::uint64_t digest(const std::vector<T>& values) {
    // The start value and the multiplier are the 64-bit FNV constants. The stored digests hold
    // only with these two numbers and with the XOR done before the multiplication.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    // The loop runs over bytes and not over values, so doubles are compared by their bit patterns:
    // a difference in the last bit, or 0.0 against -0.0, gives another digest. The order of the
    // values counts too, which is why the buffers must be row-major like the stored outputs.
    for (std::size_t i = 0; i < values.size() * sizeof(T); ++i) {
        h = (h ^ bytes[i]) * 0x100000001b3ULL;
    }
    return h;
}

// A fatal ASSERT cannot be used in a function that returns a value, so an unknown name is recorded
// as a failure and the case goes on with kNone instead of reading through a null pointer.
Scramble scrambleOf(const std::string& name) {
    const sobol::ScrambleKind* kind = sobol::scrambleNamed(name);
    EXPECT_NE(kind, nullptr) << name;
    return kind != nullptr ? kind->scramble : Scramble::kNone;
}

// One stored output: the digest of the row-major values that the Python engine (sobol_points
// at 61ea8cb) or the command (sobol points, same commit) wrote for the options below, seed 7.
struct Case {
    // Each enumerator stands for one fixed call, and engineDigest holds the matching branch. A
    // digest belongs to its call's exact counts, order, interval and bits, so changing any of them
    // in a branch makes the stored value useless.
    enum Op {
        // Sobol(d, bits=64, threads=1).raw(1000)
        kPythonRaw,
        // Sobol(d, order="standard", interval="open").fast_forward(4097).random(5000), every core
        kPythonRandom,
        // Sobol(d, bits=30, threads=2).points([0, 3, 2**20 + 1, 77, 4096, 5])
        kPythonPoints,
        // sobol points --first 33 --count 1000 --format u64 --threads 1
        kCommandU64,
        // sobol points --leap 3 --order standard --count 700 --format f64 --interval open
        // --threads 0
        kCommandLeap,
        // sobol points --first 5 --count 3000 --format f64 --threads 3
        kCommandF64,
    };
    // The name as scrambleNamed looks it up, for example "lms+shift".
    const char* scramble;
    std::uint64_t interlace;
    // The dimensions of the output, after interlacing. At interlace 2 each takes two input
    // dimensions, so 5 here means 10 inputs.
    std::uint64_t dims;
    std::uint64_t digest;
    Op op;
    bool net;  // tests/data/nets/mps.nx_s5_alpha2_m32.txt, else the embedded set
};

// The interlaced linear scrambles (lms, lms+shift at interlace 2) scramble their inputs'
// matrices since the engine came: their digests are those of the engine, pinned then.
const Case kCases[] = {
    {"none", 1, 5, 0xb9a55f7da7a3ea25, Case::kPythonRaw, false},
    {"none", 1, 5, 0xa9a7d55f8882a2a6, Case::kPythonRandom, false},
    {"none", 1, 5, 0x7e17414aaac54e43, Case::kPythonPoints, false},
    {"none", 1, 5, 0xad0e6d9b9547622d, Case::kPythonRaw, true},
    {"none", 1, 5, 0x05fd8e8ed260cd3f, Case::kPythonRandom, true},
    {"none", 1, 5, 0xb49aecb31327ecc2, Case::kPythonPoints, true},
    {"none", 2, 5, 0xd95b1e3d9ce0cff5, Case::kPythonRaw, false},
    {"none", 2, 5, 0x2520556b0820410a, Case::kPythonRandom, false},
    {"none", 2, 5, 0xfb5a2793db496e73, Case::kPythonPoints, false},
    {"none", 2, 2, 0x45157aa10fb8f861, Case::kPythonRaw, true},
    {"none", 2, 2, 0x83f5bc47235ba97f, Case::kPythonRandom, true},
    {"none", 2, 2, 0x1620dc862408a09a, Case::kPythonPoints, true},
    {"shift", 1, 5, 0xf9dbdccad3f7b4a5, Case::kPythonRaw, false},
    {"shift", 1, 5, 0x27aec216238f8fc0, Case::kPythonRandom, false},
    {"shift", 1, 5, 0xee9694f5b2b94a30, Case::kPythonPoints, false},
    {"shift", 1, 5, 0xfb4cd340045e3455, Case::kPythonRaw, true},
    {"shift", 1, 5, 0xf934ad0133cf284c, Case::kPythonRandom, true},
    {"shift", 1, 5, 0x8a024aeb3d3d0ce5, Case::kPythonPoints, true},
    {"shift", 2, 5, 0xbead2a73cb25bcc5, Case::kPythonRaw, false},
    {"shift", 2, 5, 0xbdc41de201ca1703, Case::kPythonRandom, false},
    {"shift", 2, 5, 0x2d6c8b912604a4e9, Case::kPythonPoints, false},
    {"shift", 2, 2, 0xd86c5432a1759eb1, Case::kPythonRaw, true},
    {"shift", 2, 2, 0x21e4559b59d86474, Case::kPythonRandom, true},
    {"shift", 2, 2, 0xd800ddc8ead02915, Case::kPythonPoints, true},
    {"lms", 1, 5, 0xbf07d4c0e5771b49, Case::kPythonRaw, false},
    {"lms", 1, 5, 0xbaa7bcad3d9afbcb, Case::kPythonRandom, false},
    {"lms", 1, 5, 0x0d931fd8f3387684, Case::kPythonPoints, false},
    {"lms", 1, 5, 0x1b48f0efb69c59cd, Case::kPythonRaw, true},
    {"lms", 1, 5, 0xa9f7a8715730a022, Case::kPythonRandom, true},
    {"lms", 1, 5, 0x450ead18d2ebdc54, Case::kPythonPoints, true},
    {"lms", 2, 5, 0x312042b18190982d, Case::kPythonRaw, false},
    {"lms", 2, 5, 0xdf4328434a5f5aab, Case::kPythonRandom, false},
    {"lms", 2, 5, 0xf041a89544d8e886, Case::kPythonPoints, false},
    {"lms", 2, 2, 0xfc8505fa36659dbd, Case::kPythonRaw, true},
    {"lms", 2, 2, 0x733b36cf8fe5a06b, Case::kPythonRandom, true},
    {"lms", 2, 2, 0xb0b5283e968213ee, Case::kPythonPoints, true},
    {"lms+shift", 1, 5, 0x4ba570120ca1d859, Case::kPythonRaw, false},
    {"lms+shift", 1, 5, 0x68af156207e7fb9b, Case::kPythonRandom, false},
    {"lms+shift", 1, 5, 0x68e13960377aa98f, Case::kPythonPoints, false},
    {"lms+shift", 1, 5, 0x64ab6e8965a6bd0d, Case::kPythonRaw, true},
    {"lms+shift", 1, 5, 0x4dc3d3fac7e5b404, Case::kPythonRandom, true},
    {"lms+shift", 1, 5, 0xb88ffe2af378259d, Case::kPythonPoints, true},
    {"lms+shift", 2, 5, 0xe145216d546ecfb5, Case::kPythonRaw, false},
    {"lms+shift", 2, 5, 0xe0aa625e0850459a, Case::kPythonRandom, false},
    {"lms+shift", 2, 5, 0xd73e1b8cf1da195a, Case::kPythonPoints, false},
    {"lms+shift", 2, 2, 0x8e733ba78c96146d, Case::kPythonRaw, true},
    {"lms+shift", 2, 2, 0x4011aa66b53a812f, Case::kPythonRandom, true},
    {"lms+shift", 2, 2, 0xb6500cab23a44f38, Case::kPythonPoints, true},
    {"owen", 1, 5, 0xe67819b0c895215d, Case::kPythonRaw, false},
    {"owen", 1, 5, 0x40486667d2fbcfd2, Case::kPythonRandom, false},
    {"owen", 1, 5, 0x30a39bba48272d00, Case::kPythonPoints, false},
    {"owen", 1, 5, 0x3692076cece873c6, Case::kPythonRaw, true},
    {"owen", 1, 5, 0xd2209901d2de4e69, Case::kPythonRandom, true},
    {"owen", 1, 5, 0xcb9a7c738f563473, Case::kPythonPoints, true},
    {"owen", 2, 5, 0x1f8d0a58a288bb6b, Case::kPythonRaw, false},
    {"owen", 2, 5, 0x78becdbc38a8f9ed, Case::kPythonRandom, false},
    {"owen", 2, 5, 0xc5f38b7e54499590, Case::kPythonPoints, false},
    {"owen", 2, 2, 0x0670b87e3d0c9b82, Case::kPythonRaw, true},
    {"owen", 2, 2, 0xa4c3ce6155ed7f88, Case::kPythonRandom, true},
    {"owen", 2, 2, 0x33d696cdb5589e69, Case::kPythonPoints, true},
    {"none", 1, 4, 0x08e63509f6799d9b, Case::kCommandU64, false},
    {"none", 1, 4, 0x4fe64d5139747051, Case::kCommandLeap, false},
    {"none", 1, 4, 0x55c58a2819fe023a, Case::kCommandF64, false},
    {"none", 1, 4, 0xc4f9a6c4b67298b6, Case::kCommandU64, true},
    {"none", 1, 4, 0x0a8a5bb39c0737cb, Case::kCommandLeap, true},
    {"none", 1, 4, 0x57f85e30ee528ff8, Case::kCommandF64, true},
    {"none", 2, 4, 0x051f5bb4a2c2847a, Case::kCommandU64, false},
    {"none", 2, 4, 0xb4f6c329d42f558e, Case::kCommandLeap, false},
    {"none", 2, 4, 0x2ba7a4599799770e, Case::kCommandF64, false},
    {"none", 2, 2, 0x7f1765d94904eb16, Case::kCommandU64, true},
    {"none", 2, 2, 0x994a30e9695029a0, Case::kCommandLeap, true},
    {"none", 2, 2, 0x19c85bd9affdfbb3, Case::kCommandF64, true},
    {"shift", 1, 4, 0xd8852031c0549f7b, Case::kCommandU64, false},
    {"shift", 1, 4, 0x9ff549255581b77a, Case::kCommandLeap, false},
    {"shift", 1, 4, 0xabf155dc87b45302, Case::kCommandF64, false},
    {"shift", 1, 4, 0xc073f248dfde1cf6, Case::kCommandU64, true},
    {"shift", 1, 4, 0xf357a1b923b2855b, Case::kCommandLeap, true},
    {"shift", 1, 4, 0x58afe9f28f301fb6, Case::kCommandF64, true},
    {"shift", 2, 4, 0x34e8ab7085349dce, Case::kCommandU64, false},
    {"shift", 2, 4, 0xcac4e07cc31cf6b5, Case::kCommandLeap, false},
    {"shift", 2, 4, 0xd16735a60c315125, Case::kCommandF64, false},
    {"shift", 2, 2, 0x217fb314f7582972, Case::kCommandU64, true},
    {"shift", 2, 2, 0xadaf7ece6f037edf, Case::kCommandLeap, true},
    {"shift", 2, 2, 0xd10926e5d7643bba, Case::kCommandF64, true},
    {"lms", 1, 4, 0x46d0879ae04d26f2, Case::kCommandU64, false},
    {"lms", 1, 4, 0x0d736fad2fc8fd48, Case::kCommandLeap, false},
    {"lms", 1, 4, 0xa7b4a62b70edec13, Case::kCommandF64, false},
    {"lms", 1, 4, 0x255ed71e36f414fc, Case::kCommandU64, true},
    {"lms", 1, 4, 0xbdcfd320c3ec6e43, Case::kCommandLeap, true},
    {"lms", 1, 4, 0x95e4e9e46d4f5420, Case::kCommandF64, true},
    {"lms", 2, 4, 0x0aa50e2bc2adda18, Case::kCommandU64, false},
    {"lms", 2, 4, 0xbd1d29ffe26d09c7, Case::kCommandLeap, false},
    {"lms", 2, 4, 0x2caf960de5c477d5, Case::kCommandF64, false},
    {"lms", 2, 2, 0x44fda6cd00fe428c, Case::kCommandU64, true},
    {"lms", 2, 2, 0x5410b93b2a9e1e26, Case::kCommandLeap, true},
    {"lms", 2, 2, 0xe2f18112969add85, Case::kCommandF64, true},
    {"lms+shift", 1, 4, 0x6f2065d8f8d6a4ba, Case::kCommandU64, false},
    {"lms+shift", 1, 4, 0x1869826608a0163b, Case::kCommandLeap, false},
    {"lms+shift", 1, 4, 0xaab0be701b003ddc, Case::kCommandF64, false},
    {"lms+shift", 1, 4, 0x655bb19cf82b7890, Case::kCommandU64, true},
    {"lms+shift", 1, 4, 0x4925a622d2bb0f6f, Case::kCommandLeap, true},
    {"lms+shift", 1, 4, 0xdd08968f43087d85, Case::kCommandF64, true},
    {"lms+shift", 2, 4, 0xb9157847f66ea778, Case::kCommandU64, false},
    {"lms+shift", 2, 4, 0x636e6b6d9075a4ba, Case::kCommandLeap, false},
    {"lms+shift", 2, 4, 0xcbefc0a07678c3ce, Case::kCommandF64, false},
    {"lms+shift", 2, 2, 0xc1d14d7cd68c91a0, Case::kCommandU64, true},
    {"lms+shift", 2, 2, 0x7dace42bf74e4032, Case::kCommandLeap, true},
    {"lms+shift", 2, 2, 0x10d880cd114df645, Case::kCommandF64, true},
    {"owen", 1, 4, 0xcb6e7126708ef96d, Case::kCommandU64, false},
    {"owen", 1, 4, 0xd3f1a0453103a9cd, Case::kCommandLeap, false},
    {"owen", 1, 4, 0x5bd23d66222657b7, Case::kCommandF64, false},
    {"owen", 1, 4, 0x4cb0cacd24d9e298, Case::kCommandU64, true},
    {"owen", 1, 4, 0x2909a7a522513c96, Case::kCommandLeap, true},
    {"owen", 1, 4, 0xfb5035b8d2a8fb98, Case::kCommandF64, true},
    {"owen", 2, 4, 0xde9a4697102e39cc, Case::kCommandU64, false},
    {"owen", 2, 4, 0x2828fa78f3791f3f, Case::kCommandLeap, false},
    {"owen", 2, 4, 0xf6d90033bb767f44, Case::kCommandF64, false},
    {"owen", 2, 2, 0x54a86d4d4273175c, Case::kCommandU64, true},
    {"owen", 2, 2, 0xfa60d25583b42ab2, Case::kCommandLeap, true},
    {"owen", 2, 2, 0x047739fa25010f32, Case::kCommandF64, true},
};

// The digest of a case as the engine makes it.
std::uint64_t engineDigest(const Case& c) {
    // Only what the table varies is set here, together with the seed that all the digests share.
    // Bits, threads, order and interval are filled in by the branches below, and what a branch
    // leaves out keeps the default of EngineOptions.
    EngineOptions o{.dims = c.dims,
                    .scramble = scrambleOf(c.scramble),
                    .seed = 7,
                    .directions = c.net ? kNet : "",
                    .interlace = c.interlace};
    const bool command =
        c.op == Case::kCommandU64 || c.op == Case::kCommandLeap || c.op == Case::kCommandF64;
    if (command) {
        o.bits = 64;  // the command's u64 records are every digit, its numbers 53 of them
    }
    // Each branch sizes its buffer as points times dimensions and fills it row by row. The
    // branches use different entry points (raw, random, randomOf, rawAt, randomAt), so the stored
    // digests cover the sequence as well as random access.
    switch (c.op) {
        case Case::kPythonRaw: {
            o.bits = 64;
            o.threads = 1;
            Engine engine(o);
            Words out(1000 * c.dims);
            engine.raw(1000, out.data());
            return digest(out);
        }
        case Case::kPythonRandom: {
            o.order = IndexOrder::kStandard;
            o.interval = Interval::kOpen;
            Engine engine(o);
            Doubles out(5000 * c.dims);
            // fastForward hands back the engine, so the draw starts at its new position: the
            // points are 4097 to 9096.
            engine.fastForward(4097).random(5000, out.data());
            return digest(out);
        }
        case Case::kPythonPoints: {
            o.bits = 30;
            o.threads = 2;
            const Engine engine(o);
            // The indices are out of order and far apart, and the output must follow the list. The
            // largest, 2^20 + 1, is well inside the 2^30 points that 30 bits allow.
            const Words listed = {0, 3, (1U << 20U) + 1, 77, 4096, 5};
            Doubles out(listed.size() * c.dims);
            engine.randomOf(listed, out.data(), Layout::rowMajor(c.dims), o.interval);
            return digest(out);
        }
        case Case::kCommandU64: {
            o.threads = 1;
            const Engine engine(o);
            Words out(1000 * c.dims);
            // A run is given as first index, count and leap; with the leap left out the points are
            // consecutive, here 33 to 1032.
            engine.rawAt({33, 1000}, out.data(), Layout::rowMajor(c.dims));
            return digest(out);
        }
        case Case::kCommandLeap: {
            o.order = IndexOrder::kStandard;
            const Engine engine(o);
            Doubles out(700 * c.dims);
            // A leap of 3 skips three points after each one taken, so the indices are 0, 4, 8 and
            // so on up to 699 * 4 = 2796.
            engine.randomAt({0, 700, 3}, out.data(), Layout::rowMajor(c.dims), Interval::kOpen);
            return digest(out);
        }
        case Case::kCommandF64: {
            o.threads = 3;
            const Engine engine(o);
            Doubles out(3000 * c.dims);
            // Points 5 to 3004, split over three threads; the digest must not depend on that
            // split.
            engine.randomAt({5, 3000}, out.data(), Layout::rowMajor(c.dims), Interval::kHalfOpen);
            return digest(out);
        }
    }
    // Reached only for a value that is none of the enumerators. No stored digest is 0, so such a
    // case would fail the comparison.
    return 0;
}

// The check is not fatal, so one run lists every case that differs. The case number printed is the
// position in Op, from 0 for kPythonRaw to 5 for kCommandF64.
TEST(EngineReference, GivesThePointsOfThePythonEngineAndOfTheCommand) {
    for (const Case& c : kCases) {
        EXPECT_EQ(engineDigest(c), c.digest)
            << c.scramble << " interlace " << c.interlace << (c.net ? " net" : " embedded")
            << " dims " << c.dims << " case " << static_cast<int>(c.op);
    }
}

// Every kind of scramble, plain and interlaced, in both orders.
struct RunSetup {
    Scramble scramble;
    // 1 leaves the dimensions plain; a larger value is the number of input dimensions that go into
    // each output dimension.
    std::uint64_t interlace;
    IndexOrder order;
};

// The kinds come from kScrambleKinds itself, so a scramble added there is tested without a change
// here. Each kind gives six setups: three interlace orders in two index orders.
std::vector<RunSetup> everySetup() {
    std::vector<RunSetup> setups;
    for (const sobol::ScrambleKind& kind : sobol::kScrambleKinds) {
        for (const std::uint64_t interlace : {1U, 2U, 3U}) {
            for (const IndexOrder order : {IndexOrder::kGray, IndexOrder::kStandard}) {
                setups.push_back({kind.scramble, interlace, order});
            }
        }
    }
    return setups;
}

// Text for SCOPED_TRACE, without which a failure inside the loops would not tell which setup it
// belongs to.
std::string describe(const RunSetup& s) {
    return std::string(sobol::scrambleKind(s.scramble).name) + " interlace " +
           std::to_string(s.interlace) + (s.order == IndexOrder::kGray ? " gray" : " standard");
}

// The seed is fixed so that two engines built from one setup give the same points. With 64 bits a
// raw value keeps every digit, which lets it be compared directly with the words of wordsAt. The
// default of 0 threads stands for every core.
EngineOptions optionsOf(const RunSetup& s, std::uint64_t dims, unsigned threads = 0) {
    return {.dims = dims,
            .scramble = s.scramble,
            .seed = 0xC0FFEE,
            .interlace = s.interlace,
            .bits = 64,
            .threads = threads,
            .order = s.order};
}

// One run on a single thread is the reference. Every other way to ask for the same points, by
// pieces, layouts, strides, thread counts or a later first dimension, must give the same words at
// the places its layout names.
TEST(Engine, SplitRunsLayoutsAndThreadCountsGiveTheWholeRun) {
    // 9000 points: more than two of the column fills' pieces, and pieces of the row fills of
    // several rows; the cuts fall inside pieces.
    constexpr std::uint64_t kDims = 5;
    // The number of points also bounds the strided runs below: their last index must stay under
    // 9000, since expected holds no more points than that.
    constexpr std::uint64_t kN = 9000;
    for (const RunSetup& s : everySetup()) {
        SCOPED_TRACE(describe(s));
        Engine whole(optionsOf(s, kDims, 1));
        Words expected(kN * kDims);
        whole.raw(kN, expected.data());
        EXPECT_EQ(whole.numGenerated(), kN);

        // The sequence in three calls, on every core.
        Engine pieces(optionsOf(s, kDims));
        // The calls carry on from the engine's own position, and the caller moves the pointer by
        // the rows already written: 1, then 1 + 4999 = 5000. The last call takes the 4000 points
        // left.
        Words got(kN * kDims);
        pieces.raw(1, got.data());
        pieces.raw(4999, got.data() + kDims);
        pieces.raw(kN - 5000, got.data() + 5000 * kDims);
        EXPECT_EQ(got, expected);

        // Column-major with a leading dimension past the rows on 4 threads, and a strided layout
        // with padding (the column fills).
        Words columns((kN + 1) * kDims);
        // With a leading dimension of kN + 1, point i of dimension k lands at i + k * 9001, and
        // one word at the end of each column is not part of the layout.
        ASSERT_TRUE(
            pieces.rawAt({0, kN}, columns.data(), Layout::columnMajor(kN + 1), {.threads = 4}));
        // Dense column-major blocks (up to 128 Ki values), each made by one call of the kernels
        // over all its columns: runs of consecutive points, the whole run, every third point.
        for (const sobol::IndexRun run :
             {sobol::IndexRun{0, 1}, sobol::IndexRun{1, 16}, sobol::IndexRun{17, 300},
              sobol::IndexRun{0, kN, 0}, sobol::IndexRun{5, 700, 2}}) {
            Words shortBlock(run.count * kDims);
            ASSERT_TRUE(pieces.rawAt(run, shortBlock.data(), Layout::columnMajor(run.count)));
            // Differences are counted and checked once per block, so a broken kernel gives one
            // message and not one for each word.
            std::uint64_t wrong = 0;
            for (std::uint64_t i = 0; i < run.count; ++i) {
                for (std::uint64_t k = 0; k < kDims; ++k) {
                    // The leap is the number of points skipped, so the step between two indices is
                    // leap + 1.
                    const std::uint64_t index = run.first + i * (run.leap + 1);
                    wrong += shortBlock[i + k * run.count] != expected[index * kDims + k];
                }
            }
            EXPECT_EQ(wrong, 0U) << "short block from " << run.first << ", " << run.count;
        }
        // The buffer starts filled with 7, so that a write into the two spare words of a row can
        // be seen afterwards.
        Words padded(kN * (kDims + 2), 7);
        // The layout's two numbers are the distance from one point to the next and from one
        // dimension to the next: here 7 words and 1 word.
        ASSERT_TRUE(
            pieces.rawAt({0, kN}, padded.data(), {static_cast<std::int64_t>(kDims + 2), 1}));
        // Rows in reverse order, through a negative row stride.
        Words reversed(kN * kDims);
        // The pointer is the start of the last row, 8999 * 5 = 44995 words in, and each further
        // point lies five words before the one above it. kDims is made signed before the minus
        // sign, since negating the unsigned value would wrap.
        ASSERT_TRUE(pieces.rawAt({0, kN}, reversed.data() + (kN - 1) * kDims,
                                 {-static_cast<std::int64_t>(kDims), 1}));
        // The 64-bit digits as a writer's block, in two pieces.
        Words block(kN * kDims);
        // Each call writes a dense column-major block of its own, whose columns are as long as
        // that call's count: 3000 words in the first, 6000 in the second. The second block starts
        // after the first one's 3000 * 5 words.
        pieces.wordsAt({0, 3000}, block.data());
        pieces.wordsAt({3000, kN - 3000}, block.data() + 3000 * kDims);
        for (std::uint64_t i = 0; i < kN; ++i) {
            for (std::uint64_t k = 0; k < kDims; ++k) {
                const std::uint64_t want = expected[i * kDims + k];
                ASSERT_EQ(columns[i + k * (kN + 1)], want) << i << ", " << k;
                ASSERT_EQ(padded[i * (kDims + 2) + k], want) << i << ", " << k;
                ASSERT_EQ(reversed[(kN - 1 - i) * kDims + k], want) << i << ", " << k;
                // The place of a word depends on the block that holds its point. For point 3001
                // and k = 2 it is 3000 * 5 + 1 + 2 * 6000 = 27001.
                const std::uint64_t piece = i < 3000 ? 0 : 3000;
                const std::uint64_t rows = i < 3000 ? 3000 : kN - 3000;
                ASSERT_EQ(block[piece * kDims + (i - piece) + k * rows], want) << i << ", " << k;
            }
            ASSERT_EQ(padded[i * (kDims + 2) + kDims], 7U);  // the padding is left alone
        }

        // A strided run is the whole run's points at those indices.
        Words leaped(300 * kDims);
        // A leap of 29 is a step of 30, so the last index is 11 + 299 * 30 = 8981, still inside
        // the reference run.
        ASSERT_TRUE(pieces.rawAt({11, 300, 29}, leaped.data(), Layout::rowMajor(kDims)));
        for (std::uint64_t i = 0; i < 300; ++i) {
            for (std::uint64_t k = 0; k < kDims; ++k) {
                ASSERT_EQ(leaped[i * kDims + k], expected[(11 + 30 * i) * kDims + k]) << i;
            }
        }
        // The columns of an engine that starts at another dimension are those columns.
        EngineOptions some = optionsOf(s, 2);
        // Dimensions are numbered from 1 and columns from 0, so an engine that starts at dimension
        // 3 gives columns 2 and 3 of the reference.
        some.firstDimension = 3;
        Words part(kN * 2);
        Engine(some).raw(kN, part.data());
        for (std::uint64_t i = 0; i < kN; ++i) {
            ASSERT_EQ(part[i * 2], expected[i * kDims + 2]) << i;
            ASSERT_EQ(part[i * 2 + 1], expected[i * kDims + 3]) << i;
        }
    }
}

// The doubles drawn in sequence are the reference for a run drawn in two parts, for the raw
// digits, and for the three ways to ask for a point by its index: randomOf, point and coordinate.
TEST(Engine, RandomAccessAndTheSequenceAgree) {
    constexpr std::uint64_t kDims = 3;
    constexpr std::uint64_t kN = 2048;
    for (const RunSetup& s : everySetup()) {
        SCOPED_TRACE(describe(s));
        for (const Interval interval : {Interval::kHalfOpen, Interval::kOpen}) {
            EngineOptions o = optionsOf(s, kDims);
            // With 40 bits a raw value fits in a double's 53-bit significand, so the conversion
            // below is exact and can be compared with equality.
            o.bits = 40;
            o.interval = interval;
            Engine engine(o);
            Doubles run(kN * kDims);
            engine.random(kN, run.data());
            Doubles again(kN * kDims);
            // The tail is drawn before the head. Each reset returns the engine to point 0, so
            // neither draw may depend on what was generated before it.
            engine.reset().fastForward(1000).random(kN - 1000, again.data() + 1000 * kDims);
            engine.reset().random(1000, again.data());
            EXPECT_EQ(again, run);
            // Raw values are the top 40 digits; doubles those digits over 2^40 (or the cell's
            // centre).
            Words raw(kN * kDims);
            // This draw also leaves the position at kN, which the check of numGenerated at the end
            // of the loop relies on.
            engine.reset().raw(kN, raw.data());
            for (std::uint64_t i = 0; i < kN * kDims; ++i) {
                const double unit = std::ldexp(static_cast<double>(raw[i]), -40);
                // The half cell 2^-41 keeps open coordinates off both ends: raw 0 becomes 2^-41,
                // and the largest raw value, 2^40 - 1, becomes 1 - 2^-41. The sum needs 41 bits at
                // most, so it is exact as well.
                ASSERT_EQ(run[i], interval == Interval::kOpen ? unit + std::ldexp(1.0, -41) : unit);
            }
            // The list holds the last and the first point, is not sorted and names 5 twice: each
            // entry must give its own row, in the order of the list.
            const Words listed = {2047, 0, 5, 5, 1024, 3};
            Doubles points(listed.size() * kDims);
            ASSERT_TRUE(engine.randomOf(listed, points.data(), Layout::columnMajor(listed.size()),
                                        interval));
            for (std::size_t j = 0; j < listed.size(); ++j) {
                Doubles point(kDims);
                // point and coordinate are given no interval and must use the one in the engine's
                // options, while randomOf above was told it. That is why all three can be held
                // against the same run.
                engine.point(listed[j], point.data());
                for (std::uint64_t k = 0; k < kDims; ++k) {
                    const double want = run[listed[j] * kDims + k];
                    ASSERT_EQ(point[k], want) << listed[j];
                    ASSERT_EQ(engine.coordinate(listed[j], k), want) << listed[j];
                    // The list was written column-major with six rows, so entry j of dimension k
                    // is at j + 6k, while run is row-major.
                    ASSERT_EQ(points[j + k * listed.size()], want) << listed[j];
                }
            }
            EXPECT_EQ(engine.numGenerated(), kN);  // random access does not move the position
        }
    }
}

// Issue: an interlaced linear scramble is the interlacing of its inputs' scrambled points, and
// with its shift the same XOR the shift of the interlaced dimension; a nested scramble the
// interlacing of its inputs' scrambled points.
TEST(Engine, InterlacedScramblesActOnTheInputDimensions) {
    constexpr std::uint64_t kN = 1024;
    constexpr std::uint64_t kDims = 3;
    // At order 8 the three output dimensions take 24 input dimensions, against 6 at order 2.
    for (const std::uint64_t order : {2U, 3U, 8U}) {
        for (const Scramble scramble : {Scramble::kLms, Scramble::kLmsShift, Scramble::kOwen}) {
            SCOPED_TRACE(std::string(sobol::scrambleKind(scramble).name) + " order " +
                         std::to_string(order));
            EngineOptions o{
                .dims = kDims, .scramble = scramble, .seed = 77, .interlace = order, .bits = 64};
            Words interlaced(kN * kDims);
            // Column-major, because interlaceDigits below works on whole columns: both sides then
            // have point i of dimension k at i + k * kN.
            Engine(o).raw(kN, interlaced.data(), Layout::columnMajor(kN));
            // The inputs: lms (and lms+shift) scramble the inputs' matrices with no shift.
            EngineOptions in = o;
            in.dims = kDims * order;
            in.interlace = 1;
            in.scramble = scramble == Scramble::kOwen ? Scramble::kOwen : Scramble::kLms;
            Words inputs(kN * kDims * order);
            Engine(in).raw(kN, inputs.data(), Layout::columnMajor(kN));
            Words expected(kN * kDims);
            // The expected points are made by the interlacing kernel from a plain engine's output,
            // so the interlaced path of the engine under test has no part in them.
            sobol::interlaceDigits(kN, kDims, order, inputs.data(), expected.data());
            if (scramble == Scramble::kLmsShift) {
                for (std::uint64_t k = 0; k < kDims; ++k) {
                    // The shift is one word per output dimension, taken from the engine's seed 77
                    // and the dimension's number counted from 1. It goes on after the interlacing;
                    // shifting the inputs instead would give other points.
                    const std::uint64_t shift = sobol::dimensionKey(77, k + 1);
                    for (std::uint64_t i = 0; i < kN; ++i) {
                        expected[i + k * kN] ^= shift;
                    }
                }
            }
            EXPECT_EQ(interlaced, expected);
            // The engine's table is the interlacing of the scrambled inputs' matrices.
            if (scramble != Scramble::kOwen) {
                // A nested scramble is left out because it is not linear: how it changes a digit
                // depends on the digits above it, so no table of columns can describe it.
                const Engine inputEngine(in);
                Words columns(64 * kDims * order);
                for (std::uint64_t c = 0; c < kDims * order; ++c) {
                    for (std::uint64_t b = 0; b < 64; ++b) {
                        // The table keeps the words of one matrix column side by side for all
                        // dimensions, while interlaceDigits wants each dimension's words together,
                        // so the table is transposed first.
                        columns[b + c * 64] = inputEngine.table()[b * kDims * order + c];
                    }
                }
                Words matrices(64 * kDims);
                // The 64 matrix columns are passed as if they were 64 points. That works because
                // interlacing only moves digits to new places: interlacing an XOR of columns
                // equals the XOR of the interlaced columns.
                sobol::interlaceDigits(64, kDims, order, columns.data(), matrices.data());
                const Engine engine(o);
                for (std::uint64_t k = 0; k < kDims; ++k) {
                    for (std::uint64_t b = 0; b < 64; ++b) {
                        ASSERT_EQ(engine.table()[b * kDims + k], matrices[b + k * 64]) << b;
                    }
                }
            }
        }
    }
}

// A child's seed depends on its parent's seed and on the child's index in order of spawning, and
// on nothing else. The test checks this for repeated calls, for a second parent and for a
// grandchild, then pins the derivation itself.
TEST(Engine, ChildrenAreReproducibleAndUnrelated) {
    const EngineOptions o{.dims = 4, .scramble = Scramble::kOwen, .seed = 5, .bits = 64};
    Engine parent(o);
    // The second call carries on counting where the first stopped, giving children 0 to 2 and then
    // 3 and 4. The twin below makes all five in one call and must get the same ones.
    std::vector<Engine> first = parent.spawn(3);
    std::vector<Engine> more = parent.spawn(2);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(parent.childrenSpawned(), 5U);
    std::vector<Engine> children = first;
    children.insert(children.end(), more.begin(), more.end());
    // Reproducible: another parent of the same seed spawns the same children.
    Engine twin(o);
    const std::vector<Engine> again = twin.spawn(5);
    std::set<Words> seen;
    // Reads by index and through a const reference, so the engines' positions stay put; the check
    // below that a child has generated nothing depends on that.
    const auto firstPoints = [](const Engine& engine) {
        Words words(16 * engine.dims());
        engine.rawAt({0, 16}, words.data(), Layout::rowMajor(engine.dims()));
        return words;
    };
    // The parent's points go in first, so a child that merely repeats its parent is caught as well
    // as two equal children.
    seen.insert(firstPoints(parent));
    for (std::size_t c = 0; c < children.size(); ++c) {
        EXPECT_EQ(children[c].seed(), sobol::spawnSeed(5, c));
        EXPECT_EQ(children[c].seed(), again[c].seed());
        EXPECT_EQ(firstPoints(children[c]), firstPoints(again[c]));
        EXPECT_EQ(children[c].options().dims, 4U);
        EXPECT_EQ(children[c].numGenerated(), 0U);
        // insert reports false when the same 16 points are already in the set.
        EXPECT_TRUE(seen.insert(firstPoints(children[c])).second) << "child " << c;
    }
    // Grandchildren follow the path of the spawn tree.
    EXPECT_EQ(children[1].spawn(1)[0].seed(), sobol::spawnSeed(sobol::spawnSeed(5, 1), 0));
    // No child is an engine of a seed that a user might pick, nor of a replica seed that the
    // dimension keys would give.
    std::set<std::uint64_t> seeds;
    // The set drops duplicates, so a size of 1000 means that the 1000 child seeds all differ.
    for (std::uint64_t c = 0; c < 1000; ++c) {
        seeds.insert(sobol::spawnSeed(5, c));
    }
    EXPECT_EQ(seeds.size(), 1000U);
    for (std::uint64_t s = 0; s < 100000; ++s) {
        ASSERT_EQ(seeds.count(s), 0U) << s;
    }
    for (std::uint64_t d = 1; d <= 1000; ++d) {
        ASSERT_EQ(seeds.count(sobol::dimensionKey(5, d)), 0U) << d;
    }
    // The seed derivation is fixed: a stored seed keeps its children.
    EXPECT_EQ(sobol::spawnSeed(0, 0), 0x9e45b7c9399f66f2ULL);
    EXPECT_EQ(sobol::spawnSeed(5, 3), 0x750a5dcc279c0103ULL);
    // ... as docs/engine.md states it.
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}, ~std::uint64_t{0}}) {
        // The largest seed and a large index join the zeros here, since sums and products wrap
        // modulo 2^64 and the formula must hold there too.
        for (const std::uint64_t c : {0U, 1U, 1000U}) {
            using sobol::mix64;
            // The index enters as c + 1, so child 0 takes one step of kGoldenGamma and not a
            // product of zero.
            EXPECT_EQ(sobol::spawnSeed(seed, c), mix64(mix64(mix64(seed) ^ 0x6A09E667F3BCC909ULL) +
                                                       mix64((c + 1) * sobol::kGoldenGamma)));
        }
    }
    // Words of one's own are the same for every child: refused.
    EngineOptions words{.dims = 1, .scramble = Scramble::kShift, .shiftWords = {1}};
    EXPECT_THROW(Engine(words).spawn(2), std::logic_error);
}

// The message of what `call` throws as E, or "" when it throws nothing.
template <typename E, typename Call>
std::string refusal(const Call& call) {
    // Only E is caught: an exception of another type passes on to the test framework and fails the
    // test. With nothing thrown the result is empty, and a search for the expected text then
    // fails.
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

TEST(Engine, RefusesBadOptionsNamingTheOptionAndItsBound) {
    // Gives back a callable with its own copy of the options, so that the engine is built inside
    // refusal's try block and not while the arguments are being made.
    const auto made = [](const EngineOptions& o) { return [o] { Engine engine(o); }; };
    // Most rows sit just past a bound. Interlaced with order 3, the 21201 dimensions give 21201 /
    // 3 = 7067, so 7068 is the first count refused; two dimensions starting at 21201 would need a
    // dimension 21202.
    const struct {
        EngineOptions options;
        // A part of the expected message, searched for and not compared whole, so the wording
        // around it may change.
        std::string message;
    } cases[] = {
        {{.dims = 21202}, "dims 21202 is above the point set's 21201 dimensions"},
        {{.dims = 7068, .interlace = 3},
         "dims 7068 is above the 7067 dimensions of the point set interlaced with order 3"},
        {{.dims = 2, .firstDimension = 21201}, "dims 2 from dimension 21201 is above"},
        {{.firstDimension = 0}, "firstDimension is 0"},
        {{.interlace = 9}, "interlace 9 is not between 1 and 8"},
        {{.interlace = 0}, "interlace 0 is not between 1 and 8"},
        {{.bits = 0}, "bits 0 is not between 1 and 64"},
        {{.bits = 65}, "bits 65 is not between 1 and 64"},
        {{.threads = 1025}, "threads 1025 is above 1024"},
        {{.scramble = static_cast<Scramble>(5)}, "scramble 5 is not a kind of kScrambleKinds"},
        {{.interval = static_cast<Interval>(2)}, "interval is neither"},
        {{.dims = 2, .scramble = Scramble::kShift, .shiftWords = {1}},
         "shiftWords takes Scramble::kShift and one word per dimension (2), got 1 words"},
        {{.scramble = Scramble::kLms, .shiftWords = {1}}, "shiftWords takes Scramble::kShift"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal<std::invalid_argument>(made(c.options));
        EXPECT_NE(message.find(c.message), std::string::npos) << message << " | " << c.message;
    }
    // A set in memory and a file at once.
    const sobol::DirectionNumbers& embedded = sobol::DirectionNumbers::embedded();
    // The options name a file while the constructor is also handed a set; the engine must refuse
    // and not pick one of the two.
    EXPECT_THROW(Engine({.directions = kNet}, embedded), std::invalid_argument);
    // A call's threads, too.
    const Engine engine({.dims = 2});
    // Room for the one point of two dimensions that is asked for. The engine's own options are
    // valid here, so the refusal can only come from checking the options of the call.
    Doubles out(2);
    EXPECT_NE(refusal<std::invalid_argument>([&] {
                  engine.randomAt({0, 1}, out.data(), Layout::rowMajor(2), Interval::kOpen,
                                  {.threads = 2000});
              }).find("threads 2000 of a call is above 1024"),
              std::string::npos);
    // A file that cannot be read names itself.
    EXPECT_NE(refusal<sobol::DirectionFileError>([] {
                  // The failure must come from the constructor, as a DirectionFileError that
                  // carries the path.
                  Engine e({.directions = "/nonexistent"});
              }).find("/nonexistent"),
              std::string::npos);
}

// The number of points is bounded by the columns of the net, by the bits, or by 2^53, and the
// three engines here meet one bound each. A request that crosses the bound is refused as a whole,
// and the message says which bound it was.
TEST(Engine, StopsAtTheEndOfTheNetNamingItsSize) {
    // A net of 32 columns has 2^32 points; with bits = 30, 2^30 of them are drawn.
    Engine net({.dims = 5, .scramble = Scramble::kOwen, .directions = kNet, .bits = 64});
    EXPECT_EQ(net.maxPoints(), std::uint64_t{1} << 32U);
    Doubles out(std::size_t{5} * 4);
    // Leaves two points, so the request for four below runs past the end halfway through.
    net.fastForward((std::uint64_t{1} << 32U) - 2);
    // The call must throw and not hand out the two points that are left: a shorter result would go
    // unnoticed by the caller.
    const std::string past = refusal<std::out_of_range>([&] { net.random(4, out.data()); });
    EXPECT_NE(past.find("the net's 2^32 (4294967296) points (a net of 32 columns)"),
              std::string::npos)
        << past;
    EXPECT_EQ(net.numGenerated(), (std::uint64_t{1} << 32U) - 2);  // nothing drawn
    net.random(2, out.data());                                     // the last two exist
    // The draw above took the position to 2^32, where not even a single step is left.
    EXPECT_THROW(net.fastForward(1), std::out_of_range);
    // Indices start at 0, so the last valid one is 2^32 - 1 and 2^32 itself is out of range.
    EXPECT_THROW((void)net.coordinate(std::uint64_t{1} << 32U, 0), std::out_of_range);
    // The first index is valid and the second is not; one bad entry is enough to refuse the list.
    const Words listed = {1, std::uint64_t{1} << 32U};
    EXPECT_THROW(net.randomOf(listed, out.data(), Layout::rowMajor(5), Interval::kOpen),
                 std::out_of_range);
    // The step is 2^32, so the first point is valid and the second is one past the end. The null
    // pointer means that the range must be checked before anything is written.
    EXPECT_THROW(net.rawAt({0, 2, (std::uint64_t{1} << 32U) - 1}, nullptr, Layout::rowMajor(5)),
                 std::out_of_range);
    EXPECT_THROW((void)net.coordinate(0, 5), std::out_of_range);  // columns 0 .. 4

    Engine narrow({.dims = 1, .bits = 30});
    EXPECT_EQ(narrow.maxPoints(), std::uint64_t{1} << 30U);
    // One step more than the 2^30 points, from position 0. Here the message has to name the bits
    // as the bound and not the size of a net.
    const std::string bits =
        refusal<std::out_of_range>([&] { narrow.fastForward((std::uint64_t{1} << 30U) + 1); });
    EXPECT_NE(bits.find("2^30 (1073741824) points of bits = 30"), std::string::npos) << bits;
    Engine sequence({.dims = 1, .bits = 64});
    // Even with 64 bits the sequence ends at 2^53 points, so the skip of 2^54 below is refused
    // with that bound in its message.
    EXPECT_EQ(sequence.maxPoints(), std::uint64_t{1} << 53U);
    EXPECT_NE(refusal<std::out_of_range>([&] {
                  sequence.fastForward(std::uint64_t{1} << 54U);
              }).find("2^53"),
              std::string::npos);
}

TEST(Engine, AStopAskedForEndsTheCallEarly) {
    // Asked between pieces: a call told to stop at once writes nothing and says so.
    const Engine engine({.dims = 4, .scramble = Scramble::kOwen, .threads = 1});
    // No coordinate can be -1, so a value still at -1 shows a place that was not written.
    Doubles out(std::size_t{100000} * 4, -1.0);
    int asked = 0;
    // Counts its calls in a plain int, which is enough because the engine is set to one thread.
    const auto stop = [&] {
        ++asked;
        return false;
    };
    // A stop is reported by the return value and not by an exception. It is asked for in both
    // layouts, because columns and rows are filled by different code.
    EXPECT_FALSE(engine.randomAt({0, 100000}, out.data(), Layout::columnMajor(100000),
                                 Interval::kOpen, {.keepGoing = stop}));
    EXPECT_FALSE(engine.randomAt({0, 100000}, out.data(), Layout::rowMajor(4), Interval::kOpen,
                                 {.keepGoing = stop}));
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == -1.0; }));
    // This comes after the check for untouched values because it overwrites them. An answer of
    // true lets the call run to its end and return true.
    EXPECT_TRUE(engine.randomAt({0, 100000}, out.data(), Layout::rowMajor(4), Interval::kOpen,
                                {.keepGoing = [] { return true; }}));
}

TEST(Engine, EnginesOfNoDimensionsOrNoPointsWriteNothing) {
    Engine none({.dims = 0});
    // With no dimensions there is nothing to write, so a null pointer is accepted, yet the
    // position still moves on by the 100 points.
    none.random(100, nullptr);
    EXPECT_EQ(none.numGenerated(), 100U);
    const Engine one({.dims = 1});
    // A run of no points is a success even though it names a first index, and its null output must
    // not be touched.
    EXPECT_TRUE(one.randomAt({5, 0}, nullptr, Layout::rowMajor(1), Interval::kOpen));
    one.wordsAt({5, 0}, nullptr);
}

}  // namespace
