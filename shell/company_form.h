// TfrmCompany ("Your Company", component name "frmCompany"): edits the single
// record of the company table: name, address, numbers, the current fiscal year
// with its year-end month, the period ranges that warn about or refuse
// entries, and notes. It keeps the fiscal year from being moved forward by
// hand once transactions exist, and runs the year-end closing (the registered
// window TfrmYearEnd); when the user then closes the year for good, the
// fiscal year and the period ranges roll forward inside the ledger's close.
// Modeless, one instance, freed when closed.
#pragma once

#include <functional>
#include <memory>

#include "platform/form_base.h"

class QAction;
class QWidget;

namespace ostrel {

class TComponent;
class TDataSet;
class TDataSource;
class TDBEdit;
class TDBMemo;
class TField;
class TPageControl;
class TVOVIDATable;

// Suspends the fiscal-year guard while the year-end rolls the record forward.
extern bool RollingYearForward;

// The year-end's close for good of a fiscal year, registered by the ledger
// beside its year-end window: under the GL Actual table lock and in one
// transaction, the year is checked and its balances carried forward again from
// what is posted now, and rollForward (the company record moved to the next
// year) runs, so that no other copy of the program saves or posts into the
// year in between. False when the user cancelled the lock's prompt; a refusal
// or failure rises. Either way nothing is written then.
using TYearEndClose = std::function<bool(int year, const std::function<void()>& rollForward)>;
void RegisterYearEndClose(TYearEndClose close);

class TfrmCompany : public TForm {
    Q_OBJECT
public:
    TfrmCompany();
    ~TfrmCompany() override;

    void tblCompanyBeforeEdit(TDataSet* DataSet);
    void tblCompanyNewRecord(TDataSet* DataSet);
    // Refuses a fiscal year moved forward while journal vouchers, invoices or
    // history exist; skipped while Cancel has the focus, while rolling forward
    // and on an empty table.
    void tblCompanyFiscalYearValidate(TField* Sender);
    void dsCompanyDataChange();
    void dsCompanyUpdateData();
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();
    void popWordWrapClick();
    void btnYearEndClick();
    void Panel2DblClick();

    TVOVIDATable* tblCompany = nullptr;
    TDataSource* dsCompany = nullptr;
    int YearBeforeEdit = 0;  // the fiscal year when the record last went into edit

    TPageControl* PageControl1 = nullptr;
    TDBEdit* editCompanyName = nullptr;
    TDBEdit* editAddressLine1 = nullptr;
    TDBEdit* editAddressLine2 = nullptr;
    TDBEdit* editAddressLine3 = nullptr;
    TDBEdit* editTaxNo = nullptr;
    TDBEdit* editPhone = nullptr;
    TDBEdit* editFiscalYear = nullptr;
    TDBEdit* editYearEndMonth = nullptr;
    TDBEdit* editWPeriodFromPP = nullptr;
    TDBEdit* editWPeriodFromYYYY = nullptr;
    TDBEdit* editEPeriodFromPP = nullptr;
    TDBEdit* editEPeriodFromYYYY = nullptr;
    TDBEdit* editWPeriodToPP = nullptr;
    TDBEdit* editWPeriodToYYYY = nullptr;
    TDBEdit* editEPeriodToPP = nullptr;
    TDBEdit* editEPeriodToYYYY = nullptr;
    TDBMemo* memoNotes = nullptr;
    QAction* popWordWrap = nullptr;
    QWidget* Panel2 = nullptr;
    QAbstractButton* btnYearEnd = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QAbstractButton* btnHelp = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    void CreateControls();
    // A persistent field for each column of the company table, and the lookup
    // fields of the default accounts when the lookup tables are registered.
    void CreateFields();
    // Field rules and texts of the open table's fields.
    void PrepareFields();
    // True when the read-only table of that file has a row.
    bool TableHasRows(const char* name, const char* file);
    // Posts a record being edited or inserted, brings it to disk and refreshes
    // the main window's company table.
    void SaveRecord();
    // Closes year for good once the user said Yes: the registered year-end
    // close with the record rolled forward inside it. The window then shows
    // the record as stored, closed or not.
    void CloseYear(int year);
    // Moves the record (in browse) from year to the next: fiscal year, default
    // period, warning range; the error range cleared. Posts it.
    void RollYearForward(int year);

    QSize designedClient_;    // the client size a double-click on Panel2 restores
    std::unique_ptr<TComponent> data_;  // owns the tables and the data source
};

}  // namespace ostrel
