/*
 * Presents one engine table as a dataset: opens a cursor on it, selects an index, narrows it to a
 * range or to the current master record, and runs whole-table work such as repair or import.
 * CreateCursor opens the table and sets the index, and PrepareCursor applies the master range.
 * Work on a closed table holds the database through WithDatabase and uses a temporary cursor from
 * OpenTempCursor, while an open table uses cursor_. The index choice is one text plus a flag
 * saying whether it names an index or lists fields, so setting one form replaces the other.
 */
#include "storage/components/table_component.h"

#include "platform/gui_hooks.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

// ---------------------------------------------------------------------------
// Construction and properties

TVOVIDATable::TVOVIDATable(TComponent* AOwner)
    : TVOVIDADBDataSet(AOwner),
      fieldDefs_(std::make_unique<TVOVIDAFieldDefs>(this, this)),
      indexDefs_(std::make_unique<TVOVIDAIndexDefs>(this, this)),
      masterLink_(this) {
    masterLink_.OnMasterChange = [this](TObject*) { MasterChanged(); };
    masterLink_.OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

// Closes here, while this class's overrides can still be reached; in a base destructor virtual
// calls no longer get to them. An exception leaving a destructor would end the program, so it goes
// to the application's handler instead.
TVOVIDATable::~TVOVIDATable() {
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    masterLink_.SetDataSource(nullptr);
}

std::string TVOVIDATable::EngineVersion() const { return kVOVIDAEngineVersion; }

void TVOVIDATable::SetTableName(const std::string& Value) {
    // While loading, the text is kept as it stands, with no length check, path split or change
    // event.
    if (IsLoading()) {
        tableName_ = Value;
        return;
    }
    // The limit covers the whole text, folder included: a folder of 250 characters, a delimiter
    // and a name of 10 make 261 and are refused.
    CheckShortText(Value, "A table name");
    const std::string name = vovida::NormalizePathDelimiters(Value);
    if (name == tableName_) return;
    CheckInactive();
    // A path such as "/data/shop/orders" sets the database to its folder and the table name to
    // "orders". The database is set first, so if that raises, the table name is unchanged.
    if (vovida::IsPathName(name)) {
        SetDatabaseName(vovida::ExtractFileFolder(name));
        tableName_ = vovida::ExtractFileName(name);
    } else {
        tableName_ = name;
    }
    DataEvent(dePropertyChange, 0);
}

void TVOVIDATable::SetExclusive(bool Value) {
    // Setting the present value is accepted even on an open table; only a real change needs it
    // closed.
    if (Value == exclusive_) return;
    CheckInactive();
    exclusive_ = Value;
}

void TVOVIDATable::SetReadOnly(bool Value) {
    if (Value == readOnly_) return;
    CheckInactive();
    readOnly_ = Value;
}

// readOnly_ can also be true because CreateCursor took it over from the engine's cursor, not just
// because the property was set.
bool TVOVIDATable::GetCanModify() { return TVOVIDADBDataSet::GetCanModify() && !readOnly_; }

void TVOVIDATable::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // The definitions may describe another table after a property change. Marking them not updated
    // makes the next Update read them again.
    if (Event == dePropertyChange) {
        fieldDefs_->SetUpdated(false);
        indexDefs_->SetUpdated(false);
    }
    TVOVIDADBDataSet::DataEvent(Event, Info);
}

void TVOVIDATable::DefChanged(TObject*) {
    // Changes made while fillingDefs_ is set don't count as edits, so they leave StoreDefs alone.
    if (!fillingDefs_) StoreDefs = true;
}

// ---------------------------------------------------------------------------
// Cursors

void TVOVIDATable::WithDatabase(TDBFlag Flag, const std::function<void()>& Body) {
    // A true result means the flag was set before this call. A nested call with the same flag then
    // leaves it set, and the outermost call clears it.
    const bool held = SetDBFlag(Flag, true);
    vovida::TScopeCleanup release([&] {
        if (held) return;
        // The release also runs while an exception from Body is passing through. A second one
        // escaping at that point would end the program, so it is handled here.
        try {
            SetDBFlag(Flag, false);
        } catch (...) {
            InternalHandleException();
        }
    });
    Body();
}

