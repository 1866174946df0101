// The storage engines the side-by-side benchmark compares.
#pragma once

#include <memory>

#include "bench/ledger_store.h"

namespace ledgerbench {

std::unique_ptr<TLedgerStore> MakeVovidaLedgerStore();
std::unique_ptr<TLedgerStore> MakeSqliteLedgerStore();

}  // namespace ledgerbench
