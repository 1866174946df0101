// The import of a previous release from old-layout folders made here: each
// conversion of an older table layout, a release without inventory tables, an
// old chart with one or two equity accounts, a customer without a currency, the
// checks before anything is read, and a failed run that leaves the company
// byte for byte as it was.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "companydb/company_schema.h"
#include "companydb/import_form.h"
#include "companydb/maintenance_windows.h"
#include "platform/string_list.h"
#include "companydb/tests/folder_files.h"
#include "companydb/tests/journal_kills.h"
#include "shell/command_rights.h"
#include "shell/tests/company_test_fixture.h"
#include "shell/window_services.h"
#include "storage/lib/os_layer.h"
#include "tests/support/child_process.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

struct TOldField {
    const char* Name;
    TFieldType Type;
    int Size = 0;
};
using TRow = std::vector<std::pair<const char*, Variant>>;

using companytest::FolderFiles;

class ImportTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        RegisterMaintenanceWindows();
        old = MakeCompany("old", "Old Co");
        folder = MakeCompany("acme", "Acme Ltd");
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        // As the program does: a company without users logs nobody in.
        ASSERT_TRUE(main->LoginUser());
        Add(*Current("GLAccnt"), {{"GLAccountID", 1}, {"GLAccount", "9999"}, {"AccountName", "Today's"}, {"AccountType", 1}});
    }

    // A table of the old folder, on the default session.
    std::unique_ptr<TVOVIDATable> Old(const char* name) {
        auto table = std::make_unique<TVOVIDATable>(nullptr);
        table->SetSessionName("Default");
        table->SetDatabaseName(old.toStdString());
        table->SetTableName(name);
        return table;
    }
    // A table of the open company.
    std::unique_ptr<TVOVIDATable> Current(const char* name) {
        std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "probe", name));
        table->Open();
        return table;
    }
    // Makes the old table anew in an older layout: this release's fields but
    // the dropped ones, then the added ones, with the primary index given.
    void Layout(const char* name, std::set<std::string> drop, std::vector<TOldField> add, const char* primary) {
        auto table = Old(name);
        table->DeleteTable();
        for (const TCompanyField& f : FindCompanyTable(name)->Fields) {
            if (!drop.count(f.Name)) table->FieldDefs().Add(f.Name, f.Type, f.Size, false);
        }
        for (const TOldField& f : add) table->FieldDefs().Add(f.Name, f.Type, f.Size, false);
        table->IndexDefs().Add("", primary, TIndexOptions{ixPrimary});
        TCreateTableOptions options = CompanyTableOptions();
        TStringList noStopWords;
        options.TextIndexStopWords = &noStopWords;
        table->CreateTable(options);
    }
    // Currency with account codes, its exchange account in the field given.
    void OldCurrencyLayout(const char* exchangeField) {
        Layout("Currency",
               {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID",
                "GainLossExchangeGLAccntID"},
               {{"APGLAccount", ftString, 10}, {"APDiscGLAccount", ftString, 10}, {"ARGLAccount", ftString, 10},
                {"ARDiscGLAccount", ftString, 10}, {"DfltWriteOffGLAccount", ftString, 10},
                {exchangeField, ftString, 10}},
               "CurrencyID");
    }
    static void Add(TVOVIDATable& table, const TRow& row) {
        if (!table.Active()) table.Open();
        table.Append();
        for (const auto& [field, value] : row) table.FieldByName(field)->SetValue(value);
        table.Post();
    }
    void Rows(const char* name, const std::vector<TRow>& rows) {
        auto table = Old(name);
        for (const TRow& row : rows) Add(*table, row);
    }
    void DropOld(const char* name) { Old(name)->DeleteTable(); }
    // Takes the old table's files (data, index, BLOB) away, or writes 21 junk
    // bytes over the start of its data file.
    void BreakOldTable(const std::string& name, bool damaged) {
        const std::string stem = name.substr(0, name.size() - 4);
        for (const auto& entry : fs::directory_iterator(old.toStdString())) {
            if (!vovida::AnsiSameText(entry.path().stem().string(), stem)) continue;
            if (!damaged) {
                fs::remove(entry.path());
            } else if (vovida::AnsiSameText(entry.path().extension().string(), ".dat")) {
                std::fstream bytes(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
                bytes.write("twenty-one junk bytes", 21);
            }
        }
    }
    // Puts the old folder's files back as they were.
    void RestoreOldFolder(const std::map<std::string, std::string>& files) {
        const auto now = FolderFiles(old.toStdString());
        for (const auto& [file, bytes] : files) {
            auto found = now.find(file);
            if (found != now.end() && found->second == bytes) continue;
            std::ofstream(old.toStdString() + "/" + file, std::ios::binary | std::ios::trunc) << bytes;
        }
    }

    // Runs the import from the old folder, answering the confirmation with OK
    // and every further message with OK; the dialog's result.
    int RunImport(int messages = 0) {
        auto* dialog = new TfrmImport();
        dialog->editDatabaseFrom->setText(old);
        script_.Answer(mrOk);
        for (int i = 0; i < messages; ++i) script_.Answer(mrOk);
        RunGuarded([&] { dialog->btnOKClick(); });
        const int result = dialog->ModalResult();
        delete dialog;
        return result;
    }
    // A field of the current row whose key fields have the values.
    Variant Value(const char* table, const char* keys, const Variant& values, const char* field) {
        return Current(table)->Lookup(keys, values, field);
    }
    std::string Shown() const {
        std::string all;
        for (const QString& t : script_.Texts()) all += t.toStdString() + "\n---\n";
        return all;
    }
    static Variant Keys(std::vector<Variant> values) { return Variant::Array(std::move(values)); }

    QString old, folder;
};

