// The engine object's file copy routines (declared in data_engine.h; the copy image
// is described in file_copy.h).

#include "storage/engine/file_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/base_file.h"
#include "storage/engine/data_engine.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

namespace {

constexpr std::int32_t kReadError = -static_cast<std::int32_t>(VOVIDA_READERR);
constexpr std::int32_t kWriteError = -static_cast<std::int32_t>(VOVIDA_WRITEERR);
constexpr std::int32_t kCompressError = -static_cast<std::int32_t>(VOVIDA_COMPRESS);
constexpr std::int32_t kDamagedImage = -static_cast<std::int32_t>(VOVIDA_UNCOMPRESS);

const TMD5Digest& CopyTagDigest() {
    static const TMD5Digest digest = DigestStringMD5(kCopyImageTag);
    return digest;
}

// Reports a copy's progress: 0 at the start, the percentage whenever it grew by at
// least Step since the last report, 100 at the end.
class TProgressReporter {
  public:
    TProgressReporter(const TCopyProgress& Progress, const std::string& FileName,
                      std::int32_t Step)
        : Progress(Progress), FileName(FileName), Step(std::max(Step, 0)) {}

    void Start() { Call(0); }
    void Report(std::int64_t Done, std::int64_t Total) {
        if (Total <= 0) return;
        const std::int64_t percent = std::min<std::int64_t>(100, Done * 100 / Total);
        if (percent - Last >= Step) Call(static_cast<std::int32_t>(percent));
    }
    void Finish() { Call(100); }

  private:
    void Call(std::int32_t Percent) {
        Last = Percent;
        if (Progress) Progress(FileName, Percent);
    }

