#include "ledger/import_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "storage/lib/database_error.h"

namespace ostrel {

TImportFileDialog::TImportFileDialog(const QString& name, const QString& caption) : TForm(name) {
    setWindowTitle(caption);
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(313), Scaled(165));

    auto* label = new QLabel(QStringLiteral("File to import from:"), Client());
    label->setGeometry(Scaled(10), Scaled(12), Scaled(200), Scaled(17));
    editFileFrom = new QLineEdit(Client());
    editFileFrom->setObjectName(QStringLiteral("editFileFrom"));
    editFileFrom->setGeometry(Scaled(10), Scaled(32), Scaled(213), Scaled(22));
    auto button = [&](const QString& text, const char* objectName, int left, int top) {
        auto* b = new QPushButton(text, Client());
        b->setObjectName(QLatin1String(objectName));
        b->setGeometry(Scaled(left), Scaled(top), Scaled(75), Scaled(25));
        return b;
    };
    btnSelect = button(QStringLiteral("Select..."), "btnSelect", 229, 30);
    btnOK = button(QStringLiteral("OK"), "btnOK", 148, 100);
    btnCancel = button(QStringLiteral("Cancel"), "btnCancel", 229, 100);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnSelect, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnSelectClick(); }); });
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });

    auto* status = new QWidget(Client());
    status->setGeometry(0, Scaled(165 - 20), Scaled(313), Scaled(20));
    ProgressBar1 = NewProgressBar(status, 0, 2, 165);
    StatusPanel2 = new QLabel(status);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel2->setGeometry(Scaled(168), 2, Scaled(145), Scaled(16));
}

void TImportFileDialog::btnSelectClick() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select file to import from"), QString(),
                                                      QStringLiteral("CSV (Comma delimited) (*.csv)"));
    if (!file.isEmpty()) editFileFrom->setText(file);
    editFileFrom->setFocus();
}

QString TImportFileDialog::CheckFileAndStart() {
    const QString file = editFileFrom->text();
    auto refuse = [&](const char* message) {
        editFileFrom->setFocus();
        throw vovida::EDatabaseError(message);
    };
    if (file.isEmpty()) refuse("File name must be entered");
    if (file.size() < 4) refuse("File name invalid");
    if (!QFileInfo(file).isFile()) refuse("The specified file does not exist");
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    StatusPanel2->setText(QStringLiteral("Importing to memory"));
    repaint();
    return file;
}

}  // namespace ostrel
