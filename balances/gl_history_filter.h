// TfrmGLHistoryFilter ("GL History Filter", "frmGLHistoryFilter"): restricts
// GL History by account, sub-accounts, type, source, fiscal year, period and a
// date range; OK puts the condition into line 10 of the History statement,
// with the dates as its parameters. A year or period choice and a date range
// exclude each other: setting one clears the other. Dates are read with the
// shell's windowed date parser. One instance, kept and hidden on close.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "balances/inquiry_filter.h"
#include "storage/lib/date_time.h"

class QLineEdit;

namespace ostrel {

class TVOVIDAQuery;

struct THistoryFilterSettings {
    std::int32_t GLAccountID = 0;
    std::array<std::int32_t, 3> SubAccountIDs{};
    int SourceIndex = -1;             // item of the source list, -1 none
    std::optional<int> Year;          // none while "All" is checked
    std::optional<int> Period;
    int TypeIndex = -1;               // item of the type list, -1 none
    vovida::TDateTime DateFrom = 0;   // 0: not set
    vovida::TDateTime DateTo = 0;
};
bool HistoryFilterInForce(const THistoryFilterSettings& settings);
// Line 10: empty, or "WHERE " and the conditions joined with " AND " in the
// order account, sub-accounts, source, year, period, type, dates.
std::string HistoryConditionLine(const THistoryFilterSettings& settings);
// Gives the date parameters of a statement whose line 10 was made from
// settings their values, by position.
void SetHistoryDateParams(TVOVIDAQuery& query, const THistoryFilterSettings& settings);

class TfrmGLHistoryFilter : public TInquiryFilter {
    Q_OBJECT
public:
    TfrmGLHistoryFilter();
    static TfrmGLHistoryFilter* Find();
    static TfrmGLHistoryFilter& Instance();

    // The settings in the controls; raises for a year or period box without a
    // valid number.
    THistoryFilterSettings Settings() const;

    void btnOKClick() override;
    void btnCancelClick() override;
    void btnResetClick() override;
    void chkPeriodAllClick();
    void UpDownPeriodClick(int step);
    // A date was entered: year and period go back to "All".
    void DateEntered();
    void btnDateClick(bool from);

    QComboBox* cboSource = nullptr;
    QLineEdit* editPeriod = nullptr;
    TUpDown* UpDownPeriod = nullptr;
    QCheckBox* chkPeriodAll = nullptr;
    QLineEdit* editDateFrom = nullptr;
    QToolButton* btnDateFrom = nullptr;
    QLineEdit* editDateTo = nullptr;
    QToolButton* btnDateTo = nullptr;
    vovida::TDateTime DateFrom = 0;
    vovida::TDateTime DateTo = 0;
    std::string DateDisplayFormat;  // "mmm d, yyyy" or "dd mmm yyyy"
    QString SavedPeriodText;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ClearDates() override;

private:
    // The date of a date edit, and its text shown after leaving it.
    vovida::TDateTime& DateOf(QLineEdit* edit) { return edit == editDateFrom ? DateFrom : DateTo; }
    // The name of a date edit in a refusal (its calendar's caption).
    const char* DateLabel(const QLineEdit* edit) const { return edit == editDateFrom ? "Date From" : "Date To"; }
    void ShowDate(QLineEdit* edit);
    void EnterDateEdit(QLineEdit* edit);
    // Reads the date typed and shows it in the display format.
    void LeaveDateEdit(QLineEdit* edit);
    struct THistorySnapshot {
        int Source = -1;
        bool PeriodAll = true;
        QString PeriodText;
        vovida::TDateTime From = 0, To = 0;
    } savedHistory_;
};

}  // namespace ostrel
