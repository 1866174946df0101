/*
 * Builds the benchmark company with the program's own tables, posting and year-end, and separately
 * works out what its ledger must then hold. A TVoucherSource makes balanced vouchers and books the
 * expected posting of each as it goes; MakeProgramCompany writes and posts them batch by batch
 * until the source runs dry, then closes 2024. TBookCheck is built from the finished book and
 * keeps a reference to it, so it comes after the making and the source must outlive it.
 */
#include "bench/report_bench_company.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench/program_vouchers.h"
#include "bench/side_by_side.h"
#include "companydb/company_database.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/year_end_form.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
#include "shell/shell_folders.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "tests/support/large_company.h"

namespace ledgerbench {

using namespace ostrel;
using vovida::Currency;

namespace {

// A batch may run over by part of one voucher, since vouchers are not split.
constexpr std::size_t kBatchLines = 50000;  // history lines per posting

// Five digits for accounts 1 to 1000 (10001 to 11000), so text order is number order.
std::string Code(int account) { return std::to_string(10000 + account); }
// Indexed by the sub-account ID in a TKey; entry 0 stands for a Null level.
const char* const kSub1Codes[] = {"", "N", "S"};
const char* const kSub2Codes[] = {"", "E"};

using testsupport::large_company::AppendRows;

// The IDs are written explicitly from 1 up, so the numbers in a TKey are the stored keys.
void WriteChart() {
    AppendRows("Company.DAT", 1, [](TVOVIDATable& t, int) {
        t.FieldByName("CompanyNo")->SetAsInteger(1);
        t.FieldByName("CompanyName")->SetAsString("Bench Ltd");
        t.FieldByName("FiscalYear")->SetAsInteger(2024);
        t.FieldByName("YearEndMonth")->SetAsInteger(12);
        t.FieldByName("ApplicationVersion")->SetAsString(kDataVersion);
    });
    AppendRows("GLAccnt.DAT", kAccounts, [](TVOVIDATable& t, int i) {
        const int a = i + 1;
        t.FieldByName("GLAccountID")->SetAsInteger(a);
        t.FieldByName("GLAccount")->SetAsString(Code(a));
        t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(a));
        // Account 4 gives 1 + 4 % 5 = 5, equity, which the retained earnings flag below relies on.
        t.FieldByName("AccountType")->SetAsInteger(TypeOf(a));
        t.FieldByName("RetainedEarnings")->SetAsBoolean(a == kRetainedEarnings);
        t.FieldByName("Suspended")->SetAsBoolean(false);
    });
    const char* const names1[] = {"", "North", "South"};
    AppendRows("GLAcSub1.DAT", 2, [&](TVOVIDATable& t, int i) {
        t.FieldByName("SubAccountID")->SetAsInteger(i + 1);
        t.FieldByName("SubAccount")->SetAsString(kSub1Codes[i + 1]);
        t.FieldByName("SubAccountName")->SetAsString(names1[i + 1]);
    });
    AppendRows("GLAcSub2.DAT", 1, [](TVOVIDATable& t, int) {
        t.FieldByName("SubAccountID")->SetAsInteger(1);
        t.FieldByName("SubAccount")->SetAsString(kSub2Codes[1]);
        t.FieldByName("SubAccountName")->SetAsString("East");
    });
    // A budget of 100 a period for every account of 2025.
    AppendRows("GLBudget.DAT", kAccounts, [](TVOVIDATable& t, int i) {
        t.FieldByName("GLAccountID")->SetAsInteger(i + 1);
        t.FieldByName("GLYear")->SetAsInteger(kYear);
        t.FieldByName("ActualBudget")->SetAsString("B");
        t.FieldByName("OpeningBal")->SetAsCurrency(Currency{});
        // Raw ten-thousandths: 1000000 is 100.
        for (int p = 1; p <= 12; ++p) t.FieldByName("Amount" + std::to_string(p))->SetAsCurrency(Currency::FromRaw(1000000));
    });
}

void WriteVouchers(const std::vector<TVoucher>& vouchers) {
    std::vector<TProgramVoucher> written;
    written.reserve(vouchers.size());
    for (const TVoucher& v : vouchers) {
        // The JVID doubles as the voucher number; level 3 stays 0, Null, in every line.
        TProgramVoucher& w = written.emplace_back(TProgramVoucher{
            v.JVID, v.JVID, v.Year, v.Period, v.Day, v.AutoReverse, "Voucher " + std::to_string(v.JVID), {}});
        for (const TBenchLine& line : v.Lines)
            w.Lines.push_back({line.Key.Account, {line.Key.Sub1, line.Key.Sub2, 0}, line.Amount, line.Description});
    }
    WriteProgramVouchers(written);
}

void RunYearEnd() {
    auto* close = new TfrmYearEnd();
    close->btnOKClick();
    // Read before the form is deleted; any result but mrOk stops the making.
    const bool done = close->ModalResult() == mrOk;
    delete close;
    if (!done) throw std::runtime_error("the year-end did not run");
}

}  // namespace

