// Windows in a region's formats: the engine's format settings read from a
// locale, as the program reads the user's at start, for the length of a test;
// and the texts of a window's labels, boxes and buttons that hold the
// replacement character U+FFFD (engine text read as UTF-8 where it is
// Windows-1252). For tests only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include "platform/application.h"
#include "platform/form_base.h"
#include "tests/support/format_settings_scope.h"

namespace testsupport {

// The settings of a locale (South African English: "1 003,13" with a no-break
// space, dates "2025/06/15"), put back when the scope ends.
class RegionalFormats {
public:
    explicit RegionalFormats(const QLocale& locale) { ostrel::LoadFormatSettings(locale, vovida::FormatSettings()); }

private:
    FormatSettingsScope saved_;
};

inline QLocale SouthAfrica() { return QLocale(QLocale::English, QLocale::SouthAfrica); }

// "Name: text" of every label, box and button of the window whose text holds
// U+FFFD; empty when none does.
inline QStringList BrokenTexts(const QWidget* window) {
    QStringList broken;
    auto check = [&](const QWidget* w, const QString& text) {
        if (text.contains(QChar(0xFFFD))) broken << w->objectName() + QStringLiteral(": ") + text;
    };
    for (const QLabel* l : window->findChildren<QLabel*>()) check(l, l->text());
    for (const QLineEdit* e : window->findChildren<QLineEdit*>()) check(e, e->text());
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) check(b, b->text());
    return broken;
}

}  // namespace testsupport
