// The move record and the steps of moving table files (table_file_moves.h).

#include "storage/engine/table_file_moves.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <tuple>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

constexpr std::string_view kMoveRecordTag = "VOVIDA-MOVES";
constexpr std::uint8_t kStepMove = 1;
constexpr std::uint8_t kStepRemoval = 2;
constexpr std::int32_t kCopyChunk = 65536;
constexpr std::int64_t kLargestRecord = 1 << 20;  // far above any plan of table files

[[noreturn]] void RaiseFileError(const std::string& Name) {
    RaiseEngineError(RecordOSError(), {}, {}, {}, Name);
}

[[noreturn]] void RaiseFileError(std::uint16_t Code, const std::string& Name) {
    RaiseEngineError(Code, {}, {}, {}, Name);
}

// Closes a handle on every path.
class TDiskHandle {
  public:
    explicit TDiskHandle(TFileHandle Handle) : Handle(Handle) {}
    ~TDiskHandle() {
        if (Handle != kInvalidFileHandle) CloseDiskFile(Handle);
    }
    TDiskHandle(const TDiskHandle&) = delete;
    TDiskHandle& operator=(const TDiskHandle&) = delete;
    TFileHandle Get() const { return Handle; }
    TFileHandle Release() {
        const TFileHandle handle = Handle;
        Handle = kInvalidFileHandle;
        return handle;
    }

  private:
    TFileHandle Handle;
};

void WriteAllAt(TFileHandle Handle, std::int64_t Offset, const void* Data, std::int32_t Count,
                const std::string& Name) {
    if (WriteDiskFileAt(Handle, Offset, Data, Count) != Count) RaiseFileError(Name);
}

// Brings a closed file's bytes to disk.
void SyncDiskFile(const std::string& Name) {
    TDiskHandle file(OpenDiskFile(Name, false, false, false, false));
    if (file.Get() == kInvalidFileHandle || !FlushDiskFile(file.Get())) RaiseFileError(Name);
}

void SyncFolder(const std::string& Path) {
    if (!FlushDiskFolder(Path)) RaiseFileError(Path);
}

// Copies From beside To under a side name, brings the copy to disk and renames it
// to To; From stays.
void CopyDiskFileInto(const std::string& From, const std::string& To) {
    const std::string side = To + ".part";
    if (DiskFileExists(side) && !DeleteDiskFile(side)) RaiseFileError(side);
    TDiskHandle source(OpenDiskFile(From, true, false, false, false));
    if (source.Get() == kInvalidFileHandle) RaiseFileError(From);
    TDiskHandle target(CreateDiskFile(side, false, false));
    if (target.Get() == kInvalidFileHandle) RaiseFileError(side);
    try {
        std::vector<std::uint8_t> chunk(kCopyChunk);
        for (std::int64_t offset = 0;;) {
            const std::int32_t read =
                ReadDiskFileAt(source.Get(), offset, chunk.data(), kCopyChunk);
            if (read < 0) RaiseFileError(From);
            if (read == 0) break;
            WriteAllAt(target.Get(), offset, chunk.data(), read, side);
            offset += read;
        }
        if (!FlushDiskFile(target.Get())) RaiseFileError(side);
        CloseDiskFile(target.Release());
        if (!RenameDiskFile(side, To)) RaiseFileError(To);
    } catch (...) {
        if (target.Get() != kInvalidFileHandle) CloseDiskFile(target.Release());
        DeleteDiskFile(side);
        throw;
    }
}

// One step on disk.
void RunDiskStep(bool Removal, const std::string& From, const std::string& To) {
    if (Removal) {
        if (DiskFileExists(From) && !DeleteDiskFile(From)) RaiseFileError(From);
        return;
    }
    MoveDiskFile(From, To);
}

// What a step's folders must bring to disk once it is done.
void SyncStepFolders(bool Removal, const std::string& From, const std::string& To) {
    SyncFolder(From);
    if (!Removal && ExtractFileFolder(From) != ExtractFileFolder(To)) SyncFolder(To);
}

