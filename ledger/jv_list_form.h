// TfrmJVs ("Journal Vouchers", component "frmJVs"): every journal voucher of
// the company, whatever program made it, in one of six index orders and under
// the filter of TfrmJVsFilter. New, Edit and Copy open entry windows (TfrmJV);
// Delete removes a general-ledger voucher with its lines in one transaction;
// the list posts, unposts all, finds, copies recurring vouchers, prints the
// list or one voucher and jumps to GL History. One instance, hidden on close
// after a reminder to post.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/form_base.h"

class QAction;
class QLabel;
class QMenu;

namespace ostrel {

class TColumn;
class TComponent;
class TDataSource;
class TDBGrid;
class TVOVIDAQuery;
class TVOVIDATable;

// "AP Chq" shows as "AP Pmt"; every other pair as source, blank, type.
std::string JVSourceType(const std::string& source, const std::string& transType);
// Period, "/" and the year as plain decimal text.
std::string JVPeriodText(int period, int year);

// The six orders of the list.
enum class TJVsOrder { PeriodAscending, PeriodDescending, DateAscending, DateDescending, JVNumber, Description };

// Registers the list with the main window's JVs command.
void RegisterJVsWindow();

class TfrmJVs : public TForm {
    Q_OBJECT
public:
    TfrmJVs();
    ~TfrmJVs() override;

    // The list when it exists, else null.
    static TfrmJVs* Find();

    void FormShow() override;
    void mnuPrintClick();
    void mnuPrintJVClick();
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuCopyClick();
    void mnuCopyRecurringClick();
    void btnFindClick();
    void mnuPostClick();
    void mnuUnpostClick();
    void mnuUnpostAllClick();
    void mnuFilterClick();
    void mnuHistoryClick();
    void mnuRefreshClick();
    void imgFilterOffClick();
    void Panel1DblClick();
    void Sort(TJVsOrder order);
    void DBGrid1TitleClick(TColumn& column);
    // The before-delete check and the removal of the lines.
    void tblJVBeforeDelete();
    // The reminder to post made when the window closes: false keeps it open.
    bool RemindToPost();

    TJVsOrder Order() const { return order_; }
    // A current voucher is shown.
    bool HasVoucher() const;
    // Shows a voucher just saved in an entry window: a filtered list reads
    // the table again first, then the list goes to the voucher.
    void ShowSavedVoucher(std::int32_t jvid);

    TVOVIDATable* tblJV = nullptr;
    TVOVIDATable* tblJVDet = nullptr;
    TVOVIDAQuery* qryJVUnpost = nullptr;
    TDataSource* dsJV = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* imgFilterOff = nullptr;
    QAction* mnuFilter = nullptr;
    QAction* mnuSortPeriod = nullptr;
    QAction* mnuSortPeriodAscending = nullptr;
    QAction* mnuSortPeriodDescending = nullptr;
    QAction* mnuSortDate = nullptr;
    QAction* mnuSortDateAscending = nullptr;
    QAction* mnuSortDateDescending = nullptr;
    QAction* mnuSortJVno = nullptr;
    QAction* mnuSortDescription = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSortBy = nullptr;
    int DesignedClientHeight = 0;
    int DesignedClientWidth = 0;

protected:
    void FormClose(TCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFilterState();
    // Says that the voucher titled title was deleted by another user, and
    // reads the list again.
    void VoucherDeletedElsewhere(const std::string& title);
    // Opens a dialog over the list, modally.
    int ShowOver(TForm& dialog);

    std::unique_ptr<TComponent> data_;
    TJVsOrder order_ = TJVsOrder::PeriodDescending;
    // The delete's transaction over JV and JVDet has been started.
    bool deleting_ = false;
};

}  // namespace ostrel
