// The company database as CreateAllTables leaves it: every table read back
// through the engine against its description, spot checks written from the
// schema's own tables (JV and Item indexes, required fields, tables without
// index, the case rules of unique indexes, the Null = Null account key), and a
// run that fails at one table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "companydb/company_schema.h"
#include "companydb/tests/company_test_support.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_table.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"

namespace {

using namespace ostrel;
using companytest::CompanyFolderTest;
using companytest::CreatedCompanyTest;
using componenttest::EngineCodeOf;
using Strings = std::vector<std::string>;

Variant Null() { return Variant::Null(); }

// The fields of Fields (a ";" list) that sort descending in Def.
std::string DescendingOf(const std::string& Fields, TIndexOptions Options, const std::string& DescFields) {
    // An explicit list wins. Without one, ixDescending means that the whole key descends, so
    // "GLYear;GLPeriod" with the option and no list gives the same text as the two fields listed.
    // An empty result stands for a wholly ascending index.
    if (!DescFields.empty()) return DescFields;
    return Options.Contains(ixDescending) ? Fields : std::string();
}

// The index names of a table as the engine has them, the primary first.
Strings IndexNames(TVOVIDATable& T) {
    // The definitions are refreshed before they are counted, so the list reflects the table and
    // not what the component held earlier.
    T.IndexDefs().Update();
    Strings names;
    for (int i = 0; i < T.IndexDefs().Count(); ++i) names.push_back(T.IndexDefs()[i]->Name());
    return names;
}

// Collects the names in field order. Callers compare the whole list, so an expected list must
// follow the table's field order too.
Strings RequiredFields(TVOVIDATable& T) {
    T.FieldDefs().Update();
    Strings names;
    for (int i = 0; i < T.FieldDefs().Count(); ++i)
        if (T.FieldDefs()[i]->Required()) names.push_back(T.FieldDefs()[i]->Name());
    return names;
}

TEST(CompanySchema, FiftyFourTablesInCaseBlindOrderFoundByAnyCase) {
    const auto tables = CompanyTables();
    ASSERT_EQ(tables.size(), 54u);
    // Each name must be strictly less than the next, which proves the order of the whole list and
    // also that no two names differ in letter case alone.
    for (std::size_t i = 1; i < tables.size(); ++i) {
        std::string a = tables[i - 1].Name, b = tables[i].Name;
        // Folding decides the order: by plain character codes GLAcSub2 would come before GLAccnt,
        // because 'S' sorts before 'c', while in lower case GLAccnt comes first.
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        EXPECT_LT(a, b) << "creation order at " << tables[i].Name;
    }
    EXPECT_EQ(tables.front().Name, std::string("APCheq"));
    EXPECT_EQ(tables.back().Name, std::string("Warehse"));
    // The lookup takes a name with or without its extension, in any case, and the entry found
    // carries the schema's own spelling.
    for (const char* name : {"JV", "jv", "Jv.DAT", "JV.dat", "jV.Dat"}) {
        // A null result has to end the test here, since the next line dereferences it.
        ASSERT_NE(FindCompanyTable(name), nullptr) << name;
        EXPECT_EQ(FindCompanyTable(name)->Name, std::string("JV")) << name;
    }
    // This name begins with that of a real table, so a lookup that matched prefixes would wrongly
    // find one.
    EXPECT_EQ(FindCompanyTable("JVDetail"), nullptr);
    // With the extension taken off nothing is left, and an empty name must match no table.
    EXPECT_EQ(FindCompanyTable(".DAT"), nullptr);
}

TEST_F(CreatedCompanyTest, EveryTableReadsBackAsDescribedAndEmpty) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // Only data files are counted, because a table's index and BLOB files lie in the same
        // folder under other extensions.
        if (vovida::AnsiSameText(entry.path().extension().string(), ".dat")) ++files;
    }
    EXPECT_EQ(files, 54u);

    database->Open();
    for (const TCompanyTable& def : CompanyTables()) {
        SCOPED_TRACE(def.Name);
        TVOVIDATable& back = Table(std::string(def.Name) + ".DAT");
        back.IndexDefs().Update();
        // The field loop takes its bound from the description, so unequal counts must stop the
        // test before it indexes past the table's own definitions.
        ASSERT_EQ(back.FieldDefs().Count(), static_cast<int>(def.Fields.size()));
        for (std::size_t i = 0; i < def.Fields.size(); ++i) {
            const TVOVIDAFieldDef& f = *back.FieldDefs()[static_cast<int>(i)];
            EXPECT_EQ(f.Name(), def.Fields[i].Name);
            EXPECT_EQ(f.DataType(), def.Fields[i].Type) << f.Name();
            EXPECT_EQ(f.Size(), def.Fields[i].Size) << f.Name();
            EXPECT_EQ(f.Required(), def.Fields[i].Required) << f.Name();
            // These attributes are compared with fixed values and not with the description: no
            // field of any table may carry a default, a limit, a description, a case rule or
            // compression.
            EXPECT_TRUE(f.DefaultValue.empty() && f.MinValue.empty() && f.MaxValue.empty() &&
                        f.Description.empty() && f.CharCase == fcNoChange && f.Compression == 0)
                << f.Name();
        }
        if (def.Indexes.empty()) {
            // Only the engine's own record-number key.
            ASSERT_EQ(back.IndexDefs().Count(), 1);
            EXPECT_EQ(back.IndexDefs()[0]->Fields(), "RecordID");
        } else {
            ASSERT_EQ(back.IndexDefs().Count(), static_cast<int>(def.Indexes.size()));
        }
        // Indexes are matched by position, so their order is checked along with their content. For
        // a table described without indexes the loop does nothing, and the engine's own key is not
        // compared.
        for (std::size_t i = 0; i < def.Indexes.size(); ++i) {
            const TCompanyIndex& want = def.Indexes[i];
            const TVOVIDAIndexDef& x = *back.IndexDefs()[static_cast<int>(i)];
            EXPECT_EQ(x.Name(), want.Name);
            EXPECT_EQ(x.Fields(), want.Fields) << want.Name;
            // ixDescending is left out of this list on purpose: the direction is compared below,
            // field by field.
            for (TIndexOption o : {ixPrimary, ixUnique, ixCaseInsensitive})
                EXPECT_EQ(x.Options().Contains(o), want.Options.Contains(o)) << want.Name << " option " << int(o);
            // Both sides go through DescendingOf because one direction can be written in two ways,
            // as the option or as a list of every field. Comparing the raw values would report a
            // difference where the sort order is the same.
            EXPECT_EQ(DescendingOf(x.Fields(), x.Options(), x.DescFields()),
                      DescendingOf(want.Fields, want.Options, want.DescFields))
                << want.Name;
            EXPECT_EQ(x.Compression, icNone) << want.Name;
        }

        // The table component doesn't show the values checked here, so the table is opened a
        // second time through an engine cursor.
        vovida::TDataCursor cursor(*database->EngineDirectory());
        cursor.SetTableName(def.Name);
        cursor.OpenCursor();
        // This reference points to the cursor's table, so every read through it has to come before
        // CloseCursor.
        const vovida::TDataTable& t = *cursor.GetTable();
        EXPECT_EQ(t.GetLocaleID(), 0);
        EXPECT_EQ(t.GetUserMajorVersion(), 1);
        EXPECT_EQ(t.GetUserMinorVersion(), 0);
        EXPECT_FALSE(t.IsEncrypted());
        EXPECT_EQ(t.GetDescription(), "");
        EXPECT_EQ(t.GetIndexPageSize(), 4096);
        EXPECT_EQ(t.GetBlobBlockSize(), 512);
        EXPECT_EQ(t.GetLastAutoIncValue(), 0) << "-1 is stored as 0";
        EXPECT_EQ(t.GetRecordCount(), 0) << "no control row is written";
        cursor.CloseCursor(true);
    }
}

