#include "shell/command_rights.h"

#include "shell/ostrel_form.h"
#include "storage/lib/database_error.h"

namespace ostrel {

void RequireAccess(const QString& Right, const QString& Caption) {
    if (!frmOstrel->HasAccess(Right, Caption)) throw vovida::EAbort();
}

void RequireLogin(const QString& Caption) {
    if (!frmOstrel->HasLogin(Caption)) throw vovida::EAbort();
}

}  // namespace ostrel
