/*
 * Runs a two-page wizard: a list of charts, then an options page whose layout depends on the
 * chosen row. Period and year edits are checked as they are read and stored in one file-wide
 * range, so the edits only show what that range holds. Preview reads the edits, checks range,
 * account and expense band in turn, copies everything into a TGLChartOptions, has BuildGLChart
 * compute the chart and passes the result to ShowSalesChart. A refusal at any step is thrown as an
 * exception and ends the preview before a chart window exists. Closing only hides the form, and
 * FormShow puts range, edits and selections back to their starting values together.
 */
#include "charts/gl_charts_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "charts/chart_builds.h"
#include "charts/chart_description.h"
#include "charts/gl_charts_checks.h"
#include "charts/sales_chart_form.h"
#include "companydb/lookups_module.h"
#include "ledger/ledger_common.h"
#include "ledger/report_option_controls.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/component.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/report_pages.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/program_images.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

// The report range, one set for the program; only FormShow clears it.
TChartRange reportRange;

// The row is the chart's number throughout: ShowOptionsPage and Preview compare it with fixed
// indices, and it goes to BuildGLChart as ListIndex. A name inserted or moved here changes the
// meaning of the rows after it.
const char* const kCharts[] = {"Income by Period", "Income by Year", "Revenue, Expenses, Income by Period",
                               "Revenue, Expenses, Income by Year", "Account by Period", "Account by Year",
                               "Top Expenses"};


// Designed positions of the options page per group of charts: indices 0 to 3,
// 4 and 5, and 6.
struct TPlace {
    int Left, Top;
};
// Values are unscaled design units; ShowOptionsPage passes them through Scaled when it moves the
// controls. An empty Budget means the group has no place for the check box.
struct TGroupLayout {
    int PeriodTop;          // lblPeriod's top; the edits stand 4 higher
    int SubAccountTop[3];   // the combos' tops; their labels stand 4 lower
    std::optional<TPlace> Budget;
};
constexpr TGroupLayout kGroupA = {64, {88, 116, 144}, TPlace{102, 172}};
constexpr TGroupLayout kGroupB = {52, {104, 132, 160}, TPlace{102, 188}};
constexpr TGroupLayout kGroupC = {72, {96, 124, 152}, std::nullopt};

// Hidden controls that take input are disabled too.
void ShowControl(QWidget* control, bool shown) {
    control->setVisible(shown);
    if (!qobject_cast<QLabel*>(control)) control->setEnabled(shown);
}

// A label whose right edge stands where its designed, auto-sized text ends.
QLabel* NewRightLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    QLabel* label = NewOptionLabel(parent, name, text, left, top);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}


}  // namespace

// These accessors work on the range shared by the whole program, so they need no wizard instance.
// The setters store the value unchecked and leave the edits' text alone; an edit shows a value set
// this way once EditEnter runs for it.
std::int32_t TfrmGLCharts::ReportPeriod() { return reportRange.ReportPeriod; }
std::int32_t TfrmGLCharts::ReportYear() { return reportRange.ReportYear; }
std::int32_t TfrmGLCharts::ReportPeriodTo() { return reportRange.ReportPeriodTo; }
std::int32_t TfrmGLCharts::ReportYearTo() { return reportRange.ReportYearTo; }
void TfrmGLCharts::SetReportPeriod(std::int32_t value) { reportRange.ReportPeriod = value; }
void TfrmGLCharts::SetReportYear(std::int32_t value) { reportRange.ReportYear = value; }
void TfrmGLCharts::SetReportPeriodTo(std::int32_t value) { reportRange.ReportPeriodTo = value; }
void TfrmGLCharts::SetReportYearTo(std::int32_t value) { reportRange.ReportYearTo = value; }

