#include "storage/engine/rollback_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <random>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_table.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

constexpr char kMagic[8] = {'V', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::uint8_t kKindMain = 1;
constexpr std::uint8_t kKindPointer = 2;
constexpr std::uint8_t kRecordFile = 1;
constexpr std::uint8_t kRecordImage = 2;
constexpr std::int32_t kHeaderFixedSize = 22;     // header record before its name
constexpr std::int32_t kFileRecordFixedSize = 11;  // file record before its name
constexpr std::int32_t kImageRecordFixedSize = 14;  // image record before its bytes
constexpr std::int32_t kCheckSize = 4;
constexpr std::int64_t kMaxImageLength = 16 * 1024 * 1024;  // bytes of one image record
constexpr std::size_t kMaxJournalFiles = 255;               // file numbers 0 to 254
// Ranges to keep at most this many bytes apart are read in one read, of at most
// kMaxImageSpanBytes (a longer range a piece of that size at a time).
constexpr std::int64_t kMaxImageGapBytes = 4096;
constexpr std::int64_t kMaxImageSpanBytes = 32 * 1024;
// Records gathered are written to the journal file once they reach this size. The
// buffers stay small whatever a flush writes: memory the process takes anew costs
// the system more than the writes of its pieces.
constexpr std::size_t kPendingWriteBytes = 32 * 1024;

std::uint32_t SeedOf(std::uint64_t Id) {
    std::uint8_t bytes[8];
    PutLE64(bytes, Id);
    return static_cast<std::uint32_t>(crc32(0, bytes, 8));
}

std::uint32_t CheckOf(std::uint32_t Seed, const std::uint8_t* Bytes, std::size_t Count) {
    return static_cast<std::uint32_t>(crc32(Seed, Bytes, static_cast<uInt>(Count)));
}

// Appends Count bytes and then their check.
void AppendChecked(std::vector<std::uint8_t>& Out, std::size_t RecordStart, std::uint32_t Seed) {
    std::uint8_t check[kCheckSize];
    PutLE32(check, CheckOf(Seed, Out.data() + RecordStart, Out.size() - RecordStart));
    Out.insert(Out.end(), check, check + kCheckSize);
}

std::vector<std::uint8_t> HeaderRecord(std::uint64_t Id, std::uint8_t Kind,
                                       const std::string& MainName) {
    std::vector<std::uint8_t> out(kHeaderFixedSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    PutLE32(out.data() + 8, kFormatVersion);
    PutLE64(out.data() + 12, Id);
    out[20] = Kind;
    const std::size_t n = std::min<std::size_t>(MainName.size(), 255);
    out[21] = static_cast<std::uint8_t>(n);
    out.insert(out.end(), MainName.begin(), MainName.begin() + static_cast<std::ptrdiff_t>(n));
    AppendChecked(out, 0, SeedOf(Id));
    return out;
}

// The name of a path without its folder.
std::string FilePartOf(const std::string& Path) {
    const std::size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& Name) {
    const std::size_t dot = Name.rfind('.');
    return dot == std::string::npos ? Name : Name.substr(0, dot);
}

// A journal file read back: its header and, for a main journal, its files and
// images up to the first record that is cut short or fails its check.
struct TReadJournal {
    struct TFile {
        std::string Name;
        std::int64_t Size = 0;
    };
    struct TImage {
        std::uint8_t File = 0;
        std::int64_t Offset = 0;
        std::size_t At = 0;      // position of the bytes in Bytes
        std::int64_t Length = 0;
    };
    bool Valid = false;  // the header record is sound
    std::uint64_t Id = 0;
    std::uint8_t Kind = 0;
    std::string MainName;  // a pointer's main journal
    std::vector<TFile> Files;
    std::vector<TImage> Images;
    std::vector<std::uint8_t> Bytes;  // the whole file
};

// Reads the whole journal file of Handle and parses what of it is sound. False
// when it can't be read.
bool ReadJournalFrom(TFileHandle Handle, TReadJournal& Journal) {
    const TFileHandle handle = Handle;
    const std::int64_t size = SeekDiskFile(handle, 2, 0);
    if (size < 0) return false;
    // A journal holds at most the before-images of the files it covers; a size no
    // read can take is a damaged file, of which the sound part is what fits.
    const std::int64_t readable = std::min<std::int64_t>(size, 0x7FFFFFFF);
    Journal.Bytes.resize(static_cast<std::size_t>(readable));
    const std::int32_t got =
        ReadDiskFileAt(handle, 0, Journal.Bytes.data(), static_cast<std::int32_t>(readable));
    if (got < 0) return false;
    Journal.Bytes.resize(static_cast<std::size_t>(got));

    const std::vector<std::uint8_t>& b = Journal.Bytes;
    if (b.size() < kHeaderFixedSize + kCheckSize) return true;
    if (std::memcmp(b.data(), kMagic, sizeof kMagic) != 0 || GetLE32(b.data() + 8) != kFormatVersion)
        return true;
    const std::uint64_t id = GetLE64(b.data() + 12);
    const std::uint32_t seed = SeedOf(id);
    const std::size_t nameLength = b[21];
    std::size_t at = kHeaderFixedSize + nameLength;
    if (b.size() < at + kCheckSize || GetLE32(b.data() + at) != CheckOf(seed, b.data(), at))
        return true;
    Journal.Valid = true;
    Journal.Id = id;
    Journal.Kind = b[20];
    Journal.MainName.assign(reinterpret_cast<const char*>(b.data() + kHeaderFixedSize), nameLength);
    at += kCheckSize;
    if (Journal.Kind != kKindMain) return true;

    // The records, while they are whole and sound.
    for (;;) {
        if (b.size() - at < 1) break;
        const std::uint8_t type = b[at];
        std::size_t length;
        if (type == kRecordFile) {
            if (b.size() - at < kFileRecordFixedSize) break;
            length = kFileRecordFixedSize + b[at + 10];
        } else if (type == kRecordImage) {
            if (b.size() - at < kImageRecordFixedSize) break;
            const std::uint32_t bytes = GetLE32(b.data() + at + 10);
            if (bytes > kMaxImageLength) break;
            length = kImageRecordFixedSize + bytes;
        } else {
            break;
        }
        if (b.size() - at < length + kCheckSize) break;
        if (GetLE32(b.data() + at + length) != CheckOf(seed, b.data() + at, length)) break;
        if (type == kRecordFile) {
            const std::uint8_t number = b[at + 1];
            // Files join in number order.
            if (number != Journal.Files.size()) break;
            TReadJournal::TFile file;
            file.Size = static_cast<std::int64_t>(GetLE64(b.data() + at + 2));
            file.Name.assign(reinterpret_cast<const char*>(b.data() + at + kFileRecordFixedSize),
                             b[at + 10]);
            if (file.Size < 0 || file.Name.empty() ||
                file.Name.find_first_of("/\\") != std::string::npos || file.Name == "." ||
                file.Name == "..")
                break;
            Journal.Files.push_back(std::move(file));
        } else {
            TReadJournal::TImage image;
            image.File = b[at + 1];
            image.Offset = static_cast<std::int64_t>(GetLE64(b.data() + at + 2));
            image.Length = GetLE32(b.data() + at + 10);
            image.At = at + kImageRecordFixedSize;
            if (image.File >= Journal.Files.size() || image.Offset < 0 ||
                image.Offset > Journal.Files[image.File].Size - image.Length)
                break;
            Journal.Images.push_back(image);
        }
        at += length + kCheckSize;
    }
    return true;
}

// The same for the journal file Path. False when the file can't be opened (gone,
// or held by its live writer).
bool ReadJournal(const std::string& Path, TReadJournal& Journal) {
    const TFileHandle handle = OpenDiskFile(Path, true, false, false, false);
    if (handle == kInvalidFileHandle) return false;
    const bool read = ReadJournalFrom(handle, Journal);
    CloseDiskFile(handle);
    return read;
}

// The main journal a pointer journal (read as Pointer, at PointerPath) names, read
// into Main, and its path; empty when it is gone or holds another set (the writes
// of the pointer's set were made, or never began).
std::string LiveMainJournal(const std::string& PointerPath, const TReadJournal& Pointer,
                            TReadJournal& Main) {
    if (Pointer.MainName.empty() || Pointer.MainName.find_first_of("/\\") != std::string::npos)
        return {};
    const std::string folder = PointerPath.substr(0, PointerPath.find_last_of('/') + 1);
    const std::string mainPath = folder + Pointer.MainName;
    const bool live = DiskFileExistsExactly(mainPath) && ReadJournal(mainPath, Main) &&
                      Main.Valid && Main.Kind == kKindMain && Main.Id == Pointer.Id;
    return live ? mainPath : std::string();
}

// A journal id: random, from a generator seeded once per process, so that no two
// journals of one name share one.
std::uint64_t NewJournalId() {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        const TMD5Digest seed = DigestStringMD5(NewGUIDString());
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    std::lock_guard<std::mutex> guard(lock);
    return generator();
}

// The write lock and transaction byte of one lock entry, taken for a recovery
// when the entry doesn't hold them, and given back (with a read byte it held)
// afterwards.
class TRecoveryLock {
  public:
    explicit TRecoveryLock(TDataTableLocks* Entry) : Entry(Entry) {
        if (!Entry) return;
        HadRead = Entry->Holds(kTableReadLocked);
        if (!Entry->Holds(kTableTransLocked)) {
            Entry->WriteLock(true);
            TookWrite = TookTrans = true;
        } else if (!Entry->Holds(kTableWriteLocked)) {
            Entry->WriteLock(false);
            TookWrite = true;
        }
    }
    ~TRecoveryLock() {
        try {
            Release();
        } catch (...) {
        }
    }
    TRecoveryLock(const TRecoveryLock&) = delete;
    TRecoveryLock& operator=(const TRecoveryLock&) = delete;
    void Release() {
        if (!Entry) return;
        TDataTableLocks* entry = Entry;
        Entry = nullptr;
        if (TookWrite) entry->WriteUnlock(TookTrans);
        if (HadRead) entry->ReadLock();
    }

  private:
    TDataTableLocks* Entry;
    bool HadRead = false;
    bool TookWrite = false;
    bool TookTrans = false;
};

// Removes a journal file; a failure to remove one that exists rises.
void RemoveJournalFile(const std::string& Path, const std::string& DatabaseName) {
    if (DeleteDiskFile(Path) || !DiskFileExistsExactly(Path)) return;
    RecordOSError();
    RaiseEngineError(VOVIDA_WRITEERR, {}, {}, DatabaseName, FilePartOf(Path));
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing a journal

TRollbackJournal::TRollbackJournal(TDataDirectory& Directory) : Directory(Directory) {}

TRollbackJournal::~TRollbackJournal() {
    if (!IsActive()) return;
    try {
        Rollback();
    } catch (...) {
    }
    Reset();
}

std::string TRollbackJournal::JournalFileName(TDataTable& Table) {
    // The open data file's name as the disk spells it needs no lookup: nobody can
    // rename a file held open.
    std::string data = Table.GetDataFile().GetOpenedName();
    if (data.empty()) data = ResolveFileName(Table.GetDataFile().Name);
    const std::size_t slash = data.find_last_of('/');
    const std::size_t dot = data.rfind('.');
    const std::string base =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? data
                                                                                  : data.substr(0, dot);
    return base + kJournalExtension;
}

bool TRollbackJournal::HasJoined(const TDataTable& Table) const {
    return std::any_of(Tables.begin(), Tables.end(),
                       [&](const TJoinedTable& t) { return t.Table == &Table; });
}

void TRollbackJournal::Raise(std::uint16_t Code, const std::string& Name) const {
    RaiseEngineError(Code, {}, {}, Directory.GetDisplayName(), FilePartOf(Name));
}

void TRollbackJournal::RequireSync() {
    if (Sync) return;
    Sync = true;
    if (Handle == kInvalidFileHandle) return;
    // What was journaled so far, and the journal files' names, reach the disk now.
    if (!FlushDiskFile(Handle) || !FlushDiskFolder(Tables.front().JournalName)) {
        RecordOSError();
        Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
    }
}

void TRollbackJournal::Join(TDataTable& Table) {
    if (HasJoined(Table)) return;
    if (Table.GetSession().GetForceBufferFlush()) RequireSync();
    const std::string name =
        Table.GetJournalPath().empty() ? JournalFileName(Table) : Table.GetJournalPath();
    const bool main = Tables.empty();
    if (main) {
        Id = NewJournalId();
        Seed = SeedOf(Id);
    }
    // A journal file of this name was left by a writer that is gone (the caller holds
    // the table's write lock): it is resolved before the name is taken again.
    TFileHandle handle = CreateNewDiskFileExactly(name);
    if (handle == kInvalidFileHandle && DiskFileExistsExactly(name)) {
        RecoverJournal(Table);
        handle = CreateNewDiskFileExactly(name);
    }
    if (handle == kInvalidFileHandle) {
        RecordOSError();
        Raise(VOVIDA_WRITEERR, name);
    }
    const std::vector<std::uint8_t> header =
        HeaderRecord(Id, main ? kKindMain : kKindPointer,
                     main ? std::string() : FilePartOf(Tables.front().JournalName));
    if (main) {
        // The main journal's header goes with its first records: until then no
        // in-place write was made, and a journal without a sound header is one that
        // wrote nothing.
        Handle = handle;
        End = 0;
        Pending = header;
        if (Sync && !FlushDiskFolder(name)) {
            RecordOSError();
            CloseAndDeleteDiskFile(handle);
            Handle = kInvalidFileHandle;
            Raise(VOVIDA_WRITEERR, name);
        }
    } else {
        // A pointer is whole before its table is written.
        bool ok = WriteDiskFileAt(handle, 0, header.data(), static_cast<std::int32_t>(header.size())) ==
                  static_cast<std::int32_t>(header.size());
        if (ok && Sync) ok = FlushDiskFile(handle) && FlushDiskFolder(name);
        if (!ok) {
            RecordOSError();
            CloseAndDeleteDiskFile(handle);
            Raise(VOVIDA_WRITEERR, name);
        }
        CloseDiskFile(handle);
    }
    Tables.push_back(TJoinedTable{&Table, name});
}

TRollbackJournal::TJoinedFile& TRollbackJournal::FileOf(TBufferedFile& File) {
    for (TJoinedFile& joined : Files)
        if (joined.File == &File) return joined;
    if (Files.size() >= kMaxJournalFiles) Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
    TJoinedFile joined;
    joined.File = &File;
    joined.Number = static_cast<std::uint8_t>(Files.size());
    joined.OriginalSize = File.GetSize();
    const std::string& name = File.GetNameOnDisk();
    std::vector<std::uint8_t> record(kFileRecordFixedSize, 0);
    record[0] = kRecordFile;
    record[1] = joined.Number;
    PutLE64(record.data() + 2, static_cast<std::uint64_t>(joined.OriginalSize));
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    record[10] = static_cast<std::uint8_t>(n);
    record.insert(record.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    AppendChecked(record, 0, Seed);
    Pending.insert(Pending.end(), record.begin(), record.end());
    Files.push_back(std::move(joined));
    return Files.back();
}

void TRollbackJournal::WriteRecords(bool Synced) {
    if (!Pending.empty()) {
        const auto count = static_cast<std::int32_t>(Pending.size());
        if (WriteDiskFileAt(Handle, End, Pending.data(), count) != count) {
            RecordOSError();
            Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
        }
        End += count;
        Pending.clear();
        if (Sync) Unsynced = true;
    }
    if (Synced && Unsynced) {
        if (!FlushDiskFile(Handle)) {
            RecordOSError();
            Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
        }
        Unsynced = false;
    }
}

void TRollbackJournal::Protect(TBufferedFile& File, const TFileExtent* Extents,
                               std::size_t Count) {
    Keep(File, Extents, Count);
    WritePending();
}

void TRollbackJournal::WritePending() {
    WriteRecords(true);
}

void TRollbackJournal::Keep(TBufferedFile& File, const TFileExtent* Extents, std::size_t Count) {
    if (!IsActive()) return;
    TJoinedFile& joined = FileOf(File);
    // The ranges to keep, in the order of the extents; each extent is merged into the
    // kept ranges before the next is looked at, so that no byte is kept twice.
    Ranges.clear();
    for (std::size_t e = 0; e < Count; ++e) {
        const std::int64_t first = Extents[e].Offset;
        const std::int64_t end = first + Extents[e].Length;
        if (Extents[e].Length <= 0) continue;
        if (joined.CutDeferred) joined.WrittenEnd = std::max(joined.WrittenEnd, end);
        // The parts of [first, end) inside the original size that no range kept yet
        // covers.
        std::int64_t from = first;
        const std::int64_t to = std::min(end, joined.OriginalSize);
        auto next = joined.Kept.upper_bound(from);
        if (next != joined.Kept.begin()) {
            auto before = std::prev(next);
            if (before->second > from) from = before->second;
        }
        while (from < to) {
            std::int64_t gapEnd = to;
            if (next != joined.Kept.end() && next->first < gapEnd) gapEnd = next->first;
            for (std::int64_t at = from; at < gapEnd; at += kMaxImageLength)
                Ranges.push_back(TFileExtent{at, std::min(kMaxImageLength, gapEnd - at)});
            if (next == joined.Kept.end() || next->second >= to) break;
            from = next->second;
            ++next;
        }
        // Merge [first, min(end, original size)) into the kept ranges.
        if (to > first) {
            std::int64_t lo = first;
            std::int64_t hi = to;
            auto it = joined.Kept.upper_bound(lo);
            if (it != joined.Kept.begin() && std::prev(it)->second >= lo) --it;
            while (it != joined.Kept.end() && it->first <= hi) {
                lo = std::min(lo, it->first);
                hi = std::max(hi, it->second);
                it = joined.Kept.erase(it);
            }
            joined.Kept.emplace(lo, hi);
        }
    }

    // Their bytes as the file holds them, one image record each. Ranges that follow
    // each other closely are read in one read (a system call costs more than the
    // bytes between them); a long one is read and gathered a piece at a time.
    for (std::size_t i = 0; i < Ranges.size();) {
        const TFileExtent range = Ranges[i];
        const bool inHeader = range.Offset + range.Length <= kTableHeaderSize;
        if (inHeader) {
            Image.resize(static_cast<std::size_t>(range.Length));
            if (File.GetDiskBytes(range.Offset, static_cast<std::int32_t>(range.Length), Image.data())) {
                AppendImage(joined.Number, range, Image.data());
                ++i;
                continue;
            }
        }
        if (range.Length > kMaxImageSpanBytes) {
            AppendImage(joined.Number, range, nullptr, &File);
            ++i;
            continue;
        }
        std::int64_t spanEnd = range.Offset + range.Length;
        std::size_t j = i + 1;
        while (j < Ranges.size() && Ranges[j].Offset >= spanEnd && Ranges[j].Offset >= kTableHeaderSize &&
               Ranges[j].Offset - spanEnd <= kMaxImageGapBytes &&
               Ranges[j].Offset + Ranges[j].Length - range.Offset <= kMaxImageSpanBytes) {
            spanEnd = Ranges[j].Offset + Ranges[j].Length;
            ++j;
        }
        ReadImage(File, range.Offset, spanEnd - range.Offset);
        for (; i < j; ++i) AppendImage(joined.Number, Ranges[i], Image.data() + (Ranges[i].Offset - range.Offset));
    }
}

void TRollbackJournal::ReadImage(TBufferedFile& File, std::int64_t Offset, std::int64_t Length) {
    Image.resize(static_cast<std::size_t>(Length));
    TFileAccessGuard<TEngineFile> lock(File);
    if (File.Seek(0, Offset) != Offset) {
        RecordOSError();
        Raise(VOVIDA_READERR, File.Name);
    }
    File.Read(Image.data(), static_cast<std::int32_t>(Length), false);
}

void TRollbackJournal::AppendImage(std::uint8_t Number, const TFileExtent& Range, const std::uint8_t* Bytes,
                                   TBufferedFile* File) {
    Pending.reserve(kPendingWriteBytes + kMaxImageSpanBytes + kImageRecordFixedSize + kCheckSize);
    const std::size_t at = Pending.size();
    Pending.resize(at + kImageRecordFixedSize);
    std::uint8_t* r = Pending.data() + at;
    r[0] = kRecordImage;
    r[1] = Number;
    PutLE64(r + 2, static_cast<std::uint64_t>(Range.Offset));
    PutLE32(r + 10, static_cast<std::uint32_t>(Range.Length));
    // The check runs along the record, whose first pieces may have gone to the
    // journal file before its last is read.
    std::uint32_t check = CheckOf(Seed, r, kImageRecordFixedSize);
    for (std::int64_t done = 0; done < Range.Length;) {
        const std::int64_t piece = File ? std::min(kMaxImageSpanBytes, Range.Length - done) : Range.Length;
        const std::uint8_t* bytes = Bytes;
        if (File) {
            ReadImage(*File, Range.Offset + done, piece);
            bytes = Image.data();
        }
        const auto count = static_cast<std::size_t>(piece);
        check = CheckOf(check, bytes, count);
        Pending.insert(Pending.end(), bytes, bytes + count);
        done += piece;
        // What was gathered goes to the journal file in pieces of bounded size
        // (synced, when records are, once the last one is written).
        if (Pending.size() >= kPendingWriteBytes) WriteRecords(false);
    }
    std::uint8_t bytes[kCheckSize];
    PutLE32(bytes, check);
    Pending.insert(Pending.end(), bytes, bytes + kCheckSize);
    if (Pending.size() >= kPendingWriteBytes) WriteRecords(false);
}

void TRollbackJournal::DeferCut(TBufferedFile& File, std::int64_t Offset) {
    if (!IsActive()) return;
    TJoinedFile& joined = FileOf(File);
    // The bytes past the cut stay on file until Finish, so a rollback needs none of
    // them; writes after the cut keep theirs as any other write does.
    joined.CutDeferred = true;
    joined.CutAt = Offset;
    joined.WrittenEnd = Offset;
    WritePending();
}

bool TRollbackJournal::RemoveFiles() {
    // The pointers only once the main journal is gone: a pointer that outlives its
    // main journal is harmless (whoever finds it removes it), a main journal whose
    // pointers went first is not.
    const std::string& main = Tables.front().JournalName;
    if (Handle != kInvalidFileHandle) {
        const bool removed = CloseAndDeleteDiskFile(Handle);
        Handle = kInvalidFileHandle;
        if (!removed && DiskFileExistsExactly(main)) return false;
    } else if (!DeleteDiskFile(main) && DiskFileExistsExactly(main)) {
        return false;
    }
    for (std::size_t i = 1; i < Tables.size(); ++i) DeleteDiskFile(Tables[i].JournalName);
    return true;
}

void TRollbackJournal::Reset() {
    if (Handle != kInvalidFileHandle) CloseDiskFile(Handle);
    Handle = kInvalidFileHandle;
    Tables.clear();
    Files.clear();
    End = 0;
    Unsynced = false;
    Pending.clear();
    Ranges.clear();
    std::vector<std::uint8_t>().swap(Image);
}

void TRollbackJournal::Finish() {
    if (!IsActive()) return;
    if (Sync)
        for (TJoinedFile& joined : Files) joined.File->Flush();
    // The main journal first: from here on the writes count as made.
    if (!RemoveFiles()) {
        RecordOSError();
        Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
    }
    std::vector<TJoinedFile> files = std::move(Files);
    Reset();
    // The writes are made; a cut that fails only leaves bytes past the end the
    // header knows.
    for (TJoinedFile& joined : files) {
        if (!joined.CutDeferred) continue;
        try {
            joined.File->CutNow(std::max(joined.CutAt, joined.WrittenEnd));
        } catch (const EVOVIDAEngineError&) {
        }
    }
}

void TRollbackJournal::Rollback() {
    if (!IsActive()) return;
    // Records not written yet protect no write made.
    Pending.clear();
    TReadJournal read;
    const bool readable = Handle != kInvalidFileHandle ? ReadJournalFrom(Handle, read)
                                                       : ReadJournal(Tables.front().JournalName, read);
    if (!readable) {
        RecordOSError();
        Raise(VOVIDA_READERR, Tables.front().JournalName);
    }
    if (!read.Valid || read.Id != Id) {
        // Not even the header was written: nothing was written in place.
        read.Images.clear();
        read.Files.clear();
    }
    for (TJoinedFile& joined : Files) joined.File->ForgetDiskHeader();
    // Later images first, so that the earliest image of a byte is the one that stays.
    for (auto image = read.Images.rbegin(); image != read.Images.rend(); ++image) {
        TBufferedFile& file = *Files.at(image->File).File;
        TFileAccessGuard<TEngineFile> lock(file);
        if (file.Seek(0, image->Offset) != image->Offset) {
            RecordOSError();
            Raise(VOVIDA_WRITEERR, file.Name);
        }
        file.Write(read.Bytes.data() + image->At, static_cast<std::int32_t>(image->Length));
    }
    for (TJoinedFile& joined : Files) {
        joined.File->CutNow(joined.OriginalSize);
        joined.File->Flush();
    }
    if (!RemoveFiles()) {
        RecordOSError();
        Raise(VOVIDA_WRITEERR, Tables.front().JournalName);
    }
    Reset();
}

// ---------------------------------------------------------------------------
// Recovery

namespace {

// Puts back the files of the main journal Read (at MainPath) of Directory, under
// the locks of its tables, and removes the journal files. Table is the table whose
// journal led here; its own lock entry is taken care of by the caller.
void RollBackSet(TDataTable& Table, const std::string& MainPath, const TReadJournal& Read) {
    TDataDirectory& directory = Table.GetDirectory();
    TDataEngine& engine = Table.GetSession().GetEngine();
    const std::string folder = MainPath.substr(0, MainPath.find_last_of('/') + 1);
    const std::string dataExtension = engine.TableDataExtension;

    // The tables of the set, by name, with their locks.
    std::vector<std::string> names;
    auto addName = [&](const std::string& Name) {
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return AnsiSameText(n, Name); }))
            names.push_back(Name);
    };
    for (const TReadJournal::TFile& file : Read.Files) addName(WithoutExtension(file.Name));
    const std::string mainName = FilePartOf(MainPath);
    addName(WithoutExtension(mainName));
    // A table joins with its pointer before any record of its files reaches the main
    // journal: the pointer of a writer that died in between names this journal, though
    // no file record names the table. Its table goes with the set, so that the pointer
    // is removed too (under that table's locks).
    std::vector<std::string> journals;
    ListFileNames(journals, folder + "*" + kJournalExtension, true);
    for (const std::string& journal : journals) {
        if (AnsiSameText(journal, mainName)) continue;
        TReadJournal pointer;
        if (ReadJournal(folder + journal, pointer) && pointer.Valid &&
            pointer.Kind == kKindPointer && pointer.Id == Read.Id &&
            AnsiSameText(pointer.MainName, mainName))
            addName(WithoutExtension(journal));
    }
    std::vector<std::unique_ptr<TRecoveryLock>> locks;
    for (const std::string& name : names) {
        if (AnsiSameText(name, Table.GetTableName())) continue;
        TDataDirectoryLocks* all = directory.GetLocks();
        if (!all || all->IsLockingOff()) continue;
        locks.push_back(std::make_unique<TRecoveryLock>(all->GetTableLocks(name)));
    }

    // The files: those of open tables of the database through the tables' own
    // handles (an exclusive file can't be opened twice), the others opened here.
    auto ownFile = [&](const std::string& Name) -> TBufferedFile* {
        const std::string table = WithoutExtension(Name);
        TDataTable* open = AnsiSameText(table, Table.GetTableName()) ? &Table
                                                                    : directory.FindOpenTable(table);
        if (!open || !open->IsOpen()) return nullptr;
        for (TBufferedFile* file : {static_cast<TBufferedFile*>(&open->GetDataFile()),
                                    static_cast<TBufferedFile*>(&open->GetIndexFile()),
                                    static_cast<TBufferedFile*>(&open->GetBlobFile())})
            if (file->Opened && AnsiSameText(file->GetNameOnDisk(), Name)) return file;
        return nullptr;
    };
    std::vector<TEngineFile*> files;
    std::vector<std::unique_ptr<TEngineFile>> opened;
    for (const TReadJournal::TFile& file : Read.Files) {
        TBufferedFile* cached = ownFile(file.Name);
        if (cached) cached->ForgetDiskHeader();
        TEngineFile* target = cached;
        if (!target) {
            auto handle = std::make_unique<TEngineFile>(engine);
            handle->Name = folder + file.Name;
            if (!handle->FileExists()) {
                files.push_back(nullptr);  // the table is gone: nothing to put back
                continue;
            }
            handle->Open();
            target = handle.get();
            opened.push_back(std::move(handle));
        }
        files.push_back(target);
    }
    for (auto image = Read.Images.rbegin(); image != Read.Images.rend(); ++image) {
        TEngineFile* file = files[image->File];
        if (!file) continue;
        TFileAccessGuard<TEngineFile> lock(*file);
        if (file->Seek(0, image->Offset) != image->Offset) {
            RecordOSError();
            RaiseEngineError(VOVIDA_WRITEERR, {}, {}, directory.GetDisplayName(), file->Name);
        }
        file->Write(Read.Bytes.data() + image->At, static_cast<std::int32_t>(image->Length));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        TEngineFile* file = files[i];
        if (!file) continue;
        {
            TFileAccessGuard<TEngineFile> lock(*file);
            if (file->Seek(0, Read.Files[i].Size) != Read.Files[i].Size) {
                RecordOSError();
                RaiseEngineError(VOVIDA_WRITEERR, {}, {}, directory.GetDisplayName(), file->Name);
            }
            file->Write(nullptr, 0);
        }
        // Put back for good before the journal goes.
        file->Flush();
    }
    for (auto& handle : opened) handle->Close();

    // The main journal first, then the pointers of the set.
    RemoveJournalFile(MainPath, directory.GetDisplayName());
    for (const std::string& name : names) {
        const std::string pointer = folder + name + kJournalExtension;
        if (AnsiSameText(pointer, MainPath)) continue;
        TReadJournal read;
        if (!DiskFileExistsExactly(pointer) || !ReadJournal(pointer, read)) continue;
        if (read.Valid && read.Kind == kKindPointer && read.Id == Read.Id)
            RemoveJournalFile(pointer, directory.GetDisplayName());
    }

    // Other open tables whose files went back drop what they cached.
    for (const std::string& name : names) {
        if (AnsiSameText(name, Table.GetTableName())) continue;
        TDataTable* open = directory.FindOpenTable(name);
        if (open && open->IsOpen() && !open->InTransaction()) open->DiscardBuffers(false, true, false);
    }
    for (auto& lock : locks) lock->Release();
}

}  // namespace

std::vector<std::string> TablesToPutBack(const std::string& JournalPath) {
    std::vector<std::string> tables;
    TReadJournal read;
    if (!DiskFileExistsExactly(JournalPath) || !ReadJournal(JournalPath, read) || !read.Valid)
        return tables;
    TReadJournal main;
    if (read.Kind == kKindPointer) {
        if (LiveMainJournal(JournalPath, read, main).empty()) return tables;
    } else if (read.Kind == kKindMain) {
        main = std::move(read);
    } else {
        return tables;
    }
    for (const TReadJournal::TFile& file : main.Files) {
        const std::string table = WithoutExtension(file.Name);
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& t) { return AnsiSameText(t, table); }))
            tables.push_back(table);
    }
    return tables;
}

bool RecoverJournal(TDataTable& Table) {
    const std::string path = Table.GetJournalPath().empty() ? TRollbackJournal::JournalFileName(Table)
                                                            : Table.GetJournalPath();
    if (!DiskFileExistsExactly(path)) return false;
    TRecoveryLock own(Table.GetLocks());
    // Another recoverer may have been first.
    if (!DiskFileExistsExactly(path)) return false;
    const std::string database = Table.GetDatabaseName();

    TReadJournal read;
    if (!ReadJournal(path, read)) {
        // Held open by its live writer, or gone meanwhile: nothing to do here.
        own.Release();
        return false;
    }
    if (!read.Valid) {
        // Cut short in its header: nothing was written in place.
        RemoveJournalFile(path, database);
    } else if (read.Kind == kKindPointer) {
        TReadJournal main;
        const std::string mainPath = LiveMainJournal(path, read, main);
        if (!mainPath.empty())
            RollBackSet(Table, mainPath, main);
        else
            RemoveJournalFile(path, database);
    } else if (read.Kind == kKindMain) {
        RollBackSet(Table, path, read);
    } else {
        RemoveJournalFile(path, database);
    }
    own.Release();
    return true;
}

}  // namespace vovida
