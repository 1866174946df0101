/*
 * Runs SQL text as a dataset, where the text may hold one statement or a script of several.
 * Changing the text closes the dataset and parses out the first statement; preparing builds an
 * engine statement from it, and running that can yield the cursor the dataset opens on. The parse
 * position, statement text and parameters describe the same statement and must move together. A
 * link to a master dataset fills unbound parameters and reopens the query when the master moves.
 * Preparing and unpreparing need an inactive dataset, so closing comes first.
 */
#include "storage/components/query_component.h"

#include "platform/gui_hooks.h"
#include "platform/params.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/source_table.h"

namespace ostrel {

namespace {

// Nothing but white space (control characters and blanks).
bool Blank(const std::string& Text) {
    // The cast matters where char is signed: byte 0xC3 would be -61 and count as blank, but as
    // unsigned it is 195. An empty text is blank too.
    for (const char c : Text)
        if (static_cast<unsigned char>(c) > 32) return false;
    return true;
}

// Context is the query that BindCallbacks passed as this when it set the callback.
TVOVIDAQuery& QueryOf(void* Context) { return *static_cast<TVOVIDAQuery*>(Context); }

}  // namespace

// ---------------------------------------------------------------------------
// The master link

TDataSet* TVOVIDAQueryDataLink::GetDetailDataSet() { return query_; }

void TVOVIDAQueryDataLink::ActiveChanged() {
    if (query_->Active()) query_->RefreshParams();
}

void TVOVIDAQueryDataLink::RecordChanged(TField* Field) {
    // A null Field means the record as a whole changed, such as a move to another row. Edits of a
    // single master field do not rerun the query.
    if (Field == nullptr && query_->Active()) query_->RefreshParams();
}

void TVOVIDAQueryDataLink::CheckBrowseMode() {
    // Lets the query settle a pending edit of its own before the master leaves the record.
    if (query_->Active()) query_->CheckBrowseMode();
}

// ---------------------------------------------------------------------------
// Construction and properties

TVOVIDAQuery::TVOVIDAQuery(TComponent* AOwner)
    : TVOVIDADBDataSet(AOwner), params_(this), providerParams_(std::make_unique<TParams>(this)), dataLink_(this) {
    sql_.OnChange = [this](TObject*) { QueryChanged(); };
}

TVOVIDAQuery::~TVOVIDAQuery() {
    Destroying();
    try {
        // An exception leaving a destructor would end the program, so a failure while closing goes
        // to the application's handler instead.
        Disconnect();
    } catch (...) {
        ApplicationHandleException(this);
    }
    // Cut before the members are destroyed, so no late change of the list can call QueryChanged on
    // a query that is going away.
    sql_.OnChange = nullptr;
    dataLink_.SetDataSource(nullptr);
}

std::string TVOVIDAQuery::EngineVersion() const { return kVOVIDAEngineVersion; }

void TVOVIDAQuery::SetSQL(const TStrings& Value) {
    // An equal text returns early and so keeps the open cursor, the prepared statement and the
    // parameters.
    if (Value.Text() == sql_.Text()) return;
    Disconnect();
    sql_.Assign(&Value);
}

void TVOVIDAQuery::ResetParsePositions() { parse_ = TParsePosition(); }

void TVOVIDAQuery::QueryChanged() {
    ResetParsePositions();
    // During loading nothing is closed and no event is sent. Passing false makes the parse work on
    // params_ as it stands instead of putting a new list in its place.
    if (IsLoading()) {
        ParseSQL(false);
        return;
    }
    Disconnect();
    ParseSQL(ParamCheck);
    DataEvent(dePropertyChange, 0);
}

void TVOVIDAQuery::ParseSQL(bool CreateParams) {
    // Remembers where this statement begins, so that aaRetry in ExecuteStatements can come back to
    // it after parse_ has moved on.
    savedParse_ = parse_;
    const std::string text = sql_.Text();
    if (CreateParams) {
        // The new list is built apart because the old values are still needed. If the text had :A
        // and :B and now has :B and :C, AssignValues carries the value of :B over before the old
        // list is replaced.
        TVOVIDAParams list(this);
        list.ParseSQL(text, parse_.Pos, parse_.Line, parse_.Column, parse_.StartLine, parse_.StartColumn, true,
                      statementText_);
        list.AssignValues(params_);
        params_.Assign(&list);
    } else {
        params_.ParseSQL(text, parse_.Pos, parse_.Line, parse_.Column, parse_.StartLine, parse_.StartColumn, false,
                         statementText_);
    }
}

void TVOVIDAQuery::SetParams(const TVOVIDAParams& Value) { params_.AssignValues(Value); }

void TVOVIDAQuery::SetMaxRowCount(std::int32_t Value) {
    maxRowCount_ = Value;
    // A prepared statement took the limit in PrepareStatement and must be told of a change;
    // without one, the next prepare picks it up.
    if (statement_) statement_->SetMaxRowCount(Value);
}

void TVOVIDAQuery::SetReadOnly(bool Value) {
    if (Value == readOnly_) return;
    CheckInactive();
    readOnly_ = Value;
}

bool TVOVIDAQuery::GetCanModify() { return TVOVIDADBDataSet::GetCanModify() && !readOnly_; }

void TVOVIDAQuery::SetDataSource(TDataSource* Value) {
    // A query that was its own master, directly or through others, could keep reopening itself
    // through RefreshParams.
    if (Value != nullptr && IsLinkedTo(Value)) DatabaseError("Circular data links are not allowed", this);
    dataLink_.SetDataSource(Value);
}

// ---------------------------------------------------------------------------
// Preparing

void TVOVIDAQuery::Prepare() {
    // The flag is set before the statement is built, and UnPrepare clears it after the statement
    // is dropped, so the database stays held for as long as the statement needs it.
    SetDBFlag(dbfPrepared, true);
    SetPrepared(true);
}

void TVOVIDAQuery::UnPrepare() {
    SetPrepared(false);
    SetDBFlag(dbfPrepared, false);
}

void TVOVIDAQuery::SetPrepared(bool Value) {
    // Comes before the equality test, so on an open dataset even a call that would change nothing
    // raises.
    CheckInactive();
    if (Value == prepared_) return;
    if (Value) {
        if (Blank(statementText_)) DatabaseError("No SQL statement available", this);
        PrepareStatement();
    } else {
        statement_.reset();
    }
    // Set last, so a failed PrepareStatement leaves prepared_ false and a later call tries again.
    prepared_ = Value;
}

void TVOVIDAQuery::PrepareStatement() {
    if (Database() == nullptr || Database()->EngineDirectory() == nullptr)
        DatabaseError("Cannot perform this operation on a closed database", this);
    // Built in a local and moved into statement_ only once Prepare has succeeded; an error on the
    // way frees it and leaves the member untouched.
    auto statement = std::make_unique<vovida::TQueryStatement>(*Database()->EngineDirectory());
    statement->RequestLive = RequestLive;
    statement->SetMaxRowCount(maxRowCount_);
    // The start line and column place this statement within the whole SQL text, since
    // statementText_ holds just the one statement.
    statement->Prepare(statementText_, parse_.StartLine, parse_.StartColumn);
    statement_ = std::move(statement);
}

bool TVOVIDAQuery::SetDBFlag(TDBFlag Flag, bool Value) {
    // The flags form a bit set. With bits 0 and 1 set, clearing bit 0 leaves bit 1 and the
    // statement stays; with bit 0 alone nothing would remain, so the statement is dropped. After
    // UnPrepare it is already gone and SetPrepared(false) does nothing.
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << Flag);
    // The last usage going: the statement goes first, while the database is held.
    if (!Value && (DBFlags() & bit) != 0 && (DBFlags() & ~bit) == 0) SetPrepared(false);
    return TVOVIDADBDataSet::SetDBFlag(Flag, Value);
}

