/*
 * Prints one financial statement as a banded report: a query over the statement's lines drives the
 * detail band, a calculator supplies each line's amounts, and a child band adds a row per account.
 * The constructor opens the data and builds the bands with blank captions. PrepareStatement must
 * then run, after UseMemoryStatement where that is used, since it opens the line query and fixes
 * the column layout. Prepare or PreviewAndFree starts the printing, during which the BeforePrint
 * callbacks fill the bands from the query, the calculator, the stored layout and the last
 * recognised line type.
 */
#include "reports/financial_stmt_report.h"


#include "ledger/ledger_common.h"
#include "platform/component.h"
#include "platform/field.h"
#include "platform/report_layout.h"
#include "reports/statement_calculation.h"
#include "shell/company_record.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// Geometry in points. The line text sits left of the amount columns 1 to 6.
constexpr double kColumnLeft = 185;
// The step is 3 points wider than the column, which keeps right-aligned amounts of neighbouring
// columns apart.
constexpr double kColumnStep = 56;
constexpr double kColumnWidth = 53;
constexpr double kPageWidth = kColumnLeft + 5 * kColumnStep + kColumnWidth;  // 518: fits A4 and Letter
constexpr double kTitleBandHeight = 42;  // without notes
constexpr double kNotesTop = 38;
constexpr double kSubLineHeight = 11;
constexpr double kAccountLeft = 45;  // an account row's text, below its line's

// Counts from zero: column 0 starts at 185 and column 5 at 465, so the last one ends at 518, the
// page width.
double ColumnLeft(int n) { return kColumnLeft + n * kColumnStep; }

// The account text of an account-detail row: code and sub-account codes joined
// as GLAccountwSubs, and the name and the sub-account names.
std::pair<std::string, std::string> AccountText(const TAccountDetailRecord& r) {
    const Variant* ids[3] = {&r.SubAccount1ID, &r.SubAccount2ID, &r.SubAccount3ID};
    std::array<std::optional<std::string>, 3> codes, names;
    for (int level = 0; level < 3; ++level) {
        // A null ID leaves its level unset rather than empty, and later levels keep their own
        // position in both arrays.
        if (ids[level]->IsNull()) continue;
        codes[level] = r.SubAccount[level];
        names[level] = r.SubAccountName[level];
    }
    return {GLAccountwSubs(r.GLAccount, codes), AccountNamewSubs(r.AccountName, names)};
}

}  // namespace

// The query must exist before BuildBands, which hands it to the report as its data set. The budget
// table is not refreshed here because the column format reaches the calculator only in
// PrepareStatement.
TrptFinancialStmt::TrptFinancialStmt()
    : data_(std::make_unique<TComponent>(nullptr)),
      calc_(std::make_unique<TStatementCalculator>()),
      report_(std::make_unique<TQuickReport>()) {
    if (frmOstrel && frmOstrel->PaperIsA4) report_->PaperSize = TQRPaperSize::A4;
    // LineNo gives the print order; the calculator is given a line's Seq instead.
    qryFStmtLin = NewCompanyQuery(data_.get(), "qryFStmtLin",
                                  {"SELECT * FROM FStmtLin", "WHERE StmtID=:SelectedStmtID", "ORDER BY LineNo"});
    calc_->Open();
    for (TVOVIDATable* t : {calc_->tblFStmtLAc, calc_->tblFStmtLTo, calc_->tblGLAccnt, calc_->tblGLActual}) t->Refresh();
    BuildBands();
}

// The report goes first because it points at the line query and its callbacks use this object's
// members.
TrptFinancialStmt::~TrptFinancialStmt() {
    report_.reset();
    CloseData();
}

// Runs when a preview closes and again from the destructor, so closing data that is already closed
// has to stay harmless.
void TrptFinancialStmt::CloseData() {
    if (qryFStmtLin) qryFStmtLin->Close();
    calc_->Close();
}

// Switches lines, ranges and totals links to the in-memory copies. It leaves the line query
// closed, so PrepareStatement has to follow.
void TrptFinancialStmt::UseMemoryStatement() {
    qryFStmtLin->Close();
    // Only the first SQL line is replaced; the StmtID condition and the LineNo order still apply
    // to the in-memory table.
    qryFStmtLin->SQL().Put(0, "SELECT * FROM \"\\MEMORY\\FStmtLin\"");
    // The in-memory range table has no primary index: its index on StmtID, Seq
    // is named "Primary".
    for (TVOVIDATable* t : {calc_->tblFStmtLAc, calc_->tblFStmtLTo}) {
        // A table must be closed while its database name changes.
        t->Close();
        t->SetDatabaseName("Memory");
    }
    calc_->tblFStmtLAc->SetIndexName("Primary");
    calc_->tblFStmtLAc->Open();
    calc_->tblFStmtLTo->Open();
}

