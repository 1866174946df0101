// Every window of the program on the sample company, at screen scale 1 and
// 1.25: no label, button, check box, radio button, group box title, list
// selector, list or grid cell, column title or calendar day shows less than
// its whole text, and no control lies outside its parent (window_fit.h). The
// windows are those that the main window's commands open (the command
// registry of every folder), the dialogs they open, the main window and the
// shell's own dialogs, and the pop-ups they open: the calendar at every month,
// the open list of every list selector and of a grid's pick list.
//
// Texts that the program fills in at run time hold the longest values the
// database and the folders take: every name, description, title and heading
// of the company's tables is as long as its field (50-character account
// names, 60-character descriptions), the company and the proposed folders are
// 200 characters deep, a user's name is 30 capitals, and every account picker
// answers with the account of the widest name. Wherever such a text shows,
// its start shows, and where it is not whole its tooltip holds it whole.
// Scale 1.25 runs in a new start of this program on a 120 pixels-per-inch
// screen, so that fonts grow as they do on such a screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "balances/gl_balances_form.h"
#include "charts/gl_charts_form.h"
#include "companydb/company_database_form.h"
#include "companydb/company_schema.h"
#include "companydb/lookups_module.h"
#include "companydb/maintenance_windows.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/elided_label.h"
#include "platform/form_base.h"
#include "platform/screen_text.h"
#include "platform/up_down.h"
#include "program/every_window.h"
#include "reports/gl_reports_form.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "shell/about_form.h"
#include "shell/calendar_form.h"
#include "shell/command_windows.h"
#include "shell/login_form.h"
#include "shell/select_company_form.h"
#include "shell/splash_form.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "reports/financial_stmt_form.h"
#include "shell/welcome_form.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"
#include "tests/support/window_fit.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

// Answers every question No and every other message with its cancel button,
// and checks every modal window that the program shows before closing it with
// the result answer gives it.
class TCheckingService : public TMessageService {
public:
    TCheckingService(std::function<void(TForm&)> check, std::function<TModalResult(TForm&)> answer)
        : check_(std::move(check)), answer_(std::move(answer)) {
        previous_ = SetMessageService(this);
    }
    ~TCheckingService() override { SetMessageService(previous_); }
    TModalResult Show(const TMessageRequest& request) override {
        return (request.buttons & mbNo) ? mrNo : request.cancelButton;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(TForm& form) override {
        check_(form);
        form.SetModalResult(answer_(form));
    }

private:
    std::function<void(TForm&)> check_;
    std::function<TModalResult(TForm&)> answer_;
    TMessageService* previous_ = nullptr;
};

// Presses the button with this component name or caption, or runs the menu
// item with this caption ("&" and a trailing "..." left out); false when the
// window has none.
bool Press(QWidget& window, const QString& key) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->objectName() == key || button->text().remove(QLatin1Char('&')) == key) {
            button->click();
            return true;
        }
    }
    for (QAction* action : window.findChildren<QAction*>()) {
        QString caption = action->text().remove(QLatin1Char('&'));
        if (caption.endsWith(QLatin1String("..."))) caption.chop(3);
        if (caption == key && !action->menu()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// What a test does on a window to open its dialogs and pages: press a button
// or menu item (Press), or run a step of its own, which calls settle to have
// the windows opened so far checked and closed.
using TStep = std::function<void(TForm& window, const std::function<void()>& settle)>;
struct TOpen {
    TOpen(const char* key) : Key(QString::fromLatin1(key)) {}  // NOLINT: table entries
    TOpen(TStep step) : Step(std::move(step)) {}               // NOLINT
    QString Key;
    TStep Step;
};

// Each choice of a wizard's list: the item chosen, Next to its options page,
// an account picked where the page asks for one, Next again to what it makes
// (a preview, a chart), Back to the list.
void EachListChoice(TForm& form, const std::function<void()>& settle) {
    auto* list = form.findChild<QListWidget*>(QStringLiteral("lboReports"));
    auto* next = form.findChild<QPushButton*>(QStringLiteral("btnNext"));
    auto* back = form.findChild<QPushButton*>(QStringLiteral("btnBack"));
    ASSERT_TRUE(list && next && back) << form.objectName().toStdString();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == QLatin1String("Charts")) continue;  // opens the charts wizard
        list->setCurrentRow(row);
        next->click();
        settle();
        auto* account = form.findChild<QAbstractButton*>(QStringLiteral("btnGLAccount"));
        if (account && account->isVisible() && account->isEnabled()) {
            account->click();
            settle();
        }
        next->click();
        settle();
        while (back->isEnabled() && form.isVisible()) back->click();
        if (!form.isVisible()) form.show();
    }
}

// The calendar at the first of every month of a year: each month's title and
// its weeks (six of them for some months).
void EachMonth(TForm& form, const std::function<void()>& settle) {
    for (int month = 1; month <= 12; ++month) {
        vovida::TDateTime first = 0;
        vovida::TryEncodeDate(2026, month, 1, first);
        static_cast<TfrmCalendar&>(form).SetDate(first);
        settle();
    }
}

// Opens the pick list of the statement lines' type column.
void OpenPickList(TForm& form, const std::function<void()>& settle) {
    auto& statement = static_cast<TfrmFinancialStmt&>(form);
    statement.DBGrid1->SetSelectedIndex(1);
    statement.DBGrid1->DropDownPickList();
    settle();
}

// The key of the account whose name is the widest in the desktop font.
int WidestAccount() {
    TVOVIDATable& chart = *dmLookUps->tblGLAccnt;
    if (!chart.Active()) chart.Open();
    const QFontMetrics metrics(QApplication::font());
    int widest = 0, width = 0;
    for (chart.First(); !chart.Eof(); chart.Next()) {
        const int w = metrics.horizontalAdvance(QString::fromStdString(chart.FieldByName("AccountName")->AsString()));
        if (w > width) {
            width = w;
            widest = chart.FieldByName("GLAccountID")->AsInteger();
        }
    }
    return widest;
}

// Sets the level of the chart of accounts' list.
TStep ShowLevel(int level) {
    return [level](TForm& form, const std::function<void()>&) {
        form.findChild<QComboBox*>(QStringLiteral("cboSubaccount"))->setCurrentIndex(level);
        static_cast<TfrmGLAccounts&>(form).cboSubaccountChange();
    };
}

// What a window's boxes and grids do with a selection, as a keyboard user
// meets them:
//  - an editable box reached by Tab holds its whole text selected, showing
//    its start, and a character typed there replaces the selection (a box
//    whose text is empty gets one typed first; a search box or a list's box
//    may complete what was typed, the completion selected);
//  - a read-only box keeps a selection while its context menu is open, and
//    the menu's Copy puts the selection on the clipboard;
//  - an editable cell of a grid, entered by the keyboard (an arrow, Enter),
//    holds its text selected, showing its start;
//  - after each way into a box or an editable cell, a typed key lands where
//    it should (EachWayIn, below).
// Whether box is one of window's own boxes, shown and enabled: not the editor
// inside a spin box, a list selector or a grid, which are left to them.
bool OwnBox(const QLineEdit& box, const QWidget& window) {
    if (!box.isVisibleTo(&window) || !box.isEnabled() || box.window() != window.window()) return false;
    for (const QWidget* w = box.parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const TDBGrid*>(w)) {
            return false;
        }
    }
    return true;
}

// A widget's path in its window, for the findings.
std::string NameIn(const QWidget& w, const QWidget* window) {
    return testsupport::fitdetail::PathOf(&w, window).toStdString();
}

// A key that opens another window (an account box opens the account picker)
// is left alone: modalsShown counts the modal windows shown so far. Boxes
// inside spin boxes, list selectors and grids are left to them.
class TTypingWalk {
public:
    explicit TTypingWalk(const int& modalsShown) : modalsShown_(modalsShown) {}

    // What the walks have checked so far: boxes typed over, read-only boxes
    // copied from, grid cells entered.
    struct TCounts {
        int Typed = 0, Copied = 0, Cells = 0;
    };
    static TCounts& Counts() {
        static TCounts counts;
        return counts;
    }

