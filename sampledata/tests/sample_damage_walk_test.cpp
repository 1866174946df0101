// Damaged tables of a posted sample company with security on, walked as a
// bookkeeper meets them: a damaged Users table opened the company with every
// command and no login, a damaged Company table locked the bookkeeper out (or
// was "created by a different version"), Pack/Repair counted a record lost to
// its status byte as kept and a raised counter as records cut off, cut account
// notes without a word, and left GL Totals disagreeing with GL History. Each
// case checks what the open shows (a login before any command, Pack/Repair
// within reach), the report's kept and dropped against the rows really kept,
// every kept row against the rows from before, the notes lost by account, and
// GL Totals against GL History after the repair. By default each table plays
// its first damages, and of the others one in four (one in eight under the
// sanitizers), turning with the sample seed (tests/support/sampling.h), so that
// successive runs reach every case; OSTREL_CRASH_FULL=1 plays every case.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <algorithm>

#include "companydb/gl_figures.h"
#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "ledger/jv_posting.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "shell/login_form.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "tests/support/sampling.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A table file of folder by its name as the schema spells it (the files keep
// the case the company was made with).
std::string TableFile(const std::string& folder, const std::string& table, const char* extension) {
    return vovida::ResolveFileName(folder + "/" + table + extension);
}

enum class TDamage {
    IndexZeroed,     // the index file's first 512 bytes zeroed
    IndexRemoved,    // the index file removed
    IndexBytes,      // 64 bytes inside the index file's first page
    CountPlus5,      // the data header's record count raised by 5
    NextSlotPlus5,   // the data header's next-slot counter raised by 5
    First32Zeroed,   // the data file's first 32 bytes zeroed
    StatusDeleted,   // a record's status byte reads "deleted"
    RecordZeroed,    // a record's bytes all zero
    BytesInRecord,   // 8 bytes inside a record
    CutInRecord,     // the data file cut inside a record
    BlobCutHalf,     // the BLOB file cut to half its size
    BlobCut256,      // the BLOB file cut to 256 bytes
    ReplacedByBudget // GLActual's data file replaced by GLBudget's
};

const char* DamageName(TDamage d) {
    switch (d) {
        case TDamage::IndexZeroed: return "index header zeroed";
        case TDamage::IndexRemoved: return "index removed";
        case TDamage::IndexBytes: return "64 bytes inside the index";
        case TDamage::CountPlus5: return "record count +5";
        case TDamage::NextSlotPlus5: return "next-slot counter +5";
        case TDamage::First32Zeroed: return "first 32 bytes zeroed";
        case TDamage::StatusDeleted: return "status byte deleted";
        case TDamage::RecordZeroed: return "record zeroed";
        case TDamage::BytesInRecord: return "8 bytes inside a record";
        case TDamage::CutInRecord: return "cut inside a record";
        case TDamage::BlobCutHalf: return "BLOB file cut in half";
        case TDamage::BlobCut256: return "BLOB file cut to 256 bytes";
        case TDamage::ReplacedByBudget: return "replaced by GLBudget.dat";
    }
    return "";
}

struct TWalkCase {
    const char* Table;
    TDamage Damage;
    int Record;    // the record damaged (1 = the first slot); 0 for the middle one
    bool Default;  // played on every run; the others by turns
};

const TWalkCase kCases[] = {
    {"Users", TDamage::IndexZeroed, 0, true},
    {"Users", TDamage::CutInRecord, 1, true},
    {"Users", TDamage::CountPlus5, 0, false},
    {"Users", TDamage::First32Zeroed, 0, false},
    {"Company", TDamage::StatusDeleted, 1, true},
    {"Company", TDamage::IndexZeroed, 0, false},
    {"Company", TDamage::BlobCut256, 0, false},
    {"Company", TDamage::RecordZeroed, 1, false},
    {"Company", TDamage::CutInRecord, 1, false},
    {"GLAccnt", TDamage::StatusDeleted, 37, true},
    {"GLAccnt", TDamage::BlobCutHalf, 0, true},
    {"GLAccnt", TDamage::NextSlotPlus5, 0, false},
    {"GLAccnt", TDamage::BytesInRecord, 12, false},
    {"GLActual", TDamage::BytesInRecord, 21, true},
    {"GLActual", TDamage::ReplacedByBudget, 0, true},
    {"GLActual", TDamage::StatusDeleted, 5, false},
    {"GLHist", TDamage::BytesInRecord, 142, true},
    {"GLHist", TDamage::StatusDeleted, 3, false},
    {"GLHist", TDamage::CountPlus5, 0, false},
    {"JV", TDamage::IndexRemoved, 0, true},
    {"JV", TDamage::StatusDeleted, 4, false},
    {"JV", TDamage::NextSlotPlus5, 0, false},
    {"JVDet", TDamage::CountPlus5, 0, true},
    {"JVDet", TDamage::StatusDeleted, 9, false},
    {"JVDet", TDamage::IndexBytes, 0, false},
};

