#include "companydb/company_registration.h"

#include <memory>

#include "companydb/company_database.h"
#include "companydb/company_schema.h"
#include "platform/component.h"
#include "platform/disk_path.h"
#include "platform/screen_text.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"

namespace ostrel {

namespace {

TSampleDataWriter& SampleDataWriter() {
    static TSampleDataWriter writer;
    return writer;
}

std::string TableFile(const TCompanyTable& table) { return std::string(table.Name) + ".DAT"; }

// Whether the table exists in "myDatabase", through a component of its own.
bool TableExists(const TCompanyTable& table) {
    TComponent owner(nullptr);
    return NewCompanyTable(&owner, "tblExists", TableFile(table).c_str())->Exists();
}

}  // namespace

bool FolderHoldsCompanyTables(const QString& folder) {
    const std::string prefix = vovida::Utf8ToAnsi(folder.toStdString()) + "/";
    for (const TCompanyTable& table : CompanyTables()) {
        if (vovida::DiskFileExists(prefix + TableFile(table))) return true;
    }
    return false;
}

QString ProposeDataFolder(const QString& dataRootFolder) {
    for (int n = 1; n <= 999; ++n) {
        QString folder = dataRootFolder + QStringLiteral("/Data") + QString::number(n);
        if (!DiskFolderExists(folder)) return folder;
    }
    return QString();
}

TSampleDataWriter SetSampleDataWriter(TSampleDataWriter writer) {
    std::swap(SampleDataWriter(), writer);
    return writer;
}

void CreateSampleData() {
    if (SampleDataWriter()) SampleDataWriter()();
}

TCompanyShortcut::TCompanyShortcut(const QString& name, const QString& database, const QString& oldName)
    : name_(name), oldName_(oldName) {
    TIniFile ini = SettingsFile();
    previous_ = QString::fromStdString(ini.ReadString(kCompaniesSection, name.toStdString(), ""));
    if (!oldName.isEmpty()) {
        oldValue_ = QString::fromStdString(ini.ReadString(kCompaniesSection, oldName.toStdString(), ""));
    }
    // The new key is written before the old one goes, so that a name or folder
    // the file refuses fails with the section as it was. The old name in other
    // letter case (or with blanks around it, which the file drops) is the same
    // key: it goes first, for the new spelling.
    const bool sameKey = !oldName.isEmpty() && TIniFile::SameName(oldName.trimmed().toStdString(),
                                                                   name.trimmed().toStdString());
    if (sameKey) ini.DeleteKey(kCompaniesSection, oldName.toStdString());
    try {
        ini.WriteString(kCompaniesSection, name.toStdString(), database.toStdString());
    } catch (...) {
        if (sameKey) ini.WriteString(kCompaniesSection, oldName.toStdString(), oldValue_.toStdString());
        throw;
    }
    if (!oldName.isEmpty() && !sameKey) ini.DeleteKey(kCompaniesSection, oldName.toStdString());
}

void TCompanyShortcut::Undo() {
    TIniFile ini = SettingsFile();
    ini.DeleteKey(kCompaniesSection, name_.toStdString());
    if (!previous_.isEmpty()) ini.WriteString(kCompaniesSection, name_.toStdString(), previous_.toStdString());
    if (!oldName_.isEmpty()) ini.WriteString(kCompaniesSection, oldName_.toStdString(), oldValue_.toStdString());
}

void TNewCompanyTables::Create() {
    existed_.clear();
    for (const TCompanyTable& table : CompanyTables()) existed_.push_back(TableExists(table));
    try {
        CreateAllTables();
    } catch (...) {
        Drop();
        throw;
    }
}

void TNewCompanyTables::Drop() {
    // The company that was being made goes: the program's own writes.
    const TWritesUnder own = TWritesUnder::Program();
    std::size_t i = 0;
    for (const TCompanyTable& table : CompanyTables()) {
        if (i < existed_.size() && !existed_[i]) {
            try {
                TComponent owner(nullptr);
                TVOVIDATable* made = NewCompanyTable(&owner, "tblDrop", TableFile(table).c_str());
                if (made->Exists()) made->DeleteTable();
            } catch (const std::exception&) {
                // A table that can't be dropped stays; the others still go.
            }
        }
        ++i;
    }
}

}  // namespace ostrel
