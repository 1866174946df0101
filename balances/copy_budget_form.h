// TfrmCopyBudget ("Copy or Change Budget", component "frmCopyBudget"): builds
// the budget of one fiscal year and account type from the actual amounts or a
// budget of a year, raised or lowered by a percentage and rounded to 0 to 4
// decimals; from a budget into the same year it changes that budget in place.
// One instance kept for the run, so its settings last.
//
// The copy deletes the target year's rows of the type and writes the new ones
// in one transaction over GLBudget under its table lock: a failure part-way
// rolls everything back, so the budget is either all old or all new.
#pragma once

#include <QString>
#include <functional>

#include "platform/box_leaving.h"
#include "platform/form_base.h"
#include "storage/lib/currency.h"

class QComboBox;
class QLineEdit;
class QProgressBar;

namespace ostrel {

using vovida::Currency;

struct TBudgetCopy {
    int ActualBudgetFrom = 0;  // 0 "Actual", 1 "Budget"
    int YearFrom = 0;
    int YearTo = 0;
    int AccountType = 4;       // 1 to 5
    double ChangePercent = 0;  // -90 to 500
    int DecimalPlaces = 2;     // 0 to 4
};

// The new value of one amount: changed by the percentage unless it lies
// within 0.0000001 of zero, then rounded to the decimal places through
// RoundToWhole (halves away from zero).
Currency BudgetCopyValue(Currency amount, double percent, int decimalPlaces);

enum class TBudgetCopyResult { Cancelled, NothingToCopy, Copied };
// Takes the GLBudget table lock (Retry/Cancel while another job holds it:
// Cancel gives Cancelled with nothing changed), then in one transaction
// deletes the target rows (unless changing a budget in place) and writes one
// row per source row; an all-empty source row deletes its target. Any failure
// rolls back and rises again. progress(done, total) follows the source rows.
TBudgetCopyResult CopyBudget(const TBudgetCopy& copy, const std::function<void(int, int)>& progress = {});

class TfrmCopyBudget : public TForm {
    Q_OBJECT
public:
    TfrmCopyBudget();
    static TfrmCopyBudget* Find();
    static TfrmCopyBudget& Instance();

    int ActualBudgetFrom() const;
    void SetActualBudgetFrom(int value);
    int AccountType() const;
    void SetAccountType(int value);
    TBudgetCopy Settings;  // the years, percentage and decimals as stored

    // Validators of the boxes: each reads its box into Settings, or focuses
    // and selects it and raises.
    void ReadTwoDigitYear(QLineEdit* box);
    void ReadChangePercent();
    void ReadDecimalPlaces();

    void btnOKClick();
    void btnCancelClick();

    QComboBox* cboActualBudgetFrom = nullptr;
    QLineEdit* editYearFrom = nullptr;
    QLineEdit* editYearTo = nullptr;
    QComboBox* cboAccountType = nullptr;
    QLineEdit* editChange = nullptr;
    QLineEdit* editDecimalPlaces = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void FormShow() override;

private:
    void ShowSettings();
    TBudgetCopy saved_;       // at the last showing, for Cancel
    TValueBoxes* valueBoxes_ = nullptr;  // the four boxes, read on leaving and before OK
};

}  // namespace ostrel