    std::vector<std::string> Problems(QWidget& window) {
        problems_.clear();
        window_ = &window;
        QApplication::setActiveWindow(window.window());
        FocusedBoxShowsItsStart(window);
        for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
            if (!Reachable(*box)) continue;
            if (box->isReadOnly()) {
                CopyFromMenu(*box);
            } else if (box->echoMode() == QLineEdit::Normal && box->inputMask().isEmpty()) {
                TypeOver(*box);
            }
        }
        for (TDBGrid* grid : window.findChildren<TDBGrid*>()) {
            if (grid->isVisibleTo(&window) && grid->isEnabled() && grid->window() == window.window()) Cells(*grid);
        }
        EachWayIn(window);
        StepKeys(window);
        return problems_;
    }

    // The box that holds the focus as the window shows it (a name the program
    // put in after a picker, selected to be typed over) shows its start.
    void FocusedBoxShowsItsStart(QWidget& window) {
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!box || box->window() != window.window() || !box->isVisible() || !box->hasSelectedText() ||
            ostrel::BoxTextFits(*box) || testsupport::BoxShowsItsStart(*box)) {
            return;
        }
        Add(*box, box->text(), "selected by the program, shows the end of its text");
    }

    // What the walks have checked of the ways in: a box or a cell entered
    // and a key typed there; and the keys and arrows that step a value,
    // pressed after a text that is none of the box's values.
    struct TWayCounts {
        int Boxes = 0, Cells = 0, NewLines = 0, Steps = 0;
    };
    static TWayCounts& WayCounts() {
        static TWayCounts counts;
        return counts;
    }

