// A company whose folder can't be written. The engine opens the tables of a
// folder whose lock file it can't write read-only, and every write and
// maintenance command makes files beside the tables (journals, move records,
// backup files): in such a folder each of them would fail half way with an
// engine message, or (a transaction that never started) one that hides the
// cause. So the open says that the folder can't be written, and every command
// that writes is refused with one sentence before it changes anything: Post,
// Pack/Repair and the other commands at their start, every transaction of the
// company before it starts, and every other write at the table write guard.
//
// Changes a program that stopped while writing left unfinished (a table's
// journal or move record) are put back only where the folder can be written:
// such a company is not opened at all, so that no table is ever shown as that
// program left it.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace vovida {
class TDataDirectory;
}

namespace ostrel {

struct TTableWrite;

// Whether the folder Folder of a company can't be written as the engine finds
// it: this process may not make files in it, or its lock file can't be written.
bool FolderCantBeWritten(const QString& Folder);

// Whether the open company's tables can be written now: its database is not
// read-only to the engine (a server's database opened to be read counts too)
// and, for a folder, FolderCantBeWritten doesn't hold.
bool CompanyWritable();

// The refusal of every command that writes while the company can't be written:
// "The company's folder '...' can't be written: nothing can be saved, posted,
// repaired or imported in it." and what to do about it.
QString CompanyNotWritableText();

// Raises, with CompanyNotWritableText as its message, when the open company
// can't be written; nothing is changed.
void RequireWritableCompany();

// The part of the table write guard that comes before the rights are asked: a
// write to a database that can't be written (the engine's read-only database,
// or a folder this process may not make files in) is refused with the sentence
// above (naming the folder as the company's where it is the open company's).
void RefuseWriteThatCantBeMade(const TTableWrite& Write);

// What the open of a company that can't be written says, with Where ("Error
// opening company 'X', database 'Y'") before a refusal; "myDatabase" names the
// company's folder or server database. Unfinished lists the tables whose
// unfinished changes can't be put back there (the engine's
// UnfinishedTableWrites); ImportCutOff tells of an import of a previous release
// cut off there. Empty lists and no import: the company opens to be read, and
// the text says so (Refused false); else the open is refused (Refused true).
struct TReadOnlyOpen {
    QString Text;
    bool Refused = false;
};
TReadOnlyOpen ReadOnlyOpenText(const QString& Where, const std::vector<std::string>& Unfinished,
                               bool ImportCutOff);

}  // namespace ostrel
