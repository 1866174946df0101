/*
 * Builds printable lists by running a separate query on a copy of a window's statement and laying
 * out bands over its fields. Each list's constructor does the whole setup: the fields are added,
 * the statement copied and the query opened, and then the bands are bound to that query. Prepare
 * or PreviewAndFree uses the finished layout afterwards. Totals are gathered by sum objects while
 * rows print and are put into their labels just before the summary band prints. The layout and the
 * query live in two owners that are released in a fixed order.
 */
#include "balances/balances_report.h"


#include "balances/gl_balances_form.h"
#include "balances/gl_history_form.h"
#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/field.h"
#include "platform/report_layout.h"
#include "platform/typed_fields.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"

namespace ostrel {

namespace {

// The part after the semicolon formats negatives, marking them with CR in place of a minus:
// -1234.5 prints as 1,234.50CR. Two decimals are always shown and a third only when it is needed,
// as in 1,234.125.
constexpr const char* kBalanceFormat = "#,###,##0.00#;#,###,##0.00#CR";

// Copies the window's statement (and parameters) into the list's query.
void CopyStatement(TVOVIDAQuery& from, TVOVIDAQuery& to) {
    // Lines are copied one for one, and the parameter values follow the text they belong to. The
    // window's own query is neither moved nor reopened, and later changes to its filter do not
    // reach the report.
    to.SQL().Clear();
    for (int i = 0; i < from.SQL().Count(); ++i) to.SQL().Add(from.SQL()[i]);
    to.SetParams(from.Params());
}

}  // namespace

TInquiryReport::TInquiryReport()
    : data_(std::make_unique<TComponent>(nullptr)), report_(std::make_unique<TQuickReport>()) {
    // A list without rows still gives a page with title and headers.
    report_->PrintIfEmpty = true;
}

TInquiryReport::~TInquiryReport() {
    // The layout goes first because its bands point at the query and fields held by data_.
    report_.reset();
    data_.reset();
}

std::shared_ptr<TReportPages> TInquiryReport::Prepare() { return report_->Prepare(); }

void TInquiryReport::PreviewAndFree(std::unique_ptr<TInquiryReport> report) {
    // The reference is taken before the move, since report is empty afterwards. It stays valid
    // because the layout is on the heap and moves with its owner, which the preview now holds.
    TQuickReport& layout = report->QuickReport();
    layout.PreviewAndFree(std::move(report));
}

void TInquiryReport::AddTitleAndFooter(double width) {
    TQuickReport& report = *report_;
    // Elements are added under the layout's current font, so it is switched before each group and
    // put back at the end for the caller.
    const TReportFont font = report.Font;
    report.Font = TReportFont{QStringLiteral("Arial"), 16, true};
    TQRBand& title = report.Band(TQRBandType::rbTitle);
    title.Height = 30;
    title.AddSysData(TQRSysDataType::qrsReportTitle, QString(), 0, 0);
    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& footer = report.Band(TQRBandType::rbPageFooter);
    footer.Height = 20;
    footer.AddRule(0, 2, width, 1);
    footer.AddSysData(TQRSysDataType::qrsDateTime, QStringLiteral("Printed at "), 0, 6);
    // The box is 100 wide and right-aligned, so the page number ends at the right margin: with a
    // width of 540 it spans 440 to 540.
    footer.AddSysData(TQRSysDataType::qrsPageNumber, QStringLiteral("Page "), width - 100, 6, 100, Qt::AlignRight);
    report.Font = font;
}

// ---------------------------------------------------------------------------

TVOVIDAQuery* TInquiryReport::OpenYearAmountList(const char* title, TVOVIDAQuery& statement,
                                                 std::function<TDisplayMode()> mode) {
    TQuickReport& report = *report_;
    report.ReportTitle = QLatin1String(title);
    report.Orientation = QPageLayout::Landscape;
    // Without a main form there is no paper setting to read, and Letter is used.
    report.PaperSize = frmOstrel && frmOstrel->PaperIsA4 ? TQRPaperSize::A4 : TQRPaperSize::Letter;
    TVOVIDAQuery* query = NewCompanyQuery(data_.get(), "qryGLAccnt");
    query->SetMaxRowCount(-1);
    // The fields must exist before Open, and the bands later refer to them by name. The mode is
    // handed over as a function, so it is asked for when figures are worked out, not fixed here.
    AddGLBalancesFields(data_.get(), query, false, std::move(mode));
    CopyStatement(statement, *query);
    query->Open();
    report.DataSet = query;
    return query;
}

TrptGLBalances::TrptGLBalances(const TfrmGLBalances& window) {
    // DisplayMode is filled first because the function passed on the next line reads it, possibly
    // as early as the opening of the list. That function keeps this object's address, so the
    // object must outlive the query. Changing DisplayMode later does not change the "Data:" label,
    // which is set once from the window.
    DisplayMode = DisplayModeWord(window.DisplayMode());
    qryGLAccnt = OpenYearAmountList("GL Totals", window.Query(), [this] { return DisplayModeOfWord(DisplayMode); });
    AddYearAmountBands(qryGLAccnt, "Period", window.DisplayMode() == TDisplayMode::Auto ? "Data: Auto (Balance or Net Change)"
                                           : window.DisplayMode() == TDisplayMode::NetChange ? "Data: Net Change"
                                                                                             : "Data: Balance");
}

TrptGLBudget::TrptGLBudget(TVOVIDAQuery& list) {
    // The stored amounts: net changes as they are.
    qryGLAccnt = OpenYearAmountList("GL Budget", list, [] { return TDisplayMode::NetChange; });
    // The Amount fields are printed directly, and without a selection text the title band gets no
    // label at the right.
    AddYearAmountBands(qryGLAccnt, "Amount", nullptr);
}

void TInquiryReport::AddYearAmountBands(TVOVIDAQuery* query, const char* amountPrefix, const char* selection) {
    TQuickReport& report = *report_;
    // Points across the printable width of landscape Letter (720).
    // The account number (with sub-accounts on every level, 28 characters)
    // prints whole on its line, in a smaller size when it must; the name wraps.
    constexpr double kName = 102, kYear = 162, kAmounts = 186, kStep = 41, kAmountWidth = 39;
    // Thirteen amount columns of 41 points start at 186, and the last gap of 2 is dropped: 186 +
    // 533 - 2 = 717. The last column starts at 678 and, 39 wide, ends exactly there.
    constexpr double kWidth = kAmounts + 13 * kStep - 2;
    auto amountLeft = [&](int column) { return kAmounts + column * kStep; };
    // The title band must be set up before the selection label is added to it below.
    AddTitleAndFooter(kWidth);
    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    if (selection) {
        report.Band(TQRBandType::rbTitle).AddLabel(QLatin1String(selection), kWidth - 250, 8, 250, Qt::AlignRight);
    }

    report.Font = TReportFont{QStringLiteral("Arial"), 6, true};
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 16;
    header.AddRule(0, 1, kWidth, 1);
    header.AddLabel(QStringLiteral("Account no."), 0, 5);
    header.AddLabel(QStringLiteral("Name"), kName, 5);
    header.AddLabel(QStringLiteral("Year"), kYear, 5, 20, Qt::AlignRight);
    // Column 0 is the opening balance, so period n stands in column n without an offset.
    header.AddLabel(QStringLiteral("Opening Bal."), amountLeft(0), 5, kAmountWidth, Qt::AlignRight);
    for (int n = 1; n <= 12; ++n) {
        header.AddLabel(QStringLiteral("Period %1").arg(n), amountLeft(n), 5, kAmountWidth, Qt::AlignRight);
    }
    header.AddRule(0, 14, kWidth, 1);

    report.Font = TReportFont{QStringLiteral("Arial"), 6, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 9;
    detail.AddDBText(query, "GLAccountwSubs", 0, 1, kName - 2);
    TQRDBText* name = detail.AddDBText(query, "AccountNamewSubs", kName, 1, kYear - kName - 4);
    // The name has only 56 points, so it wraps and the row grows with it.
    name->WordWrap = name->AutoStretch = true;
    detail.AddDBText(query, "GLYear", kYear, 1, 20, Qt::AlignRight);
    // The position in this list is also the column number, which keeps headers, amounts and totals
    // aligned. The prefix "Period" gives Period1 to Period12, the calculated figures; "Amount"
    // gives the stored ones.
    std::vector<std::string> columns = {"OpeningBal"};
    for (int n = 1; n <= 12; ++n) columns.push_back(amountPrefix + std::to_string(n));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        detail.AddDBText(query, columns[i], amountLeft(static_cast<int>(i)), 1, kAmountWidth, Qt::AlignRight);
    }

    TQRBand& summary = report.Band(TQRBandType::rbSummary);
    summary.Height = 14;
    report.Font = TReportFont{QStringLiteral("Arial"), 6, true};
    summary.AddLabel(QStringLiteral("Report Totals:"), kName, 4);
    report.Font = TReportFont{QStringLiteral("Arial"), 6, false};
    std::vector<std::pair<TQRSum*, TQRLabel*>> totals;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double left = amountLeft(static_cast<int>(i));
        // The rule starts 4 points into the column and ends at its right edge, where the figures
        // are aligned.
        summary.AddRule(left + 4, 1, kAmountWidth - 4, 1);
        // Each sum is paired with an empty label in the same column, as its value is not known
        // while the layout is built.
        totals.emplace_back(summary.AddSum(query, columns[i]), summary.AddLabel(QString(), left, 4, kAmountWidth, Qt::AlignRight));
    }
    // The sums are complete only at this point. The list of pairs is captured by value because the
    // local one is gone when printing starts.
    summary.BeforePrint = [totals](TQRBand&, bool&) {
        for (auto [sum, label] : totals) label->SetAmount(sum->Value(), kBalanceFormat);
    };
}

