// The provider operations of the engine's datasets, and the update objects
// through which a provider's changes reach a table as SQL. Nothing in the
// program calls them; they are what a provider reading and updating through
// these datasets asks of them.

#include <memory>
#include <string_view>

#include "platform/params.h"
#include "platform/sql_text.h"
#include "platform/string_list.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/query_component.h"
#include "storage/components/query_params.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/update_object.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// ---------------------------------------------------------------------------
// The dataset over a cursor

void TVOVIDADataSet::SetUpdateObject(TVOVIDADataSetUpdateObject* Value) {
    // Links the dataset and its update object in both directions with plain pointers. An update
    // object serves one dataset at a time, so one taken from another dataset is detached there
    // first. Null just drops the present link.
    if (Value == updateObject_) return;
    if (updateObject_ != nullptr) {
        // The back pointer is cleared only while it still names this dataset, so a link the object
        // has since made elsewhere survives.
        if (updateObject_->GetDataSet() == this) updateObject_->SetDataSet(nullptr);
        updateObject_->RemoveFreeNotification(this);
    }
    updateObject_ = Value;
    if (Value == nullptr) return;
    TVOVIDADataSet* other = Value->GetDataSet();
    // The other dataset's own call clears the object's back pointer, which is why SetDataSet(this)
    // has to come last: in the reverse order the object would end up pointing nowhere.
    if (other != nullptr && other != this) other->SetUpdateObject(nullptr);
    Value->FreeNotification(this);
    Value->SetDataSet(this);
}

void TVOVIDADataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TVOVIDABaseDataSet::Notification(AComponent, Operation);
    // The update object can be destroyed before the dataset. The free notification asked for in
    // SetUpdateObject leads here, and the pointer is dropped before it can dangle.
    if (Operation == opRemove && AComponent == updateObject_) updateObject_ = nullptr;
}

// Rethrowing is how the type held in the exception_ptr is found out. An engine error becomes an
// EUpdateError with its own code and that of Prev, or 0 without one. Other exceptions, and a null
// E, fall through to the inherited version.
std::unique_ptr<EUpdateError> TVOVIDADataSet::PSGetUpdateException(std::exception_ptr E, const EUpdateError* Prev) {
    try {
        if (E) std::rethrow_exception(E);
    } catch (const vovida::EVOVIDAEngineError& e) {
        return std::make_unique<EUpdateError>(e.what(), e.ErrorCode, Prev != nullptr ? Prev->ErrorCode : 0, E);
    } catch (...) {
    }
    return TVOVIDABaseDataSet::PSGetUpdateException(E, Prev);
}

void TVOVIDADataSet::PSReset() {
    TVOVIDABaseDataSet::PSReset();
    if (cursor_ == nullptr) return;
    // A closed dataset has no cursor and has returned above. An open one synchronises the cursor
    // with the dataset before the refresh.
    SyncCursor();
    cursor_->Refresh();
}

bool TVOVIDADataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!OnUpdateRecord) return false;
    // The action starts as uaFail, so a handler that returns without setting it counts as not
    // having applied the change.
    TUpdateAction action = uaFail;
    OnUpdateRecord(Delta, UpdateKind, action);
    return action == uaApplied;
}

// ---------------------------------------------------------------------------
// The session-bound dataset: transactions, statements, update SQL

bool TVOVIDADBDataSet::PSInTransaction() {
    // Asks by name instead of through database_, so the dataset need not hold the database to get
    // an answer. A database the session does not know counts as not being in a transaction.
    TVOVIDASession* session = GetEngineComponent()->GetSession(sessionName_);
    TVOVIDADatabase* database = session->FindDatabase(databaseName_);
    return database != nullptr && database->InTransaction();
}

// The flag is set first because that is what acquires database_ when no other flag holds it. After
// a successful start it stays set until PSEndTransaction, so closing the dataset in between does
// not give the database back.
void TVOVIDADBDataSet::PSStartTransaction() {
    const bool held = SetDBFlag(dbfProvider, true);
    try {
        database_->StartTransaction();
    } catch (...) {
        // A transaction already running keeps the database it holds.
        if (!held) SetDBFlag(dbfProvider, false);
        throw;
    }
}