private:
    // A box the user reaches: by Tab, or a read-only one by the mouse too
    // (the sample company's name takes no focus but is selected and copied).
    bool Reachable(const QLineEdit& box) const {
        return OwnBox(box, *window_) && ((box.focusPolicy() & Qt::TabFocus) || box.isReadOnly());
    }
    std::string Name(const QWidget& w) const { return NameIn(w, window_); }
    void Add(const QWidget& w, const QString& text, const std::string& what) {
        problems_.push_back(Name(w) + " \"" + text.left(40).toStdString() + "\": " + what);
    }
    // Presses a key on the focused control as the keyboard does.
    void Press(int key, const QString& text = QString()) {
        testsupport::PressKey(window_, key, Qt::NoModifier, text);
        Application().ProcessMessages();
    }
    void Type(QChar c) { Press(c.toUpper().unicode(), QString(c)); }

    void TypeOver(QLineEdit& box) {
        const int modals = modalsShown_;
        box.clearFocus();
        box.setFocus(Qt::TabFocusReason);
        // A box for a date gets its mask with the focus: a masked box puts the
        // cursor on its first blank, to be typed over.
        if (!box.hasFocus() || !box.inputMask().isEmpty()) return;
        if (box.text().isEmpty()) {
            // A search box and a new record's box are empty: typed into, then
            // left and reached by Tab again.
            Type(box.validator() ? QLatin1Char('1') : QLatin1Char('N'));
            if (modalsShown_ != modals || !box.hasFocus()) return;
            box.clearFocus();
            box.setFocus(Qt::TabFocusReason);
            if (box.text().isEmpty() || !box.hasFocus()) return;
        }
        const QString before = box.text();
        if (box.selectedText() != before) {
            Add(box, before, "reached by Tab, holds \"" + box.selectedText().toStdString() + "\" selected");
            return;
        }
        if (!ostrel::BoxTextFits(box) && !testsupport::BoxShowsItsStart(box)) {
            Add(box, before, "reached by Tab, shows the end of its text");
        }
        const QChar typed = before.at(0);
        ++Counts().Typed;
        Type(typed);
        if (modalsShown_ != modals || !box.hasFocus()) return;
        // A data box whose record can't change (a posted voucher) refuses
        // the key.
        auto* data = qobject_cast<TDBEdit*>(&box);
        if (data && box.text() == before && data->Field() && data->Field()->DataSet() &&
            data->Field()->DataSet()->State() == dsBrowse) {
            return;
        }
        const QString kept = box.hasSelectedText() ? box.text().left(box.selectionStart()) : box.text();
        if (kept.compare(QString(typed), Qt::CaseInsensitive) != 0) {
            Add(box, before, "a typed \"" + QString(typed).toStdString() + "\" did not replace the selection: the box holds \"" +
                                 box.text().left(40).toStdString() + "\", \"" + box.selectedText().left(40).toStdString() +
                                 "\" selected");
        }
        if (box.isUndoAvailable()) box.undo();
    }

    void CopyFromMenu(QLineEdit& box) {
        if (box.text().isEmpty() || box.contextMenuPolicy() != Qt::DefaultContextMenu) return;
        if (box.focusPolicy() & Qt::ClickFocus) box.setFocus(Qt::MouseFocusReason);
        box.selectAll();  // Ctrl+A, or the mouse dragged over it
        QApplication::clipboard()->setText(QStringLiteral("(nothing copied)"));
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(3, 3), box.mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(&box, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* copy = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Copy"))) copy = action;
        }
        if (copy && copy->isEnabled()) copy->trigger();
        ++Counts().Copied;
        menu->close();
        Application().ProcessMessages();
        QApplication::setActiveWindow(window_->window());
        if (QApplication::clipboard()->text() != box.text()) {
            Add(box, box.text(), "its menu's Copy copied \"" + QApplication::clipboard()->text().left(40).toStdString() + "\"");
        }
    }

    // Each editable column of the grid's second record, entered by Down from
    // the first record and by an arrow from the cell beside it; Enter opens the
    // editor where the grid doesn't show it by itself.
    void Cells(TDBGrid& grid) {
        TDataSet* data = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
        if (!data || !data->Active() || !grid.Options().Contains(dgEditing) || grid.ReadOnly()) return;
        const int modals = modalsShown_;
        for (int column = 0; column < grid.ColumnCount() && modalsShown_ == modals; ++column) {
            const TColumn& c = grid.Column(column);
            if (!c.Visible() || c.Width() <= 0 || c.ReadOnly() || !c.Field() || c.Field()->ReadOnly()) continue;
            const int beside = column > 0 ? column - 1 : column + 1;
            const std::pair<const char*, std::function<void()>> entries[] = {
                {"Down",
                 [&] {
                     grid.SetSelectedIndex(column);
                     RunGuarded([&] { data->First(); });
                     Press(Qt::Key_Down);
                 }},
                {column > 0 ? "Right" : "Left",
                 [&] {
                     RunGuarded([&] {
                         data->First();
                         data->MoveBy(1);
                     });
                     grid.SetSelectedIndex(beside);
                     Press(column > 0 ? Qt::Key_Right : Qt::Key_Left);
                 }},
            };
            for (const auto& [key, enter] : entries) {
                if (modalsShown_ != modals || beside >= grid.ColumnCount()) break;
                grid.setFocus(Qt::TabFocusReason);
                grid.SetEditorMode(false);
                enter();
                if (grid.SelectedIndex() == column && !grid.EditorMode() && modalsShown_ == modals) Press(Qt::Key_Return);
                if (modalsShown_ != modals) break;
                auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                if (grid.SelectedIndex() == column && grid.EditorMode() && editor && grid.isAncestorOf(editor) &&
                    !editor->text().isEmpty()) {
                    ++Counts().Cells;
                    const std::string where = "column " + std::to_string(column) + " (" + c.FieldName() + ") entered by " + key;
                    if (editor->selectedText() != editor->text()) {
                        Add(grid, editor->text(), where + " holds \"" + editor->selectedText().toStdString() + "\" selected");
                    } else if (!testsupport::BoxShowsItsStart(*editor)) {
                        Add(grid, editor->text(), where + " shows the end of its text");
                    }
                }
                if (data->State() == dsEdit || data->State() == dsInsert) RunGuarded([&] { data->Cancel(); });
            }
        }
        grid.SetEditorMode(false);
    }

    // ---- keys and arrows that step a value -----------------------------------
    // After a text that is none of the box's values (an impossible date under
    // a date box's mask, letters beside an up-down control's arrows, a zoom
    // below its range), + and - in a date box, an arrow beside a box and a
    // spin box's step refuse it with one message and leave the text as typed;
    // Esc then takes it back.

    // One step: act after typed; one message, the text as typed.
    void Step(QWidget& box, const QString& typed, const std::string& what, const std::function<QString()>& text,
              const std::function<void()>& act) {
        const int modals = modalsShown_;
        const int errors = Application().HandledErrors();
        act();
        ++WayCounts().Steps;
        const int told = Application().HandledErrors() - errors;
        if (told != 1 || text() != typed || modalsShown_ != modals) {
            Add(box, typed, what + ": " + std::to_string(told) + " messages, the box holds \"" +
                                text().toStdString() + "\"" + (modalsShown_ != modals ? ", a window opened" : ""));
        }
    }

    void StepKeys(QWidget& window) {
        const QChar separator = ScreenChar(vovida::FormatSettings().DateSeparator);
        for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
            if (!Reachable(*box) || box->isReadOnly()) continue;
            box->clearFocus();
            box->setFocus(Qt::TabFocusReason);
            // A date box takes its mask, of two date separators, with the focus.
            if (!box->hasFocus() || box->inputMask().count(separator) != 2) continue;
            for (const int key : {Qt::Key_Plus, Qt::Key_Minus}) {
                box->selectAll();
                for (QChar c : QStringLiteral("999999")) Type(c);
                const QString typed = box->text();
                const QString sign = key == Qt::Key_Plus ? QStringLiteral("+") : QStringLiteral("-");
                Step(*box, typed, "an impossible date, then " + sign.toStdString(), [box] { return box->text(); },
                     [&] { Press(key, sign); });
                Press(Qt::Key_Escape);
            }
        }
        for (TUpDown* arrows : window.findChildren<TUpDown*>()) {
            QLineEdit* box = arrows->Box();
            if (!arrows->isVisibleTo(&window) || !Reachable(*box)) continue;
            box->setFocus(Qt::TabFocusReason);
            box->selectAll();
            Type(QLatin1Char('x'));
            const QString typed = box->text();
            Step(*box, typed, "letters, then the up arrow", [box] { return box->text(); },
                 [&] { arrows->findChild<QAbstractButton*>(QStringLiteral("up"))->click(); });
            Press(Qt::Key_Escape);
        }
        for (TSpinEdit* spin : window.findChildren<TSpinEdit*>()) {
            if (!spin->isVisibleTo(&window) || !spin->isEnabled()) continue;
            const int value = spin->value();
            spin->setFocus(Qt::TabFocusReason);
            spin->selectAll();
            Press(Qt::Key_Backspace);
            const QString typed = spin->text();
            Step(*spin, typed, "emptied, then the up arrow", [spin] { return spin->text(); },
                 [&] { Press(Qt::Key_Up); });
            spin->setValue(spin->minimum());
            spin->setValue(value);
        }
    }

    // ---- what a typed key does after each way into a box or a cell ----------
    //  - Tab, Shift+Tab, an arrow, Enter, and Escape after a change (which
    //    gives the text back, selected) select the whole text, showing its
    //    start: a typed character replaces it;
    //  - a click inside the text, F2 in a cell and the focus coming back after
    //    a message leave the cursor where it stands: a Backspace takes the
    //    character before it and a typed one puts it back, the rest kept
    //    (a full box takes no character, so nothing is inserted first);
    //  - Alt with a letter types nothing;
    //  - in a new line of a grid, an Escape in a changed cell takes back only
    //    that cell, the line and its other cells staying.
    // A key refused (a posted record, a box that only completes) leaves the
    // text as it was; a key that opens another window ends the box's ways.

    void EachWayIn(QWidget& window) {
        for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
            if (Reachable(*box) && !box->isReadOnly() && box->echoMode() == QLineEdit::Normal &&
                box->inputMask().isEmpty() && !box->validator()) {
                EachWayIntoBox(*box);
            }
        }
        for (TDBGrid* grid : window.findChildren<TDBGrid*>()) {
            if (grid->isVisibleTo(&window) && grid->isEnabled() && grid->window() == window.window()) {
                EachWayIntoCells(*grid);
            }
        }
    }

    // Sends a left click at (x, the middle) of widget.
    static void Click(QWidget& widget, int x) {
        testsupport::ClickAt(&widget, QPointF(x, widget.height() / 2));
        Application().ProcessMessages();
    }
    // A message takes the focus for a moment and gives it back.
    void MessageAndBack() {
        QWidget message;
        auto* ok = new QPushButton(QStringLiteral("OK"), &message);
        message.show();
        QApplication::setActiveWindow(&message);
        ok->setFocus(Qt::ActiveWindowFocusReason);
        Application().ProcessMessages();
        message.hide();
        QApplication::setActiveWindow(window_->window());
        Application().ProcessMessages();
    }
    // The x inside a box's (or an editor's) text after its second character,
    // shown from its start.
    static int SecondLetterX(const QLineEdit& box, const QString& text) {
        return box.contentsRect().left() + 2 + box.fontMetrics().horizontalAdvance(text.left(2)) - 1;
    }

    // Checks what a typed character does in a box whose text is selected
    // whole: replaces it (or is refused); the box showed the text's start.
    // False when the key opened another window or took the focus away.
    bool TypedOverSelection(QLineEdit& box, const QString& before, const std::string& way, int modals) {
        if (box.selectedText() != before) {
            Add(box, before, way + ", holds \"" + box.selectedText().left(40).toStdString() + "\" selected");
            return true;
        }
        if (!ostrel::BoxTextFits(box) && !testsupport::BoxShowsItsStart(box)) {
            Add(box, before, way + ", shows the end of its text");
        }
        const QChar typed = before.at(0);
        Type(typed);
        // What the program selects after the key (a name chosen in the
        // picker the key opened, a name completed) shows its start.
        if (box.hasFocus() && box.hasSelectedText() && !ostrel::BoxTextFits(box) &&
            !testsupport::BoxShowsItsStart(box)) {
            Add(box, box.text(), way + ", a typed \"" + QString(typed).toStdString() +
                                     "\": the text selected after it shows its end");
        }
        if (modalsShown_ != modals || !box.hasFocus()) return false;
        const QString kept = box.hasSelectedText() ? box.text().left(box.selectionStart()) : box.text();
        if (box.text() != before && kept.compare(QString(typed), Qt::CaseInsensitive) != 0) {
            Add(box, before, way + ", a typed \"" + QString(typed).toStdString() + "\" left \"" +
                                 box.text().left(40).toStdString() + "\"");
        }
        return true;
    }
    // Checks a Backspace and the character taken typed again where the
    // cursor stands (at, no selection): the text is as before. False when a
    // key opened another window or took the focus away.
    bool TypedAtCursor(QLineEdit& box, const QString& before, const std::string& way, int at, int modals) {
        if (box.hasSelectedText() || box.cursorPosition() != at) {
            Add(box, before, way + ", the cursor at " + std::to_string(box.cursorPosition()) + " (\"" +
                                 box.selectedText().left(40).toStdString() + "\" selected) instead of " +
                                 std::to_string(at));
            return true;
        }
        if (at == 0) return true;
        Press(Qt::Key_Backspace);
        if (modalsShown_ != modals || !box.hasFocus()) return false;
        const QString taken = before.left(at - 1) + before.mid(at);
        if (box.text() == before) return true;  // refused
        if (box.text() != taken) {
            Add(box, before, way + ", a Backspace left \"" + box.text().left(40).toStdString() + "\"");
            return true;
        }
        Type(before.at(at - 1));
        if (modalsShown_ != modals || !box.hasFocus()) return false;
        const QString kept = box.hasSelectedText() ? box.text().left(box.selectionStart()) : box.text();
        if (box.text() != taken && box.text() != before && kept != before.left(at)) {
            Add(box, before, way + ", the character typed back left \"" + box.text().left(40).toStdString() + "\"");
        }
        return true;
    }

    void EachWayIntoBox(QLineEdit& box) {
        const int modals = modalsShown_;
        auto* data = qobject_cast<TDBEdit*>(&box);
        // Enters the box by a way, false when it didn't take the focus or
        // took a mask (a date box).
        auto enter = [&](Qt::FocusReason reason) {
            box.clearFocus();
            Application().ProcessMessages();
            box.setFocus(reason);
            return box.hasFocus() && box.inputMask().isEmpty() && modalsShown_ == modals;
        };
        if (!enter(Qt::TabFocusReason)) return;
        const bool digits = data && data->Field() && data->Field()->DataType() != ftString;
        // A number's box left holding a letter by the walk before refuses it
        // whenever the focus goes.
        if (digits && box.text().contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) return;
        if (box.text().isEmpty()) {
            // A new record's box: typed into first (a number's with digits).
            Type(digits ? QLatin1Char('1') : QLatin1Char('N'));
            Type(digits ? QLatin1Char('2') : QLatin1Char('w'));
            if (modalsShown_ != modals || !box.hasFocus() || box.text().isEmpty()) return;
        }
        // Leaving writes what was typed; the box shows its start again. A
        // data box shows its field's text to be edited while it has the
        // focus (a year of two digits), so each way takes the text it finds.
        QString text;
        auto restore = [&] {
            if (box.text() != text) box.setText(text);
            box.deselect();
        };
        ++WayCounts().Boxes;
        // Shift+Tab.
        if (!enter(Qt::BacktabFocusReason)) return;
        text = box.text();
        if (text.isEmpty() || !TypedOverSelection(box, text, "reached by Shift+Tab", modals)) return;
        restore();
        // Escape after a change gives the text back, selected (in a dialog,
        // Escape presses its Cancel button, before the box sees it).
        auto* form = qobject_cast<TForm*>(box.window());
        if (data && form && !(form->CancelButton() && form->CancelButton()->isEnabled())) {
            if (!enter(Qt::TabFocusReason)) return;
            text = box.text();
            Type(text.at(0));
            if (modalsShown_ != modals || !box.hasFocus()) return;
            if (box.text() != text) {
                const QPointer<QLineEdit> guarded(&box);
                const std::string name = Name(box);
                Press(Qt::Key_Escape);
                if (!guarded) {
                    problems_.push_back(name + " \"" + text.left(40).toStdString() +
                                        "\": Escape after a change closed the window");
                    return;
                }
                if (modalsShown_ != modals || !box.hasFocus() || !box.isVisible()) return;
                if (box.text() != text) {
                    Add(box, text, "Escape after a change left \"" + box.text().left(40).toStdString() + "\"");
                } else if (!TypedOverSelection(box, text, "after Escape", modals)) {
                    return;
                }
                restore();
            }
        }
        // A click inside the text, after its second character.
        box.clearFocus();
        Application().ProcessMessages();
        text = box.text();
        Click(box, SecondLetterX(box, text));
        if (modalsShown_ != modals || !box.hasFocus() || !box.inputMask().isEmpty()) return;
        text = box.text();
        const int at = box.cursorPosition();
        if (!TypedAtCursor(box, text, "clicked inside its text", at, modals)) return;
        restore();
        // A click inside the unchanged text, a message, the focus back.
        box.clearFocus();
        Application().ProcessMessages();
        box.setModified(false);
        Click(box, SecondLetterX(box, text));
        if (modalsShown_ != modals || !box.hasFocus() || box.text() != text || box.cursorPosition() != at) return;
        MessageAndBack();
        if (!box.hasFocus()) return;
        if (!TypedAtCursor(box, text, "clicked inside its text, the focus back after a message", at, modals)) return;
        restore();
        // Alt with a letter.
        QKeyEvent alt(QEvent::KeyPress, Qt::Key_Q, Qt::AltModifier, QStringLiteral("q"));
        QApplication::sendEvent(&box, &alt);
        Application().ProcessMessages();
        if (modalsShown_ == modals && box.hasFocus() && box.text() != text) {
            Add(box, text, "Alt+Q typed: \"" + box.text().left(40).toStdString() + "\"");
        }
        restore();
    }

    // Each editable column of the grid's second record, by each way in; then
    // a new line, typed across two cells, and an Escape in the second.
    void EachWayIntoCells(TDBGrid& grid) {
        TDataSet* data = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
        if (!data || !data->Active() || !grid.Options().Contains(dgEditing) || grid.ReadOnly()) return;
        const int modals = modalsShown_;
        auto editable = [&](int column) {
            const TColumn& c = grid.Column(column);
            return c.Visible() && c.Width() > 0 && !c.ReadOnly() && c.Field() && !c.Field()->ReadOnly();
        };
        auto editor = [&]() -> QLineEdit* {
            auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return e && grid.isAncestorOf(e) && grid.EditorMode() ? e : nullptr;
        };
        auto settle = [&] {
            grid.SetEditorMode(false);
            if (data->State() == dsEdit || data->State() == dsInsert) RunGuarded([&] { data->Cancel(); });
        };
        auto secondRecord = [&](int column) {
            grid.setFocus(Qt::TabFocusReason);
            settle();
            RunGuarded([&] {
                data->First();
                data->MoveBy(1);
            });
            grid.SetSelectedIndex(column);
        };
        std::vector<int> typedColumns;  // columns where a typed key opened nothing
        for (int column = 0; column < grid.ColumnCount(); ++column) {
            if (!editable(column)) continue;
            const std::string where = "column " + std::to_string(column) + " (" + grid.Column(column).FieldName() + ")";
            bool opened = false;  // a typed key opened another window
            // By the keyboard: the text selected, a typed character replaces it.
            const int previous = NextEditable(grid, column, -1), after = NextEditable(grid, column, 1);
            const std::pair<std::string, std::function<void()>> keyboard[] = {
                {"Enter", [&] { secondRecord(column); Press(Qt::Key_Return); }},
                {"Escape after a change",
                 [&] {
                     secondRecord(column);
                     grid.SetEditorMode(true);
                     QLineEdit* e = editor();
                     if (!e || e->text().isEmpty()) return;
                     Type(e->text().at(0).isDigit() ? QLatin1Char('9') : QLatin1Char('Q'));
                     if (modalsShown_ == modals && editor()) Press(Qt::Key_Escape);
                 }},
                {"Tab", [&] {
                     if (previous < 0 || !grid.Options().Contains(dgTabs)) return;
                     secondRecord(previous);
                     grid.SetOptions(grid.Options() + TDBGridOptions{dgAlwaysShowEditor});
                     Press(Qt::Key_Tab);
                 }},
                {"Shift+Tab", [&] {
                     if (after < 0 || !grid.Options().Contains(dgTabs)) return;
                     secondRecord(after);
                     grid.SetOptions(grid.Options() + TDBGridOptions{dgAlwaysShowEditor});
                     testsupport::PressKey(window_, Qt::Key_Backtab, Qt::ShiftModifier);
                     Application().ProcessMessages();
                 }},
            };
            const TDBGridOptions options = grid.Options();
            for (const auto& [way, enter] : keyboard) {
                if (opened) break;
                enter();
                QLineEdit* e = editor();
                if (modalsShown_ != modals) opened = true;
                if (e && grid.SelectedIndex() == column && !e->text().isEmpty()) {
                    ++WayCounts().Cells;
                    const QString text = data->State() == dsBrowse || way.rfind("Escape", 0) == 0
                                             ? e->text() : QString();
                    if (!text.isEmpty() && !TypedOverSelection(*e, text, where + " entered by " + way, modals)) opened = true;
                }
                grid.SetOptions(options);
                if (modalsShown_ != modals) opened = true;
                settle();
            }
            // F2, a click inside the text, the focus back after a message: the
            // cursor stays where it stands (-1: the way doesn't apply).
            const std::pair<std::string, std::function<int()>> inside[] = {
                {"F2",
                 [&] {
                     secondRecord(column);
                     grid.SetEditorMode(true);
                     Press(Qt::Key_F2);
                     QLineEdit* e = editor();
                     return e ? static_cast<int>(e->text().size()) : -1;
                 }},
                {"a click inside its text",
                 [&] {
                     secondRecord(column);
                     RunGuarded([&] { data->First(); });
                     grid.SetOptions(grid.Options() + TDBGridOptions{dgAlwaysShowEditor});
                     QTableView* view = grid.ViewOf(column);
                     const QRect cell = view->visualRect(view->model()->index(grid.Row() - (grid.Options().Contains(dgTitles) ? 1 : 0) + 1, column));
                     QLineEdit* shown = grid.findChild<QLineEdit*>();
                     const QString text = view->model()->index(view->indexAt(cell.center()).row(), column).data().toString();
                     if (!cell.isValid() || !shown || text.size() < 2) return -1;
                     const int x = cell.left() + SecondLetterX(*shown, text);
                     testsupport::ClickAt(view->viewport(), QPointF(x, cell.center().y()));
                     Application().ProcessMessages();
                     QLineEdit* e = editor();
                     return e && !e->hasSelectedText() && grid.SelectedIndex() == column ? e->cursorPosition() : -1;
                 }},
                {"a key typed over the text, then F2",
                 [&] {
                     secondRecord(column);
                     grid.SetEditorMode(true);
                     QLineEdit* e = editor();
                     if (!e || e->text().isEmpty()) return -1;
                     Type(e->text().at(0));
                     e = editor();
                     if (modalsShown_ != modals || !e) return -1;
                     const QString typed = e->text();
                     Press(Qt::Key_F2);
                     e = editor();
                     if (e && e->text() != typed) {
                         Add(grid, typed, where + ": F2 after a key typed over the text put \"" +
                                              e->text().left(40).toStdString() + "\" in place of \"" +
                                              typed.toStdString() + "\"");
                     }
                     return e ? static_cast<int>(e->text().size()) : -1;
                 }},
                {"the focus back after a message",
                 [&] {
                     secondRecord(column);
                     grid.SetEditorMode(true);
                     Press(Qt::Key_F2);
                     Press(Qt::Key_Home);
                     Press(Qt::Key_Right);
                     MessageAndBack();
                     return editor() ? 1 : -1;
                 }},
            };
            for (const auto& [way, act] : inside) {
                if (opened) break;
                const int at = act();
                QLineEdit* e = editor();
                if (modalsShown_ != modals) opened = true;
                const bool typed = way.rfind("a key", 0) == 0;  // the record in Edit by the key
                if (at >= 0 && e && grid.SelectedIndex() == column && !e->text().isEmpty() &&
                    (data->State() == dsBrowse || typed)) {
                    ++WayCounts().Cells;
                    if (!TypedAtCursor(*e, e->text(), where + ", " + way, at, modals)) opened = true;
                }
                grid.SetOptions(options);
                if (modalsShown_ != modals) opened = true;
                settle();
            }
            if (!opened) typedColumns.push_back(column);
        }
        if (typedColumns.size() >= 2) NewLine(grid, *data, typedColumns[0], typedColumns[1]);
        settle();
        grid.setFocus(Qt::TabFocusReason);
    }

    static int NextEditable(const TDBGrid& grid, int from, int step) {
        for (int i = from + step; i >= 0 && i < grid.ColumnCount(); i += step) {
            const TColumn& c = grid.Column(i);
            if (c.Visible() && c.Width() > 0) return i;
        }
        return -1;
    }

    // A new line below the last: typed into first, then into second, where
    // Escape takes back only second's change.
    void NewLine(TDBGrid& grid, TDataSet& data, int first, int second) {
        const int modals = modalsShown_;
        grid.setFocus(Qt::TabFocusReason);
        grid.SetEditorMode(false);
        RunGuarded([&] { data.Last(); });
        grid.SetSelectedIndex(first);
        Press(Qt::Key_Down);
        if (data.State() != dsInsert || modalsShown_ != modals) return;
        auto typeInto = [&](int column) {
            grid.SetSelectedIndex(column);
            TField* field = grid.Column(column).Field();
            const bool digits = field->DataType() != ftString;
            Type(digits ? QLatin1Char('1') : QLatin1Char('A'));
            Type(digits ? QLatin1Char('2') : QLatin1Char('b'));
            return grid.EditorText();
        };
        const QString typed = typeInto(first);
        if (modalsShown_ != modals || typed.isEmpty()) return;
        typeInto(second);
        if (modalsShown_ != modals || grid.SelectedIndex() != second) return;
        ++WayCounts().NewLines;
        Press(Qt::Key_Escape);
        const QString shown = grid.ViewOf(first)->model()->index(grid.Row() - (grid.Options().Contains(dgTitles) ? 1 : 0), first).data().toString();
        if (data.State() != dsInsert || grid.Column(first).Field()->IsNull()) {
            Add(grid, typed, "a new line typed into column " + std::to_string(first) + " and " + std::to_string(second) +
                                 ": one Escape in the second " +
                                 (data.State() != dsInsert ? std::string("dropped the line")
                                                           : "left \"" + shown.toStdString() + "\" in the first"));
        }
        RunGuarded([&] {
            if (data.State() == dsInsert || data.State() == dsEdit) data.Cancel();
        });
        grid.SetEditorMode(false);
    }

    const int& modalsShown_;
    QWidget* window_ = nullptr;
    std::vector<std::string> problems_;
};

