#include "ledger/jv_post_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/component.h"
#include "platform/db_error.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/read_only_company.h"
#include "storage/components/query_component.h"

namespace ostrel {

TfrmJVsPost::TfrmJVsPost() : TForm(QStringLiteral("frmJVsPost")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("Post Journal Vouchers"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetFixedClientSize(Scaled(250), Scaled(110));
    lblRecordCount = new QLabel(QStringLiteral("0 JV(s) to be posted"), Client());
    lblRecordCount->setObjectName(QStringLiteral("lblRecordCount"));
    lblRecordCount->setAlignment(Qt::AlignCenter);
    lblRecordCount->setGeometry(Scaled(10), Scaled(14), Scaled(230), Scaled(17));
    ProgressBar1 = NewProgressBar(Client(), 10, Scaled(38), 230);
    btnOK = NewDialogButton(Client(), "OK", "btnOK", 40, 72);
    btnCancel = NewDialogButton(Client(), "Cancel", "btnCancel", 135, 72);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    qryJV = NewCompanyQuery(data_.get(), "qryJV", {"SELECT * FROM JV", "WHERE Posted = false"});
    qryJV->Open();
    UnpostedJVCount = qryJV->RecordCount();
    lblRecordCount->setText(QString::number(UnpostedJVCount) + QStringLiteral(" JV(s) to be posted"));
}

TfrmJVsPost::~TfrmJVsPost() { data_.reset(); }

void TfrmJVsPost::btnOKClick() {
    SetModalResult(mrCancel);
    RequireAccess(kJVsRight);
    RequireWritableCompany();
    if (UnpostedJVCount == 0) return;
    int found = -1;
    // The windows stay painted while the vouchers are posted, and Cancel
    // stops the run: its one transaction rolls back, nothing is posted.
    TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::Cancellable);
    // Busy while the vouchers are read; then a step each.
    ProgressBar1->setRange(0, 0);
    TModalResult result = mrCancel;
    try {
        // A failure after both locks were taken rises with the result already OK.
        result = PostJournalVouchers(
            [this, &work, &found](int) {
                work.Step();
                // The last voucher is written: what is left is saving them,
                // which can't stop.
                if (work.Position() == found) {
                    work.EndCancel();
                    lblRecordCount->setText(QStringLiteral("Saving..."));
                    repaint();
                }
            },
            [this, &found, &work](int count) {
                found = count;
                SetModalResult(mrOk);
                work.SetRange(count);
            },
            [&work] { work.Breathe(); });
    } catch (const vovida::EAbort&) {
        if (!work.CancelAsked()) throw;
        SetModalResult(mrCancel);
        return;
    }
    SetModalResult(result);
    if (result == mrCancel || found == 0) ReportPostedElsewhere();
}

void TfrmJVsPost::ReportPostedElsewhere() {
    // The vouchers counted when the dialog opened were posted by another copy
    // of the program meanwhile: say so, and close with OK so that the list
    // reads them again.
    MessageDlg(QStringLiteral("The JV(s) have already been posted by another user."), TMsgDlgType::mtInformation,
               mbOK);
    SetModalResult(mrOk);
}

}  // namespace ostrel
