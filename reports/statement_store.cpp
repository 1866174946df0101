/*
 * Issues statement numbers from a control table, and copies a statement's lines, ranges and links
 * into memory so that they can be written back later. Each copy walks a table limited to one
 * StmtID. The restore turns the copied records into field names and values, and one shared routine
 * replaces a table's rows with them inside a transaction. The numbering uses no transaction; it
 * relies on holding its table exclusively.
 */
#include "reports/statement_store.h"

#include <memory>

#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/lock_conflicts.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// A table of the company limited to one statement, in the order of index.
std::unique_ptr<TVOVIDATable> StatementTable(const char* file, const char* index, int stmtID) {
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(file);
    // An empty name leaves the table in its default order. Either way StmtID must lead the order
    // in use, because the range below gives a value for the first key field alone.
    if (*index != '\0') table->SetIndexName(index);
    table->Open();
    table->SetRange({Variant(stmtID)}, {Variant(stmtID)});
    table->First();
    return table;
}

void DeleteAll(TVOVIDATable& table) {
    // Each Delete leaves the next row current, so the loop ends when no row is left. The caller's
    // range decides what goes: without one the whole table would be emptied.
    table.First();
    while (!table.IsEmpty()) table.Delete();
}

}  // namespace

int IssueStatementID() {
    TVOVIDATable control(nullptr);
    control.SetSessionName("mySession");
    control.SetDatabaseName("myDatabase");
    control.SetTableName("FStmtCtl.DAT");
    control.SetExclusive(true);
    // Another copy of the program issuing a number holds it for a moment.
    OpenExclusiveForAMoment(control);
    int id = 0;
    try {
        if (control.IsEmpty()) control.Append();
        else control.Edit();
        TField* next = control.FieldByName("NextStmtID");
        if (next->IsNull()) {
            TVOVIDAQuery highest(nullptr);
            highest.SetSessionName("mySession");
            highest.SetDatabaseName("myDatabase");
            highest.SQL().Add("SELECT max(StmtID) FROM FStmt");
            highest.Open();
            // With 7 as the highest StmtID, the field becomes 8, 8 is returned and 9 is stored for
            // the next call. Over no rows, max still gives one row, holding Null, which leads to
            // 1.
            next->SetAsInteger(highest.Fields()[0]->IsNull() ? 1 : highest.Fields()[0]->AsInteger() + 1);
        }
        id = next->AsInteger();
        next->SetAsInteger(id + 1);
        control.Post();
    } catch (...) {
        // The pending row is dropped first, so that the flush and the close cannot write a
        // half-made change; closing then ends the exclusive hold before the error goes on to the
        // caller.
        if (control.State() != dsBrowse) control.Cancel();
        control.FlushBuffers();
        control.Close();
        throw;
    }
    control.FlushBuffers();
    control.Close();
    return id;
}

TFStmtLinRecords TakeLinesSnapshot(int stmtID) {
    TFStmtLinRecords records;
    auto t = StatementTable("FStmtLin.DAT", "StmtIDLineNo", stmtID);
    for (; !t->Eof(); t->Next()) {
        records.push_back({stmtID, t->FieldByName("Seq")->AsInteger(), t->FieldByName("LineNo")->Value(),
                           t->FieldByName("LineHeading")->Value(), t->FieldByName("LineType")->Value()});
    }
    return records;
}

TFStmtLAcRecords TakeRangesSnapshot(int stmtID) {
    TFStmtLAcRecords records;
    auto t = StatementTable("FStmtLAc.DAT", "", stmtID);
    for (; !t->Eof(); t->Next()) {
        records.push_back({stmtID, t->FieldByName("Seq")->AsInteger(), t->FieldByName("AccountFrom")->Value(),
                           t->FieldByName("AccountTo")->Value(), t->FieldByName("SubAccount1ID")->Value(),
                           t->FieldByName("SubAccount2ID")->Value(), t->FieldByName("SubAccount3ID")->Value()});
    }
    return records;
}

TFStmtLToRecords TakeLinksSnapshot(int stmtID) {
    TFStmtLToRecords records;
    // SeqEntered itself is not copied. The order of this list carries the sequence of the links
    // over to the restore, which appends them one by one in that order.
    auto t = StatementTable("FStmtLTo.DAT", "SeqEntered1", stmtID);
    for (; !t->Eof(); t->Next()) {
        records.push_back({stmtID, t->FieldByName("Seq")->AsInteger(), t->FieldByName("TotalLineSeq")->AsInteger()});
    }
    return records;
}

void InStatementTransaction(const std::function<void()>& body) {
    InCompanyTransaction({"FStmtLin", "FStmtLAc", "FStmtLTo"}, body);
}

namespace {

// Replaces the statement's rows of one table by rows given as field values.
void ReplaceRows(const char* file, int stmtID, const std::vector<std::vector<std::pair<const char*, Variant>>>& rows) {
    auto t = StatementTable(file, "", stmtID);
    // Deleting has to come before the appends: the new rows carry the same StmtID and would be
    // deleted with the old ones.
    DeleteAll(*t);
    t->CancelRange();
    for (const auto& row : rows) {
        t->Append();
        for (const auto& [name, value] : row) t->FieldByName(name)->SetAsVariant(value);
        t->Post();
    }
}

}  // namespace

void RestoreStatementSnapshots(int stmtID, const std::optional<TFStmtLinRecords>& lines,
                               const std::optional<TFStmtLAcRecords>& ranges,
                               const std::optional<TFStmtLToRecords>& links) {
    using TRows = std::vector<std::vector<std::pair<const char*, Variant>>>;
    InStatementTransaction([&] {
        // An absent copy leaves its table untouched, while a present but empty one still deletes
        // the statement's rows, so a statement copied without lines goes back to having none.
        if (lines) {
            TRows rows;
            for (const TFStmtLinRecord& r : *lines) {
                rows.push_back({{"StmtID", Variant(r.StmtID)}, {"Seq", Variant(r.Seq)}, {"LineNo", r.LineNo},
                                {"LineHeading", r.LineHeading}, {"LineType", r.LineType}});
            }
            ReplaceRows("FStmtLin.DAT", stmtID, rows);
        }
        if (ranges) {
            TRows rows;
            for (const TFStmtLAcRecord& r : *ranges) {
                rows.push_back({{"StmtID", Variant(r.StmtID)}, {"Seq", Variant(r.Seq)}, {"AccountFrom", r.AccountFrom},
                                {"AccountTo", r.AccountTo}, {"SubAccount1ID", r.SubAccount1ID},
                                {"SubAccount2ID", r.SubAccount2ID}, {"SubAccount3ID", r.SubAccount3ID}});
            }
            ReplaceRows("FStmtLAc.DAT", stmtID, rows);
        }
        if (links) {
            TRows rows;
            for (const TFStmtLToRecord& r : *links) {
                rows.push_back({{"StmtID", Variant(r.StmtID)}, {"Seq", Variant(r.Seq)},
                                {"TotalLineSeq", Variant(r.TotalLineSeq)}});
            }
            ReplaceRows("FStmtLTo.DAT", stmtID, rows);
        }
    });
}

}  // namespace ostrel