// Leaves each box of a window by the ways that don't move the focus by Tab
// and checks that the box is left first, so the window takes the value typed
// before the command uses it: a press on each button that takes no focus
// ("..." first). Masked boxes (dates) are also left empty by Tab, which must
// show no message.
class TLeavingWalk {
public:
    struct TCounts {
        int Presses = 0, EmptyMasked = 0;
    };
    static TCounts& Counts() {
        static TCounts counts;
        return counts;
    }

    std::vector<std::string> Problems(QWidget& window) {
        problems_.clear();
        window_ = &window;
        QApplication::setActiveWindow(window.window());
        std::vector<QAbstractButton*> buttons;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&window) && button->isEnabled() && button->window() == window.window() &&
                !(button->focusPolicy() & Qt::ClickFocus)) {
                buttons.push_back(button);
            }
        }
        std::stable_partition(buttons.begin(), buttons.end(),
                              [](const QAbstractButton* b) { return b->text() == QLatin1String("..."); });
        for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
            if (!Reachable(*box)) continue;
            if (!Enter(*box)) continue;
            if (!box->inputMask().isEmpty()) LeaveEmptyByTab(*box);
            for (QAbstractButton* button : buttons) {
                if (!window.isVisible() || !button->isVisible() || !button->isEnabled()) continue;
                if (!Enter(*box)) break;
                Click(*box, *button);
            }
        }
        return problems_;
    }

