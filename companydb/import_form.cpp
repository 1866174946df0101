/*
 * Lets the user replace the open company's data with that of an older database, and puts
 * everything back when that fails. A click on OK checks the old folder, asks for confirmation,
 * takes a hold on the company and passes it to Run. Run copies the company's files to a folder of
 * their own and has that folder's name written into the hold's marker. Only then does
 * ReplaceTables empty all the tables in one order and fill them in another, through ImportRows.
 * Errors travel as exceptions: those before the copy leave the data untouched, and those after it
 * make Run copy the kept files back.
 */
#include "companydb/import_form.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "companydb/import_conversions.h"
#include "companydb/maintenance_checks.h"
#include "companydb/pack_form.h"
#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/disk_path.h"
#include "platform/kept_text.h"
#include "platform/screen_text.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

// The pack order with VendType.DAT moved to the end and the rest in the same sequence: A,
// VendType, B, C becomes A, B, C, VendType. kPackOrder must hold that name, since without it the
// rotate would start beyond the end of the array.
std::array<const char*, 54> ImportClearOrder() {
    std::array<const char*, 54> order = kPackOrder;
    auto vendorTypes = std::find_if(order.begin(), order.end(),
                                    [](const char* n) { return std::string_view(n) == "VendType.DAT"; });
    std::rotate(vendorTypes, vendorTypes + 1, order.end());
    return order;
}

// A table has to come after those its conversion looks codes up in: GLAccnt before every table
// with account codes, Item before ARInvDet, Company before Customer, Customer before ARInv, Vendor
// before APInv. Placed too early, a table would be filled with Null identifiers and no error.
// Names keep their four-character extension, which ImportTable cuts off.
const std::array<const char*, 54> kImportOrder = {
    "FStmtCtl.DAT", "FStmt.DAT",    "FStmtLin.DAT", "FStmtLTo.DAT", "FStmtLAc.DAT", "GLAccnt.DAT",
    "GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT", "GLHist.DAT",   "GLBudget.DAT", "GLActual.DAT",
    "Tax.DAT",      "ItemCtl.DAT",  "ItemType.DAT", "Item.DAT",     "Currency.DAT", "Company.DAT",
    "Bank.DAT",     "CusType.DAT",  "Salesman.DAT", "CustCtl.DAT",  "Customer.DAT", "CContact.DAT",
    "CBalance.DAT", "VendCtl.DAT",  "Vendor.DAT",   "VContact.DAT", "VBalance.DAT", "ARPmtCtl.DAT",
    "ARPmt.DAT",    "ARInvCtl.DAT", "ARInv.DAT",    "ARInvDet.DAT", "ARInvPmt.DAT", "APChqCtl.DAT",
    "APCheq.DAT",   "APInvCtl.DAT", "APInv.DAT",    "APInvDet.DAT", "APInvChq.DAT", "JVCtl.DAT",
    "JV.DAT",       "JVDet.DAT",    "Users.DAT",    "Warehse.DAT",  "IBalance.DAT", "IHist.DAT",
    "IReceipt.DAT", "IRecDet.DAT",  "IAdjust.DAT",  "IAdjDet.DAT",  "Logo.DAT",     "VendType.DAT"};

