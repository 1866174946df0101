/*
 * Lets a user design a financial statement: its title, format and notes, its ordered lines, and
 * for detail lines the account ranges they take in and the totals they add to. Lines, ranges and
 * links are stored as each row is left, while the statement row stays in edit until OK. The
 * tables' Before events bring it into edit through StatementEdit and copy the old rows first,
 * which is what Cancel puts back. The current line's Seq ties the parts together, since
 * LimitDetailTables narrows ranges and links to it. Two small dialogs ask which statement
 * AutoCreate builds and list the results of the account coverage check.
 */
#include "reports/financial_stmt_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/db_error.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "platform/kept_text.h"
#include "platform/message_service.h"
#include "reports/statement_generator.h"
#include "reports/statement_model.h"
#include "reports/statement_validation.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/database_error.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// Shared by the form and its Help button, so that both lead to the same topic.
constexpr int kHelpContext = 360;
// Positions of the columns in gridAccounts, so the order must match accountColumns in
// MakeControls. Code also calculates with them: acSub2 is 3, and 3 - acSub1 + 1 gives sub-account
// level 2.
enum TAccountsColumn { acFrom, acTo, acSub1, acSub2, acSub3 };

// Null reads as 0. That makes max() over a statement without lines count as 0, so numbering starts
// at 1.
int IntOf(const TField* field) { return field->IsNull() ? 0 : field->AsInteger(); }

// A second range at the same AccountFrom, or a second link to the same total:
// the primary key refuses it. Other failures keep their own message.
bool IsDuplicateKey(const vovida::EDatabaseError& e) {
    // The post events hand over the base class, and only the engine's own error carries a code.
    // Any other kind gives a null pointer here and so counts as not a duplicate.
    const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&e);
    return engine != nullptr && engine->ErrorCode == vovida::VOVIDA_KEYVIOL;
}

// A null widget, as when nothing has the focus, lies within nothing. The area itself is compared
// separately because isAncestorOf does not count a widget as its own ancestor.
bool Within(const QWidget* widget, const QWidget* area) {
    return widget != nullptr && (widget == area || area->isAncestorOf(widget));
}

// A closed table counts as not in edit, so callers can ask without testing Active first. Both a
// changed row and a new one not yet posted count.
bool InEdit(const TVOVIDATable* table) {
    return table->Active() && (table->State() == dsEdit || table->State() == dsInsert);
}

// While it lives: the grids of the tables stop repainting and the hourglass
// shows; both come back on every way out.
class TQuietTables {
public:
    // The pointers are copied into a vector because the array behind an initializer_list does not
    // outlive the declaration that made it, and the destructor needs them later.
    explicit TQuietTables(std::initializer_list<TVOVIDATable*> tables) : tables_(tables) {
        for (TVOVIDATable* t : tables_) t->DisableControls();
    }
    // The body runs before the members are destroyed, so the grids come back first and the
    // hourglass goes last.
    ~TQuietTables() {
        for (TVOVIDATable* t : tables_) t->EnableControls();
    }
    // A copy would call EnableControls a second time for a single DisableControls, so copying is
    // ruled out.
    TQuietTables(const TQuietTables&) = delete;
    TQuietTables& operator=(const TQuietTables&) = delete;

private:
    std::vector<TVOVIDATable*> tables_;
    THourGlass wait_;
};

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

// The face of these buttons is a single character, so the hint has to carry the meaning.
QToolButton* SpeedButton(QWidget* parent, const char* text, const char* name, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(hint));
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

// The "OK" (default) and "Cancel" (cancel) buttons of a dialog, right-aligned
// under its controls.
void AddOKCancel(TForm& dialog, QVBoxLayout& layout, QPushButton*& ok, QPushButton*& cancel) {
    auto* buttons = new QHBoxLayout;
    ok = Button(dialog.Client(), "OK", "btnOK");
    cancel = Button(dialog.Client(), "Cancel", "btnCancel");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    dialog.SetDefaultButton(ok);
    dialog.SetCancelButton(cancel);
    // The modal results are what ShowModal returns, so a dialog using these buttons needs no click
    // handlers of its own to report the answer.
    dialog.SetButtonModalResult(ok, mrOk);
    dialog.SetButtonModalResult(cancel, mrCancel);
}

}  // namespace

// ---------------------------------------------------------------------------
// AutoCreate's question