// Levels at 0 stay unset. The cut to 28 characters matches the one in the SQLite side's KeyRow, so
// both give the same text.
std::string Display(const TKey& k) {
    std::array<std::optional<std::string>, 3> subs;
    if (k.Sub1) subs[0] = kSub1Codes[k.Sub1];
    if (k.Sub2) subs[1] = kSub2Codes[k.Sub2];
    return GLAccountwSubs(Code(k.Account), subs).substr(0, 28);
}

std::vector<TVoucher> TVoucherSource::Next(std::size_t Batch) {
    std::vector<TVoucher> vouchers;
    // Make moves made_ forward through Post, which is what ends the loop. Once made_ reaches the
    // target the result is empty.
    const std::size_t end = std::min(target_, made_ + Batch);
    while (made_ < end) vouchers.push_back(Make());
    return vouchers;
}

TVoucher TVoucherSource::Make() {
    const int id = ++vouchers_;
    TVoucher v{id, 2024 + Below(2), 1 + Below(12), 0, id % 10 == 0, {}};
    // Each period gets a slot of 30 days and the offset stays below 28, so periods never overlap:
    // period 3 of 2025 starts at 45292 + 366 + 60 = 45718.
    v.Day = 45292 + (v.Year - 2024) * 366 + (v.Period - 1) * 30 + Below(28);
    const int lines = 2 + Below(5);
    std::int64_t sum = 0;
    for (int n = 0; n < lines; ++n) {
        TKey key{1 + Below(kAccounts), Below(3), 0};
        // Level 2 is used only beneath a level 1, for about one such line in eight.
        if (key.Sub1 && Below(8) == 0) key.Sub2 = 1;
        // The last line takes the negated sum of the others, so the voucher balances.
        std::int64_t amount = -sum;
        // Three in four amounts are whole cents up to 10,000 either way; the rest stay within 100
        // and may have fractions of a cent.
        if (n + 1 < lines) amount = (static_cast<std::int64_t>(Below(2000000)) - 1000000) * (Below(4) ? 100 : 1);
        sum += amount;
        v.Lines.push_back({key, amount, n % 2 ? "line " + std::to_string(n) : std::string()});
        Post(key, v.Year, v.Period, amount);
        // The reversal falls in the next period; period 12 of 2025 goes to period 1 of 2026, which
        // TBookCheck leaves out.
        if (v.AutoReverse) Post(key, v.Period == 12 ? v.Year + 1 : v.Year, v.Period == 12 ? 1 : v.Period + 1, -amount);
    }
    return v;
}

void TVoucherSource::Post(const TKey& key, int year, int period, std::int64_t amount) {
    TMoves& m = book_[{key, year, period}];
    const Currency a = Currency::FromRaw(amount);
    // Credits are kept as positive sums: -250 adds 250 to Credits and -250 to Net.
    if (amount > 0) m.Debits += a; else m.Credits -= a;
    m.Net += a;
    ++m.Count;
    ++made_;
}

