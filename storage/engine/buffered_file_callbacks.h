// What a buffered table file (buffered_file.h) asks of the objects above it: the
// open table that owns it and the cursor on whose behalf it reads. The open table
// (TDataTable) and the table cursor (TDataCursor) implement these interfaces, so the
// file layer calls up without depending on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/lib/md5_digest.h"

namespace vovida {

class TBufferedFile;

// A range of bytes of a file: Length bytes from Offset.
struct TFileExtent {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

// The open table that owns a buffered file, as the file sees it.
class TBufferedFileTable {
  public:
    // True while the table is in a transaction: nothing may reach its files, so
    // dirty buffers stay cached and the cache grows instead.
    virtual bool InTransaction() const = 0;
    // True once the table has written to its files since it was opened (the
    // written flag). Reads may then stop short at the end of the file when the
    // table is exclusive or in a transaction: the cache holds elements the file
    // does not have yet.
    virtual bool GetWrittenFlag() const = 0;
    // Sets the written flag; called after each write to one of the table's files.
    virtual void SetWrittenFlag() = 0;
    // The session's strict change detection: when on, a cache miss takes no read
    // lock, the cursor having taken it at the start of its operation.
    virtual bool StrictChangeDetection() const = 0;
    // The session's forced flush: every write is followed by a flush to disk.
    virtual bool ForceBufferFlush() const = 0;
    // The names that errors of the table's files report: the table's display name
    // and its database's.
    virtual std::string GetDisplayName() const = 0;
    virtual std::string GetDatabaseName() const = 0;
    // Finds the password of an encrypted table from the password check of its data
    // header (the MD5 digest of the password, enciphered with the cipher that digest
    // keys), asking the session's password handler while no known password fits;
    // raises 10498 when the handler gives up. Afterwards the table enciphers with it.
    virtual void VerifyPassword(const TMD5Digest& StoredCheck) = 0;
    // Enciphers or deciphers Length bytes in place with the cipher of the table's
    // password: the Length div 8 whole 8-byte blocks form one chain from the reset
    // state (record, page, block and header sizes are multiples of 8 in sound files;
    // bytes after the last whole block stay as they are).
    virtual void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Length) = 0;
    virtual void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Length) = 0;
    // Called before File overwrites the bytes of Extents in place (in that order):
    // the table's rollback journal keeps what they hold first, so that a process
    // that dies during the writes leaves a table that can be put back.
    virtual void BeforeWrite(TBufferedFile& File, const TFileExtent* Extents,
                             std::size_t Count) = 0;
    // Called before File is cut at Offset: true when the table's journal takes the
    // cut over (it is made once the writes it covers are done), false when File
    // cuts at once.
    virtual bool DeferCut(TBufferedFile& File, std::int64_t Offset) = 0;
    // Called when a write of File's dirty elements outside a flush of the table (an
    // eviction) failed: what the table wrote since its last flush can no longer be
    // trusted to come out whole.
    virtual void WriteFailed(TBufferedFile& File) = 0;

  protected:
    ~TBufferedFileTable() = default;
};

// The table cursor on whose behalf a buffered file reads, as the file sees it.
class TBufferedFileCursor {
  public:
    // Takes the table's shared read lock (held until the cursor's operation ends),
    // which re-reads the headers: true when another user or session changed the
    // table since the last look; every cached buffer of the table is then gone.
    virtual bool ReadLockTable() = 0;
    // How many records to read in one run in Direction (1 forward, 2 backward):
    // at least 1, at most Limit, never before record 1 backward.
    virtual std::int32_t GetRecordReadAheadCount(std::int32_t Limit, int Direction) = 0;
    // How many BLOB blocks to read in one run: the blocks the BLOB read in progress
    // still wants, at most Limit.
    virtual std::int32_t GetBlobReadAheadCount(std::int32_t Limit) = 0;
    // Passes one plain-text log line (at most 255 characters) to the cursor's log
    // event; nothing when none is set.
    virtual void DoLogMessage(const std::string& Message) = 0;

  protected:
    ~TBufferedFileCursor() = default;
};

}  // namespace vovida
