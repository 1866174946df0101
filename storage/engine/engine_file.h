// TEngineFile, an engine file handle: a file name with its opening flags and, once
// open, a handle id on the shared file object that the engine's open-file registry
// keeps for that name (base_file.h). The lock file, backup files and the table files
// (through TBufferedFile) use it. It turns the lower layers' results into engine
// errors: every failure raises EVOVIDAEngineError with the file's name (GetFileName)
// as the table-name context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/engine/base_file.h"
#include "storage/engine/file_copy.h"

namespace vovida {

class TDataEngine;

class TEngineFile {
  public:
    // A closed handle on the engine's registry.
    explicit TEngineFile(TDataEngine& Engine);
    // Closes an open handle.
    virtual ~TEngineFile();
    TEngineFile(const TEngineFile&) = delete;
    TEngineFile& operator=(const TEngineFile&) = delete;

    // The name that errors report; the file name here, a table's name in the table
    // file formats.
    virtual std::string GetFileName() const;
    // Opens Name through the registry with the flags set before (Exclusive,
    // ReadOnly, Temporary, Hidden) and takes back ReadOnly and ReadOnlyAttribute; a
    // handle still open is closed first. Raises 11010 when the file is not there,
    // or the registry's code.
    virtual void Open();
    // Closes the handle through the registry; nothing when not open.
    virtual void Close();
    // Creates Name anew (empty, held exclusively) and opens it; a handle still open
    // is closed first. Raises on failure.
    virtual void CreateFile();
    // Deletes Name through the registry; raises when that fails (11013 while open).
    virtual void DeleteFile();
    // Renames the file to NewName and keeps the new name; raises on failure.
    virtual void RenameFile(const std::string& NewName);

    // Copies the whole file into a new file DestName (in the same database kind) as
    // a copy image at Level (0 plain; file_copy.h). Raises on failure, the partial
    // DestName removed.
    virtual void CopyToFile(const std::string& DestName, std::uint8_t Level);
    virtual void CopyToFileWithProgress(const std::string& DestName, std::uint8_t Level,
                                        const TCopyProgress& Progress, std::int32_t Step);
    // Writes the whole file as one copy image at Level at Dest's position.
    virtual void CopyToHandle(TEngineFile& Dest, std::uint8_t Level);
    virtual void CopyToHandleWithProgress(TEngineFile& Dest, std::uint8_t Level,
                                          const TCopyProgress& Progress, std::int32_t Step);
    // Reads past one copy image of Count restored bytes from this file's position.
    virtual void SkipCopiedData(std::int64_t Count);
    // Fills this file from its start with the file SourceName restored from its copy
    // image, and cuts it after the restored bytes.
    void CopyFromFile(const std::string& SourceName, const TCopyProgress& Progress,
                      std::int32_t Step);
    // Restores one copy image of Count bytes from Source's position into this file
    // at its position.
    void CopyFromHandle(TEngineFile& Source, std::int64_t Count, const TCopyProgress& Progress,
                        std::int32_t Step);

    // Reads Count bytes at the position and returns the count read. Fewer than Count
    // raise 9217 unless AllowShort; a failed read and a closed file always raise.
    virtual std::int32_t Read(void* Buffer, std::int32_t Count, bool AllowShort);
    // Writes Count bytes at the position; a Count of 0 cuts or extends the file at
    // the position. Raises 9218 unless all of it was written.
    virtual void Write(const void* Buffer, std::int32_t Count);
    // Brings what was written to stable storage; raises 9218 when that fails.
    virtual void Flush();

    // Moves the position (origin 0 start, 1 current, 2 end): the new position, -1
    // when the seek failed, 0 when nothing is open.
    std::int64_t Seek(int Origin, std::int64_t Offset);
    // The file's size, the position kept. Raises 9217 when it can't be learnt.
    std::int64_t GetSize();
    // Whether Name exists (registered, or on disk).
    bool FileExists();
    // The shared file's access lock: hold it across a seek and the read or write
    // that follows (TFileAccessGuard). Nothing when not open.
    void LockAccess();
    void UnlockAccess();
    // Locks (Lock) or unlocks a byte range; false when nothing is open or the range
    // is taken (lock) or not held (unlock).
    bool LockRegion(bool Lock, std::int64_t Offset, std::int64_t Length);
    // Unlocks at once locked regions that together cover exactly Length bytes from
    // Offset; false (nothing unlocked) when they don't or nothing is open.
    bool UnlockRegions(std::int64_t Offset, std::int64_t Length);
    // Locks the parts of Length bytes from Offset that no lock covers, each as a
    // region of its own appended to Taken (TBaseFile::LockFreeRegions); false when
    // nothing is open.
    bool LockFreeRegions(std::int64_t Offset, std::int64_t Length, std::vector<TFileRegion>& Taken);
    // Unlocks Length bytes from Offset, all covered by locked regions, the regions'
    // parts outside them kept (TBaseFile::UnlockRegionsWithin); false when nothing is
    // open or a byte is not covered.
    bool UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length);
    // Fills Identity for an open disk file (TBaseFile::GetIdentity); false when
    // nothing is open, for an in-memory file, or when the system can't tell.
    bool GetIdentity(TDiskFileIdentity& Identity);
    // The name of the open disk file as the disk spelled it at its open
    // (TBaseFile::GetOpenedName); empty when nothing is open or for a memory file.
    std::string GetOpenedName() const;

    // The shared file object (nullptr while closed) and this handle's id on it (0
    // while closed).
    TBaseFile* GetSharedFile() const { return SharedFile.get(); }
    std::int32_t GetHandleID() const { return HandleID; }

    bool InMemory = false;           // the file belongs to the in-memory database
    std::string Name;                // full file name
    bool Exclusive = false;          // open exclusively (set before opening)
    bool ReadOnly = false;           // open read-only: asked before opening, granted after
    bool ReadOnlyAttribute = false;  // the file is marked read-only (set by the open)
    bool Opened = false;             // open
    bool Temporary = false;          // created or opened as a temporary file
    bool Hidden = false;             // created or opened as a hidden file

  protected:
    // Raises Code with the file's name (GetFileName) and GetErrorDatabaseName as
    // context; never returns.
    [[noreturn]] void RaiseFileError(std::uint16_t Code) const;
    // The database name that errors report: none here, the table's database in the
    // table file formats.
    virtual std::string GetErrorDatabaseName() const { return {}; }
    // Raises the engine code of a negative registry or copy result.
    void CheckResult(std::int32_t Result) const;

    TDataEngine& Engine;  // the engine whose registry holds the file

  private:
    // Takes an opened handle and the read-only state the open granted.
    void Attach(std::shared_ptr<TBaseFile> File, std::int32_t ID, bool GrantedReadOnly,
                bool Attribute);

    std::shared_ptr<TBaseFile> SharedFile;  // the shared file, nullptr while closed
    std::int32_t HandleID = 0;              // handle id on SharedFile, 0 while closed
};

}  // namespace vovida
