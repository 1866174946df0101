// Damaged company tables as the bookkeeper meets them: at the open (Users and
// Company), in Pack/Repair's counts and names, and in the advice a window
// gives. Each test's first line says which fault it pins.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "companydb/tests/folder_files.h"
#include "companydb/tests/journal_kills.h"
#include "companydb/kept_users.h"
#include "tests/support/child_process.h"
#include "shell/company_form.h"
#include "storage/components/query_component.h"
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
    // A company of two users: boss, who may use Security and Pack/Repair
    // only, and clerk, who may use JVs only.
    QString MakeSecured(const std::string& name) {
        const QString company = MakeCompany(name, "Acme Ltd", "2024.0", {{"boss", "pw", true}, {"clerk", "ck"}});
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblRights", "Users.DAT"));
        users->Open();
        for (users->First(); !users->Eof(); users->Next()) {
            const bool boss = users->FieldByName("UserName")->AsString() == "boss";
            users->Edit();
            users->FieldByName("PackRepair")->SetAsBoolean(boss);
            users->FieldByName("JVs")->SetAsBoolean(!boss);
            users->Post();
        }
        users->Close();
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

// Pins Pack/Repair naming every sound GL Totals row as "not in the index ... a
// deleted record comes back" when the table's index file was missing, left
// empty by an open that failed (GL Totals' window opened on it), or empty of
// any key: only an index that held others tells of a record left out of it.
// The index is made anew, every row kept, none named.
TEST_F(DamagedTablesTest, PackNamesNoRecordOfAnIndexMissingOrEmptyAsComeBack) {
    enum TIndex { Missing, LeftByAFailedOpen, EmptyOfKeys };
    const QString empty = MakeCompany("empty");
    for (const TIndex index : {Missing, LeftByAFailedOpen, EmptyOfKeys}) {
        SCOPED_TRACE(index);
        const QString company = MakeAccounts("index" + std::to_string(index), 42);
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        Append("GLActual.DAT", 42, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("GLYear")->SetAsInteger(2024);
            t.FieldByName("ActualBudget")->SetAsString("A");
        });
        CloseSession();
        fs::remove(File(company, "GLActual.idx"));
        if (index == EmptyOfKeys) fs::copy_file(File(empty, "GLActual.idx"), company.toStdString() + "/GLActual.idx");
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        if (index == LeftByAFailedOpen) {
            // What GL Totals' window reads: the engine makes the index file anew,
            // with its default index alone.
            TVOVIDAQuery totals(nullptr);
            totals.SetSessionName("mySession");
            totals.SetDatabaseName("myDatabase");
            totals.SQL().Add("SELECT g.GLAccount, a.Amount1 FROM GLAccnt g LEFT OUTER JOIN GLActual a ON "
                             "g.GLAccountID = a.GLAccountID");
            try {
                totals.Open();
                totals.Close();
            } catch (const std::exception&) {
            }
            ASSERT_TRUE(fs::exists(File(company, "GLActual.idx")));
        }
        const std::string report = Pack();
        EXPECT_NE(report.find("\n\nGLActual: repaired, 42 records kept, 0 records dropped."), std::string::npos)
            << report;
        EXPECT_EQ(report.find("not in the index"), std::string::npos) << report;
        EXPECT_EQ(Count("GLActual.DAT"), 42);
        main->tblCompany->Close();
        CloseSession();
    }
}

