/*
 * Builds and runs two dialogs that each edit one record, an account or a sub-account, on a shared
 * frame with shared box builders and one posting helper. A save goes through SaveRecord to
 * PostRecord, whose Post brings up the required-field checks and the before-post handler. That
 * handler gives a new record its identifier and, for accounts, refuses a change of type that would
 * move posted balances. After a save the chart window, if open, is put on the record. The controls
 * must let go of their data source before the tables are freed.
 */
#include "ledger/gl_account_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companydb/lookups_module.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/kept_text.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

// Answers false as well when there is no main form to ask for its session.
bool StrictChangeDetection() { return frmOstrel && frmOstrel->VOVIDASession1->StrictChangeDetection(); }

// Gives null when the chart isn't open, so each caller has to test the result.
TfrmGLAccounts* ChartWindow() {
    return qobject_cast<TfrmGLAccounts*>(Application().FindForm(QStringLiteral("frmGLAccounts")));
}

// The designed client size of each dialog kind, restored by a double-click on
// its button panel.
QSize accountDesigned;
QSize subAccountDesigned;

// The dialogs' common frame: the "General" page, the button panel with OK,
// Cancel and Help, Enter moving to the next control.
constexpr int kAccountHelpContext = 310;

// Holds plain pointers for the caller's use; the widgets belong to their Qt parents.
struct TDialogFrame {
    QTabWidget* pages;
    QWidget* general;
    QWidget* panel;  // the button strip
    QAbstractButton* ok;
    QAbstractButton* cancel;
};

// width, height and pageHeight arrive already scaled, while the fixed distances are scaled here.
// Help is connected here; OK and Cancel are left to each dialog, since what they do differs.
TDialogFrame MakeFrame(TForm& form, int width, int height, int pageHeight) {
    form.SetKeyPreview(true);
    form.SetEnterMovesFocus(true);
    form.SetHelpContext(kAccountHelpContext);
    form.SetClientSize(width, height);
    auto* pages = new QTabWidget(form.Client());
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->setGeometry(TForm::Scaled(4), TForm::Scaled(4), width - TForm::Scaled(8), pageHeight);
    // Made without a parent, because addTab hands the page to the tab control.
    auto* general = new QWidget();
    pages->addTab(general, QStringLiteral("General"));
    auto* panel = new QWidget(form.Client());
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setGeometry(0, height - TForm::Scaled(36), width, TForm::Scaled(36));
    // right is the distance from the panel's right edge to the button's left side. OK at 243 with
    // width 75 ends 168 from the edge, 5 before Cancel begins at 163, and Help ends 8 from the
    // edge.
    auto button = [&](const QString& caption, const char* name, int right) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(width - TForm::Scaled(right), TForm::Scaled(6), TForm::Scaled(75), TForm::Scaled(25));
        return b;
    };
    QPushButton* ok = button(QStringLiteral("OK"), "btnOK", 243);
    QPushButton* cancel = button(QStringLiteral("Cancel"), "btnCancel", 163);
    QPushButton* help = button(QStringLiteral("Help"), "btnHelp", 83);
    QObject::connect(help, &QPushButton::clicked, &form, [] { ShowHelpContext(kAccountHelpContext); });
    form.SetCancelButton(cancel);
    // Esc, once no box holds a change typed, closes as the close box does:
    // asking first when the record holds changes.
    form.SetEscapeCloses(true);
    return {pages, general, panel, ok, cancel};
}

// Widens the dialog so that control, on the General page, ends a designed 4
// pixels inside the page; the buttons keep their places from the right.
void WidenToHold(TForm& form, const TDialogFrame& frame, const QWidget& control) {
    // The page lies inside the tab control's frame of 2 pixels a side.
    const int pageWidth = frame.pages->width() - 4;
    // QRect's right() is the last pixel inside, hence the + 1. At scale 1 and a dialog width of
    // 360 the page is 348 wide. A check box at 232 with width 120 ends at 352, so extra = 352 + 4
    // - 348 = 8.
    const int extra = control.geometry().right() + 1 + TForm::Scaled(4) - pageWidth;
    // A control that already fits changes nothing; the dialog is never made narrower here.
    if (extra <= 0) return;
    // The panel lies along the bottom edge, so its lower end is the client height. This must be
    // read before the panel is resized below, as must its width.
    form.SetClientSize(frame.panel->width() + extra, frame.panel->geometry().bottom() + 1);
    frame.pages->resize(frame.pages->width() + extra, frame.pages->height());
    frame.panel->resize(frame.panel->width() + extra, frame.panel->height());
    for (QWidget* button : frame.panel->findChildren<QPushButton*>()) button->move(button->x() + extra, button->y());
}

