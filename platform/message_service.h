// Messages to the user and modal waits, through one replaceable service.
//
// Two kinds of message: typed message dialogs
// (MessageDlg) captioned by their type ("Warning", "Error", "Information",
// "Confirm"), and message boxes (MessageBox) with a caption of the caller's
// choice, normally the application title. The service also answers input
// queries and runs the wait of every modal window (TForm::ShowModal).
//
// The program uses the Qt service, which shows dialogs. Tests install their own
// service (tests/support/scripted_messages.h) that answers from a script, so
// that every window's logic runs without anyone at the screen.
#pragma once

#include <QString>

class QWidget;

namespace ostrel {

class TForm;

// Results of modal windows and of the buttons of messages.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message, combined with "|"; shown in this order.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;

enum class TMsgIcon { None, Stop, Question, Exclamation, Information };

// One message as the service receives it.
struct TMessageRequest {
    QString caption;                  // window caption
    QString text;                     // the message; "\n" breaks lines
    TMsgIcon icon = TMsgIcon::None;   // the picture beside the text
    TMsgDlgButtons buttons = mbOK;    // the buttons offered
    TModalResult defaultButton = mrOk;  // the button Enter presses
    TModalResult cancelButton = mrOk;   // the result of Esc or closing the window
    bool typed = false;               // a MessageDlg (true) or a MessageBox (false)
    TMsgDlgType type = TMsgDlgType::mtCustom;  // a MessageDlg's type
    int helpContext = 0;              // help page for F1, 0 for none
};

class TMessageService {
public:
    virtual ~TMessageService() = default;
    // Shows the message and waits; returns the button chosen.
    virtual TModalResult Show(const TMessageRequest& request) = 0;
    // Asks for one line of text; true with the text in value when confirmed,
    // false (value unchanged) when cancelled.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // Waits until the shown modal window has a modal result (or the
    // application is terminating); TForm::ShowModal calls it.
    virtual void WaitForModalResult(TForm& form) = 0;
};

// The service in use: the Qt service unless one was installed.
TMessageService& MessageService();
// Installs a service (null: back to the Qt service); returns the one replaced.
// The caller keeps ownership.
TMessageService* SetMessageService(TMessageService* service);

// The window a message belongs to, over which the Qt service opens it: the
// modal window, else the active one, else the shown window that was active
// last, else the shown window made last. Null when no window is shown.
QWidget* MessageOwner();

// The result of the button for mbOK, mbYes, ... (mrNone for none or several).
TModalResult ButtonResult(TMsgDlgButtons button);
// The caption of a typed dialog: "Warning", "Error", "Information", "Confirm",
// or the application title for mtCustom.
QString MessageDlgCaption(TMsgDlgType type);

// A typed message dialog. Enter picks OK, else Yes, else Retry; Esc picks
// Cancel, else No, else OK.
TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);
// A message box with the caller's caption. defaultButton mrNone makes the first
// button the default; Esc and the close box give Cancel (or No, or OK when the
// box has only that button).
TModalResult MessageBox(const QString& text, const QString& caption, TMsgDlgButtons buttons,
                        TMsgIcon icon, TModalResult defaultButton = mrNone);
// The message with an OK button, captioned with the application title.
void ShowMessage(const QString& text);
// See TMessageService::InputQuery.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);

}  // namespace ostrel
