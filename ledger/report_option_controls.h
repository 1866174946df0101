// The controls the report wizards (GL Reports, GL Charts) share on their
// options page: labels and edits at designed positions, the account filter's
// picker and keys, and the focus events that enter and leave a period edit.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>

class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace ostrel {

class TDBLookupComboBox;
class TValueBoxes;

// A label sized to its text at the designed place (scaled).
QLabel* NewOptionLabel(QWidget* parent, const char* name, const QString& text, int left, int top);
// An edit of the designed place and width (scaled), 21 high.
QLineEdit* NewOptionEdit(QWidget* parent, const char* name, int left, int top, int width, int maxLength = 0);

// "Subaccount n:" and its list of sub-account level n (1 to 3) by name, keyed
// by SubAccountID, the list at left, top (the label 4 lower at 20).
TDBLookupComboBox* NewSubAccountOption(QWidget* parent, int level, int left, int top, QLabel*& label);

// The account filter's row: "Account:", the number and name edits (read-only,
// filled from the picker) and the "..." button that opens the picker.
struct TAccountOptionRow {
    QLabel* Label = nullptr;
    QLineEdit* Number = nullptr;
    QLineEdit* Name = nullptr;
    QToolButton* Button = nullptr;
};
TAccountOptionRow NewAccountOptionRow(QWidget* parent, int editLeft, int top, int nameWidth);

// The account chosen in the picker.
struct TPickedAccount {
    int GLAccountID = 0;
    QString GLAccount, AccountName;
    int AccountType = 0;
};
// Shows the shared account picker ("GL Account") just below the number edit,
// unfiltered, ordered by number when that edit has the focus and by name
// otherwise, on the account selected (0: none), with the first key of an
// incremental search (0: none). On OK the chosen account goes into both edits
// and selectedID. Either way the focus goes back to the edit the user was in.
std::optional<TPickedAccount> PickAccountIntoEdits(QLineEdit& number, QLineEdit& name, int& selectedID,
                                                   char32_t firstKey);

// What a key typed into an account edit of the filter does.
enum class TAccountEditKey { Default, Clear, Swallow, OpenPicker };
// Delete clears, Esc is swallowed, Ctrl+Enter opens the picker without a key,
// a character from 28 upward (key set to it) opens it with that key.
TAccountEditKey AccountEditKeyAction(const QKeyEvent& key, char32_t& typed);

// The start of a wizard's Preview: without a printer the message rises; every
// period edit holding text typed and not read yet (the focused one, or one
// left for Cancel) is read and checked as on leaving it; a sub-account list
// still dropped down takes its highlighted entry.
void BeginReportPreview(TValueBoxes& periodEdits, TDBLookupComboBox* const (&subAccounts)[3]);

// When a report or chart starts: its filters as the store holds them now (the
// chart of accounts may have changed since they were chosen, in GL Accounts or
// in another copy of the program). The sub-account lists are read again, so a
// renamed sub-account shows, and heads the report, by its name now; the
// account's name edit takes its name as stored. A chosen sub-account or
// account that is gone, or whose identifier now belongs to another number
// than the one chosen, is cleared, its box focused, and "... not found"
// raised, naming the number chosen. Gives the chosen account's type as stored
// (0: none).
int ReadFiltersAsStored(TDBLookupComboBox* const (&subAccounts)[3], QLineEdit& number, QLineEdit& name,
                        int& selectedID);

}  // namespace ostrel
