// The windows that the main window's commands open but that live in the folders
// built on top of the shell (company databases, ledger, balances, reports,
// charts) or come later in it. Each registers itself here under its class
// name; a command whose window is not registered does nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ostrel {

class TForm;

struct TCommandWindow {
    // Makes the window (owned by the application); for a dialog the window
    // frees itself when it closes.
    std::function<TForm*()> create;
    // For windows shown as a shared instance: the resets the main window makes
    // before showing it (clearing filters and the like); existed tells whether
    // the window was already there. May be empty.
    std::function<void(TForm& window, bool existed)> resets;
};

// Registers (or replaces) the window of a class name such as "TfrmGLAccounts".
void RegisterCommandWindow(const QString& className, TCommandWindow window);
// Removes a registration (tests).
void UnregisterCommandWindow(const QString& className);
// The registration, or null.
const TCommandWindow* FindCommandWindow(const QString& className);
// The class names registered, sorted.
QStringList RegisteredCommandWindows();

}  // namespace ostrel