TfrmFinancialStmtAuto::TfrmFinancialStmtAuto(const std::string& columnFormat)
    : TForm(QStringLiteral("frmFinancialStmtAuto")) {
    setWindowTitle(QStringLiteral("AutoCreate Financial Statement"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetSwallowLoneAlt(true);
    auto* layout = new QVBoxLayout(Client());
    auto* group = new QGroupBox(QStringLiteral("Statement Type"), Client());
    auto* groupLayout = new QVBoxLayout(group);
    // Both buttons have the same parent, and Qt makes such radio buttons exclude each other.
    // Checking one at the end of the constructor is therefore enough.
    optIncomeStmt = new QRadioButton(QStringLiteral("Income Statement"), group);
    optBalanceSheet = new QRadioButton(QStringLiteral("Balance Sheet"), group);
    groupLayout->addWidget(optIncomeStmt);
    groupLayout->addWidget(optBalanceSheet);
    layout->addWidget(group);
    AddOKCancel(*this, *layout, btnOK, btnCancel);
    (columnFormat.starts_with("Balance") ? optBalanceSheet : optIncomeStmt)->setChecked(true);
}

// ---------------------------------------------------------------------------
// The designer

TfrmFinancialStmt::TfrmFinancialStmt()
    : TForm(QStringLiteral("frmFinancialStmt")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("New Financial Statement"));
    SetKeyPreview(true);
    SetEnterMovesFocus(true);
    SetSwallowLoneAlt(true);
    // The cells of the ranges grid look up sub-account numbers in these shared tables. One that
    // another window already opened is refreshed, so that the lookups see its current rows.
    for (TVOVIDATable* sub : {dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3}) {
        if (!sub->Active()) sub->Open();
        else sub->Refresh();
    }
    // The order matters: MakeControls binds the edits and grids to the data sources that
    // MakeTables creates.
    MakeTables();
    MakeControls();
    // The connection is kept so that the destructor can cut it before the window's controls go.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* from, QWidget* to) { FocusMoved(from, to); });
    // Answers, for a level, which sub-account a range not yet posted holds. It is 0 for level 0,
    // when no range is in edit, and when the range leaves that level empty.
    openChoice_ = std::make_unique<TOpenAccountChoice>([this](int level) {
        if (level == 0 || !InEdit(tblFStmtLAc)) return 0;
        return IntOf(tblFStmtLAc->FieldByName(AccountKeyField(level)));
    });
}

// The controls going away move no focus of interest.
TfrmFinancialStmt::~TfrmFinancialStmt() {
    // The callback reads tblFStmtLAc, so it is dropped while the tables still exist.
    openChoice_.reset();
    // Qt deletes the child widgets after this class's own members are gone. A focus change at that
    // moment would otherwise run FocusMoved on a window already half destroyed.
    disconnect(focusWatch_);
}

// Creates the tables, with data_ as their owner, and hangs the rules of the window on their
// events. Much of the form's behaviour starts here rather than in the buttons: an edit in a grid
// locks the statement, copies the old rows and numbers the new ones without the grid knowing of
// it.
void TfrmFinancialStmt::MakeTables() {
    TComponent* o = data_.get();
    tblFStmt = NewCompanyTable(o, "tblFStmt", "FStmt.DAT");
    dsFStmt = new TDataSource(o);
    dsFStmt->SetDataSet(tblFStmt);
    tblFStmtLin = NewCompanyTable(o, "tblFStmtLin", "FStmtLin.DAT");
    // This index shows the lines in LineNo order, which is why MoveLine moves a line by exchanging
    // numbers. The master link keeps the grid to the current statement.
    tblFStmtLin->SetIndexName("StmtIDLineNo");
    tblFStmtLin->SetMasterSource(dsFStmt);
    tblFStmtLin->SetMasterFields("StmtID");
    dsFStmtLin = new TDataSource(o);
    dsFStmtLin->SetDataSet(tblFStmtLin);
    // Ranges and links have no master link. LimitDetailTables sets a range on StmtID and Seq
    // instead, so that a pending row can stay in edit while the others are narrowed.
    tblFStmtLAc = NewCompanyTable(o, "tblFStmtLAc", "FStmtLAc.DAT");
    dsFStmtLAc = new TDataSource(o);
    dsFStmtLAc->SetDataSet(tblFStmtLAc);
    tblFStmtLTo = NewCompanyTable(o, "tblFStmtLTo", "FStmtLTo.DAT");
    // LimitDetailTables gives two values, StmtID then Seq, so this index has to begin with those
    // two fields.
    tblFStmtLTo->SetIndexName("SeqEntered1");
    dsFStmtLTo = new TDataSource(o);
    dsFStmtLTo->SetDataSet(tblFStmtLTo);
    // A second cursor on the lines, holding only the totals. It turns a link's TotalLineSeq into a
    // heading and back without moving the cursor the lines grid stands on.
    tblFStmtLinT = NewCompanyTable(o, "tblFStmtLinT", "FStmtLin.DAT");
    tblFStmtLinT->SetReadOnly(true);
    tblFStmtLinT->SetIndexName("StmtIDLineNo");
    tblFStmtLinT->SetMasterSource(dsFStmt);
    tblFStmtLinT->SetMasterFields("StmtID");
    // These are the same three types the letter T cycles through in the lines grid. A total type
    // missing from the filter could not be found when a link's heading is looked up.
    tblFStmtLinT->SetFilterText("(LineType = 'Total') or (LineType = 'Total Revenue') or (LineType = 'Total Li Eq')");
    tblFStmtLinT->SetFiltered(true);
    // A second cursor on the links that covers the whole statement, where tblFStmtLTo shows one
    // line. Deleting a total needs it to reach the links that other lines have into that total.
    tblFStmtLTo2 = NewCompanyTable(o, "tblFStmtLTo2", "FStmtLTo.DAT");
    tblFStmtLTo2->SetMasterSource(dsFStmt);
    tblFStmtLTo2->SetMasterFields("StmtID");
    // Read by position: column 0 is the highest Seq and column 1 the highest LineNo. With no lines
    // both are null, which HoldsLineChange uses to tell whether the statement has any.
    qryLastDetailLineNo = NewCompanyQuery(o, "qryLastDetailLineNo",
                                          {"SELECT max(Seq), max(LineNo) FROM FStmtLin", "WHERE StmtID=:StmtID "});
    for (TVOVIDATable* t : {tblFStmt, tblFStmtLin, tblFStmtLAc, tblFStmtLTo}) t->OnEditError = EditError;

    // The statement row.
    tblFStmt->BeforeEdit = [this](TDataSet*) {
        // Numbers continue after the lines the statement has.
        qryLastDetailLineNo->Close();
        qryLastDetailLineNo->ParamByName("StmtID")->SetAsInteger(StmtID());
        qryLastDetailLineNo->Open();
        // With a highest Seq of 12 and a highest LineNo of 9 the next line gets 13 and 10. The two
        // run apart because Seq identifies a line for good while LineNo is only its place.
        NextSeq = IntOf(qryLastDetailLineNo->Fields()[0]) + 1;
        NextLineNo = IntOf(qryLastDetailLineNo->Fields()[1]) + 1;
        qryLastDetailLineNo->Close();
    };
    // The number is issued before the new row exists and is held in pendingStmtID_ until
    // OnNewRecord writes it into the row.
    tblFStmt->BeforeInsert = [this](TDataSet*) { pendingStmtID_ = IssueStatementID(); };
    tblFStmt->OnNewRecord = [this](TDataSet* d) {
        d->FieldByName("StmtID")->SetAsInteger(pendingStmtID_);
        NextSeq = 1;
        NextLineNo = 1;
    };
    // Refuses a format that contradicts the title, matching words anywhere in the title and in any
    // case. "Balance Sheet 2" with a "Net Change" format is refused, and so is "Profit by month"
    // with a "Balance" format. A title with none of the three words passes with either.
    tblFStmt->BeforePost = [this](TDataSet* d) {
        const QString title = ScreenText(d->FieldByName("StmtTitle")->AsString()).toLower();
        const std::string format = d->FieldByName("ColumnFormat")->AsString();
        const char* refusal = nullptr;
        if (title.contains(QStringLiteral("balance")) && format.starts_with("Net Change")) {
            refusal = "Format should be 'Balance' for a balance sheet";
        } else if ((title.contains(QStringLiteral("income")) || title.contains(QStringLiteral("profit"))) &&
                   format.starts_with("Balance")) {
            refusal = "Format should be 'Net Change' for an income statement";
        }
        if (refusal) {
            // The focus is set before the throw because nothing after it runs. The exception keeps
            // the row from being posted, so the user can correct the format at once.
            cboColumnFormat->show();
            cboColumnFormat->setFocus();
            throw vovida::EDatabaseError(refusal);
        }
    };
    tblFStmt->AfterPost = [this](TDataSet*) {
        // RunOK reports the statement to OnStatementSaved only when this is set, that is, when the
        // statement row really was posted.
        StatementSaved = true;
        // What is stored now is this window's own statement.
        TakeLoadedStatement();
    };

    // Lines.
    tblFStmtLin->BeforeEdit = [this](TDataSet* d) {
        // The statement must be locked before the copy is taken. StatementEdit may abort because
        // another copy changed the rows, and then no snapshot of outdated lines is kept.
        StatementEdit();
        TakeLinesSnapshot();
        // CheckLineType compares the new type with this one, the type the line had before the edit
        // began.
        PrevLineType = d->FieldByName("LineType")->AsString();
    };
    tblFStmtLin->BeforeInsert = [this](TDataSet*) {
        StatementEdit();
        TakeLinesSnapshot();
        // A new line has no earlier type. Without this, the type of the line edited before would
        // count against it in CheckLineType.
        PrevLineType.clear();
    };
    tblFStmtLin->OnNewRecord = [this](TDataSet* d) { d->FieldByName("StmtID")->SetAsInteger(StmtID()); };
    // Numbers are given at the post, so a new line that is cancelled uses none up. A line that
    // already has them keeps them, because ranges and links refer to its Seq.
    tblFStmtLin->BeforePost = [this](TDataSet* d) {
        if (d->FieldByName("Seq")->IsNull()) d->FieldByName("Seq")->SetAsInteger(NextSeq++);
        if (d->FieldByName("LineNo")->IsNull()) d->FieldByName("LineNo")->SetAsInteger(NextLineNo++);
    };
    // The post may have given the line its Seq or changed its type, and both decide which ranges
    // and links show and whether the detail pages are visible.
    tblFStmtLin->AfterPost = [this](TDataSet*) { LimitDetailTables(); };
    // Runs while the old line is still current, so its pending range or link is settled on the
    // line it was entered for.
    tblFStmtLin->BeforeScroll = [this](TDataSet*) { EndDetailEdits(); };
    tblFStmtLin->AfterScroll = [this](TDataSet*) { LimitDetailTables(); };

    // Ranges and links: a change puts the statement in edit after a copy of its
    // rows of that table; a new row belongs to the current line, posted first.
    auto lineProperties = [this](TVOVIDATable* table, void (TfrmFinancialStmt::*snapshot)()) {
        auto change = [this, snapshot](TDataSet*) {
            StatementEdit();
            (this->*snapshot)();
        };
        table->BeforeEdit = change;
        table->BeforeDelete = change;
        table->BeforeInsert = [this, change](TDataSet* d) {
            change(d);
            // A new line gets its Seq only in its own BeforePost, and OnNewRecord below copies
            // that Seq. Left unposted, the line would hand a null Seq to its range or link.
            PostPendingLine();
        };
        table->OnNewRecord = [this](TDataSet* d) {
            d->FieldByName("StmtID")->SetAsInteger(StmtID());
            d->FieldByName("Seq")->SetAsVariant(tblFStmtLin->FieldByName("Seq")->Value());
        };
    };
    lineProperties(tblFStmtLAc, &TfrmFinancialStmt::TakeRangesSnapshot);
    lineProperties(tblFStmtLTo, &TfrmFinancialStmt::TakeLinksSnapshot);
    tblFStmtLAc->BeforePost = [this](TDataSet* d) {
        if (d->FieldByName("AccountFrom")->IsNull()) {
            gridAccounts->setFocus();
            gridAccounts->SetSelectedIndex(acFrom);
            throw vovida::EDatabaseError("Field 'From Account' must have a value...\rMake changes or press Esc to undo");
        }
        // First of two checks: this one stops a range before it is written, and RecheckPostedRange
        // repeats the test after the write.
        CheckRangeSubAccounts(*d);
    };
    // Read again once the range is written, holding the sub-account tables: a
    // delete in another copy that checked the ranges before this one was
    // written has then either finished (and the range goes again) or not
    // begun (and sees the range).
    tblFStmtLAc->AfterPost = [this](TDataSet* d) { RecheckPostedRange(*d); };
    // The remembered picks belong to the row being edited. After a move or a cancel they would be
    // compared with the sub-accounts of a different range.
    for (auto* event : {&tblFStmtLAc->AfterScroll, &tblFStmtLAc->AfterCancel}) {
        *event = [this](TDataSet*) { rangeChosen_ = {}; };
    }
    tblFStmtLAc->OnPostError = [this](TDataSet*, vovida::EDatabaseError& e, TDataAction&) {
        gridAccounts->setFocus();
        gridAccounts->SetSelectedIndex(acFrom);
        // A bare throw passes on the exception being handled, so this handler has to be called
        // from within a catch block. The focus is already set by then, for either kind of failure.
        if (!IsDuplicateKey(e)) throw;
        throw vovida::EDatabaseError(
            "'From Account' has already been specified...\rEnter a different account number or press Esc to undo");
    };

    tblFStmtLTo->BeforePost = [](TDataSet* d) {
        // A link without a total is dropped without a word.
        if (d->FieldByName("TotalLineSeq")->IsNull()) {
            d->Cancel();
            // Cancel has removed the row, but the post that called this is still under way. Abort
            // ends it by exception, so code that must carry on cancels an empty link itself
            // instead of posting it.
            Abort();
        }
    };
    tblFStmtLTo->OnPostError = [this](TDataSet*, vovida::EDatabaseError& e, TDataAction&) {
        gridTotals->setFocus();
        if (!IsDuplicateKey(e)) throw;
        throw vovida::EDatabaseError("'Total' has already been specified");
    };

    // The designer writes each row as it is left: every row written or
    // deleted asks the GL Reports right as stored then, as every write to the
    // statement tables does (command_rights.h).
}

// Builds the window from top to bottom: the statement's own fields, the lines grid beside the
// detail pages, and the button strip. User actions run inside RunGuarded, so an exception from a
// table event ends at the handler and does not pass into Qt's event loop.
void TfrmFinancialStmt::MakeControls() {
    auto* layout = new QVBoxLayout(Client());
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Title:"), Client()), 0, 0);
    editStmtTitle = new TDBEdit(Client());
    editStmtTitle->setObjectName(QStringLiteral("editStmtTitle"));
    editStmtTitle->SetDataSource(dsFStmt);
    editStmtTitle->SetDataField("StmtTitle");
    top->addWidget(editStmtTitle, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Format:"), Client()), 1, 0);
    cboColumnFormat = new QComboBox(Client());
    cboColumnFormat->setObjectName(QStringLiteral("cboColumnFormat"));
    for (const char* f : kStatementColumnFormats) cboColumnFormat->addItem(QString::fromUtf8(f));
    // Qt sends activated only for a choice the user makes. ShowFormat can therefore set the index
    // from the field without putting the statement in edit.
    connect(cboColumnFormat, &QComboBox::activated, this, [this](int index) {
        RunGuarded([&] {
            // The field can be written only with the row in edit. The index serves directly as a
            // position in kStatementColumnFormats because the list was filled from it in the same
            // order.
            StatementEdit();
            tblFStmt->FieldByName("ColumnFormat")->SetAsString(kStatementColumnFormats[index]);
        });
    });
    top->addWidget(cboColumnFormat, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Notes:"), Client()), 0, 2);
    memoNotes = new TDBMemo(Client());
    memoNotes->setObjectName(QStringLiteral("memoNotes"));
    memoNotes->SetDataSource(dsFStmt);
    memoNotes->SetDataField("Notes");
    memoNotes->setMaximumHeight(Scaled(50));
    top->addWidget(memoNotes, 0, 3, 2, 1);
    top->setColumnStretch(1, 2);
    top->setColumnStretch(3, 3);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    DBGrid1 = new TDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetDataSource(dsFStmtLin);
    DBGrid1->AddColumn("LineHeading").SetTitle({"Line Heading"});
    DBGrid1->Column(0).SetWidth(Scaled(220));
    DBGrid1->AddColumn("LineType").SetTitle({"Type"});
    DBGrid1->Column(1).SetWidth(Scaled(100));
    DBGrid1->Column(1).SetPickList({kStatementLineTypes.begin(), kStatementLineTypes.end()});
    DBGrid1->setMinimumWidth(Scaled(360));
    DBGrid1->OnKeyPress = [this](char32_t& key) {
        if (DBGrid1->SelectedIndex() != 1) return;
        // The type column chooses by letter, cycling within the group.
        const char32_t upper = key >= 'a' && key <= 'z' ? key - 32 : key;
        static const std::vector<std::string> kD = {"Detail", "Detail Revenue", "Detail Li Eq"};
        static const std::vector<std::string> kT = {"Total", "Total Revenue", "Total Li Eq"};
        const std::vector<std::string>* cycle = upper == 'D' ? &kD : upper == 'T' ? &kT : nullptr;
        if (upper != 'H' && cycle == nullptr) return;
        // Marks the letter as used, so it is not also typed into the cell. Letters other than D, T
        // and H were left to the grid above.
        key = 0;
        RunGuarded([&] {
            // The cycle goes on from the type the cell shows: a text typed
            // into it is written, with its check, first.
            DBGrid1->UpdateData();
            std::string next = "Heading";
            if (cycle) {
                const std::string current = tblFStmtLin->FieldByName("LineType")->AsString();
                auto at = std::find(cycle->begin(), cycle->end(), current);
                // From "Detail" the letter D leads to "Detail Revenue", and from "Detail Li Eq"
                // back to "Detail". A line of another group, say "Total", starts at the first type
                // of the new one.
                next = at == cycle->end() || at + 1 == cycle->end() ? cycle->front() : *(at + 1);
            }
            if (tblFStmtLin->State() == dsBrowse) tblFStmtLin->Edit();
            // Setting the field runs CheckLineType through OnValidate, so a detail line that still
            // has ranges or links refuses the new type here as well.
            tblFStmtLin->FieldByName("LineType")->SetAsString(next);
        });
    };
    // The shortcuts click the buttons instead of calling the handlers, so keyboard and mouse share
    // one guarded path. Other Ctrl combinations pass on to the grid.
    DBGrid1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if (!(shift & Qt::ControlModifier)) return;
        if (key == Qt::Key_Insert) btnNewLine->click();
        else if (key == Qt::Key_Delete) btnDeleteLine->click();
        else if (key == Qt::Key_U) btnMoveUp->click();
        else if (key == Qt::Key_D) btnMoveDown->click();
        else return;
        key = 0;
    };
    middle->addWidget(DBGrid1, 1);

    groupDetail = new QGroupBox(QStringLiteral("Detail Line Properties"), Client());
    auto* detail = new QVBoxLayout(groupDetail);
    lblLineHeading = new QLabel(groupDetail);
    QFont bold = lblLineHeading->font();
    bold.setBold(true);
    lblLineHeading->setFont(bold);
    detail->addWidget(lblLineHeading);
    pageDetail = new QTabWidget(groupDetail);
    auto* accountsPage = new QWidget;
    auto* accountsLayout = new QVBoxLayout(accountsPage);
    accountsLayout->addWidget(new QLabel(QStringLiteral("Accounts to include in this detail line:"), accountsPage));
    gridAccounts = new TDBGrid(accountsPage);
    gridAccounts->setObjectName(QStringLiteral("gridAccounts"));
    gridAccounts->SetDataSource(dsFStmtLAc);
    // The order here fixes the column numbers that TAccountsColumn names. OpenPicker and the
    // Delete key choose the field by those numbers.
    const std::pair<const char*, const char*> accountColumns[] = {
        {"AccountFrom", "From"}, {"AccountTo", "To"}, {"SubAccount1ID", "Sub1"}, {"SubAccount2ID", "Sub2"},
        {"SubAccount3ID", "Sub3"}};
    for (const auto& [field, title] : accountColumns) {
        TColumn& c = gridAccounts->AddColumn(field);
        c.SetTitle({title});
        c.SetWidth(Scaled(std::string(title).starts_with("Sub") ? 45 : 75));
        c.SetEllipsisButton(true);
        c.SetReadOnly(true);  // chosen through the pickers
    }
    gridAccounts->OnEditButtonClick = [this] { RunGuarded([&] { OpenPicker(gridAccounts->SelectedIndex(), 0); }); };
    gridAccounts->OnDblClick = gridAccounts->OnEditButtonClick;
    gridAccounts->OnKeyPress = [this](char32_t& key) {
        if (key == '\n') {
            key = 0;
        } else if (key > 32 && key != 127) {
            // The character is copied before key is set to 0, because the picker receives it as
            // its first keystroke. Space, control characters and Delete (127) do not open a
            // picker.
            const char32_t typed = key;
            key = 0;
            RunGuarded([&] { OpenPicker(gridAccounts->SelectedIndex(), typed); });
        }
    };
    gridAccounts->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if ((shift & Qt::ControlModifier) && key == Qt::Key_Insert) {
            key = 0;
            RunGuarded([&] { mnuNewAccountClick(); });
        } else if (key == Qt::Key_Delete) {
            // What Delete does depends on the column. On a sub-account it clears that one field.
            // On the From column, or on the To column with Ctrl, it removes the whole range. On
            // the To column alone it does nothing.
            const int column = gridAccounts->SelectedIndex();
            key = 0;
            // Failures of these deletes are ignored.
            try {
                if (column >= acSub1 && column <= acSub3 && !tblFStmtLAc->IsEmpty()) {
                    if (tblFStmtLAc->State() == dsBrowse) tblFStmtLAc->Edit();
                    // On column 3, which is acSub2, the number is 3 - 2 + 1 = 2 and SubAccount2ID
                    // is cleared. The range stays in edit until it is left.
                    tblFStmtLAc->FieldByName("SubAccount" + std::to_string(column - acSub1 + 1) + "ID")->Clear();
                } else if (column == acFrom || (shift & Qt::ControlModifier)) {
                    mnuDeleteAccountClick();
                }
            } catch (const std::exception&) {
            }
        }
    };
    accountsLayout->addWidget(gridAccounts);
    pageDetail->addTab(accountsPage, QStringLiteral("Accounts"));
    auto* totalsPage = new QWidget;
    auto* totalsLayout = new QVBoxLayout(totalsPage);
    totalsLayout->addWidget(new QLabel(QStringLiteral("Add this detail line to these totals:"), totalsPage));
    gridTotals = new TDBGrid(totalsPage);
    gridTotals->setObjectName(QStringLiteral("gridTotals"));
    gridTotals->SetDataSource(dsFStmtLTo);
    // The field holds the Seq of a total line. The heading shown for it comes from the field's
    // OnGetText, set in OpenTables.
    gridTotals->AddColumn("TotalLineSeq").SetTitle({"Total"});
    gridTotals->Column(0).SetWidth(Scaled(250));
    gridTotals->Column(0).SetAlignment(taLeftJustify);  // a heading, though the field is a number
    gridTotals->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if ((shift & Qt::ControlModifier) && key == Qt::Key_Insert) {
            key = 0;
            RunGuarded([&] { mnuNewTotalClick(); });
        } else if (key == Qt::Key_Delete) {
            key = 0;
            try {
                mnuDeleteTotalClick();
            } catch (const std::exception&) {
            }
        }
    };
    totalsLayout->addWidget(gridTotals);
    pageDetail->addTab(totalsPage, QStringLiteral("Totals"));
    detail->addWidget(pageDetail);
    middle->addWidget(groupDetail, 1);
    layout->addLayout(middle, 1);

    panelBottom = new QWidget(Client());
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    // Routes the strip's events through eventFilter, which picks out the double click on it.
    panelBottom->installEventFilter(this);
    auto* bottom = new QHBoxLayout(panelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    btnAutoCreate = Button(panelBottom, "&AutoCreate", "btnAutoCreate");
    btnNewLine = SpeedButton(panelBottom, "+", "btnNewLine", "New line");
    btnDeleteLine = SpeedButton(panelBottom, "-", "btnDeleteLine", "Delete line");
    btnMoveUp = SpeedButton(panelBottom, "\u2191", "btnMoveUp", "Move line up");
    btnMoveDown = SpeedButton(panelBottom, "\u2193", "btnMoveDown", "Move line down");
    btnValidate = Button(panelBottom, "&Validate", "btnValidate");
    btnOK = Button(panelBottom, "&OK", "btnOK");
    btnCancel = Button(panelBottom, "&Cancel", "btnCancel");
    btnHelp = Button(panelBottom, "&Help", "btnHelp");
    bottom->addWidget(btnAutoCreate);
    for (QToolButton* b : {btnNewLine, btnDeleteLine, btnMoveUp, btnMoveDown}) bottom->addWidget(b);
    bottom->addStretch();
    for (QPushButton* b : {btnValidate, btnOK, btnCancel, btnHelp}) bottom->addWidget(b);
    layout->addWidget(panelBottom);

    // Wraps a click handler in RunGuarded. The outer lambda copies the member pointer because it
    // runs long after this function has ended; the inner one may capture by reference, since it is
    // used at once.
    auto guard = [this](void (TfrmFinancialStmt::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    connect(btnAutoCreate, &QPushButton::clicked, this, guard(&TfrmFinancialStmt::btnAutoCreateClick));
    connect(btnNewLine, &QToolButton::clicked, this, guard(&TfrmFinancialStmt::btnNewLineClick));
    connect(btnDeleteLine, &QToolButton::clicked, this, guard(&TfrmFinancialStmt::btnDeleteLineClick));
    connect(btnMoveUp, &QToolButton::clicked, this, guard(&TfrmFinancialStmt::btnMoveUpClick));
    connect(btnMoveDown, &QToolButton::clicked, this, guard(&TfrmFinancialStmt::btnMoveDownClick));
    connect(btnValidate, &QPushButton::clicked, this, guard(&TfrmFinancialStmt::btnValidateClick));
    connect(btnOK, &QPushButton::clicked, this, guard(&TfrmFinancialStmt::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, guard(&TfrmFinancialStmt::btnCancelClick));
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    // A starting size only: FormShow makes the window taller once the rows that fit can be
    // counted.
    SetClientSize(Scaled(760), Scaled(420));
}

void TfrmFinancialStmt::OpenTables() {
    // The lines open last. Their scroll event calls LimitDetailTables, which does nothing until
    // the ranges and links are open too.
    for (TVOVIDATable* t : {tblFStmt, tblFStmtLAc, tblFStmtLTo, tblFStmtLinT, tblFStmtLTo2, tblFStmtLin}) t->Open();
    TField* title = tblFStmt->FieldByName("StmtTitle");
    title->SetDisplayLabel("Statement Title");
    title->OnChange = [this](TField*) { SetCaption(); };
    // The title tells statements apart in the reports' list: a character
    // kept as "?" would blur it.
    KeepTypedTextExactly(*editStmtTitle, "Statement Title");
    TField* format = tblFStmt->FieldByName("ColumnFormat");
    format->SetDisplayLabel("Column Format");
    format->OnChange = [this](TField*) { ShowFormat(); };
    tblFStmtLin->FieldByName("LineHeading")->SetDisplayLabel("Line Heading");
    TField* type = tblFStmtLin->FieldByName("LineType");
    type->SetDisplayLabel("Line Type");
    // Runs whenever a type is set, whether typed, picked from the list or chosen by letter, so the
    // rule sits in one place.
    type->OnValidate = [this](TField* f) { CheckLineType(f->AsString()); };
    tblFStmtLAc->FieldByName("AccountFrom")->SetDisplayLabel("From Account");
    for (int level = 1; level <= 3; ++level) {
        TVOVIDATable* subs = level == 1 ? dmLookUps->tblGLAcSub1 : level == 2 ? dmLookUps->tblGLAcSub2 : dmLookUps->tblGLAcSub3;
        // Each handler captures the table of its own level, which lets the three columns share
        // this code. An identifier of 0 counts as no sub-account, just as null does.
        tblFStmtLAc->FieldByName("SubAccount" + std::to_string(level) + "ID")->OnGetText =
            [subs](TField* f, std::string& text, bool) {
                if (f->IsNull() || f->AsInteger() == 0) {
                    text.clear();
                    return;
                }
                // A sub-account that is gone still filters the range (to
                // nothing): the cell says so rather than look unfiltered.
                const Variant number = subs->Lookup("SubAccountID", Variant(f->AsInteger()), "SubAccount");
                text = number.IsClear() ? std::string("?") : number.AsString();
            };
    }
    TField* total = tblFStmtLTo->FieldByName("TotalLineSeq");
    // A link stores the total's Seq and not its LineNo, so it still points at the same total after
    // lines have been moved.
    total->OnGetText = [this](TField* f, std::string& text, bool) {
        text = f->IsNull() ? std::string()
                           : tblFStmtLinT->Lookup("Seq", Variant(f->AsInteger()), "LineHeading").AsString();
    };
    // Turns the heading chosen in the grid back into the Seq of that total. A heading that is not
    // found clears the field, and a link left like that is dropped rather than stored.
    total->OnSetText = [this](TField* f, const std::string& text) {
        if (tblFStmtLinT->Locate("LineHeading", Variant(text), {})) {
            f->SetAsInteger(tblFStmtLinT->FieldByName("Seq")->AsInteger());
        } else {
            f->Clear();
        }
    };
}

void TfrmFinancialStmt::NewStatement() {
    OpenTables();
    // A new statement has no stored rows to compare with. The row that Append makes stays in
    // insert until OK, so StatementEdit returns at once for it.
    loaded_.Forget();
    tblFStmt->Append();
    ShowFormat();
    LimitDetailTables();
    SetCaption();
}

void TfrmFinancialStmt::EditStatement(int stmtID) {
    OpenTables();
    tblFStmt->Locate("StmtID", Variant(stmtID), {});
    // Taken after the Locate, because the queries use the StmtID of the current row. StatementEdit
    // later compares the stored rows with this picture.
    TakeLoadedStatement();
    ShowFormat();
    LimitDetailTables();
    SetCaption();
    // A range left on a sub-account that was deleted (before deletes looked at
    // statements) filters on nothing; the window says which.
    const std::string missing = MissingRangeSubAccount(stmtID);
    if (!missing.empty()) MessageDlg(QString::fromStdString(missing), TMsgDlgType::mtWarning, mbOK);
}

// Remembers the stored rows of the statement in all four tables. The row in FStmt alone would not
// do, since another copy can change lines, ranges or links without touching it.
void TfrmFinancialStmt::TakeLoadedStatement() {
    const std::string id = std::to_string(StmtID());
    loaded_.Take({"SELECT * FROM FStmt WHERE StmtID = " + id, "SELECT * FROM FStmtLin WHERE StmtID = " + id,
                  "SELECT * FROM FStmtLAc WHERE StmtID = " + id, "SELECT * FROM FStmtLTo WHERE StmtID = " + id});
}

int TfrmFinancialStmt::StmtID() const { return IntOf(tblFStmt->FieldByName("StmtID")); }

// The gate in front of changes to the statement and its rows. When the row is already in edit or
// insert it returns at once, because the lock lasts until OK or Cancel. Otherwise it locks the
// row, compares the stored rows with those loaded, and either returns with the row in edit or
// reloads the window and aborts the change.
void TfrmFinancialStmt::StatementEdit() {
    if (tblFStmt->State() != dsBrowse) return;
    tblFStmt->Edit();
    // The statement row is locked now; its lines, ranges and links must still
    // be the ones this window shows, or its changes would be made on rows that
    // another copy has changed since (which need not have touched this row).
    if (!loaded_.Changed()) return;
    // Read before the cancel and the refresh, so the message names the statement as this window
    // showed it.
    const std::string title = RecordTitle(tblFStmt);
    tblFStmt->Cancel();
    MessageDlg(RecordChangedMessage(title), TMsgDlgType::mtWarning, mbOK);
    // Pending rows are given up before the refresh, because they were entered against rows that
    // are no longer the stored ones.
    for (TVOVIDATable* t : {tblFStmtLin, tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t)) t->Cancel();
    }
    for (TVOVIDATable* t : {tblFStmt, tblFStmtLin, tblFStmtLAc, tblFStmtLTo, tblFStmtLinT, tblFStmtLTo2}) t->Refresh();
    TakeLoadedStatement();
    ShowFormat();
    LimitDetailTables();
    // The caller's change was begun on the old rows. Leaving by exception keeps it from going on,
    // and also skips the snapshot that callers take next.
    Abort();
}

void TfrmFinancialStmt::TakeLinesSnapshot() {
    // Only the first copy counts. A later one would already contain this window's changes, and
    // Cancel would then put back a half-changed statement.
    if (FStmtLinRecords) return;
    TQuietTables quiet({tblFStmtLin});
    // The qualifier is needed: inside the class the plain name finds this method and not the
    // namespace function.
    FStmtLinRecords = ostrel::TakeLinesSnapshot(StmtID());
}

// Each table has its own copy, taken at its first change, so a window that alters only ranges does
// not copy the links.
void TfrmFinancialStmt::TakeRangesSnapshot() {
    if (!FStmtLAcRecords) FStmtLAcRecords = ostrel::TakeRangesSnapshot(StmtID());
}

void TfrmFinancialStmt::TakeLinksSnapshot() {
    if (!FStmtLToRecords) FStmtLToRecords = ostrel::TakeLinksSnapshot(StmtID());
}

// Does nothing unless a line is in edit. A refused post leaves by exception, so whatever the
// caller meant to do next does not happen.
void TfrmFinancialStmt::PostPendingLine() {
    if (InEdit(tblFStmtLin)) tblFStmtLin->Post();
}

// Settles the pending range and link of the current line: empty ones are cancelled and filled ones
// posted. A range that BeforePost refuses throws from here, so the caller goes no further.
void TfrmFinancialStmt::EndDetailEdits() {
    // A new range nothing was typed into goes, as a grid's empty new row does.
    if (tblFStmtLAc->State() == dsInsert && !tblFStmtLAc->Modified()) tblFStmtLAc->Cancel();
    if (InEdit(tblFStmtLAc)) tblFStmtLAc->Post();
    if (InEdit(tblFStmtLTo)) {
        // Cancelled here and not left to BeforePost, which would also abort and thereby stop the
        // scroll or delete that called this.
        if (tblFStmtLTo->FieldByName("TotalLineSeq")->IsNull()) tblFStmtLTo->Cancel();
        else tblFStmtLTo->Post();
    }
}

// Narrows the ranges and links to the current line and shows the detail pages only for a detail
// line. It runs after each scroll or post of a line and after the window reloads its tables.
void TfrmFinancialStmt::LimitDetailTables() {
    if (!tblFStmtLin->Active() || !tblFStmtLAc->Active() || !tblFStmtLTo->Active()) return;
    const TField* seq = tblFStmtLin->FieldByName("Seq");
    // With no line, or a new one that has no number yet, -1 stands in. The numbers given in this
    // form start at 1, so the range comes out empty.
    const int lineSeq = tblFStmtLin->IsEmpty() || seq->IsNull() ? -1 : seq->AsInteger();
    const Variant key(lineSeq);
    for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo}) {
        // A pending row of the current line stays in edit. One of another line
        // (the scroll that would have posted it did not run) is given up rather
        // than left showing under this line's heading.
        if (InEdit(t)) {
            const TField* rowSeq = t->FieldByName("Seq");
            if (!rowSeq->IsNull() && rowSeq->AsInteger() == lineSeq) continue;
            t->Cancel();
        }
        t->SetRange({Variant(StmtID()), key}, {Variant(StmtID()), key});
    }
    const bool detail = !tblFStmtLin->IsEmpty() && IsDetailLineType(tblFStmtLin->FieldByName("LineType")->AsString());
    pageDetail->setVisible(detail);
    lblLineHeading->setVisible(detail);
    lblLineHeading->setText(ScreenText(tblFStmtLin->FieldByName("LineHeading")->AsString()));
}

void TfrmFinancialStmt::ShowFormat() {
    const std::string format = tblFStmt->FieldByName("ColumnFormat")->AsString();
    // -1 leaves the box without a selection, which is what a new statement with no format, or a
    // format not on the list, shows.
    int index = -1;
    for (int i = 0; i < static_cast<int>(kStatementColumnFormats.size()); ++i) {
        if (format == kStatementColumnFormats[i]) index = i;
    }
    cboColumnFormat->setCurrentIndex(index);
}

void TfrmFinancialStmt::SetCaption() {
    const std::string title = tblFStmt->FieldByName("StmtTitle")->AsString();
    setWindowTitle(title.empty() ? QStringLiteral("New Financial Statement") : ScreenText(title));
}

// Refuses a type that is not on the list, and refuses to turn a detail line with ranges or links
// into anything else, since those rows would stay stored but hidden. "Detail" with one range
// cannot become "Total", but may become another detail type. The two detail tables are limited to
// this line, so IsEmpty speaks for it alone.
void TfrmFinancialStmt::CheckLineType(const std::string& newType) {
    if (!IsStatementLineType(newType)) throw vovida::EDatabaseError("Choose an item from the list");
    if (IsDetailLineType(PrevLineType) && !IsDetailLineType(newType) &&
        (!tblFStmtLAc->IsEmpty() || !tblFStmtLTo->IsEmpty())) {
        throw vovida::EDatabaseError(
            "To change a detail line to a heading or total you must first delete the Detail Line Properties "
            "(accounts and totals).");
    }
}

void TfrmFinancialStmt::btnNewLineClick() {
    // Moving the focus first lets FocusMoved take what was typed in the totals grid into its field
    // before the line changes.
    DBGrid1->setFocus();
    DBGrid1->SetSelectedIndex(0);
    // The pending line takes its number now, so the new one gets the next and stands at the end.
    PostPendingLine();
    tblFStmtLin->Append();
}

void TfrmFinancialStmt::btnDeleteLineClick() {
    // Asked before anything is touched, so a refusal leaves both the window and the stored rows as
    // they were.
    RequireAccess(kGLReportsRight);
    // A line not yet stored has no ranges or links, because adding one posts the line first.
    // Cancelling it is enough.
    if (tblFStmtLin->State() == dsInsert) {
        tblFStmtLin->Cancel();
        return;
    }
    if (tblFStmtLin->IsEmpty()) return;
    // Unposted changes to a line about to be deleted are dropped, which also avoids the checks a
    // post would run.
    if (tblFStmtLin->State() == dsEdit) tblFStmtLin->Cancel();
    // Held in a variable because the range and link cursors are about to move, and the deletes
    // below need this line's number throughout.
    const int seq = IntOf(tblFStmtLin->FieldByName("Seq"));
    // A pending range or link of this line goes with it; one of another line
    // is kept on its own line first.
    for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t) && IntOf(t->FieldByName("Seq")) == seq) t->Cancel();
    }
    EndDetailEdits();
    StatementEdit();
    // All three are copied because the delete can reach all three tables. Doing it before the
    // transaction means the BeforeDelete events find the copies already made.
    TakeLinesSnapshot();
    TakeRangesSnapshot();
    TakeLinksSnapshot();
    const bool total = IsTotalLineType(tblFStmtLin->FieldByName("LineType")->AsString());
    TQuietTables quiet({tblFStmtLin, tblFStmtLAc, tblFStmtLTo});
    // The line goes with its ranges and links, and a total with every link
    // into it, or nothing goes.
    try {
        InStatementTransaction([&] {
            for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo}) {
                // Only the rows of this line, whatever the grid showed.
                t->SetRange({Variant(StmtID()), Variant(seq)}, {Variant(StmtID()), Variant(seq)});
                t->First();
                while (!t->IsEmpty()) t->Delete();
            }
            if (total) {
                tblFStmtLTo2->Refresh();
                while (tblFStmtLTo2->Locate("TotalLineSeq", Variant(seq), {})) tblFStmtLTo2->Delete();
            }
            // The line goes last, after the rows that refer to it.
            tblFStmtLin->Delete();
        });
    } catch (...) {
        // The cursors have already moved past rows that the failed transaction leaves stored, so
        // they are read again before the error goes on.
        for (TVOVIDATable* t : {tblFStmtLin, tblFStmtLAc, tblFStmtLTo, tblFStmtLTo2}) t->Refresh();
        throw;
    }
    // The ranges were set by hand to the deleted line, so they are now set to whichever line has
    // become current.
    LimitDetailTables();
}