namespace {

// Engine error codes that get an explanation of their own: this one in ImportTable, the next in
// Checks.
constexpr std::uint16_t kDuplicateKey = 9729;
constexpr std::uint16_t kTableInUse = 11013;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The warning for a table that some older releases had not yet, when the
// old folder lacks it; empty for a table that every release has.
QString MissingTableWarning(const std::string& name) {
    // The list also decides which tables may be absent, since ImportTable treats an empty answer
    // as a reason to stop. Adding a line here therefore makes a table optional. The name must be
    // spelled as in kImportOrder, as case counts.
    struct TWarning {
        const char* Table;
        const char* What;
        const char* Version;
    };
    static const TWarning kWarnings[] = {
        {"Users.DAT", "Security", "v1.6g"},
        {"ItemType.DAT", "Item Type", "v1.7"},
        {"Warehse.DAT", "Warehouse", "v2.0"},
        {"IBalance.DAT", "Item Balance", "v2.0"},
        {"IHist.DAT", "Inventory History", "v2.0"},
        {"IReceipt.DAT", "Inventory Receipts", "v2.0"},
        {"IRecDet.DAT", "Inventory Receipt Detail", "v2.0"},
        {"IAdjust.DAT", "Inventory Adjustments", "v2.0"},
        {"IAdjDet.DAT", "Inventory Adjustment Detail", "v2.0"},
        {"Logo.DAT", "Logo", "v2.30"},
        {"GLAcSub1.DAT", "GL subaccount 1", "v3.00"},
        {"GLAcSub2.DAT", "GL subaccount 2", "v3.00"},
        {"GLAcSub3.DAT", "GL subaccount 3", "v3.00"},
        {"VendType.DAT", "Vendor Type", "v3.17"},
    };
    for (const TWarning& w : kWarnings) {
        if (name == w.Table) {
            return Utf8(w.What) + QStringLiteral(" data could not be imported...\n"
                                                 "Ignore this message if importing from a version prior to ") +
                   Utf8(w.Version);
        }
    }
    return QString();
}

// The storage layer takes its paths as ANSI text. A character outside that code page wouldn't
// survive, and Checks refuses such a folder name before it is used.
std::string Ansi(const QString& text) { return vovida::Utf8ToAnsi(text.toStdString()); }

}  // namespace

// Builds the controls and the two tables, which stay closed. Positions are given for an unscaled
// window of 420 by 150 and go through Scaled.
TfrmImport::TfrmImport() : TForm(QStringLiteral("frmImport")) {
    SetUpDialog(*this, QStringLiteral("Import Data from a Previous Version"));
    const int width = Scaled(420);
    SetFixedClientSize(width, Scaled(150));
    Label2 = new QLabel(QStringLiteral("Folder containing old database:"), Client());
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Scaled(12), Scaled(10), Scaled(300), Scaled(18));
    editDatabaseFrom = new QLineEdit(Client());
    editDatabaseFrom->setObjectName(QStringLiteral("editDatabaseFrom"));
    editDatabaseFrom->setGeometry(Scaled(12), Scaled(30), width - Scaled(112), Scaled(22));
    Label2->setBuddy(editDatabaseFrom);
    Label1 = new QLabel(QStringLiteral("Example: C:\\Ostrelgl20136\\Data1"), Client());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Scaled(12), Scaled(56), width - Scaled(112), Scaled(18));
    auto button = [this](const char* name, const QString& caption, int left, int top) {
        return DialogButton(Client(), name, caption, left, top);
    };
    btnBrowseFrom = button("btnBrowseFrom", QStringLiteral("Browse..."), width - Scaled(92), Scaled(29));
    // In a Qt dialog an auto-default button takes over the Enter key when it has the focus. Enter
    // is meant for OK here.
    btnBrowseFrom->setAutoDefault(false);
    btnOK = button("btnOK", QStringLiteral("OK"), width - Scaled(172), Scaled(86));
    btnCancel = button("btnCancel", QStringLiteral("Cancel"), width - Scaled(89), Scaled(86));
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    // The handlers refuse by throwing, and Qt doesn't support an exception leaving a slot, so both
    // clicks go through RunGuarded.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnBrowseFrom, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnBrowseFromClick(); }); });

    StatusBar1 = new QStatusBar(Client());
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Placed by hand along the bottom edge: unscaled, it starts at 128 and is 22 high.
    StatusBar1->setGeometry(0, Scaled(150) - Scaled(22), width, Scaled(22));
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    ProgressBar1->setFixedWidth(static_cast<int>(std::lround(165 * ScreenScale)));
    StatusStep = new QLabel(StatusBar1);
    StatusStep->setObjectName(QStringLiteral("StatusStep"));
    StatusBar1->addWidget(ProgressBar1);
    StatusBar1->addWidget(StatusStep, 1);

    // Table1 is the open company's side, in its session and database. It is exclusive because
    // emptying a table needs sole use of it.
    Table1 = new TVOVIDATable(nullptr);
    Table1->SetName("Table1");
    Table1->SetSessionName("mySession");
    Table1->SetDatabaseName("myDatabase");
    Table1->SetExclusive(true);
    // The old database's side, never written to. Exclusive use makes the open fail while another
    // program has the table open. Its session and folder are set in Checks, so that has to run
    // before any import.
    TableOld = new TVOVIDATable(nullptr);
    TableOld->SetName("TableOld");
    TableOld->SetReadOnly(true);
    TableOld->SetExclusive(true);
}

