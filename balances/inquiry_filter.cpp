/*
 * Builds the dialog that narrows an inquiry window by account, sub-accounts, account type and
 * year, and keeps those choices between showings. An account and a type exclude each other:
 * choosing a type empties the account, and picking an account empties the type. The year is a text
 * box paired with an All check box, and the two must be changed together, since ChosenYear
 * believes the check box first. FormShow takes a snapshot of every choice, which Cancel puts back;
 * Reset changes the controls but leaves that snapshot alone. The handlers rely on Qt's activated
 * and clicked signals coming from the user only, so code can set a control without starting its
 * handler.
 */
#include "balances/inquiry_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "balances/balances_common.h"
#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "shell/company_record.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

const QString kAll = QStringLiteral("<All>");

// Takes one to four plain digits after trimming, so the conversion cannot overflow and signs or
// decimals are refused. For a period, " 7 " gives 7, "13" is refused by the range, and "00012" is
// refused for its length although its value would fit. The refusal quotes the text as typed,
// blanks included.
int ParseWhole(const QString& text, int low, int high, const char* label) {
    const QString t = text.trimmed();
    bool digits = !t.isEmpty() && t.size() <= 4;
    for (QChar c : t) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int value = digits ? t.toInt() : -1;
    if (!digits || value < low || value > high) {
        RefuseTypedText(vovida::Utf8ToAnsi(text.toStdString()), "integer value", label);
    }
    return value;
}

}  // namespace

// The upper limit of 2050 is also that of the year arrows; change both together. RefuseTypedText
// must not return here, because the line after it reads the optional, which may be empty.
int ParseFilterYear(const QString& text) {
    const std::string typed = vovida::Utf8ToAnsi(text.toStdString());
    const std::optional<int> year = ReadTypedYear(typed);
    if (!year || *year > 2050) RefuseTypedText(typed, TypedYearKind(typed), "Year");
    return *year;
}
int ParseFilterPeriod(const QString& text) { return ParseWhole(text, 1, 12, "Period"); }