// Position and width are given unscaled and scaled here. Label and box share top, with the label
// set 3 lower to line up with the text.
TDBEdit* MakeEdit(QWidget* page, TDataSource* source, const QString& caption, const char* name, const char* field,
                  int top, int width, int maxLength) {
    auto* label = new QLabel(caption, page);
    label->setGeometry(TForm::Scaled(8), TForm::Scaled(top + 3), TForm::Scaled(104), TForm::Scaled(17));
    auto* edit = new TDBEdit(page);
    edit->setObjectName(QLatin1String(name));
    edit->SetDataSource(source);
    edit->SetDataField(field);
    edit->setMaxLength(maxLength);
    QFont bold = edit->font();
    bold.setBold(true);
    edit->setFont(bold);
    edit->setGeometry(TForm::Scaled(114), TForm::Scaled(top), TForm::Scaled(width), TForm::Scaled(21));
    return edit;
}

TDBCheckBox* MakeCheck(QWidget* page, TDataSource* source, const QString& caption, const char* name,
                       const char* field, int left, int top, int width) {
    auto* check = new TDBCheckBox(caption, page);
    check->setObjectName(QLatin1String(name));
    check->SetDataSource(source);
    check->SetDataField(field);
    // FitWidth gets the designed width along with the control, so the box may come out wider than
    // designed; WidenToHold makes room for that.
    check->setGeometry(TForm::Scaled(left), TForm::Scaled(top), TForm::FitWidth(*check, TForm::Scaled(width)),
                       TForm::Scaled(20));
    return check;
}

// A required text field left empty: shows the General page, focuses the edit
// and refuses the post.
void RequireText(TDataSet& table, const char* field, QTabWidget* pages, QWidget* edit, const char* caption) {
    // A null and an empty text both count as missing. The page is changed before the box is
    // marked, since a box on a hidden page couldn't take the focus.
    TField* f = table.FieldByName(field);
    if (!f->IsNull() && !f->AsString().empty()) return;
    pages->setCurrentIndex(0);
    KeepRefusedBox(*edit);
    throw vovida::EDatabaseError(std::string("Field '") + caption + "' must have a value");
}

// Posts a record being edited or inserted, in a transaction over tables, and
// brings it to disk; a duplicate key becomes uniqueMessage with the number
// edit focused. The windows that offer accounts and sub-accounts then show
// the record as saved.
void PostRecord(TVOVIDATable& table, const std::vector<std::string>& tables, QTabWidget* pages, QWidget* numberEdit,
                const char* uniqueMessage) {
    // A record that is only being looked at has nothing to post, so OK on an unchanged record
    // passes straight through.
    if (!Editing(table)) return;
    try {
        InCompanyTransaction(tables, [&] { table.Post(); });
    } catch (const vovida::EVOVIDAEngineError& error) {
        // Only a key violation is reworded; each other engine error goes on unchanged. The record
        // stays in editing, so the user can correct the number and try again.
        if (error.ErrorCode != vovida::VOVIDA_KEYVIOL) throw;
        pages->setCurrentIndex(0);
        KeepRefusedBox(*numberEdit);
        throw vovida::EDatabaseError(uniqueMessage);
    }
    // Reached only after a successful post. The lookups are reread last, so they pick up the
    // record as written, and are skipped when the module doesn't exist.
    table.FlushBuffers();
    if (dmLookUps) dmLookUps->RereadAccounts();
}

}  // namespace

// Types 3 and 4, Revenue and Expense, form one side, and the other types form the second. So 1 and
// 5 are on the same side, while 1 and 4 aren't.
bool SameSideOfTheBooks(int accountType, int otherType) {
    auto incomeStatement = [](int type) { return type == 3 || type == 4; };
    return incomeStatement(accountType) == incomeStatement(otherType);
}

namespace {

// Whether a statement on the company gives a row.
bool AnyRow(const std::string& select) {
    // The statement is run as it stands, so callers build it from numbers and fixed text only.
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryAnyRow", {select}));
    query->Open();
    return !query->IsEmpty();
}

}  // namespace

