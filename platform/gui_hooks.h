// What the windows provide to the dataset framework and the data access
// components: the application's exception handler, the dialog that asks for a
// missing table password, and the dialog that asks for a remote login. The GUI
// installs them at start-up; tests install their own or leave them empty.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ostrel {

class TObject;

// The password list of a session, as the password dialog sees it.
class IDBSession {
public:
    virtual ~IDBSession() = default;
    virtual void AddPassword(const std::string& Password) = 0;
    virtual void RemovePassword(const std::string& Password) = 0;
    virtual void RemoveAllPasswords() = 0;
};

// Handles an exception that a component could not pass on (an event raised
// inside a callback, a destructor). Sender is the component; E the exception.
using TExceptionHandler = std::function<void(TObject* Sender, std::exception_ptr E)>;

// The application's handler; the GUI installs one that shows the message. When
// none is installed the message is written to standard error.
extern TExceptionHandler ApplicationExceptionHandler;

// Hands the exception being handled (call it inside a catch block) to the
// application's handler. The silent abort (EAbort) is dropped without a word.
// Never raises.
void ApplicationHandleException(TObject* Sender);

// Asks the user for a table password and adds it to the session; true when the
// caller should try again. Not installed means no dialog.
extern std::function<bool(IDBSession& Session)> PasswordDialog;

// Asks the user for a remote login; UserName and Password come in with the
// stored values and go out with the typed ones; true to go on, false to give up.
extern std::function<bool(std::string& UserName, std::string& Password)> RemoteLoginDialogProc;

}  // namespace ostrel
