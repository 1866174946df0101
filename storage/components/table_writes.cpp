/*
 * Keeps the guard in one function-local static that setting and asking share: setting swaps it and
 * hands back the old one, asking wraps the change in a TTableWrite, and the cursor form leaves
 * Resolved true.
 */
#include "storage/components/table_writes.h"

#include <utility>

#include "storage/engine/data_cursor.h"

namespace ostrel {

namespace {

TTableWriteGuard& Guard() {
    static TTableWriteGuard guard;
    return guard;
}

}  // namespace

TTableWriteGuard SetTableWriteGuard(TTableWriteGuard Guard_) { return std::exchange(Guard(), std::move(Guard_)); }

void GuardTableWrite(const vovida::TDataDirectory& Directory, const std::string& Table, bool Resolved) {
    // A copy: the guard may be changed while it runs.
    if (const TTableWriteGuard guard = Guard()) guard(TTableWrite{&Directory, Table, Resolved});
}

void GuardTableWrite(const vovida::TDataCursor& Cursor) { GuardTableWrite(Cursor.GetDirectory(), Cursor.GetTableName()); }

}  // namespace ostrel
