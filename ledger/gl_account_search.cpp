#include "ledger/gl_account_search.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <array>
#include <cmath>
#include <functional>

#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/screen_text.h"
#include "platform/type_ahead.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

int ScaledRound(double designed) { return static_cast<int>(std::lround(designed * ScreenScale)); }

QLineEdit* MakeFindBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    return box;
}

// The hidden OK and Cancel buttons: Enter anywhere closes with OK, Esc with Cancel.
void MakeHiddenButtons(TForm& form) {
    auto* ok = new QPushButton(QStringLiteral("&OK"), form.Client());
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), form.Client());
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
    }
    form.SetButtonModalResult(ok, mrOk);
    form.SetButtonModalResult(cancel, mrCancel);
    form.SetDefaultButton(ok);
    form.SetCancelButton(cancel);
}

// A grid without titles over the columns given, and the layout of the picker
// around it: the top row of controls (each with its left gap), the grid below
// it ten rows high, the client as wide as the columns.
TDBGrid* MakePickerGrid(TForm& form, TDataSource* source,
                        std::initializer_list<std::pair<const char*, int>> columns) {
    auto* grid = new TDBGrid(form.Client());
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->SetReadOnly(true);
    grid->SetOptions({dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection});
    for (auto [field, width] : columns) grid->AddColumn(field).SetWidth(ScaledRound(width));
    grid->SetDataSource(source);
    return grid;
}

void LayOut(TForm& form, TDBGrid& grid, std::initializer_list<std::pair<QWidget*, int>> topRow,
            std::initializer_list<int> designedWidths) {
    int clientWidth = grid.ColumnCount() + ScaledRound(16) + 5;
    for (int i = 0; i < grid.ColumnCount(); ++i) clientWidth += grid.Column(i).Width();
    int left = 0;
    auto width = designedWidths.begin();
    int boxHeight = 0;
    for (auto [control, gap] : topRow) {
        left += gap;
        int w = width != designedWidths.end() ? ScaledRound(*width++) : TForm::Scaled(21);
        if (qobject_cast<QComboBox*>(control)) w = TForm::FitWidth(*control, w);  // its longest item shows
        w = std::min(w, clientWidth - left);  // the glyph button stays inside the client area
        const int h = std::max(control->sizeHint().height(), TForm::Scaled(21));
        control->setGeometry(left, 0, w, h);
        boxHeight = std::max(boxHeight, h);
        left += w;
    }
    const int gridTop = boxHeight + 2;
    const int gridHeight = 10 * grid.DefaultRowHeight() + 13;
    grid.setGeometry(0, gridTop, clientWidth, gridHeight);
    form.SetFixedClientSize(clientWidth, gridTop + gridHeight);
}

// The first row whose field starts with wanted, in the order of index, made
// current; false when none does. A name is found in either case; a code
// (ignoreCase false) as typed first, then with its letters in either case, so
// that "n" typed finds the code "N" stored, and "N" the code "N" before "n".
bool LocatePrefix(TVOVIDATable& table, const std::string& index, const char* field, bool ignoreCase,
                  const QString& wanted) {
    if (table.IndexName() != index) table.SetIndexName(index);
    if (!table.Active()) return false;
    const Variant value(vovida::Utf8ToAnsi(wanted.toStdString()));
    if (!ignoreCase && table.Locate(field, value, TLocateOptions{loPartialKey})) return true;
    return table.Locate(field, value, TLocateOptions{loPartialKey, loCaseInsensitive});
}

// A find box: what its search looks up, its name in a refusal and what was
// typed into it that matched nothing.
struct TFindBox {
    QLineEdit* Box;
    const char* Index;
    const char* Field;
    bool IgnoreCase;
    const char* Name;  // "account number": "No account number begins with '...'."
    TUnmatchedText* Unmatched;
};