// Applies the damage to the company in folder.
void Damage(const std::string& folder, const TWalkCase& c) {
    const std::string data = TableFile(folder, c.Table, ".dat");
    std::string bytes = ReadBytes(data);
    auto* at = reinterpret_cast<std::uint8_t*>(bytes.data());
    const std::size_t recordSize = vovida::GetLE16(at + 45);
    const std::size_t first = 512 + 768 * static_cast<std::size_t>(vovida::GetLE16(at + 47));
    const std::size_t slotCount = (bytes.size() - first) / recordSize;
    const std::size_t record = c.Record > 0 ? static_cast<std::size_t>(c.Record) : (slotCount + 1) / 2;
    const std::size_t offset = first + (record - 1) * recordSize;
    ASSERT_LE(record, slotCount) << c.Table;
    switch (c.Damage) {
        case TDamage::IndexZeroed: {
            const std::string index = TableFile(folder, c.Table, ".idx");
            std::string ib = ReadBytes(index);
            std::fill_n(ib.begin(), 512, '\0');
            WriteBytes(index, ib);
            return;
        }
        case TDamage::IndexRemoved: fs::remove(TableFile(folder, c.Table, ".idx")); return;
        case TDamage::IndexBytes: {
            const std::string index = TableFile(folder, c.Table, ".idx");
            std::string ib = ReadBytes(index);
            ASSERT_GT(ib.size(), 25088u + 200u);
            std::fill_n(ib.begin() + 25088 + 100, 64, '\xA5');
            WriteBytes(index, ib);
            return;
        }
        case TDamage::CountPlus5: vovida::PutLE32(at + 41, vovida::GetLE32(at + 41) + 5); break;
        case TDamage::NextSlotPlus5: vovida::PutLE32(at + 29, vovida::GetLE32(at + 29) + 5); break;
        case TDamage::First32Zeroed: std::fill_n(bytes.begin(), 32, '\0'); break;
        case TDamage::StatusDeleted: bytes[offset] = 1; break;
        case TDamage::RecordZeroed: std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), recordSize, '\0'); break;
        case TDamage::BytesInRecord: std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 30, 8, '\xA5'); break;
        case TDamage::CutInRecord: bytes.resize(offset + recordSize / 2); break;
        case TDamage::BlobCutHalf:
        case TDamage::BlobCut256: {
            const std::string blob = TableFile(folder, c.Table, ".blb");
            std::string bb = ReadBytes(blob);
            bb.resize(c.Damage == TDamage::BlobCut256 ? 256 : bb.size() / 2);
            WriteBytes(blob, bb);
            return;
        }
        case TDamage::ReplacedByBudget: bytes = ReadBytes(TableFile(folder, "GLBudget", ".dat")); break;
    }
    WriteBytes(data, bytes);
}

// The messages and windows of a walk: every message is recorded and answered
// with its default button; the login dialog logs boss in, Pack/Repair's dialog
// is run.
class TWalkMessages : public TMessageService {
public:
    TWalkMessages() { previous_ = SetMessageService(this); }
    ~TWalkMessages() override { SetMessageService(previous_); }
    TWalkMessages(const TWalkMessages&) = delete;
    TWalkMessages& operator=(const TWalkMessages&) = delete;

    std::vector<QString> Texts;
    int Logins = 0;  // login dialogs shown
    QString All() const {
        QString text;
        for (const QString& t : Texts) text += t + QStringLiteral("\n----\n");
        return text;
    }
    QString Report() const {
        for (auto it = Texts.rbegin(); it != Texts.rend(); ++it)
            if (it->startsWith(QLatin1String("Pack/Repair finished"))) return *it;
        return {};
    }