TfrmGLCharts::TfrmGLCharts() : TForm(QStringLiteral("frmGLCharts")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("GL Charts"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(460), Scaled(260));
    // The designed font, in its metric-compatible family: the positions above
    // were laid out for it, and wider desktop fonts run labels under the boxes.
    QFont designed(ReportFontFamily(QStringLiteral("MS Sans Serif")));
    designed.setPixelSize(Scaled(11));
    setFont(designed);
    const int pageHeight = Scaled(260) - Scaled(41);

    panelBottom = new QWidget(Client());
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    panelBottom->setGeometry(0, pageHeight, Scaled(460), Scaled(41));
    // Preview and the picker report refusals by throwing, and Qt does not support exceptions
    // leaving a slot through its event loop, so each handler runs inside RunGuarded.
    auto button = [&](const char* caption, const char* name, int left, void (TfrmGLCharts::*handler)()) {
        QPushButton* b = NewDialogButton(panelBottom, caption, name, left, 8);
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    btnBack = button("< Back", "btnBack", 208, &TfrmGLCharts::btnBackClick);
    btnNext = button("Next >", "btnNext", 283, &TfrmGLCharts::btnNextClick);
    btnCancel = button("Cancel", "btnCancel", 375, &TfrmGLCharts::btnCancelClick);
    btnBack->setEnabled(false);
    SetDefaultButton(btnNext);
    SetCancelButton(btnCancel);

    PanelReports = new QWidget(Client());
    PanelReports->setObjectName(QStringLiteral("PanelReports"));
    PanelReports->setGeometry(0, 0, Scaled(460), pageHeight);
    Image1 = new QLabel(PanelReports);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ProgramImage(TProgramImage::Charts).pixmap(Scaled(13), Scaled(13)));
    Image1->setGeometry(Scaled(16), Scaled(16), Scaled(13), Scaled(13));
    lblHeading = NewOptionLabel(PanelReports, "lblHeading", QStringLiteral("Choose a chart."), 36, 16);
    lboReports = new QListWidget(PanelReports);
    lboReports->setObjectName(QStringLiteral("lboReports"));
    lboReports->setGeometry(Scaled(120), Scaled(58), Scaled(220), Scaled(118));
    lboReports->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* chart : kCharts) lboReports->addItem(QString::fromLatin1(chart));
    connect(lboReports, &QListWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });

    PanelOptions = new QWidget(Client());
    PanelOptions->setObjectName(QStringLiteral("PanelOptions"));
    PanelOptions->setGeometry(0, 0, Scaled(460), pageHeight);
    PanelOptions->hide();
    QWidget* page = PanelOptions;
    lblReportTitle = NewOptionLabel(page, "lblReportTitle", QString(), 12, 8);
    QFont titleFont = lblReportTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(Scaled(13));
    lblReportTitle->setFont(titleFont);
    lblReportTitle->resize(Scaled(300), Scaled(17));
    lblShowFrom = NewRightLabel(page, "lblShowFrom", QStringLiteral("From:"), 178, 12);
    editShowFrom = NewOptionEdit(page, "editShowFrom", 212, 8, 35);
    lblShowTo = NewRightLabel(page, "lblShowTo", QStringLiteral("To:"), 259, 12);
    editShowTo = NewOptionEdit(page, "editShowTo", 281, 8, 35);
    // The positions of the period row and of the controls below it are provisional:
    // ShowOptionsPage moves them for the chosen chart. The title and the From and To band above
    // keep the place given here.
    lblPeriod = NewOptionLabel(page, "lblPeriod", QStringLiteral("Period:"), 20, 52);
    editGLPeriod = NewOptionEdit(page, "editGLPeriod", 102, 48, 24, 2);
    editGLYear = NewOptionEdit(page, "editGLYear", 129, 48, 33, 4);
    lblPeriodTo = NewRightLabel(page, "lblPeriodTo", QStringLiteral("To:"), 189, 52);
    editGLPeriodTo = NewOptionEdit(page, "editGLPeriodTo", 212, 48, 24, 2);
    editGLYearTo = NewOptionEdit(page, "editGLYearTo", 239, 48, 33, 4);
    const TAccountOptionRow account = NewAccountOptionRow(page, 102, 78, 242);
    lblGLAccount = account.Label;
    editGLAccount = account.Number;
    editAccountName = account.Name;
    btnGLAccount = account.Button;
    connect(btnGLAccount, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnGLAccountClick(true); }); });
    for (int n = 0; n < 3; ++n) cboSubAccount[n] = NewSubAccountOption(page, n + 1, 102, 108 + 28 * n, lblSubaccount[n]);
    chkBudget = new QCheckBox(QStringLiteral("Show Budget"), page);
    chkBudget->setObjectName(QStringLiteral("chkBudget"));
    chkBudget->setGeometry(Scaled(102), Scaled(186), Scaled(113), Scaled(17));
    // This holds only until the first show, since FormShow unchecks the box.
    chkBudget->setChecked(true);
    QWidget* order[] = {editShowFrom,  editShowTo,       editGLPeriod,     editGLYear,       editGLPeriodTo,
                        editGLYearTo,  editGLAccount,    editAccountName,  cboSubAccount[0], cboSubAccount[1],
                        cboSubAccount[2], chkBudget};
    // Each call puts one widget straight after its predecessor, so the pairs must be linked from
    // first to last for the whole chain to come out in this order.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // The filter itself acts only on the two account edits and the three combos; events of the
    // other widgets in the list go on to TForm::eventFilter.
    for (QWidget* w : order) w->installEventFilter(this);
    periodBoxes_ = new TValueBoxes(*this);
    // The lambdas capture the edit pointer by value, because the loop variable is gone by the time
    // they run. The first one reads and checks the edit, the second shows the stored value for
    // editing.
    for (QLineEdit* edit : {editGLPeriod, editGLYear, editGLPeriodTo, editGLYearTo}) {
        periodBoxes_->Add(edit, [this, edit] { EditExit(edit); }, [this, edit] { EditEnter(edit); });
    }
    // Top Expenses' band: a whole number each (empty shows its default).
    periodBoxes_->Add(editShowFrom, [this] { ReadBand(editShowFrom); });
    periodBoxes_->Add(editShowTo, [this] { ReadBand(editShowTo); });

    qrySales = NewCompanyQuery(data_.get(), "qrySales");

    // FormCreate: the sub-account lists need their tables open.
    dmLookUps->OpenSubAccounts();
    // Level 0 asks for the account and levels 1 to 3 for the sub-accounts. The answer is taken
    // from the form at the time of the question, so the callback must not outlive the members and
    // combos it reads.
    openChoice_ = std::make_unique<TOpenAccountChoice>(
        [this](int level) { return level == 0 ? SelectedGLAccountID : SelectedSubAccountID(level); });
}

