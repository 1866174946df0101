/*
 * Runs the GL reports wizard: a report list, a statement list for custom statements and an options
 * page, one panel at a time. The visible panel is the wizard's state, and Next and Back read it to
 * decide where to go. The period boxes write the Report fields only after a value passes its
 * check, and Preview works from those fields, not from the box texts. From there ledger reports go
 * through PrepareLedgerReport and statements through RunStatement, and the finished report is
 * handed over to its own preview. The statement list also starts the designer and deletes
 * statements.
 */
#include "reports/gl_reports_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "companydb/gl_figures.h"
#include "companydb/lookups_module.h"
#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "ledger/report_option_controls.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/component.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/number_format.h"
#include "platform/report_layout.h"
#include "platform/string_list.h"
#include "reports/financial_stmt_form.h"
#include "reports/financial_stmt_report.h"
#include "reports/ledger_reports.h"
#include "reports/standard_statements.h"
#include "reports/statement_validation.h"
#include "shell/command_rights.h"
#include "shell/company_record.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// These texts are keys as well as captions: ShowOptionsPage looks up a statement's stored
// ColumnFormat among them with findText, and RunStatement passes the chosen text to the report.
// Changing one leaves statements stored with the old text without a match.
const char* const kNetChangeFormats[4] = {"Net Change: Simple", "Net Change: Compare period",
                                          "Net Change: Compare year", "Net Change: Compare budget"};
const char* const kBalanceFormats[4] = {"Balance: Simple", "Balance: Compare period", "Balance: Compare year",
                                        "Balance: Compare budget"};

// Unscaled sizes. The bottom panel takes 41, so a custom statement's page gets 330 - 41 = 289,
// enough for the check boxes that end at 248 + 17 = 265. ShowOptionsPage takes 24 off when those
// are hidden, which leaves 265 for notes ending at 182 + 60 = 242.
constexpr int kWidth = 460, kHeight = 248, kStatementHeight = 330;

void ShowControl(QWidget* control, bool shown) {
    control->setVisible(shown);
    control->setEnabled(shown);
}

}  // namespace

// Held in a function object so that the date can be replaced; FormShow calls it for the year and
// month from which the default period is worked out.
std::function<std::pair<int, int>()> TfrmGLReports::Today = [] {
    const QDate today = QDate::currentDate();
    return std::make_pair(today.year(), today.month());
};

