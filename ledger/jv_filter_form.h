// TfrmJVsFilter ("JVs Filter", component "frmJVsFilter"): narrows the journal
// voucher list to one source, posted or not, recurring or not, and a range of
// dates, as a filter text on the list's table. One instance, hidden on close,
// keeping its choices; Cancel restores the choices it had when shown.
#pragma once

#include <QString>
#include <string>

#include "platform/form_base.h"
#include "storage/lib/date_time.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace ostrel {

class TValueBoxes;

// The filter text of the choices: source item (-1 none; items as the dialog's
// list), posted and recurring (1 "Yes", 0 "No", -1 "All"), dates (0: not
// given). Empty when nothing is chosen.
std::string JVsFilterText(int sourceIndex, int posted, int recurring, vovida::TDateTime from, vovida::TDateTime to);

class TfrmJVsFilter : public TForm {
    Q_OBJECT
public:
    TfrmJVsFilter();
    static TfrmJVsFilter& Instance();
    static TfrmJVsFilter* Find();

    void btnOKClick();
    void btnCancelClick();
    void btnResetClick();
    void btnDateClick(QLineEdit* box);

    vovida::TDateTime DateFrom = 0;
    vovida::TDateTime DateTo = 0;

    QComboBox* cboSource = nullptr;
    QLineEdit* editDateFrom = nullptr;
    QLineEdit* editDateTo = nullptr;
    QToolButton* btnDateFrom = nullptr;
    QToolButton* btnDateTo = nullptr;
    QRadioButton* optRecurringYes = nullptr;
    QRadioButton* optRecurringNo = nullptr;
    QRadioButton* optRecurringAll = nullptr;
    QRadioButton* optPostedYes = nullptr;
    QRadioButton* optPostedNo = nullptr;
    QRadioButton* optPostedAll = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QAbstractButton* btnReset = nullptr;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    vovida::TDateTime& DateOf(QLineEdit* box) { return box == editDateFrom ? DateFrom : DateTo; }
    // The box's text as typed, blanks as spaces.
    static QString BoxText(const QLineEdit* box);
    // Reads a box into its date; the conversion error rises with the focus there.
    void ReadBox(QLineEdit* box);
    void EnterBox(QLineEdit* box);
    // Removes the mask and shows the date in the display format.
    void ShowDate(QLineEdit* box);
    void StepDate(QLineEdit* box, int days);
    QLineEdit* FocusedBox() const;

    TValueBoxes* valueBoxes_ = nullptr;  // the two date boxes
    struct TSnapshot {
        int Source = -1;
        bool PostedYes = false, PostedNo = false, RecurringYes = false, RecurringNo = false;
        vovida::TDateTime From = 0, To = 0;
    } saved_;
};

}  // namespace ostrel