// The incremental search of a find box: the box's text and the character
// typed, as a prefix of its field in the order of its index. The character
// replaces a selection (after Tab or Ctrl+A): the text before the selection's
// start and the character. True when a row matched (it is current and the box
// shows the text as typed); otherwise a beep, the character dropped and kept
// as typed text that matched nothing.
bool TypeIntoFindBox(TVOVIDATable& table, const TFindBox& find, const QString& typed) {
    QLineEdit& box = *find.Box;
    const QString kept = box.hasSelectedText() ? box.text().left(box.selectionStart()) : box.text();
    const QString wanted = kept + typed;
    const bool found = LocatePrefix(table, find.Index, find.Field, find.IgnoreCase, wanted);
    if (found) box.setText(wanted);
    else QApplication::beep();
    find.Unmatched->Typed(kept, typed, found, box.text());
    return found;
}

// The row a find box's text finds: the current one when it starts with the
// text (a deletion keeps it), else the first that does, made current; false
// when none does.
bool FindsRow(TVOVIDATable& table, const TFindBox& find) {
    const QString text = find.Box->text();
    auto currentStarts = [&](Qt::CaseSensitivity cs) {
        return table.Active() && !table.IsEmpty() &&
               ScreenText(table.FieldByName(find.Field)->AsString()).startsWith(text, cs);
    };
    if (find.IgnoreCase) {
        return currentStarts(Qt::CaseInsensitive) || LocatePrefix(table, find.Index, find.Field, true, text);
    }
    // A code: as typed first (the current row, then the first in order), then
    // in either case.
    if (currentStarts(Qt::CaseSensitive)) return true;
    if (table.IndexName() != find.Index) table.SetIndexName(find.Index);
    const Variant value(vovida::Utf8ToAnsi(text.toStdString()));
    if (table.Active() && table.Locate(find.Field, value, TLocateOptions{loPartialKey})) return true;
    return currentStarts(Qt::CaseInsensitive) || LocatePrefix(table, find.Index, find.Field, true, text);
}

// Any other change the user makes to a find box's text (a paste, a cut, a
// deletion) searches its whole text as typing does; a beep when no row
// starts with it. Found: found() runs.
void SearchOnEveryChange(TForm& picker, const TFindBox& find, const std::function<TVOVIDATable&()>& table,
                         const std::function<void()>& found = {}) {
    QObject::connect(find.Box, &QLineEdit::textEdited, &picker, [find, table, found] {
        find.Unmatched->Clear();  // the box shows what the user made it
        RunGuarded([&] {
            if (!FindsRow(table(), find)) QApplication::beep();
            else if (found) found();
        });
    });
}

bool IsPlainEnter(int key, Qt::KeyboardModifiers shift) {
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && !(shift & (Qt::ControlModifier | Qt::AltModifier));
}

// Enter (OK) with the focus in a find box takes the row its text finds. A
// text that matched nothing, as typed (a character dropped) or as shown (no
// row starts with it), is refused, naming it, and the picker stays.
bool FindBoxTakesItsRow(const std::array<TFindBox, 2>& finds, TVOVIDATable& table) {
    return CheckBoxLeaving([&] {
        for (const TFindBox& find : finds) {
            if (!find.Box->hasFocus()) continue;
            QString unmatched = find.Unmatched->Text();
            if (unmatched.isEmpty()) {
                if (find.Box->text().isEmpty() || FindsRow(table, find)) continue;
                unmatched = find.Box->text();
            }
            KeepRefusedBox(*find.Box);
            find.Unmatched->Refused();
            throw vovida::EDatabaseError(std::string("No ") + find.Name + " begins with '" +
                                         unmatched.toStdString() + "'.");
        }
    });
}

// What the find boxes were typed that matched nothing is over: the user
// chose otherwise (the grid, the type box, the other box) or they were
// emptied.
void ForgetUnmatched(std::array<TUnmatchedText, 2>& unmatched) {
    for (TUnmatchedText& text : unmatched) text.Clear();
}

// Entering one find box empties the other, and forgets what was typed there.
void EmptyTheOtherFindBox(const std::array<TFindBox, 2>& finds, const QObject* entered) {
    for (std::size_t i = 0; i < finds.size(); ++i) {
        if (finds[i].Box != entered) continue;
        finds[1 - i].Box->clear();
        finds[1 - i].Unmatched->Clear();
    }
}

