// TfrmImportGLBudget ("Import Budget"): reads a budget file as the GL Budget
// window exports it (24 fields: account, sub-account codes, names, type, year,
// opening balance, twelve periods, total) into GLBudget: a row whose account,
// sub-accounts and year have a budget is overwritten, any other is added. The
// file goes into the in-memory table "GLBudgetImport" first, which also keeps
// a second import out; every row is checked first, each one that cannot be
// taken asking by its line whether to go on (a row for an account,
// sub-accounts and year the file gave before included: the first stands), and
// the rows taken are written in one transaction (a No writes nothing). Amounts
// follow the imports' amount rule (ImportAmount) with the four decimals the
// export writes. Modal; freed on close; once the file checks pass it always
// closes with OK.
#pragma once

#include <memory>

#include "ledger/import_file_dialog.h"

namespace ostrel {

class TComponent;
class TVOVIDATable;

class TfrmImportGLBudget : public TImportFileDialog {
    Q_OBJECT
public:
    TfrmImportGLBudget();
    ~TfrmImportGLBudget() override;

    void btnOKClick() override;

    TVOVIDATable* tblGLBudgetImport = nullptr;
    TVOVIDATable* tblGLBudget = nullptr;

private:
    void ImportRows(const QString& file);
    std::unique_ptr<TComponent> data_;
};

}  // namespace ostrel
