// What the ledger's windows share: the account tables with the persistent
// fields they show, the calculated account type name, company queries kept as
// lists of lines replaced by index, the placing of dialogs and pickers over a
// window, and the opening of a window's View > Sort by submenu.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "companydb/company_database.h"
#include "platform/db_types.h"
#include "platform/screen_text.h"
#include "shell/window_services.h"
#include "storage/lib/date_time.h"

class QEvent;
class QLineEdit;
class QMenu;
class QObject;
class QProgressBar;
class QPushButton;
class QMenuBar;
class QWidget;

namespace ostrel {

class TComponent;
class TDataSet;
class TQuickReport;
class TField;
class TVOVIDAQuery;
class TVOVIDATable;

// Line of the inquiry windows' statements (GL Totals, History, Budget) that holds
// the condition ("WHERE ..." or empty).
constexpr int kInquiryConditionLine = 10;

// The account number with its sub-account codes: "-" and the code for each
// level that is set, "- " for an empty level followed by a set one.
std::string GLAccountwSubs(const std::string& account, const std::array<std::optional<std::string>, 3>& subs);
// The account name, then " - " and the name of each level that is set.
std::string AccountNamewSubs(const std::string& name, const std::array<std::optional<std::string>, 3>& names);
// Both, from the fields GLAccount, AccountName, SubAccount1..3 and
// SubAccount1Name..3Name of the current record into the calculated fields
// GLAccountwSubs (28) and AccountNamewSubs (89).
void CalcAccountDisplay(TDataSet& data);

// The sources the voucher and history filters offer, in list order: "AP Invoices",
// "AP Payments", "AR Invoices", "AR Payments", "GL JVs", "Inv Adjustments".
QStringList VoucherSourceItems();
// The condition on Source (and TransType where the item names one) of item
// index of that list: "(Source = 'AP') AND (TransType = 'Inv')"; empty for an
// index outside it.
std::string VoucherSourceCondition(int index);
// The edit mask of the filters' date boxes.
inline constexpr const char* kDateEditMask = "!99/99/99;1;_";
// What a date edit under that mask shows empty: two blanks, the date
// separator, two blanks, the separator, two blanks.
QString EmptyDateMaskText();
// A date in the form of that mask (MaskedDateFormat): day, month and the
// year's last two digits, two digits each, in the order of the short date
// format ("12/01/26" for 1 Dec 2026 under "M/d/yyyy"); empty for no date (0 or
// less). Read back by ParseDateWindowed it gives the same date for the years
// 1950 to 2050.
QString MaskedDateText(double date);
// Whether the text of a box under that mask holds no digit: an empty box,
// whatever its blanks and separators ("//", "  /  /  "), means no date.
bool IsEmptyDateMaskText(const QString& text);
// A date box's text as a date: 0 for a text without a digit (the empty mask);
// otherwise read by ParseDateWindowed, which raises for a text that is no date,
// naming the box by label.
vovida::TDateTime ParseMaskedDate(const QString& text, const std::string& label);

// "Asset", "Liability", "Revenue", "Expense", "Equity" for the types 1 to 5;
// empty otherwise.
const char* AccountTypeName(int accountType);

// A table component named name on the company table file ("GLAccnt.DAT") with
// persistent fields for the columns given, typed as the company schema has them.
// withTypeName adds the calculated "AccountTypeName" (13 characters) of the
// column AccountType, which must be among the columns.
TVOVIDATable* NewAccountTable(TComponent* owner, const std::string& name, const std::string& file,
                              const std::string& indexName, bool readOnly,
                              std::initializer_list<const char*> columns, bool withTypeName = false);
// A query component on "mySession" and "myDatabase" with the given lines.
TVOVIDAQuery* NewCompanyQuery(TComponent* owner, const std::string& name,
                              std::initializer_list<std::string> lines = {});
// Runs one statement that returns no rows on a query of its own; progress,
// when given, hears how far it is through its rows (percent) as it goes.
void ExecCompanySQL(const std::string& statement, const std::function<void(int percent)>& progress = {});

// Centres dialog's frame over window's (divisions truncated toward zero), then
// pulls it back onto the screen (TForm::PlaceFrameOver).
void PlaceOver(QWidget& dialog, const QWidget& window);
// Puts dialog's frame at top and left pulled back onto the screen
// (TForm::PlaceFrameOnScreen).
void PlaceOnScreen(QWidget& dialog, int top, int left);

// Opens the View menu of a window's menu bar with its Sort by submenu, as a user
// pressing F10, Right, Right, Down, Down, Right would.
void OpenSortByMenu(QMenuBar& bar, QMenu& view, QMenu& sortBy);

// The events of a list window's button strip: a double-click on the strip
// runs restoreSize, a click on the filter-off image runs filterOff (its error
// shown). True when the event was one of them.
bool ListStripEvent(const QObject* watched, const QEvent* event, const QWidget* strip, const QWidget* filterOffImage,
                    const std::function<void()>& restoreSize, const std::function<void()>& filterOff);

// A dialog button of the designed size (75 by 25) at left and top, scaled.
QPushButton* NewDialogButton(QWidget* parent, const char* text, const char* name, int left, int top);
// The progress bar of a dialog ("ProgressBar1"): 0 to 100, no text, at the
// scaled place given (height 16).
QProgressBar* NewProgressBar(QWidget* parent, int left, int top, int width);


// A field of type named name added to data (component name: data's name + name).
TField* NewField(TComponent* owner, TDataSet& data, TFieldType type, const char* name, int size = 0,
                 TFieldKind kind = fkData);

// The display format of the ledger's dates: "mmm d, yyyy" when the short date
// format starts with M, else "dd mmm yyyy".
const char* LedgerDateFormat();

// The bands that the ledger's printed lists share: the title (the report
// title, bold, 16 points) and the page footer (a rule across width, "Printed
// at " and the date and time at the left, "Page " and the number at the right).
void AddListTitle(TQuickReport& report);
void AddPageFooter(TQuickReport& report, double width, double rulePen = 2);

// Refuses printing without a printer (PrinterInstalled) with the message of
// the printed lists.
void RefuseWithoutPrinter();

}  // namespace ostrel
