// Fault injection beneath the engine's operating-system layer, for crash tests: a
// hook (os_layer.h) that counts the changes made to the files of one folder and
// stops the process at the N-th (as a kill or a crash would), makes the N-th fail
// (as a full or failing disk would) or every one from the N-th on (a disk that
// died), and can log what each change overwrote, so
// that a power cut can be played back afterwards: every write not brought to disk
// by a flush is undone, file by file, as the disk could have lost it.
//
// The power-cut model: making, removing and renaming a file reach the disk at once
// and in order (as a journaling file system's metadata does); a file's data written
// since its last flush may be lost, independently of every other file's.
//
// For tests only. Header-only; the log is written with plain POSIX calls, which the
// hook does not see.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/lib/os_layer.h"
#include "tests/support/sampling.h"

namespace testsupport {

// The crash tests play one kill point in KillPointStride(Sampled): every point in
// a full run; one in Sampled in the optimised build; three times as few under the
// sanitizers, where every forked child costs many times as much, so that the
// suite stays within its time. Which points a run plays turns with the run's
// sample seed, and the last point of each run is always played
// (testsupport::SampledPoints, tests/support/sampling.h).
inline std::int64_t KillPointStride(std::int64_t Sampled = 1) {
    if (FullCrashRun()) return 1;
    return kSanitizedBuild ? 3 * Sampled : Sampled;
}

class FileFaults : public vovida::TFileFaultHook {
public:
    // Kill stops the process before change At; Fail makes change At fail; FailFrom
    // makes it and every change after it fail (a disk that died).
    enum class Action { Count, Kill, Fail, FailFrom };

    // Watches the files whose path starts with Folder; at change number At (from 1)
    // does Act. With a non-empty PowerLog every change is logged there first.
    FileFaults(std::string Folder, Action Act = Action::Count, std::int64_t At = 0,
               const std::string& PowerLog = {})
        : folder_(std::move(Folder)), action_(Act), at_(At) {
        if (!PowerLog.empty())
            log_ = ::open(PowerLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        vovida::SetFileFaultHook(this);
    }
    ~FileFaults() {
        vovida::SetFileFaultHook(nullptr);
        if (log_ >= 0) ::close(log_);
    }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Changes seen so far in the folder.
    std::int64_t Changes() const { return count_; }
    // Whether the change that was to fail has failed.
    bool Failed() const { return failed_; }

    bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle Handle,
                      const std::string& Path, std::int64_t Offset, std::int64_t Count,
                      const std::string& NewPath) override {
        if (Path.compare(0, folder_.size(), folder_) != 0) return true;
        ++count_;
        if (action_ == Action::FailFrom && at_ > 0 && count_ >= at_) {
            failed_ = true;
            return false;
        }
        if (count_ == at_) {
            if (action_ == Action::Kill) ::kill(::getpid(), SIGKILL);
            if (action_ == Action::Fail) {
                failed_ = true;
                return false;
            }
        }
        if (log_ >= 0) Log(Change, Handle, Path, Offset, Count, NewPath);
        return true;
    }

    // The changes of the log at PowerLog, in order: what and to which path.
    static std::vector<std::pair<vovida::TFileChange, std::string>> Changes(const std::string& PowerLog) {
        std::vector<std::pair<vovida::TFileChange, std::string>> changes;
        ReadLog(PowerLog, [&](std::uint8_t Kind, Undo& U) {
            changes.emplace_back(static_cast<vovida::TFileChange>(Kind), U.Path);
        });
        return changes;
    }