// Looks for history entries first and reads the yearly amounts only when there are none. Either
// one is enough to count as posted.
bool HasPostedHistory(std::int32_t accountID) {
    const std::string id = std::to_string(accountID);
    if (AnyRow("SELECT GLAccountID FROM GLHist WHERE GLAccountID = " + id + " TOP 1")) return true;
    // Amounts are stored to four decimals; what lies below that is no amount.
    std::string amounts = "ABS(COALESCE(OpeningBal,0)) > 0.0000001";
    // Adds the twelve period amounts to the opening balance, thirteen conditions in all. COALESCE
    // makes an empty amount count as 0, and ABS lets a negative amount count like a positive one.
    for (int p = 1; p <= 12; ++p) amounts += " OR ABS(COALESCE(Amount" + std::to_string(p) + ",0)) > 0.0000001";
    return AnyRow("SELECT GLAccountID FROM GLActual WHERE GLAccountID = " + id + " AND (" + amounts + ") TOP 1");
}

// An empty result means the change is allowed. Asset to Equity passes without a look at the
// history; Asset to Expense is refused once the account has any.
std::string AccountTypeChangeRefusal(std::int32_t accountID, int newType) {
    // Level 0 is the table of main accounts. The stored record is compared, not the one in the
    // dialog, because that one already carries the new type.
    const std::optional<TStoredAccount> stored = ReadStoredAccount(0, accountID);
    if (!stored) return {};
    const int storedType = stored->AccountType;
    // A stored type of 0 means none was chosen yet, so any type may be set.
    if (storedType == newType || storedType == 0 || SameSideOfTheBooks(storedType, newType)) return {};
    // The history is queried last, only for a change that crosses the two sides.
    if (!HasPostedHistory(accountID)) return {};
    return "Unable to change the type of '" + vovida::AnsiToUtf8(stored->Number) + ": " +
           vovida::AnsiToUtf8(stored->Name) + "' from " + AccountTypeName(storedType) + " to " +
           AccountTypeName(newType) +
           "...\nPosted history exists for this account. An Asset, Liability or Equity account cannot become a "
           "Revenue or Expense account once it has been posted to, nor the reverse: its balance would move between "
           "the Balance Sheet and the Income Statement.\n\nTo move the balance, enter a JV from this account to "
           "an account of type " +
           AccountTypeName(newType) + ".";
}

// ---------------------------------------------------------------------------
// One account

