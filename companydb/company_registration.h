// What the company database dialog decides and undoes, without its window: the
// folder it proposes for a new company, the [Companies] entry it writes (and
// puts back when the database can't be made), and the company tables one run
// creates (and drops again on a failure).
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace ostrel {

// The first of DataRootFolder + "/Data1" ... "/Data999" that does not exist
// (letter case ignored); empty when all of them exist.
QString ProposeDataFolder(const QString& dataRootFolder);

// True when the folder holds the data file of any of the 54 company tables
// (its name found without regard to case).
bool FolderHoldsCompanyTables(const QString& folder);

// The sample company's writer (CreateSampleData): fills the empty tables of the
// database "myDatabase" just created; raises on a failure. Until one is set the
// sample database stays empty.
using TSampleDataWriter = std::function<void()>;
// Sets the writer; returns the previous one.
TSampleDataWriter SetSampleDataWriter(TSampleDataWriter writer);
// Runs the writer that is set, if any.
void CreateSampleData();

// The [Companies] entry one OK writes: name = database, after deleting the key
// oldName when one is given; a name or folder the file refuses rises with the
// section as it was. Undo puts the section back as it was before.
class TCompanyShortcut {
public:
    TCompanyShortcut(const QString& name, const QString& database, const QString& oldName);
    void Undo();

private:
    QString name_;          // the key written
    QString previous_;      // its value before (empty: it had none)
    QString oldName_;       // the key deleted first (empty: none)
    QString oldValue_;      // that key's value
};

// The company tables one run creates in the database "myDatabase". Create runs
// CreateAllTables after noting which of the 54 tables exist; Drop deletes the
// tables that exist now but did not then (the tables must be closed). A failure
// of Create drops what it made before rising.
class TNewCompanyTables {
public:
    void Create();
    void Drop();

private:
    std::vector<bool> existed_;  // per CompanyTables() entry, before Create
};

}  // namespace ostrel
