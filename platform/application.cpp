/*
 * Holds the process-wide application object: locale settings, the list of live windows, the
 * message loop and the display of errors. Initialize loads the locale and clears the terminated
 * flag, Run shows the main window and enters Qt's loop, and Terminate sets the flag and ends that
 * loop. Windows report their activation and removal here, which keeps the creation and activation
 * lists usable for lookups and teardown. Errors pass through HandleException to ShowException,
 * which builds the message box text with two optional hooks.
 */
#include "platform/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/error_advice.h"
#include "platform/form_base.h"
#include "platform/message_service.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

// The settings keep Windows-1252 texts.
std::string Ansi(const QString& s) { return vovida::Utf8ToAnsi(s.toStdString()); }

// One Windows-1252 character, or the fallback when the text is not one.
char SingleByte(const QString& s, char fallback) {
    std::string ansi = Ansi(s);
    // A '?' counts as a failed conversion, so a real question mark gives the fallback too.
    return s.size() == 1 && ansi.size() == 1 && ansi[0] != '?' ? ansi[0] : fallback;
}

// The date separator of a date pattern: its first character that is neither a
// pattern letter nor part of quoted text.
char PatternSeparator(const QString& pattern) {
    // Quotes toggle the state, so "dd.MM.yyyy" gives '.', while punctuation inside quoted text is
    // passed over.
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && !c.isLetter()) {
            return SingleByte(QString(c), '/');
        }
    }
    return '/';
}

// Qt's time pattern in the format specifiers of date_time.h: "AP"/"ap" become "AMPM", "t"
// (time zone) is dropped.
QString TimePattern(QString pattern) {
    pattern.replace(QStringLiteral("AP"), QStringLiteral("AMPM"));
    pattern.replace(QStringLiteral("ap"), QStringLiteral("AMPM"));
    // Dropping the zone from "HH:mm:ss t" leaves a trailing space, which the trim below takes off.
    pattern.remove(QLatin1Char('t'));
    return pattern.trimmed();
}

}  // namespace

void LoadFormatSettings(const QLocale& locale, vovida::TFormatSettings& settings) {
    QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    settings.ShortDateFormat = Ansi(shortDate);
    settings.LongDateFormat = Ansi(locale.dateFormat(QLocale::LongFormat));
    settings.DateSeparator = PatternSeparator(shortDate);
    settings.TimeSeparator = PatternSeparator(locale.timeFormat(QLocale::ShortFormat));
    settings.ShortTimeFormat = Ansi(TimePattern(locale.timeFormat(QLocale::ShortFormat)));
    settings.LongTimeFormat = Ansi(TimePattern(locale.timeFormat(QLocale::LongFormat)));
    settings.TimeAMString = Ansi(locale.amText());
    settings.TimePMString = Ansi(locale.pmText());
    for (int m = 1; m <= 12; ++m) {
        settings.ShortMonthNames[m - 1] = Ansi(locale.monthName(m, QLocale::ShortFormat));
        settings.LongMonthNames[m - 1] = Ansi(locale.monthName(m, QLocale::LongFormat));
    }
    for (int d = 0; d < 7; ++d) {
        // Slot 0 holds Sunday, so d = 0 asks Qt for day 7 and d = 1 for Monday.
        int qtDay = d == 0 ? 7 : d;  // Qt counts Monday 1 .. Sunday 7
        settings.ShortDayNames[d] = Ansi(locale.dayName(qtDay, QLocale::ShortFormat));
        settings.LongDayNames[d] = Ansi(locale.dayName(qtDay, QLocale::LongFormat));
    }
    settings.DecimalSeparator = SingleByte(locale.decimalPoint(), '.');
    settings.ThousandSeparator = SingleByte(locale.groupSeparator(), ' ');
}

TApplication& Application() {
    static TApplication application;
    return application;
}

void TApplication::Initialize() {
    LoadFormatSettings(QLocale::system(), vovida::FormatSettings());
    // Without this Qt would end the loop when the last window closes; here Terminate decides. The
    // cast gives null for a plain QCoreApplication, which has no such setting.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
    }
    terminated_ = false;
}

TForm* TApplication::FindForm(const QString& name) const {
    for (TForm* form : forms_) {
        // With duplicate names the window created first wins.
        if (form->objectName().compare(name, Qt::CaseInsensitive) == 0) return form;
    }
    return nullptr;
}

void TApplication::RemoveForm(TForm* form) {
    // The window must leave both lists, or LastActiveForm would later call isVisible on a freed
    // window.
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    activated_.erase(std::remove(activated_.begin(), activated_.end(), form), activated_.end());
}

void TApplication::FormActivated(TForm* form) {
    // Erasing before appending keeps a window in the list at most once: A activated in [A, B, C]
    // gives [B, C, A].
    activated_.erase(std::remove(activated_.begin(), activated_.end(), form), activated_.end());
    activated_.push_back(form);
}

TForm* TApplication::LastActiveForm() const {
    for (auto it = activated_.rbegin(); it != activated_.rend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

int TApplication::Run() {
    if (terminated_) return 0;
    if (mainForm_) mainForm_->Show();
    // Showing the window can run handlers that call Terminate, so the flag is tested again before
    // the loop starts.
    if (terminated_) return 0;
    return QCoreApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
    // Also when the loop is not running yet: the queued call ends it at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
    // processEvents alone does not free objects released with deleteLater, hence this explicit
    // delivery. Callers must not use a released window after this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each delete must take the window out of the list through RemoveForm; otherwise the loop would
// delete the same pointer again.
void TApplication::DestroyForms() {
    while (!forms_.empty()) delete forms_.back();
}

void TApplication::HandleException(std::exception_ptr error) {
    // Counted before the type is known, so silent aborts are included.
    ++handledErrors_;
    try {
        std::rethrow_exception(error);
    } catch (const vovida::EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

// Optional replacement for the exception's own text; an unset hook or an empty result falls back
// to what().
std::function<QString(const std::exception& Error)> ErrorWords;
// Optional advice, put after a blank line below the message.
std::function<QString(const std::exception& Error)> ErrorAdvice;

void TApplication::ShowException(const std::exception& error) {
    QString text = ErrorWords ? ErrorWords(error) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(error.what());
    // "Disk full" gains a period, and so does a text ending in '?', but one ending in '!' or ')'
    // stays as it is because those sort before '.'.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    if (ErrorAdvice) {
        const QString advice = ErrorAdvice(error);
        if (!advice.isEmpty()) text += QStringLiteral("\n\n") + advice;
    }
    MessageBox(text, title_, mbOK, TMsgIcon::Stop);
}

int TApplication::PixelsPerInch() const {
    if (pixelsPerInch_ > 0) return pixelsPerInch_;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return static_cast<int>(std::lround(screen->logicalDotsPerInch()));
    }
    // With no screen to ask, 100 % scaling is assumed.
    return 96;
}

// Qt stacks override cursors, so each construction needs its matching restore; an inner hourglass
// that ends leaves the outer one showing.
THourGlass::THourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
THourGlass::~THourGlass() { QApplication::restoreOverrideCursor(); }

}  // namespace ostrel