void TVOVIDAQuery::Disconnect() {
    // Close must come first, because SetPrepared raises while the dataset is active.
    Close();
    UnPrepare();
}

// ---------------------------------------------------------------------------
// Running

void TVOVIDAQuery::BindCallbacks(std::uint8_t Kind) {
    using namespace vovida;
    TQueryStatement& s = *statement_;
    // The inner lambda captures nothing and reaches the query through Context. It therefore looks
    // the handler up again from the statement kind, and tests it again because it may have been
    // cleared since binding.
    auto progress = [&](TProgressPercentEvent& Event) {
        if (!Event) return;
        s.SetProgressCallback(this, [](void* Context, std::uint16_t Percent) {
            TVOVIDAQuery& q = QueryOf(Context);
            const std::uint8_t kind = q.statement_->GetStatementKind();
            TProgressPercentEvent& e = kind == kStatementAlterTable      ? q.OnAlterProgress
                                       : kind == kStatementOptimizeTable ? q.OnOptimizeProgress
                                       : kind == kStatementExportTable   ? q.OnExportProgress
                                       : kind == kStatementImportTable   ? q.OnImportProgress
                                                                         : q.OnIndexProgress;
            if (e) e(&q, Percent);
        });
    };
    // Progress and log are bound independently, so a query with just one of the two handlers gets
    // just that callback.
    auto stepped = [&](TStepProgressEvent& Progress, TLogMessageEvent& Log) {
        if (Progress) {
            s.SetSteppedProgressCallback(this, [](void* Context, const std::string& Step, std::uint16_t Percent) {
                TVOVIDAQuery& q = QueryOf(Context);
                const std::uint8_t kind = q.statement_->GetStatementKind();
                TStepProgressEvent& e = kind == kStatementVerifyTable   ? q.OnVerifyProgress
                                        : kind == kStatementRepairTable ? q.OnRepairProgress
                                                                        : q.OnUpgradeProgress;
                if (e) e(&q, Step, Percent);
            });
        }
        if (Log) {
            s.SetLogCallback(this, [](void* Context, const std::string& Message) {
                TVOVIDAQuery& q = QueryOf(Context);
                const std::uint8_t kind = q.statement_->GetStatementKind();
                TLogMessageEvent& e = kind == kStatementVerifyTable   ? q.OnVerifyLog
                                      : kind == kStatementRepairTable ? q.OnRepairLog
                                                                      : q.OnUpgradeLog;
                if (e) e(&q, Message);
            });
        }
    };
    auto dataLost = [&] {
        if (!OnDataLost) return;
        s.SetDataLostCallback(this, [](void* Context, std::uint8_t Cause, const std::string& Info, bool& Continue,
                                       bool& StopAsking) {
            TVOVIDAQuery& q = QueryOf(Context);
            if (q.OnDataLost) q.OnDataLost(&q, Cause, Info, Continue, StopAsking);
        });
    };
    // A kind not listed here runs without callbacks. A new kind that reports percentages needs a
    // case here and a branch in the progress lambda as well, or its percentages end up at
    // OnIndexProgress, the fallback there.
    switch (Kind) {
        case kStatementSelect:
        case kStatementInsert:
        case kStatementUpdate:
        case kStatementDelete:
            if (OnQueryProgress) {
                s.SetQueryProgressCallback(this, [](void* Context, std::uint16_t Percent, bool& Abort) {
                    TVOVIDAQuery& q = QueryOf(Context);
                    if (q.OnQueryProgress) q.OnQueryProgress(&q, Percent, Abort);
                });
            }
            break;
        case kStatementAlterTable:
            progress(OnAlterProgress);
            dataLost();
            break;
        case kStatementOptimizeTable: progress(OnOptimizeProgress); break;
        case kStatementExportTable: progress(OnExportProgress); break;
        case kStatementImportTable: progress(OnImportProgress); break;
        case kStatementVerifyTable: stepped(OnVerifyProgress, OnVerifyLog); break;
        case kStatementRepairTable: stepped(OnRepairProgress, OnRepairLog); break;
        case kStatementUpgradeTable: stepped(OnUpgradeProgress, OnUpgradeLog); break;
        case kStatementCreateIndex:
            progress(OnIndexProgress);
            dataLost();
            break;
        default: break;
    }
}

