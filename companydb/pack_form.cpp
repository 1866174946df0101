#include "companydb/pack_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "companydb/maintenance_checks.h"
#include "platform/application.h"
#include "storage/components/table_component.h"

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
    ProveExclusiveUse();
    CloseOtherWindows(*this, {"frmCalendar", "frmDialer", "frmPreview"});
    CloseCompanyDataSets(true);
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    repaint();
    THourGlass wait;
    ProgressBar1->setRange(0, 55);
    ProgressBar1->setValue(1);
    try {
        for (const char* name : kPackOrder) {
            Table1->SetTableName(name);
            PackTable(*Table1);
        }
    } catch (...) {
        ReopenCompanyTable();
        throw;
    }
    ReopenCompanyTable();
}

void TfrmPack::PackTable(TVOVIDATable& Table) {
    THourGlass wait;
    Application().ProcessMessages();
    Table.RepairTable(false);
    Table.OptimizeTable(std::string(), false);
    ProgressBar1->setValue(ProgressBar1->value() + 1);
}

void TfrmPack::FormClose(TCloseAction& action) { action = caFree; }

}  // namespace ostrel
