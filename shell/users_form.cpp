/*
 * Builds two windows over the Users table: a read-only list, and a record window that adds or
 * changes one user. The list shows the main window's shared table, while each record window opens
 * a table of its own, so an unsaved change stays out of the list. Saving and deleting run in a
 * transaction on Users, and the check that a user with the Security right remains is made inside
 * it, from the table's own events. After OK the shared table is read again and placed on the saved
 * user.
 */
#include "shell/users_form.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <string>

#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "platform/help_service.h"
#include "platform/kept_text.h"
#include "platform/page_control.h"
#include "shell/command_rights.h"
#include "shell/company_session.h"
#include "shell/ostrel_form.h"
#include "shell/shell_windows.h"
#include "shell/window_services.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

// Field names in the form SetRights takes. Banks, BankBook, BankRec and Currencies have no check
// box on the General page, which shows the other five.
const char* const kGeneralRights[9] = {"YourCompany", "Banks",  "BankBook", "BankRec", "Currencies",
                                       "PackRepair",  "Import", "Security", "Purge"};
// The same six fields, in the same order, as the check boxes of the GL page; GLBalances is the one
// captioned "GL Totals".
const char* const kGLRights[6] = {"GLAccounts", "JVs", "GLBudget", "GLReports", "GLBalances", "GLHistory"};

namespace {

constexpr int kHelpContext = 470;
constexpr int kListRows = 12;    // users the list shows at first
constexpr int kTabHeight = 20;   // designed height of the page tabs

// True while a record is changed or being added, that is, while there is something to post or
// cancel.
bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

}  // namespace

// ---------------------------------------------------------------------------
// The list of users

TfrmUsers::TfrmUsers() : TForm(QStringLiteral("frmUsers")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("Security"));
    SetKeyPreview(true);

    // The table belongs to the main window. It is opened here if need be and stays open when this
    // window goes, and moving its current row moves it for all who use it.
    TVOVIDATable* users = frmOstrel->tblUsers;
    if (!users->Active()) users->Open();
    users->OnDeleteError = EditError;
    dsUsers = new TDataSource(data_.get());
    dsUsers->SetName("dsUsers");
    dsUsers->SetDataSet(users);

    // Turns a member handler into a slot. The returned lambda copies the handler, since run's own
    // parameter is gone when the signal fires, and goes through RunGuarded because handlers such
    // as mnuEditClick report failure by throwing.
    auto run = [this](void (TfrmUsers::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, run(&TfrmUsers::mnuExitClick));
    QMenu* records = bar->addMenu(QStringLiteral("&Records"));
    connect(records->addAction(QStringLiteral("&New")), &QAction::triggered, this, run(&TfrmUsers::mnuNewClick));
    connect(records->addAction(QStringLiteral("&Edit")), &QAction::triggered, this, run(&TfrmUsers::mnuEditClick));
    connect(records->addAction(QStringLiteral("&Delete")), &QAction::triggered, this,
            run(&TfrmUsers::mnuDeleteClick));
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QAction* refresh = view->addAction(QStringLiteral("&Refresh"));
    refresh->setShortcut(Qt::Key_F5);
    connect(refresh, &QAction::triggered, this, run(&TfrmUsers::mnuRefreshClick));
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("Security &Help")), &QAction::triggered, this,
            run(&TfrmUsers::mnuSecurityHelpClick));

    Panel1 = new QWidget(Client());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Buttons are 60 wide with a gap of 2, so the left edges go up by 62: 4, 66, 128.
    auto speed = [&](const QString& caption, const char* name, int left, void (TfrmUsers::*handler)()) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setGeometry(Scaled(left), Scaled(2), Scaled(60), Scaled(24));
        // A click leaves the focus in the grid, so the arrow keys and Enter go on working there.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, run(handler));
    };
    speed(QStringLiteral("New"), "btnNew", 4, &TfrmUsers::mnuNewClick);
    speed(QStringLiteral("Edit"), "btnEdit", 66, &TfrmUsers::mnuEditClick);
    speed(QStringLiteral("Delete"), "btnDelete", 128, &TfrmUsers::mnuDeleteClick);

    DBGrid1 = new TDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection});
    TColumn& column = DBGrid1->AddColumn("UserName");
    column.SetTitle({"User", taLeftJustify, false});
    column.SetWidth(static_cast<int>(std::lround(234 * ScreenScale)));
    DBGrid1->SetDataSource(dsUsers);
    DBGrid1->OnDblClick = [this] { RunGuarded([this] { mnuEditClick(); }); };
    DBGrid1->OnKeyPress = [this](char32_t& key) {
        if (key == U'\r') {
            // The key comes by reference; setting it to zero marks Enter as used, so that the grid
            // does not act on it as well.
            key = 0;
            RunGuarded([this] { mnuEditClick(); });
        }
    };
    // With this policy Qt makes the right-click menu from the actions added to the grid below; no
    // menu object is needed.
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (auto [caption, handler] : {std::pair{"New", &TfrmUsers::mnuNewClick},
                                    std::pair{"Edit", &TfrmUsers::mnuEditClick},
                                    std::pair{"Delete", &TfrmUsers::mnuDeleteClick}}) {
        auto* item = new QAction(QLatin1String(caption), DBGrid1);
        connect(item, &QAction::triggered, this, run(handler));
        DBGrid1->addAction(item);
    }

    // The button panel above the grid, which takes the rest of the window.
    Panel1->setFixedHeight(Scaled(28));
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(DBGrid1, 1);
    // At a ScreenScale of 1 this is 1 + 16 + 5 + 234 = 256 pixels. The height set next is
    // provisional: the first FormShow replaces it with one counted in rows.
    const int width = 1 + static_cast<int>(std::lround(16 * ScreenScale)) + 5 + column.Width();
    SetClientSize(width, Panel1->height() + Scaled(200));
}

