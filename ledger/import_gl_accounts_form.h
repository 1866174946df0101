// TfrmImportGLAccounts ("Import GL Accounts"): adds GL accounts from a
// comma-separated file (number, name, type code A, L, R, E or EQ in any case).
// The file goes into an in-memory table first; every row is then checked (a
// number or name missing or too long, a bad type or a duplicate asks, by its
// line, whether to go on; Yes keeps the first of a repeated number or name)
// before the rows taken get the next identifiers, read inside the
// transaction, and are posted in it; a No writes nothing. Modal; once the file checks pass it always
// closes with OK.
#pragma once

#include <memory>

#include "ledger/import_file_dialog.h"

namespace ostrel {

class TComponent;
class TVOVIDAQuery;
class TVOVIDATable;

// The account type of an import code in any letter case; 0 for none.
int ImportAccountType(const std::string& code);

class TfrmImportGLAccounts : public TImportFileDialog {
    Q_OBJECT
public:
    TfrmImportGLAccounts();
    ~TfrmImportGLAccounts() override;

    void btnOKClick() override;

    TVOVIDATable* tblGLAccnt = nullptr;
    TVOVIDATable* tblGLAccountImport = nullptr;

private:
    void ImportRows(const QString& file);
    std::unique_ptr<TComponent> data_;
};

}  // namespace ostrel
