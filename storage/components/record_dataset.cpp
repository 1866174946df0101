/*
 * Presents one engine-owned record as a framework dataset, so that code can read and write it
 * field by field. SetRecord binds the cursor and buffers, then opens or refreshes the dataset;
 * opening builds the field definitions from the cursor and binds the fields to them. Field and
 * blob calls pass the bound buffer straight to the cursor, so no copy of the record is kept here.
 * The cursor and buffers must therefore stay valid for as long as the dataset is used.
 */
#include "storage/components/record_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/gui_hooks.h"
#include "platform/typed_fields.h"
#include "storage/components/blob_stream.h"
#include "storage/engine/data_cursor.h"

namespace ostrel {

// ---- TVOVIDABaseDataSet -------------------------------------------------------

void TVOVIDABaseDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    if (ToNative && Field->DataType() == ftBCD) std::memset(Dest, 0, 34);
    TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

void TVOVIDABaseDataSet::AddFieldDef(const TConvertedFieldDef& Def) {
    if (Def.DataType == ftUnknown) return;
    InsideUpdate(FieldDefs(), [&] {
        TFieldDef* def = FieldDefs().AddFieldDef();
        def->SetName(Def.Name);
        def->SetDataType(Def.DataType);
        def->SetSize(Def.Size);
        def->SetRequired(Def.Required && Def.DataType != ftAutoInc);
        def->SetFieldNo(Def.FieldNo);
    });
}

void TVOVIDABaseDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

// ---- TVOVIDARecordDataSet -----------------------------------------------------

TVOVIDARecordDataSet::~TVOVIDARecordDataSet() {
    // Closing happens here because the base destructors could no longer reach this class's
    // overrides, InternalClose among them. An error goes to the application handler, since an
    // exception leaving a destructor ends the program.
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
}

void TVOVIDARecordDataSet::Bind(vovida::TDataCursor* Cursor, std::int32_t RecordNumber,
                                TRecordBuffer RecordBuffer, TRecordBuffer OldRecordBuffer,
                                bool UseTableDefs) {
    cursor_ = Cursor;
    useTableDefs_ = UseTableDefs;
    recordNumber_ = RecordNumber;
    recordBuffer_ = RecordBuffer;
    oldRecordBuffer_ = OldRecordBuffer;
}

void TVOVIDARecordDataSet::InternalInitFieldDefs() {
    ClearFieldDefs();
    if (cursor_ == nullptr) return;
    // Positions count from 1, so a cursor with three fields is asked for 1, 2 and 3.
    for (std::int32_t n = 1; n <= cursor_->GetFieldCount(); ++n) {
        const vovida::TFieldDefinition& def = useTableDefs_ ? cursor_->GetTableFieldDefByPosition(n)
                                                            : cursor_->GetFieldDefByPosition(n);
        AddFieldDef(ConvertEngineFieldDef(def));
    }
}

void TVOVIDARecordDataSet::InternalOpen() {
    if (cursor_ == nullptr) return;
    // Clearing the mark first makes Update rebuild the definitions, which a new Bind may have
    // changed since the last open.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    // Record-number order reads as the primary index.
    const std::uint8_t slot = cursor_->GetActiveIndex();
    // With no active index, slot 0 is used. A null definition leaves indexFields_ empty, and
    // GetIsIndexField then answers false for every field.
    const vovida::TIndexDefinition* index = cursor_->GetIndexDef(slot == vovida::kNoActiveIndex ? 0 : slot);
    indexFields_.clear();
    if (index != nullptr)
        for (std::int32_t i = 0; i < index->ListedFieldCount(); ++i)
            indexFields_.push_back(index->FieldNumbers[static_cast<std::size_t>(i)]);
    // The fields must exist before they are bound; InternalClose undoes the two steps in reverse
    // order.
    if (DefaultFields()) CreateFields();
    BindFields(true);
    position_ = 0;
}

void TVOVIDARecordDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    indexFields_.clear();
}

// Moves a position over the single record and leaves the passed buffer alone, because field access
// reads the engine's buffer. From 0, gmNext gives 1 and grOK, and a second gmNext gives 2 and
// grEOF. From there gmPrior goes back to 1 with grOK, then to 0 with grBOF.
TGetResult TVOVIDARecordDataSet::GetRecord(TRecordBuffer, TGetMode GetMode, bool) {
    if (cursor_ == nullptr) DatabaseError("Cannot perform this operation on a closed dataset", this);
    switch (GetMode) {
        case gmCurrent:
            return position_ == 1 ? grOK : position_ > 1 ? grEOF : grBOF;
        // Steps stop at the ends, so the window never holds the record twice.
        case gmNext:
            position_ = std::min(position_ + 1, 2);
            return position_ < 2 ? grOK : grEOF;
        case gmPrior:
            position_ = std::max(position_ - 1, 0);
            return position_ < 1 ? grBOF : grOK;
    }
    return grError;
}