void TfrmFinancialStmt::MoveLine(int direction) {
    PostPendingLine();
    if (tblFStmtLin->IsEmpty() || tblFStmtLin->FieldByName("LineNo")->IsNull()) return;
    const int a = tblFStmtLin->FieldByName("LineNo")->AsInteger();
    TQuietTables quiet({tblFStmtLin});
    // MoveBy stops at the first and last row, so an unchanged LineNo means there is no neighbour
    // in that direction.
    tblFStmtLin->MoveBy(direction);
    const int b = IntOf(tblFStmtLin->FieldByName("LineNo"));
    if (b == a) return;  // the first line up, the last line down
    auto setLineNo = [this](int from, int to) {
        tblFStmtLin->Locate("LineNo", Variant(from), {});
        tblFStmtLin->Edit();
        tblFStmtLin->FieldByName("LineNo")->SetAsInteger(to);
        tblFStmtLin->Post();
    };
    // The cursor is on the neighbour here. This first Edit runs StatementEdit, so a statement
    // changed by another copy aborts before any number is rewritten.
    tblFStmtLin->Edit();
    // 0 is a parking number, since the numbers given in this form start at 1. Without it both
    // lines would share one number for a moment and Locate could not tell them apart.
    tblFStmtLin->FieldByName("LineNo")->SetAsInteger(0);
    tblFStmtLin->Post();
    setLineNo(a, b);
    setLineNo(0, a);
    // Returns to the line the user moved, which now has the neighbour's old number, so repeated
    // clicks carry it further.
    tblFStmtLin->Locate("LineNo", Variant(b), {});
}

