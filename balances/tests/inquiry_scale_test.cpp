// The inquiry windows' statements on a company of a few thousand posted
// vouchers: every filter the dialogs make, every sort and every row limit opens,
// walks both ways and gives the rows that a plain walk of the table finds. Small
// fixtures keep whole tables in the cache and hide faults of the paths that
// read records from the files (filters narrowed to a few records, key lists,
// read-ahead).
#include <QComboBox>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "balances/gl_balances_filter.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_budget_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "ledger/jv_filter_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/field.h"
#include "storage/lib/date_time.h"
#include "tests/support/sanitized_build.h"

namespace ostrel {
namespace {

// Must stay even: the budget step seeds kAccounts / 2 odd-numbered accounts, here 1 to 39. It also
// bounds the account ids that the voucher lines draw, so each line points at an account that
// exists.
constexpr int kAccounts = 40;
// The engine's fault this guards against showed from about 1,000 vouchers on;
// the sanitizer build runs half the company to keep its run short.
#if OSTREL_SANITIZED_BUILD
constexpr int kVouchers = 1500;
#else
constexpr int kVouchers = 3000;
#endif
// Vouchers and budgets cover this year and the next two. The fiscal year 2024 written out in
// MakeCompany is kFirstYear + 1, so both change together.
constexpr int kFirstYear = 2023;

// The result of TryEncodeDate is ignored and the date starts at 0, so callers must pass real
// calendar dates.
vovida::TDateTime Day(int year, int month, int day) {
    vovida::TDateTime date = 0;
    vovida::TryEncodeDate(year, month, day, date);
    return date;
}

// One posted history line as the test's own walk of GLHist reads it.
struct THistoryRow {
    // Sub1 and Sub3 are 0 where the table holds null. Type does not come from GLHist: it is looked
    // up in types_ by account, so that filters on account type can be checked too.
    int Account, Sub1, Sub3, Year, Period, Type;
    std::string Source, TransType;
    vovida::TDateTime Date;
};

// An amount row of GLActual or GLBudget: its key and year.
struct TAmountRow {
    int Account, Sub1, Sub3, Year, Type;
};

class InquiryScaleTest : public LedgerTest {
protected:
    // Zero can stand for "no sub-account" because the ids made below start at 11 and 31.
    static int IntOf(const TField* f) { return f->IsNull() ? 0 : f->AsInteger(); }