// Builds all three pages once, then lets btnBackClick show the first one and give the panels their
// geometry. That call has to follow the creation of the panels, lists and buttons it touches.
TfrmGLReports::TfrmGLReports() : TForm(QStringLiteral("frmGLReports")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("GL Reports"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(kWidth), Scaled(kHeight));

    panelBottom = new QWidget(Client());
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    // The handler is captured by value because the connection outlives this call. It runs inside
    // RunGuarded since handlers refuse by throwing, and an exception must not pass through Qt's
    // signal delivery.
    auto button = [&](QWidget* parent, const char* caption, const char* name, int left, int top,
                      void (TfrmGLReports::*handler)()) {
        QPushButton* b = NewDialogButton(parent, caption, name, left, top);
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    btnBack = button(panelBottom, "< Back", "btnBack", 208, 8, &TfrmGLReports::btnBackClick);
    btnNext = button(panelBottom, "Next >", "btnNext", 283, 8, &TfrmGLReports::btnNextClick);
    btnCancel = button(panelBottom, "Cancel", "btnCancel", 375, 8, &TfrmGLReports::btnCancelClick);
    btnBack->setEnabled(false);
    SetDefaultButton(btnNext);
    SetCancelButton(btnCancel);

    PanelReports = new QWidget(Client());
    PanelReports->setObjectName(QStringLiteral("PanelReports"));
    NewOptionLabel(PanelReports, "lblReports", QStringLiteral("Choose a report."), 16, 16);
    lboReports = new QListWidget(PanelReports);
    lboReports->setObjectName(QStringLiteral("lboReports"));
    lboReports->setGeometry(Scaled(120), Scaled(44), Scaled(220), Scaled(136));
    for (const char* name : kGLReportNames) lboReports->addItem(QString::fromLatin1(name));
    connect(lboReports, &QListWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });

    PanelStmts = new QWidget(Client());
    PanelStmts->setObjectName(QStringLiteral("PanelStmts"));
    NewOptionLabel(PanelStmts, "lblStmts", QStringLiteral("Choose a custom financial statement."), 16, 16);
    grdStmts = new QListWidget(PanelStmts);
    grdStmts->setObjectName(QStringLiteral("grdStmts"));
    grdStmts->setGeometry(Scaled(16), Scaled(40), Scaled(330), Scaled(150));
    connect(grdStmts, &QListWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });
    btnNew = button(PanelStmts, "New", "btnNew", 364, 40, &TfrmGLReports::btnNewClick);
    btnEdit = button(PanelStmts, "Edit", "btnEdit", 364, 72, &TfrmGLReports::btnEditClick);
    btnDelete = button(PanelStmts, "Delete", "btnDelete", 364, 104, &TfrmGLReports::btnDeleteClick);
    // popStmts: the same three commands on the grid's context menu.
    grdStmts->setContextMenuPolicy(Qt::ActionsContextMenu);
    const std::pair<const char*, void (TfrmGLReports::*)()> popItems[] = {
        {"popNew", &TfrmGLReports::btnNewClick}, {"popEdit", &TfrmGLReports::btnEditClick},
        {"popDelete", &TfrmGLReports::btnDeleteClick}};
    for (const auto& [name, handler] : popItems) {
        // name + 3 skips the "pop" prefix, so "popEdit" gives the caption "Edit". A new entry
        // needs a prefix of the same length.
        auto* action = new QAction(QString::fromLatin1(name + 3), grdStmts);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        grdStmts->addAction(action);
    }

    PanelOptions = new QWidget(Client());
    PanelOptions->setObjectName(QStringLiteral("PanelOptions"));
    QWidget* page = PanelOptions;
    lblReportTitle = NewOptionLabel(page, "lblReportTitle", QString(), 12, 8);
    QFont titleFont = lblReportTitle->font();
    titleFont.setBold(true);
    lblReportTitle->setFont(titleFont);
    lblReportTitle->resize(Scaled(400), Scaled(17));
    NewOptionLabel(page, "lblPeriod", QStringLiteral("Period:"), 20, 44);
    editGLPeriod = NewOptionEdit(page, "editGLPeriod", 112, 40, 24, 2);
    editGLYear = NewOptionEdit(page, "editGLYear", 139, 40, 40, 4);
    NewOptionLabel(page, "lblPeriodTo", QStringLiteral("To:"), 200, 44);
    editGLPeriodTo = NewOptionEdit(page, "editGLPeriodTo", 222, 40, 24, 2);
    editGLYearTo = NewOptionEdit(page, "editGLYearTo", 249, 40, 40, 4);
    // The rows come at 70, 98 and 126. The array counts the boxes from 0, SelectedSubAccountID
    // from 1.
    for (int n = 0; n < 3; ++n) cboSubAccount[n] = NewSubAccountOption(page, n + 1, 112, 70 + 28 * n, lblSubaccount[n]);
    const TAccountOptionRow account = NewAccountOptionRow(page, 112, 154, 232);
    lblGLAccount = account.Label;
    editGLAccount = account.Number;
    editAccountName = account.Name;
    btnGLAccount = account.Button;
    connect(btnGLAccount, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnGLAccountClick(true); }); });
    // The format box uses the same 112, 154 as the account row. ShowOptionsPage must therefore
    // show only one of the two groups: the account for ledger reports, the format and notes for
    // statements.
    lblFormat = NewOptionLabel(page, "lblFormat", QStringLiteral("Format:"), 20, 158);
    cboColumnFormat = new QComboBox(page);
    cboColumnFormat->setObjectName(QStringLiteral("cboColumnFormat"));
    cboColumnFormat->setGeometry(Scaled(112), Scaled(154), Scaled(210), Scaled(21));
    FillFormats(true, true);
    lblNotes = NewOptionLabel(page, "lblNotes", QStringLiteral("Notes:"), 20, 186);
    memoFStmtNotes = new QPlainTextEdit(page);
    memoFStmtNotes->setObjectName(QStringLiteral("memoFStmtNotes"));
    memoFStmtNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoFStmtNotes->setGeometry(Scaled(112), Scaled(182), Scaled(328), Scaled(60));
    chkValidate = new QCheckBox(QStringLiteral("Validate"), page);
    chkValidate->setObjectName(QStringLiteral("chkValidate"));
    chkValidate->setGeometry(Scaled(112), Scaled(248), Scaled(100), Scaled(17));
    chkAccountDetail = new QCheckBox(QStringLiteral("Account Detail"), page);
    chkAccountDetail->setObjectName(QStringLiteral("chkAccountDetail"));
    chkAccountDetail->setGeometry(Scaled(220), Scaled(248), Scaled(120), Scaled(17));

    QWidget* order[] = {editGLPeriod,     editGLYear,       editGLPeriodTo, editGLYearTo,    cboSubAccount[0],
                        cboSubAccount[1], cboSubAccount[2], editGLAccount,  editAccountName, cboColumnFormat,
                        memoFStmtNotes,   chkValidate,      chkAccountDetail};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // The filter goes on all the controls in the list, but eventFilter itself acts only on the
    // account edits and the sub-account boxes; events of the others pass on to TForm.
    for (QWidget* w : order) w->installEventFilter(this);
    periodBoxes_ = new TValueBoxes(*this);
    // Each box gets two callbacks: ValidateEdit turns its text into the matching Report field, and
    // EditEnter puts the field back into the box. The pointer is captured by value, as the loop
    // variable is gone when they run.
    for (QLineEdit* edit : {editGLPeriod, editGLYear, editGLPeriodTo, editGLYearTo}) {
        periodBoxes_->Add(edit, [this, edit] { ValidateEdit(edit); }, [this, edit] { EditEnter(edit); });
    }

    dmLookUps->OpenSubAccounts();
    tblFStmt = NewAccountTable(data_.get(), "tblFStmt", "FStmt.DAT", "StmtTitle1", false,
                                {"StmtID", "StmtTitle", "ColumnFormat", "Notes"});
    tblFStmt->OnEditError = EditError;
    tblFStmt->Open();
    btnBackClick();
    // Level 0 asks for the account key, levels 1 to 3 for the sub-account keys. The callback reads
    // the current choice whenever it is called, so there is no copy to keep in step.
    openChoice_ = std::make_unique<TOpenAccountChoice>(
        [this](int level) { return level == 0 ? SelectedGLAccountID : SelectedSubAccountID(level); });
}