    TModalResult Show(const TMessageRequest& request) override {
        Texts.push_back(request.text);
        return request.defaultButton;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(TForm& form) override {
        if (auto* login = dynamic_cast<TfrmDatabaseLogin*>(&form)) {
            ++Logins;
            login->editUserName->setText(QStringLiteral("boss"));
            login->editPassword->setText(QStringLiteral("pw"));
            form.SetModalResult(mrOk);
        } else if (auto* pack = dynamic_cast<TfrmPack*>(&form)) {
            pack->btnOK->click();
        } else {
            Texts.push_back(QStringLiteral("unexpected window ") + form.objectName());
            form.SetModalResult(mrCancel);
        }
    }

private:
    TMessageService* previous_ = nullptr;
};

using TRowTexts = std::multiset<std::string>;

std::string RowText(const std::map<std::string, Variant>& row, bool withNotes) {
    std::string text;
    for (const auto& [name, value] : row) {
        if (!withNotes && name == "Notes") continue;
        text += name + "=" + (value.IsNull() ? "<null>" : VarToStr(value)) + ";";
    }
    return text;
}

// A note of Length characters in lines, as a bookkeeper pastes them.
std::string LongNote(std::size_t Length, char Mark) {
    std::string text;
    for (int line = 1; text.size() < Length; ++line) {
        text += std::string("Line ") + std::to_string(line) + " " + std::string(80, Mark) + "\r\n";
    }
    text.resize(Length);
    return text;
}

class SampleDamageWalkTest : public SampleCompanyTest {
protected:
    void SetUp() override {
        SampleCompanyTest::SetUp();
        RegisterMaintenanceWindows();
    }
    // The posted sample company with three long account notes and a user who
    // may only use Security and Pack/Repair; made once, copied for each case.
    std::string MakeBase() {
        const std::string folder = MakeSample("base", Day(2027, 1, 15), TSampleCountry::Australia);
        {
            TVOVIDATable accounts(nullptr);
            accounts.SetSessionName("mySession");
            accounts.SetDatabaseName("myDatabase");
            accounts.SetTableName("GLAccnt.DAT");
            accounts.Open();
            const std::pair<std::size_t, char> notes[] = {{87090, 'a'}, {101090, 'b'}, {73090, 'c'}};
            accounts.First();
            for (const auto& [length, mark] : notes) {
                accounts.Edit();
                accounts.FieldByName("Notes")->SetAsString(LongNote(length, mark));
                accounts.Post();
                accounts.Next();
            }
            accounts.Close();
        }
        EXPECT_EQ(PostJournalVouchers(), mrOk);
        // boss may use Security and Pack/Repair, nothing else.
        AddUser({"boss", "pw", true, false});
        main->tblUsers->Edit();
        main->tblUsers->FieldByName("PackRepair")->SetAsBoolean(true);
        main->tblUsers->Post();
        main->tblUsers->Close();
        CloseSession();
        return folder;
    }

    std::map<std::string, TRowTexts> Snapshot(bool withNotes) {
        std::map<std::string, TRowTexts> rows;
        for (const char* table : {"Users", "Company", "GLAccnt", "GLActual", "GLHist", "JV", "JVDet"}) {
            TRowTexts& texts = rows[table];
            for (const auto& row : Rows(table).Rows) texts.insert(RowText(row, withNotes));
        }
        return rows;
    }

    bool CommandsEnabled() {
        return main->findChild<QToolButton*>("btnJVs")->isEnabled() ||
               main->findChild<QAction*>("mnuYourCompany")->isEnabled();
    }
    bool PackRepairEnabled() { return main->findChild<QAction*>("mnuPackRepair")->isEnabled(); }

