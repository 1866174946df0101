// The ledger's window tests: an open company made by CreateAllTables, the
// lookup data module, and rows written straight into the company's tables.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "companydb/company_schema.h"
#include "companydb/lookups_module.h"
#include "ledger/ledger_common.h"
#include "platform/variant.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "shell/tests/company_test_fixture.h"
#include "tests/support/other_copy.h"

namespace ostrel {

// A table of the company opened by a second session, as another copy of the
// program would hold it.
struct OtherTable {
    OtherTable(const std::string& folder, const char* file) {
        static int serial = 0;
        const std::string name = "otherSession" + std::to_string(++serial);
        session.SetSessionName(name);
        session.SetLockRetryCount(1);
        session.SetLockWaitTime(5);
        database.SetSessionName(name);
        database.SetDatabaseName("otherDatabase");
        database.SetDirectory(folder);
        table.SetSessionName(name);
        table.SetDatabaseName("otherDatabase");
        table.SetTableName(file);
        table.Open();
    }
    ~OtherTable() {
        table.Close();
        session.Close();
    }
    // Whether the table lock can be taken now (and gives it back).
    bool CanLock() {
        try {
            table.LockTable();
        } catch (const vovida::EDatabaseError&) {
            return false;
        }
        table.UnlockTable();
        return true;
    }
    TVOVIDASession session{nullptr};
    TVOVIDADatabase database{nullptr};
    TVOVIDATable table{nullptr};
};

class LedgerTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        const QString folder = MakeCompany("co");
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        lookUps_.reset();
        CompanyTest::TearDown();
    }

    // The channels of a copy of the program that StartOtherCopy started on
    // this test program: to the other side (read here), to here (written).
    struct THandedCopy {
        explicit THandedCopy(const int (&fds)[4]) : toOther(fds[0], fds[1]), toHere(fds[2], fds[3]) {}
        testsupport::Channel toOther, toHere;
    };
    // In such a copy: opens the company folder it was handed in place of the
    // test's own, with the lookup module; its channels. Null (having said
    // why) in a copy not started so.
    std::unique_ptr<THandedCopy> OpenHandedCopy() {
        std::string folder;
        int fds[4];
        if (!testsupport::HandedOtherCopy(folder, fds)) {
            ADD_FAILURE() << "not started as another copy";
            return nullptr;
        }
        lookUps_.reset();
        if (!main->OpenCompany(QString(), QString::fromLocal8Bit(folder.c_str()))) {
            ADD_FAILURE() << "the handed company did not open";
            return nullptr;
        }
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
        return std::make_unique<THandedCopy>(fds);
    }

    using TValues = std::initializer_list<std::pair<const char*, Variant>>;
    // Appends a row to a company table: its required fields filled with
    // placeholders, then the values given. The test's own row, as another
    // program sharing the company writes it: no right of this one is asked.
    void AddRow(const char* file, TValues values) {
        const TWritesUnder fixture = TWritesUnder::Program();
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName(file);
        table.Open();
        table.Append();
        for (const TCompanyField& f : FindCompanyTable(file)->Fields) {
            if (!f.Required) continue;
            TField* field = table.FieldByName(f.Name);
            switch (f.Type) {
                case ftString: field->SetAsString("r" + std::to_string(++serial_)); break;
                case ftBoolean: field->SetAsBoolean(false); break;
                case ftDate: case ftDateTime: case ftTimeStamp: field->SetAsVariant(Variant::FromDateTime(45000)); break;
                case ftFloat: case ftCurrency: case ftBCD: field->SetAsVariant(Variant(0.0)); break;
                case ftAutoInc: break;
                default: field->SetAsInteger(++serial_); break;
            }
        }
        for (const auto& [name, value] : values) table.FieldByName(name)->SetAsVariant(value);
        table.Post();
        table.FlushBuffers();
    }
    void AddAccount(int id, const char* number, const char* name, int type = 1) {
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(type)}});
    }
    void AddSubAccount(int level, int id, const char* code, const char* name) {
        AddRow(("GLAcSub" + std::to_string(level) + ".DAT").c_str(),
               {{"SubAccountID", Variant(id)}, {"SubAccount", Variant(code)}, {"SubAccountName", Variant(name)}});
    }
    void Empty(const char* table) {
        const TWritesUnder fixture = TWritesUnder::Program();  // the test's own rows
        ExecCompanySQL(std::string("DELETE FROM ") + table);
    }
    int Count(const std::string& from) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT COUNT(*) FROM " + from);
        query.Open();
        return query.Fields()[0]->AsInteger();
    }
    // The rows a SELECT gives, each as its fields' texts joined by blanks.
    std::vector<std::string> StoredRows(const std::string& select) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add(select);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (TField* field : query.Fields()) row += (row.empty() ? "" : " ") + field->AsString();
            rows.push_back(row);
        }
        return rows;
    }
    // The texts shown since the last call.
    std::vector<std::string> NewTexts() {
        std::vector<std::string> texts;
        const auto& all = script_.Messages();
        for (; seen_ < all.size(); ++seen_) texts.push_back(all[seen_].text.toStdString());
        return texts;
    }

    // The lookup module of the open company (made again after opening another).
    std::unique_ptr<TdmLookUps> lookUps_;

private:
    int serial_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace ostrel
