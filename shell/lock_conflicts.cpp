/*
 * Turns an engine error caused by a lock into a sentence a user can read, and repeats an exclusive
 * open that another user is blocking. LockConflictWords tests an exception's type and code, then
 * hands its table name to TableInUseWords for the wording. ShownErrorText and PlainErrorMessage
 * try that first and fall back to the exception's own text when the result is empty.
 * OpenExclusiveForAMoment judges a different error code itself but raises the same wording.
 */
#include "shell/lock_conflicts.h"

#include <chrono>
#include <thread>

#include "platform/screen_text.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

// What a company table holds, in the words of its users.
struct TTableWords {
    const char* Table;
    const char* Words;
    // Chooses "are" or "is" after Words.
    bool Plural;
};
// Tables that a user sees as one thing share their words, as JV and JVDet do. Names stand without
// an extension because the lookup strips it first.
constexpr TTableWords kTableWords[] = {
    {"JV", "journal vouchers", true},      {"JVDet", "journal vouchers", true},
    {"JVCtl", "JV numbers", true},         {"GLActual", "GL totals", true},
    {"GLHist", "GL history", false},       {"GLBudget", "budgets", true},
    {"GLAccnt", "accounts", true},         {"GLAcSub1", "sub-accounts", true},
    {"GLAcSub2", "sub-accounts", true},    {"GLAcSub3", "sub-accounts", true},
    {"Company", "company record", false},  {"Users", "users", true},
    {"FStmt", "financial statements", true}, {"FStmtLin", "financial statements", true},
    {"FStmtLAc", "financial statements", true}, {"FStmtLTo", "financial statements", true},
    {"FStmtCtl", "statement numbers", true},
};

// Starts with a blank because it follows the verb: "The GL history is" + " being changed by
// another user...".
constexpr const char* kTryAgain = " being changed by another user; try again in a moment.";

// VOVIDA_OSEACCES is left out because a read-only folder gives it too; OpenExclusiveForAMoment
// tells the two cases apart.
bool IsLockConflictCode(std::uint16_t code) {
    switch (code) {
        case vovida::VOVIDA_RECLOCKFAILED:  // a record lock
        case vovida::VOVIDA_LOCKED:         // a table lock
        case vovida::VOVIDA_READLOCK:       // a table's read, write or transaction lock
        case vovida::VOVIDA_WRITELOCK:
        case vovida::VOVIDA_TRANSLOCK:
        case vovida::VOVIDA_LOCKREADLOCK:   // the lock file's list of tables
        case vovida::VOVIDA_LOCKWRITELOCK:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString TableInUseWords(const std::string& table) {
    const std::string name = vovida::ExtractBaseFileName(table, ".dat");
    // An error that names no table still gets a sentence, about the company's tables as a whole.
    if (name.empty()) return QStringLiteral("The company's tables are") + QLatin1String(kTryAgain);
    for (const TTableWords& words : kTableWords) {
        if (vovida::AnsiSameText(name, words.Table)) {
            return QStringLiteral("The ") + QLatin1String(words.Words) +
                   (words.Plural ? QStringLiteral(" are") : QStringLiteral(" is")) + QLatin1String(kTryAgain);
        }
    }
    return QStringLiteral("The table '") + ScreenText(name) + QStringLiteral("' is") + QLatin1String(kTryAgain);
}

QString LockConflictWords(const std::exception& error) {
    // The pointer form of the cast gives null for another exception type instead of throwing, so
    // any exception can be passed in.
    const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&error);
    if (engine == nullptr || !IsLockConflictCode(engine->ErrorCode)) return QString();
    return TableInUseWords(engine->TableName);
}

QString ShownErrorText(const std::exception& error) {
    const QString words = LockConflictWords(error);
    return words.isEmpty() ? ScreenText(error.what()) : words;
}

std::string PlainErrorMessage(const std::exception& error) {
    const QString words = LockConflictWords(error);
    return words.isEmpty() ? std::string(error.what()) : words.toStdString();
}

void OpenExclusiveForAMoment(TVOVIDATable& table) {
    // Without a main window both settings are 0, so the open is tried once and never waited for.
    const TVOVIDASession* session = frmOstrel ? frmOstrel->VOVIDASession1 : nullptr;
    const int retries = session ? session->LockRetryCount() : 0;
    const int waitTime = session ? session->LockWaitTime() : 0;
    // Counts the failed opens before this one. With 3 retries, the failures at tries 0, 1 and 2
    // each lead to a wait and the one at 3 raises: four opens, three waits.
    for (int tries = 0;; ++tries) {
        try {
            table.Open();
            return;
        } catch (const vovida::EVOVIDAEngineError& error) {
            // A read-only folder refuses the open with the same code: that is
            // no other user, and waiting would not help.
            const vovida::TDataDirectory* directory =
                frmOstrel ? frmOstrel->VOVIDADatabase1->EngineDirectory() : nullptr;
            if (error.ErrorCode != vovida::VOVIDA_OSEACCES || (directory && directory->IsReadOnly())) throw;
            if (tries >= retries) throw vovida::EDatabaseError(TableInUseWords(table.TableName()).toStdString());
        }
        // Blocks the calling thread, so a window on that thread does not repaint during the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(waitTime));
    }
}

}  // namespace ostrel
