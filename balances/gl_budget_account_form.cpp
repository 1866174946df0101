/*
 * Edits one yearly budget record of an account: its opening balance and twelve period amounts,
 * each typed in a box or set with a slider. Boxes, sliders, caption and account texts follow one
 * table record through the data source's OnDataChange, and slider moves are written back into that
 * record. followSliders_ and sliderWriting_ keep those two directions from feeding each other. The
 * constructor builds fields, handlers and controls before it opens the table, and FormShow then
 * picks the slider scale. OK goes through SaveRecord, which checks the entries, posts in a
 * transaction and puts the budget list on the saved row.
 */
#include "balances/gl_budget_account_form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "balances/balances_common.h"
#include "balances/gl_budget_form.h"
#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/elided_edit.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "platform/message_service.h"
#include "platform/number_format.h"
#include "platform/typed_fields.h"
#include "platform/variant.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

constexpr int kSteps = 10000;  // slider range
constexpr std::int64_t kScale = 10000;  // money in ten-thousandths
QSize designedSize;  // the client size after creation, shared by all entry forms

// An inserted record counts as being edited, so callers that test this before Edit() leave a new
// record as it is.
bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

// Index 0 is the opening balance and 1 to 12 are the periods, the numbering the boxes and sliders
// share. The index is not checked, so callers must stay within 0 to 12.
const char* AmountField(int index) {
    static const char* const kNames[13] = {"OpeningBal", "Amount1", "Amount2",  "Amount3",  "Amount4",
                                           "Amount5",    "Amount6", "Amount7",  "Amount8",  "Amount9",
                                           "Amount10",   "Amount11", "Amount12"};
    return kNames[index];
}

// Halves away from zero, on whole numbers.
std::int64_t DivideRounded(std::int64_t numerator, std::int64_t denominator) {
    // Integer division drops the fraction toward zero, so half the denominator is added to the
    // size of the number and the sign put back after: 3/2 gives (3+1)/2 = 2, and -3/2 gives -2.
    // The denominator must be positive.
    const std::int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace

// Types 1 and 4 hold positive amounts as their normal side; every other type, including the 0
// AccountType() gives when there is no account, is taken as a credit with its sign turned.
bool DebitNormal(int accountType) { return accountType == 1 || accountType == 4; }

// Gives the first step strictly above v, so 2000.00 gets 4000 and not 2000. From 100000 up it
// takes the next whole 100000: 250000.00 gives 2 + 1 = 3, so 300000, and 100000.00 itself gives
// 200000.
Currency SliderScaleFor(Currency v) {
    // Within this function the name hides the slider range kSteps declared at the top.
    static const std::int64_t kSteps[] = {2000, 4000, 10000, 20000, 40000, 100000};
    for (std::int64_t step : kSteps) {
        if (v < Currency::FromUnits(step)) return Currency::FromUnits(step);
    }
    return Currency::FromUnits((v.Value / (100000 * kScale) + 1) * 100000);
}

// Takes the largest amount on the account's normal side and adds half again, which leaves the
// sliders space to go higher. A credit account whose largest amount is -3000.00 gives 4500.00, and
// SliderScaleFor then makes the scale 10000. Null amounts are skipped.
Currency ScaleBase(int accountType, const std::array<std::optional<Currency>, 13>& amounts) {
    Currency largest;
    for (const auto& amount : amounts) {
        if (!amount) continue;
        const Currency normal = DebitNormal(accountType) ? *amount : -*amount;
        if (normal > largest) largest = normal;
    }
    return Currency::FromRaw(DivideRounded(largest.Value * 3, 2));
}

// An amount on the side opposite to normal stands at 0 and one above the scale at the far end, so
// a handle can't show either exactly. On a scale of 4000, a debit account's 1000.00 stands at
// 2500.
int TrackBarPosition(Currency amount, Currency scale, int accountType) {
    const Currency normal = DebitNormal(accountType) ? amount : -amount;
    // The test of the scale also keeps the division below from a zero divisor.
    if (normal.Value < 0 || scale.Value <= 0) return 0;
    if (normal > scale) return kSteps;
    // The product is taken in long double because a large amount times the slider range could
    // overflow 64-bit integers.
    return static_cast<int>(std::nearbyint(static_cast<long double>(normal.Value) * kSteps / scale.Value));
}

// The way back from TrackBarPosition: 2500 on a scale of 4000 gives 1000.00, or -1000.00 for a
// credit account. The result falls on one of the slider's steps, so an amount sent through both
// functions may come back rounded.
Currency AmountViaTrackBar(int position, Currency scale, int accountType) {
    const Currency amount = Currency::FromRaw(DivideRounded(static_cast<std::int64_t>(position) * scale.Value, kSteps));
    return DebitNormal(accountType) ? amount : -amount;
}

std::optional<int> ReadBudgetYear(const QString& text) {
    const std::string typed = vovida::Utf8ToAnsi(text.trimmed().toStdString());
    // Empty text means no year rather than a wrong one; OnSetText clears the field for it.
    if (typed.empty()) return std::nullopt;
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(typed, value)) RefuseTypedText(typed, "integer value", "Year");
    // Two digits, or the four the box shows once left.
    const int year = YearOfTwoDigits(value);
    if (year == 0) throw vovida::EDatabaseError(TwoDigitYearRefusal("Year"));
    return year;
}