// The grid is a child widget and is destroyed only after this body, by the base classes. It must
// let go of dsUsers first, because resetting data_ destroys that source.
TfrmUsers::~TfrmUsers() {
    if (DBGrid1) DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

void TfrmUsers::FormShow() {
    if (!shownBefore_) {
        // Room for twelve users below the grid's titles.
        shownBefore_ = true;
        // Measured at the first showing only, so a size the user gives the window later is kept.
        // Panel1DblClick returns to the size stored here.
        designedClient_ = QSize(Client()->width(), Panel1->height() + DBGrid1->HeightForRows(kListRows));
        SetClientSize(designedClient_.width(), designedClient_.height());
    }
    frmOstrel->tblUsers->First();
    DBGrid1->setFocus();
}

// The window refuses to close as long as SecurityAdminExists answers false.
void TfrmUsers::FormCloseQuery(bool& canClose) { canClose = frmOstrel->SecurityAdminExists(); }

// Gives an empty string for a closed table, an empty table and a null name alike; mnuEditClick
// then starts a new user and mnuDeleteClick does nothing. The name is in the table's ANSI bytes,
// so it needs AnsiToUtf8 before it goes into a message.
std::string TfrmUsers::CurrentUserName() const {
    TVOVIDATable* users = frmOstrel->tblUsers;
    if (!users->Active() || users->IsEmpty()) return {};
    TField* name = users->FieldByName("UserName");
    return name->IsNull() ? std::string() : name->AsString();
}

// The right is asked for before the window is made, so a refusal leaves no half-built window
// behind. Insert then puts the new window's own table in insert state, which is what makes the
// later save add a row.
void TfrmUsers::mnuNewClick() {
    RequireAccess(kSecurityRight);
    THourGlass wait;
    auto* user = new TfrmUser();
    user->tblUsers->Insert();
    user->Show();
}

void TfrmUsers::mnuEditClick() {
    RequireAccess(kSecurityRight);
    std::string name = CurrentUserName();
    if (name.empty()) {
        mnuNewClick();
        return;
    }
    THourGlass wait;
    auto* user = new TfrmUser();
    // The user window reads the rows as stored now: the user picked in the
    // list may have been deleted or renamed in another copy of the program,
    // and another user's row is never edited in its place.
    if (!user->tblUsers->Locate("UserName", Variant(name), {}) ||
        user->tblUsers->FieldByName("UserName")->AsString() != name) {
        // The window was never shown and is simply deleted. The shared table is read again before
        // the throw, so the list behind the message no longer offers the row that has gone.
        delete user;
        frmOstrel->tblUsers->Refresh();
        throw vovida::EDatabaseError("User '" + vovida::AnsiToUtf8(name) +
                                     "' no longer exists...\nIt may have been deleted or renamed by another user.");
    }
    user->Show();
}

void TfrmUsers::mnuDeleteClick() {
    RequireAccess(kSecurityRight);
    if (CurrentUserName().empty()) return;
    // In a transaction over Users: the table's before-delete handler checks
    // that another user keeps the Security right with no other copy of the
    // program able to change a row before the delete is written.
    InCompanyTransaction({"Users"}, [] { frmOstrel->tblUsers->Delete(); });
    // Reached only when the transaction ended without an exception, so a refused delete flushes
    // nothing.
    frmOstrel->tblUsers->FlushBuffers();
}

void TfrmUsers::mnuRefreshClick() { frmOstrel->tblUsers->Refresh(); }

void TfrmUsers::mnuSecurityHelpClick() { ShowHelpContext(kHelpContext); }

// Relies on the size FormShow stored when the window was first shown.
void TfrmUsers::Panel1DblClick() { SetClientSize(designedClient_.width(), designedClient_.height()); }

// ---------------------------------------------------------------------------
// One user

TfrmUser::TfrmUser() : TForm(QStringLiteral("frmUser")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    // Owned by data_, like the data source below. Having its own current row and edit state, it
    // lets the list move while a user is being changed here.
    tblUsers = NewCompanyTable(data_.get(), "tblUsers", "Users.DAT");
    tblUsers->OnNewRecord = [this](TDataSet* d) { tblUsersNewRecord(d); };
    tblUsers->BeforePost = [this](TDataSet* d) { tblUsersBeforePost(d); };
    tblUsers->OnEditError = EditError;
    dsUser = new TDataSource(data_.get());
    dsUser->SetName("dsUser");
    dsUser->SetDataSet(tblUsers);
    dsUser->OnDataChange = [this](TObject*, TField*) { dsUserDataChange(); };
    dsUser->OnUpdateData = [this](TObject*) { dsUserUpdateData(); };

    SetClientSize(Scaled(300), Scaled(300));
    PageControl1 = new TPageControl(Client());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->SetTabHeight(Scaled(kTabHeight));  // the designed size follows the screen
    PageControl1->setGeometry(Scaled(4), Scaled(4), Scaled(292), Scaled(252));
    auto* general = new QWidget();
    PageControl1->addTab(general, QStringLiteral("General"));
    auto* gl = new QWidget();
    PageControl1->addTab(gl, QStringLiteral("GL"));

    auto edit = [&](const QString& caption, const char* name, const char* field, int top) {
        auto* text = new QLabel(caption, general);
        text->setGeometry(Scaled(10), Scaled(top), Scaled(80), Scaled(21));
        auto* box = new TDBEdit(general);
        box->setObjectName(QLatin1String(name));
        box->SetDataSource(dsUser);
        box->SetDataField(field);
        box->setGeometry(Scaled(92), Scaled(top), Scaled(180), Scaled(21));
        return box;
    };
    editUserName = edit(QStringLiteral("User Name:"), "editUserName", "UserName", 10);
    editPassword = edit(QStringLiteral("Password:"), "editPassword", "Password", 36);
    editPassword->setEchoMode(QLineEdit::Password);

    struct TRightBox {
        const char* Caption;
        const char* Field;
    };
    auto group = [&](QWidget* page, int top, std::initializer_list<TRightBox> boxes, const char* allName,
                     const char* noneName, void (TfrmUser::*all)(), void (TfrmUser::*none)()) {
        auto* box = new QGroupBox(QStringLiteral("Allow access to"), page);
        // The height makes both groups end at 210: on the General page 66 + 144, on the GL page 10
        // + 200. Six boxes 24 apart start at 20, so the last covers 140 to 160 and still fits.
        box->setGeometry(Scaled(10), Scaled(top), Scaled(266), Scaled(200 - top + 10));
        int y = 20;
        for (const TRightBox& right : boxes) {
            auto* check = new TDBCheckBox(QLatin1String(right.Caption), box);
            // The object name is built from the field name, and tblUsersBeforePost finds the
            // Security box by it as "chkSecurity". Renaming the field or the prefix would make
            // that search come back empty.
            check->setObjectName(QStringLiteral("chk") + QLatin1String(right.Field));
            check->SetDataSource(dsUser);
            check->SetDataField(right.Field);
            check->setGeometry(Scaled(12), Scaled(y), Scaled(150), Scaled(20));
            y += 24;
        }
        auto button = [&](const QString& caption, const char* name, int buttonTop, void (TfrmUser::*handler)()) {
            auto* b = new QPushButton(caption, box);
            b->setObjectName(QLatin1String(name));
            b->setGeometry(Scaled(180), Scaled(buttonTop), Scaled(75), Scaled(25));
            // The handler is copied into the slot, as the lambdas of this constructor and their
            // parameters are gone when the button is clicked.
            connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        };
        button(QStringLiteral("&All"), allName, 20, all);
        button(QStringLiteral("&None"), noneName, 50, none);
    };
    group(general, 66,
          {{"Your Company", "YourCompany"}, {"Pack/Repair", "PackRepair"}, {"Import", "Import"},
           {"Security", "Security"}, {"Purge Old Data", "Purge"}},
          "btnGeneralAll", "btnGeneralNone", &TfrmUser::btnGeneralAllClick, &TfrmUser::btnGeneralNoneClick);
    group(gl, 10,
          {{"GL Accounts", "GLAccounts"}, {"JVs", "JVs"}, {"GL Budget", "GLBudget"}, {"GL Reports", "GLReports"},
           {"GL Totals", "GLBalances"}, {"GL History", "GLHistory"}},
          "btnGLAll", "btnGLNone", &TfrmUser::btnGLAllClick, &TfrmUser::btnGLNoneClick);

    Panel2 = new QWidget(Client());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The pages end at 4 + 252 = 256; after a gap of 4 the panel fills 260 to 300, the bottom of
    // the window.
    Panel2->setGeometry(0, Scaled(260), Scaled(300), Scaled(40));
    auto* ok = new QPushButton(QStringLiteral("&OK"), Panel2);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(Scaled(140), Scaled(7), Scaled(75), Scaled(25));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), Panel2);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(Scaled(220), Scaled(7), Scaled(75), Scaled(25));
    btnOK = ok;
    btnCancel = cancel;
    connect(ok, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    SetCancelButton(cancel);
    // Esc, once no box holds a change typed, closes as the close box does:
    // asking first when the user holds changes.
    SetEscapeCloses(true);

    // Must come before the two calls below, which work on the fields behind the boxes, and after
    // the event handlers are set, so that they take part from the first row on.
    tblUsers->Open();
    RefuseTextTheFieldCantKeep(editUserName, "User Name");
    RefuseTextTheFieldCantKeep(editPassword, "Password");
    // Without strict change detection the rows may be older than what another copy of the program
    // has written. Reading them again is what lets mnuEditClick trust its search for the picked
    // user.
    if (frmOstrel && !frmOstrel->VOVIDASession1->StrictChangeDetection()) tblUsers->Refresh();
    designedClient_ = Client()->size();
}