// Dereferences the database's engine directory, so the database must be open, as it is inside
// WithDatabase. With Open false the cursor comes back set up but closed, which is what deleting,
// optimizing and repairing start from.
std::unique_ptr<vovida::TDataCursor> TVOVIDATable::OpenTempCursor(bool Open, bool Exclusive) {
    auto cursor = std::make_unique<vovida::TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(tableName_);
    cursor->Exclusive = Exclusive;
    cursor->ReadOnly = readOnly_;
    if (Open) cursor->OpenCursor();
    return cursor;
}

// The result is owned either by the dataset or by Temp, so the caller must not free it and must
// keep Temp alive while using it. Exclusive matters just for a temporary cursor; an open table's
// cursor is returned as it was opened.
vovida::TDataCursor* TVOVIDATable::CursorForReading(std::unique_ptr<vovida::TDataCursor>& Temp, bool Exclusive) {
    if (cursor_ != nullptr) return cursor_;
    Temp = OpenTempCursor(true, Exclusive);
    return Temp.get();
}

vovida::TDataCursor* TVOVIDATable::CreateCursor() {
    if (tableName_.empty()) DatabaseError("Missing table name", this);
    indexDefs_->SetUpdated(false);
    std::unique_ptr<vovida::TDataCursor> cursor = OpenTempCursor(false, exclusive_);
    cursor->OpenCursor();
    // The engine opens a table whose files can't be written read-only.
    readOnly_ = cursor->ReadOnly;
    // The index definitions come from this cursor, which can be exclusive.
    cursor_ = cursor.get();
    try {
        // The local pointer still owns the cursor at this point; cursor_ merely borrows it so that
        // the index definitions can be read. Ownership passes to the caller once the index is set.
        const std::string index = ResolveIndexName(indexText_, indexByFields_);
        if (!index.empty()) cursor_->SetIndexName(index);
    } catch (...) {
        // The cursor is freed as the exception leaves, so cursor_ would otherwise point at freed
        // memory.
        cursor_ = nullptr;
        throw;
    }
    return cursor.release();
}

void TVOVIDATable::PrepareCursor() {
    ResolveIndexName(indexText_, indexByFields_);
    CheckMasterRange();
}

// ---------------------------------------------------------------------------
// Index selection

std::string TVOVIDATable::IndexName() const { return indexByFields_ ? std::string() : indexText_; }

std::string TVOVIDATable::IndexFieldNames() const { return indexByFields_ ? indexText_ : std::string(); }

void TVOVIDATable::SetIndexName(const std::string& Value) { SetIndex(Value, false); }

// An empty value is stored with the flag false, just as SetIndexName stores it. Clearing either
// property thus gives the same state, and clearing twice changes nothing.
void TVOVIDATable::SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }

// Turns a field list into the name of an index found for those fields. An index name is returned
// as given, without being looked up here, and empty text gives an empty name.
std::string TVOVIDATable::ResolveIndexName(const std::string& Text, bool ByFields) {
    if (Text.empty()) return {};
    indexDefs_->Update();
    return ByFields ? indexDefs_->GetIndexForFields(Text)->Name() : Text;
}

void TVOVIDATable::SetIndex(const std::string& Text, bool ByFields) {
    if (Active()) CheckBrowseMode();
    if (Text == indexText_ && ByFields == indexByFields_) return;
    if (Active()) {
        // The new choice is stored after the switch, so if ChangeIndex raises, the properties
        // still name the former index. The master range is set again because its values belong to
        // the fields of the index in use.
        ChangeIndex(ResolveIndexName(Text, ByFields));
        CheckMasterRange();
    }
    indexText_ = Text;
    indexByFields_ = ByFields;
    if (Active()) Resync({});
}

// ---------------------------------------------------------------------------
// Master-detail

void TVOVIDATable::SetMasterSource(TDataSource* Value) {
    if (Value != nullptr && IsLinkedTo(Value)) DatabaseError("Circular data links are not allowed", this);
    masterLink_.SetDataSource(Value);
}

// Sets the range without moving to its first record; SetIndex does its own Resync afterwards.
// MasterChanged goes through ApplyRange instead, which does move there.
void TVOVIDATable::CheckMasterRange() {
    if (!masterLink_.Active() || masterLink_.Fields().empty()) return;
    SetMasterRange(masterLink_.Fields());
    ApplyCursorRange();
}