// ---------------------------------------------------------------------------

namespace {

// Creates a field and attaches it to the table under the owner that will free it. A size of 0
// leaves the size the field class starts with.
TField* AddField(TComponent* owner, TDataSet* table, TFieldType type, const char* name, int size = 0,
                 TFieldKind kind = fkData) {
    TField* field = DefaultFieldClass(type)(owner);
    if (size) field->SetSize(size);
    field->SetFieldKind(kind);
    field->SetName(std::string("tblGLBudget") + name);
    field->SetFieldName(name);
    field->SetDataSet(table);
    return field;
}

}  // namespace

TfrmGLBudgetAccount::TfrmGLBudgetAccount()
    : TForm(QStringLiteral("frmGLBudgetAccount")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(330);
    setWindowTitle(QStringLiteral("Budget for Account"));
    // The account number, name and type of the budget record are lookup fields on this table, so
    // it is opened before they are.
    if (!dmLookUps->tblGLAccnt->Active()) dmLookUps->tblGLAccnt->Open();
    dmLookUps->OpenSubAccounts();  // the sub-account lists as stored now
    tblGLBudget = NewCompanyTable(data_.get(), "tblGLBudget", "GLBudget.DAT");
    AddField(data_.get(), tblGLBudget, ftInteger, "GLAccountID")->SetRequired(true);
    for (const char* name : {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}) {
        AddField(data_.get(), tblGLBudget, ftInteger, name);
    }
    TField* year = AddField(data_.get(), tblGLBudget, ftSmallint, "GLYear");
    year->SetRequired(true);
    year->SetDisplayLabel("Year");
    AddField(data_.get(), tblGLBudget, ftString, "ActualBudget", 1)->SetRequired(true);
    auto money = [&](const char* name, TFieldKind kind) {
        auto* f = static_cast<TNumericField*>(AddField(data_.get(), tblGLBudget, ftCurrency, name, 0, kind));
        // The second section formats negative amounts: -1500 shows as 1,500.00CR, while the edit
        // format has it typed with a minus sign as -1500.00.
        f->SetDisplayFormat("#,###,##0.00#;#,###,##0.00#CR");
        f->SetEditFormat("0.00#");
        return f;
    };
    // A refused amount is named by the caption beside its box.
    for (int i = 0; i < 13; ++i) {
        TField* amount = money(AmountField(i), fkData);
        amount->SetDisplayLabel(i == 0 ? std::string("Opening Bal") : "Period " + std::to_string(i));
    }
    money("AmountTot", fkCalculated);
    // All three lookups hang on GLAccountID, so choosing another account also changes the type,
    // and with it which sign counts as normal.
    auto lookup = [&](TFieldType type, const char* name, int size) {
        TField* f = AddField(data_.get(), tblGLBudget, type, name, size, fkLookup);
        f->SetLookupDataSet(dmLookUps->tblGLAccnt);
        f->SetKeyFields("GLAccountID");
        f->SetLookupKeyFields("GLAccountID");
        f->SetLookupResultField(name);
    };
    lookup(ftString, "GLAccount", 10);
    lookup(ftString, "AccountName", 50);
    lookup(ftSmallint, "AccountType", 0);
    tblGLBudget->OnCalcFields = [](TDataSet* d) {
        // When TotalChange gives no total, the calculated field is not set.
        if (const auto total = TotalChange(YearAmountsOf(*d))) d->FieldByName("AmountTot")->SetAsCurrency(*total);
    };
    tblGLBudget->OnEditError = EditError;
    tblGLBudget->OnNewRecord = [this](TDataSet*) {
        tblGLBudget->FieldByName("ActualBudget")->SetAsString("B");
        TfrmGLBudget* window = TfrmGLBudget::Find();
        // A new budget starts on the account the GL Budget list stands on. With that window
        // absent, its query closed or its list empty, the account is left for the user to choose.
        if (window && window->qryGLAccnt->Active() && !window->qryGLAccnt->IsEmpty()) {
            TField* account = window->qryGLAccnt->FieldByName("GLAccountID");
            if (!account->IsNull()) tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(account->AsInteger());
        }
    };
    // SaveRecord has already made this check through CheckEntries; here it runs again as part of
    // Post, inside the transaction.
    tblGLBudget->BeforePost = [this](TDataSet*) { CheckStoredAccounts(); };
    // Level 0 is the account and 1 to 3 are the sub-accounts, the numbering chosen_, KeepChosen
    // and CheckStoredAccounts use too.
    for (int level = 0; level < 4; ++level) {
        tblGLBudget->FieldByName(AccountKeyField(level))->OnChange = [this, level](TField* key) {
            KeepChosen(level, *key);
        };
    }
    // Two-digit entry: the edit text is the year's last two digits.
    year->OnGetText = [](TField* f, std::string& text, bool display) {
        // 2007 displays as 2007 and is edited as 07; the padding keeps the leading zero.
        if (f->IsNull()) text.clear();
        else if (display) text = std::to_string(f->AsInteger());
        else text = QStringLiteral("%1").arg(f->AsInteger() % 100, 2, 10, QLatin1Char('0')).toStdString();
    };
    year->OnSetText = [](TField* f, const std::string& text) {
        // A refused year throws out of ReadBudgetYear before the field is touched, so the earlier
        // value stays.
        const std::optional<int> value = ReadBudgetYear(QString::fromStdString(text));
        if (value) f->SetAsInteger(*value);
        else f->Clear();
    };
    tblGLBudget->FieldByName("GLAccountID")->OnValidate = [](TField* f) {
        // Locate leaves the shared account table standing on the account it finds. A null account
        // passes here, and OnUpdateData refuses it when the record is saved.
        if (!f->IsNull() && !dmLookUps->tblGLAccnt->Locate("GLAccountID", Variant(f->AsInteger()), {})) {
            throw vovida::EDatabaseError("Account not found");
        }
    };
    dsGLBudget = new TDataSource(data_.get());
    dsGLBudget->SetName("dsGLBudget");
    dsGLBudget->SetDataSet(tblGLBudget);

    // Controls, top to bottom.
    QFont bold = font();
    bold.setBold(true);
    auto label = [&](const char* text, int top) {
        auto* l = new QLabel(QLatin1String(text), Client());
        // As wide as the gap before the edit column allows.
        l->setGeometry(Scaled(8), Scaled(top + 3), Scaled(88) - Scaled(8) - 1, Scaled(17));
    };
    auto edit = [&](const char* name, const char* field, int left, int top, int width) {
        auto* e = new TDBEdit(Client());
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(dsGLBudget);
        e->SetDataField(field);
        e->setFont(bold);
        e->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(21));
        return e;
    };
    label("Account:", 8);
    // Neither account box is bound to a field. ShowAccount fills both from the record, and
    // eventFilter turns typing, clicks and Delete into the picker or a change of the record, so
    // their text is not read as input.
    editGLAccount = new QLineEdit(Client());
    editGLAccount->setObjectName(QStringLiteral("editGLAccount"));
    editGLAccount->setMaxLength(10);
    editGLAccount->setGeometry(Scaled(88), Scaled(8), Scaled(80), Scaled(21));
    // The name shows from its start, elided at its end, whole in the tooltip.
    editAccountName = new TElidedEdit(Client());
    editAccountName->setObjectName(QStringLiteral("editAccountName"));
    editAccountName->setGeometry(Scaled(170), Scaled(8), Scaled(200), Scaled(21));
    for (QLineEdit* e : {editGLAccount, static_cast<QLineEdit*>(editAccountName)}) {
        e->setFont(bold);
        e->installEventFilter(this);
    }
    auto* btnGLAccount = new QPushButton(QStringLiteral("..."), Client());
    btnGLAccount->setObjectName(QStringLiteral("btnGLAccount"));
    // Without focus of its own, the button leaves it in the account or name box, and
    // OpenAccountPicker reads from there which column to search and which box to select
    // afterwards.
    btnGLAccount->setFocusPolicy(Qt::NoFocus);
    btnGLAccount->setGeometry(Scaled(372), Scaled(8), Scaled(24), Scaled(21));
    connect(btnGLAccount, &QPushButton::clicked, this, [this] { RunGuarded([this] { OpenAccountPicker(0); }); });
    auto* btnGLAccounts = new QPushButton(QStringLiteral("Accounts"), Client());
    btnGLAccounts->setObjectName(QStringLiteral("btnGLAccounts"));
    btnGLAccounts->setFocusPolicy(Qt::NoFocus);
    btnGLAccounts->setGeometry(Scaled(398), Scaled(8), Scaled(64), Scaled(21));
    connect(btnGLAccounts, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnGLAccountsClick(); }); });

    label("Subs:", 36);
    TDataSource* lists[3] = {dmLookUps->dsGLAcSub1, dmLookUps->dsGLAcSub2, dmLookUps->dsGLAcSub3};
    for (int level = 0; level < 3; ++level) {
        auto* box = new TDBLookupComboBox(Client());
        box->setObjectName(QStringLiteral("cboSubAccount%1").arg(level + 1));
        box->SetDataSource(dsGLBudget);
        box->SetDataField("SubAccount" + std::to_string(level + 1) + "ID");
        box->SetListSource(lists[level]);
        box->SetKeyField("SubAccountID");
        // KeepChosen reads the chosen row in this order, name first and number second; change both
        // together.
        box->SetListField("SubAccountName;SubAccount");
        box->SetCaption("subaccount " + std::to_string(level + 1) + " number or name");
        box->SetDropDownWidth(Scaled(160));
        box->setFont(bold);
        // The three boxes start at 88, 214 and 340, four apart, and the last ends at 462, level
        // with the right edge of the sliders.
        box->setGeometry(Scaled(88 + 126 * level), Scaled(36), Scaled(122), Scaled(21));
        box->installEventFilter(this);
        cboSubAccount[level] = box;
    }
    label("Year:", 64);
    editGLYear = edit("editGLYear", "GLYear", 88, 64, 50);
    for (int i = 0; i < 13; ++i) {
        // Rows are 26 apart: the opening balance at 92, period 12 at 404, and the total after them
        // at 430.
        const int top = 92 + 26 * i;
        label(i == 0 ? "Opening Bal:" : QStringLiteral("Period %1:").arg(i).toLatin1().constData(), top);
        editAmount[i] = edit(i == 0 ? "editOpeningBal" : QStringLiteral("editAmount%1").arg(i).toLatin1().constData(),
                             AmountField(i), 88, top, 110);
        editAmount[i]->setAlignment(Qt::AlignRight);
        auto* slider = new QSlider(Qt::Horizontal, Client());
        slider->setObjectName(QStringLiteral("TrackBar%1").arg(i));
        slider->setRange(0, kSteps);
        // Sliders take focus by a click but not by Tab, so Tab and the Up and Down keys of
        // FormKeyDown pass from one amount box to the next.
        slider->setFocusPolicy(Qt::ClickFocus);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setGeometry(Scaled(204), Scaled(top), Scaled(258), Scaled(21));
        // A step (a click beside the handle, a key, the wheel) starts from
        // the amount the box shows: a figure typed and not yet taken is
        // taken first, and the handle stands on it before it steps.
        connect(slider, &QAbstractSlider::actionTriggered, this, [this, i](int action) {
            if (followSliders_ || action == QAbstractSlider::SliderNoAction) return;
            QSlider* moved = TrackBar[i];
            if (action == QAbstractSlider::SliderMove && moved->isSliderDown()) return;  // dragged: where the handle is
            // Qt emits actionTriggered with the slider position already moved but the value not
            // yet changed, so their difference is the step asked for, and the position set in the
            // handler is the one that becomes the value.
            SliderStepFromShown(i, moved->sliderPosition() - moved->value());
        });
        // Every move the user makes writes its amount; the program's own
        // positioning (followSliders_) writes nothing.
        connect(slider, &QSlider::valueChanged, this, [this, i](int position) {
            if (followSliders_) return;
            // While this holds i, OnDataChange leaves slider i alone, so writing the amount can't
            // move the handle the user is holding. It goes back to -1 after the write.
            sliderWriting_ = i;
            RunGuarded([&] {
                if (!Editing(*tblGLBudget)) tblGLBudget->Edit();
                tblGLBudget->FieldByName(AmountField(i))->SetAsCurrency(AmountViaTrackBar(position, SliderScale, AccountType()));
            });
            sliderWriting_ = -1;
        });
        TrackBar[i] = slider;
    }
    const int totalTop = 92 + 26 * 13;
    label("Total:", totalTop);
    editAmountTot = edit("editAmountTot", "AmountTot", 88, totalTop, 110);
    editAmountTot->SetReadOnly(true);
    editAmountTot->setAlignment(Qt::AlignRight);
    editAmountTot->setFocusPolicy(Qt::NoFocus);
    editAmountTot->setStyleSheet(QStringLiteral("background: palette(mid);"));

    const int buttonsTop = totalTop + 34;
    auto* btnCopy = new QPushButton(QStringLiteral("Copy Period 1 to All"), Client());
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setGeometry(Scaled(8), Scaled(buttonsTop), Scaled(130), Scaled(25));
    connect(btnCopy, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCopyClick(); }); });
    QPushButton* btnOK = NewDialogButton(Client(), "OK", "btnOK", 226, buttonsTop);
    QPushButton* btnCancel = NewDialogButton(Client(), "Cancel", "btnCancel", 306, buttonsTop);
    QPushButton* btnHelp = NewDialogButton(Client(), "Help", "btnHelp", 386, buttonsTop);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelpContext(HelpContext()); });
    SetCancelButton(btnCancel);
    // Esc, once no box holds a change typed, closes as the close box does:
    // asking first when the budget holds changes.
    SetEscapeCloses(true);
    SetEnterMovesFocus(true);
    SetSwallowLoneAlt(true);
    // FormKeyDown has to see Up and Down before the focused box handles them.
    SetKeyPreview(true);
    SetClientSize(Scaled(470), Scaled(buttonsTop + 34));

    dsGLBudget->OnDataChange = [this](TObject*, TField* field) {
        const std::string name = field ? field->FieldName() : std::string();
        // No field means the record as a whole changed. A new account may turn the normal sign, so
        // each slider is placed again and not only the texts renewed.
        if (!field || name == "GLAccountID") {
            ShowAccount();
            ShowCaption();
            // There is no scale until FormShow sets one, and the record already changes while the
            // constructor opens the table.
            if (SliderScale.Value > 0) PositionSliders();
        } else if (name == "GLYear") {
            ShowCaption();
        }
        if (!field) return;
        for (int i = 0; i < 13; ++i) {
            // A slider follows its amount however it changed, unless the
            // change is that slider's own move.
            if (name != AmountField(i) || sliderWriting_ == i) continue;
            // Without this flag the slider would write its rounded position back over the typed
            // amount: on a scale of 10000, 1234.56 stands at 1235 and would become 1235.00.
            followSliders_ = true;
            TrackBar[i]->setValue(field->IsNull() ? 0 : TrackBarPosition(field->AsCurrency(), SliderScale, AccountType()));
            followSliders_ = false;
        }
    };
    dsGLBudget->OnUpdateData = [this](TObject*) {
        if (tblGLBudget->FieldByName("GLAccountID")->IsNull()) {
            KeepRefusedBox(*editGLAccount);
            throw vovida::EDatabaseError("Field 'Account' must have a value");
        }
    };

    // Opened only now, when the fields, their handlers and the bound controls are in place.
    tblGLBudget->Open();
    if (frmOstrel && !frmOstrel->VOVIDASession1->StrictChangeDetection()) {
        // The accounts are refreshed before the budget, whose lookup fields take their values from
        // them.
        dmLookUps->tblGLAccnt->Refresh();
        tblGLBudget->Refresh();
    }
    if (designedSize.isEmpty()) designedSize = Client()->size();
    // The callback gives the identifier this window holds at a level, 0 for none. It reads
    // tblGLBudget, so the destructor drops openChoice_ before data_.
    openChoice_ = std::make_unique<TOpenAccountChoice>([this](int level) {
        const TField* key = tblGLBudget->Active() ? tblGLBudget->FieldByName(AccountKeyField(level)) : nullptr;
        return key && !key->IsNull() ? key->AsInteger() : 0;
    });
}