// Keys shared by the find boxes of both pickers: Up and Down go to the grid.
bool MovesToGrid(QKeyEvent* key, TDBGrid& grid) {
    if (key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) return false;
    QTableView* view = grid.ViewOf(0);
    QWidget* target = view ? static_cast<QWidget*>(view) : &grid;
    target->setFocus();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key->key(), Qt::NoModifier));
    return true;
}

bool IsTypedCharacter(QKeyEvent* key) {
    return !key->text().isEmpty() && key->text().at(0).unicode() >= 32 && key->key() != Qt::Key_Backspace &&
           key->key() != Qt::Key_Delete && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

std::array<TFindBox, 2> AccountFindBoxes(TfrmGLAccountSearch& picker) {
    return {TFindBox{picker.editFindGLAccount, "GLAccount", "GLAccount", false, "account number",
                     &picker.FindUnmatched[0]},
            TFindBox{picker.editFindAccountName, "AccountName1", "AccountName", true, "account name",
                     &picker.FindUnmatched[1]}};
}

std::array<TFindBox, 2> SubAccountFindBoxes(TfrmGLAccountSubSearch& picker) {
    return {TFindBox{picker.editFindSubAccount, "SubAccount", "SubAccount", false, "subaccount number",
                     &picker.FindUnmatched[0]},
            TFindBox{picker.editFindSubAccountName, "SubAccountName1", "SubAccountName", true, "subaccount name",
                     &picker.FindUnmatched[1]}};
}

template <class T>
T& FindOrCreate(const char* name) {
    if (auto* found = qobject_cast<T*>(Application().FindForm(QLatin1String(name)))) return *found;
    return *new T();
}

}  // namespace

void ReplayFirstKey(QWidget* target, char32_t key) {
    if (key <= 27 || !target) return;
    int code = static_cast<int>(key);
    Qt::KeyboardModifiers shift = Qt::NoModifier;
    const QString text = QString::fromUcs4(&key, 1);
    if (key >= U'a' && key <= U'z') code = Qt::Key_A + static_cast<int>(key - U'a');
    if (key >= U'A' && key <= U'Z') shift = Qt::ShiftModifier;  // the key is the letter's; the text keeps its case
    // Ahead of the keys typed after it while the picker opened.
    TypeAheadFirst(*target, QKeyEvent(QEvent::KeyPress, code, shift, text),
                   QKeyEvent(QEvent::KeyRelease, code, shift, text));
}

// ---------------------------------------------------------------------------
// The account picker

