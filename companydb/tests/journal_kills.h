// What the tests of the maintenance commands that put table files back share:
// a process stopped while a table's rollback journal is there, and the rows
// of every table of the open company, to prove that what was put back is what
// the tables hold.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companydb/pack_form.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"

namespace companytest {

// A fault hook of the file changes, set while it lives.
class TStopHook : public vovida::TFileFaultHook {
public:
    TStopHook() { vovida::SetFileFaultHook(this); }
    ~TStopHook() { vovida::SetFileFaultHook(nullptr); }
    TStopHook(const TStopHook&) = delete;
    TStopHook& operator=(const TStopHook&) = delete;
};

// Stops the process (as a kill would) while the journal Journal (a file name
// such as "GLAccnt.jnl") is in the folder Folder: at the first change to
// another file after its Nth making, the journal's records written and the
// table's files not yet. With Before, just before that journal is made: no
// journal is there (the control).
class TStopAtJournal : public TStopHook {
public:
    TStopAtJournal(std::string Folder, std::string Journal, int Nth, bool Before = false)
        : folder_(std::move(Folder) + "/"), journal_(std::move(Journal)), nth_(Nth), before_(Before) {}

    bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t,
                      std::int64_t, const std::string&) override {
        // The folder's own files, not those of its backup folders.
        if (Path.compare(0, folder_.size(), folder_) != 0 || Path.find('/', folder_.size()) != std::string::npos)
            return true;
        const bool journal = vovida::AnsiSameText(Path.substr(folder_.size()), journal_);
        if (journal && Change == vovida::TFileChange::Create && ++made_ == nth_ && before_) ::kill(::getpid(), SIGKILL);
        if (!journal && made_ == nth_ && !before_) ::kill(::getpid(), SIGKILL);
        return true;
    }

private:
    std::string folder_;   // with a trailing "/"
    std::string journal_;  // the journal's file name
    int nth_;              // which making of it
    bool before_;          // stop before it is made
    int made_ = 0;         // makings seen
};

// Stops the process (as a kill would) while the move record Record (a file
// name such as "glhist.mvr") is in the folder Folder: at the first rename
// there after the record was made, the record written and no file moved yet.
class TStopAtMoveRecord : public TStopHook {
public:
    TStopAtMoveRecord(std::string Folder, std::string Record)
        : folder_(std::move(Folder) + "/"), record_(std::move(Record)) {}

    bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t,
                      std::int64_t, const std::string&) override {
        if (Path.compare(0, folder_.size(), folder_) != 0) return true;
        if (Change == vovida::TFileChange::Create && vovida::AnsiSameText(Path.substr(folder_.size()), record_))
            made_ = true;
        if (Change == vovida::TFileChange::Rename && made_) ::kill(::getpid(), SIGKILL);
        return true;
    }

private:
    std::string folder_;  // with a trailing "/"
    std::string record_;  // the record's file name
    bool made_ = false;
};

// The journals and move records in Folder.
inline std::vector<std::string> LeftWriteFiles(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        const std::string extension = entry.path().extension().string();
        if (vovida::AnsiSameText(extension, ".jnl") || vovida::AnsiSameText(extension, ".mvr"))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every table of the open company, its rows in key order, each row its fields'
// texts; a table that can't be read holds the error instead.
inline std::map<std::string, std::vector<std::string>> CompanyRows() {
    std::map<std::string, std::vector<std::string>> all;
    for (const char* name : ostrel::kPackOrder) {
        std::vector<std::string>& rows = all[name];
        try {
            std::unique_ptr<ostrel::TVOVIDATable> table(ostrel::NewCompanyTable(nullptr, "tblRows", name));
            table->SetReadOnly(true);
            table->Open();
            for (table->First(); !table->Eof(); table->Next()) {
                std::string row;
                for (ostrel::TField* field : table->Fields()) row += (field->IsNull() ? "<null>" : field->AsString()) + "|";
                rows.push_back(row);
            }
            table->Close();
        } catch (const std::exception& error) {
            rows = {std::string("can't be read: ") + error.what()};
        }
    }
    return all;
}

}  // namespace companytest
