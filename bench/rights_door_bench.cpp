// What the rights door costs a write made outside a command, where each write
// asks the right its table is kept under as the Users table is stored then,
// against the same writes made inside a command (TWritesUnder, asked once) and
// with no door at all (the writes as they were before any write asked a
// right), on a company with OSTREL_BENCH_USERS users stored (20 by default)
// and one of them logged in:
//  - OSTREL_BENCH_LINES voucher lines (3,000 by default) appended one by one
//    through a table component;
//  - the JVs list's Delete of a voucher of OSTREL_BENCH_DELETE_LINES lines
//    (10,000 by default), which deletes them one at a time as the list does.
// Each run starts from a copy of one company folder; each side is timed
// OSTREL_BENCH_RUNS times (3 by default) and its best time kept. The sides of
// a workload are first checked to leave the same rows (else the program exits
// 1); then the times, the ratios and how often the Users table's rows were
// read are printed.
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/program_vouchers.h"
#include "bench/side_by_side.h"
#include "ledger/jv_list_form.h"
#include "platform/application.h"
#include "platform/field.h"
#include "shell/command_rights.h"
#include "shell/login_form.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/table_writes.h"
#include "storage/lib/currency.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;
namespace fs = std::filesystem;

constexpr const char* kUser = "boss";
constexpr const char* kPassword = "pw";

int Setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Answers every question with OK or Yes, and the login with the user's name
// and password.
class TBenchMessages : public TAgreeingMessages {
public:
    void WaitForModalResult(TForm& form) override {
        if (auto* login = dynamic_cast<TfrmDatabaseLogin*>(&form)) {
            login->editUserName->setText(QString::fromLatin1(kUser));
            login->editPassword->setText(QString::fromLatin1(kPassword));
            form.SetModalResult(mrOk);
            return;
        }
        TPrintedMessages::WaitForModalResult(form);
    }
};

// The company every run starts from: the voucher the list deletes, its
// accounts, the company record and the users.
void MakeBase(const std::string& folder, int deleteLines, int users) {
    TProgramVoucher voucher{1, 1, 2024, 3, 739000, false, "Voucher deleted", {}};
    for (int i = 0; i < deleteLines; ++i) {
        const std::int64_t amount = (i % 2 == 0 ? 1 : -1) * (10000 + 100 * (i / 2 % 997));
        voucher.Lines.push_back({1 + i % 2, {0, 0, 0}, amount, "Line " + std::to_string(i + 1)});
    }
    MakeProgramCompany(folder, {voucher});
    std::unique_ptr<TVOVIDATable> company(NewCompanyTable(nullptr, "tblCompany", "Company.DAT"));
    company->Open();
    company->Append();
    company->FieldByName("CompanyNo")->SetAsInteger(1);
    company->FieldByName("CompanyName")->SetAsString("Door Ltd");
    company->FieldByName("FiscalYear")->SetAsInteger(2024);
    company->FieldByName("YearEndMonth")->SetAsInteger(12);
    company->FieldByName("ApplicationVersion")->SetAsString("2024.0");
    company->Post();
    company->Close();
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblUsers", "Users.DAT"));
    table->Open();
    for (int i = 0; i < users; ++i) {
        table->Append();
        const bool boss = i == 0;
        table->FieldByName("UserName")->SetAsString(boss ? std::string(kUser) : "user" + std::to_string(i));
        table->FieldByName("Password")->SetAsString(kPassword);
        for (TField* field : table->Fields()) {
            if (field->DataType() == ftBoolean) field->SetAsBoolean(boss || field->FieldName() == "JVs");
        }
        table->Post();
    }
    table->Close();
    frmOstrel->VOVIDASession1->GetDatabase(0)->CloseDataSets();
    frmOstrel->VOVIDASession1->Close();
}

// Opens a fresh copy of the base company and logs the user in.
void OpenCopy(const std::string& base, const std::string& work) {
    if (frmOstrel->VOVIDASession1->GetActive()) frmOstrel->CloseCompanyForms();
    fs::remove_all(work);
    fs::copy(base, work);
    if (!frmOstrel->OpenCompany(QString(), QString::fromStdString(work)) || !frmOstrel->LoginUser()) {
        throw std::runtime_error("the company did not open");
    }
    frmOstrel->EnableCompanyCommands(true);
    if (frmOstrel->CurrentUserName != QLatin1String(kUser)) throw std::runtime_error("nobody is logged in");
}

// The lines of voucher JVID as stored: sequence, account, amount.
std::vector<std::string> LinesOf(int jvid) {
    std::unique_ptr<TVOVIDATable> lines(NewCompanyTable(nullptr, "tblLinesOf", "JVDet.DAT"));
    lines->Open();
    std::vector<std::string> rows;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        if (lines->FieldByName("JVID")->AsInteger() != jvid) continue;
        rows.push_back(lines->FieldByName("Seq")->AsString() + " " + lines->FieldByName("GLAccountID")->AsString() +
                       " " + lines->FieldByName("GLAmount")->AsString());
    }
    return rows;
}

// The rows of the vouchers' tables, counted.
std::string VoucherRows() {
    std::string counts;
    for (const char* file : {"JV.DAT", "JVDet.DAT"}) {
        std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblCounted", file));
        table->Open();
        counts += std::string(file) + " " + std::to_string(table->RecordCount()) + " ";
    }
    return counts;
}