// Both steps need the combos, which as child widgets are destroyed only in the base class
// destructor, after this body. The choice goes first because its callback reads the combos' keys.
TfrmGLCharts::~TfrmGLCharts() {
    openChoice_.reset();
    for (TDBLookupComboBox* combo : cboSubAccount) combo->SetListSource(nullptr);
}

// The level counts from 1 to 3 and the array from 0, so level 2 reads cboSubAccount[1]. Level 0 is
// not valid here; the account has its own field.
std::int32_t TfrmGLCharts::SelectedSubAccountID(int level) const {
    const Variant key = cboSubAccount[level - 1]->KeyValue();
    return key.IsClear() ? 0 : key.AsInteger();
}

// Since the form is hidden rather than destroyed between uses, everything the last use left behind
// has to be reset here, including the page shown and the caption of the Next button.
void TfrmGLCharts::FormShow() {
    PanelReports->show();
    PanelOptions->hide();
    btnBack->setEnabled(false);
    btnNext->setText(QStringLiteral("Next >"));
    lboReports->setFocus();
    lboReports->setCurrentRow(0);
    dmLookUps->OpenSubAccounts();  // the sub-accounts as stored now
    for (TDBLookupComboBox* combo : cboSubAccount) combo->SetKeyValue(Variant::Null());
    SelectedGLAccountID = 0;
    editGLAccount->clear();
    editAccountName->clear();
    chkBudget->setChecked(false);
    editShowFrom->setText(QStringLiteral("1"));
    editShowTo->setText(QStringLiteral("10"));
    // The range is cleared along with its edits. With only the edits emptied, EditEnter would
    // bring the old value back as soon as one of them was entered.
    reportRange = TChartRange();
    for (QLineEdit* e : {editGLPeriod, editGLYear, editGLPeriodTo, editGLYearTo}) e->clear();
}