TfrmGLAccount::TfrmGLAccount() : TForm(QStringLiteral("frmGLAccount")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("Account"));
    tblGLAccnt = NewAccountTable(data_.get(), "tblGLAccnt", "GLAccnt.DAT", "", false,
                                 {"GLAccountID", "GLAccount", "AccountName", "Notes", "AccountType",
                                  "RetainedEarnings", "Suspended"});
    // The handlers are set before Open at the end of the constructor, so they are in place for the
    // first record loaded.
    tblGLAccnt->OnEditError = EditError;
    tblGLAccnt->BeforePost = [this](TDataSet*) { tblGLAccntBeforePost(); };
    tblGLAccnt->OnNewRecord = [this](TDataSet*) { tblGLAccntNewRecord(); };
    dsGLAccnt = new TDataSource(data_.get());
    dsGLAccnt->SetName("dsGLAccnt");
    dsGLAccnt->SetDataSet(tblGLAccnt);

    const int width = Scaled(360);
    const int height = Scaled(300);
    TDialogFrame frame = MakeFrame(*this, width, height, height - Scaled(44));
    PageControl1 = frame.pages;
    btnOK = frame.ok;
    btnCancel = frame.cancel;
    QWidget* general = frame.general;
    editGLAccount = MakeEdit(general, dsGLAccnt, QStringLiteral("Account no.:"), "editGLAccount", "GLAccount", 10,
                             90, 10);
    chkSuspended = MakeCheck(general, dsGLAccnt, QStringLiteral("Suspended"), "chkSuspended", "Suspended", 232, 10,
                             100);
    chkSuspended->setToolTip(QStringLiteral("Check here to prevent further transactions from being entered"));
    editAccountName = MakeEdit(general, dsGLAccnt, QStringLiteral("Name:"), "editAccountName", "AccountName", 38,
                               200, 50);
    radioAccountType = new TDBRadioGroup(QStringLiteral("Type"), general);
    radioAccountType->setObjectName(QStringLiteral("radioAccountType"));
    radioAccountType->SetItems({"Asset", "Liability", "Revenue", "Expense", "Equity"});
    // The values pair with the captions by position and are what is stored in AccountType. Other
    // code here tests for 3, 4 and 5, so a caption can't be moved without its value.
    radioAccountType->SetValues({"1", "2", "3", "4", "5"});
    radioAccountType->SetDataSource(dsGLAccnt);
    radioAccountType->SetDataField("AccountType");
    radioAccountType->setGeometry(Scaled(114), Scaled(66), Scaled(110), Scaled(150));
    chkRetainedEarnings = MakeCheck(general, dsGLAccnt, QStringLiteral("Retained Earnings"), "chkRetainedEarnings",
                                    "RetainedEarnings", 232, 196, 120);
    // Comes before the Notes page is built, because the memo takes its width from the panel after
    // any widening.
    WidenToHold(*this, frame, *chkRetainedEarnings);
    auto* notes = new QWidget();
    PageControl1->addTab(notes, QStringLiteral("Notes"));
    memoNotes = new TDBMemo(notes);
    memoNotes->setObjectName(QStringLiteral("memoNotes"));
    memoNotes->SetDataSource(dsGLAccnt);
    memoNotes->SetDataField("Notes");
    memoNotes->setGeometry(Scaled(4), Scaled(4), frame.panel->width() - Scaled(20), height - Scaled(84));

    // A null field stands for the whole record, as when another one is loaded. Changes to other
    // fields, such as Notes, alter neither the title nor the Retained Earnings box.
    dsGLAccnt->OnDataChange = [this](TObject*, TField* field) {
        if (!field || field->FieldName() == "AccountName") dsGLAccntDataChange();
        if (!field || field->FieldName() == "AccountType") dsGLAccntDataChange();
    };
    dsGLAccnt->OnUpdateData = [this](TObject*) { dsGLAccntUpdateData(); };
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });

    // Numbers and names find accounts: a character kept as "?" would make
    // one the same as any other typed with such characters.
    tblGLAccnt->AfterOpen = [this](TDataSet*) {
        KeepTypedTextExactly(*editGLAccount, "Account no.");
        KeepTypedTextExactly(*editAccountName, "Account Name");
    };
    tblGLAccnt->Open();
    // With strict change detection off, the table is read again, so the dialog starts from what is
    // stored.
    if (!StrictChangeDetection()) tblGLAccnt->Refresh();
    // The first dialog made records the size, after any widening; later ones leave it alone.
    if (accountDesigned.isEmpty()) accountDesigned = QSize(frame.panel->width(), frame.panel->geometry().bottom() + 1);
}

// The widgets are destroyed after this body, in the base class, when the data source is already
// gone. They are therefore detached first, and only then is the component that owns table and
// source freed.
TfrmGLAccount::~TfrmGLAccount() {
    for (TDBEdit* e : findChildren<TDBEdit*>()) e->SetDataSource(nullptr);
    for (TDBCheckBox* c : findChildren<TDBCheckBox*>()) c->SetDataSource(nullptr);
    radioAccountType->SetDataSource(nullptr);
    memoNotes->SetDataSource(nullptr);
    data_.reset();
}

void TfrmGLAccount::FormShow() {
    PageControl1->setCurrentIndex(0);
    editGLAccount->setFocus();
    // Kept for ShowStatementTip, which compares it with the number at closing. For a new record it
    // is empty.
    GLAccountAtShow = tblGLAccnt->FieldByName("GLAccount")->AsString();
}

// Keeps the title and the Retained Earnings box in step with the record. That box can be used only
// for type 5, Equity; for another type it is disabled and, during editing, unticked.
void TfrmGLAccount::dsGLAccntDataChange() {
    if (!tblGLAccnt->Active()) return;
    TField* name = tblGLAccnt->FieldByName("AccountName");
    if (tblGLAccnt->State() == dsInsert && (name->IsNull() || name->AsString().empty())) {
        setWindowTitle(QStringLiteral("New Account"));
    } else {
        setWindowTitle(QString::fromStdString(name->AsUtf8()));
    }
    TField* type = tblGLAccnt->FieldByName("AccountType");
    const bool equity = !type->IsNull() && type->AsInteger() == 5;
    TField* retained = tblGLAccnt->FieldByName("RetainedEarnings");
    // Only a ticked box is cleared, so that loading a new record changes nothing.
    if (!equity && Editing(*tblGLAccnt) && !retained->IsNull() && retained->AsBoolean()) {
        // This changes RetainedEarnings, a field the data-change handler doesn't react to, so the
        // method doesn't call itself again.
        retained->SetAsBoolean(false);
    }
    chkRetainedEarnings->setEnabled(equity);
}