TEST_F(ImportTest, EveryConversionOfAnOlderLayout) {
    // Old chart: codes, no identifiers (M); one equity account.
    Layout("GLAccnt", {"GLAccountID", "RetainedEarnings"}, {}, "GLAccount");
    Rows("GLAccnt", {{{"GLAccount", "3000"}, {"AccountName", "Equity"}, {"AccountType", 5}},
                     {{"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}},
                     {{"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    Layout("GLActual", {"GLAccountID"}, {{"GLAccount", ftString, 10}}, "GLAccount;GLYear");
    Rows("GLActual", {{{"GLAccount", "1000"}, {"GLYear", 2020}, {"ActualBudget", "A"}, {"Amount1", 5.0}}});
    Layout("GLBudget", {"GLAccountID"}, {{"GLAccount", ftString, 10}}, "GLAccount;GLYear");
    Rows("GLBudget", {{{"GLAccount", "4000"}, {"GLYear", 2020}, {"ActualBudget", "B"}}});
    Layout("GLHist", {"GLAccountID", "JVID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "AdjustmentID",
                      "Reconciled", "Reconciling"},
           {{"GLAccount", ftString, 10}}, "GLHistID");
    Rows("GLHist", {{{"GLAccount", "4000"}, {"GLYear", 2020}, {"GLPeriod", 1}, {"Source", "GL"}, {"JVNumber", 1001},
                     {"TransDate", Variant::FromDateTime(vovida::TDateTime(43831))}, {"Amount", -5.0}}});
    Layout("Tax", {"TaxGLAccountID"}, {{"TaxGLAccount", ftString, 10}}, "TaxID");
    Rows("Tax", {{{"TaxID", 1}, {"TaxName", "GST"}, {"Rate", 5.0}, {"TaxCode", "G"}, {"TaxDescription", "GST"},
                  {"TaxGLAccount", "3000"}}});
    Layout("Item", {"ItemID", "SalesGLAccountID", "SalesSubAccount1ID", "SalesSubAccount2ID", "SalesSubAccount3ID",
                    "COGSGLAccountID", "COGSSubAccount1ID", "COGSSubAccount2ID", "COGSSubAccount3ID",
                    "InventoryGLAccountID", "InventorySubAccount1ID", "InventorySubAccount2ID",
                    "InventorySubAccount3ID", "WgtAvgCost", "StandardCost", "ItemTypeID"},
           {{"SalesGLAccount", ftString, 10}}, "ItemNo");
    Rows("Item", {{{"ItemNo", "W2"}, {"ItemDescription", "Widget 2"}, {"SalesGLAccount", "4000"}},
                  {{"ItemNo", "W1"}, {"ItemDescription", "Widget 1"}, {"SalesGLAccount", "4000"}}});
    OldCurrencyLayout("APExchangeGLAccount");
    Rows("Currency", {{{"CurrencyID", 7}, {"CurrencyName", "Dollar"}, {"APGLAccount", "1000"},
                       {"APDiscGLAccount", "4000"}, {"ARGLAccount", "1000"}, {"ARDiscGLAccount", "4000"},
                       {"APExchangeGLAccount", "3000"}}});
    Layout("Company", {"DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID", "Phone", "TaxNo",
                       "ARInvoiceMessage", "ApplicationVersion", "BackupOnExit", "YearEndMonth", "ARInvoiceStyle",
                       "ARInvoiceCopies"},
           {{"DfltSalesGLAccount", ftString, 10}}, "CompanyNo");
    Rows("Company", {{{"CompanyNo", 1}, {"CompanyName", "Old Co"}, {"FiscalYear", 2020}, {"DefaultCurrencyID", 7},
                      {"DfltSalesGLAccount", "4000"}}});
    Layout("Bank", {"BankGLAccountID"}, {{"BankGLAccount", ftString, 10}}, "BankID");
    Rows("Bank", {{{"BankID", 1}, {"BankName", "First"}, {"BankGLAccount", "1000"}}});
    Layout("Customer", {}, {{"BillToNo", ftString, 10}, {"BillToOnly", ftBoolean}}, "CustomerID");
    Rows("Customer", {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"CurrencyID", 7}, {"BillToNo", "X"}},
                      {{"CustomerID", 2}, {"CustomerNo", "C2"}}});
    Rows("Vendor", {{{"VendorID", 1}, {"VendorNo", "V1"}, {"CurrencyID", 7}}});
    Layout("ARPmt", {"CustomerID", "Reconciled"}, {{"BillToID", ftInteger}}, "PaymentID");
    Rows("ARPmt", {{{"PaymentID", 1}, {"BillToID", 2}}});
    Layout("ARInv", {"CurrencyID"}, {{"BillToID", ftInteger}}, "ARInvoiceID");
    Rows("ARInv", {{{"ARInvoiceID", 1}, {"CustomerID", 1}, {"BillToID", 2}}});
    Layout("ARInvDet", {"ItemID"}, {{"ItemNo", ftString, 20}}, "ARInvoiceID;Seq");
    Rows("ARInvDet", {{{"ARInvoiceID", 1}, {"Seq", 1}, {"ItemNo", "W2"}}, {{"ARInvoiceID", 1}, {"Seq", 2}, {"ItemNo", "??"}}});
    Layout("ARInvPmt", {"WriteOffGLAccountID", "WriteOffSubAccount1ID", "WriteOffSubAccount2ID", "WriteOffSubAccount3ID"},
           {{"WriteOffGLAccount", ftString, 10}}, "ARInvoiceID;PaymentID");
    Rows("ARInvPmt", {{{"ARInvoiceID", 1}, {"PaymentID", 1}, {"WriteOffGLAccount", "4000"}}});
    Layout("APInv", {"CurrencyID"}, {}, "APInvoiceID");
    Rows("APInv", {{{"APInvoiceID", 1}, {"VendorID", 1}}});
    Layout("APInvDet", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"},
           {{"GLAccount", ftString, 10}}, "APInvoiceID;Seq");
    Rows("APInvDet", {{{"APInvoiceID", 1}, {"Seq", 1}, {"GLAccount", "1000"}}});
    Layout("JV", {"Recurring"}, {}, "JVID");
    Rows("JV", {{{"JVID", 1}, {"JVNumber", 1001}}});
    Layout("JVDet", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "LineDescription"},
           {{"GLAccount", ftString, 10}}, "JVID;Seq");
    Rows("JVDet", {{{"JVID", 1}, {"Seq", 1}, {"GLAccount", "4000"}}});
    Layout("IHist", {"IHistID", "TransType"}, {{"IHistID", ftInteger}, {"TransType", ftString, 10}}, "IHistID");
    const std::vector<std::tuple<int, const char*, const char*, Variant>> inventory = {
        {11, "Adjust", "", 1}, {12, "Sale", "", 2}, {13, "Receipt", "PO: 7", 3}, {14, "Receipt", "", 4},
        {15, "Usage", "", 5}, {16, "Transfer", "", Variant::Null()}};
    for (const auto& [id, type, text, expected] : inventory) {
        Rows("IHist", {{{"IHistID", id}, {"TransType", type}, {"TransDescription", text}}});
    }
    // A table whose layout fits: its auto-increment numbers are issued anew.
    Rows("CContact", {{{"CustomerID", 1}, {"FirstName", "Ann"}}, {{"CustomerID", 1}, {"FirstName", "Bob"}}});
    {
        auto contacts = Old("CContact");
        contacts->Open();
        contacts->First();
        contacts->Delete();
    }
    DropOld("VendType");

    ASSERT_EQ(RunImport(1), mrOk) << Shown();
    ASSERT_EQ(script_.Messages().size(), 2u);
    EXPECT_EQ(script_.Messages()[1].text,
              "Vendor Type data could not be imported...\nIgnore this message if importing from a version prior to v3.17");

    const Variant null = Variant::Null();
    struct Case {
        const char* copy;
        const char* table;
        const char* keys;
        Variant values;
        const char* field;
        Variant expected;
    };
    const Case cases[] = {
        {"M", "GLAccnt", "GLAccount", "1000", "GLAccountID", 1},
        {"M", "GLAccnt", "GLAccount", "3000", "GLAccountID", 2},
        {"M", "GLAccnt", "GLAccount", "4000", "GLAccountID", 3},
        {"M", "GLAccnt", "GLAccount", "3000", "RetainedEarnings", true},
        {"M", "GLAccnt", "GLAccount", "1000", "RetainedEarnings", false},
        {"O", "GLActual", "GLYear;Amount1", Keys({2020, 5.0}), "GLAccountID", 1},
        {"O", "GLBudget", "GLYear", 2020, "GLAccountID", 3},
        {"P", "GLHist", "JVNumber", 1001, "GLAccountID", 3},
        {"P", "GLHist", "JVNumber", 1001, "Reconciled", false},
        {"T", "Tax", "TaxID", 1, "TaxGLAccountID", 2},
        {"R", "Item", "ItemNo", "W1", "ItemID", 1},
        {"R", "Item", "ItemNo", "W2", "ItemID", 2},
        {"R", "Item", "ItemNo", "W2", "SalesGLAccountID", 3},
        {"R", "Item", "ItemNo", "W2", "ItemTypeID", null},
        {"J", "Currency", "CurrencyID", 7, "APGLAccountID", 1},
        {"J", "Currency", "CurrencyID", 7, "ARDiscGLAccountID", 3},
        {"J", "Currency", "CurrencyID", 7, "DfltWriteOffGLAccountID", null},
        {"J", "Currency", "CurrencyID", 7, "GainLossExchangeGLAccntID", 2},
        {"I", "Company", "CompanyNo", 1, "DfltSalesGLAccountID", 3},
        {"I", "Company", "CompanyNo", 1, "ARInvoiceCopies", 1},
        {"I", "Company", "CompanyNo", 1, "ARInvoiceStyle", 0},
        {"I", "Company", "CompanyNo", 1, "ApplicationVersion", "2024.0"},
        {"I", "Company", "CompanyNo", 1, "BackupOnExit", null},
        {"H", "Bank", "BankID", 1, "BankGLAccountID", 1},
        {"L", "Customer", "CustomerID", 1, "CurrencyID", 7},
        {"L", "Customer", "CustomerID", 2, "CurrencyID", 7},  // the company's default currency
        {"G", "ARPmt", "PaymentID", 1, "CustomerID", 2},
        {"G", "ARPmt", "PaymentID", 1, "Reconciled", true},
        {"C", "ARInv", "ARInvoiceID", 1, "CustomerID", 2},
        {"C", "ARInv", "ARInvoiceID", 1, "CurrencyID", 7},
        {"E", "ARInvDet", "ARInvoiceID;Seq", Keys({1, 1}), "ItemID", 2},
        {"E", "ARInvDet", "ARInvoiceID;Seq", Keys({1, 2}), "ItemID", null},
        {"F", "ARInvPmt", "ARInvoiceID", 1, "WriteOffGLAccountID", 3},
        {"A", "APInv", "APInvoiceID", 1, "CurrencyID", 7},
        {"B", "APInvDet", "APInvoiceID", 1, "GLAccountID", 1},
        {"S", "JVDet", "JVID", 1, "GLAccountID", 3},
        {"S", "JVDet", "JVID", 1, "LineDescription", null},
        {"JV", "JV", "JVID", 1, "Recurring", false},
        {"copy", "CContact", "FirstName", "Bob", "ContactID", 1},
        {"copy", "Vendor", "VendorID", 1, "VendorNo", "V1"},
    };
    for (const Case& c : cases) {
        Variant got = Value(c.table, c.keys, c.values, c.field);
        if (c.expected.IsNull()) {
            EXPECT_TRUE(got.IsNull()) << c.copy << " " << c.table << "." << c.field;
        } else {
            EXPECT_EQ(got.AsString(), c.expected.AsString()) << c.copy << " " << c.table << "." << c.field;
        }
    }
    for (const auto& [id, type, text, expected] : inventory) {
        Variant got = Value("IHist", "IHistID", id, "TransType");
        EXPECT_EQ(got.IsNull() ? "null" : got.AsString(), expected.IsNull() ? "null" : expected.AsString()) << type << text;
    }
    EXPECT_EQ(Current("GLAccnt")->RecordCount(), 3);  // today's chart went
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Old Co");
}

TEST_F(ImportTest, OlderReleaseWithoutInventoryAndTwoEquityAccounts) {
    Layout("GLAccnt", {"RetainedEarnings"}, {}, "GLAccountID");
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "3000"}, {"AccountName", "Capital"}, {"AccountType", 5}},
                     {{"GLAccountID", 2}, {"GLAccount", "3100"}, {"AccountName", "Earnings"}, {"AccountType", 5}}});
    OldCurrencyLayout("GainLossExchangeGLAccount");
    Rows("Currency", {{{"CurrencyID", 7}, {"CurrencyName", "Dollar"}, {"APGLAccount", "3000"},
                       {"APDiscGLAccount", "3000"}, {"ARGLAccount", "3000"}, {"ARDiscGLAccount", "3000"},
                       {"GainLossExchangeGLAccount", "3100"}}});
    Rows("Customer", {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"CurrencyID", 7}}, {{"CustomerID", 2}, {"CustomerNo", "C2"}}});
    Layout("ARInv", {"CurrencyID"}, {}, "ARInvoiceID");
    Rows("ARInv", {{{"ARInvoiceID", 1}, {"CustomerID", 1}}});
    const char* inventory[] = {"Warehse", "IBalance", "IHist", "IReceipt", "IRecDet", "IAdjust", "IAdjDet"};
    for (const char* name : inventory) DropOld(name);

    ASSERT_EQ(RunImport(7), mrOk) << Shown();
    std::vector<QString> warnings = script_.Texts();
    warnings.erase(warnings.begin());
    EXPECT_EQ(warnings, (std::vector<QString>{
        "Warehouse data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Item Balance data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Inventory History data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Inventory Receipts data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Inventory Receipt Detail data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Inventory Adjustments data could not be imported...\nIgnore this message if importing from a version prior to v2.0",
        "Inventory Adjustment Detail data could not be imported...\nIgnore this message if importing from a version prior to v2.0"}));
    for (const char* name : inventory) {
        EXPECT_TRUE(Current((std::string(name) + ".DAT").c_str())->IsEmpty()) << name;
    }
    // N: two equity accounts, so neither is marked (the year-end asks for one).
    EXPECT_FALSE(Value("GLAccnt", "GLAccountID", 1, "RetainedEarnings").AsBoolean());
    EXPECT_FALSE(Value("GLAccnt", "GLAccountID", 2, "RetainedEarnings").AsBoolean());
    // K: the exchange account from its own old field.
    EXPECT_EQ(Value("Currency", "CurrencyID", 7, "GainLossExchangeGLAccntID").AsInteger(), 2);
    EXPECT_EQ(Value("Currency", "CurrencyID", 7, "APGLAccountID").AsInteger(), 1);
    // D: the invoice's currency from its customer.
    EXPECT_EQ(Value("ARInv", "ARInvoiceID", 1, "CurrencyID").AsInteger(), 7);
    // A customer without a currency and without BillToNo is copied as it is.
    EXPECT_TRUE(Value("Customer", "CustomerID", 2, "CurrencyID").IsNull());
    EXPECT_EQ(main->tblCompany->FieldByName("ApplicationVersion")->AsString(), "2024.0");
}

