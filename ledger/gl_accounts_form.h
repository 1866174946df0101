// TfrmGLAccounts ("GL Accounts", component "frmGLAccounts"): the chart of
// accounts. It lists the GL accounts or one of the three sub-account tables,
// adds, edits and deletes them through the account dialogs, filters, prints and
// imports the accounts, finds one with the account picker, and jumps to the GL
// Totals, History and Budget windows on the current account. Before a delete it
// checks every table that can refer to the record and refuses with the first
// use it finds. One instance, modeless, kept until the company closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger/stored_accounts.h"
#include "platform/form_base.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;

namespace ostrel {

class TColumn;
class TComponent;
class TDataSet;
class TDataSource;
class TDBGrid;
class TVOVIDAQuery;
class TVOVIDATable;

// What a jump from the chart to GL Totals, History or Budget hands the target
// window: the level (0 the account list, 1 to 3 a sub-account list), the
// current ID (none on an empty sub-account list), the account's number and name,
// and the condition line the target's statement takes at line 10.
struct TAccountJump {
    int Level = 0;
    std::optional<std::int32_t> ID;
    std::string GLAccount;
    std::string AccountName;
    std::string ConditionLine;
};
// The condition line of a jump: "WHERE (" + prefix + "GLAccountID = " + id + ")"
// for an account, "WHERE (" + subPrefix + "SubAccount" + n + "ID = " + id + ")"
// for a sub-account of level n, empty without an ID.
std::string JumpConditionLine(const std::string& accountPrefix, const std::string& subPrefix, int level,
                              std::optional<std::int32_t> id);
// The inquiry windows register the handler that takes a jump under their class
// name ("TfrmGLBalances", "TfrmGLHistory", "TfrmGLBudget"); without one the
// jump does nothing.
void RegisterAccountJump(const QString& className, std::function<void(const TAccountJump&)> handler);
void UnregisterAccountJump(const QString& className);
// Hands jump to the handler of className; false when none is registered.
bool RunAccountJump(const QString& className, const TAccountJump& jump);

// Registers the ledger's windows with the main window's commands.
void RegisterLedgerWindows();

class TfrmGLAccounts : public TForm {
    Q_OBJECT
public:
    TfrmGLAccounts();
    ~TfrmGLAccounts() override;

    // Opens the window for another one: the right "GLAccounts", then the window
    // found (reopen: closed and made anew at the same place) or made, the
    // filter reset, shown. Null when the right is refused.
    static TfrmGLAccounts* OpenFrom(bool reopen, bool resetFilter = true);

    void FormShow() override;
    void cboSubaccountChange();
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuFindClick() { FindAccount(0); }
    void mnuImportClick();
    void mnuFilterClick();
    void mnuSortAccountNoClick();
    void mnuSortNameClick();
    void mnuTotalsClick();
    void mnuHistoryClick();
    void mnuBudgetClick();
    void mnuRefreshClick();
    void mnuPrintClick();
    void imgFilterOffClick();
    void btnSubaccountsClick();
    void Panel1DblClick();
    void DBGrid1TitleClick(TColumn& column);
    void DBGrid1KeyPress(char32_t& key);
    // The usage checks run before a delete (inside its transaction, after
    // the question): a record that any place still refers to
    // (kAccountReferences) is not deleted, and the refusal names the first
    // use; otherwise its amount rows that sum to zero go first.
    void tblGLAccntBeforeDelete();
    void tblGLAcSubBeforeDelete();

    // The list shown: 0 the accounts, 1 to 3 a sub-account level.
    int Level() const;

    TVOVIDATable* tblGLAccnt = nullptr;
    TVOVIDATable* tblGLAcSub = nullptr;
    TDataSource* dsGLAccnt = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QWidget* Panel1 = nullptr;
    QComboBox* cboSubaccount = nullptr;
    QLabel* imgFilterOff = nullptr;
    QAction* mnuFilter = nullptr;
    QAction* mnuSortAccountNo = nullptr;
    QAction* mnuSortName = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSortBy = nullptr;
    bool StatementTipShown = false;
    int DesignedClientHeight = 0;
    int DesignedClientWidth = 0;

protected:
    void FormClose(TCloseAction& action) override { action = caHide; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Sort(bool byName);
    void ShowFilterState();
    // Find on the account list; firstKey 0 or the character typed in the grid.
    void FindAccount(char32_t firstKey);
    void Jump(const char* right, const char* caption, const QString& className, const std::string& accountPrefix,
              const std::string& subPrefix);
    // Refuses the delete of the current record of level (idField its
    // identifier) while a place refers to it; else removes its zero rows.
    void CheckNoUse(int level, const char* idField);
    QString deleting_;  // "'number: name'" of the record being deleted

    std::unique_ptr<TComponent> data_;
};

}  // namespace ostrel
