// TImportFileDialog: the shape the ledger's import dialogs share: "File to
// import from:" with a file box and "Select...", OK (default) and Cancel (Esc),
// and a status bar with a progress bar over its first panel and a text in its
// second. The import itself is the derived dialog's OK handler.
#pragma once

#include <QString>

#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace ostrel {

class TImportFileDialog : public TForm {
    Q_OBJECT
public:
    TImportFileDialog(const QString& name, const QString& caption);

    void btnSelectClick();
    virtual void btnOKClick() = 0;

    QLineEdit* editFileFrom = nullptr;
    QAbstractButton* btnSelect = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusPanel2 = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
    // The file box's name checked ("File name must be entered", "File name
    // invalid", "The specified file does not exist"); then OK and Cancel are
    // disabled and the status reads "Importing to memory".
    QString CheckFileAndStart();
};

}  // namespace ostrel