// Puts the checks on the field's OnSetText, where text from the box arrives. The handler keeps
// pointers to the box and to the caption, so the box must outlive the field and the caption must
// be a literal or live as long; the destructor, which destroys the table before the child widgets,
// keeps to this.
void TfrmUser::RefuseTextTheFieldCantKeep(TDBEdit* box, const char* caption) {
    // The text is never part of the message: it may be a password. The box
    // keeps the focus and the text typed.
    // A text longer than the field is refused by the field itself, naming
    // the box.
    box->Field()->SetDisplayLabel(caption);
    box->Field()->OnSetText = [this, box, caption](TField* sender, const std::string& text) {
        // A character kept as "?" would match every other such character at
        // the login.
        RefuseUnkeptTypedText(*box, text, caption);
        // The table keeps no trailing blanks: a password of blanks alone would
        // be stored as none, and log in with nothing typed.
        if (box == editPassword && !text.empty() && text.find_first_not_of(' ') == std::string::npos) {
            // Three blanks are refused here; an empty text passes, and so does a blank followed by
            // a letter. The name box is not put to this test.
            throw vovida::EDatabaseError(
                "Password must not consist of blanks only: leave it empty for a user without a password");
        }
        // Only a text that passed the checks gets this far; a throw above leaves the field's value
        // as it was.
        sender->SetAsString(text);
    };
}

