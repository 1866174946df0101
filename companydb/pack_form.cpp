#include "companydb/pack_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "companydb/gl_figures.h"
#include "companydb/lost_history.h"
#include "companydb/maintenance_checks.h"
#include "companydb/pack_repair_checks.h"
#include "companydb/repair_evidence.h"
#include "companydb/table_mends.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/screen_text.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

const std::array<const char*, 54> kPackOrder = {
    "JVDet.DAT",    "JV.DAT",       "JVCtl.DAT",    "APInvChq.DAT", "APInvDet.DAT", "APInv.DAT",
    "APInvCtl.DAT", "APCheq.DAT",   "APChqCtl.DAT", "ARInvPmt.DAT", "ARInvDet.DAT", "ARInv.DAT",
    "ARInvCtl.DAT", "ARPmt.DAT",    "ARPmtCtl.DAT", "VBalance.DAT", "VContact.DAT", "Vendor.DAT",
    "VendCtl.DAT",  "VendType.DAT", "CBalance.DAT", "CContact.DAT", "Customer.DAT", "CustCtl.DAT",
    "Salesman.DAT", "CusType.DAT",  "Bank.DAT",     "Company.DAT",  "Currency.DAT", "Item.DAT",
    "ItemCtl.DAT",  "ItemType.DAT", "Tax.DAT",      "GLActual.DAT", "GLBudget.DAT", "GLHist.DAT",
    "GLAccnt.DAT",  "GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT", "FStmtLAc.DAT", "FStmtLTo.DAT",
    "FStmtLin.DAT", "FStmt.DAT",    "FStmtCtl.DAT", "Users.DAT",    "Warehse.DAT",  "IBalance.DAT",
    "IHist.DAT",    "IReceipt.DAT", "IRecDet.DAT",  "IAdjust.DAT",  "IAdjDet.DAT",  "Logo.DAT"};

TfrmPack::TfrmPack() : TForm(QStringLiteral("frmPack")) {
    SetUpDialog(*this, QStringLiteral("Pack/Repair Tables"));
    const int width = Scaled(280);
    SetFixedClientSize(width, Scaled(112));

    lblHeading = new QLabel(QStringLiteral("Compact data and re-index"), Client());
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setAlignment(Qt::AlignCenter);
    lblHeading->setGeometry(Scaled(8), Scaled(12), width - Scaled(16), Scaled(21));
    ProgressBar1 = new QProgressBar(Client());
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setGeometry(Scaled(12), Scaled(42), width - Scaled(24), Scaled(17));
    btnOK = DialogButton(Client(), "btnOK", QStringLiteral("OK"), width / 2 - Scaled(81), Scaled(76));
    btnCancel = DialogButton(Client(), "btnCancel", QStringLiteral("Cancel"), width / 2 + Scaled(6), Scaled(76));
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    // The dialog closes with OK whatever the run does: the result is set first.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        RunGuarded([this] { btnOKClick(); });
    });

    Table1 = new TVOVIDATable(nullptr);
    Table1->SetName("Table1");
    Table1->SetSessionName("mySession");
    Table1->SetDatabaseName("myDatabase");
    connect(this, &QObject::destroyed, this, [table = Table1] { delete table; });
}

