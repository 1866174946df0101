// Damaged company tables as the bookkeeper meets them: at the open (Users and
// Company), in Pack/Repair's counts and names, and in the advice a window
// gives. Each test's first line says which fault it pins.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <fstream>
#include <limits>

#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "companydb/tests/folder_files.h"
#include "shell/company_form.h"
#include "shell/tests/company_test_fixture.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/os_layer.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

using companytest::FolderFiles;

// The layout of a data file's bytes: where slot n and a field's value are.
struct TDataBytes {
    std::string Bytes;
    std::size_t RecordSize() const { return vovida::GetLE16(At(45)); }
    std::size_t FieldCount() const { return vovida::GetLE16(At(47)); }
    std::size_t Slot(std::size_t n) const { return 512 + 768 * FieldCount() + (n - 1) * RecordSize(); }
    std::size_t Slots() const { return (Bytes.size() - Slot(1)) / RecordSize(); }
    // The offset of the field's null flag within a record.
    std::size_t FieldAt(const std::string& name) const {
        for (std::size_t n = 0; n < FieldCount(); ++n) {
            const std::uint8_t* def = At(512 + 768 * n);
            if (std::string(reinterpret_cast<const char*>(def + 3), def[2]) == name) return vovida::GetLE16(def + 172);
        }
        ADD_FAILURE() << "no field " << name;
        return 0;
    }
    // Stores the record's hash anew, as the engine computes it for a table
    // without BLOB fields.
    void Rehash(std::size_t n) {
        const vovida::TMD5Digest digest = vovida::DigestBufferMD5(At(Slot(n) + 25), RecordSize() - 25);
        std::copy(digest.begin(), digest.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Slot(n) + 9));
    }
    void Add32(std::size_t at, std::int32_t by) {
        vovida::PutLE32(reinterpret_cast<std::uint8_t*>(Bytes.data()) + at, vovida::GetLE32(At(at)) + static_cast<std::uint32_t>(by));
    }
    const std::uint8_t* At(std::size_t at) const { return reinterpret_cast<const std::uint8_t*>(Bytes.data()) + at; }
};

class DamagedTablesTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        RegisterMaintenanceWindows();
    }
    // A company of Rows accounts, closed, with the users given.
    QString MakeAccounts(const std::string& name, int rows, std::initializer_list<TUser> users = {}) {
        const QString company = MakeCompany(name, "Acme Ltd", "2024.0", users);
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        Append("GLAccnt.DAT", rows, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("GLAccount")->SetAsString(std::to_string(10000 + 10 * i));
            t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(i));
            t.FieldByName("AccountType")->SetAsInteger(1 + i % 5);
        });
        CloseSession();
        return company;
    }
    std::string File(const QString& company, const std::string& name) {
        return vovida::ResolveFileName(company.toStdString() + "/" + name);
    }
    TDataBytes Data(const QString& company, const std::string& table) {
        return {FolderFiles(company.toStdString()).at(table + ".dat")};
    }
    void Write(const QString& company, const std::string& name, const std::string& bytes) {
        std::ofstream(File(company, name), std::ios::binary | std::ios::trunc) << bytes;
    }
    void ZeroIndexHeader(const QString& company, const std::string& table) {
        std::string bytes = FolderFiles(company.toStdString()).at(table + ".idx");
        std::fill_n(bytes.begin(), 512, '\0');
        Write(company, table + ".idx", bytes);
    }
    // Runs Pack/Repair on the open company; its report.
    std::string Pack() {
        auto* pack = new TfrmPack();
        script_.Answer(mrOk);
        RunGuarded([&] { pack->btnOKClick(); });
        delete pack;
        return script_.Messages().empty() ? std::string() : script_.Messages().back().text.toStdString();
    }
    int Count(const char* table) {
        std::unique_ptr<TVOVIDATable> t(NewCompanyTable(nullptr, "counted", table));
        t->Open();
        return t->RecordCount();
    }
    bool Enabled(const char* name) { return main->findChild<QAction*>(name)->isEnabled(); }
    bool ToolbarEnabled() { return main->findChild<QToolButton*>("btnJVs")->isEnabled(); }
};