// Checks number, name and type in this order and stops at the first one missing, so the user sees
// one message with the focus on its control.
void TfrmGLAccount::dsGLAccntUpdateData() {
    RequireText(*tblGLAccnt, "GLAccount", PageControl1, editGLAccount, "Account no.");
    RequireText(*tblGLAccnt, "AccountName", PageControl1, editAccountName, "Account Name");
    TField* type = tblGLAccnt->FieldByName("AccountType");
    if (type->IsNull() || type->AsInteger() == 0) {
        PageControl1->setCurrentIndex(0);
        radioAccountType->setFocus();
        throw vovida::EDatabaseError("Field 'Account Type' must have a value");
    }
}

// An edited record is checked for a forbidden change of type; a new one gets its identifier. The
// exception leaves the record in editing with the radio buttons focused.
void TfrmGLAccount::tblGLAccntBeforePost() {
    if (tblGLAccnt->State() == dsEdit) {
        // The type as stored, and the history as stored: another copy of the
        // program may have posted to the account since this dialog read it.
        const TField* type = tblGLAccnt->FieldByName("AccountType");
        // An empty type is passed as 0, which counts as a type outside Revenue and Expense.
        const std::string refusal = AccountTypeChangeRefusal(tblGLAccnt->FieldByName("GLAccountID")->AsInteger(),
                                                             type->IsNull() ? 0 : type->AsInteger());
        if (refusal.empty()) return;
        PageControl1->setCurrentIndex(0);
        radioAccountType->setFocus();
        throw vovida::EDatabaseError(refusal);
    }
    if (tblGLAccnt->State() != dsInsert) return;
    // The identifier is taken only at the moment of posting, so a new record that is given up uses
    // none.
    tblGLAccnt->FieldByName("GLAccountID")->SetAsInteger(NewAccountIdentifier(0));
}

// Gives both flags a definite value, so a new record doesn't carry nulls in them.
void TfrmGLAccount::tblGLAccntNewRecord() {
    tblGLAccnt->FieldByName("Suspended")->SetAsBoolean(false);
    tblGLAccnt->FieldByName("RetainedEarnings")->SetAsBoolean(false);
}

// Rights are checked before anything is written. A refusal or failed post leaves by exception, so
// callers may take a normal return as saved.
void TfrmGLAccount::SaveRecord() {
    RequireAccess(kGLAccountsRight);
    // The type change is checked (tblGLAccntBeforePost) against posted
    // history that no other copy can add to until the account is written.
    PostRecord(*tblGLAccnt, {"GLAccnt", "GLActual", "GLHist"}, PageControl1, editGLAccount,
               "Account no. and Name must be unique");
    try {
        if (TfrmGLAccounts* chart = ChartWindow()) {
            // A filtered chart is read again before the search, since the edit may have changed
            // which accounts the filter lets through.
            if (chart->tblGLAccnt->Filtered()) chart->tblGLAccnt->Refresh();
            chart->tblGLAccnt->Locate("GLAccountID", tblGLAccnt->FieldByName("GLAccountID")->AsVariant(), {});
        }
    } catch (const std::exception&) {
        // Putting the chart on the saved account is a courtesy; the account is saved.
    }
}

// When SaveRecord raises, Close isn't reached and the dialog stays open with what was typed.
void TfrmGLAccount::btnOKClick() {
    SaveRecord();
    Close();
}

void TfrmGLAccount::btnCancelClick() {
    // The controls are switched off while the changes are dropped, so they don't show the steps in
    // between.
    tblGLAccnt->DisableControls();
    tblGLAccnt->Cancel();
    tblGLAccnt->EnableControls();
    // Set before Close, because FormClose reads it when deciding on the statement tip.
    Cancelled = true;
    Close();
}

void TfrmGLAccount::Panel2DblClick() { SetClientSize(accountDesigned.width(), accountDesigned.height()); }

