// GL History known to have lost rows. A repair that drops rows of GLHist
// leaves GL Totals as posting wrote them and names the rows lost; from then on
// GL History is short of them, so no later repair may make GL Totals anew
// from it, and the reports and the year-end must say so. What was lost is kept
// in a text file of the program's own beside the company's tables
// ("GLHist.lost": the table formats never name it, and a backup of the
// company's folder takes it along) until each row it names is in GL History
// again (its voucher posted again) or no longer called for (the voucher
// unposted or deleted), or the bookkeeper says GL Totals may be made anew
// without them. A company on a database server has no folder of its own: what
// a repair there lost is known only to that repair's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companydb/gl_figures.h"

namespace ostrel {

struct TLostHistory {
    std::vector<TLostHistoryRow> Rows;  // named by their vouchers' lines
    std::int64_t Unnamed = 0;           // rows lost that no posted voucher's line names
    bool Empty() const { return Rows.empty() && Unnamed == 0; }
};

// Adds what a repair of the open company's GLHist lost to what it keeps.
void RememberLostHistory(const TLostHistory& Lost);

// What the open company keeps, less the rows GL History holds again or that
// no posted voucher calls for any more (the file rewritten, or removed once
// nothing is left).
TLostHistory KnownLostHistory();

// Forgets what the open company keeps: the bookkeeper has said GL Totals may
// be made anew from GL History as it is.
void ForgetLostHistory();

// Report lines for Lost: the rows by voucher and account, and how many no
// voucher names.
std::vector<std::string> LostHistoryText(const TLostHistory& Lost, std::size_t Limit = 20);

}  // namespace ostrel