// Pins Pack/Repair naming every line a mixed copy left outside JVDet's index
// (its data file of one day beside its index of the day before) as "a deleted
// record comes back ... delete it again if it was deleted", though none was
// deleted, and a line deleted since, which that index still held, as lost to
// a damaged status byte. Each record is named as its slot shows it: one in
// use that the index lacked is "not in the index", one deleted whose status
// byte reads "in use" again comes back (the slot deleted before it, behind it on
// the deleted-record chain, is no loss), one deleted that the index held stays
// deleted; nothing is dropped.
TEST_F(DamagedTablesTest, PackNamesARecordOutsideItsIndexAsItsSlotShowsIt) {
    auto lines = [](int first) {
        return [first](TVOVIDATable& t, int i) {
            t.FieldByName("JVID")->SetAsInteger(1 + (first + i) / 2);
            t.FieldByName("Seq")->SetAsInteger(1 + (first + i) % 2);
            t.FieldByName("GLAccountID")->SetAsInteger(1);
            t.FieldByName("GLAmount")->SetAsFloat((first + i) % 2 ? -5 : 5);
        };
    };
    // Deletes the line of JVID and Seq from the company's JVDet.
    auto remove = [&](int jvid, int seq) {
        const TWritesUnder fixture = TWritesUnder::Program();
        std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblGone", "JVDet.DAT"));
        table->Open();
        ASSERT_TRUE(table->Locate("JVID;Seq", Variant::Array({Variant(jvid), Variant(seq)}), {}));
        table->Delete();
        table->Close();
    };
    enum TCopy { MixedCopy, DeletedAndBack };
    const struct {
        TCopy Copy;
        int Kept;
        std::vector<std::string> Named;
        std::vector<std::string> Unsaid;
    } cases[] = {
        {MixedCopy,
         8,
         {"Record # 7 (JVID 4, Seq 1) was not in the index: it is kept, and the index holds it now.",
          "Record # 9 (JVID 5, Seq 1) was not in the index: it is kept, and the index holds it now.",
          "Record # 2 was deleted, though the index still held it: it stays deleted."},
         {"comes back", "delete it again", "status byte", "was lost"}},
        {DeletedAndBack,
         5,
         {"Record # 4 (JVID 2, Seq 2) had been deleted and comes back: the status byte of its slot, damaged, reads "
          "it as in use. Check it, and delete it again."},
         {"not in the index", "was lost", "Record # 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Copy);
        const QString company = MakeCompany("outside" + std::to_string(c.Copy));
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        Append("JVDet.DAT", 6, lines(0));
        if (c.Copy == MixedCopy) {
            // The index of the first day, the data file of the next: three
            // lines added and one deleted since.
            CloseSession();
            const std::string firstDay = FolderFiles(company.toStdString()).at("JVDet.idx");
            Append("JVDet.DAT", 3, lines(6));
            remove(1, 2);
            CloseSession();
            Write(company, "JVDet.idx", firstDay);
        } else {
            // Two lines deleted, the later one first on the deleted-record
            // chain: its status byte reads "in use" again, the other's doesn't.
            remove(2, 1);
            remove(2, 2);
            CloseSession();
            TDataBytes data = Data(company, "JVDet");
            ASSERT_EQ(data.Bytes[data.Slot(4)], 1);  // deleted
            data.Bytes[data.Slot(4)] = 0;
            Write(company, "JVDet.dat", data.Bytes);
        }
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        const std::string report = Pack();
        SCOPED_TRACE(report);
        EXPECT_NE(report.find("\n\nJVDet: repaired, " + std::to_string(c.Kept) + " records kept, 0 records dropped."),
                  std::string::npos);
        for (const std::string& named : c.Named) EXPECT_NE(report.find(named), std::string::npos) << named;
        for (const std::string& unsaid : c.Unsaid) EXPECT_EQ(report.find(unsaid), std::string::npos) << unsaid;
        EXPECT_EQ(Count("JVDet.DAT"), c.Kept);
        main->tblCompany->Close();
        CloseSession();
    }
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
            EXPECT_TRUE(told.startsWith("The Users table of this company is damaged:")) << told.toStdString();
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

// A damaged user record granted rights, another table's files over Users
// opened the company with no login, a damaged name locked everyone out with
// "Invalid User Name or Password.", and a damaged company record put a year
// nobody stored in use: each Users and Company record is checked as
// Pack/Repair checks it before a login, a right or a year is taken from it.
// Damage leaves the company open for Pack/Repair alone, with the way back
// told; a company record is repaired at the open. Undamaged controls log in.
TEST_F(DamagedTablesTest, ARecordDamagedInItsBytesIsDamageAtTheLoginAndTheOpen) {
    enum TDamage {
        Sound, BytesInRight, BytesInName, Zeroed, StatusByte, EmptyTablesFiles, TableWithRowsFiles, BitInFiscalYear
    };
    const struct {
        const char* Table;
        TDamage Damage;
    } cases[] = {
        {"Users", Sound},   {"Users", BytesInRight},     {"Users", BytesInName},
        {"Users", Zeroed},  {"Users", StatusByte},       {"Users", EmptyTablesFiles},
        {"Users", TableWithRowsFiles},
        {"Company", Sound}, {"Company", BitInFiscalYear}, {"Company", Zeroed},
        {"Company", EmptyTablesFiles},
    };
    const QString base = MakeSecured("base");
    int n = 0;
    for (const auto& c : cases) {
        const std::string table = c.Table;
        SCOPED_TRACE(table + " " + std::to_string(c.Damage));
        const QString company = QString::fromStdString(home_.file("record" + std::to_string(++n)));
        fs::copy(base.toStdString(), company.toStdString());
        TDataBytes data = Data(company, table);
        const std::size_t boss = data.Slot(1);  // boss's record, the first
        switch (c.Damage) {
            case Sound: break;
            case BytesInRight:
                std::fill_n(data.Bytes.begin() + static_cast<std::ptrdiff_t>(boss + data.FieldAt("GLAccounts")), 8, '\xA5');
                break;
            case BytesInName:
                std::fill_n(data.Bytes.begin() + static_cast<std::ptrdiff_t>(boss + data.FieldAt("UserName") + 1), 4, '\xA5');
                break;
            case Zeroed: std::fill_n(data.Bytes.begin() + static_cast<std::ptrdiff_t>(boss), data.RecordSize(), '\0'); break;
            case StatusByte: data.Bytes[boss] = 7; break;  // read as not in use, the index holds it
            case BitInFiscalYear: data.Bytes[boss + data.FieldAt("FiscalYear") + 1] ^= 0x08; break;
            case EmptyTablesFiles:
            case TableWithRowsFiles: {
                // Another table's data and index files copied over the table's.
                const std::string other = c.Damage == EmptyTablesFiles ? "Currency" : "Company";
                for (const char* extension : {".dat", ".idx"})
                    fs::copy_file(File(company, other + extension), File(company, table + extension),
                                  fs::copy_options::overwrite_existing);
                data = Data(company, table);
                break;
            }
        }
        Write(company, table + ".dat", data.Bytes);
        const bool sound = c.Damage == Sound;
        const std::size_t shown = script_.Texts().size();
        if (table == "Users") {
            if (sound) {
                script_.OnModal(Login("boss", "pw"));
            } else {
                script_.Answer(mrOk);  // the damage, and the way back
            }
            ASSERT_TRUE(main->OpenCompany(QString(), company));
            const bool loggedIn = main->LoginUser();
            main->EnableCompanyCommands(loggedIn);
            EXPECT_EQ(loggedIn, sound);
            EXPECT_EQ(main->PackRepairOnly(), !sound);
            if (!sound) {
                const std::string told = script_.Texts().back().toStdString();
                EXPECT_EQ(told.rfind("The Users table of this company is damaged:\n\n", 0), 0u) << told;
                EXPECT_NE(told.find("restore the Users table's files (Users.dat and Users.idx) from the "
                                    "company's last backup"),
                          std::string::npos)
                    << told;
                EXPECT_TRUE(Enabled("mnuPackRepair"));
                EXPECT_FALSE(ToolbarEnabled());
            }
            // Never a right not stored: boss may not use JVs, and nobody may
            // while no one is logged in.
            script_.Answer(mrOk);
            main->mnuJVsClick();
            const QString refused = script_.Texts().back();
            EXPECT_TRUE(sound ? refused == "boss is not allowed access to JVs." : refused.startsWith("No one is logged in"))
                << refused.toStdString();
        } else {
            if (sound) {
                script_.OnModal(Login("boss", "pw"));
            } else {
                script_.Answer(mrOk);  // the damage, the repair follows
                if (c.Damage == EmptyTablesFiles) script_.Answer(mrOk);  // it can't be repaired
            }
            const bool opened = main->OpenCompany(QString(), company);
            EXPECT_EQ(opened, c.Damage != EmptyTablesFiles);
            if (!sound) {
                ASSERT_GT(script_.Texts().size(), shown);
                const std::string told = script_.Texts()[shown].toStdString();
                EXPECT_NE(told.find("...\n\nThe Company table is damaged: "), std::string::npos) << told;
            }
            if (c.Damage == EmptyTablesFiles) {
                EXPECT_NE(script_.Texts().back().toStdString().find("Restore the company from its last backup."),
                          std::string::npos)
                    << script_.Texts().back().toStdString();
            } else {
                // No year nobody stored: the record as it was, or none to enter again.
                EXPECT_EQ(main->tblCompany->IsEmpty(), !sound);
                if (sound) {
                    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);
                } else {
                    script_.OnModal(Login("boss", "pw"));
                    script_.Answer(mrOk);  // the record lost, to be entered by a user who may
                }
                ASSERT_TRUE(main->LoginUser());
                main->EnableCompanyCommands(true);
                if (!sound) {
                    const std::string told = script_.Texts().back().toStdString();
                    EXPECT_NE(told.find("A user allowed access to Your Company must enter them"), std::string::npos)
                        << told;
                    EXPECT_EQ(Application().FindForm(QStringLiteral("frmCompany")), nullptr);
                }
            }
        }
        EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
        main->CloseCompanyForms();
        CloseSession();
    }
}

// A deleted user came back with every right when one bit of his slot's
// status byte flipped: the check before the login walked the index, while the
// login and the rights read every slot in use, and Pack/Repair kept him
// without a word. Now such a slot stops the login with Pack/Repair alone
// open, and Pack/Repair names the user it kept.
TEST_F(DamagedTablesTest, ADeletedUserWhoseStatusBitFlipsIsDamageAndNamedByPackRepair) {
    const QString company = MakeSecured("flipped");
    main->VOVIDADatabase1->SetDirectory(company.toStdString());
    {
        std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblGone", "Users.DAT"));
        users->Open();
        users->Append();
        users->FieldByName("UserName")->SetAsString("gone");
        users->FieldByName("Password")->SetAsString("g");
        for (const char* right : {"Security", "JVs", "GLAccounts", "PackRepair"}) users->FieldByName(right)->SetAsBoolean(true);
        users->Post();
        ASSERT_TRUE(users->Locate("UserName", Variant("gone"), {}));
        users->Delete();
        users->Close();
    }
    CloseSession();
    TDataBytes data = Data(company, "Users");
    ASSERT_EQ(data.Slots(), 3u);
    ASSERT_EQ(data.Bytes[data.Slot(3)], 1);  // gone's slot, deleted
    data.Bytes[data.Slot(3)] ^= 1;
    Write(company, "Users.dat", data.Bytes);

    // No login dialog: the damage, and the way back.
    script_.Answer(mrOk);
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    EXPECT_FALSE(main->LoginUser());
    main->EnableCompanyCommands(false);
    EXPECT_TRUE(main->PackRepairOnly());
    const std::string told = script_.Texts().back().toStdString();
    EXPECT_EQ(told.rfind("The Users table of this company is damaged:\n\nUsers: 1 record in use in its data file is "
                         "not held by its index; its header counts 2 records where 3 are in use.", 0),
              0u)
        << told;

    // Pack/Repair keeps him, and says who came back; the login is asked then.
    script_.OnModal([](TForm& form) { static_cast<TfrmPack&>(form).btnOK->click(); });
    script_.Answer(mrOk);
    script_.OnModal(Login("boss", "pw"));
    main->mnuPackRepairClick();
    const std::string report = script_.Texts().back().toStdString();
    EXPECT_NE(report.find("\n\nUsers: repaired, 3 records kept, 0 records dropped.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nUser 'gone' had been deleted and comes back, with the rights the record holds: the "
                          "status byte of its record, damaged, reads it as in use. Check it, and delete the user "
                          "again in File > General > Security."),
              std::string::npos)
        << report;
    EXPECT_EQ(main->CurrentUserName, "boss");
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Pack/Repair dropped the only user who could set users up and said "Set the
// users lost up again in File > General > Security", which nobody left could
// do: the report and the login say so, with what to restore. A Users table
// damaged after a Pack/Repair is offered back as that Pack/Repair kept it.
TEST_F(DamagedTablesTest, DamageThatLeavesNoOneToSetUsersUpIsNoDeadEnd) {
    const QString company = MakeSecured("wayback");
    // A Pack/Repair of the sound company keeps its Users table.
    script_.OnModal(Login("boss", "pw"));
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    ASSERT_TRUE(main->LoginUser());
    Pack();
    main->CloseCompanyForms();
    CloseSession();
    // Then boss's name is damaged.
    TDataBytes data = Data(company, "Users");
    std::fill_n(data.Bytes.begin() + static_cast<std::ptrdiff_t>(data.Slot(1) + data.FieldAt("UserName") + 1), 4, '\xA5');
    Write(company, "Users.dat", data.Bytes);
    const QString copy = QString::fromStdString(home_.file("wayback2"));
    fs::copy(company.toStdString(), copy.toStdString());

    // The copy kept is offered; Yes puts it back, and boss logs in.
    script_.Answer(mrYes);
    script_.Answer(mrOk);  // what was put back
    script_.OnModal(Login("boss", "pw"));
    ASSERT_TRUE(main->OpenCompany(QString(), copy));
    EXPECT_TRUE(main->LoginUser());
    std::vector<QString> texts = script_.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[texts.size() - 2].toStdString().find(
                  "The copy of the Users table that Pack/Repair kept (Users.dbk and Users.ibk in the company "
                  "folder, written "),
              std::string::npos)
        << texts[texts.size() - 2].toStdString();
    EXPECT_TRUE(texts.back().startsWith("The Users table was put back as Pack/Repair kept it: 2 users, 1 of whom may "
                                        "use Security.\nThe table as it was is kept as Users.dbk"))
        << texts.back().toStdString();
    EXPECT_EQ(main->CurrentUserName, "boss");
    EXPECT_FALSE(main->PackRepairOnly());
    main->CloseCompanyForms();
    CloseSession();

    // No leaves Pack/Repair alone; it drops boss, and then no one left may
    // use Security: the report says so, and the login before clerk's says
    // what to restore (the copy the repair kept is the damaged one).
    script_.Answer(mrNo);
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    EXPECT_FALSE(main->LoginUser());
    main->EnableCompanyCommands(false);
    script_.OnModal([](TForm& form) { static_cast<TfrmPack&>(form).btnOK->click(); });
    script_.Answer(mrOk);  // the report
    script_.Answer(mrOk);  // no one may use Security
    script_.OnModal(Login("clerk", "ck"));
    main->mnuPackRepairClick();
    texts = script_.Texts();
    const std::string report = texts[texts.size() - 2].toStdString();
    EXPECT_NE(report.find("\n\nUsers: repaired, 1 record kept, 1 record dropped."), std::string::npos) << report;
    EXPECT_NE(report.find("No user left may use Security, so the users lost can't be set up again"), std::string::npos)
        << report;
    EXPECT_TRUE(texts.back().startsWith("No user of this company may use Security")) << texts.back().toStdString();
    EXPECT_NE(texts.back().toStdString().find("To set users up again, restore the Users table's files (Users.dat and "
                                              "Users.idx) from the company's last backup"),
              std::string::npos);
    EXPECT_EQ(main->CurrentUserName, "clerk");
    EXPECT_TRUE(ToolbarEnabled());
}

namespace {

// Kills the process at its first write into a record of the table file Name
// in Folder (past its header): the journal of that write holds, by then, what
// the record held.
class TKillAtRecordWrite : public vovida::TFileFaultHook {
public:
    TKillAtRecordWrite(const std::string& Folder, const std::string& Name) : path_(Folder + "/" + Name) {
        vovida::SetFileFaultHook(this);
    }
    ~TKillAtRecordWrite() { vovida::SetFileFaultHook(nullptr); }
    bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t Offset,
                      std::int64_t, const std::string&) override {
        if (Change == vovida::TFileChange::Write && vovida::AnsiSameText(Path, path_) && Offset >= 512)
            ::kill(::getpid(), SIGKILL);
        return true;
    }

private:
    std::string path_;
};

// Puts a copy of the file Journal into Folder as Name once a table's files are
// in place: at the removal of the move record that put them there.
class TJournalAfterTheMoves : public vovida::TFileFaultHook {
public:
    TJournalAfterTheMoves(std::string Folder, std::string Journal, std::string Name)
        : folder_(std::move(Folder)), journal_(std::move(Journal)), name_(std::move(Name)) {
        vovida::SetFileFaultHook(this);
    }
    ~TJournalAfterTheMoves() { vovida::SetFileFaultHook(nullptr); }
    bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t,
                      std::int64_t, const std::string&) override {
        if (!put_ && Change == vovida::TFileChange::Delete && Path.size() > 4 &&
            vovida::AnsiSameText(Path.substr(Path.size() - 4), ".mvr")) {
            std::filesystem::copy_file(journal_, folder_ + "/" + name_);
            put_ = true;
        }
        return true;
    }

private:
    std::string folder_, journal_, name_;
    bool put_ = false;  // put once
};

}  // namespace