// Pack/Repair counted a record lost to its status byte as kept ("0 records
// dropped"), and a raised counter as records cut off: each record lost is
// counted and named whatever the way, and a raised count drops nothing. With
// the index lost too, the slot's own bytes still tell (the status byte counted).
TEST_F(DamagedTablesTest, PackCountsAndNamesEveryRecordLostAndNoneForARaisedCounter) {
    enum TDamage { StatusDeleted, StatusUnknownNoIndex, StatusDeletedNoIndex, NextSlotRaised, CountRaised,
                   CountRaisedNoIndex, Cut, CutNoIndex };
    const struct {
        TDamage Damage;
        int Dropped;
        const char* Named;
    } cases[] = {
        {StatusDeleted, 1, "Record # 37 (GLAccountID 37, AccountName Account 36, GLAccount 10360) was lost: its "
                           "status byte was damaged (it read as not in use)."},
        {StatusUnknownNoIndex, 1, "Record # 37 (GLAccountID 37, AccountName Account 36, GLAccount 10360) was lost"},
        {StatusDeletedNoIndex, 1, "Record # 37 (GLAccountID 37, AccountName Account 36, GLAccount 10360) was lost"},
        {NextSlotRaised, 0, nullptr},
        {CountRaised, 0, nullptr},
        {CountRaisedNoIndex, 0, nullptr},
        {Cut, 2, "Records # 119 to 120 were cut off the end of the file."},
        {CutNoIndex, 2, "Records # 119 to 120 were cut off the end of the file."},
    };
    constexpr int kRows = 120;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damage);
        const QString company = MakeAccounts("status" + std::to_string(++n), kRows);
        TDataBytes data = Data(company, "GLAccnt");
        switch (c.Damage) {
            case StatusDeleted:
            case StatusDeletedNoIndex: data.Bytes[data.Slot(37)] = 1; break;
            case StatusUnknownNoIndex: data.Bytes[data.Slot(37)] = 7; break;
            case NextSlotRaised: data.Add32(29, 5); break;
            case CountRaised:
            case CountRaisedNoIndex: data.Add32(41, 5); break;
            case Cut:
            case CutNoIndex: data.Bytes.resize(data.Bytes.size() - data.RecordSize() - 10); break;
        }
        Write(company, "GLAccnt.dat", data.Bytes);
        if (c.Damage == StatusUnknownNoIndex || c.Damage == StatusDeletedNoIndex || c.Damage == CountRaisedNoIndex ||
            c.Damage == CutNoIndex)
            ZeroIndexHeader(company, "GLAccnt");
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        const std::string report = Pack();
        SCOPED_TRACE(report);
        int kept = -1;
        EXPECT_NO_THROW(kept = Count("GLAccnt.DAT"));
        EXPECT_EQ(kept, kRows - c.Dropped);
        const std::string line = "\n\nGLAccnt: repaired, " + std::to_string(kept) + " records kept, " +
                                 std::to_string(c.Dropped) + (c.Dropped == 1 ? " record dropped." : " records dropped.");
        EXPECT_NE(report.find(line), std::string::npos) << line;
        if (c.Named) {
            EXPECT_NE(report.find(c.Named), std::string::npos) << c.Named;
        }
        EXPECT_EQ(report.find("cut off") != std::string::npos, c.Damage == Cut || c.Damage == CutNoIndex);
        main->tblCompany->Close();
        CloseSession();
    }
}

// The record whose value can't be read as its type (a float that isn't a
// number, with a sound checksum) was kept by the repair: it is left out and
// named. The raised record count that calls the repair drops nothing more.
TEST_F(DamagedTablesTest, PackLeavesOutARecordWhoseValueCantBeRead) {
    const QString company = MakeCompany("nan");
    main->VOVIDADatabase1->SetDirectory(company.toStdString());
    Append("JVDet.DAT", 20, [](TVOVIDATable& t, int i) {
        t.FieldByName("JVID")->SetAsInteger(1 + i / 2);
        t.FieldByName("Seq")->SetAsInteger(1 + i % 2);
        t.FieldByName("GLAccountID")->SetAsInteger(1);
        t.FieldByName("GLAmount")->SetAsFloat(i % 2 ? -5 : 5);
    });
    CloseSession();
    TDataBytes data = Data(company, "JVDet");
    const std::size_t amount = data.Slot(7) + data.FieldAt("GLAmount") + 1;
    vovida::PutLEDouble(reinterpret_cast<std::uint8_t*>(data.Bytes.data()) + amount,
                        std::numeric_limits<double>::quiet_NaN());
    data.Rehash(7);
    data.Add32(41, 1);
    Write(company, "JVDet.dat", data.Bytes);
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    const std::string report = Pack();
    EXPECT_NE(report.find("\n\nJVDet: repaired, 19 records kept, 1 record dropped."), std::string::npos) << report;
    EXPECT_NE(report.find("The record at place 7 in key order held values that can't be read."), std::string::npos)
        << report;
    EXPECT_EQ(Count("JVDet.DAT"), 19);
}