// openChoice_ goes first because its callback reads the account key and the sub-account boxes. The
// boxes then let go of their list source while they still exist; as child widgets they are deleted
// only later, by the base class.
TfrmGLReports::~TfrmGLReports() {
    openChoice_.reset();
    for (TDBLookupComboBox* combo : cboSubAccount) combo->SetListSource(nullptr);
}

// Takes level 1 to 3. An empty box gives 0, the value that TReportFilters uses for a filter that
// is not set.
int TfrmGLReports::SelectedSubAccountID(int level) const {
    const Variant key = cboSubAccount[level - 1]->KeyValue();
    return key.IsClear() ? 0 : key.AsInteger();
}

// A list without a current row gives -1, which is read as 0, the General Ledger.
int TfrmGLReports::ReportIndex() const { return std::max(0, lboReports->currentRow()); }

// Replaces the whole list, so an earlier choice is lost and the caller selects again. With both
// flags set, Net Change comes first and the texts have indexes 0 to 7.
void TfrmGLReports::FillFormats(bool netChange, bool balance) {
    cboColumnFormat->clear();
    if (netChange) {
        for (const char* f : kNetChangeFormats) cboColumnFormat->addItem(QLatin1String(f));
    }
    if (balance) {
        for (const char* f : kBalanceFormats) cboColumnFormat->addItem(QLatin1String(f));
    }
}

void TfrmGLReports::FillStatements() {
    grdStmts->clear();
    // Reads the rows again, so that statements saved or deleted since the last fill show
    // correctly. Each item carries its StmtID, and the commands find the statement by this key,
    // not by title or row.
    tblFStmt->Refresh();
    for (tblFStmt->First(); !tblFStmt->Eof(); tblFStmt->Next()) {
        auto* item = new QListWidgetItem(ScreenText(tblFStmt->FieldByName("StmtTitle")->AsString()), grdStmts);
        item->setData(Qt::UserRole, tblFStmt->FieldByName("StmtID")->AsInteger());
    }
    // An empty table leaves no current item, which the Next, Edit and Delete handlers test for.
    if (grdStmts->count() > 0) grdStmts->setCurrentRow(0);
}

// Refills the list and selects the given statement. When its key is not found, the first row stays
// selected as FillStatements left it.
void TfrmGLReports::ShowStatement(int stmtID) {
    FillStatements();
    for (int row = 0; row < grdStmts->count(); ++row) {
        if (grdStmts->item(row)->data(Qt::UserRole).toInt() == stmtID) grdStmts->setCurrentRow(row);
    }
}

// Starts the wizard afresh. FormClose only hides the window, so the entries, filters and page of
// the last use are still there and have to be reset here.
void TfrmGLReports::FormShow() {
    SetFixedClientSize(Scaled(kWidth), Scaled(kHeight));
    // Set before btnBackClick runs, because that sizes the window and its panels from this height.
    savedHeight_ = Scaled(kHeight);
    // The first report must be current before btnBackClick looks at ReportIndex. With Custom
    // Financial Statements still selected and the options page showing, it would stop at the
    // statement list instead of the report list.
    lboReports->setCurrentRow(0);
    btnBackClick();
    dmLookUps->OpenSubAccounts();  // the sub-accounts as stored now
    for (TDBLookupComboBox* combo : cboSubAccount) combo->SetKeyValue(Variant::Null());
    ClearAccount();
    chkValidate->setChecked(true);
    chkAccountDetail->setChecked(false);
    FillStatements();
    const auto [year, month] = Today();
    const auto [period, fiscalYear] = DefaultReportPeriod(year, month, StoredCompanyInt("YearEndMonth"));
    ReportPeriod = period;
    ReportYear = fiscalYear;
    // 0 stands for no end of the range and matches the To boxes cleared below.
    ReportPeriodTo = ReportYearTo = 0;
    editGLPeriod->setText(QString::number(period));
    editGLYear->setText(QString::number(fiscalYear));
    editGLPeriodTo->clear();
    editGLYearTo->clear();
}

// The options page may have made the window taller, so the height is put back before it hides.
// caHide keeps the object for the next show.
void TfrmGLReports::FormClose(TCloseAction& action) {
    SetFixedClientSize(Scaled(kWidth), savedHeight_ ? savedHeight_ : Scaled(kHeight));
    action = caHide;
}

// Moves on from whichever panel is visible; a double-click in either list comes here too. Custom
// statements go by way of the statement list, Charts leaves the wizard for the main window's
// command, and the other reports go straight to the options. On the options page the button
// previews.
void TfrmGLReports::btnNextClick() {
    if (PanelReports->isVisible()) {
        const int index = ReportIndex();
        if (index == rkCustomStatements) {
            PanelReports->hide();
            btnBack->setEnabled(true);
            PanelStmts->show();
            grdStmts->setFocus();
        } else if (index == rkCharts) {
            btnCancelClick();
            if (frmOstrel) frmOstrel->mnuGLChartsClick();
        } else {
            ShowOptionsPage(index == rkBalanceSheet || index == rkIncomeStatement, false);
        }
    } else if (PanelStmts->isVisible()) {
        // With no statement selected the wizard stays where it is, since ShowOptionsPage reads the
        // current item of the list for a custom statement.
        if (grdStmts->currentItem()) ShowOptionsPage(true, true);
    } else {
        Preview();
    }
}