void TVOVIDAQuery::SetParamsFromDataSource() {
    TDataSet* master = dataLink_.DataSet();
    if (master == nullptr) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_.Count(); ++i) {
        auto* param = static_cast<TVOVIDAParam*>(params_.TCollection::Items(i));
        // A bound parameter keeps the value it was given; the unbound ones follow the master.
        if (param->Bound()) continue;
        // FieldByName raises when the master has no field of that name, which stops the run before
        // the statement executes.
        param->AssignField(master->FieldByName(param->Name()));
        // Not bound: the next run reads the master again.
        param->SetBound(false);
    }
}

namespace {

// Asks the table write guard about the change a prepared statement is about to
// make: the table an INSERT, UPDATE or DELETE changes, the INTO table of a
// SELECT, the table a definition or maintenance statement changes (an export
// and a verify only read theirs), every table of a restore. A server's
// statement names its table as the server gave it; it tells no SELECT INTO.
void GuardStatementWrite(vovida::TQueryStatement& Statement) {
    using namespace vovida;
    const std::uint8_t kind = Statement.GetStatementKind();
    const bool remote = Statement.IsRemote();
    TDataDirectory& own = Statement.GetDatabase();
    switch (kind) {
        case kStatementSelect:
            // A SELECT without INTO has no target table and passes without asking the guard.
            if (!remote && !Statement.GetQuery().TargetTable.empty())
                GuardTableWrite(own, Statement.GetQuery().TargetTable);
            return;
        case kStatementInsert:
        case kStatementUpdate:
        case kStatementDelete: {
            // The changed table can belong to another database than the statement's own, so the
            // guard is asked about the directory the table sits in. A remote statement has no
            // local source table and goes by the name it reports.
            const TSourceTable* target = remote ? nullptr : Statement.GetQuery().GetFirstSourceTable();
            if (target != nullptr && target->Database != nullptr)
                GuardTableWrite(*target->Database, target->TableName);
            else
                GuardTableWrite(own, Statement.GetTableName(), !remote);
            return;
        }
        case kStatementExportTable:
        case kStatementVerifyTable:
        case kStatementStartTransaction:
        case kStatementRollback:
        case kStatementCommit:
        case kStatementBackup: return;
        case kStatementRestore: GuardTableWrite(own, std::string()); return;
        // A kind not listed above counts as a write, so a new kind that only reads has to be added
        // to the list that returns early.
        default:
            if (remote) GuardTableWrite(own, Statement.GetTableName(), false);
            else GuardTableWrite(own, Statement.GetQuery().TargetTable);
            return;
    }
}

}  // namespace