void TrptFinancialStmt::BuildBands() {
    TQuickReport& report = *report_;
    // A statement without lines still prints its title and column headings.
    report.PrintIfEmpty = true;
    report.DataSet = qryFStmtLin;

    TQRBand& title = report.Band(TQRBandType::rbTitle);
    title.Height = kTitleBandHeight;
    report.Font = TReportFont{QStringLiteral("Arial"), 11, true};
    title.AddSysData(TQRSysDataType::qrsReportTitle, QString(), 0, 0, kPageWidth, Qt::AlignHCenter);
    report.Font = TReportFont{QStringLiteral("Arial"), 9, true};
    lblCompanyName_ = title.AddLabel(QString(), 0, 14, kPageWidth, Qt::AlignHCenter);
    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    lblPeriod_ = title.AddLabel(QString(), 0, 27, kPageWidth, Qt::AlignHCenter);
    lblSubaccounts = title.AddLabel(QString(), 0, kNotesTop, kPageWidth, Qt::AlignHCenter);
    memoNotes = title.AddLabel(QString(), 0, kNotesTop + kSubLineHeight, kPageWidth, Qt::AlignHCenter);
    memoNotes->WordWrap = true;
    memoNotes->AutoStretch = true;
    // The captions are read when the band prints, so they may be set at any time before that.
    title.BeforePrint = [this](TQRBand& band, bool&) {
        // An empty sub-accounts line gives its place to the notes.
        const bool subLine = !lblSubaccounts->Caption().isEmpty();
        lblSubaccounts->Enabled = subLine;
        memoNotes->Top = subLine ? kNotesTop + kSubLineHeight : kNotesTop;
        memoNotes->Enabled = !memoNotes->Caption().isEmpty();
        band.Height = kTitleBandHeight + (subLine ? kSubLineHeight : 0) + (memoNotes->Enabled ? kSubLineHeight + 4 : 0);
    };

    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 26;
    for (int n = 0; n < 6; ++n) {
        report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
        lblUpper_[n] = header.AddLabel(QString(), ColumnLeft(n), 2, kColumnWidth, Qt::AlignRight);
        report.Font = TReportFont{QStringLiteral("Arial"), 8, true, false, true};
        lblCaption_[n] = header.AddLabel(QString(), ColumnLeft(n), 13, kColumnWidth, Qt::AlignRight);
    }

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 12;
    // The text is 155 points wide and ends at 182, 3 points before the first amount column.
    lblHeading_ = detail.AddLabel(QString(), 27, 0, kColumnLeft - 30);
    // A line's text, and an account row's below, wrap at words within their
    // width rather than run into the first amount column.
    lblHeading_->WordWrap = true;
    lblHeading_->AutoStretch = true;
    for (int n = 0; n < 6; ++n) {
        // The rule lies 1 point below the band's top and is switched on line by line, for totals
        // only.
        ruleAmount_[n] = detail.AddRule(ColumnLeft(n) + 3, 1, kColumnWidth - 3, 0.5);
        lblAmount_[n] = detail.AddLabel(QString(), ColumnLeft(n), 0, kColumnWidth, Qt::AlignRight);
    }
    detail.BeforePrint = [this](TQRBand& band, bool& printBand) { DetailBeforePrint(band, printBand); };

    // Prints once for each entry in Items, which DetailBeforePrint refills for every statement
    // line.
    AccountDetail_ = report.AddChildBand(detail);
    AccountDetail_->Height = 11;
    report.Font = TReportFont{QStringLiteral("Arial"), 7, false};
    // Number and name start at the same place here; AccountDetailBeforePrint moves the name beside
    // or below the number for each row.
    lblAccountNo_ = AccountDetail_->AddLabel(QString(), kAccountLeft, 0, kColumnLeft - 3 - kAccountLeft);
    lblAccount_ = AccountDetail_->AddLabel(QString(), kAccountLeft, 0, kColumnLeft - 3 - kAccountLeft);
    lblAccount_->WordWrap = true;
    lblAccount_->AutoStretch = true;
    for (int n = 0; n < 6; ++n) {
        lblAccountAmount_[n] = AccountDetail_->AddLabel(QString(), ColumnLeft(n), 0, kColumnWidth, Qt::AlignRight);
    }
    AccountDetail_->BeforePrint = [this](TQRBand&, bool& printBand) { AccountDetailBeforePrint(*AccountDetail_, printBand); };

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& footer = report.Band(TQRBandType::rbPageFooter);
    footer.Height = 20;
    footer.AddRule(0, 2, kPageWidth, 1);
    footer.AddSysData(TQRSysDataType::qrsDateTime, QStringLiteral("Printed at "), 0, 6);
    footer.AddSysData(TQRSysDataType::qrsPageNumber, QStringLiteral("Page "), kPageWidth - 100, 6, 100, Qt::AlignRight);
}

