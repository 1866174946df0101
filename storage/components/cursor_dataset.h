// TVOVIDADataSet, the dataset over one engine cursor that tables and queries
// derive from. It lays out the record buffers the framework asks for (the
// engine record, the calculated fields, a record-info block and the bookmark),
// and turns opening, scrolling, bookmarks, field access, editing, posting,
// deleting and refreshing into cursor operations (cursor_dataset.cpp). Its
// second half (cursor_dataset_search.cpp) maps Filter, Filtered and
// OnFilterRecord onto cursor filters, searches with FindRecord, Locate and
// Lookup, keeps the key buffers of ranges, applies ranges and switches the
// active index while open. For a provider it applies changes through
// OnUpdateRecord and reports engine failures as update errors (its session-bound
// subclass adds the update object's SQL, transactions and statements).
//
// Field values cross between fields and the engine record unconverted: a field's
// native buffer is the engine's stored value.
//
// Buffer layout (ComputeBufferLayout):
//   [0, RecordSize)                    the engine record (computed fields included)
//   [RecordSize, +CalcFieldsSize)      calculated and lookup fields: a has-value
//                                      byte, then DataSize bytes, at each Offset
//   [RecordInfoPos, +5)                int32 record number (1-based in the view),
//                                      uint8 bookmark flag
//   [BookmarkPos, +BookmarkSize)       the record's key in the active index, or its
//                                      4-byte physical record number
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/components/record_dataset.h"

namespace vovida {
struct TFilter;
}

namespace ostrel {

class TStream;
class TStrings;
class TVOVIDADataSetUpdateObject;

using TProgressPercentEvent = std::function<void(TObject* Sender, std::uint16_t PercentDone)>;
using TStepProgressEvent =
    std::function<void(TObject* Sender, const std::string& Step, std::uint16_t PercentDone)>;
using TLogMessageEvent = std::function<void(TObject* Sender, const std::string& LogMessage)>;
// A record is about to be lost (restructuring): Continue false stops the
// operation, StopAsking asks no more for it.
using TDataLostEvent = std::function<void(TObject* Sender, std::uint8_t Cause, const std::string& ContextInfo,
                                          bool& Continue, bool& StopAsking)>;

// Applies one change of a provider's change record DataSet itself: UpdateAction
// comes in as uaFail and goes back uaApplied when the handler applied it.
using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
// A cached change of CurrentRecord failed with E (nothing raises it here).
using TUpdateErrorEvent = std::function<void(TObject* Sender, TVOVIDARecord* CurrentRecord, const EDatabaseError& E,
                                             TUpdateKind UpdateType, TUpdateAction& Action)>;

// The key buffers of a dataset.
enum TKeyIndex : std::uint8_t {
    kiLookup = 0,          // search key
    kiRangeStart = 1,
    kiRangeEnd = 2,
    kiCurRangeStart = 3,   // the range start as last given to the cursor
    kiCurRangeEnd = 4,
    kiSave = 5,            // the key buffer before a key edit began
};
constexpr int kKeyBufferCount = 6;

class TVOVIDADataSet : public TVOVIDABaseDataSet {
public:
    explicit TVOVIDADataSet(TComponent* AOwner);
    ~TVOVIDADataSet() override;

    // ---- properties -------------------------------------------------------
    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    // Field display labels follow the engine descriptions while on.
    void SetAutoDisplayLabels(bool Value);
    // New records start as a copy of the current one (auto-increment fields empty).
    bool CopyOnAppend = false;
    int ReadAheadCount() const { return readAheadCount_; }
    // A positive count that differs is kept and given to an open cursor.
    void SetReadAheadCount(int Count);

    // Writes the dataset's buffered changes to disk: an exclusive cursor's engine
    // buffers, then the operating system's buffers of the table's files.
    void FlushBuffers();
    // The number of records in the current view, always counted.
    virtual int GetExactRecordCount();