void TfrmPack::btnOKClick() {
    // Every table is repaired and packed under this one right, asked once
    // here: no mend is stopped half made by a later refusal.
    TWritesUnder writes{kPackRepairRight};
    writes.Ask();
    // Nothing is repaired or packed where the folder can't be written: said
    // before any table is touched.
    RequireWritableCompany();
    CloseOtherWindows(*this, {"frmCalendar", "frmDialer", "frmPreview"});
    // Nobody else opens the company until the run has ended; the files are
    // let go at once, for the pack's own opens of each table.
    std::unique_ptr<TCompanyHold> hold = HoldOpenCompany(true);
    if (hold) hold->LetGoFiles();
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    repaint();
    std::vector<TPackResult> results;
    std::string reopenError;
    {
        THourGlass wait;
        // The windows stay painted, also while a large table is repaired or
        // packed; the run goes to its end.
        TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
        Table1->OnRepairProgress = [&work](TObject*, const std::string&, std::uint16_t) { work.Breathe(); };
        Table1->OnOptimizeProgress = [&work](TObject*, std::uint16_t) { work.Breathe(); };
        vovida::TScopeCleanup detach([this] {
            Table1->OnRepairProgress = nullptr;
            Table1->OnOptimizeProgress = nullptr;
        });
        ProgressBar1->setRange(0, 55);
        ProgressBar1->setValue(1);
        // A table that can't be repaired or packed doesn't stop the run: the
        // others are done all the same, and the report names it with its reason.
        for (const char* name : kPackOrder) {
            try {
                Table1->SetTableName(name);
                results.push_back(PackTable(*Table1));
            } catch (const std::exception& error) {
                TPackResult failed;
                failed.Table = name;
                failed.Table.resize(failed.Table.rfind('.'));
                failed.Error = error.what();
                results.push_back(std::move(failed));
                ProgressBar1->setValue(ProgressBar1->value() + 1);
            }
            // The vouchers' lines were packed before them: once both are done,
            // what a repair of either left behind is named.
            if (std::string(name) == "JV.DAT") AddVoucherFindings(results);
            // The ledger's figures, history and accounts once all of them are done.
            if (std::string(name) == "GLAccnt.DAT") AddLedgerFindings(results);
            if (std::string(name) == "GLAcSub3.DAT") AddOtherTablesFindings(results);
        }
        // Opened again here, not in a clean-up on the way out: a Company table
        // that can't be opened is told in the report, the program goes on.
        try {
            ReopenCompanyTable();
        } catch (const std::exception& error) {
            reopenError = error.what();
        }
    }
    hold.reset();
    MessageDlg(PackReport(results, reopenError), TMsgDlgType::mtInformation, mbOK);
}

void TfrmPack::AddVoucherFindings(std::vector<TPackResult>& results) {
    TPackResult* jv = nullptr;
    bool repaired = false;
    for (TPackResult& r : results) {
        if (r.Table == "JV") jv = &r;
        if ((r.Table == "JV" || r.Table == "JVDet") && r.Repaired) repaired = true;
    }
    if (!repaired || jv == nullptr) return;
    try {
        for (std::string& line : VoucherFindings()) jv->Notes.push_back(std::move(line));
    } catch (const std::exception& error) {
        jv->Notes.push_back(std::string("The vouchers could not be checked: ") + error.what());
    }
}

namespace {

TPackResult* FindResult(std::vector<TPackResult>& results, const char* table) {
    for (TPackResult& r : results)
        if (r.Table == table) return &r;
    return nullptr;
}

// Whether GLActual holds a row not marked actual (a budget's table put in its place).
bool ActualsHoldOtherRows() {
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblPackGLActual", "GLActual.DAT"));
    actual->SetReadOnly(true);
    actual->SetFilterText("ActualBudget <> 'A'");
    actual->SetFiltered(true);
    actual->Open();
    const bool any = !actual->IsEmpty();
    actual->Close();
    return any;
}

}  // namespace

namespace {

// After a repair dropped Dropped rows of GLHist: the rows the posted vouchers
// call for that it lost, kept with the company with those no voucher names,
// as report lines.
std::vector<std::string> KeepLostHistory(std::int64_t Dropped) {
    const TLostHistory before = KnownLostHistory();
    std::multiset<TLostHistoryRow> known(before.Rows.begin(), before.Rows.end());
    TLostHistory lost;
    for (const TLostHistoryRow& row : MissingHistoryRows()) {
        const auto at = known.find(row);
        if (at != known.end()) known.erase(at);
        else lost.Rows.push_back(row);
    }
    lost.Unnamed = std::max<std::int64_t>(0, Dropped - static_cast<std::int64_t>(lost.Rows.size()));
    RememberLostHistory(lost);
    std::vector<std::string> lines = LostHistoryText(lost);
    lines.push_back("Until the vouchers named are posted again (unposted, then posted), GL History is short of "
                    "these rows: Pack/Repair leaves GL Totals as they are, and the reports and Year-End say so");
    return lines;
}

// Whether the bookkeeper lets GL Totals be made anew from GL History known to
// be short of the rows Known, which an earlier repair lost.
bool MakeAnewFromShortHistory(const TLostHistory& Known) {
    QString rows;
    for (const std::string& line : LostHistoryText(Known, 10)) rows += QLatin1Char('\n') + ScreenText(line);
    return MessageBox(QStringLiteral("GL Totals disagree with GL History, and an earlier Pack/Repair found GL History "
                                     "short of rows that have not been posted again since:") +
                          rows +
                          QStringLiteral("\n\nMade anew from GL History, GL Totals would lose the amounts of those "
                                         "rows.\n\nMake GL Totals anew from GL History all the same, and forget "
                                         "the rows lost?"),
                      Application().Title(), mbYes | mbNo, TMsgIcon::Question, mrNo) == mrYes;
}

}  // namespace

