// The rollback journal, which makes the writes of a flush or a commit all or
// nothing for a process that dies in the middle of them.
//
// The table formats write their elements, headers and definitions in place. Before
// the first byte of a table file is overwritten, the journal keeps what the bytes
// held (their before-image) together with the file's size, in a journal file beside
// the table: the data file's name with the extension ".jnl" (no table file names
// it). When the writes are done, the journal file is removed; that is the moment
// they count as made. A process that dies earlier leaves the journal behind, and
// whoever next opens the table, sees its change counter move or begins to write it
// puts the before-images and the sizes back (RecoverJournal), which returns every
// file the journal covers to what it was before the writes began.
//
// One journal covers every table one commit writes (its "set"). The first table
// written holds the journal proper (the main journal); each table that joins later
// gets a pointer journal of its own name that names the main journal and its id.
// The main journal goes first when the writes are done, then the pointers: a
// pointer whose main journal is gone, or holds another id, belongs to writes that
// were made (or never began) and is only removed.
//
// Order of a table's writes: the first in-place write of a table is its data header
// with the change counter raised (TDataTable does this when the table joins), so
// that everyone who cached the table sees the counter move and looks for a journal
// before trusting anything on file. Under forced flushes each journal record is
// synced before the writes it covers, the folder after a journal file is made, and
// the table files before the journal is removed. Without them nothing extra is
// synced: the operating system keeps what a killed process wrote.
//
// Journal file layout (little-endian). A header record, then, in a main journal,
// file records and image records in the order they were written:
//
//   Header record:
//   Offset  Size  Field
//   0       8     "VJOURNAL"
//   8       4     format version, 1
//   12      8     journal id, random
//   20      1     kind: 1 main journal, 2 pointer journal
//   21      1     name length n: 0 in a main journal; in a pointer the file name
//                 (without folder) of its main journal
//   22      n     that name
//   22 + n  4     check: CRC-32 of the record's bytes
//
//   File record (a file joins the journal):
//   0       1     1
//   1       1     file number, 0 to 254, in the order files joined
//   2       8     the file's size when it joined
//   10      1     name length n
//   11      n     the file's name, without folder, as on disk
//   11 + n  4     check
//
//   Image record (the before-image of one byte range):
//   0       1     2
//   1       1     file number
//   2       8     offset in the file
//   10      4     length L, at most 16 MB
//   14      L     the bytes the range held
//   14 + L  4     check
//
// Each check is the CRC-32 of the record's bytes seeded with the CRC-32 of the
// journal id, so that no record of an earlier journal of that name passes for one of
// this. The journal is its records up to the first one that is cut short or fails
// its check: each record reaches the journal file before any write it covers, so
// nothing after that point was written in place. A header that fails means nothing
// was written in place at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/engine/buffered_file_callbacks.h"
#include "storage/lib/os_layer.h"

namespace vovida {

class TBufferedFile;
class TDataDirectory;
class TDataTable;

// The extension of journal files.
inline constexpr const char* kJournalExtension = ".jnl";

class TRollbackJournal {
  public:
    // An empty journal of tables of Directory (a folder on disk).
    explicit TRollbackJournal(TDataDirectory& Directory);
    // A journal that was neither finished nor rolled back (an error path) is rolled
    // back, failures ignored.
    ~TRollbackJournal();
    TRollbackJournal(const TRollbackJournal&) = delete;
    TRollbackJournal& operator=(const TRollbackJournal&) = delete;

    // Whether Table joined; whether any table did (the journal file exists).
    bool HasJoined(const TDataTable& Table) const;
    bool IsActive() const { return !Tables.empty(); }
    // From now on records are synced before the writes they cover, and the files at
    // Finish. Whatever was journaled before is synced at once.
    void RequireSync();

    // Joins Table, whose write lock the caller holds: the first table makes the main
    // journal (named after it), each later one its pointer journal. A journal file
    // of that name left by a writer that is gone is resolved first. Raises 9218 when
    // the file can't be made or written.
    void Join(TDataTable& Table);
    // Keeps what Extents of File (a file of a joined table) hold before their first
    // write, as far as they lie inside the file's size when it joined; ranges kept
    // already are skipped. The records are in the journal file (synced when
    // required) when this returns. Raises 9217 or 9218 on a failed read or write.
    void Protect(TBufferedFile& File, const TFileExtent* Extents, std::size_t Count);
    // Protect in two steps, so that the records of several files reach the journal
    // file in few writes and one sync: Keep gathers them (and writes them, unsynced,
    // a few kilobytes at a time), WritePending writes the rest and syncs when
    // required. No in-place write may come before WritePending.
    void Keep(TBufferedFile& File, const TFileExtent* Extents, std::size_t Count);
    void WritePending();
    // Takes over a cut of File at Offset: it is made at Finish, after the writes
    // (never below what they wrote past the cut).
    void DeferCut(TBufferedFile& File, std::int64_t Offset);