// An index file the engine made anew with its default index alone (the file
// was missing when a window opened the table) opened "sound", and every window
// asking for one of the table's indexes failed: it is made anew with the
// schema's indexes.
TEST_F(DamagedTablesTest, PackMakesAnIndexWithoutTheSchemasIndexesAnew) {
    const QString company = MakeCompany("index");
    fs::remove(File(company, "JV.idx"));
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    {
        std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
        jv->Open();  // the engine makes the file with its default index
        jv->Close();
    }
    const std::string report = Pack();
    EXPECT_NE(report.find("JV.idx did not hold the table's indexes: it was made anew from the records."),
              std::string::npos)
        << report;
    std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
    jv->SetIndexName("PeriodJVNumberDESC");
    EXPECT_NO_THROW(jv->Open());
}

// Account notes cut short by a BLOB file cut in half were lost with "0
// dropped" and no word: each note not kept whole is named by account with
// what was kept.
TEST_F(DamagedTablesTest, PackNamesNotesItCouldNotKeepWholeByAccount) {
    const QString company = MakeAccounts("notes", 10);
    main->VOVIDADatabase1->SetDirectory(company.toStdString());
    const std::size_t lengths[] = {2000, 40000, 30000};
    {
        std::unique_ptr<TVOVIDATable> accounts(NewCompanyTable(nullptr, "tblGLAccnt", "GLAccnt.DAT"));
        accounts->Open();
        for (const std::size_t length : lengths) {
            accounts->Edit();
            accounts->FieldByName("Notes")->SetAsString(std::string(length, 'n'));
            accounts->Post();
            accounts->Next();
        }
        accounts->Close();
    }
    CloseSession();
    std::string blob = FolderFiles(company.toStdString()).at("GLAccnt.blb");
    blob.resize(blob.size() / 2);
    Write(company, "GLAccnt.blb", blob);
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    const std::string report = Pack();
    EXPECT_NE(report.find("\n\nGLAccnt: repaired, 10 records kept, 0 records dropped."), std::string::npos) << report;
    std::unique_ptr<TVOVIDATable> accounts(NewCompanyTable(nullptr, "tblGLAccnt", "GLAccnt.DAT"));
    accounts->Open();
    int whole = 0, named = 0;
    for (const std::size_t length : lengths) {
        const std::string note = accounts->FieldByName("Notes")->AsString();
        const std::string name = "The Notes of account " + accounts->FieldByName("GLAccount")->AsString() + " " +
                                 accounts->FieldByName("AccountName")->AsString() + " could not be read whole: ";
        if (note == std::string(length, 'n')) {
            ++whole;
            EXPECT_EQ(report.find(name), std::string::npos) << name;
        } else {
            ++named;
            const std::string what = note.empty() ? std::string("it was lost")
                                                  : std::to_string(note.size()).substr(0, 1);
            EXPECT_NE(report.find(name + (note.empty() ? what : std::string())), std::string::npos) << name << report;
        }
        accounts->Next();
    }
    // The first note lies whole in the half kept; the last doesn't.
    EXPECT_GE(whole, 1);
    EXPECT_GE(named, 1);
}