    void CloseCompany() {
        try {
            main->CloseCompanyForms();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        CloseSession();
    }
};

TEST_F(SampleDamageWalkTest, EachDamageIsMendedCountedAndNamed) {
    const std::string base = MakeBase();
    main->VOVIDADatabase1->SetDirectory(base);
    const std::map<std::string, TRowTexts> before = Snapshot(false);
    std::map<int, std::string> notesBefore;  // by GLAccountID
    for (const auto& row : Rows("GLAccnt").Rows)
        if (!row.at("Notes").IsNull()) notesBefore[row.at("GLAccountID").AsInteger()] = VarToStr(row.at("Notes"));
    CloseSession();
    ASSERT_EQ(notesBefore.size(), 3u);

    int n = 0;
    int others = 0;  // the cases not played on every run, in order
    std::int64_t played = 0;  // the cases played to one of their ends
    for (const TWalkCase& c : kCases) {
        if (!c.Default && !testsupport::SampledCase(others++, OSTREL_SANITIZED_BUILD ? 8 : 4)) continue;
        SCOPED_TRACE(std::string(c.Table) + ": " + DamageName(c.Damage) + "; " + testsupport::SampleNote());
        const std::string folder = home_.file("case" + std::to_string(++n));
        fs::copy(base, folder, fs::copy_options::recursive);
        Damage(folder, c);
        const std::string table = c.Table;
        TWalkMessages walk;

        // The open: a login before any command, Pack/Repair within reach.
        const bool opened = main->OpenCompany(QString(), QString::fromStdString(folder));
        const bool loggedIn = opened && main->LoginUser();
        main->EnableCompanyCommands(loggedIn);
        SCOPED_TRACE(walk.All().toStdString());
        EXPECT_FALSE(walk.All().contains(QLatin1String("created by a different version")));
        if (table == "Company") {
            EXPECT_TRUE(opened) << "a damaged Company table locked the bookkeeper out";
        }
        if (CommandsEnabled()) {
            EXPECT_GE(walk.Logins, 1) << "commands without a login";
        }
        if (!opened) {
            ++played;
            continue;
        }
        EXPECT_TRUE(PackRepairEnabled());
        if (!CommandsEnabled()) {
            // Only Pack/Repair: every other command is refused.
            const std::size_t shown = walk.Texts.size();
            main->mnuJVsClick();
            EXPECT_EQ(Application().FindForm(QStringLiteral("frmJVs")), nullptr);
            EXPECT_GT(walk.Texts.size(), shown);
        }

        // A company record lost at the open: one message, the company window to
        // enter it again, and no posting until then.
        if (TForm* company = Application().FindForm(QStringLiteral("frmCompany"))) {
            EXPECT_TRUE(main->tblCompany->FieldByName("FiscalYear")->IsNull());
            EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), kLostCompanyName);
            EXPECT_FALSE(LostCompanyRecordRefusal().empty());
            EXPECT_THROW(PostJournalVouchers(), vovida::EDatabaseError);
            EXPECT_FALSE(walk.All().contains(QLatin1String("typed here")));
            company->Close();
            Application().ProcessMessages();
        }

        // Pack/Repair, through the menu as the bookkeeper runs it.
        main->mnuPackRepairClick();
        const std::string report = walk.Report().toStdString();
        // What the open's repair and Pack/Repair told, together.
        const std::string told = walk.All().toStdString();
        ASSERT_FALSE(report.empty());
        EXPECT_TRUE(main->tblCompany->Active());
        if (report.find("\n\n" + std::string(c.Table) + ": could not be repaired: ") != std::string::npos) {
            // Damage Pack/Repair can't mend: it says to restore the backup, and
            // without its users the company keeps Pack/Repair alone.
            EXPECT_NE(report.find("Restore the company from its last backup."), std::string::npos);
            if (std::string(c.Table) == "Users") {
                EXPECT_FALSE(CommandsEnabled());
                EXPECT_TRUE(PackRepairEnabled());
            }
            CloseCompany();
            ++played;
            continue;
        }
        // A login the damaged Users table kept back is asked now.
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_GE(walk.Logins + (Rows("Users").size() == 0 ? 1 : 0), 1);

