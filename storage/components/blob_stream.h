// TVOVIDABlobStream, the stream over the BLOB of one field in an engine dataset's
// active record: BLOB, memo and graphic fields load and save their contents
// through it. It works through the cursor's open-BLOB operations on the record
// buffer that was active when it was made, and keeps only its own position. A
// BLOB a stream changed stays open in the record until the record is posted or
// cancelled, so a second stream in the same edit sees the first one's writes.
#pragma once

#include <cstdint>

#include "platform/db_types.h"
#include "platform/stream.h"

namespace ostrel {

class TBlobField;
class TVOVIDABaseDataSet;

class TVOVIDABlobStream : public TStream {
public:
    // Opens the field's BLOB in the active record. The write modes raise "Field
    // '%s' cannot be modified" for a read-only field and "Table is not in edit or
    // insert mode" outside Edit, Insert and SetKey (a trigger record's stream is
    // read-only there instead); bmWrite empties the BLOB. Without an active record
    // the stream reads nothing and ignores writes.
    TVOVIDABlobStream(TBlobField* Field, TBlobStreamMode Mode);
    // Closes the BLOB unless the stream changed it; a change is announced as a
    // change of the field.
    ~TVOVIDABlobStream() override;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    // Positions beyond the end are allowed: the next write extends the BLOB.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    std::int64_t Size() override;
    // Cuts the BLOB at the current position.
    void Truncate();

private:
    TBlobField* field_;               // the field
    TVOVIDABaseDataSet* dataSet_;     // its dataset
    std::uint8_t* record_ = nullptr;  // the active record when the stream was made
    int fieldNo_ = 0;
    bool opened_ = false;             // a record to work on
    bool modified_ = false;           // written, truncated or resized
    std::int64_t position_ = 0;
};

}  // namespace ostrel