// The provider's hold ends whether the commit or rollback succeeds or fails. When nothing is held,
// database_ is null and clearing the flag changes nothing.
void TVOVIDADBDataSet::PSEndTransaction(bool Commit) {
    try {
        if (database_ != nullptr) {
            if (Commit) {
                database_->Commit(true);
            } else {
                database_->Rollback();
            }
        }
    } catch (...) {
        // A second failure, while giving the database back, is reported here, so that the bare
        // throw below still passes on the commit or rollback error.
        try {
            SetDBFlag(dbfProvider, false);
        } catch (...) {
            InternalHandleException();
        }
        throw;
    }
    SetDBFlag(dbfProvider, false);
}

std::int32_t TVOVIDADBDataSet::PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                                  std::unique_ptr<TDataSet>* ResultSet) {
    // Remembers whether a provider transaction already holds the database. If it does, restoring
    // the flag leaves it set and the transaction goes on; if not, the statement gives the database
    // back unless another flag keeps it.
    const bool held = SetDBFlag(dbfProvider, true);
    std::int32_t rows = 0;
    try {
        TVOVIDAQuery* query = nullptr;
        if (ResultSet != nullptr) {
            auto made = std::make_unique<TVOVIDAQuery>(nullptr);
            // The raw pointer stays good after the move, since only ownership passes to
            // *ResultSet. The query is handed over before Execute, so the caller has it even when
            // the statement fails.
            query = made.get();
            *ResultSet = std::move(made);
        }
        std::unique_ptr<TVOVIDAParams> params;
        if (Params != nullptr && Params->Count() > 0) {
            // The values are copied into the component's own parameter class, which Execute takes.
            // Without parameters it gets null.
            params = std::make_unique<TVOVIDAParams>();
            params->Assign(Params);
        }
        rows = database_->Execute(SQL, params.get(), query);
    } catch (...) {
        // A failed statement gives the database back as a successful one does,
        // so the dataset does not keep it after the provider is done.
        try {
            SetDBFlag(dbfProvider, held);
        } catch (...) {
            InternalHandleException();
        }
        throw;
    }
    SetDBFlag(dbfProvider, held);
    return rows;
}

// False means nothing was applied here: there is no update object of the SQL kind, or its
// statement for this change is blank. True after ExecuteUpdateSQL means that at least one row
// changed, because zero rows raise an error there.
bool TVOVIDADBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (TVOVIDADataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
    const auto* updateSQL = dynamic_cast<const TVOVIDAUpdateSQL*>(UpdateObject());
    if (updateSQL == nullptr) return false;
    const std::string sql = updateSQL->GetSQL(UpdateKind);
    if (sql.empty()) return false;
    ExecuteUpdateSQL(sql, [&](TParams& Params) {
        if (Delta != nullptr) AssignDeltaParams(*Delta, Params);
    });
    return true;
}

// The SQL is parsed just to learn its parameters: they are collected in parsed, copied to a
// TParams for Fill, and the original SQL is what runs. The counters and text are required by
// ParseSQL and not read afterwards.
void TVOVIDADBDataSet::ExecuteUpdateSQL(const std::string& SQL, const std::function<void(TParams&)>& Fill) {
    TVOVIDAParams parsed;
    std::size_t pos = 0;
    int line = 1;
    int column = 1;
    int startLine = 1;
    int startColumn = 1;
    std::string text;
    parsed.ParseSQL(SQL, pos, line, column, startLine, startColumn, true, text);
    TParams params;
    params.Assign(&parsed);
    Fill(params);
    if (PSExecuteStatement(SQL, &params) == 0) DatabaseError("Record not found or changed by another user", this);
}

void TVOVIDADBDataSet::AssignFieldParams(TDataSet& Record, TParams& Params,
                                         const std::function<Variant(TField& Field, bool Old)>& ValueOf) {
    for (int i = 0; i < Params.Count(); ++i) {
        TParam* param = Params[i];
        // "OLD_Price" gives old = true and the field Price; "Price" gives old = false and the same
        // field. A bare "OLD_" leaves an empty name, which is skipped like a name without a field
        // in Record.
        std::string name = param->Name();
        const bool old = name.size() >= 4 && vovida::AnsiSameText(std::string_view(name).substr(0, 4), "OLD_");
        if (old) name.erase(0, 4);
        TField* field = name.empty() ? nullptr : Record.FindField(name);
        if (field == nullptr) continue;
        const Variant value = ValueOf(*field, old);
        // The type comes from the field before the value is looked at, so a parameter that ends up
        // cleared is typed too.
        param->SetDataType(field->DataType());
        if (value.IsClear()) {
            param->Clear();
        } else {
            param->SetValue(value);
        }
        param->SetBound(true);
    }
}

