// vornFunction through the host array library, with the module's source compiled in. The input
// chooses the number of inputs and outputs asked for, and each input's class, dimensions and
// contents. Every call must either give, in output slot 0, the matrix computed here bit by bit
// from input 0, or report an error through the host and leave slot 0 as it was. Either way the
// other output slots keep what they held, the inputs are not changed, and no array is left
// behind. The slot arrays are heap arrays of exactly the size the host gives, so a read of an
// input slot that was not given, like a read past an input's storage, is caught.
//
// Input: a byte each for the input and output counts, then per input a class byte, a dimension
// count byte, a byte per dimension, a contents byte and, for contents from the input, the words.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz/byte_reader.hpp"
#include "fuzz/fuzz_check.hpp"
#include "host/vorn.h"
#include "host/zel.h"
#include "tests/support/bit_matrix.hpp"

extern "C" void vornFunction(int32_t outputCount, ZelArray* outputs[], int32_t inputCount,
                             const ZelArray* inputs[]);

namespace {

using sobol_fuzz::ByteReader;
using sobol_fuzz::Context;

constexpr std::uint64_t kMaxElements = 160;

// Handles no module may store: output slots the module must leave alone start out as these.
ZelArray* sentinel(std::size_t slot) {
    static char marks[8];
    return reinterpret_cast<ZelArray*>(&marks[slot]);
}

std::size_t elementBytes(ZelClass cls) {
    return cls == ZEL_UINT8 ? 1 : 8;
}

struct Input {
    ZelClass cls = ZEL_UINT64;
    std::vector<std::uint64_t> dims;
    std::vector<std::uint8_t> storage;  // a copy of the array's bytes, to compare after the call
};

ZelArray* makeInput(ByteReader& in, Context& context, Input& made) {
    static constexpr ZelClass kClasses[] = {ZEL_UINT64, ZEL_UINT64, ZEL_DOUBLE, ZEL_UINT8};
    made.cls = kClasses[in.byte() % 4];
    const std::uint64_t ndims = 2 + in.upTo(2);
    std::uint64_t rest = 1;
    for (std::uint64_t d = 0; d < ndims; ++d) {
        made.dims.push_back(d == 0 ? in.upTo(139) : in.upTo(3));
        rest *= d == 0 ? 1 : made.dims.back();
    }
    if (rest != 0 && made.dims[0] * rest > kMaxElements) {
        made.dims[0] %= kMaxElements / rest + 1;
    }
    std::uint64_t count = 1;
    for (const auto d : made.dims) {
        count *= d;
        context.note("dim", d);
    }
    context.note("class", static_cast<std::uint64_t>(made.cls));

    ZelArray* array = zelNewArray(made.cls, made.dims.size(), made.dims.data());
    context.require(array != nullptr, "zel could not make the input");
    made.storage.resize(count * elementBytes(made.cls));
    const std::uint8_t contents = in.byte();
    if (contents % 2 == 0) {
        std::mt19937_64 rng(in.word());
        for (auto& byte : made.storage) {
            byte = static_cast<std::uint8_t>(rng());
        }
    } else {
        for (auto& byte : made.storage) {
            byte = in.byte();
        }
    }
    if (!made.storage.empty()) {
        std::memcpy(zelData(array), made.storage.data(), made.storage.size());
    }
    return array;
}

void checkMatrix(const Context& context, const ZelArray* matrix, const Input& input) {
    context.require(matrix != nullptr, "no error reported and no matrix in slot 0");
    std::vector<std::uint64_t> words(input.storage.size() / 8);
    if (!words.empty()) {
        std::memcpy(words.data(), input.storage.data(), words.size() * 8);
    }
    const std::uint64_t n = words.size();
    context.require(zelClassOf(matrix) == ZEL_DOUBLE && zelIsComplex(matrix) == 0,
                    "the result is not a real double matrix");
    context.require(zelDimensionCount(matrix) == 2 && zelDimension(matrix, 0) == n &&
                        zelDimension(matrix, 1) == n,
                    "the result is not " + std::to_string(n) + "-by-" + std::to_string(n));
    const std::string mismatch = sobol_test::bitMatrixMismatch(zelData(matrix), words);
    context.require(mismatch.empty(), mismatch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    Context context;
    const auto inputCount = static_cast<std::int32_t>(in.upTo(4)) - 1;   // -1 to 3
    const auto outputCount = static_cast<std::int32_t>(in.upTo(4)) - 1;  // -1 to 3
    context.note("inputCount", std::to_string(inputCount));
    context.note("outputCount", std::to_string(outputCount));

    const std::uint64_t liveBefore = zelLiveArrayCount();
    const std::size_t given = inputCount > 0 ? static_cast<std::size_t>(inputCount) : 0;
    std::vector<Input> made(given);
    auto inputs = std::make_unique<const ZelArray*[]>(given);
    for (std::size_t k = 0; k < given; ++k) {
        inputs[k] = makeInput(in, context, made[k]);
    }
    // The host always has room for output slot 0.
    const std::size_t slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    auto outputs = std::make_unique<ZelArray*[]>(slots);
    for (std::size_t k = 0; k < slots; ++k) {
        outputs[k] = sentinel(k);
    }

    zelClearError();
    vornFunction(outputCount, outputs.get(), inputCount, inputs.get());
    const bool failed = zelHasError() != 0;
    const std::string identifier = zelErrorIdentifier();
    const std::string message = zelErrorMessage();
    zelClearError();
    context.note("error", identifier);

    for (std::size_t k = 1; k < slots; ++k) {
        context.require(outputs[k] == sentinel(k), "output slot " + std::to_string(k) + " changed");
    }
    for (std::size_t k = 0; k < given; ++k) {
        const auto* bytes = static_cast<const std::uint8_t*>(zelData(inputs[k]));
        context.require(made[k].storage.empty() ||
                            std::memcmp(bytes, made[k].storage.data(), made[k].storage.size()) == 0,
                        "input " + std::to_string(k) + " was written");
    }

    // A 64-bit input must give its matrix; no input, or bytes where words are expected, must
    // be refused. Doubles may be refused or read as the words they are stored in.
    const bool mustSucceed = given > 0 && made[0].cls == ZEL_UINT64;
    const bool mustFail = given == 0 || (made[0].cls == ZEL_UINT8 && !made[0].storage.empty());
    if (failed) {
        context.require(!mustSucceed, "a 64-bit input was refused: " + identifier + ": " + message);
        context.require(!identifier.empty() && !message.empty(), "an error without words");
        context.require(outputs[0] == sentinel(0), "output slot 0 changed by a failed call");
    } else {
        context.require(!mustFail, "a call that cannot be served reported no error");
        checkMatrix(context, outputs[0], made[0]);
        zelDestroyArray(outputs[0]);
    }
    for (std::size_t k = 0; k < given; ++k) {
        zelDestroyArray(const_cast<ZelArray*>(inputs[k]));
    }
    context.require(zelLiveArrayCount() == liveBefore, "the call left an array behind");
    return 0;
}