// The flags come in three pairs: false, false for the ledger reports and the trial balance; true,
// false for the two standard statements; true, true for a custom one. A custom page relies on
// tblFStmt being open and on a selected statement.
void TfrmGLReports::ShowOptionsPage(bool statement, bool custom) {
    PanelReports->hide();
    PanelStmts->hide();
    btnBack->setEnabled(true);
    PanelOptions->show();
    for (QWidget* w : {static_cast<QWidget*>(lblGLAccount), static_cast<QWidget*>(editGLAccount),
                       static_cast<QWidget*>(editAccountName), static_cast<QWidget*>(btnGLAccount)}) {
        ShowControl(w, !statement);
    }
    for (QWidget* w : {static_cast<QWidget*>(lblFormat), static_cast<QWidget*>(cboColumnFormat),
                       static_cast<QWidget*>(lblNotes), static_cast<QWidget*>(memoFStmtNotes)}) {
        ShowControl(w, statement);
    }
    ShowControl(chkValidate, custom);
    ShowControl(chkAccountDetail, custom);
    // The ledger pages keep the height they have; only the notes, and for custom statements the
    // check boxes below them, need a taller window.
    if (statement) SetFixedClientSize(Scaled(kWidth), Scaled(custom ? kStatementHeight : kStatementHeight - 24));
    if (custom) {
        const int stmtID = grdStmts->currentItem()->data(Qt::UserRole).toInt();
        tblFStmt->Locate("StmtID", Variant(stmtID), {});
        const std::string format = tblFStmt->FieldByName("ColumnFormat")->AsString();
        // A custom statement stays within its own family of formats: one stored as "Balance:
        // Compare year" is offered the Balance texts alone, and findText then selects index 2.
        if (format.starts_with("Net Change")) {
            FillFormats(true, false);
        } else if (format.starts_with("Balance")) {
            FillFormats(false, true);
        }
        cboColumnFormat->setCurrentIndex(cboColumnFormat->findText(QString::fromStdString(format)));
        memoFStmtNotes->setPlainText(ScreenText(tblFStmt->FieldByName("Notes")->AsString()));
        lblReportTitle->setText(grdStmts->currentItem()->text());
    } else {
        if (statement) {
            // An income statement offers the net change formats and a balance sheet the balance
            // formats, so index 0 is the Simple one of either family.
            FillFormats(ReportIndex() == rkIncomeStatement, ReportIndex() == rkBalanceSheet);
            cboColumnFormat->setCurrentIndex(0);
            memoFStmtNotes->clear();
        }
        lblReportTitle->setText(lboReports->currentItem()->text());
    }
    // The panel follows the window's height.
    const int pageHeight = height() - Scaled(41);
    PanelOptions->resize(Scaled(kWidth), pageHeight);
    panelBottom->setGeometry(0, pageHeight, Scaled(kWidth), Scaled(41));
    btnNext->setText(QStringLiteral("Preview"));
    editGLPeriod->setFocus();
}

// Goes back one page: from a custom statement's options to the statement list, otherwise to the
// report list. The constructor, FormShow and both preview paths call it as well, so it also resets
// the Next caption, the window height and the panels.
void TfrmGLReports::btnBackClick() {
    // Read before the panel is hidden, because hide() makes isVisible() false and the way back
    // would be lost.
    const bool fromOptions = PanelOptions->isVisible();
    PanelOptions->hide();
    btnNext->setText(QStringLiteral("Next >"));
    if (fromOptions && ReportIndex() == rkCustomStatements) {
        PanelStmts->show();
        grdStmts->setFocus();
    } else {
        PanelStmts->hide();
        PanelReports->show();
        lboReports->setFocus();
        btnBack->setEnabled(false);
    }
    // The constructor calls this before FormShow has set savedHeight_, so 0 falls back to the
    // standard height.
    const int height = savedHeight_ ? savedHeight_ : Scaled(kHeight);
    SetFixedClientSize(Scaled(kWidth), height);
    const int pageHeight = height - Scaled(41);
    for (QWidget* panel : {PanelReports, PanelStmts, PanelOptions}) panel->setGeometry(0, 0, Scaled(kWidth), pageHeight);
    panelBottom->setGeometry(0, pageHeight, Scaled(kWidth), Scaled(41));
}

// Puts the last accepted value back into a focused period box before closing, so that a half-typed
// or wrong entry is not what the box holds when the focus leaves it.
void TfrmGLReports::btnCancelClick() {
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        if (edit == editGLPeriod || edit == editGLYear || edit == editGLPeriodTo || edit == editGLYearTo) EditEnter(edit);
    }
    Close();
}