TfrmImport::~TfrmImport() {
    // Both tables were made without an owner, so nothing else frees them.
    delete Table1;
    delete TableOld;
}

// Never returns. The tests in Checks rely on this: what follows a call of Refuse runs only when
// its condition didn't hold.
void TfrmImport::Refuse(const QString& message) {
    KeepRefusedBox(*editDatabaseFrom);
    throw vovida::EDatabaseError(message.toStdString());
}

void TfrmImport::Step(const QString& text) {
    // The import runs on the window's own thread, so waiting events are handled here between
    // tables. This is why Run disables the buttons first: a click handled here could otherwise
    // start a second import.
    Application().ProcessMessages();
    StatusStep->setText(text);
    // Paints at once. An update left to the event loop would show the new text only after the
    // table's work.
    repaint();
}

// Throws when the folder can't be imported from, and otherwise returns the old company's name for
// the question to the user. The cheap tests on the text come first, then those that touch the
// disk, and last the opening of the old Company table. TableOld is left closed but set to the old
// folder, ready for ImportTable.
QString TfrmImport::Checks(const QString& folder) {
    const QString sampleTip =
        QStringLiteral("Tip: To reset the sample data you can delete the database folder and it will be rebuilt");
    if (SampleDataOpen) {
        Refuse(QStringLiteral("You cannot import previous version data to the Sample Data company.\n") + sampleTip);
    }
    if (folder.isEmpty()) Refuse(QStringLiteral("Database folder name must be entered"));
    // Compares the text only. Another spelling of the same folder is caught by SameFolder below,
    // once the folder is known to exist.
    if (folder == CurrentDatabase) Refuse(QStringLiteral("Database to import from cannot be current database"));
    // A bare drive root such as "C:\" has three characters and is refused, while "C:\A" has four
    // and passes.
    if (folder.size() < 4) Refuse(QStringLiteral("Database folder name invalid"));
    // A folder name kept with "?" would be another folder.
    if (!KeptExactly(folder)) Refuse(QString::fromStdString(UnkeptFolderMessage("Database folder name", folder)));
    if (!DiskFolderExists(folder)) Refuse(QStringLiteral("The specified folder does not exist"));
    // The same folder by another name would be emptied before it is read.
    if (SameFolder(folder, CurrentDatabase)) {
        Refuse(QStringLiteral("Database to import from cannot be current database"));
    }

    std::string oldName;
    GetDefaultSession()->SetPrivateDir(frmOstrel->VOVIDASession1->PrivateDir());
    // The old folder is opened in the default session, apart from the company's own, with the
    // folder's path as its database name.
    TableOld->SetSessionName("Default");
    TableOld->SetDatabaseName(Ansi(folder));
    try {
        TableOld->SetTableName("Company.DAT");
        TableOld->Open();
        // An old Company table without a row isn't refused. Its empty name makes the question
        // speak of a company without a name.
        oldName = TableOld->IsEmpty() ? std::string() : TableOld->FieldByName("CompanyName")->AsString();
        TableOld->Close();
    } catch (const std::exception& error) {
        // The failure may also come after the open, for instance from a missing CompanyName field,
        // so the table is closed here too.
        TableOld->Close();
        const QString start = QStringLiteral("Database data could not be read from '") + folder + QStringLiteral("'");
        // Only the code for a table in use gets the hint about the old program still running. Any
        // other error is shown with its own text.
        const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&error);
        if (engine && engine->ErrorCode == kTableInUse) {
            throw vovida::EDatabaseError((start + QStringLiteral("\n") + QString::fromUtf8(error.what()) +
                                          QStringLiteral("...\n\nMost likely because the old version of the program "
                                                         "is running and needs to be closed."))
                                             .toStdString());
        }
        throw vovida::EDatabaseError(
            (start + QStringLiteral("...\n\n") + QString::fromUtf8(error.what())).toStdString());
    }
    // Tests the first eleven characters, so a name that merely begins with these words is refused
    // as well. A shorter or empty name passes.
    if (oldName.substr(0, 11) == "Sample Data") {
        Refuse(QStringLiteral("You cannot import from the Sample Data company.\n\n") + sampleTip);
    }
    return ScreenText(oldName);
}

