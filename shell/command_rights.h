// The rights a command writes under, asked as stored at the moment it writes:
// another copy of the program may have taken a right away, deleted the user or
// set up the first user since the window opened. Who is logged in and the
// rights as stored are the company session's (shell/company_session.h); the
// refusals, and the login a refusal offers, are said here.
//
// Every change to a table of the open company passes one door, the table
// write guard of the data access components (storage/components/
// table_writes.h), which the main window sets to GuardCompanyWrite: a record
// posted or deleted, a statement that changes a table, a table emptied,
// repaired or replaced. A write made while a command's TWritesUnder lives asks
// that command's rights; any other write asks the right its table is kept
// under (TableRight). A write to a table kept under no right, made outside any
// command, is a fault of the program and is refused.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct TTableWrite;

// One Boolean right of the Users table and the caption a refusal names.
struct TRight {
    const char* Name;     // the column
    const char* Caption;  // "... is not allowed access to " Caption "."
};

inline constexpr TRight kGLAccountsRight{"GLAccounts", "GL Accounts"};
inline constexpr TRight kJVsRight{"JVs", "JVs"};
inline constexpr TRight kGLBudgetRight{"GLBudget", "GL Budget"};
inline constexpr TRight kGLBalancesRight{"GLBalances", "GL Totals"};
inline constexpr TRight kGLHistoryRight{"GLHistory", "GL History"};
inline constexpr TRight kGLReportsRight{"GLReports", "GL Reports"};
inline constexpr TRight kYourCompanyRight{"YourCompany", "Your Company"};
inline constexpr TRight kPackRepairRight{"PackRepair", "Pack/Repair"};
inline constexpr TRight kImportRight{"Import", "Import"};
inline constexpr TRight kPurgeRight{"Purge", "Purge Old Data"};
inline constexpr TRight kSecurityRight{"Security", "Security"};

// The access check of a command, by the user's rights as stored now: the
// right of that column, refused with the command's caption (the right's name
// when empty). A refusal is said: the user refused by name ("... is not
// allowed access to ..."), or, while nobody is logged in to a company that
// has users, that nobody is, with the login offered; while the Users table
// can't be read, Pack/Repair alone passes.
bool HasAccess(const QString& Right, const QString& Caption);
// The check of a command that has no right of its own but needs a user
// logged in to the open company (or a company without users): nothing of a
// company runs before its login. A refusal names the command by caption; an
// empty caption refuses silently.
bool HasLogin(const QString& Caption);
// HasAccess for a command that stops without a word when refused.
bool Allowed(const TRight& Right);
// HasAccess; a refusal has said so and raises the silent abort, so the
// command stops with nothing written.
void RequireAccess(const TRight& Right);
// The same for a command that needs only a login (HasLogin).
void RequireLogin(const QString& Caption);

// How the main window logs a user in to the open company when a refusal
// offers it and the user says Yes: run once the refused command has ended
// (the command may then be tried again). Empty: no login is offered.
void SetLoginOffer(std::function<void()> LogIn);

// The right a company table's writes are asked under when no command names
// its own: none for a table that only commands with their own rights write
// (import, Pack/Repair, the other programs' tables). The table's name without
// folder and extension, in any letter case.
const TRight* TableRight(std::string_view Table);

// While it lives, the writes to the open company's tables are made under a
// command's rights (asked at the command's first write, each of them, as
// stored then; the answer holds for the rest of the command), under a login
// alone, or for the program itself with no user's right. The innermost one
// decides. One UI thread.
class TWritesUnder {
public:
    explicit TWritesUnder(std::initializer_list<TRight> Rights);
    // A command that needs a login but no right of its own (caption as
    // HasLogin's refusal names it).
    static TWritesUnder Login(const char* Caption);
    // The program's own writes, made for no user's command: a company being
    // made, a record lost to damage stood in for, a table mended before the
    // login, a window's undo of its own changes.
    static TWritesUnder Program();
    ~TWritesUnder();
    TWritesUnder(const TWritesUnder&) = delete;
    TWritesUnder& operator=(const TWritesUnder&) = delete;

    // Asks the rights, once: refused, it has said so and raises the silent
    // abort.
    void Ask();

private:
    enum class TKind { Rights, Login, Program };
    TWritesUnder(TKind Kind, std::vector<TRight> Rights, const char* Caption);

    TKind kind_;
    std::vector<TRight> rights_;
    const char* caption_;
    bool allowed_ = false;  // asked and allowed
};

// The door: a change to a table of the open company is asked as above; any
// other change passes. Refused, it has said why and raises (the silent abort,
// or the fault of a write under no right).
void GuardCompanyWrite(const TTableWrite& Write);

}  // namespace ostrel