void TfrmFinancialStmt::mnuNewAccountClick() {
    // A range needs a line to belong to. A first line still being typed counts, because the insert
    // posts it.
    if (tblFStmtLin->IsEmpty() && !InEdit(tblFStmtLin)) return;
    tblFStmtLAc->Append();
}

void TfrmFinancialStmt::mnuDeleteAccountClick() {
    // A new range was never stored and is just dropped; a stored one is deleted, and with no range
    // nothing happens.
    if (tblFStmtLAc->State() == dsInsert) tblFStmtLAc->Cancel();
    else if (!tblFStmtLAc->IsEmpty()) tblFStmtLAc->Delete();
}

void TfrmFinancialStmt::mnuNewTotalClick() {
    // The same condition as for a range: there must be a line, stored or being typed.
    if (tblFStmtLin->IsEmpty() && !InEdit(tblFStmtLin)) return;
    tblFStmtLTo->Append();
}

void TfrmFinancialStmt::mnuDeleteTotalClick() {
    if (tblFStmtLTo->State() == dsInsert) tblFStmtLTo->Cancel();
    else if (!tblFStmtLTo->IsEmpty()) tblFStmtLTo->Delete();
}

// Opens the picker that fits the column: accounts for From and To, sub-accounts of level 1 to 3
// for the rest. The range goes into edit only after the picker is confirmed, so a cancelled one
// changes nothing. firstKey is the character that opened it, or 0 when the button or a double
// click did.
void TfrmFinancialStmt::OpenPicker(int column, char32_t firstKey) {
    if (column < acFrom || column > acSub3) return;
    // Measured before a picker opens, so that it can be placed just below the cell.
    const QRect cell = gridAccounts->CellScreenRect();
    if (column <= acTo) {
        TfrmGLAccountSearch* picker = nullptr;
        {
            // The inner block ends before ShowModal, so the hourglass covers the preparation and
            // not the time the user spends choosing.
            THourGlass wait;
            picker = &TfrmGLAccountSearch::Instance();
            picker->SetBorderStyle(frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
            picker->setWindowTitle(QStringLiteral("GL Account"));
            // The picker is one shared instance, so the filter and base filter it may still have
            // from its last use are cleared.
            picker->tblGLAccnt->SetFiltered(false);
            picker->BaseFilter.clear();
            picker->SetGLAccount(tblFStmtLAc->IsEmpty() ? std::string()
                                                        : tblFStmtLAc->FieldByName(column == acFrom ? "AccountFrom" : "AccountTo")->AsString());
            picker->FirstKey = firstKey;
            PlaceOnScreen(*picker, cell.bottom() + 1, cell.left());
        }
        if (picker->ShowModal() != mrOk) return;
        // In browse state an empty grid gets a new range and a filled one is put in edit. A range
        // already being entered is left in its state, so both accounts go into the same row.
        if (tblFStmtLAc->State() == dsBrowse) {
            if (tblFStmtLAc->IsEmpty()) mnuNewAccountClick();
            else tblFStmtLAc->Edit();
        }
        tblFStmtLAc->FieldByName(column == acFrom ? "AccountFrom" : "AccountTo")->SetAsString(picker->GetGLAccount());
        return;
    }
    // Column 4 gives 4 - 2 + 1 = 3 and thus the field SubAccount3ID.
    const int level = column - acSub1 + 1;
    TField* key = tblFStmtLAc->FieldByName("SubAccount" + std::to_string(level) + "ID");
    TfrmGLAccountSubSearch* picker = nullptr;
    {
        THourGlass wait;
        picker = &TfrmGLAccountSubSearch::Instance();
        picker->SetLevel(level);
        picker->setWindowTitle(QStringLiteral("GL Subaccount %1").arg(level));
        picker->SetSubAccountID(tblFStmtLAc->IsEmpty() ? Variant::Null() : key->Value());
        picker->FirstKey = firstKey;
        picker->MoveFrameTo(QPoint(cell.left(), cell.bottom() + 1));
    }
    if (picker->ShowModal() != mrOk) return;
    if (tblFStmtLAc->State() == dsBrowse) {
        if (tblFStmtLAc->IsEmpty()) mnuNewAccountClick();
        else tblFStmtLAc->Edit();
    }
    const Variant id = picker->GetSubAccountID();
    // Confirming without a sub-account clears the level. The remembered number and name go too, so
    // a later check does not hold an old pick against the range.
    if (id.IsNull() || id.IsClear()) {
        key->Clear();
        rangeChosen_[static_cast<std::size_t>(level - 1)] = {};
        return;
    }
    key->SetAsVariant(id);
    // The number and name the range is made with, as the picker showed them:
    // the range is stored only while the identifier still names them.
    const std::optional<TStoredAccount> chosen = picker->GetSubAccountRow();
    // Levels run from 1 to 3 and the array from 0 to 2. When the picker gives no row, an empty
    // pair is kept.
    rangeChosen_[static_cast<std::size_t>(level - 1)] =
        chosen ? std::pair{chosen->Number, chosen->Name} : std::pair<std::string, std::string>{};
}

// Runs before a range is written. For each level in use it asks whether the identifier still
// stands for the number and name picked in this edit; an empty answer means it does. The first
// level that fails gets the focus and stops the post, with the range still in edit.
void TfrmFinancialStmt::CheckRangeSubAccounts(TDataSet& range) {
    for (int level = 1; level <= 3; ++level) {
        const TField* key = range.FieldByName(AccountKeyField(level));
        if (key->IsNull() || key->AsInteger() == 0) continue;
        const auto& [number, name] = rangeChosen_[static_cast<std::size_t>(level - 1)];
        const std::string gone = ChosenAccountGone(level, key->AsInteger(), number, name);
        if (gone.empty()) continue;
        gridAccounts->setFocus();
        // Level 2 is column 2 + 2 - 1 = 3, which is acSub2.
        gridAccounts->SetSelectedIndex(acSub1 + level - 1);
        throw vovida::EDatabaseError(gone + "...\rChoose the subaccount again, or press Delete to clear it or Esc to undo");
    }
}

// Repeats the sub-account check on the range just written, now with the range table and the three
// sub-account tables in one transaction. If a sub-account has gone, the same transaction deletes
// the range, so no other copy can come between the check and the delete.
void TfrmFinancialStmt::RecheckPostedRange(TDataSet& range) {
    std::string gone;
    InCompanyTransaction({"FStmtLAc", AccountTable(1), AccountTable(2), AccountTable(3)}, [&] {
        for (int level = 1; level <= 3 && gone.empty(); ++level) {
            const TField* key = range.FieldByName(AccountKeyField(level));
            if (key->IsNull() || key->AsInteger() == 0) continue;
            const auto& [number, name] = rangeChosen_[static_cast<std::size_t>(level - 1)];
            gone = ChosenAccountGone(level, key->AsInteger(), number, name);
        }
        // Leaves only the lambda: the transaction then ends with nothing deleted.
        if (gone.empty()) return;
        // Deletes by key through a query of its own. Going through tblFStmtLAc would run its
        // BeforeDelete event in the middle of its AfterPost. The query has no owner, so the
        // unique_ptr frees it.
        std::unique_ptr<TVOVIDAQuery> remove(NewCompanyQuery(
            nullptr, "qryRangeGone",
            {"DELETE FROM FStmtLAc", "WHERE StmtID = :StmtID AND Seq = :Seq AND AccountFrom = :AccountFrom"}));
        remove->ParamByName("StmtID")->SetAsInteger(IntOf(range.FieldByName("StmtID")));
        remove->ParamByName("Seq")->SetAsInteger(IntOf(range.FieldByName("Seq")));
        remove->ParamByName("AccountFrom")->SetAsString(range.FieldByName("AccountFrom")->AsString());
        remove->ExecSQL();
    });
    // The range is settled either way, stored or removed, so the picks must not carry over to the
    // next edit.
    rangeChosen_ = {};
    if (gone.empty()) return;
    // The query removed the row behind the table's back, so without this the grid would still show
    // it.
    tblFStmtLAc->Refresh();
    gridAccounts->setFocus();
    throw vovida::EDatabaseError(gone + "...\rThe range was not kept. Enter it again with another subaccount.");
}

// Replaces the lines of the statement with generated ones. Up to the right check nothing is
// changed, so declining either question leaves the window as it was. After it come the lock, the
// copies for Cancel, and then the exchange.
void TfrmFinancialStmt::btnAutoCreateClick() {
    auto* dialog = new TfrmFinancialStmtAuto(tblFStmt->FieldByName("ColumnFormat")->AsString());
    PlaceOver(*dialog, *this);
    const bool ok = dialog->ShowModal() == mrOk;
    // Read while the dialog is still open, whatever the answer; the dialog is not used after
    // Close.
    IncomeStmtChosen = dialog->optIncomeStmt->isChecked();
    dialog->Close();
    if (!ok) return;
    const bool hasLines = !tblFStmtLin->IsEmpty();
    if (hasLines && MessageDlg(QStringLiteral("AutoCreate will replace previous statement lines."),
                               TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk) {
        return;
    }
    // The statement's lines are replaced under GL Reports: asked once, as
    // stored now, before anything of the statement is touched.
    TWritesUnder writes{kGLReportsRight};
    writes.Ask();
    // Pending rows are cancelled and not posted, because the lines they belong to are about to be
    // replaced.
    if (InEdit(tblFStmtLin)) tblFStmtLin->Cancel();
    for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t)) t->Cancel();
    }
    StatementEdit();
    TakeLinesSnapshot();
    TakeRangesSnapshot();
    TakeLinksSnapshot();
    {
        TQuietTables quiet({tblFStmtLin, tblFStmtLAc, tblFStmtLTo});
        // Runs when the block is left, by success or by exception. It is declared after quiet and
        // so is destroyed before it: the tables are read again while the grids are still quiet.
        const vovida::TScopeCleanup refresh([this] {
            for (TVOVIDATable* t : {tblFStmtLin, tblFStmtLinT, tblFStmtLTo2}) t->Refresh();
            LimitDetailTables();
        });
        std::string title = tblFStmt->FieldByName("StmtTitle")->AsString();
        std::string format = tblFStmt->FieldByName("ColumnFormat")->AsString();
        // Works on copies of the two values, which are then written back. The row accepts them
        // because StatementEdit has put it in edit.
        AutoCreateTitleAndFormat(IncomeStmtChosen, title, format);
        tblFStmt->FieldByName("StmtTitle")->SetAsString(title);
        tblFStmt->FieldByName("ColumnFormat")->SetAsString(format);
        TStatementGenerator generator({}, StmtID());
        TStatementNumbers numbers;
        // The old lines and the new ones are exchanged whole.
        InStatementTransaction([&] {
            generator.ClearStatementLines();
            numbers = IncomeStmtChosen ? generator.BuildIncomeStatement() : generator.BuildBalanceSheet();
        });
        // Taken over only once the transaction has succeeded. After a failure the old lines are
        // still there, and so are the numbers that follow them.
        NextSeq = numbers.NextSeq;
        NextLineNo = numbers.NextLineNo;
    }
    tblFStmtLin->First();
    DBGrid1->setFocus();
    DBGrid1->SetSelectedIndex(0);
}