TfrmGLAccountSearch::TfrmGLAccountSearch()
    : TForm(QStringLiteral("frmGLAccountSearch")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("GL Account"));
    SetBorderStyle(TBorderStyle::ToolWindow);
    SetKeyPreview(true);
    tblGLAccnt = NewAccountTable(data_.get(), "tblGLAccnt", "GLAccnt.DAT", "GLAccount", true,
                                 {"GLAccountID", "GLAccount", "AccountName", "AccountType"}, true);
    tblGLAccntGLAccountID = tblGLAccnt->FindField("GLAccountID");
    tblGLAccntGLAccount = tblGLAccnt->FindField("GLAccount");
    tblGLAccntAccountName = tblGLAccnt->FindField("AccountName");
    tblGLAccntAccountType = tblGLAccnt->FindField("AccountType");
    dsGLAccnt = new TDataSource(data_.get());
    dsGLAccnt->SetName("dsGLAccnt");
    dsGLAccnt->SetDataSet(tblGLAccnt);

    editFindGLAccount = MakeFindBox(Client(), "editFindGLAccount");
    editFindAccountName = MakeFindBox(Client(), "editFindAccountName");
    cboAccountType = new QComboBox(Client());
    cboAccountType->setObjectName(QStringLiteral("cboAccountType"));
    cboAccountType->addItems({QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Revenue"),
                              QStringLiteral("Expense"), QStringLiteral("Equity")});
    cboAccountType->setCurrentIndex(-1);
    btnGLAccounts = new QToolButton(Client());
    btnGLAccounts->setObjectName(QStringLiteral("btnGLAccounts"));
    btnGLAccounts->setText(QStringLiteral("+"));
    btnGLAccounts->setToolTip(QStringLiteral("Add or edit accounts"));
    btnGLAccounts->setFocusPolicy(Qt::NoFocus);
    DBGrid1 = MakePickerGrid(*this, dsGLAccnt, {{"GLAccount", 76}, {"AccountName", 242}, {"AccountTypeName", 80}});
    // The type column grows with the type list above it when that needs more.
    const int typeShortfall = FitWidth(*cboAccountType, 0) - ScaledRound(79);
    if (typeShortfall > 0) DBGrid1->Column(2).SetWidth(DBGrid1->Column(2).Width() + typeShortfall);
    // The name column, drawn for a smaller font, holds a long account name
    // (40 characters of the grid's font) whole; its find box grows with it.
    const int nameShortfall =
        DBGrid1->fontMetrics().averageCharWidth() * 40 + ScaledRound(6) - DBGrid1->Column(1).Width();
    if (nameShortfall > 0) DBGrid1->Column(1).SetWidth(DBGrid1->Column(1).Width() + nameShortfall);
    const int gap = ScaledRound(2);
    LayOut(*this, *DBGrid1, {{editFindGLAccount, 0}, {editFindAccountName, gap}, {cboAccountType, gap},
                             {btnGLAccounts, 0}},
           {76, 242, 79});
    if (nameShortfall > 0) {
        editFindAccountName->resize(editFindAccountName->width() + nameShortfall, editFindAccountName->height());
        for (QWidget* w : {static_cast<QWidget*>(cboAccountType), static_cast<QWidget*>(btnGLAccounts)}) {
            w->move(w->x() + nameShortfall, w->y());
        }
        // The glyph button stays inside the client area.
        btnGLAccounts->resize(std::min(btnGLAccounts->width(), DBGrid1->width() - btnGLAccounts->x()),
                              btnGLAccounts->height());
    }
    MakeHiddenButtons(*this);

    for (QWidget* w : {static_cast<QWidget*>(editFindGLAccount), static_cast<QWidget*>(editFindAccountName),
                       static_cast<QWidget*>(cboAccountType)}) {
        w->installEventFilter(this);
    }
    if (QTableView* view = DBGrid1->ViewOf(0)) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    connect(cboAccountType, &QComboBox::activated, this, [this] { RunGuarded([this] { cboAccountTypeChange(); }); });
    connect(btnGLAccounts, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnGLAccountsClick(); }); });
    for (const TFindBox& find : AccountFindBoxes(*this)) {
        SearchOnEveryChange(*this, find, [this]() -> TVOVIDATable& { return *tblGLAccnt; });
    }
    tblGLAccnt->Open();
}

void TfrmGLAccountSearch::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (IsPlainEnter(key, shift) && !FindBoxTakesItsRow(AccountFindBoxes(*this), *tblGLAccnt)) key = 0;
}

