/*
 * Throws the two exceptions; the component passed in is ignored.
 */
#include "platform/db_error.h"

namespace ostrel {

void DatabaseError(const std::string& Message, const TComponent* /*Component*/) {
    throw EDatabaseError(Message);
}

void Abort() { throw EAbort(); }

}  // namespace ostrel