TEST_F(ImportTest, TwoItemsWithOneNumberLeaveTheCompanyAsItWas) {
    Layout("Item", {}, {}, "ItemID");
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    Rows("Item", {{{"ItemID", 1}, {"ItemNo", "W1"}, {"ItemDescription", "One"}, {"SalesGLAccountID", 1}},
                  {{"ItemID", 2}, {"ItemNo", "W1"}, {"ItemDescription", "Two"}, {"SalesGLAccountID", 1}}});
    // The copy an earlier import kept, with a file the company no longer has:
    // this import keeps its own.
    const std::string earlier = NewBeforeImportFolder(folder).toStdString();
    fs::create_directories(earlier);
    std::ofstream(earlier + "/Stale.dat") << "old";
    const QString kept = NewBeforeImportFolder(folder);
    ASSERT_EQ(kept, folder + "/backup/before import 2");
    main->tblCompany->Close();
    CloseSession();
    const auto before = FolderFiles(folder.toStdString());
    main->tblCompany->Open();

    ASSERT_EQ(RunImport(1), mrCancel);
    ASSERT_EQ(script_.Messages().size(), 2u);
    const QString text = script_.Messages()[1].text;
    EXPECT_TRUE(text.startsWith("An error occurred while trying to import data from Item.DAT\n"
                                "This version does not allow duplicate data such as item number, customer number, etc.\n"
                                "See following message for details...\n\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("This must be corrected using the old version of the program before data can be imported."
                              "\n\nNothing was imported: the company's data is as it was before."))
        << text.toStdString();
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
    main->tblCompany->Close();
    CloseSession();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
    // The copy kept before the run stays where the user finds it, the earlier
    // one as it was.
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(kept.toStdString()),
                                           companytest::CopiedFiles(folder.toStdString())),
              "");
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(earlier), std::map<std::string, std::string>{{"Stale.dat", "old"}}),
              "");
}

