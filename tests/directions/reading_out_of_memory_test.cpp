// Reading a direction file when memory runs out. This program replaces the global operator new
// so that one chosen allocation fails: whichever allocation of a load fails, the load must end
// in its own clear error, never in a shorter set read from the part before it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "directions/direction_numbers.hpp"
#include "directions/internal/direction_reader.hpp"

namespace {

// Allocations to let through before one fails; negative: none fails.
std::int64_t allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

namespace {

using sobol::DirectionFileError;
using sobol::DirectionNumbers;

TEST(DirectionFilesOutOfMemory, EveryFailedAllocationEndsTheLoadClearly) {
    // The first dimensions of the shipped file, and a long line that the reader assembles
    // from several reads.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "sobol-directions-out-of-memory-test.txt";
    std::ofstream(path, std::ios::binary) << "d       s       a       m_i\n"
                                             "2       1       0       1 \n"
                                             "3       2       1       1 3 \n"
                                             "4       3       1       1 3 1 \n"
                                          << "5 3 2 1 1 1" << std::string(300, ' ') << "\n"
                                          << "6       4       1       1 1 3 3 \n"
                                             "7       4       4       1 3 5 13 \n";
    const DirectionNumbers whole = DirectionNumbers::load(path);
    ASSERT_EQ(whole.dimensionCount(), 7U);

    const std::string message = "out of memory while reading " + path.string();
    for (const std::size_t readBytes : {sobol::kDirectionReadBytes, std::size_t{16}}) {
        // Allocation k fails, for k = 0, 1, ... until a load needs no more than k allocations.
        std::int64_t k = 0;
        for (; k < 100'000; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + ", reads of " +
                         std::to_string(readBytes) + " bytes");
            allocationsBeforeFailure = k;
            try {
                const DirectionNumbers numbers = sobol::DirectionReader::load(path, {}, readBytes);
                const bool failed = allocationsBeforeFailure < 0;
                allocationsBeforeFailure = -1;
                if (!failed) {
                    EXPECT_TRUE(numbers == whole);
                    break;
                }
                ADD_FAILURE() << "a load that ran out of memory gave " << numbers.dimensionCount()
                              << " dimensions";
            } catch (const DirectionFileError& e) {
                allocationsBeforeFailure = -1;
                EXPECT_EQ(std::string(e.what()), message);
                EXPECT_EQ(e.line(), 0U);
            } catch (const std::bad_alloc&) {
                allocationsBeforeFailure = -1;
                ADD_FAILURE() << "std::bad_alloc left the load";
            }
        }
        // The reader's buffer, the line pieces and the growing set: several allocations at least.
        EXPECT_GE(k, 4) << "the allocations of a load are not seen here";
    }
    std::filesystem::remove(path);
}

}  // namespace