private:
    bool Reachable(const QLineEdit& box) const {
        return OwnBox(box, *window_) && !box.isReadOnly() && (box.focusPolicy() & Qt::TabFocus) &&
               box.echoMode() == QLineEdit::Normal;
    }
    std::string Name(const QWidget& w) const { return NameIn(w, window_); }
    bool Enter(QLineEdit& box) {
        QApplication::setActiveWindow(window_->window());
        if (!box.hasFocus()) {
            box.setFocus(Qt::TabFocusReason);
            Application().ProcessMessages();
        }
        return box.hasFocus() && box.isVisible();
    }
    // Windows a click opened that stay open (not modal) are closed again.
    static void CloseOpened(const std::set<QWidget*>& before) {
        Application().ProcessMessages();
        for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        for (TForm* form : Application().Forms()) {
            if (!form->isVisible() || before.count(form)) continue;
            QPointer<TForm> opened = form;
            RunGuarded([&] { opened->Close(); });
            if (opened && opened->isVisible()) opened->hide();
        }
        Application().ProcessMessages();
    }
    static std::set<QWidget*> Shown() {
        std::set<QWidget*> shown;
        for (TForm* form : Application().Forms()) {
            if (form->isVisible()) shown.insert(form);
        }
        return shown;
    }

    // The box must have been left (its focus-out seen) when the button goes down.
    void Click(QLineEdit& box, QAbstractButton& button) {
        bool left = false, acted = false, leftFirst = false;
        TEventWatch watch(box, [&](QEvent::Type type) {
            if (type == QEvent::FocusOut) left = true;
        });
        const QMetaObject::Connection pressed = QObject::connect(&button, &QAbstractButton::pressed, [&] {
            acted = true;
            leftFirst = left;
        });
        const std::set<QWidget*> before = Shown();
        const QString text = box.text();
        // The mouse pressed on the button and let go off it: the button is
        // down (its press acts) but nothing it would do runs, so the walk
        // changes no data and no window.
        testsupport::ClickAt(&button, QPointF(button.width() / 2, button.height() / 2), QPointF(-5, -5));
        QObject::disconnect(pressed);
        CloseOpened(before);
        ++Counts().Presses;
        if (acted && !leftFirst) {
            problems_.push_back(Name(box) + " \"" + text.left(40).toStdString() + "\": not left before " +
                                Name(button) + " \"" + button.text().toStdString() + "\" acted");
        }
    }

    void LeaveEmptyByTab(QLineEdit& box) {
        const int errors = Application().HandledErrors();
        box.clear();
        testsupport::PressKey(window_, Qt::Key_Tab);
        Application().ProcessMessages();
        ++Counts().EmptyMasked;
        if (Application().HandledErrors() != errors) {
            problems_.push_back(Name(box) + ": left empty by Tab, a message was shown");
        }
    }

    // Tells watch of each event of the widget.
    class TEventWatch : public QObject {
    public:
        TEventWatch(QWidget& widget, std::function<void(QEvent::Type)> watch) : watch_(std::move(watch)) {
            widget.installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            watch_(event->type());
            return false;
        }

    private:
        std::function<void(QEvent::Type)> watch_;
    };

    QWidget* window_ = nullptr;
    std::vector<std::string> problems_;
};

// The dialogs and pages each window opens, by component name.
const std::map<QString, std::vector<TOpen>>& Opens() {
    static const std::map<QString, std::vector<TOpen>> opens = {
        {"frmGLAccounts",
         {"btnNew", "btnEdit", "Find", "Filter", "Import", "Print", ShowLevel(1), "btnNew", ShowLevel(0)}},
        {"frmJVs", {"btnNew", "btnEdit", "btnFind", "btnFilter", "Post", "btnRecurring", "Print List"}},
        {"frmJV", {"btnTransDate", "Import JV Data"}},
        {"frmJVsFilter", {"btnDateFrom"}},
        {"frmGLBalances", {"Filter", "Print"}},
        {"frmGLBalancesFilter", {"btnGLAccount"}},
        {"frmGLHistory", {"Filter", "Print"}},
        {"frmGLHistoryFilter", {"btnGLAccount", "btnDateFrom"}},
        {"frmGLBudget", {"Filter", "btnNew", "btnEdit", "Copy or Change Budget", "Import", "Print"}},
        {"frmGLBudgetFilter", {"btnGLAccount"}},
        {"frmGLBudgetAccount", {"btnGLAccount"}},
        {"frmGLReports",
         {TOpen(EachListChoice),
          TOpen([](TForm& form, const std::function<void()>&) {
              auto* list = form.findChild<QListWidget*>(QStringLiteral("lboReports"));
              list->setCurrentItem(
                  list->findItems(QStringLiteral("Custom Financial Statements"), Qt::MatchExactly).value(0));
              Press(form, QStringLiteral("btnNext"));
          }),
          "btnNew", "btnEdit"}},
        {"frmFinancialStmt", {"AutoCreate", "Validate", TOpen(OpenPickList)}},
        {"frmCalendar", {TOpen(EachMonth)}},
        {"frmGLCharts", {TOpen(EachListChoice)}},
        {"frmUsers", {"New"}},
        {"frmCompany", {"btnYearEnd"}},
        {"frmOrganizeCompanies", {"New", "Edit"}},
        {"frmGettingStarted", {"btnNext"}},
    };
    return opens;
}

