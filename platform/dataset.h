// TDataSet: the generic dataset. It keeps a window of record buffers over the
// records of a concrete dataset (a table cursor, a query result, an array in a
// test), moves through it, edits, posts and deletes with the Before/After events
// and the error-event retry loop, computes calculated and lookup fields, hands
// out bookmarks, and notifies its data sources. The concrete dataset supplies the
// record buffers and the record-level operations through the protected hooks.
//
// The buffer window. BufferCount buffers (the largest BufferCount of any linked
// data link, at least 1) plus one spare hold consecutive records of the view;
// BufferRecordCount() of them are filled and ActiveRecord() is the current one.
// GetRecord(Buffer, gmNext/gmPrior) fills the spare buffer from the concrete
// dataset's cursor; on success the window shifts by one. The concrete dataset's
// cursor position is kept in step lazily: CursorPosChanged forgets which buffer
// the cursor is on, UpdateCursorPos puts it back on the active record through
// InternalSetToRecord (or InternalFirst/InternalLast for the BOF/EOF flags).
//
// Subclass obligations:
//  - AllocRecordBuffer/FreeRecordBuffer make and free buffers; GetRecord fills
//    one (calling GetCalcFields on success); Get/SetBookmarkData, Get/Set
//    BookmarkFlag read and write the bookmark kept in a buffer (BookmarkSize
//    bytes, set in InternalOpen);
//  - InternalOpen fills FieldDefs (FieldDefs().Update()), creates default
//    fields when DefaultFields(), binds them (BindFields(true)) and positions the
//    cursor before the first record; InternalClose undoes it (BindFields(false),
//    DestroyFields() when DefaultFields());
//  - GetFieldData/SetFieldData read and write field values in the buffer of the
//    current state (ActiveBuffer in Browse/Edit/Insert, CalcBuffer in
//    CalcFields, ...); SetFieldData ends with DataEvent(deFieldChange, field);
//  - a destructor that calls Destroying() and Close() first, while the
//    overrides still exist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/db_error.h"
#include "platform/db_types.h"
#include "platform/field.h"
#include "platform/field_defs.h"
#include "platform/variant.h"