// Detaches the boxes before data_ destroys their source, as the list window does for its grid.
// They are found by type, so a new data-bound control that is neither a TDBEdit nor a TDBCheckBox
// needs a line of its own here.
TfrmUser::~TfrmUser() {
    const QList<TDBEdit*> edits = findChildren<TDBEdit*>();
    for (TDBEdit* e : edits) e->SetDataSource(nullptr);
    const QList<TDBCheckBox*> checks = findChildren<TDBCheckBox*>();
    for (TDBCheckBox* c : checks) c->SetDataSource(nullptr);
    data_.reset();
}

void TfrmUser::FormShow() {
    PageControl1->setCurrentIndex(0);
    editUserName->setFocus();
}

void TfrmUser::tblUsersNewRecord(TDataSet*) {
    // Goes by the field type and not by the lists of rights, so the rights without a check box,
    // and Boolean fields added later, also start as false.
    for (TField* field : tblUsers->Fields()) {
        if (field->DataType() == ftBoolean) field->SetAsBoolean(false);
    }
}

void TfrmUser::dsUserDataChange() {
    // The data source can report a change while the table is not open, when there are no values to
    // read.
    if (!tblUsers->Active()) return;
    TField* name = tblUsers->FieldByName("UserName");
    TField* password = tblUsers->FieldByName("Password");
    // "New User" stands only while name and password are both null; as soon as either has a value,
    // the title follows the name.
    setWindowTitle(name->IsNull() && password->IsNull() ? QStringLiteral("New User")
                                                        : QString::fromStdString(name->AsUtf8()));
}

