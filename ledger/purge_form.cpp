#include "ledger/purge_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/up_down.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/company_record.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

TfrmPurge::TfrmPurge() : TForm(QStringLiteral("frmPurge")) {
    setWindowTitle(QStringLiteral("Purge old data"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetFixedClientSize(Scaled(280), Scaled(150));
    auto label = [&](const char* text, int top) {
        auto* l = new QLabel(QLatin1String(text), Client());
        l->setGeometry(Scaled(16), Scaled(top + 3), Scaled(40), Scaled(17));
    };
    label("Data:", 16);
    cboSystem = new QComboBox(Client());
    cboSystem->setObjectName(QStringLiteral("cboSystem"));
    cboSystem->addItem(QStringLiteral("GL"));
    cboSystem->setCurrentIndex(0);
    cboSystem->setMaxVisibleItems(7);
    cboSystem->setGeometry(Scaled(64), Scaled(16), Scaled(80), Scaled(22));
    label("Year:", 48);
    editYear = new QLineEdit(QStringLiteral("2000"), Client());
    editYear->setObjectName(QStringLiteral("editYear"));
    editYear->setGeometry(Scaled(64), Scaled(48), Scaled(60), Scaled(22));
    // The arrows step the year the box shows between 2000 and 2050, no wrap.
    UpDownYear = new TUpDown(Client(), editYear, "Year", 2000, 2050);
    UpDownYear->setObjectName(QStringLiteral("UpDownYear"));
    UpDownYear->setGeometry(Scaled(124), Scaled(48), Scaled(18), Scaled(22));
    valueBoxes_ = new TValueBoxes(*this);
    valueBoxes_->Add(editYear, [this] { ReadYear(); });
    btnOK = NewDialogButton(Client(), "OK", "btnOK", 60, 88);
    btnCancel = NewDialogButton(Client(), "Cancel", "btnCancel", 145, 88);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    auto* status = new QWidget(Client());
    status->setGeometry(0, Scaled(150 - 20), Scaled(280), Scaled(20));
    ProgressBar1 = NewProgressBar(status, 0, 2, 165);
    StatusPanel2 = new QLabel(status);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel2->setGeometry(Scaled(168), 2, Scaled(112), Scaled(16));
}

void TfrmPurge::FormShow() {
    const int year = StoredCompanyInt("FiscalYear");
    editYear->setText(QString::number(year < 1 ? 1997 : year - 3));
}

void TfrmPurge::btnOKClick() {
    RequireAccess(kPurgeRight);
    RequireWritableCompany();
    // As stored now: another copy of the program may have reopened a year
    // since this one read its company record.
    const int fiscalYear = StoredFiscalYear();
    // The year the box shows: what was typed is read first.
    valueBoxes_->ReadTyped();
    auto refuse = [this](const char* message) {
        KeepRefusedBox(*editYear);
        throw vovida::EDatabaseError(message);
    };
    if (editYear->text().trimmed().isEmpty()) refuse("Year must be entered");
    const int year = ReadYear();
    if (year < 2000) refuse("Year must be at least 2000");
    if (year > fiscalYear - 1) refuse("Year too recent. Must be at least one year before current fiscal year");
    const QString question = QStringLiteral("This will delete ") + cboSystem->currentText() +
                             QStringLiteral(" data prior to ") + QString::number(year) + QStringLiteral("...") +
                             QStringLiteral("\n\nYou will no longer be able to use the JVs Unpost All feature, but "
                                            "can still unpost JVs one at a time.\n\nDo you want to continue?");
    if (MessageBox(question, Application().Title(), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) != mrOk) {
        SetModalResult(mrCancel);
        return;
    }
    // Nobody else may have the company open: prove it by an exclusive open.
    TVOVIDATable* company = frmOstrel->tblCompany;
    try {
        company->Close();
        company->SetExclusive(true);
        company->Open();
        company->Close();
        company->SetExclusive(false);
        company->Open();
    } catch (const std::exception&) {
        if (company->Active()) company->Close();
        company->SetExclusive(false);
        company->Open();
        throw vovida::EDatabaseError("No one else can be using " + Application().Title().toStdString());
    }
    struct TFinish {
        TfrmPurge& dialog;
        THourGlass wait;
        ~TFinish() { dialog.SetModalResult(mrOk); }
    } finish{*this, {}};
    // The windows stay painted; the purge runs to its end.
    TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
    if (cboSystem->currentText() == QStringLiteral("GL")) PurgeGLData(year, &work);
}

int TfrmPurge::ReadYear() {
    if (editYear->text().trimmed().isEmpty()) return 0;
    // Two digits are a year from 1950 to 2049, as in every year box; the box
    // shows the year read, which the arrows step from.
    const std::string typed = vovida::Utf8ToAnsi(editYear->text().toStdString());
    const std::optional<int> year = ReadTypedYear(typed);
    if (!year) RefuseBoxText(*editYear, TypedYearKind(typed), "Year");
    if (editYear->text() != QString::number(*year)) editYear->setText(QString::number(*year));
    return *year;
}

void TfrmPurge::PurgeGLData(int year, TWorkProgress* work) {
    StatusPanel2->setText(QStringLiteral("Purging GL data"));
    StatusPanel2->repaint();
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
        nullptr, "qryPurge", {"DELETE FROM JV", "WHERE (GLYEAR < " + std::to_string(year) + ")", "AND (Posted = true)"}));
    // The two statements share the bar, half each.
    int half = 0;
    query->OnQueryProgress = [this, work, &half](TObject*, std::uint16_t percent, bool&) {
        if (work) work->SetPosition(half + percent / 2);
        else ProgressBar1->setValue(half + percent / 2);
    };
    if (work) work->SetRange(100);
    // The vouchers go under the Purge right, asked before the transaction.
    TWritesUnder writes{kPurgeRight};
    writes.Ask();
    // Both statements in one transaction, so a failure leaves no voucher
    // without its lines or lines without their voucher.
    InCompanyTransaction({"JV", "JVDet"}, [&] {
        query->ExecSQL();
        half = 50;
        query->SQL().Clear();
        query->SQL().Add("DELETE FROM JVDet WHERE JVID NOT IN (SELECT JVID From JV)");
        query->ExecSQL();
    });
}

void RegisterPurgeWindow() {
    RegisterCommandWindow(QStringLiteral("TfrmPurge"), {[] { return new TfrmPurge(); }, {}});
}

}  // namespace ostrel