// The tables that older releases had not yet.
const std::set<std::string> kLackedByOlderReleases = {
    "Users.DAT", "ItemType.DAT", "Warehse.DAT", "IBalance.DAT", "IHist.DAT",    "IReceipt.DAT", "IRecDet.DAT",
    "IAdjust.DAT", "IAdjDet.DAT", "Logo.DAT", "GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT", "VendType.DAT"};

// Pins the emptied table: a table the old folder lacked or couldn't read was
// taken for one an older release had not yet, and the import went on with it
// empty. Each table in turn, missing and then with 21 junk bytes over the
// start of its data file: only a table that an older release truly lacked
// may be missing (told, and left empty); any other stops the import.
TEST_F(ImportTest, EachTableMissingOrDamagedIsToldOrStopsTheImport) {
    main->tblCompany->Close();
    CloseSession();
    auto* dialog = new TfrmImport();
    dialog->TableOld->SetSessionName("Default");
    dialog->TableOld->SetDatabaseName(old.toStdString());
    const auto oldFiles = FolderFiles(old.toStdString());
    for (const char* table : kImportOrder) {
        const std::string name = table;
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(name + (damaged ? " damaged" : " missing"));
            BreakOldTable(name, damaged);
            const bool skipped = !damaged && kLackedByOlderReleases.count(name);
            if (skipped) script_.Answer(mrOk);
            const std::size_t shown = script_.Messages().size();
            std::string stop;
            try {
                dialog->ImportTable(table);
            } catch (const std::exception& e) {
                stop = e.what();
            }
            if (skipped) {
                EXPECT_EQ(stop, "");
                ASSERT_EQ(script_.Messages().size(), shown + 1);
                EXPECT_TRUE(script_.Texts().back().contains(
                    " data could not be imported...\nIgnore this message if importing from a version prior to v"))
                    << script_.Texts().back().toStdString();
            } else {
                EXPECT_EQ(stop.rfind(name + " data could not be imported...\n\n", 0), 0u) << stop;
                EXPECT_EQ(script_.Messages().size(), shown);
            }
            EXPECT_FALSE(dialog->Table1->Active());
            EXPECT_FALSE(dialog->TableOld->Active());
            RestoreOldFolder(oldFiles);
        }
    }
    delete dialog;
}

