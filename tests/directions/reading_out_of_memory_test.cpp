// The memory of reading a direction file. This program replaces the global operator new
// (tests/support/failing_allocations) so that one chosen allocation fails: whichever allocation of
// a load fails, the load must end in its own clear error, never in a shorter set read from the part
// before it. It also counts what a read allocates: the dimensions kept, not the text, set it.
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

    const std::string message = "out of memory while reading '" + path.string() + "'";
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

TEST(DirectionFilesMemory, AReadTakesTheMemoryOfTheDimensionsKept) {
    // A net of 200000 dimensions of 8 columns (about 6 MB of text, 12.8 MB of columns), and
    // the shipped file of 21201 dimensions (2 MB of text): kept whole, a read allocates at least
    // the words of its dimensions; keeping 3 of them, about a read buffer's worth, whatever the
    // text's length.
    const sobol_test::TempDir dir;
    const std::filesystem::path net = dir.path() / "net.txt";
    const std::uint64_t dims = 200'000;
    {
        std::ofstream out(net, std::ios::binary);
        out << "# dnet\n2\n" << dims << "\n256\n30\n";
        for (std::uint64_t j = 0; j < dims; ++j) {
            out << j + 1 << " 3 5 7 11 13 17 19\n";
        }
    }
    (void)DirectionNumbers::embedded();  // made once, not by the reads below
    struct Case {
        std::filesystem::path file;
        std::uint64_t wholeWords;  // the words that the whole set holds at least
    };
    for (const Case& c :
         {Case{net, dims * 8}, Case{SOBOL_DIRECTIONS_FILE, std::uint64_t{21200} * 4}}) {
        SCOPED_TRACE(c.file.string());
        std::uint64_t before = sobol_test::bytesAllocated();
        const DirectionNumbers whole = DirectionNumbers::load(c.file);
        const std::uint64_t wholeBytes = sobol_test::bytesAllocated() - before;
        EXPECT_GE(wholeBytes, c.wholeWords * 8);

        before = sobol_test::bytesAllocated();
        const DirectionNumbers kept = DirectionNumbers::load(c.file, 3);
        const std::uint64_t keptBytes = sobol_test::bytesAllocated() - before;
        EXPECT_EQ(kept.dimensionCount(), 3U);
        EXPECT_EQ(kept.table(3, kept.columnCount()), whole.table(3, whole.columnCount()));
        EXPECT_LT(keptBytes, 2 * sobol::kDirectionReadBytes) << "of " << wholeBytes;
    }
}

}  // namespace
