// What the maintenance dialogs' tests share: the regular files of a folder
// with their bytes, to prove a folder unchanged or a copy complete.
#pragma once

#include "tests/support/folder_files.h"

namespace companytest {

using testsupport::FolderFiles;

// The files of a company folder that a copy of it holds: all but the
// engine's lock file, which each folder keeps for itself.
inline std::map<std::string, std::string> CopiedFiles(const std::string& folder) {
    std::map<std::string, std::string> files = FolderFiles(folder);
    files.erase("vovida.lck");
    return files;
}

}  // namespace companytest
