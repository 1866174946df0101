// Reading a cursor's records forward in blocks (see record_blocks.h).
#include "storage/sql/record_blocks.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"

namespace vovida {

namespace {

constexpr std::int32_t kFirstBlock = 8;
constexpr std::int32_t kMostBlock = 256;
// The bytes of records one block holds at most.
constexpr std::size_t kMostBlockBytes = 1024 * 1024;
constexpr std::uint16_t kStatusAtEnd = 8706;

// The records a block asks for at most: kMostBlock, or, on a larger table, the
// share of its slots that one read-lock period of a long scan reads (slots div
// TableMaxReadLockCount), within kMostBlockBytes.
std::int32_t MostRecords(TDataCursor& Cursor, std::size_t RecordSize) {
    if (Cursor.IsRemote()) return kMostBlock;
    const std::int32_t share = Cursor.LongScanShare(Cursor.GetPhysicalRecordCount());
    const auto byBytes = static_cast<std::int32_t>(kMostBlockBytes / std::max<std::size_t>(RecordSize, 1));
    return std::max(kMostBlock, std::min(share, byBytes));
}

}  // namespace

TRecordBlocks::TRecordBlocks(TDataCursor& Cursor, std::int32_t FirstBlock)
    : Cursor(Cursor), RecordSize(static_cast<std::size_t>(Cursor.GetRecordBufferSize())),
      Most(MostRecords(Cursor, RecordSize)),
      First(FirstBlock > 0 ? std::min(FirstBlock, Most) : kFirstBlock) {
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
        // The key size follows the cursor's index; the room, the block's size.
        const auto keySize = static_cast<std::size_t>(std::max(Cursor.GetKeySize(), 4));
        const auto wanted = static_cast<std::size_t>(Wanted);
        if (Bookmarks.size() < keySize * wanted) Bookmarks.assign(keySize * wanted, 0);
        if (Records.size() < RecordSize * wanted) Records.assign(RecordSize * wanted, 0);
        std::int32_t count = Wanted;
        if (Cursor.ReadNextRecordBlock(count, Records.data(), Bookmarks.data()) != 0) Ended = true;
        Wanted = std::min(Wanted * 2, Most);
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
