// Reading a cursor's records forward in blocks (see record_blocks.h).
#include "storage/sql/record_blocks.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"

namespace vovida {

namespace {

constexpr std::int32_t kFirstBlock = 8;
constexpr std::int32_t kMostBlock = 256;
constexpr std::uint16_t kStatusAtEnd = 8706;

}  // namespace

TRecordBlocks::TRecordBlocks(TDataCursor& Cursor, std::int32_t FirstBlock)
    : Cursor(Cursor), RecordSize(static_cast<std::size_t>(Cursor.GetRecordBufferSize())),
      First(FirstBlock > 0 ? std::min(FirstBlock, kMostBlock) : kFirstBlock) {
    Records.assign(RecordSize * kMostBlock, 0);
    Bookmarks.assign(static_cast<std::size_t>(std::max(Cursor.GetKeySize(), 4)) * kMostBlock, 0);
    Restart();
}

void TRecordBlocks::Restart() {
    Wanted = First;
    Filled = 0;
    Taken = 0;
    Ended = false;
}

const std::uint8_t* TRecordBlocks::NextInPlace() {
    if (Taken >= Filled) {
        if (Ended) return nullptr;
        // The key size follows the cursor's index.
        const auto keySize = static_cast<std::size_t>(std::max(Cursor.GetKeySize(), 4));
        if (Bookmarks.size() < keySize * kMostBlock) Bookmarks.assign(keySize * kMostBlock, 0);
        std::int32_t count = Wanted;
        if (Cursor.ReadNextRecordBlock(count, Records.data(), Bookmarks.data()) != 0) Ended = true;
        Wanted = std::min(Wanted * 2, kMostBlock);
        Filled = count;
        Taken = 0;
        if (Filled == 0) {
            Ended = true;
            return nullptr;
        }
    }
    return Records.data() + static_cast<std::size_t>(Taken++) * RecordSize;
}

std::uint16_t TRecordBlocks::Next(std::uint8_t* Record) {
    const std::uint8_t* record = NextInPlace();
    if (!record) {
        Cursor.ClearRecordBuffer(Record);
        return kStatusAtEnd;
    }
    std::memcpy(Record, record, RecordSize);
    return 0;
}

}  // namespace vovida