// Carries the report's public settings into the calculator, the query and the captions, so they
// must be set before the call. A later change to them needs another call.
void TrptFinancialStmt::PrepareStatement() {
    calc_->ReportYear = ReportYear;
    calc_->ColumnFormat = ColumnFormat;
    calc_->ShowAccountDetail = ShowAccountDetail;
    if (IsBudgetFormat(ColumnFormat)) {
        calc_->Open();
        calc_->tblGLBudget->Refresh();
    }
    // The query is closed and reopened so that a new statement number takes effect on a repeated
    // call.
    qryFStmtLin->Close();
    qryFStmtLin->ParamByName("SelectedStmtID")->SetAsInteger(SelectedStmtID);
    qryFStmtLin->Open();
    calc_->SetSubAccountFilter(SelectedSubAccount1ID, SelectedSubAccount2ID, SelectedSubAccount3ID);
    report_->ReportTitle = ScreenText(StmtTitle);
    if (const TVOVIDATable* company = StoredCompanyRecord()) {
        lblCompanyName_->SetCaption(ScreenText(company->FieldByName("CompanyName")->AsString()));
    }
    // Kept as a member because the band callbacks need its columns and period limits for every
    // row.
    layout_ = PrepareStatementLayout(ColumnFormat, ReportYear, ReportPeriod, ReportPeriodTo);
    lblPeriod_->SetCaption(QString::fromStdString(layout_.PeriodLine));
    for (int n = 0; n < 6; ++n) {
        const TStatementColumn& c = layout_.Columns[n];
        lblCaption_[n]->SetCaption(QString::fromStdString(c.Caption));
        lblCaption_[n]->Enabled = c.Enabled;
        lblUpper_[n]->SetCaption(QString::fromStdString(c.UpperCaption));
        lblUpper_[n]->Enabled = c.UpperEnabled;
        lblAmount_[n]->Enabled = c.Enabled;
        lblAccountAmount_[n]->Enabled = c.Enabled;
    }
}

void TrptFinancialStmt::DetailBeforePrint(TQRBand& band, bool&) {
    const std::string type = qryFStmtLin->FieldByName("LineType")->AsString();
    const int seq = qryFStmtLin->FieldByName("Seq")->AsInteger();
    // Must come before LineTotals and AccountDetail are read, as both are taken for the line
    // calculated last.
    calc_->CalculateLine(SelectedStmtID, seq, type);
    lblHeading_->SetCaption(ScreenText(qryFStmtLin->FieldByName("LineHeading")->AsString()));
    const bool heading = type == "Heading";
    // Layout by type; another type keeps the previous line's.
    double top = lblHeading_->Top;
    if (heading) {
        lblHeading_->Left = 9;
        lblHeading_->Font.Bold = true;
        band.Height = 13.5;
        top = 0;
    } else if (IsDetailLineType(type)) {
        lblHeading_->Left = 27;
        lblHeading_->Font.Bold = false;
        band.Height = 12;
        top = 0;
    } else if (IsTotalLineType(type)) {
        // The text and amounts drop 3 points to leave room for the rule above them, hence the
        // higher band.
        lblHeading_->Left = 18;
        lblHeading_->Font.Bold = false;
        band.Height = 15;
        top = 3;
    }
    lblHeading_->Top = top;
    // lineType_ still holds an earlier line's type here. A line of an unrecognised type therefore
    // gets rules if the last recognised one was a total, and none if it was a detail line.
    const bool total = IsTotalLineType(type) || (!heading && !IsDetailLineType(type) && lineType_ != "" &&
                                                 IsTotalLineType(lineType_));
    // Set only after the test above, and only for recognised types. AccountDetailBeforePrint reads
    // it to choose the sign rule.
    if (IsStatementLineType(type)) lineType_ = type;
    const TStatementFigures figures =
        ComputeFigures(calc_->LineTotals(), ColumnFormat, layout_.PeriodFrom, layout_.PeriodTo);
    for (int n = 0; n < 6; ++n) {
        const TStatementColumn& c = layout_.Columns[n];
        lblAmount_[n]->Top = top;
        lblAmount_[n]->Enabled = c.Enabled && !heading;
        if (c.Enabled) lblAmount_[n]->SetAmount(figures[c.Field], kStatementAmountFormat);
        ruleAmount_[n]->Enabled = total && c.Enabled;
    }
    // Without clearing, the previous line's account rows would print again under this one. The
    // entries matter by their number: the row looks up its record by index, not by key.
    AccountDetail_->Items.clear();
    if (ShowAccountDetail && IsDetailLineType(type)) {
        for (const TAccountDetailRecord& r : calc_->AccountDetail()) AccountDetail_->Items.append(QString::fromStdString(r.Key));
    }
}