TMakingTimes MakeProgramCompany(const std::string& Folder, TVoucherSource& Source) {
    TMakingTimes times;
    times.All = Time([&] {
        frmOstrel->VOVIDADatabase1->SetDirectory(Folder);
        CreateAllTables();
        WriteChart();
        // Everything is closed first, so that OpenCompany starts on a closed session.
        frmOstrel->VOVIDASession1->GetDatabase(0)->CloseDataSets();
        frmOstrel->VOVIDASession1->Close();
        if (!frmOstrel->OpenCompany(QString(), QString::fromStdString(Folder))) {
            throw std::runtime_error("the company did not open");
        }
        for (;;) {
            const std::vector<TVoucher> batch = Source.Next(kBatchLines);
            if (batch.empty()) break;
            times.Writing += Time([&] { WriteVouchers(batch); });
            TModalResult posted = mrNone;
            times.Posting += Time([&] { posted = PostJournalVouchers(); });
            if (posted != mrOk) throw std::runtime_error("the posting ended with " + std::to_string(static_cast<int>(posted)));
        }
        // Runs only after the last batch, as the opening balances expected of 2025 rest on the
        // whole of 2024. All covers this and the chart too.
        RunYearEnd();
    });
    return times;
}

TBookCheck::TBookCheck(const TBook& Book) : book_(Book) {
    std::map<TKey, Currency> closing;
    for (const auto& [k, m] : Book) {
        if (std::get<1>(k) == 2024) closing[std::get<0>(k)] += m.Net;
    }
    Currency retained;
    for (const auto& [key, c] : closing) {
        // Sub-account keys of these accounts also end in the one plain retained earnings key.
        if (TypeOf(key.Account) == 3 || TypeOf(key.Account) == 4 || key.Account == kRetainedEarnings) {
            retained += c;
        } else if (c != Currency{}) {
            opening_[key] = c;  // the year-end makes no row for a zero balance
        }
    }
    // Entered even when the sum is zero, so this key is always among the keys.
    opening_[TKey{kRetainedEarnings, 0, 0}] += retained;
    for (const auto& [k, m] : Book) {
        if (std::get<1>(k) == kYear) keys_[Display(std::get<0>(k))] = std::get<0>(k);
    }
    for (const auto& [key, c] : opening_) keys_[Display(key)] = key;
    // Kept apart from keys_ so that KeyCount leaves out accounts with only a budget.
    for (int a = 1; a <= kAccounts; ++a) budgeted_[Display(TKey{a, 0, 0})] = TKey{a, 0, 0};
}

Currency TBookCheck::Opening(const TKey& Key, int P) const {
    const auto found = opening_.find(Key);
    Currency sum = found == opening_.end() ? Currency{} : found->second;
    // For P = 1 the range 1 to 0 is empty and the opening balance stands alone.
    return sum + Moves(Key, 1, P - 1).Net;
}

TMoves TBookCheck::Moves(const TKey& Key, int P, int T) const {
    TMoves sum;
    for (int k = P; k <= T; ++k) {
        const auto found = book_.find({Key, kYear, k});
        if (found == book_.end()) continue;
        sum.Debits += found->second.Debits;
        sum.Credits += found->second.Credits;
        sum.Net += found->second.Net;
        sum.Count += found->second.Count;
    }
    return sum;
}

// The pointer leads into this object's maps and is valid as long as the object.
const TKey* TBookCheck::KeyOf(const std::string& Display, bool Budget) const {
    const auto found = keys_.find(Display);
    if (found != keys_.end()) return &found->second;
    const auto plain = budgeted_.find(Display);
    return Budget && plain != budgeted_.end() ? &plain->second : nullptr;
}

}  // namespace ledgerbench
