// TfrmGLBalancesFilter ("GL Totals Filter", "frmGLBalancesFilter"): restricts
// GL Totals by account type, fiscal year, account and sub-accounts; its OK
// puts the condition into line 10 of the Totals statement. One instance, kept
// and hidden on close. The budget filter is the same dialog acting on the GL
// Budget window: it is made with that window's component name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "balances/inquiry_filter.h"

namespace ostrel {

// What the Totals (and budget) filter holds.
struct TBalancesFilterSettings {
    int TypeIndex = -1;              // item of the type list, -1 none
    std::optional<int> Year;         // none while "All" is checked
    std::int32_t GLAccountID = 0;
    std::array<std::int32_t, 3> SubAccountIDs{};
};
// The type condition of item index (0 to 6), empty for none.
std::string BalancesTypeCondition(int typeIndex);
// The filter is in force when anything is chosen.
bool BalancesFilterInForce(const TBalancesFilterSettings& settings);
// Line 10: empty, or "WHERE " and the conditions joined with " AND " in the
// order type, year, account, sub-accounts 1 to 3.
std::string BalancesConditionLine(const TBalancesFilterSettings& settings);

class TfrmGLBalancesFilter : public TInquiryFilter {
    Q_OBJECT
public:
    // target: the component name of the window the dialog filters.
    explicit TfrmGLBalancesFilter(const QString& name = QStringLiteral("frmGLBalancesFilter"),
                                  const QString& caption = QStringLiteral("GL Totals Filter"),
                                  const QString& target = QStringLiteral("frmGLBalances"));
    // The dialog of that name when it exists, else null; and made on first use.
    static TfrmGLBalancesFilter* Find(const QString& name = QStringLiteral("frmGLBalancesFilter"));
    static TfrmGLBalancesFilter& Instance();

    // The settings in the controls; raises for a year box without a valid year.
    TBalancesFilterSettings Settings() const;
    // Copies type, year, account and sub-accounts from another filter.
    void CopyFrom(const TfrmGLBalancesFilter& other);

    void btnOKClick() override;

private:
    QString target_;
};

}  // namespace ostrel