    // The writes are done: syncs the files when required, removes the main journal
    // (the writes now count as made), then the pointers, then makes the cuts taken
    // over. The journal is empty again afterwards.
    void Finish();
    // Puts every file back as it was when it joined, syncs them and removes the
    // journal files. The journal is empty again afterwards. Raises when a file can't
    // be put back (the journal file then stays for a later recovery; Forget).
    void Rollback();
    // Empties the journal, leaving its files where they are: for a journal that
    // could not be put back, which the next user of its tables recovers.
    void Forget() { Reset(); }

    // The journal file of Table: its data file's name on disk with the journal
    // extension.
    static std::string JournalFileName(TDataTable& Table);

  private:
    struct TJoinedFile {
        TBufferedFile* File = nullptr;           // the file
        std::uint8_t Number = 0;                  // its number in the records
        std::int64_t OriginalSize = 0;            // its size when it joined
        std::map<std::int64_t, std::int64_t> Kept;  // ranges kept: first byte -> end
        bool CutDeferred = false;                 // a cut waits for Finish
        std::int64_t CutAt = 0;                   // where
        std::int64_t WrittenEnd = 0;              // end of the writes since the cut
    };
    struct TJoinedTable {
        TDataTable* Table = nullptr;  // the table
        std::string JournalName;      // its journal file (main or pointer)
    };

    // The joined file of File, joining it (a file record, pending) when it is new.
    TJoinedFile& FileOf(TBufferedFile& File);
    // Reads Length bytes at Offset of File into the image buffer; raises 9217 when
    // they can't be read whole.
    void ReadImage(TBufferedFile& File, std::int64_t Offset, std::int64_t Length);
    // Gathers the image record of Range of file Number: its bytes are Bytes, or
    // with File read from it a piece at a time.
    void AppendImage(std::uint8_t Number, const TFileExtent& Range, const std::uint8_t* Bytes,
                     TBufferedFile* File = nullptr);
    // Appends the records gathered to the main journal; with Synced, brings what was
    // appended to disk when records are synced.
    void WriteRecords(bool Synced);
    // Removes the journal files, main first; false when one could not be removed.
    bool RemoveFiles();
    // Back to empty: handle closed, nothing joined.
    void Reset();
    // Raises Code with the journal file's name.
    [[noreturn]] void Raise(std::uint16_t Code, const std::string& Name) const;

    TDataDirectory& Directory;          // the database of the tables
    std::vector<TJoinedTable> Tables;   // joined tables, the main journal's first
    std::vector<TJoinedFile> Files;     // joined files, by number
    std::uint64_t Id = 0;               // the journal's id
    std::uint32_t Seed = 0;             // CRC-32 of the id: the seed of every check
    TFileHandle Handle = kInvalidFileHandle;  // the main journal, open while active
    std::int64_t End = 0;               // bytes written to the main journal
    bool Sync = false;                  // records synced before the writes they cover
    bool Unsynced = false;              // records appended since the last sync
    std::vector<std::uint8_t> Image;    // work buffer of before-images
    std::vector<std::uint8_t> Pending;  // records gathered, not yet written
    std::vector<TFileExtent> Ranges;    // work list of the ranges one Keep keeps
};

// Resolves the journal file of Table when there is one: a pointer whose main
// journal is gone or another is removed; an unreadable journal (nothing written in
// place yet) is removed; otherwise every file of the journal's set is put back and
// synced, and the journal files are removed (the main journal, then each pointer
// beside it that names it, also of a table none of whose files it holds yet),
// under the write lock and transaction byte of each table of the set (taken here
// when Table's lock entry, or theirs, doesn't hold them, and given back
// afterwards). Other open tables of the database
// whose files were put back drop their caches; Table's own cache is the caller's to
// drop. Returns whether a journal file was found. Raises the lock errors when a
// lock can't be had, or 9217/9218 when a file can't be put back (the journal then
// stays).
bool RecoverJournal(TDataTable& Table);

// The tables (as the journal names their files, without extension) whose files
// RecoverJournal would put back from the journal file at JournalPath, judged
// without changing anything: those of a main journal's file records, or of the
// main journal a pointer names while that one is there and of the pointer's set.
// None for a journal that puts nothing back (cut short in its header, a pointer of
// writes that were made), nor for one its live writer holds open.
std::vector<std::string> TablesToPutBack(const std::string& JournalPath);

}  // namespace vovida
