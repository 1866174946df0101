// The root of the engine's datasets (TVOVIDABaseDataSet) and the record objects
// that trigger events are handed: TVOVIDARecordDataSet, a dataset over exactly
// one engine record buffer that the engine owns, and TVOVIDARecord, which wraps
// one. In a before-trigger the record is in Edit and its field writes go straight
// into the record the engine is about to write; Post and Cancel only end the
// edit, so what was written stays either way.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dataset.h"
#include "storage/components/field_type_map.h"

namespace vovida {
class TDataCursor;
}

namespace ostrel {

class TVOVIDABaseDataSet : public TDataSet {
public:
    explicit TVOVIDABaseDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

    // The engine cursor behind the dataset, or none.
    vovida::TDataCursor* Cursor() const { return cursor_; }

    // The native form of a BCD field is zero-filled before the conversion.
    void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;

protected:
    friend class TVOVIDABlobStream;

    // The record buffer that field access uses in the current state; false when
    // there is none.
    virtual bool GetActiveRecordBuffer(TRecordBuffer& Buffer) = 0;
    // Adds one framework field definition for a converted engine definition
    // (nothing for an unknown type; an auto-increment field is never required).
    virtual void AddFieldDef(const TConvertedFieldDef& Def);
    // Clears the framework field definitions.
    virtual void ClearFieldDefs();

    vovida::TDataCursor* cursor_ = nullptr;  // the engine cursor, not owned
};

class TVOVIDARecordDataSet : public TVOVIDABaseDataSet {
public:
    explicit TVOVIDARecordDataSet(TComponent* AOwner) : TVOVIDABaseDataSet(AOwner) {}
    ~TVOVIDARecordDataSet() override;

    // Points the dataset at an engine record: cursor, record number, the record
    // buffer and the old-values buffer (both the engine's). UseTableDefs reads
    // field numbers against the table's definitions instead of the cursor's.
    void Bind(vovida::TDataCursor* Cursor, std::int32_t RecordNumber, TRecordBuffer RecordBuffer,
              TRecordBuffer OldRecordBuffer, bool UseTableDefs);

    bool GetFieldData(TField* Field, void* Buffer) override;
    bool GetFieldData(int FieldNo, void* Buffer) override;
    // Writes only in Edit, Insert and SetKey; elsewhere nothing happens.
    void SetFieldData(TField* Field, const void* Buffer) override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
    int GetBlobFieldData(int FieldNo, TBlobByteData& Buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

protected:
    bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;

    TRecordBuffer AllocRecordBuffer() override { return recordBuffer_; }
    void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
    void InternalInitRecord(TRecordBuffer) override {}
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return bfCurrent; }
    // The one record's window: before it, after it, on it.
    void InternalFirst() override { position_ = 0; }
    void InternalLast() override { position_ = 2; }
    void InternalSetToRecord(TRecordBuffer) override { position_ = 1; }
    int GetRecordCount() override { return 1; }
    int GetRecNo() override { return recordNumber_; }
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalPost() override {}
    void InternalAddRecord(const void*, bool) override {}
    void InternalDelete() override {}
    bool GetCanModify() override { return true; }
    bool GetIsIndexField(TField* Field) override;
    void InternalHandleException() override;

private:
    bool useTableDefs_ = false;          // field numbers are the table's
    int position_ = 0;                   // 0 before the record, 1 on it, 2 after it
    std::vector<std::int16_t> indexFields_;  // the active index's field numbers
    std::int32_t recordNumber_ = 0;      // reported as RecNo
    TRecordBuffer recordBuffer_ = nullptr;     // the engine's record
    TRecordBuffer oldRecordBuffer_ = nullptr;  // the engine's old values
};

// The record a trigger or trigger-error event is handed; its dataset gives the
// values (FieldByName and the like).
class TVOVIDARecord : public TObject {
public:
    TVOVIDARecord();
    ~TVOVIDARecord() override;

    TVOVIDARecordDataSet* DataSet() const { return dataSet_.get(); }
    // Points the record at an engine record; an open dataset is refreshed, a
    // closed one opened.
    void SetRecord(vovida::TDataCursor* Cursor, std::int32_t RecordNumber, TRecordBuffer RecordBuffer,
                   TRecordBuffer OldRecordBuffer, bool UseTableDefs);
    void BeginEdit();
    // Posts a modified edit, else cancels it; nothing outside Edit.
    void EndEdit();
    bool IsEditing() const;

private:
    std::unique_ptr<TVOVIDARecordDataSet> dataSet_;
};

}  // namespace ostrel
