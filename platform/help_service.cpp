#include "platform/help_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <utility>

#include "platform/message_service.h"

namespace ostrel {

namespace {

TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

QString& FolderSetting() {
    static QString folder;
    return folder;
}

}  // namespace

TUrlOpener SetUrlOpener(TUrlOpener opener) { return std::exchange(Opener(), std::move(opener)); }

bool OpenUrl(const QUrl& url) {
    if (Opener()) return Opener()(url);
    // xdg-open starts whatever it finds and reports nothing back; where it is
    // the desktop's launcher, xdg-mime says first whether any program opens a
    // file of this type.
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (url.isLocalFile() && !query.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        QProcess ask;
        ask.start(query, {QStringLiteral("query"), QStringLiteral("default"),
                          QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name()});
        if (ask.waitForFinished(5000) && ask.exitCode() == 0 && ask.readAllStandardOutput().trimmed().isEmpty()) {
            return false;
        }
    }
    return QDesktopServices::openUrl(url);
}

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
    if (!OpenUrl(QUrl::fromLocalFile(page))) {
        tell(QStringLiteral("No program was found to show the help page %1.").arg(QDir::toNativeSeparators(page)));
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
