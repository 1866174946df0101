// A folder that can't be written while the object lives: the folder and every
// file in it lose their write permissions, and get them back at the end. A user
// other than the superuser can then neither make nor change a file there. The
// superuser, whom permissions don't stop, is held to it by the engine all the
// same: a folder whose lock file is marked read-only opens to be read only, and
// the program refuses every write to it. With OnlyFile (a file name, such as the
// lock file's), that file alone loses its write permissions: an engine then
// opens the folder to be read only while its tables stay writable for others,
// as in a folder one user may write and another may not. For tests only.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& Folder, const std::string& OnlyFile = {}) {
        namespace fs = std::filesystem;
        if (!OnlyFile.empty()) {
            Take(fs::path(Folder) / OnlyFile);
            return;
        }
        for (const auto& entry : fs::directory_iterator(Folder)) {
            if (entry.is_regular_file()) Take(entry.path());
        }
        Take(Folder);  // last: the files' modes are changed inside it first
    }
    ~ReadOnlyFolder() {
        std::error_code error;
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) std::filesystem::permissions(it->first, it->second, error);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    void Take(const std::filesystem::path& Path) {
        namespace fs = std::filesystem;
        const fs::perms mode = fs::status(Path).permissions();
        kept_.emplace_back(Path, mode);
        fs::permissions(Path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> kept_;  // each path's mode before
};

}  // namespace testsupport