// Walks through the structure problems one at a time. Yes goes to the line concerned and stops, No
// shows the next, and Cancel stops at the first line. The closing message appears when there is no
// problem or each was answered with No.
void TfrmFinancialStmt::btnValidateClick() {
    // The check is given just the statement's number, so a line still being typed is posted first
    // to be counted.
    PostPendingLine();
    const std::vector<TStructureProblem> problems = FindStructureProblems(StmtID());
    for (const TStructureProblem& p : problems) {
        // The problem texts break their lines with a carriage return, which is turned into the
        // line feed that Qt uses.
        const TModalResult answer = MessageBox(QString::fromStdString(p.Text).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                                               QStringLiteral("Warning"), mbYes | mbNo | mbCancel, TMsgIcon::Exclamation);
        if (answer == mrNo) continue;
        if (answer == mrYes) {
            tblFStmtLin->Locate("Seq", Variant(p.Seq), {});
            DBGrid1->setFocus();
            DBGrid1->SetSelectedIndex(0);
            if (p.Question == TStructureQuestion::A) pageDetail->setCurrentIndex(0);
            if (p.Question == TStructureQuestion::B) pageDetail->setCurrentIndex(1);
            return;
        }
        tblFStmtLin->First();
        return;
    }
    tblFStmtLin->First();
    MessageDlg(QStringLiteral("Validation completed."), TMsgDlgType::mtInformation, mbOK);
}