void TfrmPack::AddLedgerFindings(std::vector<TPackResult>& results) {
    TPackResult* actual = FindResult(results, "GLActual");
    TPackResult* history = FindResult(results, "GLHist");
    TPackResult* accounts = FindResult(results, "GLAccnt");
    if (actual == nullptr || history == nullptr || accounts == nullptr) return;
    // Each step stands alone: what one of them can't read is told, the others go on.
    auto guarded = [](TPackResult& r, const char* what, const std::function<std::vector<std::string>()>& step) {
        try {
            for (std::string& line : step()) r.Notes.push_back(std::move(line));
        } catch (const std::exception& error) {
            r.Notes.push_back(std::string(what) + " could not be checked: " + error.what());
        }
    };
    const bool historyLost = history->Repaired && history->Dropped > 0;
    if (historyLost) guarded(*history, "The lost GL History", [&] { return KeepLostHistory(history->Dropped); });
    if (accounts->Repaired && accounts->Dropped > 0) guarded(*accounts, "The lost accounts", [] { return LostAccountLines(); });
    guarded(*actual, "GL Totals against GL History", [&] {
        // Checked on every run, not only after a repair of GLActual or GLHist:
        // a figure can disagree with its history in records the repair finds
        // sound, and openings that don't sum to 0 are wrong however they came.
        const bool repaired = actual->Repaired || history->Repaired;
        // A table of the figures that could not be repaired or packed is told
        // in its own paragraph; the figures can't be read to be checked.
        if (!repaired && (!actual->Error.empty() || !history->Error.empty() || !accounts->Error.empty()))
            return std::vector<std::string>();
        const bool agree = CheckFigures(0).Agree();
        const std::vector<TYearBalance> balances = YearBalances();
        const bool openingsBalance = std::all_of(balances.begin(), balances.end(),
                                                 [](const TYearBalance& year) { return year.Openings.Value == 0; });
        if (!repaired && agree && openingsBalance && !ActualsHoldOtherRows()) return std::vector<std::string>();
        // GL History short of rows an earlier repair lost makes nothing anew,
        // unless the bookkeeper says so.
        const TLostHistory known = KnownLostHistory();
        bool whole = !historyLost && known.Empty();
        if (!historyLost && !known.Empty() && !agree && MakeAnewFromShortHistory(known)) {
            ForgetLostHistory();
            whole = true;
        }
        std::vector<std::string> lines = MendFiguresFromHistory(whole, actual->Repaired && actual->Dropped > 0);
        // What the books are left with: each year's trial balance.
        if (repaired || !lines.empty()) lines.push_back(TrialBalanceCheckLine(YearBalances()));
        return lines;
    });
}

void TfrmPack::AddOtherTablesFindings(std::vector<TPackResult>& results) {
    for (TPackResult& r : results) {
        if (!r.Error.empty()) continue;
        try {
            r.Foreign = OtherTablesFiles(r.Table, r.Repaired);
        } catch (const std::exception& error) {
            r.Notes.push_back(std::string("Its rows could not be checked: ") + error.what());
        }
    }
}

TPackResult TfrmPack::PackTable(TVOVIDATable& Table) {
    THourGlass wait;
    Application().ProcessMessages();
    TPackResult result = PackCompanyTable(Table);
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    return result;
}