namespace {

// The question asked before the import of the old folder Folder, whose
// company bears OldName, into the open company (CurrentName): it names both
// companies and the folder Kept, where the data it replaces is kept.
QString ImportQuestion(const QString& Folder, const QString& OldName, const QString& CurrentName,
                       const QString& Kept, const QString& KeptNote) {
    // An open company whose name isn't known is left out of the sentence rather than shown as
    // empty quotes.
    const QString current =
        CurrentName.isEmpty() ? QString() : QStringLiteral(" ('") + CurrentName + QStringLiteral("')");
    const QString old = OldName.isEmpty() ? QStringLiteral("a company without a name")
                                          : QStringLiteral("the company '") + OldName + QStringLiteral("'");
    return QStringLiteral("This will delete current data and import old data...\n\nThe data of this company") +
           current + QStringLiteral(" is replaced by the data of ") + old + QStringLiteral(" in '") + Folder +
           QStringLiteral("'. This company's data as it is now is kept in '") + Kept + QStringLiteral("'.") +
           (KeptNote.isEmpty() ? QString() : QStringLiteral(" ") + KeptNote.trimmed()) +
           QStringLiteral("\n\nDo you want to continue?");
}

}  // namespace

// Rights and checks come before the question, so the user is asked only about an import that can
// start. Nothing in the company's tables is changed before Run.
void TfrmImport::btnOKClick() {
    RequireAccess(kImportRight);
    RequireWritableCompany();
    const QString folder = editDatabaseFrom->text();
    const QString oldName = Checks(folder);
    // Each import keeps the data it replaces in a folder of its own.
    QString keptNote;
    const QString kept = NewBeforeImportFolder(CurrentDatabase, &keptNote);
    // Used only to name the company in the question, so a closed or empty table gives an empty
    // name and no error.
    TVOVIDATable& company = *frmOstrel->tblCompany;
    const QString current = company.Active() && !company.IsEmpty()
                                ? QString::fromStdString(company.FieldByName("CompanyName")->AsUtf8())
                                : QString();
    if (MessageBox(ImportQuestion(folder, oldName, current, kept, keptNote),
                   Application().Title(), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) != mrOk) {
        SetModalResult(mrCancel);
        return;
    }
    // Every table is replaced under this one right, asked again now that
    // the user has said so.
    TWritesUnder writes{kImportRight};
    writes.Ask();
    // Open windows may hold the company's tables open, which would bar the exclusive opens the
    // import makes.
    CloseOtherWindows(*this, {"frmCalendar", "frmDialer", "frmPreview", "dmLookUps"});
    // Nobody else opens the company until the import has ended: its marker
    // is held from now on.
    Run(kept, HoldOpenCompany(true, kImportMarker));
}

namespace {

// Writes the files of a folder through to the disk.
void FlushFolderFiles(const QString& folder) {
    std::error_code error;
    // With the error code passed in, a folder that can't be listed gives no entries instead of an
    // exception. The flush is a best effort: files that can't be opened are passed over and no
    // failure is reported.
    for (const auto& entry : std::filesystem::directory_iterator(DiskPath(folder).toStdString(), error)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const vovida::TFileHandle file = vovida::OpenDiskFile(Ansi(QString::fromStdString(entry.path().string())), true,
                                                              false, false, false);
        if (file == vovida::kInvalidFileHandle) continue;
        vovida::FlushDiskFile(file);
        vovida::CloseDiskFile(file);
    }
    vovida::FlushDiskFolder(Ansi(folder + QStringLiteral("/")));
}

// Keeps the company's files, as Hold holds them, in the folder saved (a new
// one, which no earlier import's files are in), then writes that folder's
// name into the import's marker, which Hold made and holds. False when
// either fails; nothing was changed then.
bool KeepCompanyFiles(const QString& saved, TCompanyHold& Hold) {
    // Without a marker the next opening couldn't tell that an import had been cut short, so
    // nothing is begun.
    if (Hold.Marker() == vovida::kInvalidFileHandle) return false;
    {
        TCopyProgressShown shown(QStringLiteral("Import Data from a Previous Version"), saved);
        if (!CopyHeldFiles(Hold.Files(), saved, nullptr, shown.Progress())) return false;
    }
    // The copy goes to the disk before its name goes into the marker. Turned round, a power cut
    // could leave a marker naming a folder whose files are incomplete.
    FlushFolderFiles(saved);
    // Only the last part of the path is written: for "D:/Books/Kept3" the marker holds "Kept3".
    const std::string name = QDir(saved).dirName().toStdString();
    // A short write counts as a failure, since part of a name would point to the wrong folder.
    if (vovida::WriteDiskFile(Hold.Marker(), name.data(), static_cast<std::int32_t>(name.size())) !=
            static_cast<std::int32_t>(name.size()) ||
        !vovida::FlushDiskFile(Hold.Marker())) {
        return false;
    }
    vovida::FlushDiskFolder(Ansi(ImportMarkerFile(CurrentDatabase)));
    return true;
}

}  // namespace