// A damaged Users table opened the company with every command enabled and no
// login: an index made anew at the open lets the login be asked; data that
// can't be read leaves Pack/Repair alone, and the login is asked once it ran.
TEST_F(DamagedTablesTest, ADamagedUsersTableNeverOpensTheCompanyWithoutALogin) {
    const QString company = MakeCompany("users", "Acme Ltd", "2024.0", {{"boss", "pw", true, false}});
    for (const bool dataDamaged : {false, true}) {
        SCOPED_TRACE(dataDamaged);
        if (dataDamaged) {
            TDataBytes data = Data(company, "Users");
            data.Add32(41, 1);
            Write(company, "Users.dat", data.Bytes);
        } else {
            ZeroIndexHeader(company, "Users");
        }
        script_.Answer(mrOk);  // what was mended, or that only Pack/Repair is left
        if (!dataDamaged) script_.OnModal(Login("boss", "pw"));
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        const bool loggedIn = main->LoginUser();
        main->EnableCompanyCommands(loggedIn);
        const QString told = script_.Texts().back();
        if (!dataDamaged) {
            EXPECT_TRUE(loggedIn);
            EXPECT_TRUE(told.startsWith("Users.idx was damaged (not of another version): it was made anew from the "
                                        "records.\nThe damaged original is kept as Users.ibk."))
                << told.toStdString();
            EXPECT_TRUE(ToolbarEnabled());
        } else {
            EXPECT_FALSE(loggedIn);
            EXPECT_TRUE(told.startsWith("The Users table of this company can't be read:")) << told.toStdString();
            EXPECT_FALSE(ToolbarEnabled());
            EXPECT_FALSE(Enabled("mnuYourCompany"));
            EXPECT_TRUE(Enabled("mnuPackRepair"));
            // Every other command is refused, even when run another way.
            script_.Answer(mrOk);
            main->mnuJVsClick();
            EXPECT_EQ(Application().FindForm(QStringLiteral("frmJVs")), nullptr);
            EXPECT_TRUE(script_.Texts().back().startsWith("No one is logged in")) << script_.Texts().back().toStdString();
            // Pack/Repair repairs it; the login is asked then.
            script_.OnModal([](TForm& form) { static_cast<TfrmPack&>(form).btnOK->click(); });
            script_.Answer(mrOk);
            script_.OnModal(Login("boss", "pw"));
            main->mnuPackRepairClick();
            EXPECT_NE(script_.Texts().back().toStdString().find("\n\nUsers: repaired, 1 record kept, 0 records dropped."),
                      std::string::npos)
                << script_.Texts().back().toStdString();
            EXPECT_TRUE(ToolbarEnabled());
            EXPECT_TRUE(Enabled("mnuYourCompany"));
        }
        EXPECT_EQ(main->CurrentUserName, "boss");
        main->tblCompany->Close();
        CloseSession();
    }
}

// A login that failed with an error (or was never asked) left the open
// company with the last company's state: its commands enabled and every
// access passing. Until a user is logged in to the company opened, its
// commands stay disabled and every access is checked.
TEST_F(DamagedTablesTest, NoCommandOfACompanyNobodyIsLoggedInTo) {
    const QString open = MakeCompany("open");
    const QString secure = MakeCompany("secure", "Secure Ltd", "2024.0", {{"boss", "pw", true, false}});
    ASSERT_TRUE(main->OpenCompany(QString(), open));
    ASSERT_TRUE(main->LoginUser());  // no users: no login, every access passes
    main->EnableCompanyCommands(true);
    EXPECT_TRUE(ToolbarEnabled());
    ASSERT_TRUE(main->OpenCompany(QString(), secure));
    main->EnableCompanyCommands(true);
    EXPECT_FALSE(ToolbarEnabled());
    EXPECT_FALSE(Enabled("mnuPackRepair"));
    script_.Answer(mrOk);
    main->mnuJVsClick();
    ASSERT_EQ(script_.Texts().size(), 1u);
    EXPECT_EQ(script_.Texts().back(), " is not allowed access to JVs.");
}

