#include "shell/shell_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/kept_text.h"

namespace ostrel {

namespace {

constexpr const char* kProductFolder = "Ostrel";
constexpr unsigned kPrivateMode = 0700;  // settings may hold the remote password
constexpr unsigned kSharedMode = 0755;

// An XDG base directory: the variable when it holds an absolute path, else the
// home folder plus the default.
QString XdgFolder(const char* variable, const char* fallbackUnderHome) {
    QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return QString();
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

void MakeFolder(const QString& path, unsigned mode) {
    if (QFileInfo(path).isDir()) return;
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && !QFileInfo(path).isDir()) {
        throw std::runtime_error("Could not create folder " + path.toStdString());
    }
}

QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

// Makes a system folder and any missing parents, as the XDG rules ask (mode 0700).
void MakeSystemFolder(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isDir()) return;
    MakeSystemFolder(QFileInfo(path).path());
    MakeFolder(path, kPrivateMode);
}

}  // namespace

QString GetSpecialFolder(TSpecialFolder folder) {
    switch (folder) {
        case TSpecialFolder::LocalAppData:
            return XdgFolder("XDG_CONFIG_HOME", ".config");
        case TSpecialFolder::CommonDocuments:
            return XdgFolder("XDG_DATA_HOME", ".local/share");
    }
    return QString();
}

QString GetTempFolder() {
    QString folder = XdgFolder("XDG_CACHE_HOME", ".cache");
    return folder.isEmpty() ? folder : folder + QLatin1Char('/');
}

QString MakeFolderLevels(const QString& base, const QStringList& levels, unsigned mode) {
    if (base.isEmpty()) throw std::runtime_error("Could not create folder " + base.toStdString());
    QString path = base;
    if (path.endsWith(QLatin1Char('/')) && path.size() > 1) path.chop(1);
    MakeSystemFolder(path);
    for (const QString& level : levels) {
        path += QLatin1Char('/') + level;
        MakeFolder(path, mode);
    }
    return path;
}

QString BuildSettingsFolder() {
    try {
        return MakeFolderLevels(GetSpecialFolder(TSpecialFolder::LocalAppData),
                                {kProductFolder, kDataVersion}, kPrivateMode);
    } catch (const std::exception&) {
        return ProgramFolder();
    }
}

QString BuildDataRootFolder() {
    try {
        return MakeFolderLevels(GetSpecialFolder(TSpecialFolder::CommonDocuments),
                                {kProductFolder, kDataVersion}, kSharedMode);
    } catch (const std::exception&) {
        return ProgramFolder();
    }
}

QString BuildPrivateFolder() {
    try {
        QString temp = GetTempFolder();
        QString product = QLatin1String(kProductFolder);
        // The engine names its temporary files in Windows-1252: a cache folder
        // it can't keep (a home folder named in another script) gives way to
        // the system's temporary folder, where the folder is the user's own.
        if (!KeptExactly(temp)) {
            temp = QDir::tempPath();
            product += QLatin1Char('-') + QString::number(::getuid());
        }
        return MakeFolderLevels(temp, {product, kDataVersion, QStringLiteral("Priv")}, kPrivateMode);
    } catch (const std::exception&) {
        QString fallback = ProgramFolder() + QStringLiteral("/Priv");
        MakeFolder(fallback, kPrivateMode);
        return fallback;
    }
}

}  // namespace ostrel
