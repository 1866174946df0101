/*
 * Turns the choices of a filter dialog into the WHERE line of an inquiry statement and applies it
 * to the window the dialog serves. Settings gathers the controls into a plain structure, from
 * which free functions decide whether a filter is in force and compose its text. On OK the line is
 * replaced in the target window, which is then shown afresh. The target is looked up by name at
 * that moment, so dialog and window can exist without each other.
 */
#include "balances/gl_balances_filter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "balances/balances_common.h"
#include "platform/application.h"
#include "platform/box_leaving.h"

namespace ostrel {

std::string BalancesTypeCondition(int typeIndex) {
    switch (typeIndex) {
        // The first five items stand for one type each, numbered from 1, so index 3 gives
        // (AccountType = 4). The two combined items follow them and are bracketed so that their OR
        // stays together when other conditions are joined on.
        case 0: case 1: case 2: case 3: case 4: return "(AccountType = " + std::to_string(typeIndex + 1) + ")";
        case 5: return "((AccountType = 1) OR (AccountType = 2))";
        case 6: return "((AccountType = 3) OR (AccountType = 4))";
        default: return {};
    }
}

bool BalancesFilterInForce(const TBalancesFilterSettings& s) {
    bool any = s.TypeIndex >= 0 || s.Year.has_value() || s.GLAccountID > 0;
    for (std::int32_t id : s.SubAccountIDs) any = any || id > 0;
    return any;
}

// Type index 3 with year 2024 gives: WHERE (AccountType = 4) AND (GLYear = 2024). An empty
// condition is skipped before the joining word is chosen, so no stray AND can arise.
std::string BalancesConditionLine(const TBalancesFilterSettings& s) {
    std::string line;
    auto add = [&](const std::string& condition) {
        if (condition.empty()) return;
        line += line.empty() ? "WHERE " : " AND ";
        line += condition;
    };
    add(BalancesTypeCondition(s.TypeIndex));
    if (s.Year) add("(GLYear = " + std::to_string(*s.Year) + ")");
    // The prefix is needed because both the chart and the amounts table have a GLAccountID column.
    if (s.GLAccountID > 0) add("(G.GLAccountID = " + std::to_string(s.GLAccountID) + ")");
    for (int level = 0; level < 3; ++level) {
        if (s.SubAccountIDs[level] > 0) {
            add("(SubAccount" + std::to_string(level + 1) + "ID = " + std::to_string(s.SubAccountIDs[level]) + ")");
        }
    }
    return line;
}

TfrmGLBalancesFilter::TfrmGLBalancesFilter(const QString& name, const QString& caption, const QString& target)
    : TInquiryFilter(name, caption,
                     {QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Revenue"),
                      QStringLiteral("Expense"), QStringLiteral("Equity"), QStringLiteral("Asset or Liability"),
                      QStringLiteral("Revenue or Expense")},
                     267),
      target_(target) {}

TfrmGLBalancesFilter* TfrmGLBalancesFilter::Find(const QString& name) {
    return qobject_cast<TfrmGLBalancesFilter*>(Application().FindForm(name));
}

TfrmGLBalancesFilter& TfrmGLBalancesFilter::Instance() {
    if (TfrmGLBalancesFilter* found = Find()) return *found;
    return *new TfrmGLBalancesFilter();
}

TBalancesFilterSettings TfrmGLBalancesFilter::Settings() const {
    TBalancesFilterSettings s;
    s.TypeIndex = cboAccountType->currentIndex();
    s.Year = ChosenYear();
    s.GLAccountID = GLAccountID;
    for (int level = 1; level <= 3; ++level) s.SubAccountIDs[level - 1] = GetSubAccountID(level);
    return s;
}

void TfrmGLBalancesFilter::CopyFrom(const TfrmGLBalancesFilter& other) {
    cboAccountType->setCurrentIndex(other.cboAccountType->currentIndex());
    chkYearAll->setChecked(other.chkYearAll->isChecked());
    editYear->setText(other.editYear->text());
    // The remembered year is taken over only when the other dialog really filters by year; with
    // All checked, this dialog keeps its own.
    if (!other.chkYearAll->isChecked()) SavedYearText = other.editYear->text();
    GLAccountID = other.GLAccountID;
    editGLAccount->setText(other.editGLAccount->text());
    editAccountName->setText(other.editAccountName->text());
    for (int level = 1; level <= 3; ++level) SetSubAccountID(level, other.GetSubAccountID(level));
}

void TfrmGLBalancesFilter::btnOKClick() {
    // One account already fixes the type, and a type left over from before could contradict it and
    // yield no rows.
    if (GLAccountID > 0) cboAccountType->setCurrentIndex(-1);
    // Read first: a year box without a valid year keeps the dialog open.
    valueBoxes_->ReadTyped();
    const TBalancesFilterSettings settings = Settings();
    THourGlass wait;
    // Without the window there is nothing to filter, but the dialog still closes with mrOk.
    if (TInquiryWindow* window = Target(target_)) {
        const bool inForce = BalancesFilterInForce(settings);
        window->mnuFilter->setChecked(inForce);
        window->ReplaceLine(kInquiryConditionLine, inForce ? BalancesConditionLine(settings) : std::string());
        window->CallFormShow();
    }
    editGLAccount->setFocus();
    SetModalResult(mrOk);
}

}  // namespace ostrel