// Hiding keeps the instance alive, so ShowGLChartsWizard finds it again by name.
void TfrmGLCharts::FormClose(TCloseAction& action) { action = caHide; }

// One button serves both pages, and the visible page decides what it does. A double click on a
// chart in the list comes through here as well.
void TfrmGLCharts::btnNextClick() {
    if (PanelReports->isVisible()) {
        ShowOptionsPage();
    } else {
        Preview();
    }
}

void TfrmGLCharts::ShowOptionsPage() {
    // currentRow gives -1 when no row is current; that counts as the first chart, and Preview
    // applies the same rule so that both pages mean the same one.
    const int index = std::max(0, lboReports->currentRow());
    PanelReports->hide();
    btnBack->setEnabled(true);
    PanelOptions->show();
    // Row 5, for example, takes kGroupB: the period label stands at 52, its edits at 48, the first
    // sub-account combo at 104 and that combo's label at 108.
    const TGroupLayout& group = index <= 3 ? kGroupA : index <= 5 ? kGroupB : kGroupC;
    const bool accountChart = index == 4 || index == 5;
    auto place = [](QWidget* w, int left, int top) { w->move(Scaled(left), Scaled(top)); };
    place(lblPeriod, 20, group.PeriodTop);
    place(editGLPeriod, 102, group.PeriodTop - 4);
    place(editGLYear, 129, group.PeriodTop - 4);
    place(lblPeriodTo, 209, group.PeriodTop);
    place(editGLPeriodTo, 232, group.PeriodTop - 4);
    place(editGLYearTo, 259, group.PeriodTop - 4);
    for (QWidget* w : {static_cast<QWidget*>(lblGLAccount), static_cast<QWidget*>(editGLAccount),
                       static_cast<QWidget*>(editAccountName), static_cast<QWidget*>(btnGLAccount)}) {
        ShowControl(w, accountChart);
    }
    if (accountChart) {
        lblGLAccount->move(lblGLAccount->x(), Scaled(80));
        place(editGLAccount, 102, 76);
        // The name edit is placed from the number edit's right edge and the button from the name
        // edit's, so the three must be moved from left to right.
        editAccountName->move(editGLAccount->x() + editGLAccount->width() + Scaled(3), Scaled(76));
        btnGLAccount->move(editAccountName->x() + editAccountName->width() + Scaled(3), Scaled(76));
    }
    for (int n = 0; n < 3; ++n) {
        ShowControl(lblSubaccount[n], true);
        ShowControl(cboSubAccount[n], true);
        lblSubaccount[n]->move(lblSubaccount[n]->x(), Scaled(group.SubAccountTop[n] + 4));
        place(cboSubAccount[n], 102, group.SubAccountTop[n]);
    }
    // Having a place in the layout is not enough: rows 2 and 3 share kGroupA but show no budget
    // box, and kGroupC has none. That leaves the box to rows 0, 1, 4 and 5.
    const bool budget = group.Budget && index != 2 && index != 3;
    ShowControl(chkBudget, budget);
    if (budget) place(chkBudget, group.Budget->Left, group.Budget->Top);
    for (QWidget* w : {static_cast<QWidget*>(lblShowFrom), static_cast<QWidget*>(editShowFrom),
                       static_cast<QWidget*>(lblShowTo), static_cast<QWidget*>(editShowTo)}) {
        ShowControl(w, index == 6);
    }
    // The title ends before the From and To boxes where they show.
    lblReportTitle->resize(index == 6 ? lblShowFrom->x() - lblReportTitle->x() - Scaled(4) : Scaled(300),
                           lblReportTitle->height());
    editGLPeriod->setFocus();
    btnNext->setText(QStringLiteral("Preview"));
    lblReportTitle->setText(lboReports->item(index)->text());
}

