// TfrmCopyRecurringJVs ("Copy Recurring JVs", component "frmCopyRecurringJVs"):
// copies every recurring general-ledger voucher of one period into another,
// as new unposted recurring vouchers with new numbers, dates moved by the same
// number of months, and all their lines, in one transaction over JV, JVDet and
// JVCtl. One instance, hidden on close, keeping its four values.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/box_leaving.h"
#include "platform/form_base.h"

class QLineEdit;
class QProgressBar;

namespace ostrel {

// The date of a copy: a voucher dated y-m-d of source period/year moved to the
// target period/year (months 4, 6, 9, 11 cut day 31 to 30; February cuts to
// its last day). False when the voucher lies outside its own period, so that
// no month can be formed.
struct TMovedDate {
    int Year, Month, Day;
};
bool MoveRecurringDate(int y, int m, int d, int sourcePeriod, int sourceYear, int targetPeriod, int targetYear,
                       TMovedDate& moved);

// A period box's value: not a whole number reads 0; raises message outside 1 to 12.
int ParseCopyPeriod(const QString& text, const char* message);
// A year box's value (ReadTypedYear): empty reads 0, which gives 2000; 0 to 99
// gives 20xx (49 and below) or 19xx, and a year from 1950 to 2049 typed with
// its four digits is itself; another number raises the two-digit message. A
// text that is no whole number ("2x", "2o26") is refused naming the box by
// label.
int ParseCopyYear(const QString& text, const std::string& label = "Year");

// Copies the recurring "GL" vouchers of the source period into the target
// period, all or nothing, and returns how many were made. Refuses, before
// anything is written, a voucher dated outside its own period. Leaves out a
// voucher with a line on a suspended account or sub-account (no number is
// taken for it) and adds to leftOut, when given, a text naming the voucher and
// the account. The control table is held exclusively throughout (Retry/Cancel
// while another holds it). afterVoucher runs inside the transaction once the
// vouchers are read (done 0) and after each voucher copied or left out.
int CopyRecurringJVs(int sourcePeriod, int sourceYear, int targetPeriod, int targetYear,
                     const std::function<void(int done, int total)>& afterVoucher = {},
                     std::vector<std::string>* leftOut = nullptr);

class TfrmCopyRecurringJVs : public TForm {
    Q_OBJECT
public:
    TfrmCopyRecurringJVs();
    static TfrmCopyRecurringJVs& Instance();

    void btnOKClick();
    void btnCancelClick();

    int GetGLPeriod() const { return values_[0]; }
    int GetGLYear() const { return values_[1]; }
    int GetGLPeriodTo() const { return values_[2]; }
    int GetGLYearTo() const { return values_[3]; }
    void SetGLPeriod(int v) { values_[0] = v; }
    void SetGLYear(int v) { values_[1] = v; }
    void SetGLPeriodTo(int v) { values_[2] = v; }
    void SetGLYearTo(int v) { values_[3] = v; }

    QLineEdit* editGLPeriod = nullptr;
    QLineEdit* editGLYear = nullptr;
    QLineEdit* editGLPeriodTo = nullptr;
    QLineEdit* editGLYearTo = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void FormShow() override;

private:
    // Reads box i (0 to 3: period, year, period to, year to) into its value
    // and shows the value; raises the box's message.
    void ReadBox(int i);
    void ShowValues();
    [[noreturn]] void FailAt(QLineEdit* box, const QString& message);

    TValueBoxes* valueBoxes_ = nullptr;  // the four boxes, read on leaving and before OK
    QLineEdit* boxes_[4] = {};
    int values_[4] = {};
    int saved_[4] = {};
};

}  // namespace ostrel
