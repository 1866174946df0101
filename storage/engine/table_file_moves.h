// Moving the files of tables as one change. Rewriting a table (optimize, alter,
// upgrade) builds the new table under another name and then puts its files in the
// place of the old ones: the old files step aside (to backup names, or to side names
// that are removed at the end), the new ones take the table's name. A table is three
// files, so a process that dies between two renames would leave a table whose files
// don't belong together; the moves are therefore written down first.
//
// The move record (beside the table's data file: the table's name in lower case
// with the extension ".mvr") holds the steps in order, each a move (from, to) or a removal, with an MD5 digest
// of its bytes, and then one progress byte for each step done:
//
//   "VOVIDA-MOVES" (12 bytes), int32 step count, per step: kind byte (1 move,
//   2 removal), word length and characters of the source, word length and
//   characters of the target (empty for a removal); the 16-byte MD5 digest of all
//   bytes before it; then a byte per step carried out.
//
// Every file a step names is brought to disk before the record is written, the
// record and its folder before the first step, and each step's folder before its
// progress byte. The writer holds a lock on the record's first byte while it works.
// Opening the table finishes a record left behind by a process that died: a record
// without a whole digest was written before anything moved and is dropped; otherwise
// the steps after the last progress byte are carried out (the step in flight is
// judged by which of its two names exist) and the record removed. So a table is
// always either all old files or all new ones.
//
// A move within one file system is a rename. Between file systems the file is copied
// beside its target under a side name, brought to disk, renamed to the target, and
// the source removed last.
//
// In the in-memory database nothing survives the process, so the steps are carried
// out without a record. A failure (an error, not a dying process) takes back the
// moves made so far, last first, and rises.
#pragma once

#include <string>
#include <vector>

namespace vovida {

class TDataEngine;

inline constexpr const char* kMoveRecordExtension = ".mvr";

class TTableFileMoves {
  public:
    // Moves From to To; To must not exist when the step runs.
    void Move(std::string From, std::string To);
    // Removes Name (when it exists) once every earlier step is done.
    void Remove(std::string Name);
    bool Empty() const { return Steps.empty(); }

    // Carries the steps out, on disk under the move record RecordPath. The files
    // are closed and nobody else uses them.
    void Run(TDataEngine& Engine, bool InMemory, const std::string& RecordPath) const;

  private:
    struct TStep {
        bool Removal = false;
        std::string From;
        std::string To;
    };
    std::vector<TStep> Steps;

    void RunInMemory(TDataEngine& Engine) const;
    void RunOnDisk(const std::string& RecordPath) const;
};

// Finishes the moves a process that died left in RecordPath; false when there is no
// record. 11013 while the process that wrote it is still at work.
bool FinishTableFileMoves(const std::string& RecordPath);

// Whether the move record at RecordPath holds steps FinishTableFileMoves would
// still carry out (a whole record whose progress bytes stop short), judged without
// changing anything; false when there is no record, or one written before
// anything moved. Raises the operating-system error when it can't be read.
bool TableFileMovesLeft(const std::string& RecordPath);

// Copies the closed disk file From to To, replacing a file of that name; the copy
// is brought to disk before it takes To's name.
void CopyDiskFile(const std::string& From, const std::string& To);

// Moves one closed disk file From to To (which must not exist): a rename, or across
// file systems a copy beside To brought to disk, renamed, and From removed last.
// Raises the operating-system error naming the file.
void MoveDiskFile(const std::string& From, const std::string& To);

}  // namespace vovida
