#include "platform/help_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
    return QDesktopServices::openUrl(url);
}

QString HelpFolder() {
    if (!FolderSetting().isEmpty()) return FolderSetting();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"));
}

void SetHelpFolder(const QString& folder) { FolderSetting() = folder; }

bool ShowHelpContext(int context) {
    QString folder = HelpFolder();
    if (!QFileInfo(folder).isDir()) {
        MessageDlg(QStringLiteral("Help is not installed.\n\nThe help folder %1 was not found.")
                       .arg(QDir::toNativeSeparators(folder)),
                   TMsgDlgType::mtInformation, mbOK);
        return false;
    }
    QString page = QDir(folder).filePath(context == 0 ? QStringLiteral("index.html")
                                                      : QStringLiteral("%1.html").arg(context));
    if (!QFileInfo(page).isFile()) {
        MessageDlg(QStringLiteral("The help page for topic %1 was not found.\n\n%2 is missing.")
                       .arg(context)
                       .arg(QDir::toNativeSeparators(page)),
                   TMsgDlgType::mtInformation, mbOK);
        return false;
    }
    if (!OpenUrl(QUrl::fromLocalFile(page))) {
        MessageDlg(QStringLiteral("No program was found to show the help page %1.")
                       .arg(QDir::toNativeSeparators(page)),
                   TMsgDlgType::mtInformation, mbOK);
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