TEST_F(CreatedCompanyTest, IndexesOfJVAndItemInTheirOrder) {
    TVOVIDATable& jv = Table("Jv.DAT");
    // The empty name is the primary index. The comparison covers the order as well, so an index
    // added to the schema in the middle of the list changes this expectation.
    EXPECT_EQ(IndexNames(jv), (Strings{"", "Source", "TransType", "JVNumber", "Posted", "Recurring",
                                       "PeriodJVNumber", "PeriodJVNumberDESC", "DateJVNumber",
                                       "DateJVNumberDESC", "Description_PeriodJVNumberDESC"}));
    const TVOVIDAIndexDef& mixed = *jv.IndexDefs().Find("Description_PeriodJVNumberDESC");
    EXPECT_EQ(mixed.Fields(), "TransDescription;GLYear;GLPeriod;JVNumber");
    // Three of the four key fields descend. Among entries with the same description, period 1 of
    // 2025 therefore comes before period 12 of 2024, while the descriptions themselves run from A
    // to Z.
    EXPECT_EQ(mixed.DescFields(), "GLYear;GLPeriod;JVNumber") << "the description ascends";
    EXPECT_TRUE(mixed.Options().Contains(ixCaseInsensitive));
    EXPECT_FALSE(mixed.Options().Contains(ixUnique));
    // Of this pair only the ascending index refuses duplicates; the descending one, checked below,
    // serves the order alone.
    EXPECT_TRUE(jv.IndexDefs().Find("PeriodJVNumber")->Options().Contains(ixUnique));
    EXPECT_EQ(jv.IndexDefs().Find("PeriodJVNumberDESC")->DescFields(), "GLYear;GLPeriod;JVNumber");
    EXPECT_FALSE(jv.IndexDefs().Find("PeriodJVNumberDESC")->Options().Contains(ixUnique));

    TVOVIDATable& item = Table("ITEM.dat");
    EXPECT_EQ(IndexNames(item),
              (Strings{"", "ItemDescription1", "ItemTypeID", "InventoryGLAccountID", "InventorySubAccount1ID",
                       "InventorySubAccount2ID", "InventorySubAccount3ID", "COGSGLAccountID", "COGSSubAccount1ID",
                       "COGSSubAccount2ID", "COGSSubAccount3ID", "SalesGLAccountID", "SalesSubAccount1ID",
                       "SalesSubAccount2ID", "SalesSubAccount3ID", "ItemNo"}));
}