void TfrmGLAccount::FormClose(TCloseAction& action) {
    // A record left without saving (an untouched new one, or No to the
    // question) counts as cancelled: no statement tip follows.
    const bool wasEditing = Editing(*tblGLAccnt);
    // Becomes true only after SaveRecord has returned, so a save that raised doesn't count.
    // Together with wasEditing it tells a dropped record from one that had nothing to save.
    bool saved = false;
    CloseRecordWindow(*this, *tblGLAccnt, [this, &saved] { SaveRecord(); saved = true; }, action);
    if (wasEditing && !saved && action == caFree) Cancelled = true;
    // caFree means the window really goes; when the user stays in the dialog, no tip is shown.
    if (action == caFree) ShowStatementTip();
}

void TfrmGLAccount::ShowStatementTip() {
    TfrmGLAccounts* chart = ChartWindow();
    if (!chart || chart->StatementTipShown || Cancelled || !tblGLAccnt->Active()) return;
    // An unchanged number needs no tip. Editing only the name of account 4000 therefore shows
    // nothing, while renumbering it to 4010 does.
    if (tblGLAccnt->IsEmpty() || tblGLAccnt->FieldByName("GLAccount")->AsString() == GLAccountAtShow) return;
    TVOVIDAQuery statements(nullptr);
    statements.SetSessionName("MySession");
    statements.SetDatabaseName("MyDatabase");
    statements.SQL().Add("SELECT StmtID FROM FStmt TOP 1");
    statements.Open();
    if (!statements.IsEmpty()) {
        MessageDlg(QStringLiteral("Tip: Remember to update any custom financial statements for new or changed "
                                  "account numbers.\n\nYou can use AutoCreate to recreate statements with the "
                                  "latest accounts\nor you can modify more complex statements."),
                   TMsgDlgType::mtInformation, mbOK);
    }
    // Set even when no statement exists, so the query runs at most once for each chart window. The
    // flag lives on that window and starts anew with the next one.
    chart->StatementTipShown = true;
}

// ---------------------------------------------------------------------------
// One sub-account

TfrmGLAccountSub::TfrmGLAccountSub()
    : TForm(QStringLiteral("frmGLAccountSub")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("Subaccount"));
    // The table name is only a starting value: the table isn't opened here, and OpenLevel sets the
    // one for the level wanted.
    tblGLAcSub = NewAccountTable(data_.get(), "tblGLAcSub", "GLAcSub1.DAT", "", false,
                                 {"SubAccountID", "SubAccount", "SubAccountName", "Suspended"});
    tblGLAcSub->OnEditError = EditError;
    tblGLAcSub->BeforePost = [this](TDataSet*) { tblGLAcSubBeforePost(); };
    tblGLAcSub->OnNewRecord = [this](TDataSet*) { tblGLAcSub->FieldByName("Suspended")->SetAsBoolean(false); };
    dsGLAcSub = new TDataSource(data_.get());
    dsGLAcSub->SetName("dsGLAcSub");
    dsGLAcSub->SetDataSet(tblGLAcSub);

    const int width = static_cast<int>(320 * ScreenScale);
    const int height = static_cast<int>(200 * ScreenScale);
    TDialogFrame frame = MakeFrame(*this, width, height, height - Scaled(44));
    PageControl1 = frame.pages;
    btnOK = frame.ok;
    btnCancel = frame.cancel;
    QWidget* general = frame.general;
    // A sub-account number holds at most 5 characters and its name 12, against 10 and 50 for an
    // account.
    editSubAccount = MakeEdit(general, dsGLAcSub, QStringLiteral("Subaccount no.:"), "editSubAccount", "SubAccount",
                              10, 50, 5);
    chkSuspended = MakeCheck(general, dsGLAcSub, QStringLiteral("Suspended"), "chkSuspended", "Suspended", 200, 10,
                             96);
    chkSuspended->setToolTip(QStringLiteral("Check here to prevent further transactions from being entered"));
    editSubAccountName = MakeEdit(general, dsGLAcSub, QStringLiteral("Name:"), "editSubAccountName", "SubAccountName",
                                  38, 110, 12);
    auto* note = new QLabel(QStringLiteral("MainAccountNo-Sub1-Sub2-Sub3 is an optional way to add branch, "
                                           "department, etc. to the account no. Example 4000-10-1"),
                            general);
    note->setWordWrap(true);
    note->setGeometry(Scaled(8), Scaled(68), width - Scaled(28), Scaled(48));

    // The chart window opens the table of the sub-account's level.
    tblGLAcSub->AfterOpen = [this](TDataSet*) {
        KeepTypedTextExactly(*editSubAccount, "Subaccount no.");
        KeepTypedTextExactly(*editSubAccountName, "Subaccount Name");
    };
    // There is no type to watch here, so each change just refreshes the title.
    dsGLAcSub->OnDataChange = [this](TObject*, TField*) { dsGLAcSubDataChange(); };
    dsGLAcSub->OnUpdateData = [this](TObject*) { dsGLAcSubUpdateData(); };
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    if (subAccountDesigned.isEmpty()) subAccountDesigned = Client()->size();
}

