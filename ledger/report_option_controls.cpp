/*
 * Builds the option controls of the report wizards and carries an account choice from the shared
 * picker into the filter and on to the report. AccountEditKeyAction sorts the keys of the account
 * edits, and PickAccountIntoEdits runs the picker and hands identifier, number and name back to
 * the caller. At the start of a preview BeginReportPreview settles input still under way;
 * ReadFiltersAsStored then compares the choices with the stored accounts. The number edit's text
 * and selectedID have to change together, because that comparison holds one against the other.
 */
#include "ledger/report_option_controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <memory>
#include <string>

#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

QLabel* NewOptionLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Sized once, from the text given here: the label is in no layout, so a longer text set later
    // needs another adjustSize.
    label->adjustSize();
    label->move(TForm::Scaled(left), TForm::Scaled(top));
    return label;
}

QLineEdit* NewOptionEdit(QWidget* parent, const char* name, int left, int top, int width, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(TForm::Scaled(left), TForm::Scaled(top), TForm::Scaled(width), TForm::Scaled(21));
    // 0 leaves the widget's own limit in place; passed on, it would let no character in.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
}

TDBLookupComboBox* NewSubAccountOption(QWidget* parent, int level, int left, int top, QLabel*& label) {
    // In level order, so level 2 takes sources[1]. The index is not checked, and dmLookUps must
    // exist by now.
    TDataSource* const sources[3] = {dmLookUps->dsGLAcSub1, dmLookUps->dsGLAcSub2, dmLookUps->dsGLAcSub3};
    const std::string number = std::to_string(level);
    label = NewOptionLabel(parent, ("lblSubaccount" + number).c_str(), QStringLiteral("Subaccount %1:").arg(level), 20,
                           top + 4);
    auto* combo = new TDBLookupComboBox(parent);
    combo->setObjectName(QString::fromStdString("cboSubAccount" + number));
    combo->setGeometry(TForm::Scaled(left), TForm::Scaled(top), TForm::Scaled(190), TForm::Scaled(21));
    combo->SetListSource(sources[level - 1]);
    combo->SetKeyField("SubAccountID");
    // The order matters: ReadFiltersAsStored takes the sub-account number from the second field of
    // the chosen row.
    combo->SetListField("SubAccountName;SubAccount");
    combo->SetCaption("subaccount " + number + " number or name");
    return combo;
}

TAccountOptionRow NewAccountOptionRow(QWidget* parent, int editLeft, int top, int nameWidth) {
    TAccountOptionRow row;
    row.Label = NewOptionLabel(parent, "lblGLAccount", QStringLiteral("Account:"), 20, top + 4);
    row.Number = NewOptionEdit(parent, "editGLAccount", editLeft, top, 69);
    row.Name = NewOptionEdit(parent, "editAccountName", editLeft + 72, top, nameWidth);
    // Typing cannot change the text, so it stays the number and name that belong to the chosen
    // identifier.
    for (QLineEdit* e : {row.Number, row.Name}) e->setReadOnly(true);
    row.Button = new QToolButton(parent);
    row.Button->setObjectName(QStringLiteral("btnGLAccount"));
    row.Button->setText(QStringLiteral("..."));
    // A click on the button leaves the focus in the edit the user was in, which
    // PickAccountIntoEdits looks at to choose the order of the list.
    row.Button->setFocusPolicy(Qt::NoFocus);
    // The button's left is fixed while the name edit's right end is editLeft + 72 + nameWidth, so
    // a caller has to keep that sum at 419 or less.
    row.Button->setGeometry(TForm::Scaled(419), TForm::Scaled(top), TForm::Scaled(21), TForm::Scaled(21));
    return row;
}

