// The import of a previous release TfrmImport ("frmImport", "Import Data from a
// Previous Version"): replaces every table of the open company with the data of
// a company database folder written by an earlier release, converting older
// layouts. The company's files are first copied to a folder of its backup
// folder kept for this import alone, and a marker file is held while the
// tables change; a failure puts them all back,
// and so does the next opening of the company when the program died meanwhile,
// so the company ends either fully imported or as it was. Frees itself when
// closed.
#pragma once

#include <array>
#include <memory>

#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace ostrel {

class TCompanyHold;
class TVOVIDATable;

// The tables in the order the import empties them (the pack's order with
// VendType last) and in the order it fills them.
std::array<const char*, 54> ImportClearOrder();
extern const std::array<const char*, 54> kImportOrder;

class TfrmImport : public TForm {
    Q_OBJECT
public:
    TfrmImport();
    ~TfrmImport() override;

    QLabel* Label2 = nullptr;
    QLineEdit* editDatabaseFrom = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btnBrowseFrom = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusStep = nullptr;  // the status bar's second panel
    QProgressBar* ProgressBar1 = nullptr;
    TVOVIDATable* Table1 = nullptr;    // the current company's table of the step
    TVOVIDATable* TableOld = nullptr;  // the old folder's table, read-only

    // The checks, then the run. A refused check rises and the dialog stays;
    // a failed run is undone, said, and closes the dialog with Cancel.
    void btnOKClick();
    void btnBrowseFromClick();
    // One step each (name: a table file name such as "JV.DAT").
    void ClearTable(const char* name);
    void ImportTable(const char* name);

protected:
    void FormClose(TCloseAction& action) override;

private:
    // The checks; the old company's name.
    QString Checks(const QString& folder);
    // The run under Hold (the company held with the import's marker; none for
    // a company on a database server, which can't be imported into), the
    // company's data kept in the folder saved first.
    void Run(const QString& saved, std::unique_ptr<TCompanyHold> Hold);
    // Empties and fills every table; the first failure rises.
    void ReplaceTables();
    void Step(const QString& text);
    [[noreturn]] void Refuse(const QString& message);
};

}  // namespace ostrel
