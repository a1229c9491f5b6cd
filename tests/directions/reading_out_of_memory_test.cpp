// Reading a direction file when memory runs out. This program replaces the global operator new
// (tests/support/failing_allocations) so that one chosen allocation fails: whichever allocation of
// a load fails, the load must end in its own clear error, never in a shorter set read from the part
// before it.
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
#include "tests/support/failing_allocations.hpp"
#include "tests/support/temp_files.hpp"

namespace {

using sobol::DirectionFileError;
using sobol::DirectionNumbers;

TEST(DirectionFilesOutOfMemory, EveryFailedAllocationEndsTheLoadClearly) {
    // The first dimensions of the shipped file, and a long line that the reader assembles
    // from several reads.
    const sobol_test::TempDir dir;
    const std::filesystem::path path = dir.path() / "directions.txt";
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
            sobol_test::failAllocationAfter(k);
            try {
                const DirectionNumbers numbers = sobol::DirectionReader::load(path, {}, readBytes);
                if (!sobol_test::allocationFailed()) {
                    EXPECT_TRUE(numbers == whole);
                    break;
                }
                ADD_FAILURE() << "a load that ran out of memory gave " << numbers.dimensionCount()
                              << " dimensions";
            } catch (const DirectionFileError& e) {
                EXPECT_TRUE(sobol_test::allocationFailed());
                EXPECT_EQ(std::string(e.what()), message);
                EXPECT_EQ(e.line(), 0U);
            } catch (const std::bad_alloc&) {
                sobol_test::allocationFailed();
                ADD_FAILURE() << "std::bad_alloc left the load";
            }
        }
        // The reader's buffer, the line pieces and the growing set: several allocations at least.
        EXPECT_GE(k, 4) << "the allocations of a load are not seen here";
    }
}

}  // namespace