    // From BeginReadPeriod to EndReadPeriod the dataset's operations share the
    // table's read-lock periods (the engine cursor's kept read period: given back
    // at bounded intervals, at the end, and before the session takes another
    // table's read lock); nothing without a cursor. For short walks that run one
    // after another, such as a range read per account.
    void BeginReadPeriod();
    void EndReadPeriod();
    // Looks for other users' changes now, as a read from disk does (the table's
    // read lock, which re-reads its headers, and a resync when it changed; the
    // lock stays for a read period) and gives the table's data and index change
    // counters as one number: a later call giving the same number means no record
    // or key of the table changed between. Empty without a local cursor (a remote
    // table's counters are the server's).
    std::optional<std::uint64_t> LookForChanges();
    // Whether the current record's bytes are those its stored RecordHash was
    // made from and its status byte reads "in use", checked as the engine's
    // repair checks every record: false for a record damaged in its bytes (or
    // zeroed), which a repair finds damaged or loses.
    // True without a current record read from the table (none, or one being
    // edited or inserted) and for a remote table, whose server keeps its own.
    bool RecordHashSound();

    // The seconds the cursor spent building the current filters' record sets
    // when they were activated: the expression filter's and the OnFilterRecord
    // filter's together (0 for a filter that was not activated).
    double FilterExecutionTime() const { return expressionFilterTime_ + callbackFilterTime_; }

    // ---- provider support ---------------------------------------------------
    // The object that applies changes for a provider, or none. Setting it takes
    // it from a dataset it belonged to and tells it this is its dataset; the old
    // one is told it has none.
    TVOVIDADataSetUpdateObject* UpdateObject() const { return updateObject_; }
    void SetUpdateObject(TVOVIDADataSetUpdateObject* Value);
    TUpdateRecordEvent OnUpdateRecord;
    TUpdateErrorEvent OnCachedUpdateError;  // never raised here

    // An engine error becomes an update error with its engine code.
    std::unique_ptr<EUpdateError> PSGetUpdateException(std::exception_ptr E, const EUpdateError* Prev) override;
    bool PSIsSQLSupported() override { return true; }
    // Makes the cursor see what other users changed.
    void PSReset() override;
    // OnUpdateRecord applies the change; false without a handler.
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