// Whether one of the problems found mentions part.
bool Mentions(const std::vector<std::string>& problems, const char* part) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& p) { return p.find(part) != std::string::npos; });
}

// The check itself on a window made for it: each kind of fault is found, and
// a window where everything fits passes.
TEST(WindowFitCheck, FindsCutTextsControlsOutsideAndOverlaps) {
    testsupport::TestApplication();
    QWidget window;
    window.resize(300, 200);
    auto* fits = new QLabel(QStringLiteral("Name:"), &window);
    fits->setGeometry(10, 10, fits->sizeHint().width(), fits->sizeHint().height());
    auto* check = new QCheckBox(QStringLiteral("Retained Earnings"), &window);
    check->setGeometry(10, 40, check->sizeHint().width(), check->sizeHint().height());
    auto* list = new QComboBox(&window);
    list->addItems({QStringLiteral("Main"), QStringLiteral("Subaccount 1")});
    list->setGeometry(10, 70, list->sizeHint().width() + 2, list->sizeHint().height());
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    button->setGeometry(200, 160, 75, 25);
    window.show();
    EXPECT_EQ(testsupport::WindowFitProblems(window), std::vector<std::string>{});

    check->resize(check->width() - 12, check->height());
    list->resize(list->width() - 20, list->height());
    button->move(240, 160);
    auto* strip = new QWidget(&window);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setGeometry(0, 190, 300, 16);
    strip->show();
    auto* over = new QLabel(QStringLiteral("Over"), &window);
    over->setObjectName(QStringLiteral("over"));
    over->setGeometry(12, 12, 40, 17);
    over->show();
    const std::vector<std::string> problems = testsupport::WindowFitProblems(window);
    auto found = [&](const char* part) { return Mentions(problems, part); };
    EXPECT_TRUE(found("QCheckBox \"Retained Earnings\" is")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("QComboBox \"Main\" is")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("QPushButton at (240,160 75x25) lies outside its parent (300x200)"))
        << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("strip at (0,190 300x16) lies outside")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("over overlaps QLabel")) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems.size(), 5u) << ::testing::PrintToString(problems);
}

