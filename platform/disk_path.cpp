#include "platform/disk_path.h"

#include <QFileInfo>

#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"

namespace ostrel {

QString DiskPath(const QString& Path) {
    if (Path.isEmpty() || QFileInfo::exists(Path)) return Path;
    std::string ansi;
    if (vovida::Utf8ToAnsiExactly(Path.toStdString(), ansi)) return DiskPathOfName(ansi);
    // A name the code page lacks can't be looked up by the engine's spelling;
    // its composed form may still be the disk's.
    const QString composed = Path.normalized(QString::NormalizationForm_C);
    return QFileInfo::exists(composed) ? composed : Path;
}

QString DiskPathOfName(const std::string& Name) { return QString::fromStdString(vovida::OSPathOf(Name)); }

bool DiskFolderExists(const QString& Folder) { return !Folder.isEmpty() && QFileInfo(DiskPath(Folder)).isDir(); }

bool DiskFileExists(const QString& File) { return !File.isEmpty() && QFileInfo(DiskPath(File)).isFile(); }

}  // namespace ostrel