    // ---- framework slots ----------------------------------------------------
    bool BookmarkValid(const TBookmark& Bookmark) override;
    // A missing bookmark sorts after a present one.
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    bool GetFieldData(TField* Field, void* Buffer) override;
    bool GetFieldData(int FieldNo, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    int GetBlobFieldData(int FieldNo, TBlobByteData& Buffer) override;
    void CloseBlob(TField* Field) override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
    bool IsSequenced() override;
    void SetRecNo(int Value) override;
    void SetBlockReadSize(int Value) override;
    void InternalHandleException() override;

    // ---- filters and search (cursor_dataset_search.cpp) --------------------
    void SetFiltered(bool Value) override;
    void SetFilterText(const std::string& Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override;
    // Ends a key edit too (committing it).
    void Post() override;
    // Ends a key edit too (dropping it).
    void Cancel() override;

    // Switches the open cursor to another index (empty: the primary); the range
    // goes and the buffers follow the new bookmark size.
    void ChangeIndex(const std::string& IndexName);
    // The dataset field of the Index-th field of the active index.
    TField* GetKeyField(int Index) const;
    void SetKeyField(int Index, const Variant& Value);
    // Fills key buffer Key from Values, one per index field from the first.
    void SetKeyValues(TKeyIndex Key, const std::vector<Variant>& Values);
    // The SetKey state over one key buffer (Clear empties it first); Post or Cancel ends it.
    void BeginKeyEdit(TKeyIndex Key, bool Clear);
    void EndKeyEdit(bool Commit);
    // Makes the range one key: the values of MasterFields in the index fields.
    void SetMasterRange(const std::vector<TField*>& MasterFields);
    // Gives the range buffers to the cursor; true when that changed its range. With
    // BeforeFirst the cursor stands before the range's first record (for a First
    // that follows), else it seeks its current record again.
    bool ApplyCursorRange(bool BeforeFirst = false);
    // Removes the cursor's range; true when one was set.
    bool ClearCursorRange();
    void EnableFilters();
    void DisableFilters();
    // Filters on while Filtered is off (FindRecord's search of the filtered view).
    void SetFiltersForced(bool Value);
    // Save the filters and the range away (the cursor keeps them) and put them
    // back; Restore gives the range to the cursor again.
    virtual void SuspendFiltersAndRange();
    virtual bool RestoreFiltersAndRange();
    // Removes every filter and the range.
    virtual bool ClearFiltersAndRange();

    // ---- import, export and streams (dataset_transfer.cpp) --------------------
    // Appends a record per line of a delimited text file through Cursor: Fields
    // names the fields the file's columns fill in order (a name the table lacks
    // skips its column; none: every field), or with ReadHeaders the first line
    // does. An open dataset is resynchronised afterwards, after a failure too.
    void RunImport(vovida::TDataCursor& Cursor, const std::string& FileName, char Delimiter, bool ReadHeaders,
                   const TStrings* Fields, const std::string& DateFormat, const std::string& TimeFormat,
                   char DecimalSeparator);
    // Writes the records visible through Cursor to a delimited text file; every
    // listed name must be a field (9985 before anything is written).
    void RunExport(vovida::TDataCursor& Cursor, const std::string& FileName, char Delimiter, bool WriteHeaders,
                   const TStrings* Fields, const std::string& DateFormat, const std::string& TimeFormat,
                   char DecimalSeparator);
    // Appends the records of a table stream read whole from the stream's start.
    void RunLoadFromStream(vovida::TDataCursor& Cursor, TStream& Stream);
    // Replaces the stream's content with a table stream of the visible records.
    void RunSaveToStream(vovida::TDataCursor& Cursor, TStream& Stream);

    // Maintenance events raised through the cursor's and statements' callbacks.
    TProgressPercentEvent OnImportProgress, OnExportProgress;
    TProgressPercentEvent OnLoadFromStreamProgress, OnSaveToStreamProgress;
    TStepProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogMessageEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TProgressPercentEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress;
    TProgressPercentEvent OnCopyProgress;  // never raised here
    TDataLostEvent OnDataLost;

protected:
    // ---- what subclasses supply ----------------------------------------------
    // An open cursor, or none (the open then fails with "Error creating table handle").
    virtual vovida::TDataCursor* CreateCursor() { return nullptr; }
    // Gives the cursor back; the default closes and frees one the dataset owns.
    virtual void DestroyCursor();
    // Runs once the fields are bound, before the dataset stands on its first record.
    virtual void PrepareCursor() {}
    virtual void SetFieldDisplayLabels();
    virtual void SetFieldOrigins();

    // ---- framework hooks ------------------------------------------------------
    bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    void InitRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InternalGotoBookmark(const void* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    int GetNextRecords() override;
    int GetPriorRecords() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalEdit() override;
    void InternalInsert() override {}
    void InternalPost() override;
    void InternalAddRecord(const void* Buffer, bool Append) override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    bool GetCanModify() override { return canModify_; }
    // A table the engine opened read-only because its database can't be written:
    // the table write guard is asked first, so that the refusal is in the
    // program's words.
    void CheckCanModify() override;
    bool GetIsIndexField(TField* Field) override;
    bool FindRecord(bool Restart, bool GoForward) override;
    void DoBeforeClose() override;
    void DoOnNewRecord() override;
    // A freed update object leaves UpdateObject.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Reads the active index's field map, case flag and key size; the key size.
    int ReadIndexInfo();
    // Computes the buffer layout; RefreshSizes first takes the record and key
    // sizes from the cursor again.
    void ComputeBufferLayout(bool RefreshSizes);
    int IndexFieldCount() const { return indexFieldCount_; }
    std::int16_t IndexFieldNumber(int Index) const { return indexFieldMap_[static_cast<std::size_t>(Index)]; }
    // The engine record of a key buffer.
    TRecordBuffer KeyRecord(TKeyIndex Key);
    // Puts the cursor back on the last record the read-ahead block handed out
    // (it read further) and forgets the block: before any other use of the cursor.
    void SyncCursor();
    // Forgets the read-ahead block: the cursor is about to be positioned anew.
    void DropBlock();

private:
    // A key buffer: Modified byte, int32 count of key fields in use, one record.
    struct TKeyBuffer {
        std::vector<std::uint8_t> Bytes;
        bool Modified() const { return Bytes[0] != 0; }
        void SetModified(bool Value) { Bytes[0] = Value ? 1 : 0; }
        std::int32_t FieldCount() const;
        void SetFieldCount(std::int32_t Count);
        std::uint8_t* Record() { return Bytes.data() + 5; }
    };

    std::uint8_t* RecordInfo(TRecordBuffer Buffer) const { return Buffer + recordInfoPos_; }
    // The engine record of the buffer that field access uses now; none when there is none.
    TRecordBuffer StateRecord();
    // Runs Body, a transfer on Cursor; when Cursor is the open dataset's own, the
    // dataset takes its place up again afterwards (resynchronising when
    // ResyncAfter), also after a failure.
    void RunTransfer(vovida::TDataCursor& Cursor, bool ResyncAfter, const std::function<void()>& Body);
    // Runs Fill in the SetKey state over key buffer Key, cleared first.
    void FillKeyBuffer(TKeyIndex Key, const std::function<void()>& Fill);
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    void ClearKeyBuffer(TKeyBuffer& Buffer);
    void SaveKeyBuffers();
    void RestoreKeyBuffers();
    // Runs Body with the cursor's read-ahead raised to the window's size.
    int WithWindowReadAhead(const std::function<int()>& Body);
    // Whether the view numbers records consecutively, so a block's records can be
    // numbered from one of them: not a filtered index view, which numbers records
    // by their place in the index.
    bool BlockNumbering() const;
    // GetRecord's next or prior record from the read-ahead block, reading a new
    // block of a window's records when the last one is used up.
    TGetResult GetBlockRecord(TRecordBuffer Buffer, bool Forward, bool DoCheck);
    // Common part of Locate and Lookup: true when found (the record in the temporary buffer).
    bool SearchRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    vovida::TFilter* AddExpressionFilter(const std::string& Text, TFilterOptions Options);
    vovida::TFilter* AddCallbackFilter();
    // Drops the filter in Slot and puts NewFilter there, activated while the
    // filters are on; the seconds its activation took (0 when none was activated).
    double ReplaceFilter(vovida::TFilter*& Slot, vovida::TFilter* NewFilter);
    void ChangeFilterText(const std::string& Text, TFilterOptions Options);
    bool FilterRecordCallback(const std::uint8_t* Record);
    // Resync on the found record; false when it went meanwhile (8709).
    bool ResyncFound();

    int recordSize_ = 0;         // the cursor's record buffer size
    int recordInfoPos_ = 0;
    int bookmarkPos_ = 0;
    int bufferSize_ = 0;
    bool canModify_ = false;     // the cursor was opened writable
    bool autoDisplayLabels_ = false;
    int readAheadCount_ = 1;
    std::vector<std::uint8_t> oldValues_;      // the record as editing began
    std::array<std::int16_t, 128> indexFieldMap_{};
    int indexFieldCount_ = 0;
    bool indexCaseInsensitive_ = false;
    int keySize_ = 0;

    vovida::TFilter* expressionFilter_ = nullptr;  // the cursor's filters, none when none
    vovida::TFilter* callbackFilter_ = nullptr;
    bool filtersForced_ = false;
    double expressionFilterTime_ = 0;          // seconds the expression filter's activation took
    double callbackFilterTime_ = 0;            // seconds the callback filter's activation took
    TRecordBuffer filterBuffer_ = nullptr;     // the record OnFilterRecord looks at
    struct TSavedFilters {
        bool Filtered = false;
        bool Forced = false;
        std::string Text;
        TFilterOptions Options;
        vovida::TFilter* Expression = nullptr;
        vovida::TFilter* Callback = nullptr;
        double ExpressionTime = 0;
        double CallbackTime = 0;
    } savedFilters_;
    TVOVIDADataSetUpdateObject* updateObject_ = nullptr;  // not owned; told when freed

    // The read-ahead block: a window's records read in one go and handed out one by
    // one as the window scrolls on. While records remain, the cursor stands on the
    // last one read and the dataset on the last one handed out (SyncCursor).
    struct TReadAhead {
        bool Loaded = false;
        bool Forward = true;
        std::int32_t Count = 0;        // records read
        std::int32_t Served = 0;       // records handed out
        std::uint16_t Status = 0;      // what ended the read (0, 8705, 8706)
        std::int32_t FirstNumber = 0;  // record number of Records[0]
        std::vector<std::uint8_t> Records;
        std::vector<std::uint8_t> Bookmarks;
    } block_;

    std::array<TKeyBuffer, kKeyBufferCount> keyBuffers_;
    std::array<TKeyBuffer, kKeyBufferCount> savedKeyBuffers_;
    TKeyBuffer* currentKey_ = nullptr;          // where SetKey-state writes go
};

}  // namespace ostrel