// Runs the current statement and then those after it until the text ends or an error leaves. Each
// round prepares, binds callbacks, fills parameters, asks the write guard, executes and parses the
// next statement. Row counts and times add up over the text: an INSERT of 3 rows and an UPDATE of
// 5 give 8.
vovida::TDataCursor* TVOVIDAQuery::ExecuteStatements() {
    using namespace vovida;
    if (sql_.Count() == 0) DatabaseError("No SQL statement available", this);
    rowsAffected_ = 0;
    executionTime_ = 0;
    TAbortAction action = aaContinue;
    const std::string text = sql_.Text();
    bool script = false;
    bool started = false;  // this text started the database's transaction
    TDataCursor* result = nullptr;
    // After a script, Params (with their values) and the current statement are the
    // first statement's again, also when an error leaves.
    TVOVIDAParams firstParams;
    // Copied now because each ParseSQL in the loop can replace params_ with the next statement's
    // list.
    firstParams.Assign(&params_);
    TScopeCleanup firstAgain([&] {
        if (!script) return;
        try {
            // The order matters: the last statement is dropped, the position goes back to the
            // start, and the parse recreates the first statement's parameters, which must exist
            // before AssignValues can fill them.
            SetPrepared(false);
            ResetParsePositions();
            ParseSQL(ParamCheck);
            params_.AssignValues(firstParams);
        } catch (...) {
            // This cleanup may run while another exception is on its way out, and a second one
            // escaping then would end the program.
            InternalHandleException();
        }
    });
    auto rollbackStarted = [&] {
        if (started && Database() != nullptr && Database()->InTransaction()) Database()->Rollback();
    };
    while (action != aaAbort) {
        try {
            // Does nothing in the first round if Prepare was called before; later rounds build the
            // statement parsed at the end of the loop.
            SetPrepared(true);
            // Text left after the current statement makes this a script, which arms the cleanup
            // above.
            if (parse_.Pos < text.size()) script = true;
            const std::uint8_t kind = statement_->GetStatementKind();
            // Runs when the try block is left, also by an exception and then before the handlers
            // below, so OnQueryError is called with the callbacks already removed.
            TScopeCleanup unbind([&] {
                if (!statement_) return;
                statement_->SetQueryProgressCallback(nullptr, nullptr);
                statement_->SetProgressCallback(nullptr, nullptr);
                statement_->SetSteppedProgressCallback(nullptr, nullptr);
                statement_->SetDataLostCallback(nullptr, nullptr);
                statement_->SetLogCallback(nullptr, nullptr);
            });
            BindCallbacks(kind);
            // The range test relies on the SELECT, INSERT, UPDATE and DELETE kinds having
            // consecutive codes.
            if (kind >= kStatementSelect && kind <= kStatementDelete) {
                // The handler goes first, so a parameter it leaves bound is skipped when the
                // master's values are filled in.
                if (params_.Count() > 0 && OnGetParams) OnGetParams(this);
                if (DataSource() != nullptr) SetParamsFromDataSource();
            }
            if (kind == kStatementStartTransaction) started = true;
            if (kind == kStatementRollback || kind == kStatementCommit) started = false;
            if (BeforeExecute) BeforeExecute(this);
            // Asked right before the run, after BeforeExecute has had its turn. A refusal arrives
            // as EAbort in the first handler below.
            GuardStatementWrite(*statement_);
            plan_.Clear();
            // Kept in a local because Execute gets a pointer into its values, which must stay
            // valid during the call.
            const TEngineParams block = params_.BuildEngineParams();
            TDataCursor* cursor = nullptr;
            std::string planText;
            statement_->Execute(cursor, block.Definitions, block.Values.empty() ? nullptr : block.Values.data(),
                                PlanWanted, planText);
            rowsAffected_ += statement_->GetRowsAffected();
            executionTime_ += statement_->GetElapsedTime();
            plan_.SetText(planText);
            // Each successful statement overwrites this, so an earlier cursor is not returned once
            // a later statement has run.
            result = cursor;
        } catch (const EAbort&) {
            // A write refused (the table write guard said why): nothing of the
            // statement ran, and no answer of OnQueryError lets the text go on.
            rollbackStarted();
            throw;
        } catch (const std::exception& e) {
            result = nullptr;
            // A failed statement may still have committed part of its rows.
            if (statement_) rowsAffected_ += statement_->GetRowsAffected();
            const bool answered = OnQueryError && !ComponentState().Contains(csDesigning);
            if (answered) OnQueryError(this, e, action);
            // Without a handler, or at design time, the original exception goes on to the caller.
            if (!answered) {
                rollbackStarted();
                throw;
            }
            // The handler has already seen the error, so the caller gets an EAbort, the exception
            // that stops work without a message, in place of the original.
            if (action == aaAbort) {
                rollbackStarted();
                throw EAbort();
            }
            // Moves back to the start of the failed statement, so the parse below reads it again.
            // If it ran from position 40 to 75, parsing resumes at 40, and the end test does not
            // stop the loop even if 75 was the end of the text.
            if (action == aaRetry) parse_ = savedParse_;
        } catch (...) {
            rollbackStarted();
            throw;
        }
        // Also reached after a failed statement when OnQueryError chose to continue or retry.
        if (AfterExecute) AfterExecute(this);
        if (parse_.Pos >= text.size()) break;
        ParseSQL(ParamCheck);
        // White space after the last statement is not a statement, so it ends the loop instead of
        // raising "No SQL statement available".
        if (Blank(statementText_)) break;
        // Without this, SetPrepared(true) at the top would return early and the old statement
        // would run again.
        SetPrepared(false);
    }
    // The field is set directly, and GetCanModify then answers false for this result.
    if (result != nullptr && result->ReadOnly) readOnly_ = true;
    return result;
}