void TVOVIDATable::MasterChanged() {
    // Comes first so that the range never shifts under a record still being edited.
    CheckBrowseMode();
    SetMasterRange(masterLink_.Fields());
    ApplyRange();
}

void TVOVIDATable::MasterDisabled() { CancelRange(); }

void TVOVIDATable::DoOnNewRecord() {
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const std::vector<TField*>& master = masterLink_.Fields();
        // Pairs master fields with key fields by position, so that the new record belongs to the
        // current master. The shorter list ends the copying: two master fields and a one-field
        // index copy just the first.
        for (std::size_t i = 0; i < master.size() && static_cast<int>(i) < IndexFieldCount(); ++i)
            GetKeyField(static_cast<int>(i))->Assign(master[i]);
    }
    TVOVIDADBDataSet::DoOnNewRecord();
}

// The lists can differ in length: master field "CustNo" with an index on "CustNo;OrderNo" gives
// one master field and two detail fields. Without a master both stay empty, and without a matching
// index DetailFields does.
void TVOVIDATable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSet* master = masterLink_.DataSet();
    if (master == nullptr || masterLink_.FieldNames().empty()) return;
    MasterFields = master->GetFieldList(masterLink_.FieldNames());
    indexDefs_->Update();
    const TVOVIDAIndexDef* index = nullptr;
    if (!IndexName().empty()) {
        index = indexDefs_->Find(IndexName());
    } else if (!IndexFieldNames().empty()) {
        index = indexDefs_->FindIndexForFields(IndexFieldNames(), false);
    } else {
        // With no index chosen, the first index marked primary supplies the detail fields.
        for (int i = 0; i < indexDefs_->Count() && index == nullptr; ++i)
            if (indexDefs_->Items(i)->Options().Contains(ixPrimary)) index = indexDefs_->Items(i);
    }
    if (index != nullptr) DetailFields = GetFieldList(index->Fields());
}

void TVOVIDATable::SuspendFiltersAndRange() {
    TVOVIDADBDataSet::SuspendFiltersAndRange();
    // There is one saved set, so each suspension needs its restore before the next. A second
    // suspension in a row would save the emptied link over the real one.
    savedMaster_.Fields = masterLink_.FieldNames();
    savedMaster_.Source = masterLink_.DataSource();
    masterLink_.SetFieldNames("");
    masterLink_.SetDataSource(nullptr);
}

bool TVOVIDATable::RestoreFiltersAndRange() {
    const bool changed = TVOVIDADBDataSet::RestoreFiltersAndRange();
    masterLink_.SetFieldNames(savedMaster_.Fields);
    masterLink_.SetDataSource(savedMaster_.Source);
    return changed;
}

// ---------------------------------------------------------------------------
// Ranges

void TVOVIDATable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
    CheckBrowseMode();
    SetKeyValues(kiRangeStart, StartValues);
    SetKeyValues(kiRangeEnd, EndValues);
    ApplyRange();
}

void TVOVIDATable::ApplyRange() {
    CheckBrowseMode();
    // The First that follows finds the cursor before the range's first record.
    if (ApplyCursorRange(true)) First();
}

void TVOVIDATable::CancelRange() {
    CheckBrowseMode();
    // Brings the cursor to the current record first, so that Resync can stay on it once the range
    // is gone. ApplyRange, by contrast, goes to the first record.
    UpdateCursorPos();
    if (ClearCursorRange()) Resync({});
}

void TVOVIDATable::SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }

void TVOVIDATable::SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }

// ---------------------------------------------------------------------------
// Maintenance

bool TVOVIDATable::Exists() {
    if (Active()) return true;
    if (tableName_.empty()) return false;
    bool exists = false;
    WithDatabase(dbfExecute, [&] {
        vovida::TDataDirectory* directory = Database()->EngineDirectory();
        exists = directory != nullptr && directory->TableExists(tableName_, false, false);
    });
    return exists;
}

void TVOVIDATable::DeleteTable() {
    CheckInactive();
    WithDatabase(dbfExecute, [&] {
        // The guard needs the engine directory, so it runs inside WithDatabase, and it comes
        // before the cursor that deletes.
        GuardTableWrite(*Database()->EngineDirectory(), tableName_);
        OpenTempCursor(false, true)->DeleteTable();
    });
}