    // Plays a power cut back on the files of the log at PowerLog: the data written
    // to a file since its last flush is undone, for each file Lose says so of (by
    // path). Returns the paths that had unflushed data.
    static std::vector<std::string> PowerCut(const std::string& PowerLog,
                                             const std::function<bool(const std::string&)>& Lose) {
        std::map<std::string, std::vector<Undo>> pending;  // per path, since its last flush
        std::vector<std::string> order;
        ReadLog(PowerLog, [&](std::uint8_t Kind, Undo& U) {
            std::vector<Undo>& list = pending[U.Path];
            if (list.empty() && std::find(order.begin(), order.end(), U.Path) == order.end())
                order.push_back(U.Path);
            switch (static_cast<vovida::TFileChange>(Kind)) {
                case vovida::TFileChange::Write:
                case vovida::TFileChange::Resize: list.push_back(std::move(U)); break;
                case vovida::TFileChange::Flush:
                case vovida::TFileChange::Create:
                case vovida::TFileChange::Delete: list.clear(); break;
                default: break;
            }
        });
        std::vector<std::string> unflushed;
        for (const std::string& path : order) {
            std::vector<Undo>& list = pending[path];
            if (list.empty()) continue;
            unflushed.push_back(path);
            if (!Lose(path)) continue;
            const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (file < 0) continue;  // removed since
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if (!it->Image.empty())
                    (void)!::pwrite(file, it->Image.data(), it->Image.size(), it->Offset);
                (void)!::ftruncate(file, it->OldSize);
            }
            ::close(file);
        }
        return unflushed;
    }

private:
    // What one change overwrote: the bytes it covered that the file had, and the
    // file's size before it.
    struct Undo {
        std::string Path;
        std::int64_t Offset = 0;
        std::int64_t OldSize = 0;
        std::vector<std::uint8_t> Image;
    };

    // Calls Record(kind, undo) for each record of the log at Path.
    static void ReadLog(const std::string& Path, const std::function<void(std::uint8_t, Undo&)>& Record) {
        const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        ::close(fd);
        std::size_t at = 0;
        auto take = [&](void* out, std::size_t n) {
            if (bytes.size() - at < n) return false;
            if (n > 0) std::memcpy(out, bytes.data() + at, n);
            at += n;
            return true;
        };
        for (;;) {
            Undo undo;
            std::uint8_t kind = 0;
            std::uint32_t pathLength = 0, imageLength = 0;
            if (!take(&kind, 1) || !take(&pathLength, 4)) break;
            undo.Path.resize(pathLength);
            if (!take(undo.Path.data(), pathLength) || !take(&undo.Offset, 8) ||
                !take(&undo.OldSize, 8) || !take(&imageLength, 4))
                break;
            undo.Image.resize(imageLength);
            if (!take(undo.Image.data(), imageLength)) break;
            Record(kind, undo);
        }
    }

    void Log(vovida::TFileChange Change, vovida::TFileHandle Handle, const std::string& Path,
             std::int64_t Offset, std::int64_t Count, const std::string&) {
        std::int64_t oldSize = 0;
        std::vector<std::uint8_t> image;
        if (Handle >= 0) {
            struct stat st;
            if (::fstat(Handle, &st) == 0) oldSize = st.st_size;
            // A write loses the bytes it covers; a cut the bytes past the new end.
            std::int64_t from = Offset, to = Offset + Count;
            if (Change == vovida::TFileChange::Resize) {
                from = Offset;
                to = oldSize;
            }
            to = std::min(to, oldSize);
            if (to > from) {
                image.resize(static_cast<std::size_t>(to - from));
                const ssize_t got = ::pread(Handle, image.data(), image.size(), from);
                image.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            }
            Offset = from;
        }
        std::vector<std::uint8_t> record;
        auto put = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            record.insert(record.end(), b, b + n);
        };
        const auto kind = static_cast<std::uint8_t>(Change);
        const auto pathLength = static_cast<std::uint32_t>(Path.size());
        const auto imageLength = static_cast<std::uint32_t>(image.size());
        put(&kind, 1);
        put(&pathLength, 4);
        put(Path.data(), Path.size());
        put(&Offset, 8);
        put(&oldSize, 8);
        put(&imageLength, 4);
        put(image.data(), image.size());
        (void)!::write(log_, record.data(), record.size());
    }

    std::string folder_;       // the folder watched
    Action action_;            // what happens at change number at_
    std::int64_t at_;          // the change acted on, from 1; 0 for none
    std::int64_t count_ = 0;   // changes seen
    bool failed_ = false;      // the change at at_ was failed
    int log_ = -1;             // the power-cut log, -1 when none
};

}  // namespace testsupport
