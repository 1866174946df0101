// Purging old vouchers through the program's own Purge (TfrmPurge::PurgeGLData:
// "DELETE FROM JV ..." for the posted vouchers of the years before the chosen
// one, then "DELETE FROM JVDet WHERE JVID NOT IN (SELECT JVID FROM JV)", in one
// transaction) on a company made by the program.
//
// The company holds OSTREL_BENCH_VOUCHERS vouchers (default 50,000; a comma
// list runs each size in turn on a company of its own), 2 to 6 lines each,
// spread evenly over four fiscal years (2021 to 2024) and posted; one year
// (2021) is purged. Afterwards the vouchers and lines left are counted and
// must be exactly those of the other years, else the program exits 1. Printed:
// the size, the rows deleted and the purge's time.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/program_vouchers.h"
#include "bench/side_by_side.h"
#include "ledger/ledger_common.h"
#include "ledger/purge_form.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;

constexpr int kFirstYear = 2021;
constexpr int kYears = 4;

std::vector<TProgramVoucher> MakeVouchers(int count) {
    std::mt19937 random(121);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<TProgramVoucher> vouchers;
    for (int i = 1; i <= count; ++i) {
        TProgramVoucher v{i, 1000 + i, kFirstYear + (i - 1) % kYears, 1 + below(12), 44500 + below(1400), false,
                          "Voucher " + std::to_string(i), {}};
        const int lines = 2 + below(5);
        std::int64_t sum = 0;
        for (int n = 0; n < lines; ++n) {
            TProgramLine line{1 + below(40), {0, 0, 0}, 0, {}};
            line.Amount = n + 1 < lines ? static_cast<std::int64_t>(random() % 20000000) - 10000000 : -sum;
            sum += line.Amount;
            v.Lines.push_back(line);
        }
        vouchers.push_back(std::move(v));
    }
    return vouchers;
}

int Count(const std::string& table) {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryCount", {"SELECT COUNT(*) FROM " + table}));
    query->Open();
    const int n = query->Fields()[0]->AsInteger();
    query->Close();
    return n;
}

// One company of Count vouchers: made, filled, posted, purged of its first year.
// False when the rows left are not the expected ones.
bool PurgeOneCompany(const std::string& folder, int count) {
    const std::vector<TProgramVoucher> vouchers = MakeVouchers(count);
    MakeProgramCompany(folder, vouchers);
    {
        std::unique_ptr<TVOVIDAQuery> post(NewCompanyQuery(nullptr, "qryPost", {"UPDATE JV SET Posted = true"}));
        post->ExecSQL();
    }
    std::size_t lines = 0, keptVouchers = 0, keptLines = 0;
    for (const TProgramVoucher& v : vouchers) {
        lines += v.Lines.size();
        if (v.Year != kFirstYear) {
            ++keptVouchers;
            keptLines += v.Lines.size();
        }
    }
    TfrmPurge* form = new TfrmPurge();
    const double seconds = Time([&] { form->PurgeGLData(kFirstYear + 1); });
    delete form;
    const int jv = Count("JV");
    const int jvDet = Count("JVDet");
    std::printf("%9s vouchers %10s lines: purge of one year (%s vouchers, %s lines) %8.3f s\n",
                Thousands(count).c_str(), Thousands(lines).c_str(), Thousands(count - keptVouchers).c_str(),
                Thousands(lines - keptLines).c_str(), seconds);
    if (static_cast<std::size_t>(jv) != keptVouchers || static_cast<std::size_t>(jvDet) != keptLines) {
        std::printf("WRONG RESULT: %d vouchers and %d lines left, %zu and %zu expected\n", jv, jvDet, keptVouchers,
                    keptLines);
        return false;
    }
    frmOstrel->VOVIDADatabase1->Close();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TProgramBench program(argc, argv);
    const char* sizesText = std::getenv("OSTREL_BENCH_VOUCHERS");
    std::vector<int> sizes;
    std::stringstream list(sizesText ? sizesText : "50000");
    for (std::string item; std::getline(list, item, ',');)
        if (const int n = std::atoi(item.c_str()); n > 0) sizes.push_back(n);
    std::printf("Purge of the oldest of %d fiscal years, the program's own statements\n", kYears);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (!PurgeOneCompany(program.Home.file("company" + std::to_string(i + 1)), sizes[i])) return 1;
    return 0;
}