// A run stopped by a table that can't be read puts the company back byte for
// byte (the import's own examples: GLAccnt and JV missing, GLAccnt with junk
// over its start; a table an older release lacked, damaged; the last table
// every release has, after all the others were replaced). A table an older
// release lacked, missing, lets the run finish with that table empty.
TEST_F(ImportTest, AnImportStoppedByATableThatCantBeReadLeavesTheCompanyAsItWas) {
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    const auto oldFiles = FolderFiles(old.toStdString());
    struct Case {
        std::vector<const char*> tables;
        bool damaged;
    };
    const Case cases[] = {{{"GLAccnt.DAT", "JV.DAT"}, false}, {{"GLAccnt.DAT"}, true}, {{"Users.DAT"}, true},
                          {{"JVDet.DAT"}, false},            {{"VendType.DAT"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tables[0]) + (c.damaged ? " damaged" : " missing"));
        for (const char* table : c.tables) BreakOldTable(table, c.damaged);
        main->tblCompany->Close();
        CloseSession();
        const auto before = FolderFiles(folder.toStdString());
        main->tblCompany->Open();
        const std::size_t shown = script_.Messages().size();
        const bool skipped = !c.damaged && kLackedByOlderReleases.count(c.tables[0]);
        ASSERT_EQ(RunImport(1), skipped ? mrOk : mrCancel) << Shown();
        ASSERT_EQ(script_.Messages().size(), shown + 2) << Shown();
        const QString text = script_.Messages()[shown + 1].text;
        if (skipped) {
            EXPECT_EQ(text, "Vendor Type data could not be imported...\n"
                            "Ignore this message if importing from a version prior to v3.17");
            EXPECT_TRUE(Current(c.tables[0])->IsEmpty());
            EXPECT_EQ(Value("GLAccnt", "GLAccountID", 1, "GLAccount").AsString(), "4000");
        } else {
            EXPECT_TRUE(text.startsWith(QString(c.tables[0]) + " data could not be imported...\n\n"))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith("\n\nNothing was imported: the company's data is as it was before."))
                << text.toStdString();
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
            main->tblCompany->Close();
            CloseSession();
            EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
            main->tblCompany->Open();
        }
        RestoreOldFolder(oldFiles);
    }
}