// The order matters: the controls outlive this body, being children of the form, so they are cut
// off from the data source before data_ frees it with the table. OnDataChange goes too, because
// its handler uses the form's widgets.
TfrmGLBudgetAccount::~TfrmGLBudgetAccount() {
    openChoice_.reset();
    for (TDBEdit* e : findChildren<TDBEdit*>()) e->SetDataSource(nullptr);
    for (TDBLookupComboBox* box : cboSubAccount) box->SetDataSource(nullptr);
    dsGLBudget->OnDataChange = nullptr;
    data_.reset();
}

// A form that exists but is hidden does not count.
bool TfrmGLBudgetAccount::AnyOpen() {
    for (TForm* form : Application().Forms()) {
        if (qobject_cast<TfrmGLBudgetAccount*>(form) && form->isVisible()) return true;
    }
    return false;
}

int TfrmGLBudgetAccount::AccountType() const {
    const TField* type = tblGLBudget->FieldByName("AccountType");
    return type->IsNull() ? 0 : type->AsInteger();
}

// Also serves as the undo of the two boxes: Esc and the loss of focus call it to bring back what
// the record holds.
void TfrmGLBudgetAccount::ShowAccount() {
    editGLAccount->setText(ScreenText(tblGLBudget->FieldByName("GLAccount")->AsString()));
    editAccountName->setText(ScreenText(tblGLBudget->FieldByName("AccountName")->AsString()));
}