// The record's bytes up to and with its digest.
std::vector<std::uint8_t> EncodeSteps(
    const std::vector<std::tuple<bool, std::string, std::string>>& Steps) {
    std::vector<std::uint8_t> bytes(kMoveRecordTag.begin(), kMoveRecordTag.end());
    auto put32 = [&](std::uint32_t Value) {
        std::uint8_t raw[4];
        PutLE32(raw, Value);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    auto putText = [&](const std::string& Text) {
        std::uint8_t raw[2];
        PutLE16(raw, static_cast<std::uint16_t>(Text.size()));
        bytes.insert(bytes.end(), raw, raw + 2);
        bytes.insert(bytes.end(), Text.begin(), Text.end());
    };
    put32(static_cast<std::uint32_t>(Steps.size()));
    for (const auto& [removal, from, to] : Steps) {
        bytes.push_back(removal ? kStepRemoval : kStepMove);
        putText(from);
        putText(to);
    }
    const TMD5Digest digest = DigestBufferMD5(bytes.data(), bytes.size());
    bytes.insert(bytes.end(), digest.begin(), digest.end());
    return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Moving and copying one file

void CopyDiskFile(const std::string& From, const std::string& To) {
    if (DiskFileExists(To) && !DeleteDiskFile(To)) RaiseFileError(To);
    CopyDiskFileInto(From, To);
    SyncFolder(To);
}

void MoveDiskFile(const std::string& From, const std::string& To) {
    if (RenameDiskFile(From, To)) return;
    if (GetLastOSError() != EXDEV) RaiseFileError(From);
    CopyDiskFileInto(From, To);
    SyncFolder(To);
    if (!DeleteDiskFile(From)) RaiseFileError(From);
}

// ---------------------------------------------------------------------------
// A plan of moves

void TTableFileMoves::Move(std::string From, std::string To) {
    Steps.push_back({false, std::move(From), std::move(To)});
}

void TTableFileMoves::Remove(std::string Name) {
    Steps.push_back({true, std::move(Name), {}});
}

void TTableFileMoves::Run(TDataEngine& Engine, bool InMemory, const std::string& RecordPath) const {
    if (Steps.empty()) return;
    if (InMemory)
        RunInMemory(Engine);
    else
        RunOnDisk(RecordPath);
}

void TTableFileMoves::RunInMemory(TDataEngine& Engine) const {
    std::size_t done = 0;
    try {
        for (; done < Steps.size(); ++done) {
            const TStep& step = Steps[done];
            if (step.Removal) {
                if (!Engine.FileExists(step.From, true)) continue;
                const std::int32_t result = Engine.DeleteFile(step.From, true);
                if (result < 0) RaiseFileError(static_cast<std::uint16_t>(-result), step.From);
                continue;
            }
            const std::int32_t result = Engine.RenameFile(step.From, true, step.To);
            if (result < 0) RaiseFileError(static_cast<std::uint16_t>(-result), step.From);
        }
    } catch (...) {
        while (done-- > 0)
            if (!Steps[done].Removal) Engine.RenameFile(Steps[done].To, true, Steps[done].From);
        throw;
    }
}

void TTableFileMoves::RunOnDisk(const std::string& RecordPath) const {
    // A record left by a process that died is finished first: its steps were meant
    // to happen before these.
    TFileHandle created = CreateNewDiskFile(RecordPath, false, false);
    if (created == kInvalidFileHandle && DiskFileExistsExactly(RecordPath)) {
        FinishTableFileMoves(RecordPath);
        created = CreateNewDiskFile(RecordPath, false, false);
    }
    if (created == kInvalidFileHandle) RaiseFileError(RecordPath);
    TDiskHandle record(created);

    std::size_t done = 0;
    std::int64_t progressAt = 0;  // where the progress bytes begin, once the record is written
    try {
        for (const TStep& step : Steps)
            if (!step.Removal) SyncDiskFile(step.From);
        std::vector<std::tuple<bool, std::string, std::string>> plan;
        for (const TStep& step : Steps) plan.emplace_back(step.Removal, step.From, step.To);
        const std::vector<std::uint8_t> bytes = EncodeSteps(plan);
        WriteAllAt(record.Get(), 0, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                   RecordPath);
        if (!FlushDiskFile(record.Get())) RaiseFileError(RecordPath);
        SyncFolder(RecordPath);
        progressAt = static_cast<std::int64_t>(bytes.size());

        const std::uint8_t mark = 1;
        while (done < Steps.size()) {
            const TStep& step = Steps[done];
            RunDiskStep(step.Removal, step.From, step.To);
            ++done;
            SyncStepFolders(step.Removal, step.From, step.To);
            WriteAllAt(record.Get(), static_cast<std::int64_t>(bytes.size() + done - 1), &mark, 1,
                       RecordPath);
            if (!FlushDiskFile(record.Get())) RaiseFileError(RecordPath);
        }
    } catch (...) {
        // Once every move is made the change stands: what is left to remove is
        // removed when the table is next opened, from the record.
        std::size_t moves = 0;
        for (std::size_t i = 0; i < Steps.size(); ++i)
            if (!Steps[i].Removal) moves = i + 1;
        if (done >= moves) return;
        // The moves made are taken back, last first; only when all of them are back
        // is the record dropped, else the next open finishes the plan instead.
        bool undone = true;
        while (done-- > 0) {
            const TStep& step = Steps[done];
            if (step.Removal) continue;
            try {
                MoveDiskFile(step.To, step.From);
            } catch (...) {
                undone = false;
                break;
            }
        }
        if (undone) {
            CloseAndDeleteDiskFile(record.Release());
            FlushDiskFolder(RecordPath);
        } else if (progressAt > 0) {
            // Steps 0 to done are still made; the ones after it were taken back and
            // must be made again by the next open, which starts after the last
            // progress byte.
            if (SetDiskFileSize(record.Get(), progressAt + static_cast<std::int64_t>(done) + 1))
                FlushDiskFile(record.Get());
        }
        throw;
    }
    CloseAndDeleteDiskFile(record.Release());
    FlushDiskFolder(RecordPath);
}

// ---------------------------------------------------------------------------
// Finishing a record left behind

namespace {

// One step of a move record read back: a removal of From, or a move of From to To.
struct TRecordedStep {
    bool Removal = false;
    std::string From;
    std::string To;
};

// The steps of the move record Bytes (its whole file) and how many of them its
// progress bytes say were carried out; false when the record isn't whole (written
// before anything moved).
bool ParseMoveRecord(const std::vector<std::uint8_t>& Bytes, std::vector<TRecordedStep>& Steps,
                     std::size_t& Done) {
    Steps.clear();
    std::size_t at = kMoveRecordTag.size();
    if (Bytes.size() < at + 4 ||
        std::memcmp(Bytes.data(), kMoveRecordTag.data(), kMoveRecordTag.size()) != 0)
        return false;
    auto getText = [&](std::string& Text) {
        if (Bytes.size() < at + 2) return false;
        const std::size_t length = GetLE16(Bytes.data() + at);
        at += 2;
        if (Bytes.size() < at + length) return false;
        Text.assign(reinterpret_cast<const char*>(Bytes.data() + at), length);
        at += length;
        return true;
    };
    const std::uint32_t count = GetLE32(Bytes.data() + at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        TRecordedStep step;
        if (Bytes.size() <= at || (Bytes[at] != kStepMove && Bytes[at] != kStepRemoval)) return false;
        step.Removal = Bytes[at++] == kStepRemoval;
        if (!getText(step.From) || !getText(step.To)) return false;
        Steps.push_back(std::move(step));
    }
    if (Bytes.size() < at + 16 ||
        !SameDigestMD5(DigestBufferMD5(Bytes.data(), at),
                       *reinterpret_cast<const TMD5Digest*>(Bytes.data() + at)))
        return false;
    at += 16;
    Done = std::min(Bytes.size() - at, Steps.size());
    return true;
}

// The bytes of the open move record Record (at RecordPath), at most the largest
// record there can be.
std::vector<std::uint8_t> ReadMoveRecord(TFileHandle Record, const std::string& RecordPath) {
    const std::int64_t size = SeekDiskFile(Record, 2, 0);
    if (size < 0) RaiseFileError(RecordPath);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kLargestRecord)));
    if (!bytes.empty() &&
        ReadDiskFileAt(Record, 0, bytes.data(), static_cast<std::int32_t>(bytes.size())) !=
            static_cast<std::int32_t>(bytes.size()))
        RaiseFileError(RecordPath);
    return bytes;
}

}  // namespace

