// TBlobBuffer: one BLOB value that a cursor has open, with a saved copy of its
// contents and its compression. The cursor reads the value's blocks into it, lets
// users change it, and writes it back over its chain of blocks (blob_file.h).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/field_definition.h"
#include "storage/lib/safe_object.h"

namespace vovida {

class TBufferedFileCursor;
class TDataEngine;

class TBlobBuffer : public TSafeObject {
  public:
    // An empty, unmodified buffer of Cursor; Engine compresses and decompresses.
    TBlobBuffer(TDataEngine& Engine, TBufferedFileCursor* Cursor);
    ~TBlobBuffer() override;

    // Sizes the contents to Size bytes, keeping their start (new bytes zero); a
    // different size sets Modified.
    void SetSize(std::size_t Size);
    std::size_t GetSize() const { return Contents.size(); }
    // Counts the opens of the BLOB; never below 0.
    void IncOpenCount() { ++OpenCount; }
    void DecOpenCount() {
        if (OpenCount > 0) --OpenCount;
    }
    // Copies the contents into the saved contents, noting the BLOB number they
    // were read under.
    void SaveOriginalContents() {
        SavedContents = Contents;
        SavedBlobNumber = BlobNumber;
    }
    // When the field has a compression level and the contents are not empty,
    // replaces them by their compressed form at that level (15001 on failure).
    void Compress();
    // When the field has a compression level and the contents are not empty,
    // replaces them by their uncompressed form, at most 2^31 - 1 bytes (15002 on
    // failure).
    void Decompress();
    // The bytes the BLOB file stores: the contents compressed at the field's level
    // when it has one and they are not empty (15001 on failure), else a copy. The
    // contents stay as they are.
    std::vector<std::uint8_t> StoredContents() const;

    TBufferedFileCursor* Cursor;              // the cursor that opened the BLOB
    bool Modified = false;                    // the contents changed since they were read
    const TFieldDefinition* Field = nullptr;  // the BLOB field (its compression level)
    std::vector<std::uint8_t> Contents;       // the value
    std::vector<std::uint8_t> SavedContents;  // the value as it was read
    std::int32_t SavedBlobNumber = 0;         // the BLOB number SavedContents were read under
    std::uint16_t OpenCount = 0;              // opens of the BLOB
    std::int32_t BlobNumber = 0;              // the BLOB number given out
    std::int32_t FirstBlock = 0;              // the first block of its chain, 0 when none
    std::uint8_t Mode = 0;                    // how it was opened (TBlobOpenMode, data_cursor.h)
    bool Temporary = false;                   // freed by the next FreeAllBlobs of temporaries
    std::int32_t RecordSlot = 0;              // the record slot the BLOB belongs to; 0 a new one
    std::int32_t ServerHandle = 0;            // the server's handle (remote cursors)

  private:
    TDataEngine& Engine;  // compression hooks
};

}  // namespace vovida
