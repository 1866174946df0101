// A journal voucher read as one stored state. Its header and its lines are
// read while JV and JVDet are held against every writer: a transaction over
// the two tables that writes nothing holds their transaction locks, which
// every save, delete, post and purge of a voucher (in this copy of the
// program or another) takes too. So no change another copy makes falls
// between the reads: a read that meets one under way waits for it to end (as
// the engine's transaction lock settings say) and then reads what it left; one
// that outlasts the wait rises as the engine's lock conflict, which the
// application says in plain words. What shows or copies a voucher with its
// lines reads it so: the entry window's load, the voucher list's Copy and
// printed voucher, GL History's Copy JV.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/variant.h"

namespace ostrel {

// Runs read with JV and JVDet held so. Inside a transaction of this program's
// own (which holds the tables it writes) read just runs.
void ReadVoucherWhole(const std::function<void()>& read);

// What a copy of a voucher takes from it.
struct TStoredVoucherLine {
    Variant Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, LineDescription;
};
struct TStoredVoucher {
    Variant TransDescription, AutoReverse, Recurring;
    std::vector<TStoredVoucherLine> Lines;  // in Seq order
};

// The voucher jvid and its lines as stored, read whole (ReadVoucherWhole);
// none when the voucher is not stored (another copy of the program deleted it).
std::optional<TStoredVoucher> ReadStoredVoucher(std::int32_t jvid);

}  // namespace ostrel