void TVOVIDATable::EmptyTable() {
    if (Active()) {
        CheckBrowseMode();
        // An open table is emptied through its own cursor. Its buffers still hold the removed
        // records, so they are cleared before the change event makes listeners read again.
        SyncCursor();
        GuardTableWrite(*cursor_);
        cursor_->EmptyTable();
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    WithDatabase(dbfExecute, [&] {
        GuardTableWrite(*Database()->EngineDirectory(), tableName_);
        OpenTempCursor(true, true)->EmptyTable();
    });
}

// Needs an open table because the lock is taken through its own cursor; a temporary one would be
// gone when the call returned.
void TVOVIDATable::LockTable() {
    CheckActive();
    cursor_->LockTable();
}

void TVOVIDATable::UnlockTable() {
    CheckActive();
    cursor_->UnlockTable();
}

void TVOVIDATable::OptimizeTable(const std::string& IndexName, bool NoBackup) {
    CheckInactive();
    WithDatabase(dbfExecute, [&] {
        GuardTableWrite(*Database()->EngineDirectory(), tableName_);
        std::unique_ptr<vovida::TDataCursor> cursor = OpenTempCursor(false, true);
        // The callback tests the handler on every call, since it may be cleared during the run.
        // The last argument of OptimizeTable tells the engine beforehand whether progress is
        // wanted.
        cursor->SetProgressEvent([this](std::int32_t Percent) {
            if (OnOptimizeProgress) OnOptimizeProgress(this, static_cast<std::uint16_t>(Percent));
        });
        cursor->OptimizeTable(IndexName, NoBackup, static_cast<bool>(OnOptimizeProgress));
    });
}

bool TVOVIDATable::RepairTable(bool ForceIndexRebuild) {
    CheckInactive();
    bool sound = false;
    WithDatabase(dbfExecute, [&] {
        GuardTableWrite(*Database()->EngineDirectory(), tableName_);
        std::unique_ptr<vovida::TDataCursor> cursor = OpenTempCursor(false, true);
        // Progress and log handlers are independent: either may be absent, and the engine is told
        // separately which ones are set.
        cursor->SetSteppedProgressEvent([this](const std::string& Step, std::int32_t Percent) {
            if (OnRepairProgress) OnRepairProgress(this, Step, static_cast<std::uint16_t>(Percent));
        });
        cursor->SetLogEvent([this](const std::string& Line) {
            if (OnRepairLog) OnRepairLog(this, Line);
        });
        sound = cursor->RepairTable(false, false, static_cast<bool>(OnRepairProgress),
                                    static_cast<bool>(OnRepairLog), ForceIndexRebuild);
    });
    return sound;
}

// ---------------------------------------------------------------------------
// Import, export and streams

void TVOVIDATable::WithOpenOrTempCursor(const std::function<void(vovida::TDataCursor&)>& Body) {
    if (Active()) {
        Body(*cursor_);
        return;
    }
    WithDatabase(dbfExecute, [&] {
        std::unique_ptr<vovida::TDataCursor> cursor = OpenTempCursor(true, false);
        Body(*cursor);
    });
}

void TVOVIDATable::ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders, const TStrings* Fields,
                               const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator) {
    WithOpenOrTempCursor([&](vovida::TDataCursor& Cursor) {
        RunImport(Cursor, FileName, Delimiter, ReadHeaders, Fields, DateFormat, TimeFormat, DecimalSeparator);
    });
}

void TVOVIDATable::ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders, const TStrings* Fields,
                               const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator) {
    // An open table's cursor comes with the index and range already applied to it; the temporary
    // one for a closed table has had neither set.
    WithOpenOrTempCursor([&](vovida::TDataCursor& Cursor) {
        RunExport(Cursor, FileName, Delimiter, WriteHeaders, Fields, DateFormat, TimeFormat, DecimalSeparator);
    });
}

void TVOVIDATable::LoadFromStream(TStream& Stream) {
    WithOpenOrTempCursor([&](vovida::TDataCursor& Cursor) { RunLoadFromStream(Cursor, Stream); });
}

void TVOVIDATable::SaveToStream(TStream& Stream) {
    WithOpenOrTempCursor([&](vovida::TDataCursor& Cursor) { RunSaveToStream(Cursor, Stream); });
}

}  // namespace ostrel