namespace {

// The picker is one shared instance, so filter, index, selected account and first key are all set
// again before it is shown. A cancelled picker gives nullopt.
std::optional<TPickedAccount> PickFilterAccount(QLineEdit& anchor, bool byNumber, int selectedID, char32_t firstKey) {
    TfrmGLAccountSearch* picker = nullptr;
    {
        // Lives only to the end of this block, so the wait is over before the picker starts
        // waiting for the user.
        THourGlass wait;
        picker = &TfrmGLAccountSearch::Instance();
        picker->SetBorderStyle(frmOstrel && frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
        picker->setWindowTitle(QStringLiteral("GL Account"));
        const QPoint below = anchor.mapToGlobal(QPoint(0, anchor.height()));
        // PlaceOnScreen takes top before left, hence y first.
        PlaceOnScreen(*picker, below.y(), below.x() + PopupOffsets[4]);
        if (picker->tblGLAccnt->Filtered()) picker->tblGLAccnt->SetFiltered(false);
        picker->BaseFilter.clear();
        picker->SetIndex(byNumber ? "GLAccount" : "AccountName1");
        picker->SetGLAccountID(selectedID);
        picker->FirstKey = firstKey;
    }
    if (picker->ShowModal() != mrOk) return std::nullopt;
    // Read after the picker has closed, from the record its table still stands on.
    return TPickedAccount{picker->GetGLAccountID(), ScreenText(picker->tblGLAccntGLAccount->AsString()),
                          ScreenText(picker->tblGLAccntAccountName->AsString()),
                          picker->tblGLAccntAccountType->AsInteger()};
}

}  // namespace

std::optional<TPickedAccount> PickAccountIntoEdits(QLineEdit& number, QLineEdit& name, int& selectedID,
                                                   char32_t firstKey) {
    QWidget& window = *number.window();
    // The focus is looked at before the picker opens: in the number edit it means order by number,
    // anywhere else order by name.
    auto picked = PickFilterAccount(number, window.focusWidget() == &number, selectedID, firstKey);
    if (picked) {
        selectedID = picked->GLAccountID;
        number.setText(picked->GLAccount);
        name.setText(picked->AccountName);
    }
    // A window remembers its focus child while another window is active, so the name edit is still
    // recognised here. Any other focus ends in the number edit.
    if (window.focusWidget() == &name) {
        name.selectAll();
    } else {
        number.setFocus();
        number.selectAll();
    }
    return picked;
}

TAccountEditKey AccountEditKeyAction(const QKeyEvent& key, char32_t& typed) {
    typed = 0;
    if (key.key() == Qt::Key_Delete) return TAccountEditKey::Clear;
    if (key.key() == Qt::Key_Escape) return TAccountEditKey::Swallow;
    // Enter without Ctrl falls through: its text is a carriage return, 13, which is below 28 and
    // so gives Default.
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && (key.modifiers() & Qt::ControlModifier)) {
        return TAccountEditKey::OpenPicker;
    }
    const QString text = key.text();
    if (text.isEmpty() || text.at(0).unicode() < 28 || text.at(0) == QChar(127)) return TAccountEditKey::Default;
    // Whole code points, so a character stored as a surrogate pair reaches the search as one key;
    // "k" gives 107.
    typed = text.toUcs4().value(0);
    return TAccountEditKey::OpenPicker;
}

void BeginReportPreview(TValueBoxes& periodEdits, TDBLookupComboBox* const (&subAccounts)[3]) {
    // Asked first, so a refusal leaves edits and lists as they were.
    if (!PrinterInstalled()) {
        throw vovida::EDatabaseError(
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
    }
    periodEdits.ReadTyped();
    for (TDBLookupComboBox* combo : subAccounts) {
        if (combo->ListVisible()) combo->CloseUp(true);
    }
}

int ReadFiltersAsStored(TDBLookupComboBox* const (&subAccounts)[3], QLineEdit& number, QLineEdit& name,
                        int& selectedID) {
    dmLookUps->OpenSubAccounts();  // each list reloads; the boxes keep the row each key was chosen as
    for (int level = 1; level <= 3; ++level) {
        TDBLookupComboBox& box = *subAccounts[level - 1];
        const Variant key = box.KeyValue();
        if (key.IsClear()) continue;
        // The list shows "SubAccountName;SubAccount": the number is its second field.
        const std::vector<std::string>& row = box.KeyRow();
        // Without a row the number stays empty, and ChosenAccountGone then checks only that the
        // identifier exists.
        const std::string chosen = row.size() >= 2 ? row[1] : std::string();
        if (ChosenAccountGone(level, key.AsInteger(), chosen).empty()) continue;
        // Cleared before the error rises, so the next attempt does not meet the same lost key.
        // Levels after this one are not checked until then.
        box.SetKeyValue(Variant::Null());
        box.setFocus();
        throw vovida::EDatabaseError("Subaccount " + std::to_string(level) +
                                     (chosen.empty() ? std::string() : " '" + vovida::AnsiToUtf8(chosen) + "'") +
                                     " not found...\rIt may have been deleted. Select a different subaccount.");
    }
    if (selectedID == 0) return 0;
    // The number as the user chose it, shown in its box.
    const std::string shown = vovida::Utf8ToAnsi(number.text().toStdString());
    // The number is compared as well as the identifier: if 12 was chosen as "1000" and now belongs
    // to "2000", the choice is refused.
    const std::optional<TStoredAccount> stored = ReadStoredAccount(0, selectedID);
    if (!stored || stored->Number != shown) {
        // Copied before the edit is cleared, since the message names it.
        const std::string chosen = number.text().toStdString();
        selectedID = 0;
        number.clear();
        name.clear();
        KeepRefusedBox(number);
        throw vovida::EDatabaseError("Account " + chosen +
                                     " not found...\rIt may have been deleted. Select a different account.");
    }
    name.setText(ScreenText(stored->Name));
    return stored->AccountType;
}

}  // namespace ostrel