// Besides serving the Back button, this is how Preview returns to the list after a successful
// build. It changes only the page and its buttons, so the options are still there when the same or
// another chart is opened next.
void TfrmGLCharts::btnBackClick() {
    if (!PanelOptions->isVisible()) return;
    PanelOptions->hide();
    PanelReports->show();
    btnNext->setText(QStringLiteral("Next >"));
    lboReports->setFocus();
    btnBack->setEnabled(false);
}

void TfrmGLCharts::btnCancelClick() {
    // An edit that still has the focus may hold a half-typed value. Putting the stored one back
    // first means that a check made as the edit is left reads text that is acceptable, and closing
    // is not held up by a refusal.
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        if (edit == editGLPeriod || edit == editGLYear || edit == editGLPeriodTo || edit == editGLYearTo) {
            EditEnter(edit);
        }
    }
    Close();
}

// Shows the stored value and drops whatever text stood in the edit. A year needs four digits here,
// and its last two read back as the same year: 1998 shows 98, which ReadYearText turns into 1998
// again, and 2005 shows 05, which gives 2005.
void TfrmGLCharts::EditEnter(QLineEdit* edit) {
    const bool year = edit == editGLYear || edit == editGLYearTo;
    const std::int32_t value = edit == editGLPeriod     ? reportRange.ReportPeriod
                               : edit == editGLYear     ? reportRange.ReportYear
                               : edit == editGLPeriodTo ? reportRange.ReportPeriodTo
                                                        : reportRange.ReportYearTo;
    if (value == 0) {
        edit->clear();
        return;
    }
    // A year edits as its third and fourth digits (17 for 2017).
    edit->setText(year ? QString::number(value).mid(2, 2) : QString::number(value));
    edit->selectAll();
}

// The range is written only after the text has passed, so a refused entry leaves the last accepted
// value in place. An empty edit is accepted and stores 0, whereas a typed 0 in a period edit is
// refused.
void TfrmGLCharts::ValidateEdit(QLineEdit* edit) {
    const bool year = edit == editGLYear || edit == editGLYearTo;
    const std::string text = vovida::Utf8ToAnsi(edit->text().toStdString());
    const std::string label = edit == editGLPeriod ? "Period" : edit == editGLYear ? "Year"
                              : edit == editGLPeriodTo ? "Period To" : "Year To";
    const std::optional<std::int32_t> value = year ? ReadYearText(text, label) : ReadPeriodText(text, label);
    // No value means a whole number outside the permitted range, such as 13 for a period. Focus
    // and selection are set before the throw, which ends the method, so that the next typing
    // replaces the refused text.
    if (!value) {
        edit->setFocus();
        edit->selectAll();
        throw vovida::EDatabaseError(year                     ? TwoDigitYearRefusal(label)
                                     : edit == editGLPeriodTo ? "Period To must be between 1 and 12 if entered"
                                                              : "Period must be between 1 and 12 if entered");
    }
    if (edit == editGLPeriod) reportRange.ReportPeriod = *value;
    else if (edit == editGLYear) reportRange.ReportYear = *value;
    else if (edit == editGLPeriodTo) reportRange.ReportPeriodTo = *value;
    else reportRange.ReportYearTo = *value;
}

// A year typed as 17 is stored as 2017 and then shown as 2017; a period keeps the text as typed.
// If ValidateEdit throws, the rewriting is skipped and the refused text stays visible.
void TfrmGLCharts::EditExit(QLineEdit* edit) {
    ValidateEdit(edit);
    if (edit == editGLYear || edit == editGLYearTo) {
        const std::int32_t value = edit == editGLYear ? reportRange.ReportYear : reportRange.ReportYearTo;
        edit->setText(value == 0 ? QString() : QString::number(value));
    }
}