// How the writes of a run are made.
enum class TDoor { OutsideACommand, InsideACommand, None };

const char* DoorName(TDoor door) {
    switch (door) {
        case TDoor::OutsideACommand: return "outside a command";
        case TDoor::InsideACommand: return "inside a command";
        case TDoor::None: return "no door";
    }
    return "";
}

// Runs body as door says: inside the JVs command's scope, or with no door set.
void Through(TDoor door, const std::function<void()>& body) {
    if (door == TDoor::InsideACommand) {
        TWritesUnder writes{kJVsRight};
        body();
        return;
    }
    if (door == TDoor::None) {
        const TTableWriteGuard door = SetTableWriteGuard({});
        try {
            body();
        } catch (...) {
            SetTableWriteGuard(door);
            throw;
        }
        SetTableWriteGuard(door);
        return;
    }
    body();
}

void AppendLines(int count) {
    std::unique_ptr<TVOVIDATable> lines(NewCompanyTable(nullptr, "tblAppended", "JVDet.DAT"));
    lines->Open();
    for (int i = 0; i < count; ++i) {
        lines->Append();
        lines->FieldByName("JVID")->SetAsInteger(7);
        lines->FieldByName("Seq")->SetAsInteger(i + 1);
        lines->FieldByName("GLAccountID")->SetAsInteger(1 + i % 2);
        lines->FieldByName("GLAmount")->SetAsCurrency(vovida::Currency::FromRaw((i % 2 == 0 ? 1 : -1) * 250000));
        lines->Post();
    }
    lines->Close();
}

void DeleteThroughTheList() {
    auto* list = new TfrmJVs();
    if (!list->tblJV->Locate("JVID", Variant(1), {})) throw std::runtime_error("no voucher to delete");
    list->mnuDeleteClick();
    delete list;
}

struct TRun {
    double Seconds = std::numeric_limits<double>::max();  // the best of the runs
    std::uint64_t UsersReads = 0;                           // the Users table's rows read in the best run
    std::string Rows;                                       // what the run left
};

TRun Measure(const std::string& base, const std::string& work, int runs, TDoor door,
             const std::function<void()>& body, const std::function<std::string()>& rows) {
    TRun best;
    for (int run = 0; run < runs; ++run) {
        OpenCopy(base, work);
        const std::uint64_t reads = CompanySession().UsersReads();
        const double seconds = Time([&] { Through(door, body); });
        if (seconds < best.Seconds) {
            best.Seconds = seconds;
            best.UsersReads = CompanySession().UsersReads() - reads;
        }
        best.Rows = rows();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    TProgramBench program(argc, argv);
    TBenchMessages messages;
    TMessageService* previousMessages = SetMessageService(&messages);
    const int lines = Setting("OSTREL_BENCH_LINES", 3000);
    const int deleteLines = Setting("OSTREL_BENCH_DELETE_LINES", 10000);
    const int users = Setting("OSTREL_BENCH_USERS", 20);
    const int runs = Setting("OSTREL_BENCH_RUNS", 3);
    const std::string base = program.Home.file("base");
    const std::string work = program.Home.file("work");
    MakeBase(base, deleteLines, users);
    std::printf("%d users stored, %s logged in; best of %d runs each\n\n", users, kUser, runs);
    std::printf("%-52s %10s %8s %12s\n", "", "seconds", "ratio", "Users reads");
    int status = 0;
    auto workload = [&](const char* name, const std::function<void()>& body,
                        const std::function<std::string()>& rows) {
        std::vector<std::pair<TDoor, TRun>> results;
        for (const TDoor door : {TDoor::None, TDoor::InsideACommand, TDoor::OutsideACommand})
            results.emplace_back(door, Measure(base, work, runs, door, body, rows));
        for (const auto& [door, run] : results) {
            if (run.Rows != results.front().second.Rows) {
                std::printf("%s %s left other rows than with no door\n", name, DoorName(door));
                status = 1;
            }
        }
        const double none = results[0].second.Seconds;
        const double inside = results[1].second.Seconds;
        for (const auto& [door, run] : results) {
            const std::string label = std::string(name) + ", " + DoorName(door);
            std::printf("%-52s %10.3f %8.2f %12llu\n", label.c_str(), run.Seconds, run.Seconds / none,
                        static_cast<unsigned long long>(run.UsersReads));
        }
        std::printf("%-52s %10s %8.2f\n\n", "  outside against inside a command", "",
                    results[2].second.Seconds / inside);
    };
    workload((std::to_string(lines) + " lines appended").c_str(), [&] { AppendLines(lines); },
             [] {
                 const std::vector<std::string> rows = LinesOf(7);
                 std::string all;
                 for (const std::string& row : rows) all += row + "\n";
                 return all;
             });
    workload(("JVs list's Delete of " + std::to_string(deleteLines) + " lines").c_str(), DeleteThroughTheList,
             [] { return VoucherRows() + std::to_string(LinesOf(1).size()); });
    frmOstrel->CloseCompanyForms();
    SetMessageService(previousMessages);
    return status;
}