// True while any of the four editable tables has a row in edit or insert. FormCloseQuery uses it
// to tell whether there is anything to ask about.
bool TfrmFinancialStmt::Editing() const {
    for (const TVOVIDATable* t : {tblFStmt, tblFStmtLin, tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t)) return true;
    }
    return false;
}

// Posts what is pending, the statement first, since its title and format may be refused, then the
// line before the range and link that belong to it. A refusal leaves by exception, so the return
// value is true whenever there is one.
bool TfrmFinancialStmt::RunOK() {
    if (InEdit(tblFStmt)) tblFStmt->Post();
    PostPendingLine();
    if (InEdit(tblFStmtLAc)) tblFStmtLAc->Post();
    if (InEdit(tblFStmtLTo)) {
        // An empty link is cancelled, because posting it would abort and stop the whole OK.
        if (tblFStmtLTo->FieldByName("TotalLineSeq")->IsNull()) tblFStmtLTo->Cancel();
        else tblFStmtLTo->Post();
    }
    for (TVOVIDATable* t : {tblFStmt, tblFStmtLin, tblFStmtLAc, tblFStmtLTo, tblFStmtLTo2}) {
        if (t->Active()) t->FlushBuffers();
    }
    if (StatementSaved && OnStatementSaved) {
        // The statement is stored by now, so a failure in the listener must not make OK look as if
        // it had failed.
        try {
            OnStatementSaved(StmtID());
        } catch (const std::exception&) {
        }
    }
    return true;
}