    const TCopyProgress& Progress;  // the caller's callback, may be empty
    const std::string FileName;     // name reported with each call
    const std::int32_t Step;        // least growth between two reports
    std::int32_t Last = 0;          // last percentage reported
};

bool WriteAll(TBaseFile& File, std::int32_t Handle, const void* Bytes, std::int32_t Count) {
    return File.Write(Handle, Bytes, Count) == Count;
}

// Writes the whole of Source, from its start, as one image at Dest's position.
std::int32_t WriteImage(TDataEngine& Engine, TBaseFile& Source, std::int32_t SourceHandle,
                        TBaseFile& Dest, std::int32_t DestHandle, std::uint8_t Level,
                        TProgressReporter& Progress) {
    std::vector<std::uint8_t> buffer(kCopyPieceSize);
    Progress.Start();
    if (Level > 0) {
        std::uint8_t head[kCopyImageHeadSize];
        std::memcpy(head, CopyTagDigest().data(), 16);
        head[16] = Level;
        if (!WriteAll(Dest, DestHandle, head, kCopyImageHeadSize)) return kWriteError;
    }
    const std::int64_t total = Source.Seek(SourceHandle, 2, 0);
    if (total < 0 || Source.Seek(SourceHandle, 0, 0) != 0) return kReadError;
    std::int64_t done = 0;
    for (;;) {
        const std::int32_t read = Source.Read(SourceHandle, buffer.data(), kCopyPieceSize);
        if (read < 0) return kReadError;
        if (read > 0) {
            if (Level > 0) {
                const std::vector<std::uint8_t> chunk = Engine.Compress(buffer.data(), read, Level);
                if (chunk.empty() || chunk.size() > static_cast<std::size_t>(kCopyReadBufferSize))
                    return kCompressError;
                std::uint8_t length[4];
                PutLE32(length, static_cast<std::uint32_t>(chunk.size()));
                if (!WriteAll(Dest, DestHandle, length, 4) ||
                    !WriteAll(Dest, DestHandle, chunk.data(), static_cast<std::int32_t>(chunk.size())))
                    return kWriteError;
            } else if (!WriteAll(Dest, DestHandle, buffer.data(), read)) {
                return kWriteError;
            }
            done += read;
            Progress.Report(done, total);
        }
        if (read < kCopyPieceSize) break;
    }
    Progress.Finish();
    return 0;
}

// Reads the head of an image at Source's position: Compressed tells its form. A
// plain image is left at its first byte.
std::int32_t ReadImageHead(TBaseFile& Source, std::int32_t Handle, bool& Compressed) {
    Compressed = false;
    const std::int64_t start = Source.Seek(Handle, 1, 0);
    if (start < 0) return kReadError;
    std::uint8_t head[kCopyImageHeadSize];
    const std::int32_t read = Source.Read(Handle, head, 16);
    if (read < 0) return kReadError;
    if (read == 16 && std::memcmp(head, CopyTagDigest().data(), 16) == 0) {
        if (Source.Read(Handle, head + 16, 1) != 1) return kReadError;
        Compressed = true;
        return 0;
    }
    return Source.Seek(Handle, 0, start) == start ? 0 : kReadError;
}

// Reads and restores the next chunk of a compressed image into Restored. Returns 1
// for a chunk, 0 at the end of the file (no byte left), or a negative code. A chunk
// may restore at most one piece and at most Remaining bytes (no such bound when
// Remaining is negative); one that would restore more raises 15002 as soon as its
// output passes the bound. Compressed gets the bytes read, its length included.
std::int32_t ReadChunk(TDataEngine& Engine, TBaseFile& Source, std::int32_t Handle,
                       std::vector<std::uint8_t>& Buffer, std::int64_t Remaining,
                       std::vector<std::uint8_t>& Restored, std::int64_t& Compressed) {
    std::uint8_t length[4];
    const std::int32_t read = Source.Read(Handle, length, 4);
    if (read == 0) return 0;
    if (read != 4) return kReadError;
    const auto size = static_cast<std::int32_t>(GetLE32(length));
    if (size < 1 || size > kCopyReadBufferSize) return kDamagedImage;
    if (Source.Read(Handle, Buffer.data(), size) != size) return kReadError;
    // A chunk restores one piece at most, and no more than the size still to restore:
    // inflating stops there, so a damaged chunk costs no more than a sound one.
    const auto most = static_cast<std::int32_t>(
        Remaining >= 0 ? std::min<std::int64_t>(Remaining, kCopyPieceSize) : kCopyPieceSize);
    Restored = Engine.Decompress(Buffer.data(), size, most);
    if (Restored.empty()) return kDamagedImage;
    Compressed = size + 4;
    return 1;
}

// Reads one image of Count restored bytes from Source's position and, when Dest is
// given, writes what it restores at Dest's position.
std::int32_t ReadImage(TDataEngine& Engine, TBaseFile& Source, std::int32_t SourceHandle,
                       TBaseFile* Dest, std::int32_t DestHandle, std::int64_t Count,
                       TProgressReporter* Progress) {
    if (Count < 0) return kReadError;
    std::vector<std::uint8_t> buffer(kCopyReadBufferSize);
    if (Progress) Progress->Start();
    bool compressed;
    if (const std::int32_t rc = ReadImageHead(Source, SourceHandle, compressed); rc < 0) return rc;
    std::int64_t done = 0;
    std::vector<std::uint8_t> restored;
    while (done < Count) {
        const std::uint8_t* bytes;
        std::int32_t size;
        if (compressed) {
            std::int64_t chunkBytes;
            const std::int32_t rc = ReadChunk(Engine, Source, SourceHandle, buffer, Count - done,
                                              restored, chunkBytes);
            if (rc < 0) return rc;
            if (rc == 0) return kReadError;  // the image ends before its size
            bytes = restored.data();
            size = static_cast<std::int32_t>(restored.size());
        } else {
            size = static_cast<std::int32_t>(std::min<std::int64_t>(Count - done, kCopyPieceSize));
            if (Source.Read(SourceHandle, buffer.data(), size) != size) return kReadError;
            bytes = buffer.data();
        }
        if (Dest && !WriteAll(*Dest, DestHandle, bytes, size)) return kWriteError;
        done += size;
        if (Progress) Progress->Report(done, Count);
    }
    if (Progress) Progress->Finish();
    return 0;
}

}  // namespace

std::int32_t TDataEngine::CopyFileToName(TBaseFile& Source, std::int32_t SourceHandle,
                                         bool InMemory, const std::string& DestName,
                                         std::uint8_t Level, const TCopyProgress& Progress,
                                         std::int32_t Step) {
    // Registry calls come before and after the file locks are held, never inside
    // them: the registry takes a file's access lock while holding its own lock.
    std::shared_ptr<TBaseFile> dest;
    const std::int32_t destHandle = CreateFile(DestName, InMemory, false, false, dest);
    if (destHandle < 0) return destHandle;
    // Closes the destination and, unless the copy succeeded, removes it.
    auto finish = [&](bool succeeded) {
        CloseFile(dest.get(), InMemory, destHandle);
        if (!succeeded) DeleteFile(DestName, InMemory);
    };
    std::int32_t result;
    try {
        result = CopyFileToFile(Source, SourceHandle, *dest, destHandle, Level, Progress, Step);
    } catch (...) {
        finish(false);
        throw;
    }
    finish(result == 0);
    return result;
}