// An Unassigned new value marks a field the change did not touch. With old value 5 and no new one,
// ":Qty" and ":OLD_Qty" both get 5; with new value 7 they get 7 and 5.
void TVOVIDADBDataSet::AssignDeltaParams(TDataSet& Delta, TParams& Params) {
    AssignFieldParams(Delta, Params, [](TField& Field, bool Old) {
        if (Old) return Field.OldValue();
        const Variant value = Field.NewValue();
        return value.IsEmpty() ? Field.OldValue() : value;
    });
}

// ---------------------------------------------------------------------------
// The update object with one statement per kind of change

std::string TVOVIDAUpdateSQL::GetSQL(TUpdateKind UpdateKind) const {
    // A statement of blanks and line breaks counts as none and comes back empty, which callers
    // test for. The unsigned cast matters where char is signed: a byte above 127 would otherwise
    // be negative and pass for a blank.
    const std::string text = sql_[UpdateKind].Text();
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 32) return text;
    return {};
}

void TVOVIDAUpdateSQL::Apply(TUpdateKind UpdateKind) {
    auto* dataSet = dynamic_cast<TVOVIDADBDataSet*>(dataSet_);
    if (dataSet == nullptr) DatabaseError("The update object has no session-bound dataset to apply changes to", this);
    const std::string sql = GetSQL(UpdateKind);
    if (sql.empty()) return;
    // Old and current values are told apart only during an edit or insert. In other states, such
    // as browsing, the current value serves ":Name" and ":OLD_Name" alike.
    const bool editing = dataSet->State() == dsEdit || dataSet->State() == dsInsert;
    dataSet->ExecuteUpdateSQL(sql, [&](TParams& Params) {
        TVOVIDADBDataSet::AssignFieldParams(*dataSet, Params, [editing](TField& Field, bool Old) {
            return Old && editing ? Field.OldValue() : Field.AsVariant();
        });
    });
}

void TVOVIDAUpdateSQL::Notification(TComponent* AComponent, TOperation Operation) {
    TVOVIDADataSetUpdateObject::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == dataSet_) dataSet_ = nullptr;
}

// ---------------------------------------------------------------------------
// The table

bool TVOVIDATable::IndexFieldsExist(const TVOVIDAIndexDef& Index, bool Dataset) const {
    // For "Region;City" both names must be found, among the dataset's fields when Dataset is true,
    // else among the field definitions. An index that lists no fields never qualifies.
    const std::vector<std::string> names = SplitSemicolonList(Index.Fields());
    if (names.empty()) return false;
    for (const std::string& name : names) {
        const bool found = Dataset ? FindField(name) != nullptr : fieldDefs_->IndexOf(name) >= 0;
        if (!found) return false;
    }
    return true;
}

void TVOVIDATable::PSSetCommandText(const std::string& CommandText) {
    // An empty text keeps the present table name.
    if (!CommandText.empty()) SetTableName(CommandText);
}

std::unique_ptr<TIndexDef> TVOVIDATable::PSGetDefaultOrder() {
    // The choice runs from the index selected by name, through one matching the selected field
    // names, to the keys. The definitions are updated first so that the search sees the table's
    // present indexes.
    indexDefs_->Update();
    const TVOVIDAIndexDef* index = nullptr;
    try {
        if (!IndexName().empty()) {
            index = indexDefs_->Find(IndexName());
        } else if (!IndexFieldNames().empty()) {
            index = indexDefs_->FindIndexForFields(IndexFieldNames(), false);
        }
    } catch (const EDatabaseError&) {
        // A selection that names no index leaves the choice to the keys below.
        index = nullptr;
    }
    // The primary pass finishes before the unique one starts, so a primary index listed last still
    // wins over a unique one listed first. Once an index is chosen the inner loop does not run
    // again.
    for (TIndexOption kind : {ixPrimary, ixUnique}) {
        for (int i = 0; i < indexDefs_->Count() && index == nullptr; ++i) {
            const TVOVIDAIndexDef* def = indexDefs_->Items(i);
            if (def->Options().Contains(kind) && IndexFieldsExist(*def, false)) index = def;
        }
    }
    if (index == nullptr) return nullptr;
    // The caller gets a copy of its own, which does not change when indexDefs_ is updated later.
    auto order = std::make_unique<TIndexDef>();
    order->Assign(index);
    return order;
}