// Detaches the controls before the table and source are freed, in the same order as the account
// dialog.
TfrmGLAccountSub::~TfrmGLAccountSub() {
    for (TDBEdit* e : findChildren<TDBEdit*>()) e->SetDataSource(nullptr);
    chkSuspended->SetDataSource(nullptr);
    data_.reset();
}

void TfrmGLAccountSub::FormShow() {
    PageControl1->setCurrentIndex(0);
    editSubAccount->setFocus();
}

// A new record is titled "New Subaccount" until a name is entered; after that the title follows
// the name.
void TfrmGLAccountSub::dsGLAcSubDataChange() {
    if (!tblGLAcSub->Active()) return;
    TField* name = tblGLAcSub->FieldByName("SubAccountName");
    if (tblGLAcSub->State() == dsInsert && (name->IsNull() || name->AsString().empty())) {
        setWindowTitle(QStringLiteral("New Subaccount"));
    } else {
        setWindowTitle(QString::fromStdString(name->AsUtf8()));
    }
}

void TfrmGLAccountSub::dsGLAcSubUpdateData() {
    RequireText(*tblGLAcSub, "SubAccount", PageControl1, editSubAccount, "Subaccount no.");
    RequireText(*tblGLAcSub, "SubAccountName", PageControl1, editSubAccountName, "Subaccount Name");
}

// Must be called before a record is edited or added. The level chooses the table and later also
// the identifier and the transaction's table, so level_ and the table name have to change
// together. The table is closed first, since its name changes while it is closed.
void TfrmGLAccountSub::OpenLevel(int level) {
    level_ = level;
    tblGLAcSub->Close();
    tblGLAcSub->SetTableName(AccountTable(level));
    tblGLAcSub->Open();
}

void TfrmGLAccountSub::tblGLAcSubBeforePost() {
    // Only a new record needs an identifier; an edited one keeps its own, and no rule on types
    // applies to sub-accounts.
    if (tblGLAcSub->State() != dsInsert) return;
    tblGLAcSub->FieldByName("SubAccountID")->SetAsInteger(NewAccountIdentifier(level_));
}

void TfrmGLAccountSub::SaveRecord() {
    RequireAccess(kGLAccountsRight);
    // The transaction covers just the table of this level, as no posted history is consulted.
    PostRecord(*tblGLAcSub, {AccountTable(level_)}, PageControl1, editSubAccount,
               "Subaccount no. and Name must be unique");
    try {
        TfrmGLAccounts* chart = ChartWindow();
        // The chart may be showing another level. An identifier from level 2 would then find a
        // different record in the table of level 1, so the table names must agree first.
        if (chart && chart->tblGLAcSub->TableName() == tblGLAcSub->TableName()) {
            chart->tblGLAcSub->Refresh();
            chart->tblGLAcSub->Locate("SubAccountID", tblGLAcSub->FieldByName("SubAccountID")->AsVariant(), {});
        }
    } catch (const std::exception&) {
        // A courtesy, as for accounts.
    }
}

// As with accounts, a refused save keeps the dialog open.
void TfrmGLAccountSub::btnOKClick() {
    SaveRecord();
    Close();
}

void TfrmGLAccountSub::btnCancelClick() {
    tblGLAcSub->DisableControls();
    // After this the table is no longer editing, so closing finds no changes to ask about.
    tblGLAcSub->Cancel();
    tblGLAcSub->EnableControls();
    Close();
}

void TfrmGLAccountSub::Panel2DblClick() { SetClientSize(subAccountDesigned.width(), subAccountDesigned.height()); }

void TfrmGLAccountSub::FormClose(TCloseAction& action) {
    // No note is kept of whether the record was saved, because no statement tip follows for
    // sub-accounts.
    CloseRecordWindow(*this, *tblGLAcSub, [this] { SaveRecord(); }, action);
}

}  // namespace ostrel
