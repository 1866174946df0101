// TfrmJVsFind ("Find Journal Voucher", component "frmJVsFind"): moves the
// journal voucher list to a voucher found by number (within a period or not),
// by a part of its description or of a line description, or by a range of
// debit or credit line amounts, in the list's order and within its filter.
// The three stepping searches find the next match on each OK. One instance,
// hidden on close.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/form_base.h"
#include "storage/lib/currency.h"

class QLineEdit;

namespace ostrel {

class TComponent;
class TValueBoxes;
class TVOVIDATable;
using vovida::Currency;

// Reads an amount box's text as typed (ReadTypedCurrency: the regional
// format, or the C format where that is plain): an empty box gives 0; false
// for a text that is no amount. The range is the box's own check.
bool ReadFindAmount(const QString& text, Currency& value);
// Reads the Period box's text as shown (blanks as spaces, the separator third):
// false when it holds no digit (no period given); otherwise the period (1 to
// 12) before the separator and the year after it (ReadTypedYear: "12/26" is
// period 12 of 2026), true. A text that is no period and year raises,
// naming 'Period'.
bool ReadFindPeriod(const QString& shown, int& period, int& year);

class TfrmJVsFind : public TForm {
    Q_OBJECT
public:
    TfrmJVsFind();
    ~TfrmJVsFind() override;
    static TfrmJVsFind& Instance();

    void btnOKClick();
    void btnCancelClick();
    // Reads one amount box into its value; raises its message when out of range.
    void ParseAmountEdit(QLineEdit* box);

    Currency GetDebitFrom() const { return debitFrom_; }
    Currency GetDebitTo() const { return debitTo_; }
    Currency GetCreditFrom() const { return creditFrom_; }
    Currency GetCreditTo() const { return creditTo_; }
    void SetDebitFrom(Currency v) { debitFrom_ = v; }
    void SetDebitTo(Currency v) { debitTo_ = v; }
    void SetCreditFrom(Currency v) { creditFrom_ = v; }
    void SetCreditTo(Currency v) { creditTo_ = v; }

    QLineEdit* editJV = nullptr;
    QLineEdit* editPeriod = nullptr;
    QLineEdit* editDescription = nullptr;
    QLineEdit* editLineDescription = nullptr;
    QLineEdit* editDebitFrom = nullptr;
    QLineEdit* editDebitTo = nullptr;
    QLineEdit* editCreditFrom = nullptr;
    QLineEdit* editCreditTo = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum TSearch { sDescription, sLine, sDebit, sCredit, kSearches };
    // A stepping search: from the first voucher when starting over, else from
    // the next; matches tells whether the list's current voucher matches.
    void Step(TSearch search, const std::function<bool()>& matches, const QString& what);
    bool LineMatches(const std::function<bool(Currency amount, const std::string& text)>& test);
    void NumberSearch(const QString& number, bool inPeriod, int period, int year);
    // Typing in one kind of search clears the others.
    void ClearOthers(QLineEdit* typed);
    void ClearAmount(QLineEdit* box);
    void ClearAll();
    Currency& ValueOf(QLineEdit* box);

    TValueBoxes* valueBoxes_ = nullptr;  // the four amount boxes
    Currency debitFrom_, debitTo_, creditFrom_, creditTo_;
    QString lastDescription_, lastLineDescription_;
    Currency lastDebit_[2], lastCredit_[2];
    bool startOver_[kSearches] = {true, true, true, true};
    int matches_[kSearches] = {};
    std::unique_ptr<TComponent> data_;
    TVOVIDATable* tblLines_ = nullptr;
};

}  // namespace ostrel
