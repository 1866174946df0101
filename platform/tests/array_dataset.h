// A dataset over rows kept in memory, written the way the engine's dataset
// fills the framework's hooks: each row is an engine-style record (per field a
// null-flag byte and the stored value), each record buffer holds the record, the
// calculated-field area, a record-info block and a 4-byte bookmark (the row id).
// Rows are in id order; a cursor stands before the first row, on a row id, or
// after the last. Filters (OnFilterRecord), a master-detail range, Locate and
// Lookup are implemented as the engine dataset does them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/dataset.h"

namespace ostrel::testing {

// The message of the exception f raises, or "(nothing raised)".
std::string MessageOf(const std::function<void()>& f);

struct ArrayFieldSpec {
    std::string name;
    TFieldType type;
    int size = 0;
    bool required = false;
};

// The rows of a table, shared by every dataset opened on it.
struct ArrayTable {
    explicit ArrayTable(std::vector<ArrayFieldSpec> specs);

    // Bytes a value of field i takes in a record (after its null flag).
    int StoredSize(int i) const;
    // Position of field i's null flag in a record.
    int FieldOffset(int i) const { return offsets[static_cast<std::size_t>(i)]; }
    int FieldIndex(const std::string& name) const;

    struct Row {
        std::int32_t id;
        std::vector<std::uint8_t> record;
    };
    std::vector<ArrayFieldSpec> specs;
    std::vector<int> offsets;
    int recordSize = 0;
    std::vector<Row> rows;
    std::int32_t nextId = 1;

    // Appends a row from text values (empty text: null) for the common types.
    void AddRow(const std::vector<std::string>& values);
    const Row* FindRow(std::int32_t id) const;
};

class TArrayDataSet : public TDataSet {
public:
    TArrayDataSet(TComponent* AOwner, std::shared_ptr<ArrayTable> Table);
    ~TArrayDataSet() override;

    using TDataSet::GetFieldData;
    using TDataSet::SetFieldData;
    bool GetFieldData(TField* Field, void* Buffer) override;
    bool GetFieldData(int FieldNo, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;

    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override;
    void SetFiltered(bool Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
    void SetRecNo(int Value) override;
    TDataSource* GetDataSource() override { return masterLink_.DataSource(); }

    // Master-detail: the detail shows the rows whose DetailFields equal the
    // master's MasterFields.
    void SetMasterSource(TDataSource* Source);
    void SetMasterFields(const std::string& MasterFields, const std::string& DetailFields);

    // RecordCount gives the whole table even while filtered (the engine with
    // filtered record counts switched off).
    bool CountWholeTable = false;
    // Failures to inject: the next N edits, posts or deletes raise a database error.
    int FailEdits = 0;
    int FailPosts = 0;
    int FailDeletes = 0;

    std::shared_ptr<ArrayTable> Table() const { return table_; }
    // Resync and the buffer services, open to the tests.
    using TDataSet::ActiveBuffer;
    using TDataSet::ActiveRecord;
    using TDataSet::BufferCount;
    using TDataSet::BufferRecordCount;
    // The row id held by window buffer Index.
    std::int32_t BufferRowId(int Index) const;
    // What an index change does to the buffers: the cursor goes to the active
    // record, the buffer list is emptied and rebuilt, and the window re-read.
    void RebuildBuffers();

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    void InitRecord(TRecordBuffer Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() override { return table_->recordSize; }
    void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InternalGotoBookmark(const void* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalEdit() override;
    void InternalPost() override;
    void InternalDelete() override;
    void DoOnNewRecord() override;
    bool FindRecord(bool Restart, bool GoForward) override;

private:
    enum class Crack { BOF, OnRow, EOF_ };
    // The rows of the view (filters and master range applied), in id order.
    std::vector<const ArrayTable::Row*> View();
    bool Accepts(const ArrayTable::Row& row);
    bool InRange(const ArrayTable::Row& row) const;
    TRecordBuffer StateBuffer();
    std::uint8_t* RecordInfo(TRecordBuffer Buffer) const { return Buffer + table_->recordSize + CalcFieldsSize(); }
    void FillBuffer(TRecordBuffer Buffer, const ArrayTable::Row& row, int recNo);
    bool SearchRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    void MasterChanged();
    void MasterDisabled();

    std::shared_ptr<ArrayTable> table_;
    bool open_ = false;
    Crack crack_ = Crack::BOF;
    std::int32_t cursorId_ = 0;                 // row the cursor is on (or was on)
    int bufferSize_ = 0;                        // bytes of a record buffer
    std::vector<std::uint8_t> oldValues_;       // the record as editing began
    TRecordBuffer filterBuffer_ = nullptr;      // record seen in the Filter state
    TRecordBuffer filterScratch_ = nullptr;     // copy of the row a filter callback sees
    bool filtersForced_ = false;                // FindRecord searches the filtered view
    TMasterDataLink masterLink_;
    std::vector<std::string> detailFields_;     // this dataset's fields that follow the master
    std::vector<Variant> range_;                // the master's key values, empty: no range
    bool rangeActive_ = false;
};

// A control-like data link that records what it was told.
class TRecordingLink : public TDataLink {
public:
    int ActiveChanges = 0;
    int DataSetChanges = 0;
    int Scrolls = 0;
    int RecordChanges = 0;
    int EditingChanges = 0;
    // The row ids (first field as text) the link sees, in order.
    std::vector<std::string> VisibleValues(const std::string& FieldName);

protected:
    void ActiveChanged() override { ++ActiveChanges; }
    void DataSetChanged() override { ++DataSetChanges; }
    void DataSetScrolled(int) override { ++Scrolls; }
    void RecordChanged(TField*) override { ++RecordChanges; }
    void EditingChanged() override { ++EditingChanges; }
};

}  // namespace ostrel::testing