void TfrmFinancialStmt::btnOKClick() {
    RunOK();
    // Reached only when RunOK did not throw, so a refused statement keeps the window open. The
    // flag spares the question in FormCloseQuery and stops FocusMoved from acting while the window
    // closes.
    closing_ = true;
    Close();
}

// Puts the stored rows back to the copies taken before the first change, which is needed because
// lines, ranges and links were written as they were left.
void TfrmFinancialStmt::RunCancel() {
    // The window's changes bring the statement row into edit first, so a row that is not in edit
    // means there is nothing to undo.
    if (!InEdit(tblFStmt)) return;
    TQuietTables quiet({tblFStmtLin, tblFStmtLAc, tblFStmtLTo});
    for (TVOVIDATable* t : {tblFStmtLin, tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t)) t->Cancel();
    }
    // Lines, ranges and links go back together or not at all. The undo of
    // this window's own changes (its statement row held in edit kept every
    // other copy from changing the statement since) is asked no right: the
    // changes were made under one, and a right taken away since must not
    // leave them half made.
    {
        const TWritesUnder undo = TWritesUnder::Program();
        RestoreStatementSnapshots(StmtID(), FStmtLinRecords, FStmtLAcRecords, FStmtLToRecords);
    }
    // Comes last on purpose: the row in edit keeps other copies away until the old lines, ranges
    // and links are back.
    tblFStmt->Cancel();
}

void TfrmFinancialStmt::btnCancelClick() {
    RunCancel();
    closing_ = true;
    Close();
}

void TfrmFinancialStmt::FormShow() {
    // The height is still 0 the first time the window shows, so the measuring is done once and the
    // size is then kept.
    if (DesignedClientHeight == 0) {
        // The lines grid shows 16 rows.
        Application().ProcessMessages();
        // Counted after the pending messages have run, so the layout is final. If 11 rows fit, 5
        // are missing, and with rows of 20 and a grid line of 1 the window grows by 5 * 21 = 105.
        const int missing = 16 - DBGrid1->VisibleRowCount();
        if (missing > 0) {
            SetClientSize(Client()->width(),
                          Client()->height() + missing * (DBGrid1->DefaultRowHeight() + DBGrid1->GridLineWidth()));
        }
        DesignedClientHeight = Client()->height();
        DesignedClientWidth = Client()->width();
    }
}

// A cell's editor is a child of its grid, so Within finds the grid while a cell is being typed in
// as well. The result is null when the focus is elsewhere.
TDBGrid* TfrmFinancialStmt::FocusedGrid() const {
    const QWidget* focus = QApplication::focusWidget();
    for (TDBGrid* grid : {DBGrid1, gridAccounts, gridTotals}) {
        if (Within(focus, grid)) return grid;
    }
    return nullptr;
}