namespace {

// Whether a user of the closed Users table Table may use Security.
bool SecurityUserLeft(TVOVIDATable& Table) {
    Table.Open();
    vovida::TScopeCleanup close([&Table] { Table.Close(); });
    TField* right = Table.FieldByName("Security");
    for (Table.First(); !Table.Eof(); Table.Next())
        if (!right->IsNull() && right->AsBoolean()) return true;
    return false;
}

}  // namespace

TPackResult PackCompanyTable(TVOVIDATable& Table) {
    TPackResult result;
    result.Table = Table.TableName();
    if (const auto dot = result.Table.rfind('.'); dot != std::string::npos) result.Table.resize(dot);
    // The repair's log names the records it found damaged (it keeps them with
    // a new hash), those it had to delete and those whose BLOBs it cut.
    TRepairLogRecords logged;
    Table.OnRepairLog = [&logged](TObject*, const std::string& line) { logged.Take(line); };
    vovida::TScopeCleanup detach([&Table] { Table.OnRepairLog = nullptr; });
    try {
        result.Repaired = !RepairCompanyTable(Table, result.Mends);
        result.RepairDone = true;
        if (result.Repaired) {
            const std::string base = frmOstrel->VOVIDADatabase1->Directory() + "/" + result.Table;
            // Only what can be read as it was written is kept: the rest is left
            // out here, its bytes stay in the backup files the repair made.
            const std::set<std::int32_t> inUse = InUseSlots(base + ".dat");
            TRecordDrops drops = DropUnsoundRecords(Table, logged);
            // What the damaged original held that the repair lost without a
            // word: counted and named, past those counted already.
            std::set<std::int32_t> counted;
            for (const auto& record : logged.Deleted) counted.insert(record.Slot);
            const std::set<std::int32_t> left = InUseSlots(base + ".dat");
            for (const std::int32_t slot : inUse)
                if (!left.count(slot)) counted.insert(slot);
            AddUncountedLosses(result.Table, base, counted, drops);
            result.Dropped = drops.Count;
            result.Notes = drops.Names;
            for (std::string& line : KeptOutsideIndexLines(result.Table, base)) result.Notes.push_back(std::move(line));
            for (std::string& note : BlobLosses(Table, logged, base)) result.Notes.push_back(std::move(note));
        }
        // The repair has kept the damaged original as the table's backup files:
        // packing the repaired table must not put its own backup over them.
        Table.OptimizeTable(std::string(), result.Repaired);
        if (result.Repaired) {
            Table.Open();
            result.Kept = Table.RecordCount();
            Table.Close();
            if (result.Dropped > 0 && vovida::AnsiSameText(result.Table, "Users"))
                result.Notes.push_back(result.Kept == 0
                                           ? "No user is left: nobody is asked to log in until users are set up "
                                             "again in File > General > Security"
                                       : SecurityUserLeft(Table)
                                           ? "Set the users lost up again in File > General > Security"
                                           : "No user left may use Security, so the users lost can't be set up "
                                             "again: the Users table must be restored from a backup (the program "
                                             "says how once this report is closed)");
            if (result.Kept == 0 && vovida::AnsiSameText(result.Table, "Company"))
                result.Notes.push_back("The company record was lost: enter the company's details and Fiscal Year "
                                       "again in File > General > Your Company. Posting and Year-End are refused "
                                       "until it is saved");
        }
    } catch (const std::exception& error) {
        result.Error = error.what();
        result.Damaged = IsTableDamage(error);
        result.Unrepairable = dynamic_cast<const ETableUnrepairable*>(&error) != nullptr;
        try {
            if (Table.Active()) Table.Close();
        } catch (const std::exception&) {
        }
    }
    // A repair that failed on a damaged file has kept it as the backup files first.
    if (result.Repaired || (result.Damaged && !result.RepairDone)) result.Backups = TfrmPack::BackupFiles(result.Table);
    return result;
}

std::vector<std::string> TfrmPack::BackupFiles(const std::string& table) {
    const std::string base = frmOstrel->VOVIDADatabase1->Directory() + "/" + table;
    std::vector<std::string> names;
    for (const char* extension : {".dbk", ".ibk", ".bbk"}) {
        const std::string path = vovida::ResolveFileName(base + extension);
        if (vovida::DiskFileExists(path)) names.push_back(vovida::ExtractFileName(path));
    }
    return names;
}