// The check inside item views and of eliding labels: the weekday headings of
// a month grid too narrow for them and its weeks below a view too low, a
// column title wider than its column, and a path label cut at its edge (an
// eliding one passes).
TEST(WindowFitCheck, FindsCutCellsColumnTitlesAndRowsOutsideAView) {
    testsupport::TestApplication();
    QWidget window;
    window.resize(400, 300);
    auto* calendar = new QCalendarWidget(&window);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setNavigationBarVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setFirstDayOfWeek(Qt::Sunday);
    // Columns as wide as "Wed" without the margins drawn beside it; a row
    // lower than the grid needs.
    const QSize grid = calendar->minimumSizeHint();
    calendar->setGeometry(0, 0, 7 * QFontMetrics(calendar->font()).horizontalAdvance(QStringLiteral("Wed")),
                          grid.height() * 6 / 7);
    auto* table = new QTableWidget(1, 1, &window);
    table->setObjectName(QStringLiteral("table"));
    table->setHorizontalHeaderLabels({QStringLiteral("Description of the line")});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Cash")));
    table->horizontalHeader()->resizeSection(0, 40);
    table->setGeometry(0, 120, 200, 80);
    const QString path = QStringLiteral("/home/ann/Documents/Accounting/Companies/Acme Ltd");
    auto* cut = new QLabel(path, &window);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setGeometry(0, 210, 150, 20);
    auto* elided = new TElidedLabel(path, &window);
    elided->setObjectName(QStringLiteral("elided"));
    elided->setGeometry(0, 240, 150, 20);
    window.show();
    Application().ProcessMessages();
    const std::vector<std::string> problems = testsupport::WindowFitProblems(window);
    auto found = [&](const char* part) { return Mentions(problems, part); };
    EXPECT_TRUE(found("calendar/qt_calendar_calendarview cell (0,3) \"Wed\" is")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("calendar/qt_calendar_calendarview cell (6,0)")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("table column title \"Description of the line\" is 40 wide"))
        << ::testing::PrintToString(problems);
    EXPECT_FALSE(found("table cell (0,0)")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(found("cut \"/home/ann")) << ::testing::PrintToString(problems);
    EXPECT_FALSE(found("elided")) << ::testing::PrintToString(problems);
}

// The check of long texts filled in at run time: a box showing the end of its
// name, a cut box without the name in its tooltip, a password in a tooltip,
// a grid row that wraps its name onto a second line and has no tooltip, a
// fixed text cut in a cell; a box, a row and an eliding label that show the
// start with the whole name in the tooltip pass.
TEST(WindowFitCheck, FindsLongTextsThatDoNotShowTheirStart) {
    testsupport::TestApplication();
    const QString name = QStringLiteral("Accumulated Depreciation on Northern Depot Racking");
    QWidget window;
    window.resize(400, 300);
    auto* focus = new QPushButton(QStringLiteral("OK"), &window);
    focus->setGeometry(300, 270, 75, 25);
    auto box = [&](const char* objectName, int top) {
        auto* edit = new QLineEdit(name, &window);
        edit->setObjectName(QLatin1String(objectName));
        edit->setGeometry(0, top, 120, 21);
        return edit;
    };
    box("endShown", 0);
    box("startShown", 30)->setCursorPosition(0);
    QLineEdit* whole = box("startAndTip", 60);
    whole->setCursorPosition(0);
    whole->setToolTip(name);
    QLineEdit* password = box("password", 90);
    password->setEchoMode(QLineEdit::Password);
    password->setToolTip(name);
    auto* table = new QTableWidget(3, 1, &window);
    table->setObjectName(QStringLiteral("table"));
    table->horizontalHeader()->hide();
    table->setGeometry(0, 120, 200, 100);
    table->setColumnWidth(0, 120);
    table->setItem(0, 0, new QTableWidgetItem(name));
    auto* withTip = new QTableWidgetItem(name);
    withTip->setToolTip(name);
    table->setItem(1, 0, withTip);
    table->setItem(2, 0, new QTableWidgetItem(QStringLiteral("Liabilities and Equity of the Company")));
    auto* label = new TElidedLabel(name, &window);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(0, 230, 120, 20);
    window.show();
    focus->setFocus();
    Application().ProcessMessages();
    testsupport::TFitOptions options;
    options.RunTimeText = [&](const QString& text) { return text == name; };
    std::vector<std::string> problems = testsupport::WindowFitProblems(window, options);
    for (const char* part : {"endShown \"Accumulated Depreciation on Northern Dep\" shows the end of its text",
                             "endShown \"Accumulated Depreciation on Northern Dep\" is cut but its tooltip \"\"",
                             "startShown \"Accumulated Depreciation on Northern Dep\" is cut but its tooltip \"\"",
                             "password shows its hidden text in its tooltip",
                             "table cell (0,0) \"Accumulated Depreciation on Northern Dep\" wraps",
                             "table cell (0,0) \"Accumulated Depreciation on Northern Dep\" is cut but its tooltip",
                             "table cell (2,0) \"Liabilities and Equity of the Company\" is "}) {
        EXPECT_TRUE(Mentions(problems, part)) << part << "\n" << ::testing::PrintToString(problems);
    }
    for (const char* part :
         {"startAndTip", "table cell (1,0) \"Accumulated Depreciation on Northern Dep\" is cut", "label"}) {
        EXPECT_FALSE(Mentions(problems, part)) << part << "\n" << ::testing::PrintToString(problems);
    }
    EXPECT_EQ(problems.size(), 8u) << ::testing::PrintToString(problems);

    // One line per row, elided at its end: only the missing tooltip and the
    // fixed text remain.
    table->setWordWrap(false);
    problems = testsupport::WindowFitProblems(window, options);
    EXPECT_FALSE(Mentions(problems, "wraps")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(
        Mentions(problems, "table cell (0,0) \"Accumulated Depreciation on Northern Dep\" is cut but its tooltip"))
        << ::testing::PrintToString(problems);
}

class WindowFitTest : public SampleCompanyTest {
protected:
    // A company name of the field's full 40 characters and a user name of 30
    // capitals, the widest letters a name is typed in.
    static constexpr const char* kCompanyName = "Northwestern Hardware and Lumber Co. Ltd";
    static constexpr const char* kUserName = "MARGARET WORTHINGTON-FAIRBANKS";
    static constexpr std::size_t kFolderLength = 200;

    // A folder below base, named as a user's documents folder makes them, that
    // makes base + "/" + the folder length characters long.
    static std::string DeepFolder(const std::string& base, std::size_t length) {
        std::string folder =
            "Documents/Accounting/Companies/Northwestern Hardware and Lumber Co Ltd/Accounting Data 2024-2025/"
            "Ledger Archive of the Northern Depot Regional Warehouse/Year-End Working Copies for the External "
            "Auditors and the Board of Directors/Quarterly Reviews and Adjustments";
        folder.resize(length - base.size() - 1);
        if (folder.back() == '/' || folder.back() == ' ') folder.back() = 'x';
        return folder;
    }

    // Gives every name, description, title and heading of the company's tables
    // the full length of its field, as a bookkeeper may type them, and keeps
    // the values in longTexts_.
    void LengthenTexts() {
        const std::string tail =
            " of the Northern Depot Regional Warehouse and Yard Operations Division, Accounts and Records";
        for (const TCompanyTable& table : CompanyTables()) {
            TVOVIDATable t(nullptr);
            t.SetSessionName("mySession");
            t.SetDatabaseName("myDatabase");
            t.SetTableName(std::string(table.Name) + ".DAT");
            t.Open();
            std::vector<TField*> texts;
            for (int i = 0; i < t.Fields().Count(); ++i) {
                TField* field = t.Fields()[i];
                const QString name = QString::fromStdString(field->FieldName());
                const bool named = name.endsWith(QLatin1String("Name")) || name.contains(QLatin1String("Description")) ||
                                   name.endsWith(QLatin1String("Title")) || name.endsWith(QLatin1String("Heading"));
                if (field->DataType() == ftString && field->Size() >= 12 && named) texts.push_back(field);
            }
            for (t.First(); !texts.empty() && !t.Eof(); t.Next()) {
                t.Edit();
                for (TField* field : texts) {
                    std::string value = field->AsString();
                    if (value.empty()) continue;
                    value = (value + tail).substr(0, static_cast<std::size_t>(field->Size()));
                    if (value.back() == ' ') value.back() = '.';
                    field->SetAsString(value);
                    longTexts_ << ScreenText(value);
                }
                t.Post();
            }
        }
    }

    // Posts the later half of the vouchers, so that the history holds their
    // descriptions while the others stay open for entry.
    void PostHalfTheVouchers() {
        TVOVIDATable vouchers(nullptr);
        vouchers.SetSessionName("mySession");
        vouchers.SetDatabaseName("myDatabase");
        vouchers.SetTableName("JV.DAT");
        vouchers.Open();
        auto markFirstHalf = [&](bool posted) {
            const int half = vouchers.RecordCount() / 2;
            int n = 0;
            for (vouchers.First(); !vouchers.Eof() && n < half; vouchers.Next(), ++n) {
                vouchers.Edit();
                vouchers.FieldByName("Posted")->SetAsBoolean(posted);
                vouchers.Post();
            }
        };
        markFirstHalf(true);
        vouchers.Close();
        ASSERT_EQ(PostJournalVouchers(), mrOk);
        vouchers.Open();
        markFirstHalf(false);
    }

    void SetUp() override {
        // The company fixture's steps, with the screen's own scale in a start
        // of the program made for another scale.
        ShellTest::SetUp();
        if (std::getenv("OSTREL_FIT_OWN_SCALE")) Application().SetPixelsPerInch(0);
        // The folder of the program's shared data as deep as the folder of a
        // new company proposed in it ("<data>/Ostrel/2024.0/Data") is long.
        const std::string data = home_.file(DeepFolder(home_.path(), kFolderLength - 19));
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        longTexts_ << QString::fromStdString(data + "/Ostrel/2024.0/Data");
        main = Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
        main->VOVIDASession1->SetLockRetryCount(1);
        main->VOVIDASession1->SetLockWaitTime(5);
        RegisterEveryWindow();
        const std::string folder =
            MakeSample(DeepFolder(home_.path(), kFolderLength), vovida::Today(), TSampleCountry::Canada);
        const std::string otherFolder = home_.file(DeepFolder(home_.path(), kFolderLength - 5) + " Acme");
        longTexts_ << QString::fromStdString(folder) << QString::fromStdString(otherFolder);
        LengthenTexts();
        PostHalfTheVouchers();
        TVOVIDATable& company = *main->tblCompany;
        company.Open();
        company.First();
        company.Edit();
        company.FieldByName("CompanyName")->SetAsString(kCompanyName);
        company.Post();
        CloseSession();
        // The program started again with the sample company as its last one:
        // the main window shows and opens it.
        delete main;
        WriteIni("[General]\nPrinterInstalled=1\nDatabase=" + folder + "\n[Companies]\nSample Data=" + folder +
                 "\n" + kCompanyName + "=" + otherFolder + "\n");
        main = Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
        main->Show();
        Application().ProcessMessages();
        ASSERT_TRUE(main->tblCompany->Active());
        // A user once the company is open (the program asked for no login),
        // with every right, logged in as the program asks once there is one.
        AddUser({kUserName, "secret", true, true});
        {
            const TWritesUnder fixture = TWritesUnder::Program();
            ExecCompanySQL("UPDATE Users SET YourCompany = true, PackRepair = true, Import = true, Purge = true, "
                           "JVs = true, GLBudget = true, GLBalances = true, GLHistory = true, GLReports = true");
        }
        CompanySession().LoggedInAs(QString::fromLatin1(kUserName));
        longTexts_ << QLatin1String(kUserName);
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
        Application().CreateForm(frmCalendar);
        const int widest = WidestAccount();
        service_ = std::make_unique<TCheckingService>([this](TForm& form) {
            ++modalsShown_;
            CheckAndOpen(form);
        },
                                                      [widest](TForm& form) {
            // The account picker answers with the account of the widest name.
            if (auto* picker = qobject_cast<TfrmGLAccountSearch*>(&form)) {
                picker->SetGLAccountID(widest);
                return mrOk;
            }
            return mrCancel;
        });
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        service_.reset();
        lookUps_.reset();
        for (const QString& name : RegisteredCommandWindows()) {
            if (!registeredBefore_.contains(name)) UnregisterCommandWindow(name);
        }
        SampleCompanyTest::TearDown();
    }

    // The check's options: texts filled in at run time are those of longTexts_.
    testsupport::TFitOptions Options() const {
        testsupport::TFitOptions options;
        options.RunTimeText = [this](const QString& text) {
            return std::any_of(longTexts_.begin(), longTexts_.end(),
                               [&](const QString& value) { return text.contains(value); });
        };
        return options;
    }

    // Checks a shown window, each page of its tab controls in turn.
    void CheckWindow(QWidget& window) {
        Application().ProcessMessages();
        const QString name = window.objectName();
        std::vector<std::string>& found = problems_[name.toStdString()];
        checked_.insert(&window);
        auto add = [&](const std::vector<std::string>& list) {
            for (const std::string& p : list) {
                if (std::find(found.begin(), found.end(), p) == found.end()) found.push_back(p);
            }
        };
        if (leaving_) {
            // Dialogs a click of the walk opened are not walked themselves.
            if (!clicking_) {
                clicking_ = true;
                add(TLeavingWalk().Problems(window));
                clicking_ = false;
            }
            return;
        }
        auto problems = [&] {
            return typing_ ? TTypingWalk(modalsShown_).Problems(window) : testsupport::WindowFitProblems(window, Options());
        };
        add(problems());
        if (!typing_) Screenshot(window, QString());
        // The open list of each list selector, as wide and as long as it opens.
        for (QComboBox* combo : window.findChildren<QComboBox*>()) {
            if (typing_) break;
            if (!combo->isVisibleTo(&window) || !combo->isEnabled() || combo->count() == 0) continue;
            combo->showPopup();
            Application().ProcessMessages();
            QWidget* popup = combo->view()->window();
            if (popup->isVisible()) {
                for (std::string p : testsupport::WindowFitProblems(*popup, Options())) {
                    add({combo->objectName().toStdString() + " list: " + p});
                }
            }
            combo->hidePopup();
            Application().ProcessMessages();
        }
        for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(&window)) continue;
            const int current = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Application().ProcessMessages();
                add(problems());
                if (!typing_) Screenshot(window, QStringLiteral("-tab%1").arg(i));
            }
            tabs->setCurrentIndex(current);
        }
    }

    // Saves the window as OSTREL_SCREENSHOT_DIR/<name><suffix>.png when that
    // variable is set (for looking at the windows under a window manager).
    void Screenshot(QWidget& window, const QString& suffix) {
        const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
        if (!dir) return;
        QString name = QString::fromUtf8(dir) + QLatin1Char('/') + window.objectName() + suffix;
        for (int n = 2; QFile::exists(name + QStringLiteral(".png")); ++n) {
            name = QString::fromUtf8(dir) + QLatin1Char('/') + window.objectName() + suffix + QLatin1Char('.') +
                   QString::number(n);
        }
        window.grab().save(name + QStringLiteral(".png"));
    }

    // Checks a shown window, then opens each of its dialogs and pages (Opens),
    // checking each and closing the windows that opened.
    void CheckAndOpen(TForm& window) {
        CheckWindow(window);
        const auto entry = Opens().find(window.objectName().replace(QRegularExpression("_[0-9]+$"), QString()));
        if (entry == Opens().end() || depth_ > 3) return;
        ++depth_;
        for (const TOpen& open : entry->second) {
            std::set<TForm*> before = Shown();
            if (open.Step) {
                RunGuarded([&] {
                    open.Step(window, [&] {
                        CheckWindow(window);
                        CheckNewWindows(before);
                        before = Shown();
                    });
                });
            } else if (!Press(window, open.Key)) {
                problems_[window.objectName().toStdString()].push_back("nothing to press: " +
                                                                       open.Key.toStdString());
            }
            CheckNewWindows(before);
            // The boxes a dialog filled in (an account picked) walked again.
            if (typing_ && !open.Step && window.isVisible()) CheckWindow(window);
        }
        --depth_;
    }

    std::set<TForm*> Shown() const {
        std::set<TForm*> shown;
        for (TForm* form : Application().Forms()) {
            if (form->isVisible()) shown.insert(form);
        }
        return shown;
    }
    // Checks the windows that are shown now but were not before, then closes
    // them; and the pop-up lists open now (a grid's pick list), which it closes.
    void CheckNewWindows(const std::set<TForm*>& before) {
        Application().ProcessMessages();
        for (QWidget* popup : QApplication::topLevelWidgets()) {
            if (popup->windowType() != Qt::Popup || !popup->isVisible() || qobject_cast<QMenu*>(popup)) continue;
            const std::vector<std::string> found = testsupport::WindowFitProblems(*popup, Options());
            std::vector<std::string>& list = problems_[popup->objectName().toStdString()];
            list.insert(list.end(), found.begin(), found.end());
            popup->close();
        }
        for (TForm* form : Shown()) {
            if (before.count(form)) continue;
            QPointer<TForm> opened = form;
            CheckAndOpen(*form);
            if (opened && opened->isVisible()) RunGuarded([&] { opened->Close(); });
            if (opened && opened->isVisible()) opened->hide();
        }
        Application().ProcessMessages();
    }

    // Shows a window as the program does (a dialog without its wait) and checks
    // it and every window that it opens.
    void ShowAndCheck(TForm& window) {
        std::set<TForm*> before = Shown();
        window.Show();
        CheckNewWindows(before);
    }

    std::string Report() const {
        std::string text;
        for (const auto& [window, list] : problems_) {
            for (const std::string& p : list) text += window + ": " + p + "\n";
        }
        return text;
    }

    void CheckEveryWindow() {
        CheckWindow(*main);
        main->mnuCompanyNameClick();  // the company name panel hidden
        CheckWindow(*main);
        main->mnuCompanyNameClick();
        for (const QString& className : RegisteredCommandWindows()) {
            SCOPED_TRACE(className.toStdString());
            const TCommandWindow* entry = FindCommandWindow(className);
            TForm* window = entry->create();
            if (entry->resets) entry->resets(*window, false);
            ShowAndCheck(*window);
        }
        ShowAndCheck(*new TfrmAbout());
        ShowAndCheck(*new TfrmWelcome(*main));
        ShowAndCheck(*new TfrmSelectCompany(*main));
        ShowAndCheck(*new TfrmSplash());
        // The open company's folder and a user name of the greatest length.
        ShowAndCheck(*new TfrmDatabaseLogin(CurrentDatabase, QLatin1String(kUserName)));
        // The company database dialog as Welcome opens it for the sample
        // company, with the folder it proposes.
        main->ShowSampleCompanyDialog();
        ShowAndCheck(*frmCalendar);
        std::string names;
        for (const auto& [name, list] : problems_) names += " " + name;
        std::printf("Windows checked:%s\n", names.c_str());
        EXPECT_EQ(Report(), "");
    }

    std::unique_ptr<TdmLookUps> lookUps_;
    std::unique_ptr<TCheckingService> service_;
    QStringList longTexts_;  // the texts filled in at run time, whole
    std::map<std::string, std::vector<std::string>> problems_;  // per window name
    std::set<const QWidget*> checked_;
    int depth_ = 0;  // dialogs opened from dialogs
    bool typing_ = false;   // the typing walk in place of the fit check
    bool leaving_ = false;  // the leaving walk (TLeavingWalk) in place of the fit check
    bool clicking_ = false; // the leaving walk is at work on a window
    int modalsShown_ = 0;   // modal windows shown so far
    QStringList registeredBefore_ = RegisteredCommandWindows();
};

