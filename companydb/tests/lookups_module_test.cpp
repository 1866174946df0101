// The lookup data module: its calculated texts as tables of cases, and the
// module over a new company database: every table opens with exactly its
// persistent fields, in its order, read-only but Logo; calculated fields of
// fetched records; and closing the company's database closes them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companydb/lookups_module.h"
#include "companydb/tests/company_test_support.h"
#include "platform/data_source.h"
#include "platform/field.h"

namespace {

using namespace ostrel;
using companytest::CreatedCompanyTest;

Variant Null() { return Variant::Null(); }

// The discount part is written only for a percentage above 0. Days that aren't given count as 0,
// in the discount as well as in Net and Delay, so a missing value and a given 0 read the same.
TEST(LookUpTexts, VendorTerms) {
    struct Case {
        double DiscPC;
        std::optional<int> DiscDays, NetDays, DelayDays;
        const char* Expected;
    };
    // In the first case 2% with 10 discount days gives "2% 10", and the missing delay gives "Delay
    // 0". In the last, -1 drops the whole discount, its 10 days included, leaving "Net 30   Delay
    // 2".
    const Case cases[] = {
        {2, 10, 30, std::nullopt, "Terms: 2% 10   Net 30   Delay 0"},
        {0, std::nullopt, std::nullopt, std::nullopt, "Terms: Net 0   Delay 0"},
        {2.5, std::nullopt, 45, 5, "Terms: 2.5% 0   Net 45   Delay 5"},
        {0.125, 7, 0, 0, "Terms: 0.125% 7   Net 0   Delay 0"},
        {-1, 10, 30, 2, "Terms: Net 30   Delay 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(VendorTerms(c.DiscPC, c.DiscDays, c.NetDays, c.DelayDays), c.Expected);
}

// A name gets its space only between two parts that are both there, so a lone first or last name
// has no blank before or after it.
TEST(LookUpTexts, FullNamesAndAddresses) {
    EXPECT_EQ(PersonFullName("Ann", "Smith"), "Ann Smith");
    EXPECT_EQ(PersonFullName("", "Smith"), "Smith");
    EXPECT_EQ(PersonFullName("Ann", ""), "Ann");
    EXPECT_EQ(PersonFullName("", ""), "");

    struct Case {
        const char* First;
        std::vector<const char*> Further;  // line 2, city, state, zip code, country
        const char* Expected;
    };
    // The first line is taken as it is, even when empty, and each further part that isn't empty is
    // added with ", " before it. So an empty first line with a city and a country gives ",
    // Springfield, USA", its leading comma expected, while five empty parts add nothing.
    const Case cases[] = {
        {"1 Main St", {"Unit 4", "Springfield", "IL", "62701", "USA"}, "1 Main St, Unit 4, Springfield, IL, 62701, USA"},
        {"", {"", "Springfield", "", "", "USA"}, ", Springfield, USA"},
        {"1 Main St", {"", "", "", "", ""}, "1 Main St"},
        {"", {"", "", "", "", ""}, ""},
    };
    for (const Case& c : cases) {
        // Each case must list exactly five further parts, as f[0] to f[4] are read without a check
        // of the size.
        const auto& f = c.Further;
        EXPECT_EQ(AddressText(c.First, {f[0], f[1], f[2], f[3], f[4]}), c.Expected);
    }
}

class LookUpsModuleTest : public CreatedCompanyTest {
  protected:
    void SetUp() override {
        CreatedCompanyTest::SetUp();
        module = std::make_unique<TdmLookUps>(nullptr);
    }
    void TearDown() override {
        // The module must go before the base class takes down the company. Left to the member's
        // own destructor, it would outlive TearDown.
        module.reset();
        CreatedCompanyTest::TearDown();
    }
    std::unique_ptr<TdmLookUps> module;
};

TEST_F(LookUpsModuleTest, EveryTableOpensWithItsPersistentFieldsOnly) {
    EXPECT_EQ(dmLookUps, module.get());
    EXPECT_EQ(module->Name(), "dmLookUps");
    struct Case {
        TVOVIDATable* Table;
        TDataSource* Source;
        const char* TableName;
        const char* IndexName;
        int Fields;
    };
    TdmLookUps& m = *module;
    // An empty index name is expected as such after opening, as for Item, GLAccnt and Logo. The
    // last number counts calculated fields too, so adding or removing a persistent field in the
    // module changes it here.
    const Case cases[] = {
        {m.tblTax, m.dsTax, "Tax.DAT", "TaxName1", 6},
        {m.tblSalesman, m.dsSalesman, "Salesman.DAT", "FullName", 4},
        {m.tblCusType, m.dsCusType, "CusType.DAT", "TypeName1", 2},
        {m.tblCurrency, m.dsCurrency, "Currency.DAT", "CurrencyName1", 9},
        {m.tblItem, m.dsItem, "Item.DAT", "", 21},
        {m.tblCustomer, m.dsCustomer, "Customer.DAT", "CustomerName1", 32},
        {m.tblGLAccnt, m.dsGLAccnt, "GLAccnt.DAT", "", 5},
        {m.tblVendor, m.dsVendor, "Vendor.DAT", "VendorName1", 21},
        {m.tblBank, m.dsBank, "Bank.DAT", "BankName1", 4},
        {m.tblItemType, m.dsItemType, "ItemType.DAT", "TypeName1", 4},
        {m.tblWarehse, m.dsWarehse, "Warehse.DAT", "WarehouseName1", 2},
        {m.tblLogo, m.dsLogo, "Logo.DAT", "", 1},
        {m.tblGLAcSub1, m.dsGLAcSub1, "GLAcSub1.DAT", "SubAccountName1", 4},
        {m.tblGLAcSub2, m.dsGLAcSub2, "GLAcSub2.DAT", "SubAccountName1", 4},
        {m.tblGLAcSub3, m.dsGLAcSub3, "GLAcSub3.DAT", "SubAccountName1", 4},
        {m.tblVendType, m.dsVendType, "VendType.DAT", "TypeName1", 2},
    };
    for (const Case& c : cases) {
        // Names the table in a failure's message, as most checks below don't.
        SCOPED_TRACE(c.TableName);
        EXPECT_EQ(c.Source->DataSet(), c.Table);
        EXPECT_EQ(c.Table->TableName(), c.TableName);
        EXPECT_EQ(c.Table->SessionName(), "mySession");
        EXPECT_EQ(c.Table->DatabaseName(), "myDatabase");
        EXPECT_FALSE(c.Table->Active()) << "opened on demand";
        c.Table->Open();
        EXPECT_EQ(c.Table->IndexName(), c.IndexName);
        EXPECT_EQ(c.Table->FieldCount(), c.Fields);
        EXPECT_FALSE(c.Table->DefaultFields());
        // Both ways of asking must agree: Logo can be changed, and the other fifteen tables can't.
        EXPECT_EQ(c.Table->ReadOnly(), c.Table != m.tblLogo);
        EXPECT_EQ(c.Table->CanModify(), c.Table == m.tblLogo);
        EXPECT_FALSE(c.Table->AutoDisplayLabels());
        EXPECT_FALSE(c.Table->CopyOnAppend);
    }
    // Fields are counted from 0, so the calculated address must be the fourth field of Customer,
    // not merely one of them.
    EXPECT_EQ(m.tblCustomer->Fields()[3]->FieldName(), "Address");
    EXPECT_TRUE(m.tblCustomer->Fields()[3]->Calculated());
    EXPECT_EQ(m.tblVendor->FieldByName("Terms")->Size(), 60);
    EXPECT_EQ(m.tblSalesman->FieldByName("FullName")->Size(), 60);

    // Closing the company's database closes them; a later open finds the next company.
    database->CloseDataSets();
    // This proves something only because the loop above left every table open.
    for (const Case& c : cases) EXPECT_FALSE(c.Table->Active()) << c.TableName;
    m.tblGLAccnt->Open();
    EXPECT_TRUE(m.tblGLAccnt->Active());
}

// Records are posted through the fixture's own tables and read back through the module's, which
// are opened only afterwards.
TEST_F(LookUpsModuleTest, CalculatedFieldsOfFetchedRecords) {
    TVOVIDATable& vendors = Table("Vendor");
    vendors.Open();
    vendors.Append();
    vendors.FieldByName("VendorID")->SetAsInteger(1);
    vendors.FieldByName("VendorName")->SetAsString("Acme");
    vendors.FieldByName("City")->SetAsString("Springfield");
    // Address lines, state and zip code stay unset, as do the delay days, so the texts expected
    // below also cover null fields.
    vendors.FieldByName("Country")->SetAsString("USA");
    vendors.FieldByName("DiscPC")->SetAsFloat(2);
    vendors.FieldByName("DiscDays")->SetAsInteger(10);
    vendors.FieldByName("NetDays")->SetAsInteger(30);
    vendors.Post();
    TVOVIDATable& customers = Table("Customer");
    customers.Open();
    customers.Append();
    customers.FieldByName("CustomerID")->SetAsInteger(1);
    customers.FieldByName("AddressLine1")->SetAsString("1 Main St");
    customers.FieldByName("ZipCode")->SetAsString("62701");
    customers.FieldByName("ShipToCity")->SetAsString("Dock");
    customers.Post();
    Table("Salesman").Open();
    // The record goes to the table last added to the list, so no other Table call may come between
    // these two lines.
    tables.back()->AppendRecord({1, "Smith", Null()});

    TdmLookUps& m = *module;
    // With automatic calculation off, the texts below must come from fetching the records, not
    // from edits to their fields.
    EXPECT_FALSE(m.tblVendor->AutoCalcFields());
    EXPECT_FALSE(m.tblCustomer->AutoCalcFields());
    EXPECT_FALSE(m.tblSalesman->AutoCalcFields());
    m.tblVendor->Open();
    EXPECT_EQ(m.tblVendor->FieldByName("Address")->AsString(), ", Springfield, USA");
    EXPECT_EQ(m.tblVendor->FieldByName("Terms")->AsString(), "Terms: 2% 10   Net 30   Delay 0");
    m.tblCustomer->Open();
    EXPECT_EQ(m.tblCustomer->FieldByName("Address")->AsString(), "1 Main St, 62701");
    // The ship-to address is built from its own fields: only its city is set, so "1 Main St" must
    // not appear in it.
    EXPECT_EQ(m.tblCustomer->FieldByName("ShipToAddress")->AsString(), ", Dock");
    m.tblSalesman->Open();
    EXPECT_EQ(m.tblSalesman->FieldByName("FullName")->AsString(), "Smith");
}

// One table is asked for in three spellings and a second in mixed case. Each is closed before the
// next spelling is tried.
TEST_F(LookUpsModuleTest, TablesAreNamedWithTheExtensionInAnyCase) {
    for (const char* name : {"Jv.DAT", "JV.DAT", "jv.dat", "GLACCNT.Dat"}) {
        TVOVIDATable& t = Table(name);
        EXPECT_NO_THROW(t.Open()) << name;
        t.Close();
    }
}

}  // namespace