bool TableFileMovesLeft(const std::string& RecordPath) {
    if (!DiskFileExistsExactly(RecordPath)) return false;
    TDiskHandle record(OpenDiskFile(RecordPath, true, false, false, false));
    if (record.Get() == kInvalidFileHandle) {
        if (!DiskFileExistsExactly(RecordPath)) return false;
        RaiseFileError(RecordPath);
    }
    std::vector<TRecordedStep> steps;
    std::size_t done = 0;
    return ParseMoveRecord(ReadMoveRecord(record.Get(), RecordPath), steps, done) &&
           done < steps.size();
}

bool FinishTableFileMoves(const std::string& RecordPath) {
    if (!DiskFileExistsExactly(RecordPath)) return false;
    TDiskHandle record(OpenDiskFile(RecordPath, false, true, false, false));
    if (record.Get() == kInvalidFileHandle) {
        if (!DiskFileExistsExactly(RecordPath)) return false;  // finished by someone else meanwhile
        RaiseFileError(VOVIDA_OSEACCES, RecordPath);
    }
    // The steps, when the record is whole.
    std::vector<TRecordedStep> steps;
    std::size_t done = 0;
    const bool whole = ParseMoveRecord(ReadMoveRecord(record.Get(), RecordPath), steps, done);
    if (whole) {
        // Steps after the last progress byte; the first of them may have been made
        // by the process that died.
        for (std::size_t i = done; i < steps.size(); ++i) {
            const auto& [removal, from, to] = steps[i];
            if (removal) {
                RunDiskStep(true, from, to);
            } else {
                const bool fromThere = DiskFileExists(from);
                const bool toThere = DiskFileExists(to);
                if (fromThere && !toThere) {
                    RunDiskStep(false, from, to);
                } else if (fromThere && toThere && i == done &&
                           ExtractFileFolder(from) != ExtractFileFolder(to)) {
                    // A copy between file systems was renamed into place; its source
                    // was still to go.
                    if (!DeleteDiskFile(from)) RaiseFileError(from);
                } else if (!toThere || fromThere) {
                    // Neither name, or both for a rename: not what the plan left.
                    RaiseFileError(VOVIDA_FILECORRUPT, RecordPath);
                }
            }
            SyncStepFolders(removal, from, to);
        }
    }
    CloseDiskFile(record.Release());
    if (!DeleteDiskFile(RecordPath)) RaiseFileError(RecordPath);
    SyncFolder(RecordPath);
    return true;
}

}  // namespace vovida