// A program that dies in the middle of an import leaves the company as it was
// before the import: the next opening puts the kept files back.
TEST_F(ImportTest, AnImportCutOffIsPutBackAtTheNextOpening) {
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    DropOld("Logo");  // its warning comes after every other table was replaced
    main->tblCompany->Close();
    CloseSession();
    const auto before = FolderFiles(folder.toStdString());
    // An earlier import's copy, of other data: the put-back takes the copy
    // its own import kept, which the marker names.
    ASSERT_TRUE(CopyFolderFiles(old + "/*.*", NewBeforeImportFolder(folder)));

    // The other program: answers the confirmation, and dies at the warning.
    struct TDieAtWarning : TMessageService {
        TModalResult Show(const TMessageRequest& request) override {
            if (request.text.contains("could not be imported")) ::_exit(7);
            return mrOk;
        }
        bool InputQuery(const QString&, const QString&, QString&) override { return false; }
        void WaitForModalResult(TForm& form) override { form.SetModalResult(mrCancel); }
    };
    testsupport::ChildProcess other([&] {
        TDieAtWarning die;
        SetMessageService(&die);
        main->tblCompany->Open();
        auto* dialog = new TfrmImport();
        dialog->editDatabaseFrom->setText(old);
        dialog->btnOKClick();
        return 0;
    });
    ASSERT_EQ(other.Join(), 7);
    EXPECT_TRUE(fs::exists(ImportMarkerFile(folder).toStdString()));
    EXPECT_NE(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");

    script_.Answer(mrOk);
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_EQ(script_.Messages()[0].text,
              "An import of data from a previous version into this company was cut off.\n\n"
              "The company's data has been put back as it was before the import.");
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
    main->tblCompany->Close();
    CloseSession();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
}

// Pins the put-back undone by the cut-off run's journal: the kept files were
// copied back and the journal of the table the import was writing left beside
// them, which the table's first open put back over them ("Header information
// corrupt in the table 'GLAccnt'", a table's rows gone). Killed while a
// journal of the import is there (a table being emptied, one being filled),
// or just before one is made, the next opening puts the company back: every
// table opens and holds the rows it held, and no journal is left.
TEST_F(ImportTest, AnImportKilledWhileATablesJournalIsThereIsPutBackWhole) {
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    {
        // The test's own rows of a table no ledger command writes: no right is asked.
        const TWritesUnder fixture = TWritesUnder::Program();
        for (int id = 1; id <= 3; ++id)
            Add(*Current("CusType"), {{"CustomerTypeID", id}, {"TypeName", "Type " + std::to_string(id)}});
    }
    const auto before = companytest::CompanyRows();
    struct Case {
        const char* journal;
        int nth;      // which making of it: a table is emptied with two, filled with one
        bool before;  // killed just before it is made
    } cases[] = {{"GLAccnt.jnl", 3, false}, {"CusType.jnl", 2, false}, {"GLAccnt.jnl", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.journal) + " " + std::to_string(c.nth) + (c.before ? " before" : ""));
        main->tblCompany->Close();
        CloseSession();
        testsupport::ChildProcess importing([&] {
            main->tblCompany->Open();
            companytest::TStopAtJournal stop(folder.toStdString(), c.journal, c.nth, c.before);
            auto* dialog = new TfrmImport();
            dialog->editDatabaseFrom->setText(old);
            script_.Answer(mrOk);
            dialog->btnOKClick();
            return 0;
        });
        ASSERT_EQ(importing.Join(), 128 + SIGKILL);
        EXPECT_EQ(companytest::LeftWriteFiles(folder.toStdString()).empty(), c.before);
        const std::size_t shown = script_.Messages().size();
        script_.Answer(mrOk);
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        ASSERT_EQ(script_.Messages().size(), shown + 1);
        EXPECT_EQ(script_.Messages()[shown].text,
                  "An import of data from a previous version into this company was cut off.\n\n"
                  "The company's data has been put back as it was before the import.");
        EXPECT_TRUE(companytest::LeftWriteFiles(folder.toStdString()).empty());
        EXPECT_EQ(companytest::CompanyRows(), before);
    }
}

