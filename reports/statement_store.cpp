#include "reports/statement_store.h"

#include <memory>

#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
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
    if (*index != '\0') table->SetIndexName(index);
    table->Open();
    table->SetRange({Variant(stmtID)}, {Variant(stmtID)});
    table->First();
    return table;
}

void DeleteAll(TVOVIDATable& table) {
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
    control.Open();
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
            next->SetAsInteger(highest.Fields()[0]->IsNull() ? 1 : highest.Fields()[0]->AsInteger() + 1);
        }
        id = next->AsInteger();
        next->SetAsInteger(id + 1);
        control.Post();
    } catch (...) {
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
    auto t = StatementTable("FStmtLTo.DAT", "SeqEntered1", stmtID);
    for (; !t->Eof(); t->Next()) {
        records.push_back({stmtID, t->FieldByName("Seq")->AsInteger(), t->FieldByName("TotalLineSeq")->AsInteger()});
    }
    return records;
}

void InStatementTransaction(const std::function<void()>& body) {
    TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
    TStringList tables;
    tables.Add("FStmtLin");
    tables.Add("FStmtLAc");
    tables.Add("FStmtLTo");
    database->StartTransaction(&tables);
    try {
        body();
        database->Commit(true);
    } catch (...) {
        database->Rollback();
        throw;
    }
}

void RestoreStatementSnapshots(int stmtID, const std::optional<TFStmtLinRecords>& lines,
                               const std::optional<TFStmtLAcRecords>& ranges,
                               const std::optional<TFStmtLToRecords>& links) {
    InStatementTransaction([&] {
        if (lines) {
            auto t = StatementTable("FStmtLin.DAT", "", stmtID);
            DeleteAll(*t);
            t->CancelRange();
            for (const TFStmtLinRecord& r : *lines) {
                t->Append();
                t->FieldByName("StmtID")->SetAsInteger(r.StmtID);
                t->FieldByName("Seq")->SetAsInteger(r.Seq);
                t->FieldByName("LineNo")->SetAsVariant(r.LineNo);
                t->FieldByName("LineHeading")->SetAsVariant(r.LineHeading);
                t->FieldByName("LineType")->SetAsVariant(r.LineType);
                t->Post();
            }
        }
        if (ranges) {
            auto t = StatementTable("FStmtLAc.DAT", "", stmtID);
            DeleteAll(*t);
            t->CancelRange();
            for (const TFStmtLAcRecord& r : *ranges) {
                t->Append();
                t->FieldByName("StmtID")->SetAsInteger(r.StmtID);
                t->FieldByName("Seq")->SetAsInteger(r.Seq);
                t->FieldByName("AccountFrom")->SetAsVariant(r.AccountFrom);
                t->FieldByName("AccountTo")->SetAsVariant(r.AccountTo);
                t->FieldByName("SubAccount1ID")->SetAsVariant(r.SubAccount1ID);
                t->FieldByName("SubAccount2ID")->SetAsVariant(r.SubAccount2ID);
                t->FieldByName("SubAccount3ID")->SetAsVariant(r.SubAccount3ID);
                t->Post();
            }
        }
        if (links) {
            auto t = StatementTable("FStmtLTo.DAT", "", stmtID);
            DeleteAll(*t);
            t->CancelRange();
            for (const TFStmtLToRecord& r : *links) {
                t->Append();
                t->FieldByName("StmtID")->SetAsInteger(r.StmtID);
                t->FieldByName("Seq")->SetAsInteger(r.Seq);
                t->FieldByName("TotalLineSeq")->SetAsInteger(r.TotalLineSeq);
                t->Post();
            }
        }
    });
}

}  // namespace ostrel
