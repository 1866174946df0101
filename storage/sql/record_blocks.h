// TRecordBlocks, the records of a cursor read forward in blocks: one read-lock
// period and one change check per block instead of per record. The first block
// asks for a few records, each later one for twice as many, up to a most (256, or
// on a large table the records one read-lock period of a long scan takes), so that
// a walk that stops early (TOP n, a short key range) reads little past its end. A
// walk that knows how many records it wants at most asks for that many first.
//
// The cursor stands after the last record of the block read, not on the record
// handed out: only walks that never use the cursor's position (the row loops of a
// SELECT) read this way.
#pragma once

#include <cstdint>
#include <vector>

namespace vovida {

class TDataCursor;

class TRecordBlocks {
  public:
    // FirstBlock: the records the first block asks for (0: a few), at most a block.
    explicit TRecordBlocks(TDataCursor& Cursor, std::int32_t FirstBlock = 0);
    TRecordBlocks(const TRecordBlocks&) = delete;
    TRecordBlocks& operator=(const TRecordBlocks&) = delete;

    // Forgets the block read: the next record is the one after the cursor's
    // position (the first after SetToBegin).
    void Restart();
    // Copies the next record into Record (the cursor's record buffer size) and
    // answers 0, or clears Record and answers 8706 after the last.
    std::uint16_t Next(std::uint8_t* Record);
    // The next record as it lies in the block (valid until the next call), nullptr
    // after the last.
    const std::uint8_t* NextInPlace();

  private:
    TDataCursor& Cursor;
    std::size_t RecordSize;
    std::vector<std::uint8_t> Records;
    std::vector<std::uint8_t> Bookmarks;
    std::int32_t Most;        // records a block asks for at most
    std::int32_t First;       // records the first block asks for
    std::int32_t Wanted = 0;  // records the next block asks for
    std::int32_t Filled = 0;  // records in the block
    std::int32_t Taken = 0;   // records of the block handed out
    bool Ended = false;       // the cursor ran out of records
};

}  // namespace vovida
