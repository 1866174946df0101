// TfrmImportGLAccounts ("Import GL Accounts"): adds GL accounts from a
// comma-separated file (number, name, type code A, L, R, E or EQ in any case).
// The file goes into an in-memory table first; each row then gets the next
// identifier and is posted, a bad type or a duplicate asking whether to go on.
// Modal; once the file checks pass it always closes with OK.
#pragma once

#include <memory>

#include "platform/form_base.h"

class QLineEdit;
class QProgressBar;
class QStatusBar;
class QLabel;

namespace ostrel {

class TComponent;
class TVOVIDAQuery;
class TVOVIDATable;

// The account type of an import code in any letter case; 0 for none.
int ImportAccountType(const std::string& code);

class TfrmImportGLAccounts : public TForm {
    Q_OBJECT
public:
    TfrmImportGLAccounts();
    ~TfrmImportGLAccounts() override;

    void btnSelectClick();
    void btnOKClick();

    QLineEdit* editFileFrom = nullptr;
    QAbstractButton* btnSelect = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    TVOVIDATable* tblGLAccnt = nullptr;
    TVOVIDAQuery* qryLastID = nullptr;
    TVOVIDATable* tblGLAccountImport = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    void ImportRows();
    std::unique_ptr<TComponent> data_;
};

}  // namespace ostrel