// Pins the kept Users copy put in the table's place under the journal of a
// program killed while it wrote the Users table: put back at the table's next
// open, the journal's before-image of a record lands on the copy, and the
// table reads other rights than the copy held (here a right of clerk's that
// the copy doesn't hold). The journal goes back onto the files it was written
// for before they step aside, so the table holds the copy and no journal is
// left; and a journal that still turns up once the copy is in place is told
// by the table's read-back, never reported as the copy put back.
TEST_F(DamagedTablesTest, TheKeptUsersCopyPutBackUnderAKilledWritersJournalIsWhatTheTableHolds) {
    for (const bool turnsUpAgain : {false, true}) {
        SCOPED_TRACE(turnsUpAgain ? "the journal turns up again" : "the journal left");
        const QString company = MakeSecured(turnsUpAgain ? "again" : "killed");
        const std::string folder = company.toStdString();
        script_.OnModal(Login("boss", "pw"));
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        ASSERT_TRUE(main->LoginUser());
        Pack();  // keeps the Users table as its backup files: boss, who may use Security, and clerk
        const std::vector<std::string> kept = companytest::CompanyRows()["Users.DAT"];
        ASSERT_EQ(kept.size(), 2u);
        auto writeClerk = [](const std::function<void(TVOVIDATable&)>& change) {
            const TWritesUnder own = TWritesUnder::Program();
            std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblClerk", "Users.DAT"));
            users->Open();
            ASSERT_TRUE(users->Locate("UserName", Variant("clerk"), {}));
            users->Edit();
            change(*users);
            users->Post();
            users->Close();
        };
        writeClerk([](TVOVIDATable& users) { users.FieldByName("Security")->SetAsBoolean(true); });
        main->tblCompany->Close();
        CloseSession();
        testsupport::ChildProcess writer([&] {
            TKillAtRecordWrite stop(folder, "Users.dat");
            writeClerk([](TVOVIDATable& users) { users.FieldByName("Password")->SetAsString("new"); });
            return 0;
        });
        ASSERT_EQ(writer.Join(), 128 + SIGKILL);
        ASSERT_EQ(companytest::LeftWriteFiles(folder), std::vector<std::string>{"Users.jnl"});
        const std::string journal = home_.file(turnsUpAgain ? "again.jnl" : "killed.jnl");
        fs::copy_file(folder + "/Users.jnl", journal);
        main->tblCompany->Open();
        QString said;
        std::string refused;
        {
            std::unique_ptr<TJournalAfterTheMoves> again;
            if (turnsUpAgain) again = std::make_unique<TJournalAfterTheMoves>(folder, journal, "Users.jnl");
            try {
                // As the login offers it: the program's own write, asking
                // no right (which would read the table before its files move).
                const TWritesUnder own = TWritesUnder::Program();
                said = RestoreKeptUsers();
            } catch (const std::exception& error) {
                refused = error.what();
            }
        }
        if (turnsUpAgain) {
            EXPECT_EQ(refused, "The copy was put in the Users table's place, but the table doesn't read as the copy "
                               "did: it holds 2 users, 2 of whom may use Security.");
        } else {
            EXPECT_EQ(refused, "");
            EXPECT_TRUE(said.startsWith("The Users table was put back as Pack/Repair kept it: 2 users, 1 of whom may "
                                        "use Security."))
                << said.toStdString();
            EXPECT_TRUE(companytest::LeftWriteFiles(folder).empty());
            EXPECT_EQ(companytest::CompanyRows()["Users.DAT"], kept);
        }
        main->CloseCompanyForms();
        CloseSession();
    }
}

