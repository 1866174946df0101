/*
 * Gives stream access to one field's BLOB inside the record buffer that was active at
 * construction. The constructor settles the mode and opens the BLOB through the dataset's cursor;
 * later calls pass the same field number and buffer, with the offset kept in position_. If there
 * is no cursor or record, opened_ stays false and reads, writes and resizes do nothing. modified_
 * collects changes until the destructor decides whether to free the BLOB and tells the dataset.
 */
#include "storage/components/blob_stream.h"

#include <limits>

#include "platform/db_error.h"
#include "platform/typed_fields.h"
#include "storage/components/cursor_dataset.h"
#include "storage/components/record_dataset.h"
#include "storage/engine/data_cursor.h"

namespace ostrel {

namespace {

// The engine's BLOB offsets and counts are 32-bit; a larger one is refused there.
std::int32_t Clamp32(std::int64_t Value) {
    // Saturating keeps the sign: 3,000,000,000 becomes 2,147,483,647, where a plain cast would
    // wrap to a negative number.
    if (Value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (Value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(Value);
}

}  // namespace

TVOVIDABlobStream::TVOVIDABlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : field_(Field), dataSet_(dynamic_cast<TVOVIDABaseDataSet*>(Field->DataSet())), fieldNo_(Field->FieldNo()) {
    if (dataSet_ == nullptr || dataSet_->Cursor() == nullptr) return;
    TRecordBuffer record = nullptr;
    if (!dataSet_->GetActiveRecordBuffer(record) || record == nullptr) return;
    const TDataSetState state = dataSet_->State();
    const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
    TBlobStreamMode mode = Mode;
    if (mode != bmRead) {
        if (field_->ReadOnly()) DatabaseErrorFmt("Field '%s' cannot be modified", field_->DisplayName());
        if (!editing) {
            if (dynamic_cast<TVOVIDADataSet*>(dataSet_) != nullptr)
                DatabaseError("Table is not in edit or insert mode");
            mode = bmRead;  // a trigger record outside an edit is read-only
        }
    }
    // A modified field already has its BLOB open in the edited record, so it is used as it stands.
    // The filter and old-value states use other buffers, about which Modified() says nothing, so
    // they open it regardless.
    const bool reopen = state == dsFilter || state == dsOldValue || !field_->Modified();
    if (reopen) {
        dataSet_->Cursor()->OpenBlob(fieldNo_, record, false, false,
                                     mode == bmRead ? vovida::bmRead : vovida::bmReadWrite);
    }
    record_ = record;
    opened_ = true;
    position_ = 0;
    // Needs opened_ set and position_ at 0: Truncate() returns early without the first and cuts at
    // the second.
    if (mode == bmWrite) Truncate();
}

TVOVIDABlobStream::~TVOVIDABlobStream() {
    if (!opened_) return;
    try {
        // Must precede the Modified() test below, which would otherwise free the BLOB holding the
        // new contents.
        if (modified_) field_->SetModified(true);
        const TDataSetState state = dataSet_->State();
        if (state == dsFilter || state == dsOldValue || !field_->Modified())
            dataSet_->Cursor()->FreeBlob(fieldNo_, record_, false);
        if (modified_) dataSet_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (...) {
        // An exception leaving a destructor would end the program, so it is reported instead.
        dataSet_->InternalHandleException();
    }
}

std::int64_t TVOVIDABlobStream::Read(void* Buffer, std::int64_t Count) {
    if (!opened_ || Count <= 0) return 0;
    const std::int32_t read =
        dataSet_->Cursor()->ReadBlob(fieldNo_, record_, false, Clamp32(Count), Buffer, Clamp32(position_));
    position_ += read;
    return read;
}

std::int64_t TVOVIDABlobStream::Write(const void* Buffer, std::int64_t Count) {
    if (!opened_) return 0;
    dataSet_->Cursor()->WriteBlob(fieldNo_, record_, false, Clamp32(Count), Buffer, Clamp32(position_));
    position_ += Count;
    modified_ = true;
    return Count;
}

std::int64_t TVOVIDABlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
        case soBeginning: position_ = Offset; break;
        case soCurrent: position_ += Offset; break;
        // Size() asks the cursor, so earlier writes count: with 100 bytes, an Offset of -10 gives
        // position 90.
        case soEnd: position_ = Size() + Offset; break;
    }
    return position_;
}

std::int64_t TVOVIDABlobStream::Size() {
    return opened_ ? dataSet_->Cursor()->GetBlobSize(fieldNo_, record_, false) : 0;
}

void TVOVIDABlobStream::SetSize(std::int64_t NewSize) {
    if (!opened_) return;
    const std::int64_t size = Size();
    if (NewSize > size) {
        // Growing is a write of zero bytes at offset NewSize, so the null buffer holds nothing to
        // copy. position_ stays put.
        dataSet_->Cursor()->WriteBlob(fieldNo_, record_, false, 0, nullptr, Clamp32(NewSize));
    } else if (NewSize < size) {
        dataSet_->Cursor()->TruncateBlob(fieldNo_, record_, false, Clamp32(NewSize));
    } else {
        // An unchanged size leaves modified_ alone, so no field change is announced.
        return;
    }
    modified_ = true;
}

void TVOVIDABlobStream::Truncate() {
    if (!opened_) return;
    dataSet_->Cursor()->TruncateBlob(fieldNo_, record_, false, Clamp32(position_));
    modified_ = true;
}

}  // namespace ostrel
