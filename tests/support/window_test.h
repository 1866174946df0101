// Helpers of window tests: one QApplication for the test executable (offscreen,
// see test_main.cpp) and keys sent as the keyboard sends them. For tests only.
#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>
#include <QString>
#include <QWidget>
#include <optional>

// QtGui's own entry for QTest: a ShortcutOverride to o, then, when o doesn't
// take the key, the application's shortcuts. True when a shortcut took it.
bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                  const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace testsupport {

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "ostrel-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Presses and releases a key on the focused control (or on `window` when
// nothing has the focus), as the keyboard would.
inline void PressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = QString()) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Presses and releases a key as the keyboard does, the shortcuts of the
// windows first: a key that is the shortcut of an action in reach of the
// focused control (and that the control doesn't claim) runs the action and
// goes no further.
inline void PressKeyWithShortcuts(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                                  const QString& text = QString()) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    const bool shortcut = qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text);
    // The entry keeps the modifiers as held: let them go again.
    qt_sendShortcutOverrideEvent(target, 0, 0, Qt::NoModifier);
    if (!shortcut) PressKey(window, key, modifiers, text);
}

// Types text into the box as the keyboard does, after selecting what it
// holds: one key per character, a character beyond 16 bits (an emoji) whole.
inline void TypeInto(QLineEdit* box, const QString& text) {
    QApplication::setActiveWindow(box->window());
    box->setFocus();
    box->selectAll();
    for (const char32_t c : text.toUcs4()) {
        const QString typed = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, typed);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, typed);
        QApplication::sendEvent(box, &release);
    }
}

// Whether a box shows its text from the first character: painted as it is
// now (a box scrolls its text as it paints), the left edge of its text holds
// the first character.
inline bool BoxShowsItsStart(QLineEdit& box) {
    box.grab();
    return box.cursorPositionAt(QPoint(box.contentsRect().left() + 3, box.height() / 2)) == 0;
}

// The tooltip that the mouse resting at pos (in widget's coordinates) shows,
// or an empty text when none shows.
inline QString ToolTipAt(const QWidget* widget, QPoint pos) {
    // A tip still shown from before (QToolTip hides after a delay) would
    // answer for a widget that shows none.
    auto hideTips = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("qtooltip_label")) top->hide();
        }
    };
    hideTips();
    auto* target = const_cast<QWidget*>(widget);
    QHelpEvent event(QEvent::ToolTip, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    hideTips();
    return text;
}

// A left click at (in widget's coordinates) as the mouse gives it: a press and
// a release, seen by the application's filters first. The release lands at
// releaseAt when given (off a button: the button goes down but doesn't act).
inline void ClickAt(QWidget* widget, QPointF at, std::optional<QPointF> releaseAt = std::nullopt) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    const QPointF up = releaseAt.value_or(at);
    QMouseEvent release(QEvent::MouseButtonRelease, up, widget->mapToGlobal(up), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A left click in the middle of widget.
inline void ClickWidget(QWidget* widget) { ClickAt(widget, QPointF(widget->width() / 2, widget->height() / 2)); }

}  // namespace testsupport