TfrmGLAccountSearch::~TfrmGLAccountSearch() {
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

TfrmGLAccountSearch& TfrmGLAccountSearch::Instance() { return FindOrCreate<TfrmGLAccountSearch>("frmGLAccountSearch"); }

void TfrmGLAccountSearch::SetGLAccountID(std::int32_t id) {
    if (id == 0 || !tblGLAccnt->Locate("GLAccountID", Variant(id), {})) tblGLAccnt->First();
}

std::int32_t TfrmGLAccountSearch::GetGLAccountID() const {
    return tblGLAccnt->IsEmpty() || tblGLAccntGLAccountID->IsNull() ? 0 : tblGLAccntGLAccountID->AsInteger();
}

void TfrmGLAccountSearch::SetGLAccount(const std::string& account) {
    if (account.empty() || !tblGLAccnt->Locate("GLAccount", Variant(account), {})) tblGLAccnt->First();
}

std::string TfrmGLAccountSearch::GetGLAccount() const {
    return tblGLAccnt->IsEmpty() ? std::string() : tblGLAccntGLAccount->AsString();
}

void TfrmGLAccountSearch::SetIndex(const std::string& indexName) {
    if (tblGLAccnt->IndexName() != indexName) tblGLAccnt->SetIndexName(indexName);
}

void TfrmGLAccountSearch::SetCallerFilter(const std::string& filter) {
    BaseFilter = filter;
    if (filter.empty()) {
        if (tblGLAccnt->Filtered()) tblGLAccnt->SetFiltered(false);
        return;
    }
    tblGLAccnt->SetFilterText(filter);
    tblGLAccnt->SetFiltered(true);
}

void TfrmGLAccountSearch::cboAccountTypeChange() {
    const int index = cboAccountType->currentIndex();
    if (index < 0) return ClearType();
    const std::string type = "AccountType = " + std::to_string(index + 1);
    tblGLAccnt->SetFilterText(BaseFilter.empty() ? type : BaseFilter + " AND (" + type + ")");
    tblGLAccnt->SetFiltered(true);
}

void TfrmGLAccountSearch::ClearType() {
    cboAccountType->setCurrentIndex(-1);
    if (BaseFilter.empty()) {
        tblGLAccnt->SetFiltered(false);
    } else {
        tblGLAccnt->SetFilterText(BaseFilter);
        tblGLAccnt->SetFiltered(true);
    }
}

void TfrmGLAccountSearch::FormShow() {
    cboAccountType->setCurrentIndex(-1);
    QLineEdit* first = tblGLAccnt->IndexName() == "GLAccount" ? editFindGLAccount : editFindAccountName;
    first->setFocus();
    editFindGLAccount->clear();
    editFindAccountName->clear();
    ForgetUnmatched(FindUnmatched);
    // The keys typed on while the picker opens are its own.
    HoldTypeAheadFor(*this);
    ReplayFirstKey(first, FirstKey);
}

void TfrmGLAccountSearch::btnGLAccountsClick() {
    const std::int32_t id = GetGLAccountID();
    TfrmGLAccounts* chart = TfrmGLAccounts::OpenFrom(true);
    if (!chart) return;
    if (!chart->tblGLAccnt->Locate("GLAccountID", Variant(id), {})) chart->tblGLAccnt->First();
    SetModalResult(mrCancel);
}

bool TfrmGLAccountSearch::eventFilter(QObject* watched, QEvent* event) {
    if (QTableView* view = DBGrid1->ViewOf(0); view && (watched == view || watched == view->viewport())) {
        if (watched == view && event->type() == QEvent::FocusIn) ForgetUnmatched(FindUnmatched);
        if (watched == view->viewport() && event->type() == QEvent::MouseButtonRelease) SetModalResult(mrOk);
        return TForm::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        EmptyTheOtherFindBox(AccountFindBoxes(*this), watched);
        if (watched == cboAccountType) {
            editFindGLAccount->clear();
            editFindAccountName->clear();
            ForgetUnmatched(FindUnmatched);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == cboAccountType && cboAccountType->currentIndex() < 0) {
        RunGuarded([this] { ClearType(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == cboAccountType) {
        if (key->key() == Qt::Key_Delete) {
            RunGuarded([this] { ClearType(); });
            return true;
        }
        return false;
    }
    auto* box = static_cast<QLineEdit*>(watched);
    if (MovesToGrid(key, *DBGrid1)) return true;
    if (box == editFindGLAccount && key->key() == Qt::Key_Right && box->cursorPosition() == box->text().size()) {
        editFindAccountName->setFocus();
        return true;
    }
    if (box == editFindAccountName && key->key() == Qt::Key_Left && box->cursorPosition() == 0) {
        editFindGLAccount->setFocus();
        return true;
    }
    if (!IsTypedCharacter(key)) return false;
    RunGuarded([&] {
        TypeIntoFindBox(*tblGLAccnt, AccountFindBoxes(*this)[box == editFindGLAccount ? 0 : 1], key->text());
    });
    return true;
}

// ---------------------------------------------------------------------------
// The sub-account picker

TfrmGLAccountSubSearch::TfrmGLAccountSubSearch()
    : TForm(QStringLiteral("frmGLAccountSubSearch")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("GL Subaccount"));
    SetBorderStyle(frmOstrel && frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
    SetKeyPreview(true);
    TVOVIDATable** tables[] = {&tblGLAcSub1, &tblGLAcSub2, &tblGLAcSub3};
    for (int n = 1; n <= 3; ++n) {
        const std::string level = std::to_string(n);
        *tables[n - 1] = NewAccountTable(data_.get(), "tblGLAcSub" + level, "GLAcSub" + level + ".DAT", "SubAccount",
                                         true, {"SubAccountID", "SubAccount", "SubAccountName"});
    }
    dsGLAcSub = new TDataSource(data_.get());
    dsGLAcSub->SetName("dsGLAcSub");
    dsGLAcSub->SetDataSet(tblGLAcSub1);

    editFindSubAccount = MakeFindBox(Client(), "editFindSubAccount");
    editFindSubAccountName = MakeFindBox(Client(), "editFindSubAccountName");
    chkSubUsed = new QCheckBox(Client());
    chkSubUsed->setObjectName(QStringLiteral("chkSubUsed"));
    chkSubUsed->setToolTip(QStringLiteral("Checked = subaccount used. Unchecked = no subaccount.\n"
                                          "Uncheck to deselect a selected subaccount."));
    btnGLSubaccounts = new QToolButton(Client());
    btnGLSubaccounts->setObjectName(QStringLiteral("btnGLSubaccounts"));
    btnGLSubaccounts->setText(QStringLiteral("+"));
    btnGLSubaccounts->setToolTip(QStringLiteral("Add or edit subaccounts"));
    btnGLSubaccounts->setFocusPolicy(Qt::NoFocus);
    DBGrid1 = MakePickerGrid(*this, dsGLAcSub, {{"SubAccount", 36}, {"SubAccountName", 99}});
    DBGrid1->SetOptions({dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect});
    LayOut(*this, *DBGrid1, {{editFindSubAccount, 0}, {editFindSubAccountName, ScaledRound(2)},
                             {chkSubUsed, ScaledRound(4)}, {btnGLSubaccounts, ScaledRound(2)}},
           {36, 78, 16});
    MakeHiddenButtons(*this);

    for (QWidget* w : {editFindSubAccount, editFindSubAccountName}) w->installEventFilter(this);
    if (QTableView* view = DBGrid1->ViewOf(0)) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    connect(chkSubUsed, &QCheckBox::toggled, this, [this](bool used) {
        TDBGridOptions options = DBGrid1->Options();
        if (used) {
            options = options + TDBGridOptions{dgAlwaysShowSelection};
        } else {
            options = options - TDBGridOptions{dgAlwaysShowSelection};
            editFindSubAccount->clear();
            editFindSubAccountName->clear();
            ForgetUnmatched(FindUnmatched);
        }
        DBGrid1->SetOptions(options);
    });
    connect(btnGLSubaccounts, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { btnGLSubaccountsClick(); }); });
    for (const TFindBox& find : SubAccountFindBoxes(*this)) {
        SearchOnEveryChange(*this, find, [this]() -> TVOVIDATable& { return *Attached(); },
                            [this] { chkSubUsed->setChecked(true); });
    }
}

void TfrmGLAccountSubSearch::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (IsPlainEnter(key, shift) && !FindBoxTakesItsRow(SubAccountFindBoxes(*this), *Attached())) key = 0;
}

TfrmGLAccountSubSearch::~TfrmGLAccountSubSearch() {
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

TfrmGLAccountSubSearch& TfrmGLAccountSubSearch::Instance() {
    return FindOrCreate<TfrmGLAccountSubSearch>("frmGLAccountSubSearch");
}

TVOVIDATable* TfrmGLAccountSubSearch::Attached() const { return static_cast<TVOVIDATable*>(dsGLAcSub->DataSet()); }

int TfrmGLAccountSubSearch::Level() const {
    TDataSet* attached = dsGLAcSub->DataSet();
    if (attached == tblGLAcSub2) return 2;
    if (attached == tblGLAcSub3) return 3;
    return 1;
}

void TfrmGLAccountSubSearch::SetLevel(int level) {
    TVOVIDATable* table = level == 2 ? tblGLAcSub2 : level == 3 ? tblGLAcSub3 : tblGLAcSub1;
    setWindowTitle(QStringLiteral("GL Subaccount %1").arg(level));
    if (!table->Active()) table->Open();
    dsGLAcSub->SetDataSet(table);
}

void TfrmGLAccountSubSearch::SetSubAccountID(const Variant& id) {
    TVOVIDATable* table = Attached();
    if (!table->Active()) table->Open();
    if (id.IsNull()) {
        table->First();
        chkSubUsed->setChecked(false);
        return;
    }
    if (!table->Locate("SubAccountID", id, {})) table->First();
    chkSubUsed->setChecked(true);
}

Variant TfrmGLAccountSubSearch::GetSubAccountID() const {
    TVOVIDATable* table = Attached();
    if (!chkSubUsed->isChecked() || !table->Active() || table->IsEmpty()) return Variant::Null();
    return table->FieldByName("SubAccountID")->AsVariant();
}

std::optional<TStoredAccount> TfrmGLAccountSubSearch::GetSubAccountRow() const {
    const Variant id = GetSubAccountID();
    if (id.IsClear()) return std::nullopt;
    TVOVIDATable* table = Attached();
    return TStoredAccount{id.AsInteger(), table->FieldByName("SubAccount")->AsString(),
                          table->FieldByName("SubAccountName")->AsString()};
}

void TfrmGLAccountSubSearch::FormShow() {
    editFindSubAccount->setFocus();
    editFindSubAccount->clear();
    editFindSubAccountName->clear();
    ForgetUnmatched(FindUnmatched);
    HoldTypeAheadFor(*this);
    ReplayFirstKey(editFindSubAccount, FirstKey);
}

void TfrmGLAccountSubSearch::btnGLSubaccountsClick() {
    const int level = Level();
    const Variant id = GetSubAccountID();
    TfrmGLAccounts* chart = TfrmGLAccounts::OpenFrom(true, false);
    if (!chart) return;
    chart->cboSubaccount->setCurrentIndex(level);
    chart->cboSubaccountChange();
    if (chart->isVisible()) chart->FormShow();
    if (id.IsNull() || !chart->tblGLAcSub->Locate("SubAccountID", id, {})) chart->tblGLAcSub->First();
    SetModalResult(mrCancel);
}

bool TfrmGLAccountSubSearch::eventFilter(QObject* watched, QEvent* event) {
    if (QTableView* view = DBGrid1->ViewOf(0); view && (watched == view || watched == view->viewport())) {
        if (watched == view && event->type() == QEvent::FocusIn) {
            chkSubUsed->setChecked(true);
            ForgetUnmatched(FindUnmatched);
        }
        if (watched == view->viewport() && event->type() == QEvent::MouseButtonRelease) {
            chkSubUsed->setChecked(true);
            SetModalResult(mrOk);
        }
        return TForm::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        EmptyTheOtherFindBox(SubAccountFindBoxes(*this), watched);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* box = static_cast<QLineEdit*>(watched);
    if (MovesToGrid(key, *DBGrid1)) return true;
    if (!IsTypedCharacter(key)) return false;
    RunGuarded([&] {
        const TFindBox find = SubAccountFindBoxes(*this)[box == editFindSubAccount ? 0 : 1];
        if (TypeIntoFindBox(*Attached(), find, key->text())) chkSubUsed->setChecked(true);
    });
    return true;
}

void FindAccountWithPicker(QWidget& Window, TDataSet& List, const std::string& CallerFilter, char32_t FirstKey) {
    TfrmGLAccountSearch* picker = nullptr;
    {
        THourGlass wait;
        picker = &TfrmGLAccountSearch::Instance();
        picker->SetBorderStyle(TBorderStyle::Dialog);
        picker->setWindowTitle(QStringLiteral("Find Account"));
        PlaceOver(*picker, Window);
        picker->SetCallerFilter(CallerFilter);
        const bool byNumber = FirstKey >= U'0' && FirstKey <= U'9';
        picker->SetIndex(byNumber ? "GLAccount" : "AccountName1");
        picker->FirstKey = FirstKey;
        picker->SetGLAccountID(0);
    }
    if (picker->ShowModal() != mrOk) return;
    if (!List.Locate("GLAccountID", Variant(picker->GetGLAccountID()), {})) {
        throw vovida::EDatabaseError("'" + picker->tblGLAccntAccountName->AsUtf8() + "' not found in list");
    }
}

}  // namespace ostrel