// With year 2007 and an account named Cash the title reads "2007 Budget: Cash"; without a year it
// is "Budget: Cash".
void TfrmGLBudgetAccount::ShowCaption() {
    const TField* year = tblGLBudget->FieldByName("GLYear");
    QString caption = year->IsNull() ? QStringLiteral("Budget") : QStringLiteral("%1 Budget").arg(year->AsInteger());
    const std::string name = tblGLBudget->FieldByName("AccountName")->AsString();
    if (!name.empty()) caption += QStringLiteral(": ") + ScreenText(name);
    setWindowTitle(caption);
}

// Places the handles by the record and the current scale. The flag is held over the whole loop so
// that no move writes an amount.
void TfrmGLBudgetAccount::PositionSliders() {
    const int type = AccountType();
    followSliders_ = true;
    for (int i = 0; i < 13; ++i) {
        const TField* f = tblGLBudget->FieldByName(AmountField(i));
        TrackBar[i]->setValue(f->IsNull() ? 0 : TrackBarPosition(f->AsCurrency(), SliderScale, type));
    }
    followSliders_ = false;
}

void TfrmGLBudgetAccount::SliderStepFromShown(int i, int step) {
    QSlider* slider = TrackBar[static_cast<std::size_t>(i)];
    auto* focused = qobject_cast<TDBEdit*>(QApplication::focusWidget());
    // Whichever bound box of this window has the focus is taken first, not only the one beside
    // this slider.
    if (focused && focused->window() == this &&
        !CheckBoxLeaving([focused] { TakeShownValue(*focused); })) {
        slider->setSliderPosition(slider->value());  // refused: the slider stays
        return;
    }
    // Read after the box has been taken, because that may just have changed this amount.
    const TField* amount = tblGLBudget->FieldByName(AmountField(i));
    const int from = amount->IsNull() ? 0 : TrackBarPosition(amount->AsCurrency(), SliderScale, AccountType());
    slider->setSliderPosition(std::clamp(from + step, slider->minimum(), slider->maximum()));
}

