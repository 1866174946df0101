// Help pages by context number, web pages and e-mail, opened in the desktop's
// programs for them.
//
// The help is a folder of HTML pages, "help" beside the program file unless
// SetHelpFolder names another: context 0 is "index.html", context N is
// "N.html". A missing folder or page gives a clear message instead.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace ostrel {

// Opens a URL (a file, a web page, a mail link) with the desktop's program for
// it, through xdg-open where there is one; false when nothing opens it (or the
// file is missing). Returns once xdg-open answered, or after a moment with
// xdg-open still running (a program it started and waits for, or xdg-open
// itself still looking on a busy machine): true then, and when xdg-open later
// ends having found nothing, NotOpened is called at that time, so that the
// user is told then what a false answer would have told. Tests install their
// own opener (SetUrlOpener) so that nothing is launched.
using TUrlOpener = std::function<bool(const QUrl&)>;
using TNotOpened = std::function<void()>;

// Installs an opener (empty: back to the desktop's); returns the one replaced.
TUrlOpener SetUrlOpener(TUrlOpener opener);
bool OpenUrl(const QUrl& url, TNotOpened NotOpened = {});
// The xdg-open runs OpenUrl returned on while they still ran, not yet ended.
int UrlOpensRunning();

// The folder of the help pages.
QString HelpFolder();
void SetHelpFolder(const QString& folder);

// Whether the user asked for the help (the Help menu, F1, a Help button) or
// the program opens it by itself (after a wizard's last step).
enum class THelpRequest { Asked, Unasked };

// Opens the help page of the context. When the folder or the page is missing,
// or no program opens it, returns false, and says so in an information
// message when the user asked for the help (when xdg-open finds no program
// only after the call's moment, the message comes when it ends).
bool ShowHelpContext(int context, THelpRequest request = THelpRequest::Asked);

// An https: page address with its query (the text after "?"), each part
// encoded as URLs need it.
QUrl WebPageUrl(const QString& address, const QString& query);

// A mailto: link to the address with the subject, encoded as URLs need it.
QUrl MailToUrl(const QString& address, const QString& subject);

}  // namespace ostrel