// Relies on the calculator still holding the accounts of the line DetailBeforePrint has just
// calculated, in the same order as Items.
void TrptFinancialStmt::AccountDetailBeforePrint(TQRChildBand& band, bool& printBand) {
    const auto records = calc_->AccountDetail();
    if (!ShowAccountDetail || band.ItemIndex < 0 || band.ItemIndex >= static_cast<int>(records.size())) {
        printBand = false;
        return;
    }
    const TAccountDetailRecord& r = records[band.ItemIndex];
    // A copy, because the sign rule changes the amounts in place. The line's own totals go to
    // ComputeFigures without that step.
    TStatementAmounts amounts = r.Amounts;
    ApplySignRule(lineType_, ColumnFormat, amounts);
    const TStatementFigures figures = ComputeFigures(amounts, ColumnFormat, layout_.PeriodFrom, layout_.PeriodTo);
    // The account's number prints whole on its line (in a smaller size when
    // it must); its name follows it two blanks on, or, when no word of it
    // fits there, goes on the line below.
    const auto [number, name] = AccountText(r);
    lblAccountNo_->SetCaption(ScreenText(number));
    lblAccount_->SetCaption(ScreenText(name));
    const double width = kColumnLeft - 3 - kAccountLeft;
    const double after = ReportTextWidth(lblAccountNo_->Font, lblAccountNo_->Caption() + QStringLiteral("  "));
    const QString firstWord = lblAccount_->Caption().section(QLatin1Char(' '), 0, 0);
    // Only the first word has to fit, since the rest wraps. Of the 137 points available, a number
    // taking 60 with its blanks and a first word of 40 fit, so the name starts at 105 with 77
    // points left. A number taking 110 would send the same name below, at 45 with the full width.
    const bool beside = after + ReportTextWidth(lblAccount_->Font, firstWord) <= width;
    lblAccount_->Left = beside ? kAccountLeft + after : kAccountLeft;
    lblAccount_->Width = beside ? width - after : width;
    lblAccount_->Top = beside ? 0 : ReportLineHeight(lblAccountNo_->Font);
    for (int n = 0; n < 6; ++n) {
        const TStatementColumn& c = layout_.Columns[n];
        // An account row may show a different figure from the line's in the same column, or none,
        // in which case the amount is hidden.
        const TStmtField field = AccountColumnField(n, c.Field);
        lblAccountAmount_[n]->Enabled = c.Enabled && field != TStmtField::None;
        if (lblAccountAmount_[n]->Enabled) lblAccountAmount_[n]->SetAmount(figures[field], kStatementAmountFormat);
    }
}

// Rewinds the query so that a repeated run starts at the first line; PrepareStatement must have
// opened it.
std::shared_ptr<TReportPages> TrptFinancialStmt::Prepare() {
    qryFStmtLin->First();
    return report_->Prepare();
}

// Takes over the report and hands it to its own layout object for the time of the preview. The
// plain pointer and the layout reference are taken first, because the unique_ptr is empty once
// moved.
void TrptFinancialStmt::PreviewAndFree(std::unique_ptr<TrptFinancialStmt> report, std::function<void()> afterClose) {
    report->qryFStmtLin->First();
    TrptFinancialStmt* shown = report.get();
    TQuickReport& layout = report->QuickReport();
    layout.PreviewAndFree(std::move(report), [shown, afterClose] {
        // The data is closed before the caller's function runs, so that function finds this
        // report's tables released.
        shown->CloseData();
        if (afterClose) afterClose();
    });
}

}  // namespace ostrel
