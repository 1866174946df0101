// Paths as the disk spells them. The engine keeps names in Windows-1252 and
// finds a file or folder whose name the disk spells otherwise (letter case,
// an accent written as a character of its own) by its own spelling; a path
// the program checks, opens or makes through Qt or the standard library goes
// through the same lookup here, so that the two never disagree about whether
// a folder is there.
#pragma once

#include <QString>
#include <string>

namespace ostrel {

// The path as the disk spells it, the one lookup of every path the program
// checks, opens or makes from a box, the settings or a company record: Path
// itself when it is there as written; else each folder and the file found as
// the engine finds them (without regard to case, and a name the disk spells
// in Unicode's decomposed form, an accent as a character of its own, found by
// its composed spelling), the parts that aren't there kept as written.
QString DiskPath(const QString& Path);
// The same for a Windows-1252 name the engine uses (a folder of a company, a
// file in it): the operating system's path (UTF-8) as the disk spells it.
QString DiskPathOfName(const std::string& Name);
// Whether DiskPath(Folder) is a folder, DiskPath(File) a file (links followed).
bool DiskFolderExists(const QString& Folder);
bool DiskFileExists(const QString& File);

}  // namespace ostrel
