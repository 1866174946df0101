// A session "mySession" and database "myDatabase" on a temporary folder (the
// components' table fixture), optionally holding a new company database made
// by CreateAllTables.
#pragma once

#include "companydb/company_database.h"
#include "storage/components/tests/table_test_support.h"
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
        ostrel::CreateAllTables();
    }
};

}  // namespace companytest
