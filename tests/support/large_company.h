// A company of real size, written into the main window's open company (its
// tables made by CreateAllTables): a chart of Accounts accounts (types 1 to 5
// in turn, the fifth account the retained earnings account), SubAccounts
// sub-accounts on each of the three levels, a budget for every account and
// year, and Vouchers unposted journal vouchers of two to ten lines spread over
// Years fiscal years from FirstYear (a tenth of them reversing). Each account
// is used with about thirty account keys, from none to three sub-accounts, so
// that a year has some fifteen thousand keys at the full size. Codes are as
// the bookkeepers of such a company number them: "1000" for an account,
// "100".."590" for a sub-account, and names such as "Account 1000 - Dept 300
// - Region 340 - Proj 28".
//
// The full size (500 accounts, 50 sub-accounts on each level, 60,000
// vouchers over three years: about 360,000 lines) is what the benchmark and a
// walk in the program use; the tests take a small one, which
// OSTREL_LARGE_VOUCHERS (a number of vouchers) sets larger for local runs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ledger/ledger_common.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

namespace testsupport {

struct TLargeCompanySize {
    int Accounts = 500;
    int SubAccounts = 50;  // on each level
    int Vouchers = 60000;
    int Years = 3;
    int FirstYear = 2022;
};

// The size of the tests: byDefault vouchers (a small company for CI), or
// OSTREL_LARGE_VOUCHERS of them, the chart shrunk with the vouchers.
inline TLargeCompanySize LargeCompanySize(int byDefault) {
    TLargeCompanySize size;
    const char* vouchers = std::getenv("OSTREL_LARGE_VOUCHERS");
    size.Vouchers = vouchers ? std::max(10, std::atoi(vouchers)) : byDefault;
    if (size.Vouchers < 60000) {
        size.Accounts = std::max(10, size.Accounts * size.Vouchers / 60000);
        size.SubAccounts = std::max(5, size.SubAccounts * size.Vouchers / 60000);
    }
    return size;
}

namespace large_company {

inline void AppendRows(const char* file, int count, const std::function<void(ostrel::TVOVIDATable&, int)>& fill) {
    std::unique_ptr<ostrel::TVOVIDATable> table(ostrel::NewCompanyTable(nullptr, "tblRows", file));
    table->Open();
    for (int i = 0; i < count; ++i) {
        table->Append();
        fill(*table, i);
        table->Post();
    }
    table->FlushBuffers();
    table->Close();
}

inline const char* const kSubNames[] = {"Dept", "Region", "Proj"};

}  // namespace large_company

// Writes the company's record, chart, budgets and vouchers (unposted) into
// the open company; returns the number of voucher lines written.
inline std::int64_t WriteLargeCompany(const TLargeCompanySize& size) {
    using namespace ostrel;
    using large_company::AppendRows;
    large_company::AppendRows("Company.DAT", 1, [&](TVOVIDATable& t, int) {
        t.FieldByName("CompanyNo")->SetAsInteger(1);
        t.FieldByName("CompanyName")->SetAsString("Large Company Ltd");
        t.FieldByName("FiscalYear")->SetAsInteger(size.FirstYear);
        t.FieldByName("YearEndMonth")->SetAsInteger(12);
        t.FieldByName("ApplicationVersion")->SetAsString("2024.0");
    });
    AppendRows("GLAccnt.DAT", size.Accounts, [&](TVOVIDATable& t, int i) {
        const std::string code = std::to_string(1000 + 10 * i);
        t.FieldByName("GLAccountID")->SetAsInteger(i + 1);
        t.FieldByName("GLAccount")->SetAsString(code);
        t.FieldByName("AccountName")->SetAsString("Account " + code);
        t.FieldByName("AccountType")->SetAsInteger(1 + i % 5);
        t.FieldByName("RetainedEarnings")->SetAsBoolean(i == 4);
        t.FieldByName("Suspended")->SetAsBoolean(false);
    });
    for (int level = 1; level <= 3; ++level) {
        AppendRows(("GLAcSub" + std::to_string(level) + ".DAT").c_str(), size.SubAccounts, [&](TVOVIDATable& t, int i) {
            const int number = 100 * level + 10 * (i % 50) + i / 50;
            t.FieldByName("SubAccountID")->SetAsInteger(i + 1);
            t.FieldByName("SubAccount")->SetAsString(std::to_string(number));
            t.FieldByName("SubAccountName")
                ->SetAsString(std::string(large_company::kSubNames[level - 1]) + " " + std::to_string(number));
            t.FieldByName("Suspended")->SetAsBoolean(false);
        });
    }
    AppendRows("GLBudget.DAT", size.Accounts * size.Years, [&](TVOVIDATable& t, int i) {
        t.FieldByName("GLAccountID")->SetAsInteger(1 + i % size.Accounts);
        t.FieldByName("GLYear")->SetAsInteger(size.FirstYear + i / size.Accounts);
        t.FieldByName("ActualBudget")->SetAsString("B");
        for (int p = 1; p <= 12; ++p) {
            t.FieldByName("Amount" + std::to_string(p))
                ->SetAsCurrency(vovida::Currency::FromRaw((i % 7 - 3) * 1250000LL + p * 10000LL));
        }
    });

    std::mt19937 random(107);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
    std::unique_ptr<TVOVIDATable> det(NewCompanyTable(nullptr, "tblJVDet", "JVDet.DAT"));
    jv->Open();
    det->Open();
    TStringList tables;
    tables.Add("JV");
    tables.Add("JVDet");
    frmOstrel->VOVIDADatabase1->StartTransaction(&tables);
    std::int64_t written = 0;
    for (int v = 0; v < size.Vouchers; ++v) {
        const int year = size.FirstYear + v % size.Years;
        const int period = 1 + (v / size.Years) % 12;
        vovida::TDateTime date = 0;
        vovida::TryEncodeDate(year, period, 1 + below(28), date);
        jv->Append();
        jv->FieldByName("JVID")->SetAsInteger(v + 1);
        jv->FieldByName("JVNumber")->SetAsInteger(1001 + v);
        jv->FieldByName("GLYear")->SetAsInteger(year);
        jv->FieldByName("GLPeriod")->SetAsInteger(period);
        jv->FieldByName("TransDate")->SetAsDateTime(date);
        jv->FieldByName("Source")->SetAsString("GL");
        jv->FieldByName("TransType")->SetAsString("JV");
        jv->FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(v + 1) + " of period " +
                                                         std::to_string(period) + "/" + std::to_string(year));
        jv->FieldByName("Posted")->SetAsBoolean(false);
        // The last period's vouchers reverse into a year the company may not have.
        jv->FieldByName("AutoReverse")->SetAsBoolean(v % 10 == 0 && period < 12);
        jv->FieldByName("Recurring")->SetAsBoolean(v % 50 == 0);
        const int lines = 2 + below(9);
        std::int64_t sum = 0, debits = 0;
        for (int n = 0; n < lines; ++n) {
            const int account = 1 + below(size.Accounts);
            // About thirty keys an account: none to three sub-accounts.
            const int variant = below(32);
            const int sub[3] = {variant == 0 ? 0 : 1 + (account * 7 + variant) % size.SubAccounts,
                                variant % 2 == 1 ? 1 + (account * 3 + variant) % size.SubAccounts : 0,
                                variant % 4 == 1 ? 1 + (account + variant * 5) % size.SubAccounts : 0};
            // Amounts in cents, up to 10,000.00 either way.
            const std::int64_t amount = n + 1 < lines ? (static_cast<std::int64_t>(below(2000000)) - 1000000) * 100 : -sum;
            sum += amount;
            if (amount > 0) debits += amount;
            det->Append();
            det->FieldByName("JVID")->SetAsInteger(v + 1);
            det->FieldByName("Seq")->SetAsInteger(n + 1);
            det->FieldByName("GLAccountID")->SetAsInteger(account);
            for (int level = 0; level < 3; ++level) {
                if (sub[level]) det->FieldByName("SubAccount" + std::to_string(level + 1) + "ID")->SetAsInteger(sub[level]);
            }
            det->FieldByName("GLAmount")->SetAsCurrency(vovida::Currency::FromRaw(amount));
            if (n % 3 == 1) det->FieldByName("LineDescription")->SetAsString("Line " + std::to_string(n + 1));
            det->Post();
            ++written;
        }
        jv->FieldByName("JVAmount")->SetAsCurrency(vovida::Currency::FromRaw(debits));
        jv->Post();
    }
    frmOstrel->VOVIDADatabase1->Commit(true);
    jv->Close();
    det->Close();
    AppendRows("JVCtl.DAT", 1, [&](TVOVIDATable& t, int) {
        t.FieldByName("NextJVID")->SetAsInteger(size.Vouchers + 1);
        t.FieldByName("NextJVNumber")->SetAsInteger(1001 + size.Vouchers);
    });
    return written;
}

}  // namespace testsupport
