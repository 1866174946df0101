// TfrmGLBudgetAccount ("Budget for Account", component "frmGLBudgetAccount"):
// edits one GLBudget row: account and sub-accounts, fiscal year, opening
// balance and twelve period amounts, each amount with a slider for rough
// entry. Made anew for each New or Edit of the GL Budget window, shown
// without blocking and freed on close; several may be open at once.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/form_base.h"
#include "storage/lib/currency.h"

class QLineEdit;
class QSlider;

namespace ostrel {

class TOpenAccountChoice;

class TComponent;
class TDataSource;
class TDBEdit;
class TDBLookupComboBox;
class TElidedEdit;
class TField;
class TVOVIDATable;
using vovida::Currency;

// Assets (1) and expenses (4) are debits, entered positive; every other type
// (0 included: no account) is a credit, entered negative.
bool DebitNormal(int accountType);
// The full-scale value of the sliders for 1.5 times the largest amount in the
// account's normal direction: 2,000, 4,000, 10,000, 20,000, 40,000, 100,000,
// then the next multiple of 100,000 above it.
Currency SliderScaleFor(Currency oneAndAHalf);
// 1.5 times the largest of 0 and the amounts (negated for a credit account),
// to four decimals; Null amounts are passed over.
Currency ScaleBase(int accountType, const std::array<std::optional<Currency>, 13>& amounts);
// The slider position (0 to 10000) of an amount, and the amount of a position
// (rounded to four decimals, negative for a credit account).
int TrackBarPosition(Currency amount, Currency scale, int accountType);
Currency AmountViaTrackBar(int position, Currency scale, int accountType);
// A two-digit year as typed: empty is none; 50 to 99 are 19xx, 0 to 49 20xx;
// raises the conversion message for no integer and "Year invalid..." for any
// other number.
std::optional<int> ReadBudgetYear(const QString& text);

class TfrmGLBudgetAccount : public TForm {
    Q_OBJECT
public:
    TfrmGLBudgetAccount();
    ~TfrmGLBudgetAccount() override;
    // Whether an entry form is open (the budget copy refuses to run then).
    static bool AnyOpen();

    void btnOKClick();
    void btnCancelClick();
    void btnCopyClick();
    void btnGLAccountsClick();
    // Opens the account picker; key: the character typed (0 for none).
    void OpenAccountPicker(char32_t key);

    TVOVIDATable* tblGLBudget = nullptr;
    TDataSource* dsGLBudget = nullptr;
    Currency SliderScale;  // 0 until the form is first shown
    QLineEdit* editGLAccount = nullptr;
    TElidedEdit* editAccountName = nullptr;
    std::array<TDBLookupComboBox*, 3> cboSubAccount{};
    TDBEdit* editGLYear = nullptr;
    // The opening balance (0) and the periods 1 to 12, with their sliders.
    std::array<TDBEdit*, 13> editAmount{};
    std::array<QSlider*, 13> TrackBar{};
    TDBEdit* editAmountTot = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int AccountType() const;
    void ShowAccount();
    void ShowCaption();
    void PositionSliders();
    // The save's checks in their order, each focusing its control: the
    // account and sub-accounts as stored (CheckStoredAccounts), the opening
    // balance, then the sign warnings (questions, asked before the save's
    // transaction starts).
    void CheckEntries();
    // The record's account and sub-accounts as the store holds them: each
    // must still exist under the number it had when it was chosen
    // ("GL Account '9600' no longer exists"); runs again as the record is
    // posted, inside the save's transaction, which holds the chart's tables.
    void CheckStoredAccounts();
    // Keeps the number and name of what the user chose for key at level, as
    // the window shows it.
    void KeepChosen(int level, const TField& key);
    void SaveRecord();
    std::unique_ptr<TComponent> data_;
    bool followSliders_ = false;  // a slider move comes from the program
    int sliderWriting_ = -1;      // the slider whose move is writing its amount
    // Slider i's step (a click beside the handle, a key, the wheel) from the
    // amount shown: the focused box's typed text taken first (a refusal
    // stops the step), then the handle put on that amount and moved by step.
    void SliderStepFromShown(int i, int step);
    // The number and name each level's key named in the list it was chosen
    // from when it was set (empty: not set here, or named nothing).
    std::array<std::pair<std::string, std::string>, 4> chosen_;
    std::unique_ptr<TOpenAccountChoice> openChoice_;  // the record's key, until saved
};

}  // namespace ostrel
