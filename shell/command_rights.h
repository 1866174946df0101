// The check a command inside an open window makes before it writes: the
// right, or the login, as stored at that command, since another copy of the
// program may have taken the right away or deleted the user since the window
// opened (the main window's access check, TfrmOstrel::HasAccess, reads the
// Users table as stored now).
#pragma once

#include <QString>

namespace ostrel {

// HasAccess(Right, Caption) of the main window; a refusal has said so and
// raises the silent abort, so the command stops with nothing written.
void RequireAccess(const QString& Right, const QString& Caption);
// The same for a command that needs only a login (HasLogin).
void RequireLogin(const QString& Caption);

}  // namespace ostrel