std::unique_ptr<TIndexDefs> TVOVIDATable::PSGetIndexDefs(TIndexOptions Types) {
    indexDefs_->Update();
    auto defs = std::make_unique<TIndexDefs>(nullptr, nullptr);
    for (int i = 0; i < indexDefs_->Count(); ++i) {
        const TVOVIDAIndexDef* def = indexDefs_->Items(i);
        // One shared option is enough for an index to be included; an empty Types includes every
        // index.
        if (Types.Empty() || !(def->Options() * Types).Empty()) defs->AddIndexDef()->Assign(def);
    }
    return defs;
}

std::string TVOVIDATable::PSGetKeyFields() {
    std::string keys = TVOVIDADBDataSet::PSGetKeyFields();
    // Inherited key fields take precedence, and a table that does not exist is not asked for its
    // indexes. Otherwise the first unique index whose fields are all present in the dataset
    // supplies the key.
    if (!keys.empty() || !Exists()) return keys;
    indexDefs_->Update();
    for (int i = 0; i < indexDefs_->Count(); ++i) {
        const TVOVIDAIndexDef* def = indexDefs_->Items(i);
        if (def->Options().Contains(ixUnique) && IndexFieldsExist(*def, true)) return def->Fields();
    }
    return {};
}

void TVOVIDATable::PSSetParams(const TParams* Params) {
    if (Params != nullptr && Params->Count() > 0) {
        Open();
        // Named values go to their fields, unnamed ones to the index fields in order.
        auto assignKey = [&] {
            for (int i = 0; i < Params->Count(); ++i) {
                const TParam* param = Params->Items(i);
                TField* field = param->Name().empty() ? GetKeyField(i) : FieldByName(param->Name());
                if (param->IsNull()) {
                    field->Clear();
                } else {
                    field->SetAsVariant(param->Value());
                }
            }
        };
        try {
            // The same values are set as both ends of the range, which narrows the table to the
            // records that match them: one unnamed value 5 gives the range from 5 to 5 on the
            // first index field.
            SetRangeStart();
            assignKey();
            SetRangeEnd();
            assignKey();
        } catch (...) {
            // A value that fits no key field leaves the range as it was.
            if (State() == dsSetKey) Cancel();
            throw;
        }
        ApplyRange();
    } else if (Active()) {
        // Without parameters an earlier range is lifted. A closed table is not opened for this.
        CancelRange();
    }
    PSReset();
}

// ---------------------------------------------------------------------------
// The query

void TVOVIDAQuery::PSExecute() { ExecSQL(); }

std::unique_ptr<TIndexDef> TVOVIDAQuery::PSGetDefaultOrder() {
    std::unique_ptr<TIndexDef> order = TVOVIDADBDataSet::PSGetDefaultOrder();
    if (order != nullptr) return order;
    // Without an inherited order, the ORDER BY of the statement's text decides.
    return GetIndexForOrderBy(sql_.Text(), *this);
}

TParams* TVOVIDAQuery::PSGetParams() {
    // Returns a copy that the query keeps and overwrites on the next call. Changes made to it
    // reach params_ only through PSSetParams.
    providerParams_->Assign(&params_);
    return providerParams_.get();
}

void TVOVIDAQuery::PSSetParams(const TParams* Params) {
    // Empty parameters leave the present values alone, but the query is closed in either case, so
    // that no result of the earlier values stays open.
    if (Params != nullptr && Params->Count() > 0) params_.Assign(Params);
    Close();
}

std::string TVOVIDAQuery::PSGetTableName() { return GetTableNameFromSQL(sql_.Text()); }

void TVOVIDAQuery::PSSetCommandText(const std::string& CommandText) {
    if (!CommandText.empty()) sql_.SetText(CommandText);
}

}  // namespace ostrel