namespace ostrel {

class TDataSet;
class TDataSource;
class TDataLink;
class TParams;
class TStream;
class TStrings;

// A named value a provider adds to the data packets it builds from a dataset;
// IncludeInDelta: also to the packets of changes sent back.
struct TPacketAttribute {
    std::string Name;
    Variant Value;
    bool IncludeInDelta = false;
};
using TPacketAttributeList = std::vector<TPacketAttribute>;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    // ---- opening and state -----------------------------------------------
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    // Opens (BeforeOpen, OpenCursor, Browse, AfterOpen, AfterScroll unless empty)
    // or closes (BeforeClose, CloseCursor, AfterClose). While loading, the value is
    // only remembered and applied in Loaded.
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    // A field of the current record was changed since Edit or Insert.
    bool Modified() const { return modified_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    // No current record: tested on the buffer window, not on RecordCount.
    bool IsEmpty() const { return activeRecord_ >= recordCount_; }
    bool CanModify() { return GetCanModify(); }
    // The fields were made by the dataset from its field definitions.
    bool DefaultFields() const { return defaultFields_; }

    // Raise "Cannot perform this operation on a closed dataset" / "... on an open dataset".
    void CheckActive() const;
    void CheckInactive() const;
    // Leaves an edit before an operation that needs Browse: in Edit or Insert the
    // record is updated from the controls and posted when modified, else
    // cancelled; in SetKey it is posted.
    void CheckBrowseMode();

    // ---- navigation ------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves Distance records; returns how far it got. Sets Eof/Bof at the ends.
    int MoveBy(int Distance);
    int RecordCount() { return GetRecordCount(); }
    int RecNo() { return GetRecNo(); }
    // Moves to the record at position Value of the view (datasets that number them).
    virtual void SetRecNo(int /*Value*/) {}
    // Re-reads the buffer window around the current record. rmExact: the current
    // record must still exist ("Record not found or changed by another user");
    // rmCenter: the current record lands in the middle of the window.
    virtual void Resync(TResyncMode Mode);
    // The concrete cursor no longer stands on any buffer of the window.
    void CursorPosChanged() { currentRecord_ = -1; }
    // Puts the concrete cursor on the active record.
    void UpdateCursorPos();
    // Re-reads the current data (BeforeRefresh, InternalRefresh, AfterRefresh).
    void Refresh();

    // ---- editing ---------------------------------------------------------
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Appends (or inserts) a record with Values for the fields in field order
    // and posts it; when anything fails the record is cancelled, not added.
    // Null clears a field; Unassigned, and the fields after the last value, stay
    // as the new record has them (null unless the table gives a default).
    void AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }
    void InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }
    // Assigns Values to the fields in order (Edit first when browsing).
    void SetFields(const std::vector<Variant>& Values);
    // Asks the controls to write their pending edits (deUpdateRecord).
    void UpdateRecord();
    // Makes every field of the record being edited null.
    void ClearFields();

    // ---- bookmarks -------------------------------------------------------
    // The current record's bookmark; empty when there is no current record.
    TBookmark GetBookmark();
    // Makes the bookmarked record current (nothing for an empty bookmark).
    void GotoBookmark(const TBookmark& Bookmark);
    void FreeBookmark(TBookmark& Bookmark) { Bookmark.clear(); }
    // Whether the bookmarked record still exists; false for an empty bookmark.
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    // <0, 0, >0 by the order of the view; an empty bookmark sorts after any other.
    virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
    bool BookmarkAvailable();

    // ---- search ----------------------------------------------------------
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    // Set by the Find operations: whether the last one found a record.
    bool Found() const { return found_; }
    // Moves to the first record whose KeyFields (";" list) equal KeyValues (one
    // value, or an array with one element per field); true when found.
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    // The ResultFields values (one, or an array) of the first record whose
    // KeyFields equal KeyValues, or Null; the current record does not change.
    virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields);

    // ---- fields and definitions -------------------------------------------
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(const std::string& FieldName) const { return fields_.FindField(FieldName); }
    // Raises "Field '%s' not found".
    TField* FieldByName(const std::string& FieldName) const { return fields_.FieldByName(FieldName); }
    TField* FieldByNumber(int FieldNo) const { return fields_.FieldByNumber(FieldNo); }
    // The fields named in a ";" list, in order; raises for a missing one.
    std::vector<TField*> GetFieldList(const std::string& FieldNames) const;
    void GetFieldNames(TStrings& List) const;
    // The value of one field, or an array of the values of a ";" list.
    Variant FieldValues(const std::string& FieldNames) const;
    void SetFieldValues(const std::string& FieldNames, const Variant& Value);
    TFieldDefs& FieldDefs() { return *fieldDefs_; }
    // Fills FieldDefs: from the open cursor, or by opening it for information only.
    virtual void InitFieldDefs();
    // Fills the dataset's index definitions (datasets that have them).
    virtual void UpdateIndexDefs() {}
    // Called when FieldDefs (or another definition collection) change outside
    // the dataset's own filling.
    virtual void DefChanged(TObject* /*Sender*/) {}

    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool Value) { autoCalcFields_ = Value; }

    // ---- controls ---------------------------------------------------------
    // Suspends notifications to data sources (nested); EnableControls catches
    // the links up with one data-set change (and a state change if the state moved).
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }

    // ---- filters ----------------------------------------------------------
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool Value);
    const std::string& Filter() const { return filterText_; }
    virtual void SetFilterText(const std::string& Value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions Value);
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);

    int BlockReadSize() const { return blockReadSize_; }
    // A positive size enters the BlockRead state (no control notifications while
    // scrolling); 0 goes back to Browse.
    virtual void SetBlockReadSize(int Value);

    // ---- record-level services for fields, links and grids -----------------
    // Reads the current record into Buffer; false when there is none.
    virtual bool GetCurrentRecord(TRecordBuffer Buffer);
    // A stream over a BLOB field of the current record; none when the dataset
    // has no BLOB support.
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    // The field's value in the buffer of the current state, in native format;
    // false when null. Buffer none only tests for a value.
    virtual bool GetFieldData(TField* Field, void* Buffer);
    virtual bool GetFieldData(int FieldNo, void* Buffer);
    // The same in the working format when NativeFormat is false (DataConvert).
    bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
    virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
    void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
    // Reads a whole BLOB; returns its size.
    virtual int GetBlobFieldData(int FieldNo, TBlobByteData& Buffer);
    // Drops an open BLOB of the field in the current record.
    virtual void CloseBlob(TField* /*Field*/) {}
    // Converts between a field's native format and its working format.
    virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
    // A field's value as it is in another state (OldValue, NewValue, CurValue).
    // A dataset of changes answers Unassigned for a value that did not change.
    virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
    virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);
    // Whether RecNo and RecordCount are exact positions in the view.
    virtual bool IsSequenced() { return true; }

    // Sends a notification to the data sources (and reacts to it first).
    virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
    // The master data source of a detail dataset, or none.
    virtual TDataSource* GetDataSource() { return nullptr; }
    // Whether DataSource's dataset is this one or follows it through master
    // links (making it this dataset's master would be circular).
    bool IsLinkedTo(TDataSource* DataSource);
    // The master and detail fields of a master-detail link.
    virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                     std::vector<TField*>& DetailFields);
    // Recomputes the window size after a data link's BufferCount changed.
    void UpdateBufferCount();
    // Hands the exception being handled (call it inside a catch block) to the
    // application's handler; for exceptions that must not leave a callback.
    virtual void InternalHandleException();

    // ---- provider support (dataset_provider.cpp) ---------------------------
    // What a provider asks of the dataset it reads and applies updates through.
    // The defaults suit a dataset that knows no SQL, transactions or indexes.

    // Ends a provider transaction (Commit or roll back); by default nothing.
    virtual void PSEndTransaction(bool /*Commit*/) {}
    // Runs the dataset's command; by default refused (a database error).
    virtual void PSExecute();
    // Runs SQL with Params (none: no parameters); ResultSet, when given, receives
    // a dataset over the result. The rows changed. By default refused.
    virtual std::int32_t PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                            std::unique_ptr<TDataSet>* ResultSet = nullptr);
    // Adds the dataset's packet attributes to List; by default none.
    virtual void PSGetAttributes(TPacketAttributeList& /*List*/) {}
    // The order the records come in as an index definition, or none.
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // A copy of the dataset's indexes that have any of Types (every index when
    // Types is empty); an empty list by default.
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions Types = {});
    // The fields that identify a record (";" list); empty when not known.
    virtual std::string PSGetKeyFields() { return {}; }
    // The dataset's parameters, owned by the dataset; none by default.
    virtual TParams* PSGetParams() { return nullptr; }
    // The character that quotes names in the dataset's SQL; empty by default.
    virtual std::string PSGetQuoteChar() { return {}; }
    // The table the dataset reads; empty when not known.
    virtual std::string PSGetTableName() { return {}; }
    // The update error a provider reports for E (an exception_ptr of the failure
    // being handled), Prev the one before it or none: E's message, code 0.
    virtual std::unique_ptr<EUpdateError> PSGetUpdateException(std::exception_ptr E, const EUpdateError* Prev);
    virtual bool PSInTransaction() { return false; }
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    // Makes the next read see the data as it now stands; by default nothing.
    virtual void PSReset() {}
    // Takes a new command (a table name, SQL text); by default nothing.
    virtual void PSSetCommandText(const std::string& /*CommandText*/) {}
    // Takes new parameter values (none: no parameters); by default nothing.
    virtual void PSSetParams(const TParams* /*Params*/) {}
    virtual void PSStartTransaction() {}
    // Applies one change itself, Delta standing on the changed record (its
    // fields' OldValue and NewValue); true when it did, false to let the
    // provider apply it. By default false.
    virtual bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet* /*Delta*/) { return false; }

    // ---- events ----------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    // Called with the database error of Edit, Post or Delete; daRetry repeats the
    // operation, daAbort ends it silently, daFail (the default) raises the error.
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
    // ---- hooks: record buffers and bookmarks ---------------------------------
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
    // Prepares a buffer for a new record: InternalInitRecord, ClearCalcFields,
    // bookmark flag bfInserted.
    virtual void InitRecord(TRecordBuffer Buffer);
    virtual void InternalInitRecord(TRecordBuffer /*Buffer*/) {}
    virtual void ClearCalcFields(TRecordBuffer /*Buffer*/) {}
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual int GetRecordSize() { return 0; }
    virtual void GetBookmarkData(TRecordBuffer /*Buffer*/, void* /*Data*/) {}
    virtual void SetBookmarkData(TRecordBuffer /*Buffer*/, const void* /*Data*/) {}
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer /*Buffer*/) { return bfCurrent; }
    virtual void SetBookmarkFlag(TRecordBuffer /*Buffer*/, TBookmarkFlag /*Value*/) {}
    virtual void InternalGotoBookmark(const void* /*Bookmark*/) {}
    virtual void InternalSetToRecord(TRecordBuffer /*Buffer*/) {}

    // ---- hooks: navigation and counting --------------------------------------
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    // Fill the window forward / backward; return the number of records added.
    virtual int GetNextRecords();
    virtual int GetPriorRecords();
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }

    // ---- hooks: opening and closing ------------------------------------------
    // InfoQuery: open only to read the field definitions.
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() const = 0;

    // ---- hooks: editing ------------------------------------------------------
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    // The base checks required fields ("Field '%s' must have a value").
    virtual void InternalPost();
    virtual void InternalAddRecord(const void* Buffer, bool Append);
    virtual void InternalCancel() {}
    virtual void InternalDelete() {}
    virtual void InternalRefresh() {}
    virtual bool GetCanModify() { return true; }
    virtual bool GetIsIndexField(TField* /*Field*/) { return false; }
    virtual bool FindRecord(bool Restart, bool GoForward);

    // ---- hooks: events -------------------------------------------------------
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();
    virtual void DoOnCalcFields();
    virtual void DoOnNewRecord();

    // ---- services --------------------------------------------------------
    // Enters a state and notifies the links (deUpdateState).
    void SetState(TDataSetState Value);
    // Enters a state for an internal read or write without notifying anyone;
    // returns the state to give back to RestoreState.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    void SetModified(bool Value) { modified_ = Value; }
    void SetFound(bool Value) { found_ = Value; }

    TRecordBuffer ActiveBuffer() const;
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    // The spare buffer after the filled ones, free for a one-off read.
    TRecordBuffer TempBuffer() const;
    TRecordBuffer Buffers(int Index) const;
    int BufferCount() const { return bufferCount_; }
    int BufferRecordCount() const { return recordCount_; }
    int ActiveRecord() const { return activeRecord_; }
    int BookmarkSize() const { return bookmarkSize_; }
    void SetBookmarkSize(int Value) { bookmarkSize_ = Value; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    // Resizes the buffer list (frees or allocates buffers). 0 frees them all
    // but keeps the window's counts for a rebuild to BufferCount() + 1 (a new
    // buffer layout) followed by Resync.
    void SetBufListSize(int Value);
    // Forgets the contents of the window (no records, at both ends).
    void ClearBuffers();
    // Computes calculated and lookup fields of Buffer in the CalcFields state.
    virtual void GetCalcFields(TRecordBuffer Buffer);
    // Clears and recomputes the calculated fields of Buffer (lookups, OnCalcFields).
    virtual void CalculateFields(TRecordBuffer Buffer);

    // Makes a field for each field definition (DefaultFields).
    virtual void CreateFields();
    // Frees the fields the dataset made.
    virtual void DestroyFields();
    // Binds each field to its field definition (FieldNo, type and size checks,
    // calculated-field offsets) or unbinds them.
    void BindFields(bool Binding);
    // Makes every field forget what it keeps between Post and Cancel (BLOB caches).
    void FreeFieldBuffers();
    // Runs Operation inside the error-event retry loop.
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
    // Checks that the dataset can be modified ("Cannot modify a read-only dataset");
    // a dataset may say first why it can't.
    virtual void CheckCanModify();

    void Loaded() override;

private:
    friend class TField;
    friend class TDataLink;
    friend class TDataSource;

    bool GetNextRecord();
    bool GetPriorRecord();
    void SetCurrentRecord(int Index);
    void MoveBuffer(int CurIndex, int NewIndex);
    void ActivateBuffers();
    void SetBufferCount(int Value);
    void DoInternalOpen();
    void BeginInsertAppend();
    void EndInsertAppend();
    void AddRecord(const std::vector<Variant>& Values, bool AtEnd);
    void AdjustLinkFirstRecords(int Delta);
    void AddDataSource(TDataSource* DataSource);
    void RemoveDataSource(TDataSource* DataSource);

    TDataSetState state_ = dsInactive;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    bool defaultFields_ = false;
    bool internalOpenComplete_ = false;
    bool streamedActive_ = false;       // Active remembered while loading
    bool autoCalcFields_ = true;
    bool filtered_ = false;
    std::string filterText_;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;
    int blockReadSize_ = 0;

    std::vector<TRecordBuffer> buffers_;  // BufferCount + 1 buffers while open
    int bufferCount_ = 0;                 // size of the window
    int recordCount_ = 0;                 // filled buffers
    int activeRecord_ = 0;                // the current record's buffer
    int currentRecord_ = -1;              // buffer the concrete cursor is on; -1 unknown
    TRecordBuffer calcBuffer_ = nullptr;  // buffer whose calculated fields are computed
    int bookmarkSize_ = 0;                // bytes of a bookmark
    int calcFieldsSize_ = 0;              // bytes of the calculated-field area

    int disableCount_ = 0;                    // depth of DisableControls
    TDataSetState disableState_ = dsInactive; // state when controls were disabled
    TDataEvent enableEvent_ = deDataSetChange;// what EnableControls sends

    TFields fields_;                          // the fields, in order
    std::unique_ptr<TFieldDefs> fieldDefs_;   // the field definitions
    std::vector<TDataSource*> dataSources_;   // data sources showing this dataset
};

}  // namespace ostrel