// Runs inside Post, and so inside the transaction SaveRecord opens: no other copy of the program
// can change a row between this check and the write. For a new user no row is replaced, and the
// name stays unset.
void TfrmUser::tblUsersBeforePost(TDataSet*) {
    // The row this save replaces is the one read, under its name as stored.
    std::optional<std::string> replaced;
    if (tblUsers->State() == dsEdit) {
        // The field itself already holds the name typed. When ANN is renamed to ANNA, OldValue
        // still gives ANN, the name the stored row is found under.
        const Variant stored = tblUsers->FieldByName("UserName")->OldValue();
        if (!stored.IsClear()) replaced = stored.AsString();
    }
    TField* security = tblUsers->FieldByName("Security");
    // A null Security field counts as not having the right.
    if (!frmOstrel->SecurityAdminRemains(replaced, !security->IsNull() && security->AsBoolean())) {
        PageControl1->setCurrentIndex(0);
        if (auto* box = findChild<QWidget*>(QStringLiteral("chkSecurity"))) box->setFocus();
        // EAbort is the silent exception of the VCL style: it stops the post without a message of
        // its own.
        throw vovida::EAbort();
    }
}

// Null and empty names are both refused. The General page is brought up first, as the name box is
// on it and the user may have been on the GL page.
void TfrmUser::dsUserUpdateData() {
    TField* name = tblUsers->FieldByName("UserName");
    if (name->IsNull() || name->AsString().empty()) {
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*editUserName);
        throw vovida::EDatabaseError("Field 'User Name' must have a value");
    }
}