// Pins the way back that the message of a marker naming no folder gives: the
// kept folder's name typed into the marker by hand, with the line end an
// editor adds, puts the company back from that folder.
TEST_F(ImportTest, AFolderNameTypedIntoTheMarkerPutsThatFolderBack) {
    main->tblCompany->Close();
    CloseSession();
    ASSERT_TRUE(CopyFolderFiles(folder + "/*.*", NewBeforeImportFolder(folder)));
    // The company's tables as a cut-off import left them: another company's.
    ASSERT_TRUE(CopyFolderFiles(old + "/*.*", folder));
    std::ofstream(ImportMarkerFile(folder).toStdString()) << "before import\n";
    script_.Answer(mrOk);
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_TRUE(script_.Messages()[0].text.endsWith("put back as it was before the import."));
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
    EXPECT_FALSE(fs::exists(ImportMarkerFile(folder).toStdString()));
}

// Pins the put-back that chose a folder by itself: a marker made but left
// empty (the program, or the power, gone before its bytes reached the disk)
// read as "before import", so the next opening copied an older import's copy
// over the company. A marker is written through before any table changes, so
// an empty one goes with a word and the company opens as it is; a marker that
// names no folder puts nothing back and keeps the company closed.
TEST_F(ImportTest, AMarkerLeftEmptyOrUnreadableChoosesNoFolder) {
    struct Case {
        const char* what;
        std::string marker;  // the bytes the dying program left
        bool opens;
        const char* said;    // the start of the message
        bool markerStays;
    } cases[] = {
        {"empty", "", true,
         "An import of data from a previous version into this company was cut off before it changed any data", false},
        {"no folder's name", std::string("\0\0\x07junk", 7), false, "Error opening database", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main->tblCompany->Close();
        CloseSession();
        // An earlier import's copy, of other data, in "before import".
        ASSERT_TRUE(CopyFolderFiles(old + "/*.*", NewBeforeImportFolder(folder)));
        const auto before = FolderFiles(folder.toStdString());
        // The program dies holding the marker it has just made.
        testsupport::ChildProcess dying([&] {
            const vovida::TFileHandle marker =
                vovida::CreateDiskFile(vovida::Utf8ToAnsi(ImportMarkerFile(folder).toStdString()), false, false);
            if (marker == vovida::kInvalidFileHandle) return 1;
            if (!c.marker.empty()) vovida::WriteDiskFile(marker, c.marker.data(), static_cast<std::int32_t>(c.marker.size()));
            ::_exit(7);
        });
        ASSERT_EQ(dying.Join(), 7);
        const std::size_t shown = script_.Messages().size();
        script_.Answer(mrOk);
        EXPECT_EQ(main->OpenCompany(QString(), folder), c.opens);
        ASSERT_EQ(script_.Messages().size(), shown + 1);
        EXPECT_TRUE(script_.Messages()[shown].text.startsWith(c.said)) << script_.Messages()[shown].text.toStdString();
        EXPECT_EQ(fs::exists(ImportMarkerFile(folder).toStdString()), c.markerStays);
        if (main->tblCompany->Active()) {
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
            main->tblCompany->Close();
        }
        CloseSession();
        fs::remove(ImportMarkerFile(folder).toStdString());
        auto after = FolderFiles(folder.toStdString());
        // The company's own files as they were: nothing was copied over them.
        EXPECT_EQ(testsupport::FilesDifference(after, before), "");
        fs::remove_all((folder + "/backup").toStdString());
        main->tblCompany->Open();
    }
}

// Pins "before import 6" taken without a word after an import was killed
// while it copied into "before import 5": the hidden files a copy writes
// (".name.copy<pid>.tmp") go when their program is gone, and a folder passed
// over for what a copy left is said.
TEST_F(ImportTest, WhatACopyCutOffLeftInABeforeImportFolderIsCleanedOrSaid) {
    testsupport::ChildProcess gone([] { return 0; });
    ASSERT_EQ(gone.Join(), 0);
    const std::string dead = std::to_string(gone.pid()), alive = std::to_string(::getpid());
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in "before import 2"
        const char* taken;
        const char* note;  // a part of the note; empty: no note
    } cases[] = {
        {"hidden files of a program gone", {".Company.dat.copy" + dead + ".tmp", ".GLAccnt.dat.copy" + dead + ".tmp"},
         "before import 2", ""},
        {"an unfinished copy", {"Company.dat", ".GLAccnt.dat.copy" + dead + ".tmp"}, "before import 3",
         "'before import 2' holds an unfinished copy"},
        {"a copy still being made", {".Company.dat.copy" + alive + ".tmp"}, "before import 3",
         "'before import 2' holds files being copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string backup = folder.toStdString() + "/backup";
        fs::create_directories(backup + "/before import");
        std::ofstream(backup + "/before import/Company.dat") << "kept";
        fs::create_directories(backup + "/before import 2");
        for (const std::string& file : c.files) std::ofstream(backup + "/before import 2/" + file) << "part";
        QString note;
        EXPECT_EQ(NewBeforeImportFolder(folder, &note), folder + "/backup/" + c.taken);
        if (std::string(c.note).empty()) {
            EXPECT_EQ(note, "");
            EXPECT_TRUE(fs::is_empty(backup + "/before import 2"));
        } else {
            EXPECT_TRUE(note.contains(c.note)) << note.toStdString();
        }
        fs::remove_all(backup);
    }
}

// Pins an old folder the disk spells decomposed, typed composed: "The
// specified folder does not exist."
TEST_F(ImportTest, AnOldFolderTheDiskSpellsDecomposedIsFound) {
    const QString decomposed = QString::fromStdString(home_.file("Donne\xCC\x81" "es anciennes"));
    fs::rename(old.toStdString(), decomposed.toStdString());
    old = QString::fromStdString(home_.file("Donn\xC3\xA9" "es anciennes"));
    ASSERT_FALSE(fs::exists(old.toStdString()));
    ASSERT_EQ(RunImport(), mrOk) << Shown();
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Old Co");
    EXPECT_FALSE(fs::exists(old.toStdString()));
}

// While an import runs (its marker held), the company does not open.
TEST_F(ImportTest, ACompanyBeingImportedDoesNotOpen) {
    main->tblCompany->Close();
    CloseSession();
    const vovida::TFileHandle marker =
        vovida::CreateDiskFile(vovida::Utf8ToAnsi(ImportMarkerFile(folder).toStdString()), false, false);
    ASSERT_NE(marker, vovida::kInvalidFileHandle);
    script_.Answer(mrOk);
    EXPECT_FALSE(main->OpenCompany(QString(), folder));
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_TRUE(script_.Messages()[0].text.contains("is being imported into this company"));
    vovida::CloseAndDeleteDiskFile(marker);
}

// Pins the restore that left the company's own data nowhere: an import from
// another company's backup asked only "This will delete current data...", and
// a second import emptied the one copy kept of the data the first replaced.
// The question names the company in the backup, the company it replaces and
// the folder where the replaced data is kept; each import keeps its own copy.
TEST_F(ImportTest, ImportingAnotherCompanysBackupTwiceKeepsTheFirstCompanysData) {
    Rows("GLAccnt", {{{"GLAccountID", 1}, {"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}}});
    main->tblCompany->Close();
    CloseSession();
    const auto acme = companytest::CopiedFiles(folder.toStdString());
    main->tblCompany->Open();
    struct Case {
        const char* current;  // the open company's name before the import
        const char* kept;     // where its data is kept
    };
    const Case cases[] = {{"Acme Ltd", "before import"}, {"Old Co", "before import 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::size_t shown = script_.Messages().size();
        ASSERT_EQ(RunImport(), mrOk) << Shown();
        ASSERT_EQ(script_.Messages().size(), shown + 1) << Shown();
        const QString kept = folder + "/backup/" + c.kept;
        EXPECT_EQ(script_.Messages()[shown].text,
                  "This will delete current data and import old data...\n\nThe data of this company ('" +
                      QString(c.current) + "') is replaced by the data of the company 'Old Co' in '" + old +
                      "'. This company's data as it is now is kept in '" + kept + "'.\n\nDo you want to continue?");
        EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Old Co");
        EXPECT_EQ(Value("GLAccnt", "GLAccountID", 1, "GLAccount").AsString(), "4000");
    }
    // Acme's data, byte for byte, where the first question said.
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString() + "/backup/before import"), acme), "");
    EXPECT_FALSE(fs::exists(ImportMarkerFile(folder).toStdString()));
}

TEST_F(ImportTest, ChecksBeforeAnythingIsRead) {
    // A copy of the old folder whose company is a sample company.
    const QString sample = QString::fromStdString(home_.file("sample"));
    fs::copy(old.toStdString(), sample.toStdString());
    {
        auto company = Old("Company");
        company->SetDatabaseName(sample.toStdString());
        company->Open();
        company->Edit();
        company->FieldByName("CompanyName")->SetAsString("Sample Data Inc");
        company->Post();
    }
    const QString tip = "Tip: To reset the sample data you can delete the database folder and it will be rebuilt";
    struct Case {
        QString typed;
        QString refusal;
    };
    const Case cases[] = {
        {QString(), "Database folder name must be entered"},
        {folder, "Database to import from cannot be current database"},
        {"/ab", "Database folder name invalid"},
        {QString::fromStdString(home_.file("Старые")), "Database folder name: the folder 'Старые' must contain only letters, digits and signs of Western European languages: other characters can't be kept."},
        {QString::fromStdString(home_.file("none")), "The specified folder does not exist"},
        {sample, "You cannot import from the Sample Data company.\n\n" + tip},
    };
    const auto before = FolderFiles(folder.toStdString());
    for (const Case& c : cases) {
        auto* dialog = new TfrmImport();
        dialog->editDatabaseFrom->setText(c.typed);
        QString refusal;
        try {
            dialog->btnOKClick();
        } catch (const std::exception& e) {
            refusal = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(refusal, c.refusal) << c.typed.toStdString();
        EXPECT_EQ(dialog->ModalResult(), mrNone);
        delete dialog;
    }
    // Cancel at the confirmation closes with Cancel and changes nothing.
    auto* dialog = new TfrmImport();
    dialog->editDatabaseFrom->setText(old);
    script_.Answer(mrCancel);
    dialog->btnOKClick();
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
    delete dialog;
    // Another window showing: refused after the confirmation, the company open.
    auto* other = new TForm(QStringLiteral("frmGLAccounts"));
    other->show();
    dialog = new TfrmImport();
    dialog->editDatabaseFrom->setText(old);
    script_.Answer(mrOk);
    QString refusal;
    try {
        dialog->btnOKClick();
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(refusal, "All forms must be closed before running this option");
    EXPECT_TRUE(main->tblCompany->Active());
    delete dialog;
    delete other;
    main->tblCompany->Close();
    CloseSession();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
    EXPECT_FALSE(fs::exists(folder.toStdString() + "/backup"));
}

}  // namespace
}  // namespace ostrel