// The scale is chosen from the amounts at showing and is not widened by later typing, so a bigger
// figure leaves its handle at the far end. A largest amount of 9000.00 gives 13500.00 and so a
// scale of 20000.
void TfrmGLBudgetAccount::FormShow() {
    editGLAccount->setFocus();
    ShowAccount();
    ShowCaption();
    // A new record has no amounts to measure, so it gets a fixed scale and its sliders stay at
    // their start.
    if (tblGLBudget->State() == dsInsert) {
        SliderScale = Currency::FromUnits(10000);
        return;
    }
    std::array<std::optional<Currency>, 13> amounts;
    for (int i = 0; i < 13; ++i) {
        const TField* f = tblGLBudget->FieldByName(AmountField(i));
        if (!f->IsNull()) amounts[i] = f->AsCurrency();
    }
    SliderScale = SliderScaleFor(ScaleBase(AccountType(), amounts));
    PositionSliders();
}

// Runs the account picker below the account box and writes the account chosen into the record. key
// is the character that opened it, or 0 for a click, the button or Ctrl+Enter.
void TfrmGLBudgetAccount::OpenAccountPicker(char32_t key) {
    TfrmGLAccountSearch* picker;
    {
        // The block ends the hourglass before the picker runs modally.
        THourGlass wait;
        picker = &TfrmGLAccountSearch::Instance();
        picker->SetBorderStyle(frmOstrel && frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
        picker->setWindowTitle(QStringLiteral("GL Account"));
        const QPoint client = Client()->mapToGlobal(QPoint(0, 0));
        PlaceOnScreen(*picker, client.y() + PopupOffsets[1] + editGLAccount->y() + editGLAccount->height(),
                      client.x() + PopupOffsets[1] + editGLAccount->x());
        picker->SetCallerFilter(std::string());
        // The box with the focus decides whether the picker searches by name or by number.
        picker->SetIndex(editAccountName->hasFocus() ? "AccountName1" : "GLAccount");
        const TField* account = tblGLBudget->FieldByName("GLAccountID");
        picker->SetGLAccountID(account->IsNull() ? 0 : account->AsInteger());
        picker->FirstKey = key;
    }
    if (picker->ShowModal() == mrOk) {
        // Editing starts only once an account is accepted, so a cancelled picker leaves the record
        // unchanged. Writing the key then brings the new number and name into the boxes through
        // OnDataChange.
        if (!Editing(*tblGLBudget)) tblGLBudget->Edit();
        tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(picker->GetGLAccountID());
    }
    // The box the picker was opened from holds the account selected, as
    // entering it by Tab does (the focus comes back to it with the window).
    for (QLineEdit* box : {editGLAccount, static_cast<QLineEdit*>(editAccountName)}) {
        if (focusWidget() == box) box->selectAll();
    }
}

void TfrmGLBudgetAccount::btnGLAccountsClick() {
    TfrmGLAccounts* chart = TfrmGLAccounts::OpenFrom(false);
    if (!chart) return;
    const TField* account = tblGLBudget->FieldByName("GLAccountID");
    // The chart opens on this budget's account, or on its first row when none is chosen or it
    // isn't found.
    if (account->IsNull() || !chart->tblGLAccnt->Locate("GLAccountID", Variant(account->AsInteger()), {})) {
        chart->tblGLAccnt->First();
    }
}

// Overwrites periods 2 to 12 and leaves the opening balance alone. An empty period 1 empties them
// all. Each write moves its slider through OnDataChange.
void TfrmGLBudgetAccount::btnCopyClick() {
    if (!Editing(*tblGLBudget)) tblGLBudget->Edit();
    // Period 1 as its box shows it: a figure typed and left for Cancel is
    // written, with its check, first. Only that box: the record's own checks
    // (an account chosen) belong to its save, not to this copy.
    TakeShownValue(*editAmount[1]);
    const TField* first = tblGLBudget->FieldByName("Amount1");
    for (int n = 2; n <= 12; ++n) {
        TField* f = tblGLBudget->FieldByName("Amount" + std::to_string(n));
        if (first->IsNull()) f->Clear();
        else f->SetAsCurrency(first->AsCurrency());
    }
}

// Remembers the number and name that went with the key just chosen, so that CheckStoredAccounts
// can compare them with the chart at saving. chosen_ holds the number first, then the name.
void TfrmGLBudgetAccount::KeepChosen(int level, const TField& key) {
    const auto at = static_cast<std::size_t>(level);
    // Emptied first, so a cleared key, or one that no list knows, does not keep the texts of the
    // choice before it.
    chosen_[at] = {};
    if (key.IsNull() || key.AsInteger() == 0) return;
    // What the user chose, as this window showed it: the row picked in a
    // sub-account box, or the row of the list the account is shown from.
    // Never the store read again: another copy of the program may have given
    // the identifier to another record since the list was read.
    if (level > 0) {
        const TDBLookupComboBox& box = *cboSubAccount[at - 1];
        const std::vector<std::string>& row = box.KeyRow();  // "SubAccountName;SubAccount"
        // The box's row is used only when it belongs to the new key; when the key was set some
        // other way, the list is looked up below.
        if (row.size() >= 2 && VarSameValue(box.KeyValue(), key.AsVariant())) {
            chosen_[at] = {row[1], row[0]};
            return;
        }
    }
    TVOVIDATable* const lists[4] = {dmLookUps->tblGLAccnt, dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2,
                                    dmLookUps->tblGLAcSub3};
    // The fields are asked for number first, to match the order of the loop that fills chosen_.
    const Variant shown = lists[at]->Lookup(AccountIDField(level), Variant(key.AsInteger()),
                                            level == 0 ? "GLAccount;AccountName" : "SubAccount;SubAccountName");
    if (!shown.IsArray()) return;
    for (int i = 0; i < 2; ++i) {
        const Variant value = shown.Element(i);
        (i == 0 ? chosen_[at].first : chosen_[at].second) = value.IsClear() ? std::string() : value.AsString();
    }
}

// Checks the account, then the sub-accounts in order, and stops at the first that is gone. That
// key is cleared, the focus goes to its box and the save is refused by the exception.
void TfrmGLBudgetAccount::CheckStoredAccounts() {
    for (int level = 0; level < 4; ++level) {
        TField* key = tblGLBudget->FieldByName(AccountKeyField(level));
        // An empty sub-account, null or 0, is allowed; an empty account is left to OnUpdateData.
        if (key->IsNull() || (level > 0 && key->AsInteger() == 0)) continue;
        const auto& [number, name] = chosen_[static_cast<std::size_t>(level)];
        // The message must be a string of its own: clearing the key below runs KeepChosen, which
        // empties the pair that number and name refer to.
        const std::string gone = ChosenAccountGone(level, key->AsInteger(), number, name);
        if (gone.empty()) continue;
        // The lists show the chart as stored now, and the choice goes, to be
        // made again from them.
        dmLookUps->RereadAccounts();
        key->Clear();
        if (level == 0) KeepRefusedBox(*editGLAccount);
        else cboSubAccount[static_cast<std::size_t>(level - 1)]->setFocus();
        throw vovida::EDatabaseError(gone + (level == 0 ? "...\nSelect the account again."
                                                        : "...\nSelect the subaccount again."));
    }
}

void TfrmGLBudgetAccount::CheckEntries() {
    CheckStoredAccounts();
    const int type = AccountType();
    const TField* opening = tblGLBudget->FieldByName("OpeningBal");
    // Any amount other than zero is refused outright here, unlike the sign check below, which the
    // user may overrule.
    if ((type == 3 || type == 4) && !opening->IsNull() && opening->AsCurrency().Value != 0) {
        KeepRefusedBox(*editAmount[0]);
        throw vovida::EDatabaseError("Opening balance should not be entered for revenue or expense accounts");
    }
    const bool debit = DebitNormal(type);
    for (int i = 0; i < 13; ++i) {
        const TField* f = tblGLBudget->FieldByName(AmountField(i));
        // Null and zero pass for both kinds of account. For a debit account -50.00 brings up the
        // warning, for a credit account 50.00 does.
        if (f->IsNull() || (debit ? f->AsCurrency().Value >= 0 : f->AsCurrency().Value <= 0)) continue;
        const QString text = debit ? QStringLiteral("Assets and expenses are normally debits...\nYou have entered a credit.")
                                   : QStringLiteral("Revenues, liabilities, and equity are normally credits (entered as "
                                                    "minus)...\nYou have entered a debit.");
        // One OK accepts the amounts after this one as well, because it leaves the whole check.
        // Any other answer marks the box and aborts the save.
        if (MessageBox(text, QStringLiteral("Warning"), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) == mrOk) return;
        KeepRefusedBox(*editAmount[i]);
        Abort();
    }
}

// Leaves by an exception whenever the save is refused, so callers go on only when the record is
// stored or there was nothing to save.
void TfrmGLBudgetAccount::SaveRecord() {
    if (!Editing(*tblGLBudget)) return;
    RequireAccess(kGLBudgetRight);
    tblGLBudget->UpdateRecord();  // the account must be set ("Field 'Account' must have a value")
    // The check may wait for the user to answer a question, so it is done before the transaction
    // starts holding tables.
    CheckEntries();
    try {
        // The accounts are read again as the record is posted, in a
        // transaction that holds the chart's tables: no other copy deletes,
        // renumbers or recreates them before the row is written.
        InCompanyTransaction(WithChartTables({"GLBudget"}), [this] { tblGLBudget->Post(); });
    } catch (const vovida::EVOVIDAEngineError& error) {
        // Only a duplicate key gets the message below; other engine errors go on to the caller
        // unchanged.
        if (error.ErrorCode != vovida::VOVIDA_KEYVIOL) throw;
        KeepRefusedBox(*editGLAccount);
        throw vovida::EDatabaseError("Budget for this account and year already exists");
    }
    tblGLBudget->FlushBuffers();
    try {
        if (TfrmGLBudget* window = TfrmGLBudget::Find()) {
            TVOVIDAQuery& list = window->Query();
            // Running the query again brings the saved row and its new amounts into the list,
            // which loses its place by it; Locate then looks for the row by its key. The values
            // must follow the order of the fields in kBudgetKey.
            list.Close();
            list.Open();
            auto value = [&](const char* name) { return tblGLBudget->FieldByName(name)->AsVariant(); };
            list.Locate(kBudgetKey, VarArrayOf({value("GLAccountID"), value("SubAccount1ID"), value("SubAccount2ID"),
                                                value("SubAccount3ID"), value("GLYear")}), {});
        }
    } catch (const std::exception&) {
        // The budget row is saved; putting the list on it is a courtesy.
    }
}

void TfrmGLBudgetAccount::btnOKClick() {
    // A refused save throws past Close, so the window stays open with the entries in it.
    SaveRecord();
    Close();
}

void TfrmGLBudgetAccount::btnCancelClick() {
    tblGLBudget->DisableControls();
    // Dropped before Close, so that FormClose finds no changes left to ask about.
    tblGLBudget->Cancel();
    tblGLBudget->EnableControls();
    Close();
}

void TfrmGLBudgetAccount::FormClose(TCloseAction& action) {
    // Saving from the close question takes the same path as OK, with the same checks and refusals.
    CloseRecordWindow(*this, *tblGLBudget, [this] { SaveRecord(); }, action);
}

// Plain Up and Down move between the year and amount boxes like Shift+Tab and Tab. Other controls,
// such as the sub-account lists, keep the arrows for themselves.
void TfrmGLBudgetAccount::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (shift != Qt::NoModifier || (key != Qt::Key_Up && key != Qt::Key_Down)) return;
    QWidget* focused = QApplication::focusWidget();
    bool amountBox = focused == editGLYear;
    for (TDBEdit* e : editAmount) amountBox = amountBox || focused == e;
    if (!amountBox) return;
    focusNextPrevChild(key == Qt::Key_Down);
    // A key of 0 marks it as used, so the box does not act on it as well.
    key = 0;
}