QString PackResultText(const TPackResult& r, bool* Failed) {
    const QString table = ScreenText(r.Table);
    QString backups;
    for (const std::string& name : r.Backups) {
        if (!backups.isEmpty()) backups += QStringLiteral(", ");
        backups += ScreenText(name);
    }
    // Every pack keeps the tables as they were before it in these files, so
    // the next run writes over the damaged original: the user is told.
    const QString kept = backups.isEmpty()
                             ? QString()
                             : QStringLiteral("\nThe damaged original is kept as ") + backups +
                                   QStringLiteral(". The next Pack/Repair writes its own backups over it: "
                                                  "copy it elsewhere to keep it.");
    QString mends;
    for (const std::string& line : r.Mends) mends += QLatin1Char('\n') + ScreenText(line);
    QString notes;
    for (const std::string& note : r.Notes) {
        notes += QStringLiteral("\n") + ScreenText(note);
        if (!notes.endsWith(QLatin1Char('.')) && !notes.endsWith(QLatin1Char(':'))) notes += QLatin1Char('.');
    }
    if (Failed) *Failed = !r.Error.empty();
    if (!r.Error.empty()) {
        const QString why = ScreenText(r.Error);
        // A damaged file the repair could not mend: the user is told what to do.
        // Files the program refused to mend are left as they were: no backups to name.
        const QString advice = r.Damaged        ? QStringLiteral("\n") + DamagedTableAdvice(backups)
                               : r.Unrepairable ? QStringLiteral("\n") + DamagedTableAdvice(QString())
                                                : QString();
        if (!r.RepairDone) return table + QStringLiteral(": could not be repaired: ") + why + advice;
        if (r.Repaired) return table + QStringLiteral(": repaired, but could not be packed: ") + why + mends + kept + notes;
        return table + QStringLiteral(": could not be packed: ") + why + advice;
    }
    // Files of another table, kept as they are: what to do about them.
    QString foreign;
    if (!r.Foreign.empty()) {
        QString why = ScreenText(r.Foreign);
        why[0] = why[0].toUpper();
        foreign = QLatin1Char('\n') + why + QStringLiteral(".\n") + DamagedTableAdvice(QString());
    }
    // What a repair of another table left here (the vouchers of lost lines).
    if (!r.Repaired) {
        if (!foreign.isEmpty()) return table + QStringLiteral(": needed no repair, but its rows are not its own.") + foreign + notes;
        return notes.isEmpty() ? QString() : table + QStringLiteral(": needed no repair.") + notes;
    }
    return table + QStringLiteral(": repaired, ") + QString::number(r.Kept) +
           (r.Kept == 1 ? QStringLiteral(" record kept, ") : QStringLiteral(" records kept, ")) +
           QString::number(r.Dropped) +
           (r.Dropped == 1 ? QStringLiteral(" record dropped.") : QStringLiteral(" records dropped.")) + foreign +
           mends + kept + notes;
}

QString PackReport(const std::vector<TPackResult>& results, const std::string& ReopenError) {
    QStringList repaired, failed;
    int packed = 0;
    const QString folder = ScreenText(frmOstrel->VOVIDADatabase1->Directory());
    for (const TPackResult& r : results) {
        bool failure = false;
        const QString text = PackResultText(r, &failure);
        if (!failure) ++packed;
        if (!text.isEmpty()) (failure ? failed : repaired) << text;
    }
    if (!ReopenError.empty()) {
        failed << QStringLiteral("Company: could not be opened again: ") + ScreenText(ReopenError) +
                      QStringLiteral("\nOpen the company again from the File menu.");
    }
    QString text = QStringLiteral("Pack/Repair finished: %1 of %2 tables packed").arg(packed).arg(results.size());
    if (repaired.isEmpty() && failed.isEmpty()) return text + QStringLiteral(", none needed repair.");
    text += QLatin1Char('.');
    text += QStringLiteral("\n\nFolder: ") + folder;
    for (const QString& line : failed) text += QStringLiteral("\n\n") + line;
    for (const QString& line : repaired) text += QStringLiteral("\n\n") + line;
    return text;
}

void TfrmPack::FormClose(TCloseAction& action) { action = caFree; }

}  // namespace ostrel