int TVOVIDARecordDataSet::GetRecordSize() { return cursor_ != nullptr ? cursor_->GetRecordSize() : 0; }

// The answer is true even when the chosen pointer is null, so callers must test the pointer as
// well.
bool TVOVIDARecordDataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
    Buffer = State() == dsOldValue ? oldRecordBuffer_ : recordBuffer_;
    return true;
}

// False stands both for a null value and for having no cursor or record to read.
bool TVOVIDARecordDataSet::GetFieldData(int FieldNo, void* Buffer) {
    TRecordBuffer record = nullptr;
    if (cursor_ == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return false;
    bool isNull = true;
    if (useTableDefs_) {
        cursor_->ReadTableFieldValue(FieldNo, record, isNull, Buffer);
    } else {
        cursor_->ReadFieldValue(FieldNo, record, isNull, Buffer);
    }
    return !isNull;
}

bool TVOVIDARecordDataSet::GetFieldData(TField* Field, void* Buffer) {
    return GetFieldData(Field->FieldNo(), Buffer);
}

void TVOVIDARecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
    TRecordBuffer record = nullptr;
    // A field number of 0 or below has no place in the engine record, so nothing is written for
    // it, but the change event below is still sent.
    if (Field->FieldNo() > 0 && cursor_ != nullptr && GetActiveRecordBuffer(record) && record != nullptr) {
        if (useTableDefs_) {
            cursor_->WriteTableFieldValue(Field->FieldNo(), record, false, Buffer);
        } else {
            cursor_->WriteFieldValue(Field->FieldNo(), record, false, false, Buffer);
        }
    }
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

void TVOVIDARecordDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // Old values are read-only: a write to them is dropped without an error.
    if (State == dsOldValue) return;
    TVOVIDABaseDataSet::SetStateFieldValue(State, Field, Value);
}

int TVOVIDARecordDataSet::GetBlobFieldData(int FieldNo, TBlobByteData& Buffer) {
    TRecordBuffer record = nullptr;
    Buffer.clear();
    if (cursor_ == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return 0;
    // OpenBlob stands outside the try, so FreeBlob runs only after an open that succeeded. From
    // then on both the normal and the failing path free the blob.
    const std::int32_t size = cursor_->OpenBlob(FieldNo, record, false, useTableDefs_, vovida::bmRead);
    try {
        Buffer.resize(static_cast<std::size_t>(std::max(size, 0)));
        const std::int32_t read =
            size > 0 ? cursor_->ReadBlob(FieldNo, record, useTableDefs_, size, Buffer.data(), 0) : 0;
        // The buffer is cut to what was really read: with a size of 100 and 80 bytes read it ends
        // at 80, and a negative count leaves it empty.
        Buffer.resize(static_cast<std::size_t>(std::max(read, 0)));
    } catch (...) {
        cursor_->FreeBlob(FieldNo, record, useTableDefs_);
        throw;
    }
    cursor_->FreeBlob(FieldNo, record, useTableDefs_);
    return static_cast<int>(Buffer.size());
}

std::unique_ptr<TStream> TVOVIDARecordDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // Field must really be a blob field, because the static_cast doesn't check it.
    return std::make_unique<TVOVIDABlobStream>(static_cast<TBlobField*>(Field), Mode);
}

bool TVOVIDARecordDataSet::GetIsIndexField(TField* Field) {
    return Field->FieldNo() > 0 &&
           std::find(indexFields_.begin(), indexFields_.end(), Field->FieldNo()) != indexFields_.end();
}

void TVOVIDARecordDataSet::InternalHandleException() { ApplicationHandleException(this); }

// ---- TVOVIDARecord --------------------------------------------------------------

TVOVIDARecord::TVOVIDARecord() : dataSet_(std::make_unique<TVOVIDARecordDataSet>(nullptr)) {}

TVOVIDARecord::~TVOVIDARecord() = default;

void TVOVIDARecord::SetRecord(vovida::TDataCursor* Cursor, std::int32_t RecordNumber,
                              TRecordBuffer RecordBuffer, TRecordBuffer OldRecordBuffer,
                              bool UseTableDefs) {
    dataSet_->Bind(Cursor, RecordNumber, RecordBuffer, OldRecordBuffer, UseTableDefs);
    if (dataSet_->Active()) {
        dataSet_->Refresh();
    } else {
        dataSet_->Open();
    }
}

void TVOVIDARecord::BeginEdit() { dataSet_->Edit(); }

void TVOVIDARecord::EndEdit() {
    if (dataSet_->State() != dsEdit) return;
    if (dataSet_->Modified()) {
        dataSet_->Post();
    } else {
        dataSet_->Cancel();
    }
}

bool TVOVIDARecord::IsEditing() const { return dataSet_->State() == dsEdit; }

}  // namespace ostrel