vovida::TDataCursor* TVOVIDAQuery::CreateCursor() {
    // ExecSQL has already run the SELECT and is opening the dataset on its cursor; running the
    // text again here would execute it twice.
    if (executedOpen_) return executedCursor_;
    return ExecuteStatements();
}

void TVOVIDAQuery::ExecSQL() {
    CheckInactive();
    // Holds the database while the statements run, even if Prepare was never called.
    SetDBFlag(dbfOpened, true);
    try {
        vovida::TDataCursor* cursor = ExecuteStatements();
        // statement_ is tested because the cleanup after a script unprepares it.
        if (cursor != nullptr && statement_ && statement_->GetStatementKind() == vovida::kStatementSelect) {
            executedOpen_ = true;
            executedCursor_ = cursor;
            // Takes the handed-over cursor back even if Open fails, so a later Open runs the SQL
            // afresh.
            vovida::TScopeCleanup done([&] {
                executedOpen_ = false;
                executedCursor_ = nullptr;
            });
            Open();
        } else {
            SetDBFlag(dbfOpened, false);
        }
    } catch (...) {
        // Clearing the last flag unprepares the statement, which raises on an active dataset, so
        // the flag stays set if the dataset is open.
        if (!Active()) SetDBFlag(dbfOpened, false);
        throw;
    }
}