TEST_F(CreatedCompanyTest, RequiredFieldsAndIndexSets) {
    struct Case {
        const char* Table;
        Strings Required;
    };
    const Case cases[] = {
        {"Currency", {"CurrencyName", "APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}},
        {"Tax", {"TaxName", "Rate", "TaxCode", "TaxDescription", "TaxGLAccountID"}},
        {"Item", {"ItemNo", "ItemDescription", "SalesGLAccountID"}},
        {"Vendor", {}},
        {"ARInv", {}},
        {"JV", {}},
        {"GLHist", {"GLAccountID", "GLYear", "GLPeriod", "Source", "JVNumber", "TransDate", "Amount"}},
    };
    // An empty expected list is a check too: it says that no field of that table is required.
    for (const Case& c : cases) EXPECT_EQ(RequiredFields(Table(c.Table)), c.Required) << c.Table;

    for (const char* name : {"JVCtl", "FStmtCtl", "VendCtl", "APInvCtl", "APChqCtl", "CustCtl", "ARInvCtl",
                             "ARPmtCtl", "ItemCtl", "Logo"}) {
        TVOVIDATable& t = Table(name);
        t.IndexDefs().Update();
        ASSERT_EQ(t.IndexDefs().Count(), 1) << name;
        // A count of one doesn't tell a table without indexes from one with just a primary key;
        // the key field does. RecordID is the engine's key, whereas Company, below, also has one
        // index but on its own CompanyNo.
        EXPECT_EQ(t.IndexDefs()[0]->Fields(), "RecordID") << name << " has no index of its own";
    }
    TVOVIDATable& company = Table("company.DAT");
    EXPECT_EQ(IndexNames(company), Strings{""});
    EXPECT_EQ(company.IndexDefs()[0]->Fields(), "CompanyNo");
    EXPECT_TRUE(company.IndexDefs()[0]->Options().Contains(ixPrimary));
    TVOVIDATable& logo = Table("Logo");
    logo.FieldDefs().Update();
    EXPECT_EQ(logo.FieldDefs()[0]->DataType(), ftGraphic);
}

TEST_F(CreatedCompanyTest, UniqueIndexesCompareNumbersByCaseAndNamesWithout) {
    // First and Second hold values for a table's leading fields by position. Their first value is
    // 1 and then 2 in every case, so a refusal must come from a key on the later fields.
    struct Case {
        const char* Table;
        std::vector<Variant> First, Second;
        bool Refused;
    };
    // The pairs come in contrasts. "A100" and "a100" are two account numbers, but "Cash" and
    // "CASH" are one account name. Two vendors may share the name "Acme". An APInv number may
    // repeat when the second field differs (7 and 8), while in ARInv the same rows collide.
    const Case cases[] = {
        // GLAccnt: ID, account, name, notes, type
        {"GLAccnt", {1, "A100", "Cash"}, {2, "a100", "Bank"}, false},
        {"GLAccnt", {1, "A100", "Cash"}, {2, "A100", "Bank"}, true},
        {"GLAccnt", {1, "A100", "Cash"}, {2, "B200", "CASH"}, true},
        {"GLAcSub2", {1, "x1", "East"}, {2, "X1", "West"}, false},
        {"GLAcSub2", {1, "x1", "East"}, {2, "y1", "EAST"}, true},
        {"Item", {1, "w-1", "Widget"}, {2, "W-1", "Gadget"}, false},
        {"Item", {1, "w-1", "Widget"}, {2, "w-2", "WIDGET"}, true},
        {"VendType", {1, "Supplies"}, {2, "supplies"}, true},
        {"Salesman", {1, "Smith", "Ann"}, {2, "SMITH", "ann"}, true},
        {"Vendor", {1, "V1", "Acme"}, {2, "V2", "Acme"}, false},
        {"Vendor", {1, "V1", "Acme"}, {2, "v1", "Other"}, false},
        {"Vendor", {1, "V1", "Acme"}, {2, "V1", "Other"}, true},
        {"APInv", {1, 7, "INV1"}, {2, 8, "INV1"}, false},
        {"APInv", {1, 7, "INV1"}, {2, 7, "INV1"}, true},
        {"ARInv", {1, 7, "INV1"}, {2, 8, "INV1"}, true},
        {"FStmt", {1, "Income", "Standard"}, {2, "income", "Standard"}, false},
    };
    for (const Case& c : cases) {
        TVOVIDATable& t = Table(c.Table);
        // Required fields beyond the listed ones.
        auto fill = [&](const std::vector<Variant>& row) {
            t.Append();
            // Fields beyond the listed values stay null, which is why the required ones among them
            // are filled in below; otherwise Post would fail for a reason other than the key.
            for (std::size_t i = 0; i < row.size(); ++i) t.Fields()[static_cast<int>(i)]->SetValue(row[i]);
            if (std::string(c.Table) == "GLAccnt") t.FieldByName("AccountType")->SetAsInteger(1);
            if (std::string(c.Table) == "Item") t.FieldByName("SalesGLAccountID")->SetAsInteger(1);
            t.Post();
        };
        // Several cases use the same table, so the rows of the case before must go first.
        // Otherwise the first row, often identical, would already collide.
        t.EmptyTable();
        t.Open();
        fill(c.First);
        // The code is 0 when the second row is stored. The first row is posted outside
        // EngineCodeOf, so an error there fails the test instead of passing for a refusal.
        EXPECT_EQ(EngineCodeOf([&] { fill(c.Second); }), c.Refused ? vovida::VOVIDA_KEYVIOL : 0)
            << c.Table << " second row of case " << (&c - cases);
        // A refused Post leaves the new row pending; it is given up before the rows are counted
        // and the table is closed.
        if (c.Refused) t.Cancel();
        EXPECT_EQ(t.RecordCount(), c.Refused ? 1 : 2) << c.Table;
        t.Close();
    }
}

TEST_F(CreatedCompanyTest, AnAccountKeyWithNullSubAccountsIsUniquePerYear) {
    for (const char* name : {"GLActual", "GLBudget"}) {
        TVOVIDATable& t = Table(name);
        t.Open();
        const Variant kind = std::string(name) == "GLActual" ? "A" : "B";
        // Three different keys: the second row differs from the first by its sub-account 3, the
        // third by its year alone.
        t.AppendRecord({10, Null(), Null(), Null(), 2024, kind});
        t.AppendRecord({10, 3, Null(), Null(), 2024, kind});
        t.AppendRecord({10, Null(), Null(), Null(), 2025, kind});
        // Repeats the first row. If Null were unequal to Null, as in many SQL unique constraints,
        // this row would be accepted and an account could have two rows for one year.
        EXPECT_EQ(EngineCodeOf([&] { t.AppendRecord({10, Null(), Null(), Null(), 2024, kind}); }),
                  vovida::VOVIDA_KEYVIOL)
            << name;
        t.Cancel();
        // Repeats the second row, so that a key mixing a value with Nulls is covered as well.
        EXPECT_EQ(EngineCodeOf([&] { t.AppendRecord({10, 3, Null(), Null(), 2024, kind}); }),
                  vovida::VOVIDA_KEYVIOL)
            << name;
        t.Cancel();
        EXPECT_EQ(t.RecordCount(), 3) << name;
    }
}

TEST_F(CreatedCompanyTest, ARowLackingARequiredFieldIsRefused) {
    TVOVIDATable& tax = Table("Tax");
    tax.Open();
    // Five values leave the sixth field, the required TaxGLAccountID, null. The same row with 2200
    // added is accepted below, which shows that the missing value alone caused the refusal.
    EXPECT_ANY_THROW(tax.AppendRecord({1, "GST", 5.0, "G", "Goods tax"}));
    tax.Cancel();
    EXPECT_EQ(tax.RecordCount(), 0);
    tax.AppendRecord({1, "GST", 5.0, "G", "Goods tax", 2200});
    EXPECT_EQ(tax.RecordCount(), 1);
}

TEST_F(CompanyFolderTest, AFailingTableStopsTheRunAndKeepsTheTablesBeforeIt) {
    // A table already there under another letter case makes CContact fail.
    TVOVIDATable& squatter = Table("CCONTACT");
    squatter.FieldDefs().Add("A", ftInteger);
    squatter.CreateTable();
    tables.clear();

    EXPECT_EQ(EngineCodeOf([] { CreateAllTables(); }), vovida::VOVIDA_TABLEEXISTS);
    // Tables are created in the order of CompanyTables, so this flag turns at the failing one:
    // APCheq, before it, must exist, and Warehse, after it, must not.
    bool before = true;
    for (const TCompanyTable& def : CompanyTables()) {
        if (std::string(def.Name) == "CContact") {
            before = false;
            // CContact itself is passed over, since the table made above already occupies its name
            // and its existence would say nothing about the run.
            continue;
        }
        EXPECT_EQ(Table(def.Name).Exists(), before) << def.Name;
    }
    // The loop above bound table components of the test's own. They are dropped first, so that the
    // counts below show only what the failed run left behind.
    tables.clear();
    EXPECT_EQ(database->DataSetCount(), 0) << "no table component is left bound";
    EXPECT_EQ(database->UseCount(), 0);
    // The one database counted is the fixture's own.
    EXPECT_EQ(session->GetDatabaseCount(), 1) << "no temporary database is left";
}

}  // namespace
