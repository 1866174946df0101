/*
 * Holds the hook variables, all empty until something is installed, and passes a caught exception
 * to the installed handler or, without one, to standard error.
 */
#include "platform/gui_hooks.h"

#include <cstdio>

#include "platform/component.h"
#include "platform/db_error.h"

namespace ostrel {

TExceptionHandler ApplicationExceptionHandler;
std::function<bool(IDBSession& Session)> PasswordDialog;
std::function<bool(std::string& UserName, std::string& Password)> RemoteLoginDialogProc;

void ApplicationHandleException(TObject* Sender) {
    const std::exception_ptr e = std::current_exception();
    // Called outside a catch block there is no current exception, and nothing is reported.
    if (!e) return;
    try {
        // Rethrowing is how the type behind the pointer is tested; other types fall through to the
        // report.
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    try {
        if (ApplicationExceptionHandler) {
            ApplicationExceptionHandler(Sender, e);
            return;
        }
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "%s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "Unknown exception\n");
        }
    } catch (...) {
        // A failing handler must not take the caller down.
    }
}

}  // namespace ostrel