// The order matters: the edits are read into the range before it is checked, and the chart is
// built only after every check has passed. Each refusal leaves the options page open with its
// entries.
void TfrmGLCharts::Preview() {
    BeginReportPreview(*periodBoxes_, cboSubAccount);
    // The range is passed by reference and may be completed by the check. With 1 and 2017 as the
    // start and 6 as the end period without a year, the end year becomes 2017 and 201706 is
    // compared with 201701.
    const TRangeCheck check = CheckReportRange(reportRange);
    // This comes before the fault test so that the edit shows the copied year even when the range
    // is then refused, as with a start of 6 in 2017 and an end period of 3.
    if (check.YearToCopied) editGLYearTo->setText(editGLYear->text());
    if (check.Fault != TRangeFault::None) {
        KeepRefusedBox(*(check.Fault == TRangeFault::YearMissing     ? editGLYear
                         : check.Fault == TRangeFault::YearToMissing ? editGLYearTo
                                                                     : editGLPeriodTo));
        throw vovida::EDatabaseError(RangeFaultMessage(check.Fault));
    }
    TGLChartOptions options;
    options.ListIndex = std::max(0, lboReports->currentRow());
    // Only the two account charts insist on an account. The identifier decides, not the text in
    // the edits, and 0 stands for no account.
    if ((options.ListIndex == 4 || options.ListIndex == 5) && SelectedGLAccountID == 0) {
        KeepRefusedBox(*editGLAccount);
        throw vovida::EDatabaseError("Account must be selected");
    }
    // The call is given the edits and combos themselves, so it comes before their texts are copied
    // into the options below. The type it returns is taken over only when an account is selected.
    const int storedType = ReadFiltersAsStored(cboSubAccount, *editGLAccount, *editAccountName, SelectedGLAccountID);
    if (SelectedGLAccountID != 0) SelectedAccountType = storedType;
    options.Budget = chkBudget->isChecked();
    options.Range = reportRange;
    // Slot 0 of the option arrays holds level 1, so the level asked for is always one more than
    // the index. A combo without a key passes 0 as its identifier.
    for (int n = 0; n < 3; ++n) {
        options.SubAccountID[static_cast<std::size_t>(n)] = SelectedSubAccountID(n + 1);
        options.SubAccountText[static_cast<std::size_t>(n)] = cboSubAccount[n]->currentText().toStdString();
    }
    options.GLAccountID = SelectedGLAccountID;
    options.AccountType = SelectedAccountType;
    options.GLAccountText = editGLAccount->text().toStdString();
    options.AccountNameText = editAccountName->text().toStdString();
    if (options.ListIndex == 6) {
        // The band edits are read one by one before anything else; an empty one
        // shows its default, and one that is no number takes the focus.
        options.ShowFromText = ReadBand(editShowFrom);
        options.ShowToText = ReadBand(editShowTo);
        // The ranks of the band: the first is 1, the band not empty.
        std::string fromText = options.ShowFromText, toText = options.ShowToText;
        // ReadBandEdit may change the text it is given, so it works on copies and the option texts
        // stay as ReadBand returned them. A text that is no number has already ended the preview
        // in ReadBand.
        const std::int32_t from = ReadBandEdit(fromText, "1", "From"), to = ReadBandEdit(toText, "10", "To");
        if (from < 1) {
            editShowFrom->setFocus();
            editShowFrom->selectAll();
            throw vovida::EDatabaseError("From must be at least 1 (the largest expense)");
        }
        // Equal ranks pass and give a band of one expense, so 5 to 5 is accepted while 5 to 4 is
        // refused.
        if (to < from) {
            editShowTo->setFocus();
            editShowTo->selectAll();
            throw vovida::EDatabaseError("To must not be less than From");
        }
    }
    // The chart is computed before its window is made, so a build that fails
    // leaves no window behind, and the hourglass goes either way.
    std::optional<TChartDescription> chart;
    {
        THourGlass wait;
        chart = BuildGLChart(options, *qrySales);
        // The wizard goes back to the list only once the build has succeeded; if it throws, the
        // options page stays open for another try.
        btnBackClick();
    }
    // The optional holds a chart here without a test, because a build that threw has already left
    // the method.
    ShowSalesChart(*chart);
}