// Owns the hold from here on, and it may be null when the company couldn't be held. There are
// three ways out: an exception when the copy failed, mrCancel after a failed import, and mrOk. The
// first comes before any table is touched.
void TfrmImport::Run(const QString& saved, std::unique_ptr<TCompanyHold> hold) {
    // The company's files as they are now, kept where the user finds them too;
    // they are put back when any step below fails, or at the next opening of the
    // company when the program dies meanwhile.
    bool kept = false;
    {
        THourGlass wait;
        kept = hold && KeepCompanyFiles(saved, *hold);
    }
    if (!kept) {
        // The hold is let go before the company table is reopened, as it still has the company's
        // files at this point.
        hold.reset();
        ReopenCompanyTable();
        throw vovida::EDatabaseError(
            ("The current data could not be saved to " + saved + ", so nothing was imported.").toStdString());
    }
    // The marker alone keeps the others out now: this import's own opens of
    // the tables need the files.
    hold->LetGoFiles();
    // These stay disabled to the end, because each way out from here sets a modal result and
    // closes the dialog.
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    btnBrowseFrom->setEnabled(false);
    editDatabaseFrom->setReadOnly(true);
    THourGlass wait;
    try {
        ReplaceTables();
    } catch (const std::exception& error) {
        // A failure can leave either table open, and the company's own data sets may be open too.
        // All are closed before the kept files are copied over theirs.
        Table1->Close();
        TableOld->Close();
        CloseCompanyDataSets(true);
        const bool restored = CopyFolderFilesShown(windowTitle(), saved + QStringLiteral("/*.*"), CurrentDatabase);
        // Not put back: the next opening tries again.
        if (!restored) hold->KeepMarker();
        hold.reset();
        try {
            // May fail when the files couldn't be put back. That error is swallowed so that the
            // message telling where the kept data is still appears.
            ReopenCompanyTable();
        } catch (const std::exception&) {
            // The message below says what matters.
        }
        QString text = QString::fromUtf8(error.what());
        text += restored ? QStringLiteral("\n\nNothing was imported: the company's data is as it was before.")
                         : QStringLiteral("\n\nThe company's data could not be put back. Its data as it was before "
                                          "the import is in ") +
                               saved + QStringLiteral(".\n\n") + PutBackAgainText();
        MessageBox(text, Application().Title(), mbOK, TMsgIcon::Stop);
        SetModalResult(mrCancel);
        return;
    }
    // The same order as after a failure: data sets closed, hold ended, company table opened anew
    // on the imported files.
    CloseCompanyDataSets(true);
    hold.reset();
    ReopenCompanyTable();
    SetModalResult(mrOk);
}

// Any exception from here passes up to Run, which puts the company back, so neither loop tidies up
// after a table that failed.
void TfrmImport::ReplaceTables() {
    // The windows stay painted, also while a large table's rows go in; the
    // import runs to its end.
    TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
    // Called after every posted row, so the window is served within a large table and not only
    // between tables.
    Table1->AfterPost = [&work](TDataSet*) { work.Breathe(); };
    // Declared after work and so destroyed before it. The hook that refers to work is gone by the
    // time work ends, also when an exception passes through.
    vovida::TScopeCleanup detach([this] { Table1->AfterPost = nullptr; });
    // One step for each of the 54 tables. The bar fills twice, once for the emptying and once for
    // the import.
    ProgressBar1->setRange(0, 54);
    ProgressBar1->setValue(0);
    // All tables are emptied before the first is filled, so no row of the replaced company is left
    // for a look-up to find.
    for (const char* name : ImportClearOrder()) ClearTable(name);
    ProgressBar1->setValue(0);
    for (const char* name : kImportOrder) ImportTable(name);
}