// A damaged Company table locked the bookkeeper out, and a zeroed record was
// "created by a different version": its index is made anew at the open, a
// record that can't be read is repaired there and named as damage, and a lost
// record is entered again with one message (nothing said of typing nobody did).
TEST_F(DamagedTablesTest, ADamagedCompanyTableIsMendedOrRepairedAtTheOpen) {
    enum TDamage { IndexZeroed, StatusDeleted, RecordZeroed, NotesBlobCut };
    for (const TDamage damage : {IndexZeroed, StatusDeleted, RecordZeroed, NotesBlobCut}) {
        SCOPED_TRACE(damage);
        const QString company = MakeCompany("company" + std::to_string(damage));
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        Append("JV.DAT", 1, [](TVOVIDATable& t, int) { t.FieldByName("JVID")->SetAsInteger(1); });
        if (damage == NotesBlobCut) {
            main->tblCompany->Open();
            main->tblCompany->Edit();
            main->tblCompany->FieldByName("Notes")->SetAsString(std::string(3000, 'n'));
            main->tblCompany->Post();
            main->tblCompany->Close();
        }
        CloseSession();
        if (damage == IndexZeroed) {
            ZeroIndexHeader(company, "Company");
        } else if (damage == NotesBlobCut) {
            // The notes go with the BLOB file: the company opens with the rest.
            std::string blob = FolderFiles(company.toStdString()).at("Company.blb");
            blob.resize(256);
            Write(company, "Company.blb", blob);
        } else {
            TDataBytes data = Data(company, "Company");
            if (damage == StatusDeleted) data.Bytes[data.Slot(1)] = 1;
            else std::fill_n(data.Bytes.begin() + static_cast<std::ptrdiff_t>(data.Slot(1)), data.RecordSize(), '\0');
            Write(company, "Company.dat", data.Bytes);
        }
        // The damage; for the index, what was made anew (a lost record is told
        // once a user is logged in).
        script_.Answer(mrOk);
        if (damage == IndexZeroed || damage == NotesBlobCut) script_.Answer(mrOk);
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        EXPECT_TRUE(main->LoginUser());
        const bool lost = damage == StatusDeleted || damage == RecordZeroed;
        if (lost) script_.Answer(mrOk);  // the record lost
        main->EnableCompanyCommands(true);
        const std::vector<QString> texts = script_.Texts();
        std::string all;
        for (const QString& text : texts) all += text.toStdString() + "\n--\n";
        SCOPED_TRACE(all);
        EXPECT_EQ(all.find("different version"), std::string::npos);
        EXPECT_EQ(all.find("typed here"), std::string::npos);
        EXPECT_TRUE(ToolbarEnabled());
        EXPECT_TRUE(Enabled("mnuPackRepair"));
        if (damage == IndexZeroed) {
            EXPECT_NE(all.find("Company.idx was damaged (not of another version): it was made anew from the records."),
                      std::string::npos);
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
            EXPECT_TRUE(LostCompanyRecordRefusal().empty());
        } else if (damage == NotesBlobCut) {
            EXPECT_NE(all.find("Company: repaired, 1 record kept, 0 records dropped."), std::string::npos);
            EXPECT_NE(all.find("The Notes of the Company record of CompanyNo 1, CompanyName Acme Ltd, FiscalYear 2024 "
                               "could not be read whole: "),
                      std::string::npos);
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
            EXPECT_EQ(main->tblCompany->FieldByName("Notes")->AsString(), "");
            EXPECT_TRUE(LostCompanyRecordRefusal().empty());
        } else {
            EXPECT_TRUE(texts.back().startsWith("The company record in the Company table was lost to damage"));
            EXPECT_NE(all.find("Company: repaired, 0 records kept, 1 record dropped."), std::string::npos);
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), kLostCompanyName);
            EXPECT_TRUE(main->tblCompany->FieldByName("FiscalYear")->IsNull());
            EXPECT_FALSE(LostCompanyRecordRefusal().empty());
            auto* window = dynamic_cast<TfrmCompany*>(Application().FindForm(QStringLiteral("frmCompany")));
            ASSERT_NE(window, nullptr);
            // The year is typed in and saved: the company is whole again.
            window->tblCompany->Edit();
            window->tblCompany->FieldByName("CompanyName")->SetAsString("Acme Ltd");
            window->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2026);
            window->btnOKClick();
            EXPECT_TRUE(LostCompanyRecordRefusal().empty());
            EXPECT_EQ(script_.Texts().size(), texts.size()) << "a message while the year was entered";
        }
        main->CloseCompanyForms();
        CloseSession();
    }
}