// ---------------------------------------------------------------------------

TrptGLHistory::TrptGLHistory(const TfrmGLHistory& window) {
    TQuickReport& report = *report_;
    report.ReportTitle = QStringLiteral("GL History");
    report.PaperSize = frmOstrel && frmOstrel->PaperIsA4 ? TQRPaperSize::A4 : TQRPaperSize::Default;
    qryGLHist = NewCompanyQuery(data_.get(), "qryGLHist");
    qryGLHist->SetMaxRowCount(-1);
    AddGLHistoryFields(data_.get(), qryGLHist);
    // The cast is unchecked, so AddGLHistoryFields must already have made Amount a numeric field.
    // Setting the format on the field gives detail lines the same CR notation as the total.
    static_cast<TNumericField*>(qryGLHist->FieldByName("Amount"))->SetDisplayFormat(kBalanceFormat);
    CopyStatement(window.Query(), *qryGLHist);
    qryGLHist->Open();
    report.DataSet = qryGLHist;

    // Points across the printable width of portrait Letter (540).
    struct TColumnPlace {
        const char* Field;
        const char* Title;
        double Left, Width;
        bool Right, Wrap;
    };
    // The account number (with sub-accounts on every level, 28 characters)
    // prints whole on its line, in a smaller size when it must.
    constexpr double kWidth = 540, kAmount = 274, kAmountWidth = 66;
    // One table places both the headers and the detail texts, so a column is moved in one spot.
    // Neighbours must not overlap: Amount ends at 274 + 66 = 340 and the account number starts at
    // 344, while Name ends at 448 + 92 = 540, the full width.
    const TColumnPlace columns[] = {
        {"Periodppyyyy", "Period", 0, 32, true, false},      {"TransDate", "Date", 36, 54, false, false},
        {"JVNumber", "JV no.", 92, 30, false, false},         {"SourceType", "Source", 124, 32, false, false},
        {"TransDescription", "Description", 158, 112, false, true}, {"Amount", "Amount", kAmount, kAmountWidth, true, false},
        {"GLAccountwSubs", "Account no.", 344, 100, false, false}, {"AccountNamewSubs", "Name", 448, 92, false, true}};
    AddTitleAndFooter(kWidth);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 18;
    header.AddRule(0, 1, kWidth, 1);
    for (const TColumnPlace& c : columns) {
        header.AddLabel(QLatin1String(c.Title), c.Left, 5, c.Width, c.Right ? Qt::AlignRight : Qt::AlignLeft);
    }
    header.AddRule(0, 16, kWidth, 1);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 11;
    for (const TColumnPlace& c : columns) {
        TQRDBText* text = detail.AddDBText(qryGLHist, c.Field, c.Left, 1, c.Width, c.Right ? Qt::AlignRight : Qt::AlignLeft);
        text->WordWrap = c.Wrap;
        // Wrapping columns also stretch, so a long description or name makes its row taller
        // instead of being cut.
        text->AutoStretch = c.Wrap;
    }

    TQRBand& summary = report.Band(TQRBandType::rbSummary);
    summary.Height = 16;
    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    // A list cut by Max rows says so beside its total, which is the total of
    // the lines printed.
    if (const std::optional<TRowsCut> cut = window.RowsCut()) {
        // The longer text gets everything left of the amount, 270 points from the margin, aligned
        // right to end 4 points before the figure. The short label starts at the description
        // column instead.
        QString text = QStringLiteral("Report Total of ") + RowsCutText(*cut) + QStringLiteral(":");
        summary.AddLabel(text, 0, 5, kAmount - 4, Qt::AlignRight);
    } else {
        summary.AddLabel(QStringLiteral("Report Total:"), 158, 5);
    }
    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    summary.AddRule(kAmount + 16, 1, kAmountWidth - 16, 1);
    TQRLabel* lblTotRAmount = summary.AddLabel(QString(), kAmount, 5, kAmountWidth, Qt::AlignRight);
    TQRSum* sum = summary.AddSum(qryGLHist, "Amount");
    TVOVIDAQuery* query = qryGLHist;
    // With no rows the summary band is suppressed, though the page itself still prints. The query
    // pointer is copied to a local so that the function does not hold on to this object.
    summary.BeforePrint = [query, sum, lblTotRAmount](TQRBand&, bool& print) {
        print = !query->IsEmpty();
        lblTotRAmount->SetAmount(sum->Value(), kBalanceFormat);
    };
}

}  // namespace ostrel
