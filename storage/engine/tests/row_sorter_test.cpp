// The row sorter's order: keys told to sort as their bytes go the same way as
// through the compare function, ties kept in the order they came, in memory and
// through runs of the temporary file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "storage/engine/row_sorter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vovida;

// The rows (each its input number, four bytes) in the order a sorter hands them
// out: keys of KeySize bytes from a few values each, so that many tie.
std::vector<std::uint32_t> SortedRows(std::size_t KeySize, bool Bytewise, std::size_t Budget,
                                      const std::string& Folder) {
    const auto size = KeySize;
    TRowSorter sorter(4, KeySize,
                      [size](const std::uint8_t* A, const std::uint8_t* B) {
                          const int order = std::memcmp(A, B, size);
                          return (order > 0) - (order < 0);
                      },
                      Budget, Folder);
    sorter.SetKeysSortAsBytes(Bytewise);
    std::mt19937 random(static_cast<std::uint32_t>(KeySize * 7919));
    std::vector<std::uint8_t> key(KeySize);
    for (std::uint32_t n = 0; n < 3000; ++n) {
        // A byte of three values at each place: the keys share long prefixes too.
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random() % 3 * 127);
        std::uint8_t row[4];
        std::memcpy(row, &n, 4);
        sorter.Add(row, key.data());
    }
    sorter.Finish();
    std::vector<std::uint32_t> rows;
    while (const std::uint8_t* row = sorter.Next()) {
        std::uint32_t n = 0;
        std::memcpy(&n, row, 4);
        rows.push_back(n);
    }
    return rows;
}

TEST(RowSorter, KeysThatSortAsBytesGoTheWayTheCompareFunctionGoes) {
    testsupport::TempDir folder;
    for (const std::size_t keySize : {1, 5, 8, 9, 21}) {
        for (const std::size_t budget : {std::size_t{1} << 24, std::size_t{4000}}) {
            SCOPED_TRACE(testing::Message() << "key " << keySize << " bytes, budget " << budget);
            const std::vector<std::uint32_t> expected = SortedRows(keySize, false, budget, folder.path());
            ASSERT_EQ(expected.size(), 3000u);
            EXPECT_EQ(SortedRows(keySize, true, budget, folder.path()), expected);
        }
    }
}

// Pins that the in-order check by bytes notices a single row out of place, with
// room set aside for fewer, as many or more rows than come: ties keep their input
// order, in memory and through runs.
TEST(RowSorter, ReservedRoomAndOneRowOutOfPlaceKeepTheOrder) {
    testsupport::TempDir folder;
    constexpr std::uint32_t kRows = 3000;
    auto keyOf = [](std::uint32_t Value, std::uint8_t* Key) {
        for (int b = 0; b < 4; ++b) Key[b] = static_cast<std::uint8_t>(Value >> (24 - 8 * b));
    };
    for (const std::size_t budget : {std::size_t{1} << 24, std::size_t{4000}}) {
        for (const std::int64_t reserve : {std::int64_t{0}, std::int64_t{10}, std::int64_t{kRows},
                                           std::int64_t{1} << 40}) {
            for (const bool oneOutOfPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "budget " << budget << ", room for " << reserve
                                                << (oneOutOfPlace ? ", one out of place" : ", in order"));
                TRowSorter sorter(4, 4,
                                  [](const std::uint8_t* A, const std::uint8_t* B) {
                                      const int order = std::memcmp(A, B, 4);
                                      return (order > 0) - (order < 0);
                                  },
                                  budget, folder.path());
                sorter.SetKeysSortAsBytes(true);
                sorter.Reserve(reserve);
                // Row n has key n, but for row 2000 whose key (5) ties with row 5's.
                std::vector<std::uint32_t> expected;
                for (std::uint32_t n = 0; n < kRows; ++n) {
                    std::uint8_t key[4];
                    keyOf(oneOutOfPlace && n == 2000 ? 5 : n, key);
                    std::uint8_t row[4];
                    std::memcpy(row, &n, 4);
                    sorter.Add(row, key);
                    if (!(oneOutOfPlace && n == 2000)) expected.push_back(n);
                    if (oneOutOfPlace && n == 5) expected.push_back(2000);
                }
                sorter.Finish();
                EXPECT_EQ(sorter.ArrivedInOrder(), !oneOutOfPlace);
                std::vector<std::uint32_t> rows;
                while (const std::uint8_t* row = sorter.Next()) {
                    std::uint32_t n = 0;
                    std::memcpy(&n, row, 4);
                    rows.push_back(n);
                }
                EXPECT_EQ(rows, expected);
            }
        }
    }
}

}  // namespace