// Pack/Repair stopped at "No one else can be using" when the Company table
// itself was damaged: the exclusive open of its data file proves it, and the
// pack repairs it.
TEST_F(DamagedTablesTest, PackRunsOnADamagedCompanyTable) {
    const QString company = MakeCompany("pack");
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    main->tblCompany->Close();
    ZeroIndexHeader(company, "Company");
    const std::string report = Pack();
    EXPECT_NE(report.find("Pack/Repair finished: 54 of 54 tables packed."), std::string::npos) << report;
    EXPECT_NE(report.find("\n\nCompany: repaired, 1 record kept, 0 records dropped.\nCompany.idx was damaged"),
              std::string::npos)
        << report;
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
}

// A window that met a damaged table was told to restore the backup, or got the
// engine's message alone, where Pack/Repair mends the damage: the advice
// follows what Pack/Repair can do with the table's files.
TEST_F(DamagedTablesTest, AWindowThatMeetsADamagedTableIsToldWhatHelps) {
    enum TDamage { IndexRemoved, CountRaised, IndexBytes, BlobRemovedWithNotes };
    const struct {
        TDamage Damage;
        const char* Table;
        const char* Index;   // the index the window asks for
        const char* Advice;  // kPackRepair when Pack/Repair can mend it
    } cases[] = {
        {IndexRemoved, "JV", "PeriodJVNumberDESC", nullptr},
        {CountRaised, "GLAccnt", "", nullptr},
        {IndexBytes, "GLAccnt", "GLAccount", nullptr},
        {BlobRemovedWithNotes, "GLAccnt", "",
         "Pack/Repair can't repair this table: GLAccnt.blb is missing and records refer to data in it. The table's "
         "files are left as they are. Restore the company from its last backup."},
    };
    const std::string kPackRepair = "\n\nRun File > General > Pack/Repair: it repairs a damaged table header";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damage);
        const QString company = MakeAccounts("advice" + std::to_string(++n), 300);
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        Append("JV.DAT", 300, [](TVOVIDATable& t, int i) {
            t.FieldByName("JVID")->SetAsInteger(1 + i);
            t.FieldByName("JVNumber")->SetAsInteger(1001 + i);
            t.FieldByName("GLYear")->SetAsInteger(2024);
            t.FieldByName("GLPeriod")->SetAsInteger(1 + i % 12);
        });
        if (c.Damage == BlobRemovedWithNotes) {
            std::unique_ptr<TVOVIDATable> accounts(NewCompanyTable(nullptr, "tblGLAccnt", "GLAccnt.DAT"));
            accounts->Open();
            accounts->Edit();
            accounts->FieldByName("Notes")->SetAsString("A note");
            accounts->Post();
        }
        CloseSession();
        const std::string table = c.Table;
        switch (c.Damage) {
            case IndexRemoved: fs::remove(File(company, table + ".idx")); break;
            case CountRaised: {
                TDataBytes data = Data(company, table);
                data.Add32(41, 5);
                Write(company, table + ".dat", data.Bytes);
                break;
            }
            case IndexBytes: {
                std::string bytes = FolderFiles(company.toStdString()).at(table + ".idx");
                std::fill_n(bytes.begin() + 25088 + 4096 + 20, 64, '\xA5');
                Write(company, table + ".idx", bytes);
                break;
            }
            case BlobRemovedWithNotes: fs::remove(File(company, table + ".blb")); break;
        }
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        script_.Answer(mrOk);
        RunGuarded([&] {
            std::unique_ptr<TVOVIDATable> window(NewCompanyTable(nullptr, "tblWindow", (table + ".DAT").c_str()));
            if (*c.Index) window->SetIndexName(c.Index);
            window->Open();
            for (window->First(); !window->Eof(); window->Next()) {
            }
        });
        ASSERT_FALSE(script_.Texts().empty());
        const std::string shown = script_.Texts().back().toStdString();
        EXPECT_EQ(shown.rfind("VOVIDA Engine Error # ", 0), 0u) << shown;
        EXPECT_NE(shown.find(c.Advice ? std::string("\n\n") + c.Advice : kPackRepair), std::string::npos) << shown;
        main->tblCompany->Close();
        CloseSession();
    }
}

}  // namespace
}  // namespace ostrel
