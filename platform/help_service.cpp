#include "platform/help_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

#include "platform/message_service.h"

namespace ostrel {

namespace {

TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

// How long xdg-open is given to say that nothing opens a file or page.
constexpr int kOpenAnswerTime = 1500;

// The xdg-open runs still watched (UrlOpensRunning).
int runningOpens = 0;

QString& FolderSetting() {
    static QString folder;
    return folder;
}

}  // namespace

TUrlOpener SetUrlOpener(TUrlOpener opener) { return std::exchange(Opener(), std::move(opener)); }

bool OpenUrl(const QUrl& url, TNotOpened NotOpened) {
    if (Opener()) return Opener()(url);
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) return QDesktopServices::openUrl(url);
    // xdg-open says itself whether anything opened the file or page: through
    // the desktop's launcher, $BROWSER, x-www-browser, run-mailcap or
    // mimeopen. It exits non-zero when it found nothing (3 or 4) or the file is
    // missing (2). In place of some desktops' launchers it runs the program it
    // found and waits for it, so it is given a moment to answer, while the
    // window goes on drawing. Still running after that, it has most likely
    // started a program that opened the page; but on a busy machine it may
    // still be looking, so its end is watched: ending non-zero, it found
    // nothing, and NotOpened tells the user then. The process has no parent: a
    // program kept running is not ended with this call or with the program.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    QEventLoop answer;
    QObject::connect(process, &QProcess::finished, &answer, &QEventLoop::quit);
    QTimer::singleShot(kOpenAnswerTime, &answer, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning) answer.exec(QEventLoop::ExcludeUserInputEvents);
    if (process->state() == QProcess::NotRunning) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return opened;
    }
    ++runningOpens;
    QObject::connect(process, &QProcess::finished, process,
                     [process, NotOpened = std::move(NotOpened)](int code, QProcess::ExitStatus status) {
                         --runningOpens;
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code != 0 && NotOpened) NotOpened();
                     });
    return true;
}

int UrlOpensRunning() { return runningOpens; }

QString HelpFolder() {
    if (!FolderSetting().isEmpty()) return FolderSetting();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"));
}

void SetHelpFolder(const QString& folder) { FolderSetting() = folder; }

bool ShowHelpContext(int context, THelpRequest request) {
    // Help the user didn't ask for says nothing when it can't be shown.
    auto tell = [request](const QString& text) {
        if (request == THelpRequest::Asked) MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
    };
    QString folder = HelpFolder();
    if (!QFileInfo(folder).isDir()) {
        tell(QStringLiteral("Help is not installed.\n\nThe help folder %1 was not found.")
                 .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    QString page = QDir(folder).filePath(context == 0 ? QStringLiteral("index.html")
                                                      : QStringLiteral("%1.html").arg(context));
    if (!QFileInfo(page).isFile()) {
        tell(QStringLiteral("The help page for topic %1 was not found.\n\n%2 is missing.")
                 .arg(context)
                 .arg(QDir::toNativeSeparators(page)));
        return false;
    }
    const QString nothing =
        QStringLiteral("No program was found to show the help page %1.").arg(QDir::toNativeSeparators(page));
    if (!OpenUrl(QUrl::fromLocalFile(page), [tell, nothing] { tell(nothing); })) {
        tell(nothing);
        return false;
    }
    return true;
}

QUrl WebPageUrl(const QString& address, const QString& query) {
    QUrl url(address, QUrl::StrictMode);
    url.setQuery(QString::fromLatin1(QUrl::toPercentEncoding(query, "./-_~")),
                 QUrl::StrictMode);
    return url;
}

QUrl MailToUrl(const QString& address, const QString& subject) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address, QUrl::DecodedMode);
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                 QUrl::StrictMode);
    return url;
}

}  // namespace ostrel
