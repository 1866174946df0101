// The company of the reports benchmark, made through the program: the main
// window's session on a folder, the tables made by CreateAllTables, a chart of
// kAccounts accounts (types 1 to 5, account kRetainedEarnings the retained
// earnings account) with sub-accounts N and S on level 1 and E on level 2, a
// budget of 100 a period for every account of kYear, journal vouchers over the
// fiscal years 2024 and 2025 written to JV and JVDet and posted by
// PostJournalVouchers in batches, then the year-end of 2024 through its window.
// The vouchers are generated (2 to 6 balanced lines, every tenth
// auto-reversing, a line's key on any account, without or with sub-accounts),
// and what their posting must give is kept per key, year and period.
#pragma once

#include <cstddef>
#include <map>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "storage/lib/currency.h"

namespace ledgerbench {

constexpr int kAccounts = 1000;
constexpr int kRetainedEarnings = 4;  // an equity account
constexpr int kYear = 2025;           // the reports' fiscal year, the company's second

// The account type of an account (1 asset, 2 liability, 3 revenue, 4 expense, 5 equity).
inline int TypeOf(int account) { return 1 + account % 5; }

// An account key; 0 for a Null level.
struct TKey {
    int Account = 0, Sub1 = 0, Sub2 = 0;
    auto operator<=>(const TKey&) const = default;
};

// The account display the reports print for a key (GLAccountwSubs).
std::string Display(const TKey& Key);

// The posted history of a key in one period.
struct TMoves {
    vovida::Currency Debits, Credits, Net;  // credits positive
    int Count = 0;                          // history lines
};
// Per key, year and period.
using TBook = std::map<std::tuple<TKey, int, int>, TMoves>;

struct TBenchLine {
    TKey Key;
    std::int64_t Amount;  // ten-thousandths
    std::string Description;
};
struct TVoucher {
    int JVID, Year, Period, Day;
    bool AutoReverse;
    std::vector<TBenchLine> Lines;
};

// Vouchers until their posting makes a number of history lines.
class TVoucherSource {
public:
    explicit TVoucherSource(std::size_t HistoryLines) : target_(HistoryLines) {}

    // The next vouchers, about Batch history lines; none once the target is met.
    std::vector<TVoucher> Next(std::size_t Batch);
    // The history lines of the vouchers made so far (reversals included).
    std::size_t HistoryLines() const { return made_; }
    const TBook& Book() const { return book_; }

private:
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    TVoucher Make();
    void Post(const TKey& key, int year, int period, std::int64_t amount);

    std::mt19937 random_{20251213};
    std::size_t target_, made_ = 0;
    int vouchers_ = 0;
    TBook book_;
};

// How long the making took, in seconds.
struct TMakingTimes {
    double Writing = 0, Posting = 0, All = 0;
};

// Makes the company in Folder (empty) on the main window's session and opens
// it, posting the vouchers of Source.
TMakingTimes MakeProgramCompany(const std::string& Folder, TVoucherSource& Source);

// What the reports must show for kYear after the year-end of 2024, worked out
// from the posted history: balance-sheet keys carry their closing balance,
// revenue, expense and the retained earnings keys go to retained earnings.
class TBookCheck {
public:
    explicit TBookCheck(const TBook& Book);

    // The balance at the start of period P of kYear.
    vovida::Currency Opening(const TKey& Key, int P) const;
    // The history of periods P to T of kYear.
    TMoves Moves(const TKey& Key, int P, int T) const;
    // The key of an account display among the keys of kYear (those with history
    // or an opening balance), with Budget also among the accounts' budget keys;
    // null when there is none.
    const TKey* KeyOf(const std::string& Display, bool Budget = false) const;
    // The keys of kYear.
    std::size_t KeyCount() const { return keys_.size(); }

private:
    const TBook& book_;
    std::map<TKey, vovida::Currency> opening_;
    std::map<std::string, TKey> keys_, budgeted_;
};

}  // namespace ledgerbench