// Watches the two account boxes and the three sub-account boxes. Returning true keeps the event
// from the box, which is how the account texts stay free of typing.
bool TfrmGLBudgetAccount::eventFilter(QObject* watched, QEvent* event) {
    const bool accountBox = watched == editGLAccount || watched == editAccountName;
    if (accountBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            RunGuarded([this] {
                if (!Editing(*tblGLBudget)) tblGLBudget->Edit();
                tblGLBudget->FieldByName("GLAccountID")->Clear();
            });
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            ShowAccount();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            RunGuarded([this] { OpenAccountPicker(0); });
            return true;
        }
        const QString text = key->text();
        // Codes up to 27 cover Tab, Enter and Esc, which must not open the picker. Any other
        // character does, a space included, and is passed on as the first one of the search.
        if (!text.isEmpty() && text.at(0).unicode() > 27 && !(key->modifiers() & Qt::ControlModifier)) {
            const char32_t typed = text.toUcs4().value(0);
            RunGuarded([this, typed] { OpenAccountPicker(typed); });
            return true;
        }
    }
    if (accountBox && event->type() == QEvent::MouseButtonPress) {
        // The focus is set before the picker opens, because the picker takes its search column
        // from the focused box.
        static_cast<QWidget*>(watched)->setFocus();
        RunGuarded([this] { OpenAccountPicker(0); });
        return true;
    }
    // Not swallowed: the box still gets the event and handles its own loss of focus.
    if (accountBox && event->type() == QEvent::FocusOut) ShowAccount();
    for (int level = 0; level < 3; ++level) {
        if (watched == cboSubAccount[level] && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Delete sets the sub-account to null, which the checks at saving accept as no
            // sub-account.
            RunGuarded([this, level] {
                if (!Editing(*tblGLBudget)) tblGLBudget->Edit();
                tblGLBudget->FieldByName("SubAccount" + std::to_string(level + 1) + "ID")->Clear();
            });
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

}  // namespace ostrel