// The length is taken from the array type, so the lists of nine and of six rights both fit without
// a count passed along.
template <std::size_t N>
void TfrmUser::SetRights(const char* const (&rights)[N], bool value) {
    // A row only being viewed is put in edit state first; one already being added or changed stays
    // as it is. The new values are pending until SaveRecord posts them or Cancel drops them.
    if (!Editing(*tblUsers)) tblUsers->Edit();
    for (const char* right : rights) tblUsers->FieldByName(right)->SetAsBoolean(value);
}

void TfrmUser::SaveRecord() {
    // With nothing pending there is nothing to write, so no right is asked for either. This also
    // makes a second call after a successful save harmless.
    if (!Editing(*tblUsers)) return;
    RequireAccess(kSecurityRight);
    // The name the row is stored under, for a user edited.
    std::optional<std::string> stored;
    // Taken before Post, since afterwards the old name can no longer be read from the row. It
    // stays unset for a new user, and the session is then not told of a rename.
    if (tblUsers->State() == dsEdit) {
        const Variant name = tblUsers->FieldByName("UserName")->OldValue();
        if (!name.IsClear()) stored = name.AsString();
    }
    try {
        // In a transaction over Users, for the check made as the row is
        // written (tblUsersBeforePost), as for a delete.
        InCompanyTransaction({"Users"}, [this] { tblUsers->Post(); });
    } catch (const vovida::EVOVIDAEngineError& error) {
        // Only a key violation, a name already taken, becomes the message below; other engine
        // errors go on unchanged.
        if (error.ErrorCode != vovida::VOVIDA_KEYVIOL) throw;
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*editUserName);
        throw vovida::EDatabaseError("User already exists");
    }
    // The user logged in who renames themself stays logged in, under the
    // new name.
    if (stored) CompanySession().UserSaved(*stored, tblUsers->FieldByName("UserName")->AsString());
    tblUsers->FlushBuffers();
}

void TfrmUser::btnOKClick() {
    // Outside the try block on purpose: when the save is refused, the exception skips Close and
    // the window stays open with what was typed.
    SaveRecord();
    try {
        const std::string name = tblUsers->FieldByName("UserName")->AsString();
        TVOVIDATable* users = frmOstrel->tblUsers;
        if (users->Active()) {
            // The row was written through this window's own table, so the shared one must read
            // again before it can find a name just added or changed.
            users->Refresh();
            users->Locate("UserName", Variant(name), {});
        }
        // The list may not be open; the cast of a null form gives null, and the focus is left
        // alone.
        if (auto* list = qobject_cast<TfrmUsers*>(Application().FindForm(QStringLiteral("frmUsers")))) {
            list->DBGrid1->setFocus();
        }
    } catch (const std::exception&) {
        // Finding the user in the list is a courtesy; the user is saved.
    }
    Close();
}

void TfrmUser::btnCancelClick() {
    // Dropping the changes first means that Close finds no pending record to ask about.
    tblUsers->Cancel();
    Close();
}

void TfrmUser::Panel2DblClick() { SetClientSize(designedClient_.width(), designedClient_.height()); }

void TfrmUser::FormClose(TCloseAction& action) {
    // Passes SaveRecord along, so a save made while closing goes through the same right,
    // transaction and checks as OK.
    CloseRecordWindow(*this, *tblUsers, [this] { SaveRecord(); }, action);
}

TForm* NewUsersWindow() { return new TfrmUsers(); }

}  // namespace ostrel