// Shows the accepted value for editing, selected so that typing replaces it. Years appear as two
// padded digits: 2005 becomes "05". A 0 in either To box means no end of the range and shows as an
// empty box.
void TfrmGLReports::EditEnter(QLineEdit* edit) {
    const bool year = edit == editGLYear || edit == editGLYearTo;
    const int value = edit == editGLPeriod     ? ReportPeriod
                      : edit == editGLYear     ? ReportYear
                      : edit == editGLPeriodTo ? ReportPeriodTo
                                               : ReportYearTo;
    if (value == 0 && edit != editGLPeriod && edit != editGLYear) {
        edit->clear();
    } else {
        edit->setText(year ? QString::number(value % 100).rightJustified(2, QLatin1Char('0')) : QString::number(value));
    }
    edit->selectAll();
}

// Checks one period box and stores its value. A refusal throws before the Report field is
// assigned, so the field keeps the last accepted value, which EditEnter can put back.
void TfrmGLReports::ValidateEdit(QLineEdit* edit) {
    const std::string text = edit->text().trimmed().toStdString();
    auto refuse = [edit](const std::string& message) {
        edit->setFocus();
        edit->selectAll();
        throw vovida::EDatabaseError(message);
    };
    if ((edit == editGLPeriodTo || edit == editGLYearTo) && text.empty()) {
        // A Year To has no use without its period, so clearing Period To clears both, while
        // clearing Year To leaves the period in place.
        if (edit == editGLPeriodTo) {
            ReportPeriodTo = ReportYearTo = 0;
            editGLYearTo->clear();
        } else {
            ReportYearTo = 0;
        }
        return;
    }
    // A text that is no whole number is refused as typed, never read as 0.
    std::int32_t value = 0;
    if (!text.empty() && !vovida::TryStrToInt(text, value)) {
        RefuseBoxText(*edit, "integer value",
                      edit == editGLPeriod ? "Period" : edit == editGLYear ? "Year"
                      : edit == editGLPeriodTo ? "Period To" : "Year To");
    }
    if (edit == editGLPeriod) {
        if (value < 1 || value > 12) refuse(kPeriodMessage);
        ReportPeriod = value;
    } else if (edit == editGLPeriodTo) {
        if (value < 1 || value > 12) refuse(kPeriodToMessage);
        ReportPeriodTo = value;
        // For the reports after the two ledgers, Year To is set to Year whenever Period To is
        // entered. The ledgers keep a Year To already accepted; with none, Period To 6 in 2024
        // makes it 2024, which CheckReportRange needs because it compares their year and period as
        // one number.
        if (ReportIndex() > rkGeneralLedgerSummary || ReportYearTo == 0) {
            ReportYearTo = ReportYear;
            editGLYearTo->setText(editGLYear->text());
        }
    } else {
        // Two digits, or the four the box shows once left.
        const int year = YearOfTwoDigits(value);
        if (year == 0) refuse(TwoDigitYearRefusal(edit == editGLYear ? "Year" : "Year To", '\r'));
        (edit == editGLYear ? ReportYear : ReportYearTo) = year;
        // Once left, the box shows the full year; EditEnter cuts it back to two digits on the next
        // entry.
        edit->setText(QString::number(year));
    }
}

// The texts are filled in even where a key is 0, and with both account edits empty AccountText is
// just " - ". FilterCaption takes a text only when its key is set, so these do not reach the
// caption.
TReportFilters TfrmGLReports::Filters() const {
    TReportFilters filters;
    // The texts as the report's captions take them: Windows-1252, as stored.
    for (int n = 0; n < 3; ++n) {
        filters.SubAccountID[n] = SelectedSubAccountID(n + 1);
        filters.SubAccountText[n] = vovida::Utf8ToAnsi(cboSubAccount[n]->currentText().toStdString());
    }
    filters.GLAccountID = SelectedGLAccountID;
    filters.AccountText =
        vovida::Utf8ToAnsi((editGLAccount->text() + QStringLiteral(" - ") + editAccountName->text()).toStdString());
    return filters;
}