// Catches nothing: when a step fails, Table1 stays open and is closed by the handler in Run.
void TfrmImport::ClearTable(const char* name) {
    THourGlass wait;
    Step(QStringLiteral("Deleting ") + Utf8(name));
    Table1->SetTableName(name);
    Table1->Open();
    Table1->EmptyTable();
    Table1->FlushBuffers();
    Table1->Close();
    ProgressBar1->setValue(ProgressBar1->value() + 1);
}

// Fills one emptied table from its old namesake. Both tables are closed again on every way out,
// except that a failure to open Table1 itself goes straight up to Run.
void TfrmImport::ImportTable(const char* name) {
    THourGlass wait;
    Step(QStringLiteral("Importing ") + Utf8(name));
    Table1->SetTableName(name);
    TableOld->SetTableName(name);
    Table1->Open();
    try {
        TableOld->Open();
    } catch (const std::exception& error) {
        Table1->Close();
        // Only a table that an older release had not yet may be missing: it
        // is told and stays empty. Any other table that can't be read (one
        // every release has, or a damaged file) stops the run, which puts the
        // company back as it was.
        const QString warning = MissingTableWarning(name);
        // A file that exists but can't be opened is damaged or in use, not absent, so it stops the
        // import even for an optional table.
        if (warning.isEmpty() || vovida::DiskFileExists(TableOld->DatabaseName() + "/" + name)) {
            throw vovida::EDatabaseError((Utf8(name) + QStringLiteral(" data could not be imported...\n\n") +
                                          ScreenText(error.what()))
                                             .toStdString());
        }
        MessageBox(warning, Application().Title(), mbOK, TMsgIcon::Exclamation);
        // A skipped table counts as done too, otherwise the bar would stop short of 54.
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        return;
    }
    std::string bare(name);
    // Drops the four characters of ".DAT", so "GLAccnt.DAT" becomes "GLAccnt", the form in which
    // ImportRows knows its tables.
    bare.resize(bare.size() - 4);
    try {
        ImportRows(bare, *Table1, *TableOld);
        // Inside the try, so that an error in writing out the last buffered rows is handled like
        // one raised by a post.
        Table1->FlushBuffers();
    } catch (const vovida::EVOVIDAEngineError& error) {
        Table1->Close();
        TableOld->Close();
        // Other engine errors go on unchanged. Only a duplicate key gets the longer text, because
        // the user can cure it in the old program.
        if (error.ErrorCode != kDuplicateKey) throw;
        throw vovida::EDatabaseError(
            (QStringLiteral("An error occurred while trying to import data from ") + Utf8(name) +
             QStringLiteral("\nThis version does not allow duplicate data such as item number, customer number, etc.\n"
                            "See following message for details...\n\n") +
             QString::fromUtf8(error.what()) +
             QStringLiteral("\n\nThis must be corrected using the old version of the program before data can be "
                            "imported."))
                .toStdString());
    } catch (...) {
        // Errors that don't come from the engine, with the same closing of both tables before they
        // go on.
        Table1->Close();
        TableOld->Close();
        throw;
    }
    Table1->Close();
    TableOld->Close();
    TableOld->SetFiltered(false);
    TableOld->SetFilterText(std::string());
    ProgressBar1->setValue(ProgressBar1->value() + 1);
}

void TfrmImport::btnBrowseFromClick() {
    // The dialog starts in the folder already typed. Cancelling it returns an empty text, and the
    // box then keeps what it had.
    QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a directory"),
                                                       DiskPath(editDatabaseFrom->text()), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) editDatabaseFrom->setText(chosen);
    editDatabaseFrom->setFocus();
}

// Has the form freed once it is closed, and the destructor then frees the two tables.
void TfrmImport::FormClose(TCloseAction& action) { action = caFree; }

}  // namespace ostrel
