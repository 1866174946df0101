// A layout over the array-backed dataset that uses every kind of band, for the
// tests of the report layer: accounts grouped by category (group header and
// footer with a sum), a detail row per account with a child band listing its
// tags, a sub-detail of the account's lines with their total, a summary and a
// page footer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/report_layout.h"
#include "platform/tests/array_dataset.h"

namespace ostrel::testing {

// An account: category, account number, name, amount ("" null), tags joined by
// ";", and its lines (description, amount).
struct FixtureAccount {
    std::string category, account, name, amount, tags;
    std::vector<std::pair<std::string, std::string>> lines;
};

class TReportFixture {
public:
    static constexpr const char* kAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";

    explicit TReportFixture(const std::vector<FixtureAccount>& accounts);
    ~TReportFixture();

    // A few accounts in two categories: lines, no lines, tags, a hidden row.
    static std::vector<FixtureAccount> SmallData();

    TQuickReport report;
    std::unique_ptr<TArrayDataSet> accounts;   // the report's dataset
    std::unique_ptr<TArrayDataSet> lines;      // ranged to the current account
    std::unique_ptr<TDataSource> accountsSource;
    TQRGroup* group = nullptr;
    TQRSubDetail* subDetail = nullptr;
    TQRChildBand* tags = nullptr;
    TQRSum* groupSum = nullptr;
    TQRSum* reportSum = nullptr;
};

}  // namespace ostrel::testing
