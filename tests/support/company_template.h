// Company folders made once per build tree and copied for each test. CTest runs
// every test in a program of its own, so a folder the fixtures would make for each
// test (every company table created, the sample rows written) is made once, kept
// next to the test program, and its files copied into each test's folder.
//
// A template lives in <program>.templates/<stamp>/<name>, next to the program;
// the stamp is the program file's size and change time, so a rebuilt program
// makes its templates anew. The first test to want one makes it in a folder of
// its own and renames that folder into place, which is atomic: a template folder
// that exists is whole, and tests running side by side that race to make the
// same one each make theirs and all but one throw theirs away. A test that fails
// halfway leaves only its unfinished folder behind, never a template.
//
// The files are copied while no engine has them open: Make must close
// everything it opened in the folder before it returns. The copies are the
// template's bytes; the engine's locks live in the open handles of a process,
// never in the bytes, so nothing of them travels.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace testsupport {

// The folder holding this build of this test program's templates.
inline std::filesystem::path TemplateFolder() {
    namespace fs = std::filesystem;
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const auto stamp = fs::last_write_time(program).time_since_epoch().count();
    return program.parent_path() / (program.filename().string() + ".templates") /
           (std::to_string(fs::file_size(program)) + "-" + std::to_string(stamp));
}

// Fills the folder Target (made when missing) with copies of the files that
// Make writes into a new empty folder, whose path it is given. Name tells the
// program's templates apart: everything Make's result depends on must be in it.
inline void CopyTemplate(const std::string& name, const std::filesystem::path& target,
                         const std::function<void(const std::string& folder)>& make) {
    namespace fs = std::filesystem;
    const fs::path stamped = TemplateFolder();
    const fs::path whole = stamped / name;
    if (!fs::is_directory(whole)) {
        fs::create_directories(stamped);
        // Templates of earlier builds of the program go.
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(stamped.parent_path(), ignored)) {
            if (entry.path() != stamped) fs::remove_all(entry.path(), ignored);
        }
        std::string unfinished = (stamped / (name + ".making-XXXXXX")).string();
        if (!::mkdtemp(unfinished.data())) std::abort();
        try {
            make(unfinished);
        } catch (...) {
            fs::remove_all(unfinished, ignored);
            throw;
        }
        // Another test may have put its template in place first; it is the same.
        std::error_code raced;
        fs::rename(unfinished, whole, raced);
        if (raced) fs::remove_all(unfinished, ignored);
    }
    fs::create_directories(target);
    for (const fs::directory_entry& entry : fs::directory_iterator(whole)) {
        fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

}  // namespace testsupport