// The text goes to ReadBandEdit by reference, which is how a default reaches both the edit and the
// caller: an empty From edit comes back as 1. On a refusal the edit is kept as the current box and
// the same exception travels on to the caller.
std::string TfrmGLCharts::ReadBand(QLineEdit* edit) {
    const bool from = edit == editShowFrom;
    std::string text = vovida::Utf8ToAnsi(edit->text().toStdString());
    try {
        ReadBandEdit(text, from ? "1" : "10", from ? "From" : "To");
    } catch (...) {
        KeepRefusedBox(*edit);
        throw;
    }
    edit->setText(QString::fromStdString(text));
    return text;
}

// A key typed into an account edit waits in PendingSearchKey and is used up here, so a later mouse
// click on the edit does not start a search with an old character. The button always starts with
// no key.
void TfrmGLCharts::btnGLAccountClick(bool fromButton) {
    const char32_t key = fromButton ? 0 : PendingSearchKey;
    if (!fromButton) PendingSearchKey = 0;
    // When nothing is picked, the account type stays as it was.
    if (const auto picked = PickAccountIntoEdits(*editGLAccount, *editAccountName, SelectedGLAccountID, key)) {
        SelectedAccountType = picked->AccountType;
    }
}

// Text and identifier are cleared together. Preview judges by the identifier alone, so a text left
// behind would look like a selected account while counting as none.
void TfrmGLCharts::ClearAccount() {
    editGLAccount->clear();
    editAccountName->clear();
    SelectedGLAccountID = 0;
}

// The result is the event filter's answer: true keeps the key from the line edit, false lets the
// edit handle it as usual.
bool TfrmGLCharts::AccountEditKey(QLineEdit*, QKeyEvent* key) {
    char32_t typed = 0;
    switch (AccountEditKeyAction(*key, typed)) {
        case TAccountEditKey::Default: return false;
        case TAccountEditKey::Clear: ClearAccount(); return true;
        case TAccountEditKey::Swallow: return true;
        case TAccountEditKey::OpenPicker: break;
    }
    // The key must be stored before the call, since btnGLAccountClick(false) takes it from the
    // field.
    PendingSearchKey = typed;
    RunGuarded([this] { btnGLAccountClick(false); });
    return true;
}

bool TfrmGLCharts::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (edit == editGLAccount || edit == editAccountName)) {
        if (event->type() == QEvent::KeyPress) return AccountEditKey(edit, static_cast<QKeyEvent*>(event));
        // A left click opens the picker on release. The event is still passed on to the edit, so
        // its own mouse handling is completed.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            RunGuarded([this] { btnGLAccountClick(false); });
        }
        return false;
    }
    for (TDBLookupComboBox* combo : cboSubAccount) {
        if (watched == combo && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Delete sets the key to Null, which SelectedSubAccountID reports as 0, so the level
            // no longer filters. Returning true keeps the combo from handling the key too.
            combo->SetKeyValue(Variant::Null());
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

// The form is looked up by the object name its constructor sets, and a new one is made only when
// that finds none. The inner block ends the hourglass before the window is shown.
TfrmGLCharts& ShowGLChartsWizard() {
    TfrmGLCharts* wizard = nullptr;
    {
        THourGlass wait;
        wizard = qobject_cast<TfrmGLCharts*>(Application().FindForm(QStringLiteral("frmGLCharts")));
        if (!wizard) wizard = new TfrmGLCharts();
    }
    wizard->Show();
    return *wizard;
}

void RegisterChartWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmGLCharts"), {[] { return new TfrmGLCharts(); }, {}});
}

}  // namespace ostrel
