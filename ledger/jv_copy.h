// A general-ledger voucher copied into a new, unsaved entry window: what the
// voucher list's Copy and GL History's Copy JV both do.
#pragma once

namespace ostrel {

class TfrmJV;
struct TStoredVoucher;

// Opens a new entry window holding a copy of a voucher read whole
// (ReadStoredVoucher): its TransDescription, AutoReverse and Recurring, and
// every line in Seq order with its Seq, account key, amount and line
// description; the lines' own checks and running totals are not run for them.
// The totals, JVAmount and the next Seq follow the copy's lines; the window is
// shown, captioned "New (copied) Journal Voucher". Null when the window's line
// buffer could not be made. On a failure the new window is cancelled and
// closed, so no hidden entry window keeps posting refused, and the error rises.
TfrmJV* OpenVoucherCopy(const TStoredVoucher& source);

}  // namespace ostrel
