// TfrmGLHistory ("GL History", component "frmGLHistory"): the posted ledger
// lines of GLHist with their accounts, newest first, kept to the Max rows
// limit (line 12 of its statement, "TOP n"). Filtered at line 10, sorted at
// line 11; a line opens its voucher in a new entry window or copies a "GL"
// voucher into a new, unsaved one; exported to CSV and printed. One instance,
// hidden on close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "balances/balances_common.h"

class QComboBox;
class QMenu;

namespace ostrel {

class TColumn;
class TDataSource;
class TDBGrid;
class TfrmJV;
struct TAccountJump;

// The statement of GL History, line by line (10 condition, 11 order, 12 row limit).
std::vector<std::string> GLHistoryLines();
// The row limits of the Max rows items, in list order.
extern const std::array<const char*, 6> kHistoryTopLines;
// Adds the fields of the History statement to query, with its calculated fields.
void AddGLHistoryFields(TComponent* owner, TVOVIDAQuery* query);
// "AP Chq" reads "AP Pmt"; otherwise source, a blank and the type.
std::string HistorySourceType(const std::string& source, const std::string& transType);
// The CSV header and one row of the History export.
std::string GLHistoryCsvHeader();
std::string GLHistoryCsvRow(const TDataSet& row);
// The period of the voucher behind a history line: a reversal ("JVR") lies in
// the period after its voucher's, period 1 following period 12 of the year before.
std::pair<int, int> VoucherPeriodOfLine(int year, int period, const std::string& transType);

// The sorts of the Sort by menu.
enum THistorySort {
    hsPeriodAscending, hsPeriodDescending, hsDateAscending, hsDateDescending, hsJVNoAscending, hsJVNoDescending,
    hsSource, hsDescription, hsAmountAscending, hsAmountDescending, hsAccountNo, hsAccountName, hsCount
};
// The order line of a sort.
const char* HistoryOrderLine(THistorySort sort);

class TfrmGLHistory : public TInquiryWindow {
    Q_OBJECT
public:
    TfrmGLHistory();
    ~TfrmGLHistory() override;
    static TfrmGLHistory* Find();
    // Opens the window on an account or sub-account (or unfiltered for a jump
    // without an ID): the filter reset and preset, the condition line the
    // jump's, the year (from GL Totals) preset in the filter only.
    static TfrmGLHistory* OpenForAccount(const TAccountJump& jump, std::optional<int> year);

    TVOVIDAQuery& Query() const override { return *qryGLHist; }
    // The lines past Max rows: the list holds as many rows as its limit and
    // the same condition (with its parameters) counts more.
    std::optional<TRowsCut> RowsCut() const override;

    void FormShow() override;
    void mnuSortClick(THistorySort sort);
    void mnuSortPeriodDescendingClick() { mnuSortClick(hsPeriodDescending); }
    void cboTopChange();
    void mnuRefreshClick();
    void mnuPrintClick();
    void mnuExportClick();
    // Opens the current line's voucher in a new entry window; null when none opened.
    TfrmJV* mnuJVClick();
    // Copies the current line's voucher into a new, unsaved one; null when none.
    TfrmJV* mnuCopyJVClick();
    void DBGrid1TitleClick(TColumn& column);

    TVOVIDAQuery* qryGLHist = nullptr;
    TDataSource* dsGLHist = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QComboBox* cboTop = nullptr;
    std::array<QAction*, hsCount> mnuSort{};
    QAction* mnuSortPeriodDescending = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSortBy = nullptr;

protected:
    TInquiryFilter& FilterDialog() const override;
    TInquiryFilter* ExistingFilterDialog() const override;

private:
    // Checks the sort's item, and its group's, alone.
    void CheckSortItems(THistorySort sort);
};

}  // namespace ostrel