std::int32_t TDataEngine::CopyFileToFile(TBaseFile& Source, std::int32_t SourceHandle,
                                         TBaseFile& Dest, std::int32_t DestHandle,
                                         std::uint8_t Level, const TCopyProgress& Progress,
                                         std::int32_t Step) {
    TFileAccessGuard<TBaseFile> sourceLock(Source);
    TFileAccessGuard<TBaseFile> destLock(Dest);
    TProgressReporter progress(Progress, Source.Name, Step);
    return WriteImage(*this, Source, SourceHandle, Dest, DestHandle, Level, progress);
}

std::int32_t TDataEngine::CopyFileFromName(TBaseFile& Dest, std::int32_t DestHandle, bool InMemory,
                                           const std::string& SourceName,
                                           const TCopyProgress& Progress, std::int32_t Step) {
    std::shared_ptr<TBaseFile> source;
    bool readOnlyAttribute = false;
    bool readOnly = true;
    const std::int32_t sourceHandle =
        OpenFile(SourceName, InMemory, source, readOnlyAttribute, readOnly, true, false, false);
    if (sourceHandle < 0) return sourceHandle;

    auto copy = [&]() -> std::int32_t {
        TFileAccessGuard<TBaseFile> destLock(Dest);
        TFileAccessGuard<TBaseFile> sourceLock(*source);
        TProgressReporter progress(Progress, Dest.Name, Step);
        std::vector<std::uint8_t> buffer(kCopyReadBufferSize);
        progress.Start();
        std::int64_t total = source->Seek(sourceHandle, 2, 0);
        if (total < 0 || source->Seek(sourceHandle, 0, 0) != 0) return kReadError;
        bool compressed;
        if (const std::int32_t rc = ReadImageHead(*source, sourceHandle, compressed); rc < 0)
            return rc;
        if (compressed) total -= kCopyImageHeadSize;
        if (Dest.Seek(DestHandle, 0, 0) != 0) return kWriteError;
        std::int64_t done = 0;
        for (;;) {
            std::int32_t size;
            std::int64_t consumed;
            std::vector<std::uint8_t> restored;
            const std::uint8_t* bytes;
            if (compressed) {
                const std::int32_t rc =
                    ReadChunk(*this, *source, sourceHandle, buffer, -1, restored, consumed);
                if (rc < 0) return rc;
                if (rc == 0) break;
                bytes = restored.data();
                size = static_cast<std::int32_t>(restored.size());
            } else {
                size = source->Read(sourceHandle, buffer.data(), kCopyPieceSize);
                if (size < 0) return kReadError;
                bytes = buffer.data();
                consumed = size;
            }
            if (size > 0 && !WriteAll(Dest, DestHandle, bytes, size)) return kWriteError;
            done += consumed;
            progress.Report(done, total);
            if (!compressed && size < kCopyPieceSize) break;
        }
        // What the file held beyond the restored bytes is not part of the copy.
        if (Dest.Write(DestHandle, nullptr, 0) != 0) return kWriteError;
        progress.Finish();
        return 0;
    };
    std::int32_t result;
    try {
        result = copy();
    } catch (...) {
        CloseFile(source.get(), InMemory, sourceHandle);
        throw;
    }
    CloseFile(source.get(), InMemory, sourceHandle);
    return result;
}

std::int32_t TDataEngine::CopyFileFromFile(TBaseFile& Dest, std::int32_t DestHandle,
                                           TBaseFile& Source, std::int32_t SourceHandle,
                                           std::int64_t Count, const TCopyProgress& Progress,
                                           std::int32_t Step) {
    TFileAccessGuard<TBaseFile> destLock(Dest);
    TFileAccessGuard<TBaseFile> sourceLock(Source);
    TProgressReporter progress(Progress, Dest.Name, Step);
    return ReadImage(*this, Source, SourceHandle, &Dest, DestHandle, Count, &progress);
}

std::int32_t TDataEngine::SkipFileImage(TBaseFile& File, std::int32_t Handle, std::int64_t Count) {
    TFileAccessGuard<TBaseFile> lock(File);
    return ReadImage(*this, File, Handle, nullptr, 0, Count, nullptr);
}

}  // namespace vovida