    // Forty accounts of every type, sub-accounts on two levels, vouchers of
    // every source over three years (some accounts on a line in a hundred, a
    // tenth reversing), posted; budgets for every other account.
    void MakeCompany() {
        // Ids run from 1 to 40 and types cycle 1 to 5, which gives eight accounts of each type.
        // Only account 5, itself of type 5, is marked as retained earnings.
        Append("GLAccnt.DAT", kAccounts, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(i + 1);
            t.FieldByName("GLAccount")->SetAsString(std::to_string(1000 + 100 * i));
            t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(i + 1));
            t.FieldByName("AccountType")->SetAsInteger(1 + i % 5);
            t.FieldByName("Suspended")->SetAsBoolean(false);
            t.FieldByName("RetainedEarnings")->SetAsBoolean(i == 4);
        });
        // Level 2 stays without sub-accounts. The ids are 11 to 13 on level 1 and 31 to 33 on
        // level 3; the voucher lines and the filter cases below use these same numbers.
        for (int level : {1, 3}) {
            Append(("GLAcSub" + std::to_string(level) + ".DAT").c_str(), 3, [level](TVOVIDATable& t, int i) {
                t.FieldByName("SubAccountID")->SetAsInteger(10 * level + i + 1);
                t.FieldByName("SubAccount")->SetAsString(std::string(1, static_cast<char>('A' + i)));
                t.FieldByName("SubAccountName")->SetAsString("Sub " + std::to_string(level) + std::to_string(i));
                t.FieldByName("Suspended")->SetAsBoolean(false);
            });
        }
        struct TLine {
            int Account, Sub1, Sub3;
            double Amount;
        };
        // Vouchers are drawn in memory first, so that the headers in Jv.DAT and the lines in
        // JVDet.DAT come from the same draws.
        struct TVoucher {
            int Year, Period, Day;
            bool Reverse;
            const char *Source, *Type;
            std::vector<TLine> Lines;
        };
        static constexpr std::pair<const char*, const char*> kKinds[] = {
            {"GL", "JV"}, {"AP", "Inv"}, {"AP", "Chq"}, {"AR", "Inv"}, {"AR", "Pmt"}, {"IN", "Adj"}};
        // The fixed seed makes each run of a build produce the same company. An added, removed or
        // moved draw shifts all that follow it, and with them which account is rarest and how many
        // rows each filter holds.
        std::mt19937 random(54);
        // Skewed: account 1 on many lines, the last ones on few.
        auto account = [&] {
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            // Cubing u crowds the draws towards low ids: u = 0.5 gives 40 * 0.125 = 5, so account
            // 6. Account 1 takes every u below about 0.29, while account 40 needs u above about
            // 0.99, which is under one line in a hundred.
            return 1 + static_cast<int>(kAccounts * u * u * u);
        };
        std::vector<TVoucher> vouchers(kVouchers);
        for (TVoucher& v : vouchers) {
            v.Year = kFirstYear + static_cast<int>(random() % 3);
            v.Period = 1 + static_cast<int>(random() % 12);
            // Stopping at day 28 keeps the date valid in every month, February included.
            v.Day = 1 + static_cast<int>(random() % 28);
            v.Reverse = random() % 10 == 0;
            const auto& kind = kKinds[random() % std::size(kKinds)];
            v.Source = kind.first;
            v.Type = kind.second;
            const int lines = 2 + static_cast<int>(random() % 4);
            double sum = 0;
            for (int l = 0; l < lines; ++l) {
                // The last line takes the negated sum of the others, so each voucher balances to
                // zero: after 300 and -120 it gets -180. The other amounts run from -500.00 to
                // 1499.99.
                const double amount = l + 1 == lines ? -sum : static_cast<double>(random() % 200000) / 100.0 - 500;
                sum += amount;
                // One line in five gets a level 1 sub-account and one in ten a level 3 one,
                // independently; 0 means none. The braces matter: a braced list is evaluated left
                // to right, which fixes the order of the random draws.
                v.Lines.push_back({account(), random() % 5 == 0 ? 11 + static_cast<int>(random() % 3) : 0,
                                   random() % 10 == 0 ? 31 + static_cast<int>(random() % 3) : 0, amount});
            }
        }
        Append("Jv.DAT", kVouchers, [&](TVOVIDATable& t, int i) {
            const TVoucher& v = vouchers[static_cast<std::size_t>(i)];
            t.FieldByName("JVID")->SetAsInteger(i + 1);
            t.FieldByName("JVNumber")->SetAsInteger(5000 + i);
            t.FieldByName("GLYear")->SetAsInteger(v.Year);
            t.FieldByName("GLPeriod")->SetAsInteger(v.Period);
            // The period doubles as the calendar month, so a voucher of period 7 is dated in July
            // of its year.
            t.FieldByName("TransDate")->SetAsDateTime(Day(v.Year, v.Period, v.Day));
            t.FieldByName("Source")->SetAsString(v.Source);
            t.FieldByName("TransType")->SetAsString(v.Type);
            t.FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(i + 1));
            t.FieldByName("AutoReverse")->SetAsBoolean(v.Reverse);
            t.FieldByName("Recurring")->SetAsBoolean(i % 50 == 0);
            // Left unposted so that PostJournalVouchers below has them to post.
            t.FieldByName("Posted")->SetAsBoolean(false);
            t.FieldByName("JVAmount")->SetAsFloat(0);
        });
        // Append fills rows by one running index, so the lines of all vouchers are flattened here.
        // Each keeps its voucher's JVID, which is i + 1 just as in Jv.DAT.
        std::vector<std::pair<int, TLine>> lines;
        for (int i = 0; i < kVouchers; ++i)
            for (const TLine& l : vouchers[static_cast<std::size_t>(i)].Lines) lines.push_back({i + 1, l});
        Append("JVDet.DAT", static_cast<int>(lines.size()), [&](TVOVIDATable& t, int i) {
            const auto& [jvid, l] = lines[static_cast<std::size_t>(i)];
            t.FieldByName("JVID")->SetAsInteger(jvid);
            // Seq counts through the whole file and does not restart with each voucher.
            t.FieldByName("Seq")->SetAsInteger(i + 1);
            t.FieldByName("GLAccountID")->SetAsInteger(l.Account);
            // The field is left unset for 0, so that a line without a sub-account does not carry
            // an id that matches no sub-account record.
            if (l.Sub1) t.FieldByName("SubAccount1ID")->SetAsInteger(l.Sub1);
            if (l.Sub3) t.FieldByName("SubAccount3ID")->SetAsInteger(l.Sub3);
            t.FieldByName("GLAmount")->SetAsFloat(l.Amount);
            t.FieldByName("LineDescription")->SetAsString("line");
        });
        // Posted while the first year was still open; posting refuses a closed year.
        ExecCompanySQL("UPDATE Company SET FiscalYear = " + std::to_string(kFirstYear));
        // A failed ASSERT leaves only this method, not the test. history_ is then still empty, and
        // the check of its size at the start of the test stops the run.
        ASSERT_EQ(PostJournalVouchers(), mrOk);
        ExecCompanySQL("UPDATE Company SET FiscalYear = 2024");
        // Three rows for each account, one a year: rows 0 to 2 are account 1 in 2023 to 2025, and
        // the last, row 59, is account 39 in 2025. No budget row has a sub-account.
        Append("GLBudget.DAT", kAccounts / 2 * 3, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + 2 * (i / 3));
            t.FieldByName("GLYear")->SetAsInteger(kFirstYear + i % 3);
            t.FieldByName("ActualBudget")->SetAsString("B");
            t.FieldByName("Amount1")->SetAsFloat(100);
        });
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName("GLAccnt.DAT");
        table.Open();
        // types_ has to be complete before the walks below, because looking up an id it lacks
        // would quietly add that id with type 0.
        for (table.First(); !table.Eof(); table.Next())
            types_[table.FieldByName("GLAccountID")->AsInteger()] = table.FieldByName("AccountType")->AsInteger();
        table.Close();
        table.SetTableName("GLHist.DAT");
        table.Open();
        // Read only after posting, since the expected rows are whatever posting wrote to GLHist,
        // the entries for reversing vouchers included, and not the lines drawn above.
        for (table.First(); !table.Eof(); table.Next()) {
            const int id = table.FieldByName("GLAccountID")->AsInteger();
            history_.push_back({id, IntOf(table.FieldByName("SubAccount1ID")), IntOf(table.FieldByName("SubAccount3ID")),
                                table.FieldByName("GLYear")->AsInteger(), table.FieldByName("GLPeriod")->AsInteger(),
                                types_[id], table.FieldByName("Source")->AsString(),
                                table.FieldByName("TransType")->AsString(), table.FieldByName("TransDate")->AsDateTime()});
        }
        table.Close();
        for (const char* file : {"GLActual.DAT", "GLBudget.DAT"}) {
            table.SetTableName(file);
            table.Open();
            // Bound by reference, so the push_back below fills the fixture's own vector for the
            // file being read.
            auto& rows = std::string(file) == "GLActual.DAT" ? actual_ : budget_;
            for (table.First(); !table.Eof(); table.Next()) {
                const int id = table.FieldByName("GLAccountID")->AsInteger();
                rows.push_back({id, IntOf(table.FieldByName("SubAccount1ID")), IntOf(table.FieldByName("SubAccount3ID")),
                                table.FieldByName("GLYear")->AsInteger(), types_[id]});
            }
            table.Close();
        }
    }

    // Walks the open statement forward and back; returns the rows counted
    // forward and checks that the walk back meets as many.
    static int Walk(TVOVIDAQuery& q, const std::function<void(TDataSet&)>& each = {}) {
        // The callback runs on the forward pass only, once a row, and must not move the cursor.
        // The check below has to be an EXPECT, as an ASSERT cannot be used in a function that
        // returns a value.
        int forward = 0, backward = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            if (each) each(q);
            ++forward;
        }
        for (q.Last(); !q.Bof(); q.Prior()) ++backward;
        EXPECT_EQ(forward, backward);
        return forward;
    }

    std::map<int, int> types_;  // account type by GLAccountID
    std::vector<THistoryRow> history_;
    std::vector<TAmountRow> actual_, budget_;
};

