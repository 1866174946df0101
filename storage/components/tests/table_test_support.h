// A session "mySession" and database "myDatabase" on a temporary folder, with
// short lock retries, and a table "Items" made through the table component:
//   ID integer (primary), Name string 20, Amount currency, Account integer,
//   Sub integer (may be null), Notes memo
// with the indexes "ByName" (case-insensitive) and "ByAccount" (Account;Sub).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/tests/components_test_support.h"

namespace componenttest {

class TableTest : public ComponentsTest {
  protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        OpenComponents();
    }
    void TearDown() override {
        CloseComponents();
        ComponentsTest::TearDown();
    }

    // Makes "mySession" and "myDatabase" (short lock retries: tests never wait long).
    void OpenComponents() {
        ostrel::TVOVIDAEngine& engine = *ostrel::GetEngineComponent();
        engine.SetTableReadLockRetryCount(20);
        engine.SetTableWriteLockRetryCount(20);
        engine.SetTableTransLockRetryCount(20);
        session = std::make_unique<ostrel::TVOVIDASession>(nullptr);
        session->SetSessionName("mySession");
        session->SetLockRetryCount(2);
        session->SetLockWaitTime(10);
        database = std::make_unique<ostrel::TVOVIDADatabase>(nullptr);
        database->SetSessionName("mySession");
        database->SetDatabaseName("myDatabase");
        database->SetDirectory(dir.path());
    }
    void CloseComponents() {
        queries.clear();
        tables.clear();
        database.reset();
        session.reset();
    }

    // A table component on "myDatabase", kept until the test ends.
    ostrel::TVOVIDATable& Table(const std::string& Name = "Items") {
        tables.push_back(std::make_unique<ostrel::TVOVIDATable>(nullptr));
        ostrel::TVOVIDATable& table = *tables.back();
        table.SetSessionName("MySession");
        table.SetDatabaseName("MyDatabase");
        table.SetTableName(Name);
        return table;
    }

    // A query component on "myDatabase" over Text, kept until the test ends.
    ostrel::TVOVIDAQuery& Query(const std::string& Text) {
        queries.push_back(std::make_unique<ostrel::TVOVIDAQuery>(nullptr));
        ostrel::TVOVIDAQuery& q = *queries.back();
        q.SetSessionName("mySession");
        q.SetDatabaseName("myDatabase");
        q.SQL().SetText(Text);
        return q;
    }
    // The value of a one-row, one-column query.
    int Scalar(const std::string& Text) {
        ostrel::TVOVIDAQuery& q = Query(Text);
        q.Open();
        const int n = q.Fields()[0]->AsInteger();
        q.Close();
        return n;
    }

    void CreateItems() {
        using namespace ostrel;
        TVOVIDATable& t = Table();
        t.FieldDefs().Add("ID", ftInteger, 0, true);
        t.FieldDefs().Add("Name", ftString, 20);
        t.FieldDefs().Add("Amount", ftCurrency);
        t.FieldDefs().Add("Account", ftInteger);
        t.FieldDefs().Add("Sub", ftInteger);
        t.FieldDefs().Add("Notes", ftMemo);
        t.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
        t.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        t.IndexDefs().Add("ByAccount", "Account;Sub", {});
        t.CreateTable();
    }

    // Appends items: ID, Name, Amount, Account, Sub (Null for none).
    void AddItems(ostrel::TVOVIDATable& T, const std::vector<std::vector<ostrel::Variant>>& Rows) {
        for (const auto& row : Rows) T.AppendRecord(row);
    }

    std::unique_ptr<ostrel::TVOVIDASession> session;
    std::unique_ptr<ostrel::TVOVIDADatabase> database;
    std::vector<std::unique_ptr<ostrel::TVOVIDATable>> tables;
    std::vector<std::unique_ptr<ostrel::TVOVIDAQuery>> queries;
};

}  // namespace componenttest