TEST_F(WindowFitTest, EveryWindowFitsAtScaleOne) {
    ASSERT_EQ(Application().PixelsPerInch(), 96);
    CheckEveryWindow();
}

// The same windows walked by the keyboard (TTypingWalk): boxes reached by Tab
// and typed over, read-only boxes copied from through their menu, grid cells
// entered by the arrows and Enter, and a key typed after each way into a box
// or a cell.
TEST_F(WindowFitTest, EveryBoxAndGridCellTypesOverItsSelection) {
    typing_ = true;
    CheckEveryWindow();
    const TTypingWalk::TCounts& counts = TTypingWalk::Counts();
    std::printf("Boxes typed over: %d, read-only boxes copied from: %d, grid cells entered: %d\n", counts.Typed,
                counts.Copied, counts.Cells);
    const TTypingWalk::TWayCounts& ways = TTypingWalk::WayCounts();
    std::printf("Each way in, then typed: boxes %d, grid cells %d, new lines %d; steps after a refused text %d\n",
                ways.Boxes, ways.Cells, ways.NewLines, ways.Steps);
    EXPECT_GT(ways.Boxes, 50);
    EXPECT_GE(ways.Cells, 20);
    EXPECT_GE(ways.NewLines, 2);
    // The date boxes' + and - (the voucher, the two filters), the arrows of
    // Purge and the two inquiry filters, the preview's zoom.
    EXPECT_GE(ways.Steps, 14);
    EXPECT_GT(counts.Typed, 50);
    EXPECT_GT(counts.Copied, 3);
    EXPECT_GE(counts.Cells, 4);
}

// Fault pinned: a value typed in a box and used without leaving the box by Tab
// (a click on a "..." button or a toolbar button, which take no focus) was not
// taken: the reports wizard printed the period before the one typed. And an
// empty date box couldn't be left by Tab without a message.
TEST_F(WindowFitTest, EveryBoxIsLeftBeforeAButtonThatTakesNoFocusActs) {
    leaving_ = true;
    CheckEveryWindow();
    const TLeavingWalk::TCounts& counts = TLeavingWalk::Counts();
    std::printf("Presses on buttons that take no focus: %d, masked boxes left empty by Tab: %d\n", counts.Presses,
                counts.EmptyMasked);
    EXPECT_GT(counts.Presses, 20);
    EXPECT_GE(counts.EmptyMasked, 4);
}

// Run by EveryWindowFitsAtScaleOneAndAQuarter in a new start of the program on
// a 120 pixels-per-inch screen.
TEST_F(WindowFitTest, DISABLED_EveryWindowFitsAtThisScreensScale) {
    ASSERT_EQ(Application().PixelsPerInch(), 120);
    CheckEveryWindow();
}

TEST(WindowFitAtScale, EveryWindowFitsAtScaleOneAndAQuarter) {
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Qt's own scaling off, so that the program scales its windows and the
    // fonts take the screen's 120 pixels per inch.
    const std::string command = std::string("OSTREL_FIT_OWN_SCALE=1 QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=120 "
                                            "QT_QPA_PLATFORM=offscreen '") + self +
                                "' --gtest_also_run_disabled_tests "
                                "--gtest_filter=WindowFitTest.DISABLED_EveryWindowFitsAtThisScreensScale 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    if (status == 0) {
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace ostrel