// Enter walks a grid like a form. In the lines grid it goes from column 0 to column 1, and from
// there to column 0 of the next line. After the last row it starts a new one in the table that
// grid shows.
void TfrmFinancialStmt::EnterInGrid(TDBGrid& grid) {
    // Text typed in the cell goes into its field first, so a refused value throws before the
    // selection moves.
    grid.UpdateData();
    const int column = grid.SelectedIndex();
    if (column + 1 < grid.ColumnCount()) {
        grid.SetSelectedIndex(column + 1);
        return;
    }
    grid.SetSelectedIndex(0);
    TDataSet* table = grid.DataSource()->DataSet();
    if (table->State() == dsEdit || table->State() == dsInsert) table->Post();
    table->Next();
    // Eof is true only when Next found no further row, which means Enter was pressed on the last
    // one.
    if (!table->Eof()) return;
    if (&grid == DBGrid1) btnNewLineClick();
    else if (&grid == gridAccounts) mnuNewAccountClick();
    else mnuNewTotalClick();
}

// Key preview is on, so the form sees these keys before the focused control does. Setting key to 0
// marks one as used; a key left alone goes on to its usual handling.
void TfrmFinancialStmt::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    TDBGrid* grid = FocusedGrid();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(shift & (Qt::ControlModifier | Qt::AltModifier))) {
        // Elsewhere Enter moves to the next control (or stays in the notes and
        // an open list).
        if (!grid) return;
        key = 0;
        RunGuarded([&] { EnterInGrid(*grid); });
    } else if (key == Qt::Key_PageDown && !(shift & Qt::ControlModifier)) {
        key = 0;
        RunGuarded([&] {
            // In a grid Page Down finishes the cell and starts a new line. Outside the grids it
            // jumps to the first line instead.
            if (grid) {
                grid->UpdateData();
                btnNewLineClick();
                return;
            }
            DBGrid1->setFocus();
            tblFStmtLin->First();
            DBGrid1->SetSelectedIndex(0);
        });
    } else if (key == Qt::Key_Backtab && grid == DBGrid1 && DBGrid1->SelectedIndex() == 0 &&
               (tblFStmtLin->IsEmpty() || (tblFStmtLin->State() != dsInsert && tblFStmtLin->RecNo() == 1))) {
        // Shift+Tab in the first cell of the first line, or in an empty grid, leaves the grid
        // backwards for the format box. A new line still being inserted is excepted.
        key = 0;
        cboColumnFormat->setFocus();
    }
}

void TfrmFinancialStmt::FocusMoved(QWidget* from, QWidget* to) {
    // Only moves between the window's own controls count (not to a picker or
    // a grid's open list).
    if (to == nullptr || to->window() != this || closing_) return;
    for (TDBGrid* grid : {DBGrid1, gridAccounts}) {
        // A grid that loses the focus goes back to its first column, so the next visit starts
        // there.
        if (Within(from, grid) && !Within(to, grid)) grid->SetSelectedIndex(0);
    }
    if (Within(from, gridTotals) && !Within(to, gridTotals) && InEdit(tblFStmtLTo)) {
        RunGuarded([this] {
            // Text typed in the cell is turned into a Seq first. Testing the field without that
            // would drop a link whose total had been typed but not yet taken over.
            gridTotals->UpdateData();
            if (tblFStmtLTo->FieldByName("TotalLineSeq")->IsNull()) tblFStmtLTo->Cancel();
        });
    }
    if (from == memoNotes && to != memoNotes) {
        // Moving the caret to the start scrolls the notes back, so they show from their beginning
        // when left.
        QTextCursor caret = memoNotes->textCursor();
        caret.movePosition(QTextCursor::Start);
        memoNotes->setTextCursor(caret);
    }
}

bool TfrmFinancialStmt::eventFilter(QObject* watched, QEvent* event) {
    // Only events the strip makes use of end here; the rest go to the base class, which has to see
    // them.
    if (ListStripEvent(watched, event, panelBottom, nullptr, [this] { panelBottomDblClick(); }, {})) return true;
    return TForm::eventFilter(watched, event);
}

// Tells whether a new statement already has content in its lines. A row being typed counts only if
// modified, so an untouched new row does not. Otherwise the highest Seq decides, being null when
// the statement has no lines.
bool TfrmFinancialStmt::HoldsLineChange() {
    for (const TVOVIDATable* t : {tblFStmtLin, tblFStmtLAc, tblFStmtLTo}) {
        if (InEdit(t) && t->Modified()) return true;
    }
    // Lines stored for the statement (with their ranges and links).
    qryLastDetailLineNo->Close();
    qryLastDetailLineNo->ParamByName("StmtID")->SetAsInteger(StmtID());
    qryLastDetailLineNo->Open();
    const bool lines = !qryLastDetailLineNo->Fields()[0]->IsNull();
    qryLastDetailLineNo->Close();
    return lines;
}

void TfrmFinancialStmt::FormCloseQuery(bool& canClose) {
    // Covers OK and Cancel, which have already settled the changes, and a window in which nothing
    // is in edit.
    if (closing_ || !Editing()) return;
    try {
        // A new statement closes without a question only when nothing was
        // given to it: no title or format (typed, or written), no line, and
        // no line, range or link being typed. A line heading typed and not
        // yet left is a change as much as a line stored.
        if (tblFStmt->State() == dsInsert && !tblFStmt->Modified() && !HoldsTypedChange(*this) &&
            !HoldsLineChange()) {
            // Still needed though nothing was entered, because the empty new statement row is in
            // insert and has to be given up.
            RunCancel();
            return;
        }
        // Restores a minimized window, so the user can see which statement the question is about.
        if (isMinimized()) showNormal();
        const TModalResult answer = MessageBox(QStringLiteral("Do you want to save changes?"), Application().Title(),
                                               mbYes | mbNo | mbCancel, TMsgIcon::Exclamation);
        if (answer == mrYes) RunOK();
        else if (answer == mrNo) RunCancel();
        else canClose = false;
    } catch (...) {
        // A failed save or undo keeps the window open, so the changes are not lost with it. The
        // error is passed to the application's handler and does not leave the close event.
        canClose = false;
        Application().HandleException(std::current_exception());
    }
}

// ---------------------------------------------------------------------------
// The coverage dialog

namespace {

// Shows one list of the coverage check. With no accounts one blank row remains; with five there
// are five rows.
void FillGrid(QTableWidget& grid, const std::vector<TCoverageAccount>& accounts) {
    grid.setRowCount(std::max<int>(1, static_cast<int>(accounts.size())));
    grid.clearContents();
    for (int r = 0; r < static_cast<int>(accounts.size()); ++r) {
        grid.setItem(r, 0, new QTableWidgetItem(ScreenText(accounts[r].Code)));
        grid.setItem(r, 1, new QTableWidgetItem(ScreenText(accounts[r].Name)));
        grid.setItem(r, 2, new QTableWidgetItem(QString::fromUtf8(accounts[r].TypeName)));
    }
    // Leaves no cell current, so the grid does not mark its first row.
    grid.setCurrentCell(-1, -1);
}

// Makes one of the three alike, read-only grids of the coverage dialog, with the Type column
// taking whatever width is left over.
QTableWidget* CoverageGrid(QWidget* parent, const char* name) {
    auto* grid = new QTableWidget(1, 3, parent);
    grid->setObjectName(QString::fromUtf8(name));
    grid->setHorizontalHeaderLabels({QStringLiteral("Account no."), QStringLiteral("Name"), QStringLiteral("Type")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // The number column is never narrower than its own header text, whatever the font and scaling.
    grid->setColumnWidth(0, std::max(TForm::Scaled(70), grid->horizontalHeader()->sectionSizeHint(0)));
    grid->setColumnWidth(1, TForm::Scaled(293));
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header and two rows show; more scroll.
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + 2 * grid->verticalHeader()->defaultSectionSize() +
                         2 * grid->frameWidth());
    grid->setMinimumWidth(TForm::Scaled(470));
    return grid;
}

}  // namespace

TfrmFStmtValidation::TfrmFStmtValidation() : TForm(QStringLiteral("frmFStmtValidation")) {
    setWindowTitle(QStringLiteral("Financial Statement Validation"));
    SetBorderStyle(TBorderStyle::Dialog);
    auto* layout = new QVBoxLayout(Client());
    layout->addWidget(new QLabel(QStringLiteral("Accounts missing:"), Client()));
    layout->addWidget(grdMissing = CoverageGrid(Client(), "grdMissing"));
    layout->addWidget(new QLabel(QStringLiteral("Accounts occurring more than once:"), Client()));
    layout->addWidget(grdMoreThanOnce = CoverageGrid(Client(), "grdMoreThanOnce"));
    layout->addWidget(new QLabel(QStringLiteral("Account type discrepancy:"), Client()));
    layout->addWidget(grdAccountType = CoverageGrid(Client(), "grdAccountType"));
    AddOKCancel(*this, *layout, btnOK, btnCancel);
}

// Runs the account check for the statement in StmtID, which therefore has to be set before the
// call, and fills the three grids. It can be called again, since FillGrid clears the earlier rows.
void TfrmFStmtValidation::ValidateAccountCoverage() {
    const TCoverageResult result = CheckAccountCoverage(StmtID);
    setWindowTitle(QStringLiteral("Financial Statement Validation: ") + ScreenText(result.StmtTitle));
    FillGrid(*grdMissing, result.Missing);
    FillGrid(*grdMoreThanOnce, result.MoreThanOnce);
    FillGrid(*grdAccountType, result.AccountType);
    // Kept in the form, so that the caller can read the verdict without looking through the grids.
    AllClear = result.AllClear;
}

}  // namespace ostrel