// Checks the entries first, asks the warnings next and builds the report last, so a refusal or a
// Cancel leaves the options page showing. Refusals throw, while a Cancel simply returns. The
// question about posting comes after the build, because it needs the report's own history table.
void TfrmGLReports::Preview() {
    BeginReportPreview(*periodBoxes_, cboSubAccount);
    const int index = ReportIndex();
    // Year To gets the focus only for a range across fiscal years; the other range problems go to
    // Period To.
    if (const auto problem = CheckReportRange(index, ReportPeriod, ReportYear, ReportPeriodTo, ReportYearTo)) {
        KeepRefusedBox(*(problem->Focus == TPeriodEdit::YearTo ? editGLYearTo : editGLPeriodTo));
        throw vovida::EDatabaseError(problem->Message);
    }
    // Has to run before PrepareLedgerReport and RunStatement, which take the filter keys and texts
    // from these controls through Filters.
    ReadFiltersAsStored(cboSubAccount, *editGLAccount, *editAccountName, SelectedGLAccountID);
    // The year as stored: another copy of the program may have closed one.
    if (StoredCompanyInt("FiscalYear") < ReportYear &&
        MessageBox(QStringLiteral("Period is ahead of the current fiscal year.\r\rOpening balances may not have been "
                                  "carried forward or may be out of date if more JVs have been entered.\r\rTip: You can "
                                  "carry forward balances without closing the year.\rMenu File | General | Your Company "
                                  "| Year-end button"),
                   QStringLiteral("Warning"), mbOK | mbCancel, TMsgIcon::Exclamation) == mrCancel) {
        editGLYear->setFocus();
        return;
    }
    // The reports of GL Totals' figures say when those disagree with history.
    if (index == rkTrialBalance || index == rkCustomStatements || index == rkBalanceSheet ||
        index == rkIncomeStatement) {
        // An empty text means there is nothing to warn about. Otherwise it comes in Windows-1252
        // and is converted for the message box.
        const std::string disagreement = FiguresDisagreementText(ReportYear);
        if (!disagreement.empty() &&
            MessageBox(QString::fromStdString(vovida::AnsiToUtf8(disagreement)) +
                           QStringLiteral("\n\nThe report shows the GL Totals' figures."),
                       QStringLiteral("Warning"), mbOK | mbCancel, TMsgIcon::Exclamation) == mrCancel) {
            return;
        }
    }
    if (index == rkCustomStatements || index == rkBalanceSheet || index == rkIncomeStatement) {
        if (index == rkCustomStatements) {
            RunStatement(grdStmts->currentItem()->data(Qt::UserRole).toInt(), grdStmts->currentItem()->text().toStdString(),
                         false);
        } else {
            // A standard statement has no row in the statement list, so it runs with key 1 on the
            // tables built in memory and takes its title from the report names.
            RunStatement(1, kGLReportNames[index], true);
        }
        return;
    }
    std::unique_ptr<TLedgerReport> report = PrepareLedgerReport();
    if (index == rkGeneralLedger) {
        // The cast holds because PrepareLedgerReport creates a TrptGeneralLedger for this index. A
        // change of the choice there has to be followed here.
        auto& ledger = static_cast<TrptGeneralLedger&>(*report);
        ledger.tblGLHist->Open();
        // Only Yes turns away from the report; with any other answer the preview opens although
        // the history is empty.
        if (ledger.tblGLHist->IsEmpty() &&
            MessageBox(QStringLiteral("This report shows data from posted JVs (Journal Vouchers).\rWould you like to post "
                                      "some JVs before running this report?"),
                       Application().Title(), mbYes | mbNo, TMsgIcon::Question) == mrYes) {
            // The report is destroyed before the voucher window opens. Posting then starts only if
            // that window exists, its table is open and it holds at least one voucher.
            report.reset();
            if (frmOstrel) frmOstrel->mnuJVsClick();
            TfrmJVs* list = TfrmJVs::Find();
            if (list && list->tblJV->Active() && !list->tblJV->IsEmpty()) list->mnuPostClick();
            return;
        }
    }
    // The wizard returns to its list first, then the report is given away. PreviewAndFree owns it
    // from here, so the pointer is empty after the move.
    btnBackClick();
    TLedgerReport::PreviewAndFree(std::move(report));
}

// Creates the report for the index, appends the filters to its query, binds the parameters and
// opens it. The filters go onto fixed lines of the report's SQL text: 10, or 12 for the summary,
// and also 21 for the trial balance. Inserting or removing a line above these in a query means
// changing the numbers here.
std::unique_ptr<TLedgerReport> TfrmGLReports::PrepareLedgerReport() {
    const int index = ReportIndex();
    const TReportFilters filters = Filters();
    THourGlass wait;
    std::unique_ptr<TLedgerReport> report;
    int line = 10;
    if (index == rkGeneralLedger) {
        report = std::make_unique<TrptGeneralLedger>();
    } else if (index == rkGeneralLedgerSummary) {
        report = std::make_unique<TrptGeneralLedgerSummary>();
        line = 12;
    } else {
        report = std::make_unique<TrptTrialBalance>();
    }
    report->ReportPeriod = ReportPeriod;
    report->ReportYear = ReportYear;
    report->ReportPeriodTo = ReportPeriodTo;
    report->ReportYearTo = index == rkTrialBalance ? ReportYear : ReportYearTo;
    TVOVIDAQuery& query = *report->qryGLAccnt;
    // Sub-account 1 with key 7 adds " AND (a.Subaccount1ID = 7)" to the end of the line; with no
    // filter set the line is put back unchanged.
    query.SQL().Put(line, query.SQL()[line] + FilterConditions(filters, "a"));
    // The trial balance query takes the conditions a second time, under prefix b, and has two year
    // parameters. Both places need the same filters and year, or its two parts would cover
    // different accounts or years.
    if (index == rkTrialBalance) {
        query.SQL().Put(21, query.SQL()[21] + FilterConditions(filters, "b"));
        query.ParamByName("SelectedGLYear1")->SetAsInteger(ReportYear);
        query.ParamByName("SelectedGLYear2")->SetAsInteger(ReportYear);
    } else {
        query.ParamByName("SelectedGLYear")->SetAsInteger(ReportYear);
    }
    if (index == rkGeneralLedgerSummary) {
        // Without a Period To the range closes on itself: period 3 of 2024 runs from 3/2024 to
        // 3/2024.
        const bool range = ReportPeriodTo >= 1;
        query.ParamByName("GLYear")->SetAsInteger(ReportYear);
        query.ParamByName("GLPeriod")->SetAsInteger(ReportPeriod);
        query.ParamByName("GLYearTo")->SetAsInteger(range ? ReportYearTo : ReportYear);
        query.ParamByName("GLPeriodTo")->SetAsInteger(range ? ReportPeriodTo : ReportPeriod);
    }
    report->lblSubaccounts->SetCaption(ScreenText(FilterCaption(filters)));
    // The end year comes from the report, not from the wizard, because the trial balance was given
    // ReportYear above.
    report->lblPeriod->SetCaption(QString::fromStdString(
        PeriodCaption(ReportPeriod, ReportYear, ReportPeriodTo, report->ReportYearTo)));
    query.Open();
    return report;
}