// Accepts null, for a window whose filter does not exist. A standard exception from the reset is
// swallowed, so the caller carries on, possibly with only some of the controls reset.
void ResetFilter(TInquiryFilter* filter) {
    if (!filter) return;
    try {
        filter->btnResetClick();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------

TInquiryFilter::TInquiryFilter(const QString& name, const QString& caption, const QStringList& types,
                               int clientHeight)
    : TForm(name) {
    setWindowTitle(caption);
    SetBorderStyle(TBorderStyle::Dialog);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(431), Scaled(clientHeight));
    dmLookUps->OpenSubAccounts();

    editGLAccount = new QLineEdit(Client());
    editGLAccount->setObjectName(QStringLiteral("editGLAccount"));
    // Read-only, because the texts must match GLAccountID: keys and clicks reach eventFilter,
    // which opens the picker instead of editing.
    editGLAccount->setReadOnly(true);
    AddRow("Account:", 12, editGLAccount, 80);
    btnGLAccount = new QToolButton(Client());
    btnGLAccount->setObjectName(QStringLiteral("btnGLAccount"));
    btnGLAccount->setText(QStringLiteral("..."));
    // Without focus of its own, the button leaves the focus in the edit the user was in, and
    // OpenAccountPicker reads that to choose the picker's order.
    btnGLAccount->setFocusPolicy(Qt::NoFocus);
    btnGLAccount->setGeometry(Scaled(152), Scaled(12), Scaled(22), Scaled(21));
    connect(btnGLAccount, &QToolButton::clicked, this, [this] { RunGuarded([this] { OpenAccountPicker(true); }); });
    editAccountName = new QLineEdit(Client());
    editAccountName->setObjectName(QStringLiteral("editAccountName"));
    editAccountName->setReadOnly(true);
    editAccountName->setGeometry(Scaled(176), Scaled(12), Scaled(150), Scaled(21));
    for (QLineEdit* e : {editGLAccount, static_cast<QLineEdit*>(editAccountName)}) e->installEventFilter(this);

    TDataSource* sources[3] = {dmLookUps->dsGLAcSub1, dmLookUps->dsGLAcSub2, dmLookUps->dsGLAcSub3};
    for (int level = 0; level < 3; ++level) {
        auto* box = new TDBLookupComboBox(Client());
        box->setObjectName(QStringLiteral("cboSubAccount%1").arg(level + 1));
        box->SetListSource(sources[level]);
        box->SetKeyField("SubAccountID");
        box->SetListField("SubAccountName;SubAccount");
        box->SetCaption("subaccount " + std::to_string(level + 1) + " number or name");
        box->installEventFilter(this);
        static const char* const kLabels[3] = {"Sub 1:", "Sub 2:", "Sub 3:"};
        // The rows lie 28 apart, at 40, 68 and 96, which puts the type row next at 124.
        AddRow(kLabels[level], 40 + 28 * level, box, 256);
        cboSubAccount[level] = box;
    }

    cboAccountType = new QComboBox(Client());
    cboAccountType->setObjectName(QStringLiteral("cboAccountType"));
    cboAccountType->addItems(types);
    cboAccountType->setCurrentIndex(-1);
    cboAccountType->installEventFilter(this);
    AddRow("Type:", 124, cboAccountType, 150);
    cboAccountType->resize(FitWidth(*cboAccountType, cboAccountType->width()), cboAccountType->height());
    // Only the user's choice raises activated. OpenAccountPicker depends on this: it sets the
    // account and then clears the type, which would otherwise empty the account again.
    connect(cboAccountType, &QComboBox::activated, this, [this] { SetAccount(0, {}, {}); });

    editYear = new QLineEdit(QStringLiteral("1997"), Client());
    editYear->setObjectName(QStringLiteral("editYear"));
    editYear->installEventFilter(this);
    AddRow("Year:", 152, editYear, 50);
    UpDownYear = new TUpDown(Client(), editYear, "Year", 0, 2050);
    UpDownYear->setObjectName(QStringLiteral("UpDownYear"));
    UpDownYear->setGeometry(Scaled(120), Scaled(152), Scaled(16), Scaled(22));
    UpDownYear->OnClick = [this](int step) { UpDownYearClick(step); };
    chkYearAll = new QCheckBox(QStringLiteral("All"), Client());
    chkYearAll->setObjectName(QStringLiteral("chkYearAll"));
    chkYearAll->setChecked(true);
    chkYearAll->setGeometry(Scaled(144), Scaled(154), Scaled(50), Scaled(18));
    connect(chkYearAll, &QCheckBox::clicked, this, [this] { RunGuarded([this] { chkYearAllClick(); }); });

    auto button = [&](const char* caption, const char* objectName, int top, auto handler) {
        QPushButton* b = NewDialogButton(Client(), caption, objectName, 346, top);
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    SetDefaultButton(button("OK", "btnOK", 10, &TInquiryFilter::btnOKClick));
    SetCancelButton(button("Cancel", "btnCancel", 40, &TInquiryFilter::btnCancelClick));
    AddThrowAwayButton(button("Reset", "btnReset", 100, &TInquiryFilter::btnResetClick));
    // Level 0 asks for the account and 1 to 3 for the sub-accounts; 0 as the answer means none is
    // chosen.
    openChoice_ = std::make_unique<TOpenAccountChoice>(
        [this](int level) { return level == 0 ? GLAccountID : GetSubAccountID(level); });
    valueBoxes_ = new TValueBoxes(*this);
    valueBoxes_->Add(editYear, [this] { ReadAllOrNumber(editYear, chkYearAll, ParseFilterYear); });
}

// The choice object goes first, as its callback reads this dialog's boxes. The list sources belong
// to the lookups module, so the boxes are detached from them before they are destroyed.
TInquiryFilter::~TInquiryFilter() {
    openChoice_.reset();
    for (TDBLookupComboBox* box : cboSubAccount) box->SetListSource(nullptr);
}

void TInquiryFilter::AddRow(const char* caption, int top, QWidget* control, int width) {
    auto* label = new QLabel(QLatin1String(caption), Client());
    label->setGeometry(Scaled(10), Scaled(top + 3), Scaled(56), Scaled(17));
    label->setBuddy(control);
    control->setGeometry(Scaled(70), Scaled(top), Scaled(width), Scaled(21));
}

// Levels run from 1 to 3. An identifier of 0 or less is stored as Null, which GetSubAccountID
// turns back into 0, so "none" survives the snapshot and its restoring.
void TInquiryFilter::SetSubAccountID(int level, std::int32_t id) {
    cboSubAccount.at(level - 1)->SetKeyValue(id > 0 ? Variant(id) : Variant::Null());
}

std::int32_t TInquiryFilter::GetSubAccountID(int level) const {
    const Variant key = cboSubAccount.at(level - 1)->KeyValue();
    return key.IsNull() || key.IsClear() ? 0 : key.AsInteger();
}

// Keeps the identifier and both texts in step; 0 with empty texts means no account. The type is
// left alone, so a caller that sets a real account has to clear it.
void TInquiryFilter::SetAccount(std::int32_t id, const std::string& number, const std::string& name) {
    GLAccountID = id;
    editGLAccount->setText(ScreenText(number));
    editAccountName->setText(ScreenText(name));
}

void TInquiryFilter::PresetYear(int year) {
    chkYearAll->setChecked(false);
    editYear->setText(QString::number(year));
    // A non-empty SavedYearText keeps FormShow from replacing the preset year with "<All>" when
    // the dialog is first shown.
    SavedYearText = editYear->text();
}

std::optional<int> TInquiryFilter::ChosenYear() const {
    if (chkYearAll->isChecked()) return std::nullopt;
    return ParseFilterYear(editYear->text());
}

int TInquiryFilter::FiscalYear() { return StoredCompanyInt("FiscalYear"); }

// Null when no form has the name or when the form found is not an inquiry window.
TInquiryWindow* TInquiryFilter::Target(const QString& name) const {
    return qobject_cast<TInquiryWindow*>(Application().FindForm(name));
}

void TInquiryFilter::FormShow() {
    dmLookUps->OpenSubAccounts();  // the sub-account lists as stored now
    // Still empty only if nothing was preset and the dialog was not shown before; the
    // constructor's year then gives way to "<All>", in line with its ticked check box.
    if (SavedYearText.isEmpty()) editYear->setText(kAll);
    saved_.Type = cboAccountType->currentIndex();
    saved_.YearAll = chkYearAll->isChecked();
    saved_.YearText = SavedYearText = editYear->text();
    saved_.Account = GLAccountID;
    saved_.Number = editGLAccount->text();
    saved_.Name = editAccountName->text();
    for (int level = 1; level <= 3; ++level) saved_.Subs[level - 1] = GetSubAccountID(level);
    editGLAccount->setFocus();
    editGLAccount->selectAll();
}

void TInquiryFilter::btnCancelClick() {
    cboAccountType->setCurrentIndex(saved_.Type);
    chkYearAll->setChecked(saved_.YearAll);
    editYear->setText(saved_.YearText);
    GLAccountID = saved_.Account;
    editGLAccount->setText(saved_.Number);
    editAccountName->setText(saved_.Name);
    for (int level = 1; level <= 3; ++level) SetSubAccountID(level, saved_.Subs[level - 1]);
    editGLAccount->setFocus();
    SetModalResult(mrCancel);
}

void TInquiryFilter::btnResetClick() {
    cboAccountType->setCurrentIndex(-1);
    chkYearAll->setChecked(true);
    editYear->setText(kAll);
    SetAccount(0, {}, {});
    for (int level = 1; level <= 3; ++level) SetSubAccountID(level, 0);
    // ResetFilter can call this while the dialog is hidden, when there is no focus to move.
    if (isVisible()) editGLAccount->setFocus();
}

// Brings text and check box into line: blank text becomes "<All>" with the box ticked, and "<All>"
// itself is never parsed. Other text goes to parse, whose refusal leaves the edit as typed.
void TInquiryFilter::ReadAllOrNumber(QLineEdit* edit, QCheckBox* all, int (*parse)(const QString&)) {
    if (edit->text().trimmed().isEmpty()) {
        edit->setText(kAll);
        all->setChecked(true);
    } else if (edit->text() != kAll) {
        // The box shows the value read ("26" becomes 2026), which the
        // arrows step from.
        const QString value = QString::number(parse(edit->text()));
        if (value != edit->text()) edit->setText(value);
    }
}

// Runs after Qt has switched the box, so the test sees the new state. Unticking offers the
// company's fiscal year, or 1997 when that is below 1.
void TInquiryFilter::chkYearAllClick() {
    if (chkYearAll->isChecked()) {
        editYear->setText(kAll);
        return;
    }
    const int year = FiscalYear();
    editYear->setText(QString::number(year < 1 ? 1997 : year));
    editYear->setFocus();
    editYear->selectAll();
    ClearDates();
}

// From "<All>" the first press only shows the fallback, without stepping: with a fallback of 2024
// it gives 2024, and the next press steps from there. The check box is therefore tested before it
// is unticked.
void TInquiryFilter::StepEdit(QLineEdit* edit, TUpDown* upDown, QCheckBox* all, int step, int fallback) {
    // The box's text is taken already (TUpDown): a number typed steps.
    if (all->isChecked() || edit->text() == kAll) edit->setText(QString::number(fallback));
    else upDown->StepWhole(step);
    all->setChecked(false);
    edit->setFocus();
    edit->selectAll();
    ClearDates();
}

void TInquiryFilter::UpDownYearClick(int step) {
    const int year = FiscalYear();
    StepEdit(editYear, UpDownYear, chkYearAll, step, year < 1 ? 0 : year);
}

void TInquiryFilter::OpenAccountPicker(bool fromButton) {
    TfrmGLAccountSearch* picker;
    // Read before the picker opens and takes the focus.
    const bool byNumber = editGLAccount->hasFocus();
    {
        // This block ends before ShowModal, so the wait cursor does not stay on while the user
        // picks.
        THourGlass wait;
        picker = &TfrmGLAccountSearch::Instance();
        picker->SetBorderStyle(frmOstrel && frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
        picker->setWindowTitle(QStringLiteral("GL Account"));
        const QPoint below = editGLAccount->mapToGlobal(QPoint(0, editGLAccount->height()));
        PlaceOnScreen(*picker, below.y() - 3, below.x() + PopupOffsets[4] + 4);
        picker->SetCallerFilter(std::string());
        picker->SetIndex(byNumber ? "GLAccount" : "AccountName1");
        picker->SetGLAccountID(GLAccountID);
        // The typed character is handed over once and then cleared, so a later opening by mouse or
        // Ctrl+Enter does not start with it.
        picker->FirstKey = fromButton ? 0 : pendingKey_;
        pendingKey_ = 0;
    }
    if (picker->ShowModal() == mrOk) {
        SetAccount(picker->GetGLAccountID(), picker->tblGLAccntGLAccount->AsString(),
                   picker->tblGLAccntAccountName->AsString());
        cboAccountType->setCurrentIndex(-1);
    }
    if (editAccountName->hasFocus()) {
        editAccountName->selectAll();
    } else {
        editGLAccount->setFocus();
        editGLAccount->selectAll();
    }
}

// Delete empties the type or sub-account box that has the focus; setting key to 0 marks it as
// used. In the year box Delete keeps its usual editing effect.
void TInquiryFilter::FormKeyDown(int& key, Qt::KeyboardModifiers) {
    if (key != Qt::Key_Delete) return;
    if (cboAccountType->hasFocus()) {
        cboAccountType->setCurrentIndex(-1);
        key = 0;
    }
    for (int level = 1; level <= 3; ++level) {
        if (cboSubAccount[level - 1]->hasFocus()) {
            SetSubAccountID(level, 0);
            key = 0;
        }
    }
}

bool TInquiryFilter::eventFilter(QObject* watched, QEvent* event) {
    const bool accountEdit = watched == editGLAccount || watched == editAccountName;
    if (accountEdit && event->type() == QEvent::MouseButtonRelease) {
        RunGuarded([this] { OpenAccountPicker(false); });
        return true;
    }
    if (accountEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            SetAccount(0, {}, {});
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() & Qt::ControlModifier) {
            RunGuarded([this] { OpenAccountPicker(false); });
            return true;
        }
        const QString text = key->text();
        // Lower codes are control characters such as Tab (9), Enter (13) and Escape (27), and 127
        // is Delete; they must pass through, or the user could not leave the edit by keyboard. Any
        // other character opens the picker.
        if (!text.isEmpty() && text[0].unicode() >= 28 && text[0].unicode() != 127) {
            pendingKey_ = text[0].unicode();
            RunGuarded([this] { OpenAccountPicker(false); });
            return true;
        }
        return false;
    }
    if (watched == editYear && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && text[0].isPrint()) {
            // Emptied before the key reaches the edit, so typing "2" over "<All>" gives "2" and
            // not "<All>2".
            if (editYear->text() == kAll) editYear->clear();
            chkYearAll->setChecked(false);
            ClearDates();
        }
    }
    return TForm::eventFilter(watched, event);
}

}  // namespace ostrel