void TVOVIDAQuery::RefreshParams() {
    DisableControls();
    vovida::TScopeCleanup enable([&] { EnableControls(); });
    TDataSet* master = dataLink_.DataSet();
    // A master that is closed or is taking search key values has no current record to read
    // parameters from, so the query stays as it is.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
        // Reopening runs the statement again, and SetParamsFromDataSource left the master's
        // parameters unbound so that they are read afresh.
        Close();
        Open();
    }
}

void TVOVIDAQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSet* master = dataLink_.DataSet();
    if (master == nullptr) return;
    for (int i = 0; i < params_.Count(); ++i) {
        const std::string& name = static_cast<TVOVIDAParam*>(params_.TCollection::Items(i))->Name();
        // Parameters are matched to master fields by name, and one without a match is passed over.
        // With :CustNo and :Year and a master that has only CustNo, just CustNo is listed.
        TField* masterField = master->FindField(name);
        if (masterField == nullptr) continue;
        MasterFields.push_back(masterField);
        if (TField* detail = FindField(name)) DetailFields.push_back(detail);
    }
}

// ---------------------------------------------------------------------------
// Import, export and streams on the result

void TVOVIDAQuery::ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders, const TStrings* Fields,
                               const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator) {
    // Raises on a closed dataset, before cursor_ is dereferenced; the export and stream methods
    // below do the same.
    CheckActive();
    RunImport(*cursor_, FileName, Delimiter, ReadHeaders, Fields, DateFormat, TimeFormat, DecimalSeparator);
}

void TVOVIDAQuery::ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders, const TStrings* Fields,
                               const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator) {
    CheckActive();
    RunExport(*cursor_, FileName, Delimiter, WriteHeaders, Fields, DateFormat, TimeFormat, DecimalSeparator);
}

void TVOVIDAQuery::LoadFromStream(TStream& Stream) {
    CheckActive();
    RunLoadFromStream(*cursor_, Stream);
}

void TVOVIDAQuery::SaveToStream(TStream& Stream) {
    CheckActive();
    RunSaveToStream(*cursor_, Stream);
}

}  // namespace ostrel