// A file replaced by its twin of the same field definitions (GLBudget's by
// GLActual's, GLAcSub1's by GLAcSub2's) was "repaired, 0 records dropped"
// with the other table's rows, and a lost GL Totals row was named by its
// GLAccountID: the twin's files are named with what to do, the lost row by
// its account's number.
TEST_F(DamagedTablesTest, AnotherTablesFilesAreNamedAndLostRowsByAccountNumber) {
    const QString company = MakeAccounts("twins", 5);
    main->VOVIDADatabase1->SetDirectory(company.toStdString());
    for (const char* file : {"GLAcSub1.DAT", "GLAcSub2.DAT"}) {
        Append(file, 3, [file](TVOVIDATable& t, int i) {
            t.FieldByName("SubAccountID")->SetAsInteger(1 + i);
            t.FieldByName("SubAccount")->SetAsString(std::string(1, file[7]) + std::to_string(i));
            t.FieldByName("SubAccountName")->SetAsString(std::string("Level ") + file[7] + " " + std::to_string(i));
        });
    }
    for (const char* file : {"GLActual.DAT", "GLBudget.DAT"}) {
        Append(file, 3, [file](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("SubAccount1ID")->SetAsInteger(1 + i % 2);
            t.FieldByName("GLYear")->SetAsInteger(2024);
            t.FieldByName("ActualBudget")->SetAsString(file[2] == 'A' ? "A" : "B");
            t.FieldByName("Amount1")->SetAsFloat(10.0 * (i + 1));
        });
    }
    CloseSession();
    for (const auto& [from, to] : {std::pair{"GLActual", "GLBudget"}, std::pair{"GLAcSub2", "GLAcSub1"}})
        fs::copy_file(File(company, std::string(from) + ".dat"), File(company, std::string(to) + ".dat"),
                      fs::copy_options::overwrite_existing);
    TDataBytes actual = Data(company, "GLActual");
    actual.Bytes[actual.Slot(2)] = 1;  // the row of account 10010 lost to its status byte
    Write(company, "GLActual.dat", actual.Bytes);
    ASSERT_TRUE(main->OpenCompany(QString(), company));
    const std::string report = Pack();
    EXPECT_NE(report.find("\nIt holds 3 rows and none is a budget's (marked B): its files are most likely another "
                          "table's put in its place (GL Totals' rows are marked A), and the budgets are not in it.\n"
                          "Restore the company from its last backup."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\nIt holds the very sub-accounts of GLAcSub2: its files are most likely another table's "
                          "put in its place.\nRestore the company from its last backup."),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("\n\nGLAcSub2: "), std::string::npos) << report;
    EXPECT_NE(report.find("Record # 2 (account 10010 Account 1, sub-account "),
              std::string::npos)
        << report;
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
    // The refusal names no empty user: it offers the login.
    script_.Answer(mrNo);
    main->mnuJVsClick();
    ASSERT_EQ(script_.Texts().size(), 1u);
    EXPECT_EQ(script_.Texts().back(),
              "No one is logged in to this company: JVs is available once a user has logged in.\n\nLog in now?");
    EXPECT_EQ(Application().FindForm(QStringLiteral("frmJVs")), nullptr);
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