        // Counts: the report's kept and dropped are the rows kept and lost.
        const std::map<std::string, TRowTexts> after = Snapshot(false);
        const TRowTexts& was = before.at(table);
        const TRowTexts& now = after.at(table);
        const bool madeAnew = report.find("made anew from it") != std::string::npos;
        if (!madeAnew) {
            TRowTexts remaining = was;
            for (const std::string& row : now) {
                const auto it = remaining.find(row);
                // The company record made to be entered again stands in for the lost one.
                if (it == remaining.end() && !(table == "Company" && row.find("Data lost") != std::string::npos))
                    ADD_FAILURE() << "kept a row that was not there: " << row;
                if (it != remaining.end()) remaining.erase(it);
            }
        } else {
            // GL Totals made anew from history are those posted.
            TRowTexts gained, lost;
            std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::inserter(gained, gained.end()));
            std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::inserter(lost, lost.end()));
            EXPECT_TRUE(gained.empty() && lost.empty()) << ::testing::PrintToString(gained) << "\ninstead of\n"
                                                        << ::testing::PrintToString(lost);
        }
        const std::size_t marker = table == "Company" && now.size() == 1 && now.begin()->find("Data lost") != std::string::npos;
        const std::size_t kept = madeAnew ? 0 : now.size() - marker;
        const std::size_t dropped = madeAnew ? 0 : was.size() - kept;
        const std::string line = "\n\n" + table + ": repaired, " + std::to_string(kept) +
                                 (kept == 1 ? " record kept, " : " records kept, ") + std::to_string(dropped) +
                                 (dropped == 1 ? " record dropped." : " records dropped.");
        if (!madeAnew && (dropped > 0 || told.find(table + ": repaired,") != std::string::npos)) {
            EXPECT_NE(told.find(line.substr(2)), std::string::npos) << line;
        }
        if (dropped > 0) {
            EXPECT_NE(told.find("Record"), std::string::npos) << "dropped records not named";
        }
        // The other tables lost nothing.
        for (const auto& [other, rows] : after) {
            if (other == table || other == "GLActual" || other == "Company" || other == "Users") continue;
            EXPECT_EQ(rows, before.at(other)) << other;
        }

        // Notes cut short are named by account; the others are whole.
        for (const auto& row : Rows("GLAccnt").Rows) {
            const int id = row.at("GLAccountID").AsInteger();
            const std::string note = row.at("Notes").IsNull() ? std::string() : VarToStr(row.at("Notes"));
            const auto it = notesBefore.find(id);
            if (it == notesBefore.end() || note == it->second) continue;
            const std::string named = "The Notes of account " + VarToStr(row.at("GLAccount")) + " " +
                                      VarToStr(row.at("AccountName")) + " could not be read whole";
            EXPECT_NE(report.find(named), std::string::npos) << named;
        }

        // GL Totals against GL History: they agree, or the report names where not.
        const TFiguresCheck figures = CheckFigures(0);
        if (!figures.Agree()) {
            EXPECT_NE(report.find("GL Totals"), std::string::npos);
        }
        if (table != "GLHist") {
            EXPECT_TRUE(figures.Agree()) << DisagreementLines(figures).size();
            // Each year's trial balance totals 0.00.
            std::map<int, std::int64_t> totals;
            for (const auto& row : Rows("GLActual").Rows) {
                std::int64_t& sum = totals[row.at("GLYear").AsInteger()];
                for (const auto& [name, value] : row)
                    if ((name == "OpeningBal" || name.rfind("Amount", 0) == 0) && !value.IsNull())
                        sum += value.AsCurrency().Value;
            }
            for (const auto& [year, sum] : totals) EXPECT_EQ(sum, 0) << year;
        }

        if (table == "GLHist" && dropped > 0) {
            EXPECT_NE(report.find("its GL History row was lost"), std::string::npos);
        }
        if (table == "GLAccnt" && dropped > 0) {
            EXPECT_NE(report.find("is no longer in the chart of accounts"), std::string::npos);
        }
        // A lost company record stays lost until Your Company is saved.
        if (table == "Company" && marker) {
            EXPECT_FALSE(LostCompanyRecordRefusal().empty());
        }
        CloseCompany();
        ++played;
    }
    // Every case played on every run, and the share of the others.
    std::int64_t defaults = 0;
    for (const TWalkCase& c : kCases) defaults += c.Default;
    EXPECT_EQ(testsupport::SampledShareFault(
                  played, defaults + testsupport::SampledCount(others, OSTREL_SANITIZED_BUILD ? 8 : 4)),
              "");
}

}  // namespace
}  // namespace ostrel
