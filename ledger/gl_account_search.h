// The account pickers every ledger window chooses accounts with, one instance
// each for the run (found by component name, created on first use, hidden on
// close so that index, filter, current row, BaseFilter and FirstKey stay):
//  - TfrmGLAccountSearch ("GL Account", "frmGLAccountSearch"): the GL accounts,
//    searched as typed by number or by name (a number's letters in either
//    case, the case typed first),
//    narrowed by type on top of the caller's BaseFilter;
//  - TfrmGLAccountSubSearch ("GL Subaccount", "frmGLAccountSubSearch"): one
//    sub-account level, with the "subaccount used" box; its codes are found
//    as the account numbers are.
// A search that matches nothing beeps and drops the character; Enter then
// takes no row until the box is edited or the grid moved: it names the text
// typed that matched nothing, and the picker stays.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ledger/stored_accounts.h"
#include "platform/form_base.h"
#include "platform/unmatched_text.h"
#include "platform/variant.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace ostrel {

class TComponent;
class TDataSource;
class TDBGrid;
class TField;
class TVOVIDATable;

class TfrmGLAccountSearch : public TForm {
    Q_OBJECT
public:
    TfrmGLAccountSearch();
    ~TfrmGLAccountSearch() override;
    // The run's instance, made on first use.
    static TfrmGLAccountSearch& Instance();

    void SetGLAccountID(std::int32_t id);
    std::int32_t GetGLAccountID() const;
    void SetGLAccount(const std::string& account);
    std::string GetGLAccount() const;
    // The table's index, set only when another is active.
    void SetIndex(const std::string& indexName);
    // The caller's filter: empty for none.
    void SetCallerFilter(const std::string& filter);

    void cboAccountTypeChange();
    void btnGLAccountsClick();

    std::string BaseFilter;
    char32_t FirstKey = 0;

    TVOVIDATable* tblGLAccnt = nullptr;
    TField* tblGLAccntGLAccountID = nullptr;
    TField* tblGLAccntGLAccount = nullptr;
    TField* tblGLAccntAccountName = nullptr;
    TField* tblGLAccntAccountType = nullptr;
    TDataSource* dsGLAccnt = nullptr;
    QLineEdit* editFindGLAccount = nullptr;
    QLineEdit* editFindAccountName = nullptr;
    QComboBox* cboAccountType = nullptr;
    QToolButton* btnGLAccounts = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    // What was typed into the number box and the name box that matched nothing.
    std::array<TUnmatchedText, 2> FindUnmatched;

protected:
    void FormShow() override;
    // Enter in a find box takes the row its text finds, unless a character
    // typed matched nothing.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearType();
    std::unique_ptr<TComponent> data_;
};

class TfrmGLAccountSubSearch : public TForm {
    Q_OBJECT
public:
    TfrmGLAccountSubSearch();
    ~TfrmGLAccountSubSearch() override;
    static TfrmGLAccountSubSearch& Instance();

    // Opens the table of the level (1 to 3), attaches it and sets the caption.
    void SetLevel(int level);
    int Level() const;
    // Null: the first row and "subaccount used" unticked; otherwise the row
    // of that ID (the first when there is none), ticked.
    void SetSubAccountID(const Variant& id);
    Variant GetSubAccountID() const;
    // The row GetSubAccountID names as the picker shows it (identifier,
    // number, name); none when it names none.
    std::optional<TStoredAccount> GetSubAccountRow() const;
    void btnGLSubaccountsClick();

    char32_t FirstKey = 0;

    TVOVIDATable* tblGLAcSub1 = nullptr;
    TVOVIDATable* tblGLAcSub2 = nullptr;
    TVOVIDATable* tblGLAcSub3 = nullptr;
    TDataSource* dsGLAcSub = nullptr;
    QLineEdit* editFindSubAccount = nullptr;
    QLineEdit* editFindSubAccountName = nullptr;
    QCheckBox* chkSubUsed = nullptr;
    QToolButton* btnGLSubaccounts = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    // What was typed into the code box and the name box that matched nothing.
    std::array<TUnmatchedText, 2> FindUnmatched;

protected:
    void FormShow() override;
    // Enter in a find box takes the row its text finds, unless a character
    // typed matched nothing.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVOVIDATable* Attached() const;
    std::unique_ptr<TComponent> data_;
};

// Replays a character typed in a caller on target (a find box), as typed
// input: every printable character arrives as typed, a capital letter as its
// key with Shift; codes up to 27 replay nothing. It comes ahead of the keys
// typed after it while the picker opened (TypeAheadFirst).
void ReplayFirstKey(QWidget* target, char32_t key);

// Find Account of a window listing accounts: the GL account picker over
// Window, narrowed by CallerFilter, searching by number when FirstKey is a
// digit and by name otherwise; OK moves List to the chosen account.
class TDataSet;
void FindAccountWithPicker(QWidget& Window, TDataSet& List, const std::string& CallerFilter, char32_t FirstKey);

}  // namespace ostrel