// The rarest account with history, and one on many lines.
std::pair<int, int> RareAndCommon(const std::vector<THistoryRow>& rows) {
    // Only accounts that occur in the rows get an entry, so the rare one has at least one line.
    // Ids come in ascending order and the comparisons are strict, so a tie goes to the lower id:
    // counts of 900, 40 and 40 for accounts 1, 2 and 3 give {2, 1}. Without rows the result is {0,
    // 0}.
    std::map<int, int> lines;
    for (const THistoryRow& r : rows) ++lines[r.Account];
    int rare = 0, common = 0;
    for (const auto& [id, n] : lines) {
        if (!rare || n < lines[rare]) rare = id;
        if (!common || n > lines[common]) common = id;
    }
    return {rare, common};
}

// Each part pairs filter settings with a predicate over the rows that MakeCompany read back. The
// predicate gives the expected count and the window's own statement must return as many rows. The
// history windows come first, then totals and budget, then the voucher list.
TEST_F(InquiryScaleTest, EveryInquiryStatementOpensAndAgreesWithTheTables) {
    MakeCompany();
    ASSERT_GT(history_.size(), 3u * kVouchers);
    const auto [rare, common] = RareAndCommon(history_);
    // Keeps the rare account under one per cent of the history, so that its filter really narrows
    // the statement to a few records. A change to the skew or the seed can break this.
    ASSERT_LT(std::count_if(history_.begin(), history_.end(), [&](const THistoryRow& r) { return r.Account == rare; }),
              static_cast<long>(history_.size() / 100));

    // GL History: each filter, under the default order with every row limit,
    // and under every order with the first limit.
    struct THistoryCase {
        const char* Name;
        THistoryFilterSettings Settings;
        // States the same condition as Settings, but independently of the code that builds the
        // SQL. The two must be changed together.
        std::function<bool(const THistoryRow&)> Holds;
        bool EverySort = false;  // under every order too, not only the default one
    };
    // Both ends count as inside the range, here 1 March to 15 May of the middle year.
    const vovida::TDateTime from = Day(kFirstYear + 1, 3, 1), to = Day(kFirstYear + 1, 5, 15);
    auto account = [](int id) {
        THistoryFilterSettings s;
        s.GLAccountID = id;
        return s;
    };
    THistoryFilterSettings withSub = account(common);
    // Index 0 is level 1, and 12 is the second of its three sub-accounts.
    withSub.SubAccountIDs[0] = 12;
    THistoryFilterSettings yearPeriod;
    yearPeriod.Year = kFirstYear + 2;
    yearPeriod.Period = 7;
    THistoryFilterSettings dates;
    dates.DateFrom = from;
    dates.DateTo = to;
    THistoryFilterSettings typeSource;
    // The index is a position in the filter's list, not the account type itself: the matching
    // predicate tests for type 4.
    typeSource.TypeIndex = 3;   // Expense
    typeSource.SourceIndex = 4;  // GL JVs
    THistoryFilterSettings rareInYear = account(rare);
    rareInYear.Year = kFirstYear + 1;
    const std::vector<THistoryCase> cases = {
        {"all", {}, [](const THistoryRow&) { return true; }, true},
        {"rare account", account(rare), [&](const THistoryRow& r) { return r.Account == rare; }, true},
        {"common account", account(common), [&](const THistoryRow& r) { return r.Account == common; }},
        {"account and sub-account", withSub, [&](const THistoryRow& r) { return r.Account == common && r.Sub1 == 12; }},
        {"year and period", yearPeriod, [](const THistoryRow& r) { return r.Year == kFirstYear + 2 && r.Period == 7; }},
        {"dates", dates, [&](const THistoryRow& r) { return r.Date >= from && r.Date <= to; }, true},
        {"type and source", typeSource, [](const THistoryRow& r) { return r.Type == 4 && r.Source == "GL"; }},
        {"rare account in a year", rareInYear,
         [&](const THistoryRow& r) { return r.Account == rare && r.Year == kFirstYear + 1; }},
    };
    auto* history = new TfrmGLHistory();
    TVOVIDAQuery& q = history->Query();
    auto run = [&](const THistoryFilterSettings& s, THistorySort sort, const char* top) {
        // The query is closed before its text changes. Condition, order and row limit each replace
        // one fixed line of the statement, so nothing is left over from the previous case. The
        // date values are set once the text is complete and before Open.
        q.Close();
        q.SQL().Put(kInquiryConditionLine, HistoryConditionLine(s));
        q.SQL().Put(kInquiryOrderLine, HistoryOrderLine(sort));
        q.SQL().Put(kHistoryTopLine, top);
        SetHistoryDateParams(q, s);
        q.Open();
    };
    for (const THistoryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int expected = static_cast<int>(std::count_if(history_.begin(), history_.end(), c.Holds));
        // An empty result would agree with an empty expectation and prove nothing, so each case
        // must hold at least one row.
        ASSERT_GT(expected, 0);
        for (const char* top : {"TOP 100", "TOP 1000", ""}) {
            SCOPED_TRACE(top);
            run(c.Settings, hsPeriodDescending, top);
            // Above any key the walk can meet, so the first row passes; the highest is 202512.
            int previous = 999999;
            const int rows = Walk(q, [&](TDataSet& d) {
                // Year and period merge into one comparable number, 2025 and 7 giving 202507.
                // Equal neighbours are allowed, as many lines share a period.
                const int period = d.FieldByName("GLYear")->AsInteger() * 100 + d.FieldByName("GLPeriod")->AsInteger();
                EXPECT_LE(period, previous);
                previous = period;
            });
            // Skips the four characters of "TOP " to read the limit: with "TOP 100" and 250
            // matching rows, 100 are expected. The empty string means no limit, so all matching
            // rows must come.
            EXPECT_EQ(rows, *top ? std::min(expected, std::atoi(top + 4)) : expected);
        }
        // The loop does not run at all for cases without EverySort. Here only the number of rows
        // is checked, not their sequence.
        for (int sort = 0; c.EverySort && sort < hsCount; ++sort) {
            SCOPED_TRACE(sort);
            run(c.Settings, static_cast<THistorySort>(sort), "TOP 100");
            EXPECT_EQ(Walk(q), std::min(expected, 100));
        }
    }

    // GL Totals and GL Budget: each filter under both orders; the rows with a
    // year are the amount rows the filter holds.
    struct TAmountCase {
        const char* Name;
        TBalancesFilterSettings Settings;
        std::function<bool(const TAmountRow&)> Holds;
    };
    TBalancesFilterSettings year;
    year.Year = kFirstYear + 1;
    TBalancesFilterSettings rareAccount;
    rareAccount.GLAccountID = rare;
    TBalancesFilterSettings sub;
    sub.GLAccountID = common;
    // Index 2 is level 3, and 33 is the last of its sub-accounts.
    sub.SubAccountIDs[2] = 33;
    TBalancesFilterSettings type;
    // One list entry that covers two account types, 3 and 4 in the predicate below.
    type.TypeIndex = 6;  // Revenue or Expense
    const std::vector<TAmountCase> amountCases = {
        {"all", {}, [](const TAmountRow&) { return true; }},
        {"year", year, [](const TAmountRow& r) { return r.Year == kFirstYear + 1; }},
        {"rare account", rareAccount, [&](const TAmountRow& r) { return r.Account == rare; }},
        {"account and sub-account", sub, [&](const TAmountRow& r) { return r.Account == common && r.Sub3 == 33; }},
        {"revenue or expense", type, [](const TAmountRow& r) { return r.Type == 3 || r.Type == 4; }},
    };
    auto* totals = new TfrmGLBalances();
    auto* budget = new TfrmGLBudget();
    struct TAmountWindow {
        TInquiryWindow* Window;
        const std::vector<TAmountRow>* Rows;
        const char *ByAccount, *ByName;
    };
    // Both windows share the same cases and checks; only the expected rows and the two order lines
    // differ.
    for (const TAmountWindow& w : {TAmountWindow{totals, &actual_, kBalancesOrderByAccount, kBalancesOrderByName},
                                   TAmountWindow{budget, &budget_, kBudgetOrderByAccount, kBudgetOrderByName}}) {
        TInquiryWindow* window = w.Window;
        const std::vector<TAmountRow>* rows = w.Rows;
        SCOPED_TRACE(window->objectName().toStdString());
        TVOVIDAQuery& amounts = window->Query();
        for (const TAmountCase& c : amountCases) {
            SCOPED_TRACE(c.Name);
            // May be 0 here, unlike in the history cases: budget rows have no sub-account, so the
            // sub-account case expects no budget row with a year.
            const int expected = static_cast<int>(std::count_if(rows->begin(), rows->end(), c.Holds));
            for (bool byName : {false, true}) {
                amounts.Close();
                const std::string condition = BalancesConditionLine(c.Settings);
                // Without a filter the line gets a condition that is true for every row, so the
                // statement keeps a WHERE clause in that place.
                amounts.SQL().Put(kInquiryConditionLine, condition.empty() ? "WHERE 1=1" : condition);
                amounts.SQL().Put(kInquiryOrderLine, byName ? w.ByName : w.ByAccount);
                amounts.Open();
                int withYear = 0;
                // Rows with a null GLYear may appear in the statement but match no amount row, so
                // they are walked and not counted.
                Walk(amounts, [&](TDataSet& d) { withYear += d.FieldByName("GLYear")->IsNull() ? 0 : 1; });
                EXPECT_EQ(withYear, expected) << byName;
            }
        }
    }

    // The voucher list: each filter under each of its orders.
    auto* list = new TfrmJVs();
    TVOVIDATable& jv = *list->tblJV;
    struct TListCase {
        const char* Name;
        std::string Filter;
        int Expected;
    };
    int gl = 0, recurring = 0, inDates = 0;
    // The expected counts come from the list's own table, so its filter has to be off before the
    // walk starts.
    for (jv.SetFiltered(false), jv.First(); !jv.Eof(); jv.Next()) {
        gl += jv.FieldByName("Source")->AsString() == "GL";
        recurring += jv.FieldByName("Recurring")->AsBoolean();
        const vovida::TDateTime d = jv.FieldByName("TransDate")->AsDateTime();
        inDates += d >= from && d <= to;
    }
    // The case without a filter expects exactly kVouchers rows, so it also checks that posting,
    // reversing vouchers included, leaves the number of records in Jv.DAT unchanged.
    const std::vector<TListCase> listCases = {
        {"none", "", kVouchers},
        {"source", JVsFilterText(4, -1, -1, 0, 0), gl},
        {"recurring", JVsFilterText(-1, -1, 1, 0, 0), recurring},
        {"dates", JVsFilterText(-1, 1, -1, from, to), inDates},
    };
    for (const TListCase& c : listCases) {
        SCOPED_TRACE(c.Name);
        for (TJVsOrder order : {TJVsOrder::PeriodAscending, TJVsOrder::PeriodDescending, TJVsOrder::DateAscending,
                                TJVsOrder::DateDescending, TJVsOrder::JVNumber, TJVsOrder::Description}) {
            list->Sort(order);
            jv.SetFilterText(c.Filter);
            // Filtering is switched off for the empty text, which also clears what the previous
            // case left on.
            jv.SetFiltered(!c.Filter.empty());
            // Counted here because Walk takes a query and this is a table. Each direction is
            // compared with the expected count on its own, so a failure shows which way lost or
            // repeated rows.
            int forward = 0, backward = 0;
            for (jv.First(); !jv.Eof(); jv.Next()) ++forward;
            for (jv.Last(); !jv.Bof(); jv.Prior()) ++backward;
            EXPECT_EQ(forward, c.Expected) << static_cast<int>(order);
            EXPECT_EQ(backward, c.Expected) << static_cast<int>(order);
        }
    }
}

}  // namespace
}  // namespace ostrel