// A custom statement is first checked for ranges whose sub-account is gone and, if the box is
// checked, for account coverage; a standard one is built in memory and skips both. The report then
// gets its settings, is prepared and goes to the preview, with the removal of the memory tables
// attached where there are some.
void TfrmGLReports::RunStatement(int stmtID, const std::string& title, bool memory) {
    if (!memory) {
        // Nothing prints under a range whose sub-account is gone.
        const std::string missing = MissingRangeSubAccount(stmtID);
        if (!missing.empty()) throw vovida::EDatabaseError(missing);
    }
    // The flag is tested as well as the box, because chkValidate is only hidden for standard
    // statements and may still be checked.
    if (!memory && chkValidate->isChecked()) {
        // The coverage window shows only when it has something to report; any
        // answer but OK ends the run.
        QPointer<TfrmFStmtValidation> check;
        {
            // Lasts for this block only, so the wait is over before ShowModal asks for an answer.
            THourGlass wait;
            check = new TfrmFStmtValidation();
            check->StmtID = stmtID;
            try {
                check->ValidateAccountCoverage();
            } catch (...) {
                // The window has not been shown yet when the check throws, so the user could not
                // close it; it is closed here and the error goes on.
                check->Close();
                throw;
            }
        }
        // AllClear is read while the window still exists; after Close the code does not touch it
        // again.
        if (check->AllClear) {
            check->Close();
        } else {
            PlaceOver(*check, *this);
            if (check->ShowModal() != mrOk) return;
        }
    }
    std::unique_ptr<TrptFinancialStmt> report;
    {
        THourGlass wait;
        // True builds the balance sheet, false the income statement. The tables have to be there
        // before the report is switched to them and prepared.
        if (memory) BuildStandardStatement(ReportIndex() == rkBalanceSheet);
        try {
            report = std::make_unique<TrptFinancialStmt>();
            if (memory) report->UseMemoryStatement();
            report->ReportYear = ReportYear;
            report->ReportPeriod = ReportPeriod;
            report->ReportPeriodTo = ReportPeriodTo;
            report->SelectedStmtID = stmtID;
            report->StmtTitle = title;
            // The check box keeps its state while hidden, so a standard statement must not take
            // over a mark left from a custom one.
            report->ShowAccountDetail = !memory && chkAccountDetail->isChecked();
            // Spreads the boxes over three separate fields: n = 0 fills SelectedSubAccount1ID from
            // level 1, and n = 2 fills SelectedSubAccount3ID from level 3.
            for (int n = 0; n < 3; ++n) {
                (n == 0 ? report->SelectedSubAccount1ID
                        : n == 1 ? report->SelectedSubAccount2ID
                                 : report->SelectedSubAccount3ID) = SelectedSubAccountID(n + 1);
            }
            // Leaves the account out of the caption. The account row is hidden for statements, but
            // a key picked earlier for a ledger report may still be set, and the statement is not
            // limited to it.
            report->lblSubaccounts->SetCaption(ScreenText(FilterCaption(Filters(), false)));
            report->memoNotes->SetCaption(memoFStmtNotes->toPlainText());
            report->ColumnFormat = cboColumnFormat->currentText().toStdString();
            report->PrepareStatement();
        } catch (...) {
            // The report may already be bound to the memory tables, so it is destroyed before they
            // are dropped. Swapping the two lines would drop tables still in use.
            report.reset();
            if (memory) DropStandardStatementTables();
            throw;
        }
    }
    btnBackClick();
    // The in-memory tables go once the preview has closed and the report has
    // let go of them.
    TrptFinancialStmt::PreviewAndFree(std::move(report),
                                      memory ? std::function<void()>(DropStandardStatementTables) : nullptr);
}

// Opens the account picker. When a typed character opened it, that character is passed along so
// that it is not lost; the button passes 0. pendingKey_ is cleared before the picker opens, so a
// later mouse click cannot use an old character.
void TfrmGLReports::btnGLAccountClick(bool fromButton) {
    const char32_t key = fromButton ? 0 : pendingKey_;
    pendingKey_ = 0;
    PickAccountIntoEdits(*editGLAccount, *editAccountName, SelectedGLAccountID, key);
}

// Texts and key are cleared together: the key selects the rows and the texts make the caption, so
// they have to agree.
void TfrmGLReports::ClearAccount() {
    editGLAccount->clear();
    editAccountName->clear();
    SelectedGLAccountID = 0;
}

// The designer may still be open when the wizard is gone. The QPointer is null by then, and a save
// no longer touches the wizard.
std::function<void(int)> TfrmGLReports::StatementSavedHandler() {
    return [wizard = QPointer<TfrmGLReports>(this)](int stmtID) {
        if (wizard) wizard->ShowStatement(stmtID);
    };
}

