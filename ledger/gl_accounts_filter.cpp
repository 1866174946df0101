/*
 * Turns a type and a suspended choice into a table filter for the chart of accounts, and lays out
 * the chart as a printed list. The dialog keeps its choices in its own controls: showing it saves
 * them, OK builds the filter text and puts it on the chart window if one exists, and Cancel
 * restores what was saved. The report does not read the dialog. It takes index, filter text and
 * filter state from the chart's table, so it prints the selection that is in force there.
 */
#include "ledger/gl_accounts_filter.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/report_layout.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"

namespace ostrel {

// A negative argument leaves its condition out, and with both negative the text is empty, which
// btnOKClick takes as no filter. Otherwise suspended 1 means yes and 0 means no. For example, (0,
// 0) gives "(AccountType = 1) AND (Suspended <> true)".
std::string AccountsFilterText(int typeIndex, int suspended) {
    std::string text;
    // The combo index counts from 0 and the stored type from 1, so Equity at index 4 is looked up
    // as 5.
    if (typeIndex >= 0) text = "(AccountType = " + std::to_string(typeIndex + 1) + ")";
    if (suspended >= 0) {
        if (!text.empty()) text += " AND ";
        text += suspended == 1 ? "(Suspended = true)" : "(Suspended <> true)";
    }
    return text;
}

// ---------------------------------------------------------------------------
// The filter dialog

TfrmGLAccountsFilter::TfrmGLAccountsFilter() : TForm(QStringLiteral("frmGLAccountsFilter")) {
    setWindowTitle(QStringLiteral("GL Accounts Filter"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(306), Scaled(138));
    auto* typeLabel = new QLabel(QStringLiteral("Type:"), Client());
    typeLabel->setGeometry(Scaled(10), Scaled(14), Scaled(40), Scaled(17));
    cboAccountType = new QComboBox(Client());
    cboAccountType->setObjectName(QStringLiteral("cboAccountType"));
    // The order of these items is part of the filter, because the position plus one is compared
    // with AccountType. Moving or inserting an entry would select other accounts.
    cboAccountType->addItems({QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Revenue"),
                              QStringLiteral("Expense"), QStringLiteral("Equity")});
    // Must follow addItems: filling an empty combo box selects its first item, which would narrow
    // the list to Asset.
    cboAccountType->setCurrentIndex(-1);
    cboAccountType->setGeometry(Scaled(56), Scaled(10), Scaled(130), Scaled(22));
    auto* suspended = new QGroupBox(QStringLiteral("Suspended"), Client());
    suspended->setGeometry(Scaled(10), Scaled(42), Scaled(176), Scaled(50));
    // The buttons are children of the group box, which makes them exclude one another and places
    // them relative to its corner.
    auto radio = [&](const QString& caption, const char* name, int left) {
        auto* r = new QRadioButton(caption, suspended);
        r->setObjectName(QLatin1String(name));
        r->setGeometry(Scaled(left), Scaled(20), Scaled(52), Scaled(20));
        return r;
    };
    optSuspendedYes = radio(QStringLiteral("Yes"), "optSuspendedYes", 8);
    optSuspendedNo = radio(QStringLiteral("No"), "optSuspendedNo", 64);
    optSuspendedAll = radio(QStringLiteral("All"), "optSuspendedAll", 120);
    optSuspendedAll->setChecked(true);
    auto button = [&](const QString& caption, const char* name, int top, void (TfrmGLAccountsFilter::*handler)()) {
        auto* b = new QPushButton(caption, Client());
        b->setObjectName(QLatin1String(name));
        b->setGeometry(Scaled(216), Scaled(top), Scaled(75), Scaled(25));
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    SetDefaultButton(button(QStringLiteral("OK"), "btnOK", 10, &TfrmGLAccountsFilter::btnOKClick));
    SetCancelButton(button(QStringLiteral("Cancel"), "btnCancel", 40, &TfrmGLAccountsFilter::btnCancelClick));
    button(QStringLiteral("Reset"), "btnReset", 100, &TfrmGLAccountsFilter::btnResetClick);
}

// Null when no form of that name is found or when it is of another class.
TfrmGLAccountsFilter* TfrmGLAccountsFilter::Find() {
    return qobject_cast<TfrmGLAccountsFilter*>(Application().FindForm(QStringLiteral("frmGLAccountsFilter")));
}

TfrmGLAccountsFilter& TfrmGLAccountsFilter::Instance() {
    if (TfrmGLAccountsFilter* found = Find()) return *found;
    return *new TfrmGLAccountsFilter();
}

// Saves the state that Cancel goes back to, so it has to run at each showing before the user
// changes anything.
void TfrmGLAccountsFilter::FormShow() {
    savedType_ = cboAccountType->currentIndex();
    savedYes_ = optSuspendedYes->isChecked();
    savedNo_ = optSuspendedNo->isChecked();
}

// Without a chart window nothing is filtered, but the dialog still closes with OK and its controls
// keep the choices.
void TfrmGLAccountsFilter::btnOKClick() {
    const int type = cboAccountType->currentIndex();
    const int suspended = optSuspendedYes->isChecked() ? 1 : optSuspendedNo->isChecked() ? 0 : -1;
    auto* chart = qobject_cast<TfrmGLAccounts*>(Application().FindForm(QStringLiteral("frmGLAccounts")));
    if (chart) {
        const std::string text = AccountsFilterText(type, suspended);
        if (text.empty()) {
            chart->mnuFilter->setChecked(false);
            // The old filter text stays in the table; it is just no longer applied.
            chart->tblGLAccnt->SetFiltered(false);
        } else {
            chart->mnuFilter->setChecked(true);
            // The text is set before filtering is switched on, so the table is not filtered by an
            // earlier text in between.
            chart->tblGLAccnt->SetFilterText(text);
            chart->tblGLAccnt->SetFiltered(true);
        }
        chart->FormShow();
    }
    cboAccountType->setFocus();
    SetModalResult(mrOk);
}

// Undoes a Reset too, since Reset leaves the saved values alone. When neither Yes nor No was
// saved, the choice was All.
void TfrmGLAccountsFilter::btnCancelClick() {
    cboAccountType->setCurrentIndex(savedType_);
    (savedYes_ ? optSuspendedYes : savedNo_ ? optSuspendedNo : optSuspendedAll)->setChecked(true);
    cboAccountType->setFocus();
    SetModalResult(mrCancel);
}

// Clears the controls only; the chart keeps its filter until OK is pressed.
void TfrmGLAccountsFilter::btnResetClick() {
    cboAccountType->setCurrentIndex(-1);
    optSuspendedAll->setChecked(true);
    if (isVisible()) cboAccountType->setFocus();
}

// The list has no blank entry, so Delete in the type box returns it to no type. The key is zeroed
// so that the caller no longer sees it.
void TfrmGLAccountsFilter::FormKeyDown(int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Delete && cboAccountType->hasFocus()) {
        cboAccountType->setCurrentIndex(-1);
        key = 0;
    }
}

// ---------------------------------------------------------------------------
// The printed list

TrptGLAccounts::TrptGLAccounts(TfrmGLAccounts& chart)
    : data_(std::make_unique<TComponent>(nullptr)), report_(std::make_unique<TQuickReport>()) {
    TQuickReport& report = *report_;
    report.ReportTitle = QStringLiteral("GL Accounts");
    report.PrintIfEmpty = true;
    if (frmOstrel && frmOstrel->PaperIsA4) report.PaperSize = TQRPaperSize::A4;
    tblGLAccnt = NewAccountTable(data_.get(), "tblGLAccnt", "GLAccnt.DAT", "GLAccount", true,
                                 {"GLAccount", "AccountName", "Notes", "AccountType", "Suspended"}, true);
    // Level 0 prints the accounts themselves. A higher level prints one subaccount table: level 2
    // reads GLAcSub2.DAT under the title "GL Accounts: Subaccount 2".
    const int level = chart.Level();
    TDataSet* data = tblGLAccnt;
    if (level > 0) {
        report.ReportTitle += QStringLiteral(": Subaccount %1").arg(level);
        // The list is read through a table of the report's own, in the order the
        // chart shows: the preview generates while the event loop runs, and the
        // chart window can be made anew meanwhile (the account pickers' and the
        // voucher window's buttons that open it), taking its tables with it.
        TVOVIDATable* subs = NewAccountTable(data_.get(), "tblGLAcSub", "GLAcSub" + std::to_string(level) + ".DAT",
                                             chart.tblGLAcSub->IndexName(), true, {"SubAccount", "SubAccountName"});
        subs->Open();
        data = subs;
    } else {
        // Order and filter are set before opening. Filtered is carried over besides the text,
        // because the chart's table can hold a text that is switched off.
        tblGLAccnt->SetIndexName(chart.tblGLAccnt->IndexName());
        tblGLAccnt->SetFilterText(chart.tblGLAccnt->Filter());
        tblGLAccnt->SetFiltered(chart.tblGLAccnt->Filtered());
        tblGLAccnt->Open();
    }
    report.DataSet = data;

    // Columns in points across the printable width.
    constexpr double kNumber = 0, kName = 70, kType = 290, kNotes = 360, kNotesWidth = 180;
    AddListTitle(report);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 22;
    // Both rules span 360 + 180 = 540 points, the right edge of the Notes column.
    header.AddRule(0, 1, kNotes + kNotesWidth, 2);
    header.AddLabel(level > 0 ? QStringLiteral("Sub%1 no.").arg(level) : QStringLiteral("Account no."), kNumber, 6);
    header.AddLabel(QStringLiteral("Name"), kName, 6);
    TQRLabel* typeHeading = header.AddLabel(QStringLiteral("Type"), kType, 6);
    TQRLabel* notesHeading = header.AddLabel(QStringLiteral("Notes"), kNotes, 6);
    header.AddRule(0, 19, kNotes + kNotesWidth, 2);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 14;
    // Columns stop 4 points short of the next one: the number gets 70 - 4 = 66 points, the name
    // 290 - 70 - 4 = 216.
    detail.AddDBText(data, level > 0 ? "SubAccount" : "GLAccount", kNumber, 2, kName - 4);
    TQRDBText* name = detail.AddDBText(data, level > 0 ? "SubAccountName" : "AccountName", kName, 2, kType - kName - 4);
    name->WordWrap = name->AutoStretch = true;
    if (level == 0) {
        detail.AddDBText(data, "AccountTypeName", kType, 2, kNotes - kType - 4);
        TQRDBText* notes = detail.AddDBText(data, "Notes", kNotes, 2, kNotesWidth);
        notes->WordWrap = true;
        notes->AutoStretch = true;
    } else {
        // The subaccount table is set up with just a number and a name, so these two headings
        // would stand over empty columns.
        typeHeading->Enabled = false;
        notesHeading->Enabled = false;
    }

    AddPageFooter(report, kNotes + kNotesWidth, 1);
}

TrptGLAccounts::~TrptGLAccounts() {
    // The layout goes first, as its bands point to tables that belong to data_.
    report_.reset();
    data_.reset();
}

std::shared_ptr<TReportPages> TrptGLAccounts::Prepare() { return report_->Prepare(); }

void TrptGLAccounts::PreviewAndFree(std::unique_ptr<TrptGLAccounts> report) {
    // The reference is taken before the move, which empties the pointer. It stays valid because
    // the layout lives inside the object handed over, and that object now belongs to the preview.
    TQuickReport& layout = report->QuickReport();
    layout.PreviewAndFree(std::move(report));
}

}  // namespace ostrel
