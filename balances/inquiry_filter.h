// The filter dialogs of the inquiry windows share their account, sub-account,
// type and year controls: TInquiryFilter holds them, the account picker and
// the year rules, and the snapshot that Cancel restores. GL Totals' filter
// (and the budget's twin of it) and GL History's filter build on it.
//
// A year typed into the year box never reaches a statement as text: it is read
// as a whole number from 0 to 2050 (a period from 1 to 12), and anything else
// is refused with the conversion message while the dialog stays open.
#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/form_base.h"
#include "platform/up_down.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ostrel {

class TDBLookupComboBox;
class TInquiryWindow;
class TOpenAccountChoice;
class TValueBoxes;

// The value of a year box (ReadTypedYear): two digits are a year from 1950 to
// 2049 ("26" is 2026), four digits the year typed, up to 2050; raises
// "'202' is not a valid year for 'Year'" for any other whole number (three
// digits among them) and "'text' is not a valid integer value for 'Year'" for
// anything else.
int ParseFilterYear(const QString& text);
// The value of a period box: a whole number from 1 to 12; raises likewise,
// naming 'Period'.
int ParseFilterPeriod(const QString& text);

class TInquiryFilter;
// Runs the Reset of a filter dialog that exists, ignoring its failures (as
// every window that opens or unfilters an inquiry window does).
void ResetFilter(TInquiryFilter* filter);

class TInquiryFilter : public TForm {
    Q_OBJECT
public:
    // types: the items of the type list.
    TInquiryFilter(const QString& name, const QString& caption, const QStringList& types, int clientHeight);
    ~TInquiryFilter() override;

    // Sub-account boxes by level: an ID matching no sub-account (or 0) leaves
    // the box without a selection; the getters give 0 for none.
    void SetSubAccountID(int level, std::int32_t id);
    std::int32_t GetSubAccountID(int level) const;
    void SetSubAccount1ID(std::int32_t id) { SetSubAccountID(1, id); }
    void SetSubAccount2ID(std::int32_t id) { SetSubAccountID(2, id); }
    void SetSubAccount3ID(std::int32_t id) { SetSubAccountID(3, id); }
    std::int32_t GetSubAccount1ID() const { return GetSubAccountID(1); }
    std::int32_t GetSubAccount2ID() const { return GetSubAccountID(2); }
    std::int32_t GetSubAccount3ID() const { return GetSubAccountID(3); }

    // Sets the account (0: none) with its number and name texts.
    void SetAccount(std::int32_t id, const std::string& number, const std::string& name);
    // Clears "All" and puts year into the year box (as GL Totals' jump does).
    void PresetYear(int year);
    // The year chosen, or none while "All" is checked; raises for a year box
    // that holds no valid year.
    std::optional<int> ChosenYear() const;

    virtual void btnOKClick() = 0;
    virtual void btnCancelClick();
    virtual void btnResetClick();
    // Opens the account picker; fromButton: FirstKey 0 instead of the pending key.
    void OpenAccountPicker(bool fromButton);
    void chkYearAllClick();
    void UpDownYearClick(int step);

    std::int32_t GLAccountID = 0;  // the chosen account, 0 for none
    QString SavedYearText;         // the year text of the last show
    QLineEdit* editGLAccount = nullptr;
    QLineEdit* editAccountName = nullptr;  // read-only: the name from its start, whole in the tooltip
    QToolButton* btnGLAccount = nullptr;
    std::array<TDBLookupComboBox*, 3> cboSubAccount{};
    QComboBox* cboAccountType = nullptr;
    QLineEdit* editYear = nullptr;
    TUpDown* UpDownYear = nullptr;
    QCheckBox* chkYearAll = nullptr;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A label and a control at a designed row (top) of the left column.
    void AddRow(const char* caption, int top, QWidget* control, int width);
    // Reads a year or period box left or used by a command: empty goes back
    // to "<All>" (all ticked); any other text but "<All>" must parse.
    static void ReadAllOrNumber(QLineEdit* edit, QCheckBox* all, int (*parse)(const QString&));
    // Year step rules shared with the period: from "<All>" the box shows
    // fallback; otherwise its number steps within the arrows' range.
    void StepEdit(QLineEdit* edit, TUpDown* upDown, QCheckBox* all, int step, int fallback);
    // Clears a date range (History); nothing here.
    virtual void ClearDates() {}
    // The company's fiscal year, 0 when not set.
    static int FiscalYear();
    // The filter window this dialog acts on.
    TInquiryWindow* Target(const QString& name) const;

    struct TSnapshot {
        int Type = -1;
        bool YearAll = true;
        QString YearText;
        std::int32_t Account = 0;
        QString Number, Name;
        std::array<std::int32_t, 3> Subs{};
    };
    TSnapshot saved_;
    // The year box, and the boxes a dialog adds (read on leaving and by OK).
    TValueBoxes* valueBoxes_ = nullptr;
    char32_t pendingKey_ = 0;  // typed into an account edit, for the picker
    // The account and sub-accounts chosen: no new one takes their identifiers.
    std::unique_ptr<TOpenAccountChoice> openChoice_;
};

}  // namespace ostrel
