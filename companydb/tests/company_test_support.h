// A session "mySession" and database "myDatabase" on a temporary folder (the
// components' table fixture), optionally holding a new company database made
// by CreateAllTables (once per build, copied for each test).
#pragma once

#include "companydb/company_database.h"
#include "storage/components/tests/table_test_support.h"
#include "tests/support/company_template.h"
#include "tests/support/window_test.h"

namespace companytest {

// CreateAllTables shows the hourglass, which needs the application object.
class CompanyFolderTest : public componenttest::TableTest {
  protected:
    void SetUp() override {
        testsupport::TestApplication();
        TableTest::SetUp();
    }
};

class CreatedCompanyTest : public CompanyFolderTest {
  protected:
    void SetUp() override {
        CompanyFolderTest::SetUp();
        testsupport::CopyTemplate("company-tables", dir.path(), [&](const std::string& folder) {
            database->SetDirectory(folder);
            ostrel::CreateAllTables();
            session->Close();
            database->SetDirectory(dir.path());
        });
        // As CreateAllTables leaves it: the database open on the new tables.
        database->Open();
    }
};

}  // namespace companytest