void TfrmGLReports::btnNewClick() {
    RequireAccess(kGLReportsRight);
    grdStmts->setFocus();
    StartDesigner([](TfrmFinancialStmt& designer) { designer.NewStatement(); });
}

void TfrmGLReports::btnEditClick() {
    RequireAccess(kGLReportsRight);
    // With nothing selected, Edit starts a new statement instead.
    if (!grdStmts->currentItem()) {
        btnNewClick();
        return;
    }
    const int stmtID = grdStmts->currentItem()->data(Qt::UserRole).toInt();
    StartDesigner([stmtID](TfrmFinancialStmt& designer) { designer.EditStatement(stmtID); });
}

// Creates a designer, lets prepare load a new or an existing statement and then shows it. The
// saved handler is set before prepare runs, so the list can follow the first save. Show comes
// after the block, when the wait has ended.
void TfrmGLReports::StartDesigner(const std::function<void(TfrmFinancialStmt&)>& prepare) {
    TfrmFinancialStmt* designer;
    {
        THourGlass wait;
        designer = new TfrmFinancialStmt();
        // A designer whose start failed (its statement number refused, say)
        // goes, rather than stay hidden holding its tables.
        try {
            designer->OnStatementSaved = StatementSavedHandler();
            prepare(*designer);
        } catch (...) {
            delete designer;
            throw;
        }
    }
    designer->Show();
}

// Asks first, then deletes the statement with its dependent rows in one transaction. The right is
// required at the start and asked again after the question, since time may have passed while the
// message stood open.
void TfrmGLReports::btnDeleteClick() {
    RequireAccess(kGLReportsRight);
    QListWidgetItem* item = grdStmts->currentItem();
    if (!item) return;
    const int stmtID = item->data(Qt::UserRole).toInt();
    if (MessageDlg(QStringLiteral("Delete statement '%1'?").arg(item->text()), TMsgDlgType::mtConfirmation,
                   mbOK | mbCancel) != mrOk) {
        return;
    }
    THourGlass wait;
    // Ranges, links, lines and the statement go together or not at all.
    TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
    TStringList tables;
    // Names the tables the transaction covers: the ones that the three DELETE statements and
    // tblFStmt write to. A further dependent table has to be added both here and in the loop
    // below.
    for (const char* table : {"FStmt", "FStmtLAc", "FStmtLTo", "FStmtLin"}) tables.Add(table);
    tblFStmt->Locate("StmtID", Variant(stmtID), {});
    // Asked again after the question, before the transaction.
    TWritesUnder writes{kGLReportsRight};
    writes.Ask();
    RequireWritableCompany();
    // Edit comes before the transaction starts, so a statement that cannot be put into edit state
    // fails here, with nothing to roll back.
    tblFStmt->Edit();
    database->StartTransaction(&tables);
    try {
        // Dependent rows go first and the statement itself last, so the statement does not
        // disappear ahead of its lines.
        for (const char* table : {"FStmtLAc", "FStmtLTo", "FStmtLin"}) {
            ExecCompanySQL(std::string("DELETE FROM ") + table + " WHERE StmtID = " + std::to_string(stmtID));
        }
        // Ends the edit state taken above without writing, then deletes the row that Locate found.
        tblFStmt->Cancel();
        tblFStmt->Delete();
        database->Commit(true);
    } catch (...) {
        // The failure may have come before or after Cancel above, so the edit state is ended only
        // if it still holds. After the rollback, table and list are read again to show what is
        // really stored.
        if (tblFStmt->State() != dsBrowse) tblFStmt->Cancel();
        database->Rollback();
        tblFStmt->Refresh();
        FillStatements();
        throw;
    }
    tblFStmt->FlushBuffers();
    FillStatements();
}

// Opens the account picker from the keyboard or mouse and clears filters by key. Returning true
// keeps the event from the control, false lets the control handle it as usual.
bool TfrmGLReports::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (edit == editGLAccount || edit == editAccountName)) {
        if (event->type() == QEvent::KeyPress) {
            char32_t typed = 0;
            // Default leaves the key to the edit. Clear empties number, name and key at once, and
            // OpenPicker keeps the typed character in pendingKey_ for btnGLAccountClick.
            switch (AccountEditKeyAction(*static_cast<QKeyEvent*>(event), typed)) {
                case TAccountEditKey::Default: return false;
                case TAccountEditKey::Clear: ClearAccount(); return true;
                case TAccountEditKey::Swallow: return true;
                case TAccountEditKey::OpenPicker:
                    pendingKey_ = typed;
                    RunGuarded([this] { btnGLAccountClick(false); });
                    return true;
            }
        }
        // A click in either account edit opens the picker as well. No key is pending then, and the
        // edit still gets the event.
        if (event->type() == QEvent::MouseButtonRelease) RunGuarded([this] { btnGLAccountClick(false); });
        return false;
    }
    for (TDBLookupComboBox* combo : cboSubAccount) {
        // Delete empties a sub-account box. Its null key reads as 0 in SelectedSubAccountID, so
        // that level no longer filters.
        if (watched == combo && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            combo->SetKeyValue(Variant::Null());
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

// Registers the wizard by class name with a function that creates it, so no window is built at
// registration.
void RegisterReportWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmGLReports"), {[] { return new TfrmGLReports(); }, {}});
}

}  // namespace ostrel
