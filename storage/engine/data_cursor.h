// TDataCursor, the engine-side table cursor: one object per open dataset, per SQL
// source table and per SQL result. It names a table of a database (TDataDirectory),
// shares that table's one open TDataTable with every other cursor of the database,
// and keeps what is private to one reader: the active index, a position, a range,
// record and key buffers, copies of the field definitions, the text-index
// parameters, an expression parser and verifier, and its events.
//
// The cursor's work is spread over several files by subject:
//   data_cursor.cpp            object, names, open and close, change detection,
//                              table properties, buffer access, the callbacks of
//                              the table files and of the expression language
//   cursor_positions.cpp       active index, range bounds and the position state
//   cursor_text_params.cpp     the text-index parameter store
//   cursor_field_values.cpp    field values, field definitions and bookmarks
//   cursor_table_create.cpp    table creation, deletion, renaming and the
//                              definition checks, the data header of a closed table
//   cursor_table_rewrite.cpp   optimizing, copying and emptying tables
//   cursor_table_repair.cpp    verification and repair
//   cursor_table_upgrade.cpp   converting tables written by older table versions
//   cursor_table_alter.cpp     altering a table: new definitions and attributes
//                              written in place, changed indexes rebuilt, or the
//                              table rebuilt through a new one
//   cursor_locks.cpp           record, table and lock-file locks, flushing, table state
//   cursor_keys.cpp            index keys: building, comparing, filling low and high
//   index_tree_search.cpp      index trees: page searches, key lookups, range bounds,
//                              verification and scans
//   index_tree_changes.cpp     index trees: key insert with splits, key delete with
//                              merges and redistribution
//   index_management.cpp       adding, deleting, dropping, rebuilding and switching
//                              indexes
//   cursor_blobs.cpp           open BLOBs: reading, writing and freeing their blocks
//   text_index.cpp             the text index: words, keys, their upkeep with record
//                              changes, checks for repair, TEXTSEARCH and TEXTOCCURS
//   cursor_navigation.cpp      positioning, stepping, reading records, bookmarks and
//                              record blocks
//   cursor_find.cpp            find by key and locate by field values
//   cursor_filters.cpp         the filter list, the combined filter bitmap, the
//                              visible count and key list, and their upkeep
//   cursor_filter_build.cpp    filter conditions rated and built into bitmaps from
//                              index ranges and record-by-record tests
//   cursor_ranges.cpp          ranges and range keys
//   cursor_record_changes.cpp  append, modify, cancel and delete with their checks,
//                              locks, index keys, BLOBs and triggers
//   cursor_import_export.cpp   delimited text files read into the table and written
//                              from the visible records
//   cursor_streams.cpp         table streams: the visible records saved into a
//                              memory block, a block's records appended by name
//
// Change detection (local cursors): each cursor keeps the data, index and BLOB
// change counters it saw last. Every read or navigation runs between BeginRead and
// EndRead (TCursorReadGuard). Under the session's strict change detection BeginRead
// takes the table's shared read lock in the lock file (which re-reads the headers)
// and resynchronises when the lock or the counters say the table changed; without
// it BeginRead only compares the counters the shared table already holds. Exclusive
// cursors and cursors over files with the read-only attribute never look for
// changes and never take a lock.
//
// Text-index parameter pages (raw index pages, type 4, chained by their next-page
// field, the first one named by slot 31's data root in the index header), one stream
// of values from the top of the first page's body:
//
//   int32 stop-word count, then per word: int32 length, the word's characters;
//   int32 length (32), the 32-byte space-character set;
//   int32 length (32), the 32-byte include-character set.
//
// Each value (a 4-byte length, or the bytes it counts) lies whole on one page: one
// that does not fit in the rest of a page's body starts at the top of the next page
// of the chain. Lengths are cut to the page body.
//
// A cursor is used by one thread at a time. Cursors are made with new and belong to
// their holder; a cursor still registered when its database is freed is freed with
// it, so holders keep plain handles and test them with TSafeObject::IsValid.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/engine/blob_buffer.h"
#include "storage/engine/bulk_key_set.h"
#include "storage/engine/cursor_filter.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_locale.h"
#include "storage/engine/data_table.h"
#include "storage/engine/field_definition.h"
#include "storage/engine/index_file.h"
#include "storage/engine/index_page.h"
#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/date_time.h"
#include "storage/lib/locale_string_list.h"
#include "storage/lib/records_bitmap.h"
#include "storage/lib/safe_object.h"
#include "storage/lib/string_functions.h"

namespace vovida {

// What the data-loss event is asked about.
enum TDataLossCause : std::uint8_t {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4,
};

// The cursor's events; an empty function is an event that is not set.
// Stepped progress: the step's text and its percentage.
using TSteppedProgressEvent = std::function<void(const std::string& Step, std::int32_t Percent)>;
// One log line.
using TLogEvent = std::function<void(const std::string& Line)>;
// Progress in percent.
using TProgressEvent = std::function<void(std::int32_t Percent)>;
// A record is about to be lost: the cause and a context text; the handler may set
// StopAsking (ask no more for this operation) and clear Continue (stop the operation).
using TDataLostEvent = std::function<void(TDataLossCause Cause, const std::string& Context,
                                          bool& StopAsking, bool& Continue)>;

// The cursor's copy of a field definition: the stored definition and what only the
// cursor keeps of it.
struct TCursorFieldDef : TFieldDefinition {
    TExpressionTree Expression;          // a calculated field's parsed expression
    bool Hidden = false;                 // a result column not offered as a dataset field
    std::string OriginName;              // table name, ".", field name (at most 100)
    std::int16_t OriginFieldNumber = 0;  // the field's number in its own table; 0 when calculated
    std::string OriginDatabase;          // database name or folder of that table (at most 100)
};

constexpr std::int32_t kMaxKeyBufferSize = kMaxPageKeySize;  // a key with its RecordID tail
constexpr std::int32_t kMaxDescentLevels = 64;               // levels of an index tree
constexpr std::uint8_t kNoActiveIndex = 255;                 // record-number order
constexpr std::uint8_t kUnsetActiveIndex = 128;  // matches no index: the next switch runs
constexpr std::int32_t kMaxOriginLength = 100;   // characters of the origin texts
constexpr std::int32_t kKeyRecordIDTail = 4;     // the RecordID that ends a non-unique key

using TKeyBuffer = std::array<std::uint8_t, kMaxKeyBufferSize>;

// How a BLOB is opened through a cursor.
enum TBlobOpenMode : std::uint8_t {
    bmRead = 1,         // read only: writes and truncations do nothing
    bmReadWrite = 2,    // read and changed; the change is written with the record
    bmTriggerRead = 3,  // read for a trigger handler; never written
};
constexpr std::int32_t kMaxOpenBlobs = 128;  // BLOBs one cursor has open at once
constexpr std::int32_t kMaxResultFields = 1023;  // fields of a statement result's cursor

// The text-index parameters given to a new table.
struct TTextIndexParams {
    std::optional<TLocaleStringList> StopWords;  // none: the engine's default stop words
    TCharSet SpaceChars;                         // empty: the engine's default space characters
    TCharSet IncludeChars;                       // empty: the engine's default include characters
};

class TPinnedIndexPage;
class TProgressSteps;
class TRowSorter;
class TDuplicateKeyGroups;
class EVOVIDAEngineError;

class TDataCursor final : public TSafeObject,
                          public TBufferedFileCursor,
                          public TExpressionOwner,
                          public TExpressionQuery,
                          public TExpressionSourceTable {
  public:
    // A closed cursor of Directory, registered in its cursor list. Never opens. In
    // a remote session the server makes its mirror cursor (request 140) and its
    // handle becomes RemoteHandle, unless HandleFromReply: the caller reads the
    // handle from a statement's reply (ReadCursorReply).
    explicit TDataCursor(TDataDirectory& Directory, bool HandleFromReply = false);
    // Closes the cursor (failures swallowed) and unregisters it.
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;

    // =====================================================================
    // Names and lifecycle (data_cursor.cpp)

    // Keeps the file-name part of Name, without folder and without the data
    // extension, trimmed and cut to 60 characters. 10031 while open.
    void SetTableName(std::string_view Name);
    // The same clean-up into the display name; allowed while open.
    void SetDisplayName(std::string_view Name);
    // The name every message of the cursor uses: the display name, or the table
    // name when it is empty.
    std::string GetDisplayName() const;

    TDataDirectory& GetDirectory() const { return Directory; }
    TDataSession& GetSession() const { return Directory.GetSession(); }
    TDataEngine& GetEngine() const { return Directory.GetSession().GetEngine(); }
    bool IsRemote() const { return GetSession().IsRemote(); }
    // Raises 11308 on a cursor of a server database: the operations that start
    // with it work on the table's files, which are the server's.
    void CheckLocal() const { Directory.CheckLocal(); }
    // The open shared table, nullptr while closed.
    TDataTable* GetTable() const { return Table; }

    // Opens the table named by the cursor with the flags set before (nothing when
    // open): takes the shared table from the directory (11013 for an exclusive use
    // that collides), copies the field definitions, makes index 0 active (255 for a
    // source table) and stands before the first record. A failed open leaves the
    // cursor closed and rises. FromReply (remote cursors): the caller holds the
    // request lock and the reply at hand goes on with the open's items.
    void OpenCursor(bool FromReply = false);
    // Closes the cursor (nothing when closed): writes changed text-index
    // parameters, gives the shared table back (Final: a temporary table's buffers
    // are dropped unwritten) and forgets everything private to the open; names,
    // flags, parser and verifier stay. A failure of the text-index write or of the
    // table's close rises after the cursor is closed.
    void CloseCursor(bool Final);
    bool IsOpen() const { return Open; }

    // Open flags, set by the caller before OpenCursor (ReadOnly and ReadOnlyFiles
    // are also set by the open).
    bool Exclusive = false;           // the table is used by this cursor alone
    bool ReadOnly = false;            // no changes through this cursor
    bool ReadOnlyFiles = false;       // the table's files carry the read-only attribute
    bool StatementResult = false;     // holds an SQL statement's result
    bool SourceTable = false;         // an SQL statement's source table: record-number order
    bool SourceOnIndex = false;       // a source table opens on its primary index all the same;
                                      // the statement puts it in record order when it needs that
    bool Temporary = false;           // the table's files carry the temporary extensions
    bool SharedReuse = false;         // takes the open shared table unchanged, uncounted
    bool NoSlotChain = false;         // appended slots get status 3, deleted ones stay unchained
    bool NoPositioning = false;       // the open stops after the buffers are set up
    bool NoOpenCheck = false;         // the files' open checks are skipped
    bool KeepRecordID = false;        // appends keep the RecordID found in the record
    bool NoTriggers = false;          // changes run no triggers and no error events
    bool ChangeDetectionOff = false;  // set by the SQL engine while a statement changes the table

    // What the data access layer keeps on the cursor for its trigger handlers (the
    // record object they are handed); freed with the cursor.
    std::shared_ptr<void> TriggerRecord;

    // =====================================================================
    // Change detection (data_cursor.cpp)

    // Stores the table's current data, index and BLOB change counters.
    void SnapshotChangeCounters();
    // False for exclusive and read-only-file cursors; otherwise whether a counter
    // differs from the snapshot.
    bool TableChanged() const;
    // Takes a new snapshot, recomputes the range and filter state and re-seeks the
    // current record.
    void Resync();
    // Resync when TableChanged, unless ChangeDetectionOff.
    void ResyncIfChanged();
    // The start of every read or navigation: under strict change detection
    // ReadLockAndResync (nothing for exclusive and read-only-file cursors), else
    // ResyncIfChanged.
    void BeginRead();
    // The end of every read or navigation (run it also on failure): releases the
    // table's shared read lock when this table holds it.
    void EndRead();
    // Looks for changes by others now: the read lock and a resync when the table
    // changed, then the lock released.
    void Refresh();
    // A kept read period (nothing for remote, exclusive and read-only-file
    // cursors): while on, the table's read lock that an operation of this cursor
    // took (on a cache miss, with the header check and resync as always) stays
    // held at the operation's end, so that the next operations find it held; it is
    // given back after every k-th operation that ends holding it, k = max(1, record
    // slots div TableMaxReadLockCount) as in a long scan, and when the period ends
    // (off, or the cursor closes), so that writers of other sessions get in. A
    // Yielding period gives the held lock back, besides, before a cursor of the same
    // session takes the read lock of another table: the session then never waits
    // for one table's lock while holding another's, which a writer holding the first
    // and waiting for the second would wait out to its last try.
    void KeepReadPeriod(bool On, bool Yielding = false);
    bool ReadPeriodKept() const { return ReadPeriodOn; }
    // The share of Records that a long scan reads in one read-lock period:
    // Records div TableMaxReadLockCount, at least 1.
    std::int32_t LongScanShare(std::int32_t Records) const;

    // =====================================================================
    // Table properties (data_cursor.cpp). The getters work on a closed cursor too,
    // reading the data header of the table's file (ReadDataHeader).

    std::int32_t GetLastAutoIncValue() override;
    std::int32_t GetBlobBlockSize();
    // The block size less the 18-byte block header.
    std::int32_t GetUsableBlobBlockSize() { return GetBlobBlockSize() - kBlockHeaderSize; }
    std::int32_t GetIndexPageSize();
    // The page size less the 13-byte page header.
    std::int32_t GetUsableIndexPageSize() { return GetIndexPageSize() - kPageHeaderSize; }
    // The cursor's locale when open.
    TLocaleID GetLocaleID();
    std::uint16_t GetUserMajorVersion();
    std::uint16_t GetUserMinorVersion();
    // 100 div the session's progress steps; 100 when they are 0.
    std::int32_t GetProgressStepPercent() const { return GetSession().GetProgressStepPercent(); }

    // =====================================================================
    // Record prefix of a record buffer (data_cursor.cpp)

    static std::uint8_t GetRecordStatus(const std::uint8_t* Record) { return Record[0]; }
    static void SetRecordStatus(std::uint8_t* Record, std::uint8_t Status) { Record[0] = Status; }
    // The int32 at bytes 1-4: the slot number, the next deleted slot, or in record
    // blocks an error code.
    static std::int32_t GetRecordLink(const std::uint8_t* Record);
    static void SetRecordLink(std::uint8_t* Record, std::int32_t Link);
    static std::int32_t GetRecordID(const std::uint8_t* Record);
    static void SetRecordID(std::uint8_t* Record, std::int32_t ID);
    static TMD5Digest GetRecordHash(const std::uint8_t* Record);
    static void SetRecordHash(std::uint8_t* Record, const TMD5Digest& Hash);
    // The int32 at a field's offset + 5 (a BLOB field's BLOB number); the field is
    // taken from the cursor's definitions, or the table's with FromTable.
    std::int32_t GetFieldInt32At5(std::int32_t FieldNumber, const std::uint8_t* Record,
                                  bool FromTable);
    void SetFieldInt32At5(std::int32_t FieldNumber, std::uint8_t* Record, std::int32_t Value,
                          bool FromTable);

    // =====================================================================
    // Text-index parameters (cursor_text_params.cpp)

    // Each loads the parameters first (once per open).
    const TLocaleStringList& GetTextIndexStopWords();
    const TCharSet& GetTextIndexSpaceChars();
    const TCharSet& GetTextIndexIncludeChars();
    // Replaces the parameters in the cursor (no stop words when StopWords is
    // nullptr) and marks them changed; a local close writes them.
    void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                            const TCharSet& IncludeChars);
    // Reads the parameters of an open local cursor once: from the raw pages that
    // slot 31's data root names, else the engine's defaults. A damaged page chain
    // raises 8965.
    void LoadTextIndexParams();
    bool TextIndexParamsChanged() const { return TextParamsChanged; }

    // =====================================================================
    // Calculated fields (data_cursor.cpp)

    // Evaluates every calculated field that has an expression against Record and
    // stores the result (or null) into it; nothing while already evaluating.
    void CalculateFields(std::uint8_t* Record);
    bool HasCalculatedFields() const { return HasCalcFields; }

    // =====================================================================
    // Filter expressions (data_cursor.cpp)

    // Parses Text as a filter condition (error code 10051, context "filter
    // expression", table and database names of the cursor); text after a complete
    // expression is not checked here.
    TExpressionTree ParseFilterExpression(std::string_view Text);
    // Verifies a parsed filter with the cursor's field definitions as columns;
    // 10051 unless it is a Boolean expression.
    void VerifyFilterExpression(TExpToken* Root);
    // The column resolver of filters: binds Column to the field of the table with
    // its name (RecordID and RecordHash included); false when there is none.
    bool ResolveFilterColumn(TExpToken& Column);
    // The field callback of evaluations over this cursor's records: fills Column
    // from the field its number names in Record (Owner is the cursor).
    // Puts Field's value in Record into Column: a BLOB's whole contents (a memo's as
    // a text), a text up to its terminator, else the value bytes. With NullsEmpty a
    // NULL reads as an empty text or zero bytes; without, as the bytes stored.
    void LoadColumnValue(const TFieldDefinition& Field, const std::uint8_t* Record, TExpToken& Column,
                         bool NullsEmpty);
    static void GetExpressionColumnValue(TExpressionOwner* Owner, const void* Record,
                                         TExpToken& Column);

    // =====================================================================
    // Buffer access (data_cursor.cpp): thin layers over the shared table for the
    // B-tree, record and BLOB code. Pinned buffers go back with the matching
    // Release call.

    // How GetActiveRootPage ended.
    enum TRootPageResult : std::uint8_t { rpEmpty, rpPinned, rpRetry };
    // Pins the root page of the active index: rpEmpty for an empty index, rpRetry
    // when the read found the table changed (start over); 8965 when the root is
    // neither a root node nor a root leaf, or holds no key.
    TRootPageResult GetActiveRootPage(TPage*& Page);
    // Pins page PageNumber of the active index (or of the text-index raw pages with
    // TextParams); false when the read found the table changed.
    bool GetIndexPage(std::int32_t PageNumber, TPage*& Page, bool TextParams = false);
    void ReleaseIndexPage(TPage* Page);
    // Pins the first raw page of the text-index parameters (retrying while the
    // table changes under the read); nullptr when there is none; 8965 when it is
    // not a raw page.
    TPage* GetTextParamsPage();
    // Takes the head of the free page chain, or a new page at the end, unlinks it and
    // pins it initialised for the active index (type root node, no entries), or with
    // RawTextPage as an empty raw page of the text-index parameters.
    TPage* GetNewIndexPage(bool RawTextPage = false);
    // Puts Page at the head of the free page chain, empties it and releases it.
    void FreeIndexPage(TPage* Page);
    // Root page numbers in the index header: of the active index; data roots by slot.
    std::int32_t GetRootPage() const;
    void SetRootPage(std::int32_t Page);
    std::int32_t GetDataRootPage(std::int32_t Slot) const;
    void SetDataRootPage(std::int32_t Slot, std::int32_t Page);

    // The descent path of the tree changes: levels 1 (the root) to 64, each with
    // the entry position chosen on the page at that level and the number of that
    // page's parent (0 for the root). LevelUp beyond 64 raises 8965; LevelDown
    // stops at 1.
    void LevelUp();
    void LevelDown();
    std::int32_t GetLevel() const { return Level; }
    std::int32_t GetLevelPage() const { return LevelPages[static_cast<std::size_t>(Level - 1)]; }
    void SetLevelPage(std::int32_t Page) { LevelPages[static_cast<std::size_t>(Level - 1)] = Page; }
    std::int32_t GetLevelEntry() const { return LevelEntries[static_cast<std::size_t>(Level - 1)]; }
    void SetLevelEntry(std::int32_t Entry) {
        LevelEntries[static_cast<std::size_t>(Level - 1)] = Entry;
    }
    // Level 1 with both stacks cleared.
    void ClearLevels();

    // Buffers outside the caches.
    std::unique_ptr<TRecord> NewWorkRecord() { return Table->NewWorkRecord(); }
    std::unique_ptr<TPage> NewWorkPage() { return Table->NewWorkPage(ActiveIndexSlot()); }

    // Data header counters.
    std::int32_t GetLastRecordID() const { return Table->GetLastRecordID(); }
    void SetLastRecordID(std::int32_t ID) { Table->SetLastRecordID(ID); }
    std::int32_t NextRecordID() { return Table->NextRecordID(); }
    void SetLastAutoIncValue(std::int32_t Value) { Table->SetLastAutoIncValue(Value); }
    std::int32_t NextBlobNumber() { return Table->NextBlobNumber(); }

    // Takes the head of the deleted-record chain, or a new slot at the end, unlinks
    // it and pins it; Slot is its number.
    TRecord* GetFreeRecordSlot(std::int32_t& Slot);
    // Marks the pinned slot Record deleted, puts it at the head of the chain and
    // releases it.
    void FreeRecordSlot(TRecord* Record);
    // Frees record slot Slot of a record whose BLOB blocks were freed already, its
    // BLOB references cleared first so that the free slot points at no block.
    void FreeRecordSlotWithoutBlobs(std::int32_t Slot);
    // Pins record slot Slot, asking the file for a read-ahead run in Direction
    // (kReadDirection...); false when the read found the table changed.
    bool GetRecordBuffer(std::int32_t Slot, int Direction, TRecord*& Record);
    // GetRecordBuffer started over until the read finds the table unchanged.
    TRecord* PinRecordSlot(std::int32_t Slot, int Direction = kReadDirectionNone);
    void ReleaseRecordBuffer(TRecord* Record) { Table->ReleaseRecordBuffer(Record); }
    // Hands every record slot, in use or deleted, from the first on to Look until it
    // answers false: read in runs past the cache (a run whose read finds the table
    // changed is read once more). For a caller under the write lock.
    void LookAtEverySlot(const std::function<bool(const TRecord&)>& Look);

    // The same for BLOB blocks; getting one notes how many blocks the current read
    // still wants (the BLOB file's read-ahead).
    TBlock* GetFreeBlobBlock(std::int32_t& BlockNumber);
    void FreeBlobBlock(TBlock* Block);
    bool GetBlobBlock(std::int32_t BlockNumber, std::int32_t BlocksWanted, TBlock*& Block);
    void ReleaseBlobBlock(TBlock* Block) { Table->ReleaseBlobBlock(Block); }

    // The table's record count in its data header.
    std::int32_t GetTableRecordCount() const { return Table->GetRecordCount(); }
    void SetTableRecordCount(std::int32_t Count) { Table->SetRecordCount(Count); }
    void IncTableRecordCount() { Table->IncRecordCount(); }
    void DecTableRecordCount() { Table->DecRecordCount(); }
    // Whether the table takes part in its database's transaction.
    bool InTransaction() const { return Table && Table->InTransaction(); }

    // =====================================================================
    // What the table's files ask of the cursor (TBufferedFileCursor)

    // Unless exclusive or over read-only files, takes the table's shared read lock
    // (re-reading the headers): true when another user changed the table.
    bool ReadLockTable() override;
    // The record slots to read in one run in Direction (1 forward, 2 backward):
    // indexed, the run of consecutive record numbers from the current leaf entry;
    // in record-number order, the visible records ahead with gaps of up to a
    // quarter of Limit + 2 bridged. A walk in record-number order (not a scan)
    // starts with runs of a few KiB and doubles them while it goes on where its
    // last run ended, so that a read of a few records doesn't read half the cache.
    // At least 1, at most Limit.
    std::int32_t GetRecordReadAheadCount(std::int32_t Limit, int Direction) override;
    // The longest run the walk in record-number order may read from Slot in
    // Direction now (see GetRecordReadAheadCount), at most about Limit.
    std::int32_t WalkRunLimitAt(std::int32_t Slot, int Direction, std::int32_t Limit);
    // The blocks the current BLOB read still wants, at most Limit.
    std::int32_t GetBlobReadAheadCount(std::int32_t Limit) override;
    // Passes a log line (cut to 255 characters) to the log event when one is set.
    void DoLogMessage(const std::string& Message) override;

    // =====================================================================
    // Active index and position (cursor_positions.cpp)

    // The active slot: 0 primary, 1-30 secondary, 31 text index, 255 record order.
    std::uint8_t GetActiveIndex() const { return ActiveIndex; }
    // The active index's definition (its name, key layout and key fields).
    const TIndexDefinition& GetActiveIndexDef() const { return ActiveIndexDef; }
    // The table definitions of the active index's key fields, in key order.
    const std::vector<TFieldDefinition>& GetKeyFieldDefs() const { return KeyFieldDefs; }
    // 4 in record-number order, else the active index's key size.
    std::int32_t GetKeySize() const;
    // Makes Slot active (nothing when it is active already) and copies its
    // definition (UpdateActiveIndexInfo); 255 walks the record bitmap.
    void SetActiveIndex(std::uint8_t Slot);
    // Copies the active index's definition into the cursor; clears it in
    // record-number order.
    void UpdateActiveIndexInfo();
    // Recomputes the range bounds and, with filters active, the filter bitmap and
    // its count.
    void RecomputeRangeAndFilters();
    // Before the first visible record; the empty position when none is visible.
    void SetToBegin();
    // No position: Bof and Eof set, ordinals and counts 0.
    void SetEmptyPosition();
    // Re-seeks the current record after a change.
    void ResyncCurrent();
    // The records visible through the cursor: the filtered count while filters are
    // active, else the range's size.
    std::int32_t GetRecordCount() const;
    // The physical record number of the current record: the current leaf entry's
    // record in indexed order, RecordNumber in record order; 0 when none is visible.
    std::int32_t GetPhysicalRecordNumber() const;
    bool IsBof() const { return Bof; }
    bool IsEof() const { return Eof; }

    // =====================================================================
    // Index keys (cursor_keys.cpp). Keys belong to the active index: per key field
    // a null flag (1 a value, 0 null) and the value in byte-comparable form
    // (ConvertFieldValueToKey), then for a non-unique index the RecordID as a
    // 4-byte integer key. Two null fields give equal bytes, so they are equal keys.

    // Builds the key of Record into Key (GetKeySize bytes, cleared first). In
    // record-number order the key is the record's 4-byte slot number; the text
    // index's keys are not built from records (all zero).
    void BuildKey(const std::uint8_t* Record, std::uint8_t* Key) const;
    // Builds the key of Record in the index of Definition, whose key fields are
    // Fields (in the index's order), into Key (Definition.KeySize bytes, cleared
    // first); the index need not be the active one.
    void BuildIndexKey(const TIndexDefinition& Definition,
                       const std::vector<TFieldDefinition>& Fields, const std::uint8_t* Record,
                       std::uint8_t* Key) const;
    // The part of that key Field makes (its null flag and value, GetFieldKeySize + 1
    // bytes) into At.
    void BuildFieldKey(const TIndexDefinition& Definition, const TFieldDefinition& Field,
                       const std::uint8_t* Record, std::uint8_t* At) const;
    // -1, 0 or 1: the first Length bytes of two keys in the active index's order.
    // Field by field: the null flag, then the value (strings by the table's
    // locale when it has one, else bytes), reversed for a descending field; bytes
    // past the last field (the RecordID) ascending. The text index compares its
    // 3 + 61 + 4 bytes as bytes, locale text and bytes.
    int CompareKeys(const std::uint8_t* KeyA, const std::uint8_t* KeyB, std::int32_t Length) const;
    // CompareKeys of an index (neither the text index nor record-number order) whose
    // key fields are Fields, sorting descending by DescendingFields, in the locale
    // Locale: what a key order that outlives a switch of the active index compares by.
    static int CompareIndexKeys(const std::vector<TFieldDefinition>& Fields,
                                const std::array<bool, kMaxIndexFields>& DescendingFields,
                                TLocaleID Locale, const std::uint8_t* KeyA,
                                const std::uint8_t* KeyB, std::int32_t Length);
    // Overwrite every byte of Key from Length on with the lowest (highest) value
    // that position holds in the active index's order.
    void FillKeyLow(std::uint8_t* Key, std::int32_t Length) const;
    void FillKeyHigh(std::uint8_t* Key, std::int32_t Length) const;
    // The lowest (highest) possible key of the active index.
    void LowestKey(std::uint8_t* Key) const;
    void HighestKey(std::uint8_t* Key) const;
    // Whether the primary or a secondary index has that name (case and
    // surrounding blanks ignored).
    bool IndexNameExists(std::string_view Name) const;
    // Store (SetIndexDef: the whole definition, the slot's tree emptied) or update
    // (name, fields and descending flags) the definition of slot Number; the
    // active index's definition is copied into the cursor again.
    void SetIndexDef(std::int32_t Number, const TIndexDefinition& Definition);
    void UpdateIndexDef(std::int32_t Number, const TIndexDefinition& Definition);

    // =====================================================================
    // Index trees: searches, positions, verification and scans
    // (index_tree_search.cpp). Each index is a B+ tree of pages: entry keys
    // ascending in the index's order; a node entry's key is the first key of its
    // child's subtree and its count the number of leaf entries below it (none for
    // an index without key counts); the pages of each level are linked in key
    // order. A key's logical position is its 1-based rank in the index.

    // The page searches: a binary search over the entries of Page (8965 when it
    // has none) that ends at an equal entry; otherwise, with "smaller" and
    // "greater" meaning the entries' order to Key:
    //   AtOrAfter   leaf: the first greater entry (the last when none); node: the
    //               last smaller entry (1 when none)
    //   AtOrBefore  the last smaller entry (1 when none)
    //   InsertPoint the last smaller entry (0 when none)
    //   DeletePoint as AtOrBefore
    // The Counted forms add the keys before the entry to Position.
    std::int32_t SearchPageAtOrAfter(const TPage& Page, const std::uint8_t* Key) const;
    std::int32_t SearchPageAtOrBefore(const TPage& Page, const std::uint8_t* Key) const;
    std::int32_t SearchPageAtOrAfterCounted(const TPage& Page, const std::uint8_t* Key,
                                            std::int32_t& Position) const;
    std::int32_t SearchPageAtOrBeforeCounted(const TPage& Page, const std::uint8_t* Key,
                                             std::int32_t& Position) const;
    std::int32_t SearchPageInsertPoint(const TPage& Page, const std::uint8_t* Key) const;
    std::int32_t SearchPageDeletePoint(const TPage& Page, const std::uint8_t* Key) const;
    // A leaf: AtOrAfter when After, else AtOrBefore; a node: AtOrBefore. Found
    // tells an equal entry; the keys before the entry are added to Position.
    std::int32_t SearchPageNearest(const TPage& Page, const std::uint8_t* Key, bool After,
                                   std::int32_t& Position, bool& Found) const;
    // AtOrBefore; Found only for an equal entry of a leaf.
    std::int32_t SearchPageExact(const TPage& Page, const std::uint8_t* Key, bool& Found) const;
    // Entry 1 with Position set to 1; the last entry with the keys before it added.
    std::int32_t SearchPageFirst(const TPage& Page, std::int32_t& Position) const;
    std::int32_t SearchPageLast(const TPage& Page, std::int32_t& Position) const;
    // The entry under which logical position Wanted lies (Wanted above the range's
    // last position counts as that position, and on a leaf sets Eof). Position
    // holds the position of the first key under Page on entry and of the chosen
    // entry's first key on return; Found when a leaf entry is exactly at Wanted.
    std::int32_t SearchPageByPosition(const TPage& Page, std::int32_t Wanted,
                                      std::int32_t& Position, bool& Found);

    // Whether an equal key is in the active index's tree (false when empty).
    bool KeyExists(const std::uint8_t* Key);
    // Raises 9729 naming the active index ("Primary" for the primary index).
    [[noreturn]] void RaiseDuplicateKey() const;
    // The unique flag of index slot Slot (0 primary, 1-30 secondary).
    bool IsIndexUnique(std::int32_t Slot) const;
    // Whether a leaf entry equal to Key points to RecordNumber, every node entry on
    // the way holding its child's first key.
    bool FindIndexEntry(const std::uint8_t* Key, std::int32_t RecordNumber);
    // Whether the subtree of PageNumber is sound: every page can be pinned and
    // holds entries in ascending order, of the right type for its level, leaves
    // all at one depth with record numbers from 1 to the physical record count;
    // FirstKey (when given) is its first key; each node entry's key is the first
    // key of its child and its count the child's total; the subtree holds
    // ExpectedCount keys (unchecked when negative or for an index without key
    // counts).
    bool VerifyIndexTree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                         std::int64_t ExpectedCount);
    // Bytes of record keys a verification holds at once (64 MiB by default): the
    // records beyond are matched against the indexes in further passes.
    void SetVerifyKeyBudget(std::size_t Bytes) {
        VerifyKeyBudget = std::max<std::size_t>(Bytes, 1);
    }
    // Range bounds of the active index: RangeStart and RangeEnd become the logical
    // positions of the first key not below the start key and the last key not
    // above the end key (0 when there is none, both 0 for a start key above the end
    // key); 1 and the table's record count without an active range on an index or
    // while filters are active. Starts over while a read finds the table changed.
    void ComputeRangeBounds();
    // No range: both range keys zero, bounds 1 and the table's record count.
    void ClearRange();
    void SetRangeActive(bool Active) { RangeActive = Active; }
    bool IsRangeActive() const { return RangeActive; }
    // Takes the range keys (GetKeySize bytes each) and makes the range active; the
    // bounds follow with ComputeRangeBounds.
    void SetRangeKeys(const std::uint8_t* StartKey, const std::uint8_t* EndKey);
    // The logical positions of the range's first and last keys (0 when none).
    std::int32_t GetRangeStart() const { return RangeStart; }
    std::int32_t GetRangeEnd() const { return RangeEnd; }
    // Sets the bit of the record of each leaf entry from Leaf's entry Entry on,
    // across the following leaves, while the key is not above EndKey (with
    // EndExclusive, below it). False when
    // a read found the table changed (the caller starts over); a chain that leaves
    // the file or crosses more leaves than the file has pages raises 8965.
    bool ScanKeysToBitmap(const TPage& Leaf, std::int32_t Entry, TRecordsBitmap& Bitmap,
                          const std::uint8_t* EndKey, bool EndExclusive = false);
    // How many leaf entries from Entry on (Forward) or back have record numbers
    // rising (falling) by exactly 1 each, Entry counted; at most Limit, at least 1.
    std::int32_t CountConsecutiveRecords(const TPage& Leaf, std::int32_t Limit, std::int32_t Entry,
                                         bool Forward) const;
    // The key of the current leaf entry (GetKeySize bytes; zeros without one; the
    // server's current key for a remote cursor).
    void GetCurrentKey(std::uint8_t* Key) const;

    // =====================================================================
    // Index trees: insert and delete (index_tree_changes.cpp). They work on the
    // active index under the table's write lock or with the table open
    // exclusively, and record their descent in the descent path. A failure leaves
    // the pages changed so far as they are.

    // Inserts Key pointing to record slot RecordNumber; uniqueness is the caller's
    // test (KeyExists).
    void AddKey(const std::uint8_t* Key, std::int32_t RecordNumber);
    // Removes Key; 8965 when the tree doesn't hold it.
    void RemoveKey(const std::uint8_t* Key);
    // Removes OldKey (8965 when missing) and inserts NewKey pointing to RecordNumber.
    void ReplaceKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                    std::int32_t RecordNumber);

    // =====================================================================
    // Index management (index_management.cpp). Adding and deleting need the table
    // open exclusively (10253) and a writable cursor (11013), and leave the
    // cursor with no range, before its first record.

    // Add the index Definition describes (a primary index is unique and unnamed)
    // and build its keys over the records, with a backup of the index file that
    // puts the table back as it was when the build doesn't finish. A record whose
    // key a unique index holds already is removed from the table with
    // DropDuplicates or when the data-loss event answers Continue; it stops the
    // build, the table unchanged, when the event clears Continue (no error), and
    // when no event is set (9729). Any other failure of a record fails the build
    // (the table unchanged, the error raised). The event flags only travel to a
    // server.
    void AddPrimaryIndex(const TIndexDefinition& Definition, bool DropDuplicates,
                         bool DataLossEventWanted, bool ProgressEventWanted);
    void AddSecondaryIndex(const TIndexDefinition& Definition, bool DropDuplicates,
                           bool DataLossEventWanted, bool ProgressEventWanted);
    // Deletes the index of that name (trimmed, without regard to case; blank: the
    // primary index, which becomes the default one and is rebuilt); 10022 when no
    // index has it. Slot 0 becomes active. The default primary index stays as it
    // is, and deleting it writes nothing.
    void DeleteIndex(std::string_view Name);
    // Deletes every secondary index and resets the primary index to the default
    // one; slot 0 becomes active. Nothing is written when there is nothing to delete.
    void DeleteAllIndexes();
    // Frees the pages of index Slot and removes its definition (RemoveSlot: later
    // secondary slots move down); a user-defined primary index becomes the default
    // one, rebuilt with RebuildPrimary. The default primary index is left as it is.
    void DropIndex(std::int32_t Slot, bool RebuildPrimary, bool RemoveSlot);
    // Puts every page of the active index's subtree from PageNumber on the free
    // page chain; 8965 (nothing freed) for a subtree that is not a tree.
    void FreeIndexPages(std::int32_t PageNumber);
    // Recounts the table's records from its slots and inserts each one's primary
    // key (the primary index must be empty).
    void RebuildPrimaryIndex();
    // After the table's index file was made anew at open: the default primary and
    // text indexes, the primary index rebuilt, under the table's write lock.
    void RebuildMissingIndexFile();
    // Makes Slot the active index, under the read protocol: range cleared, filters
    // and range bounds recomputed, the current record sought again. Nothing when
    // it is active already; 10022 for a slot without an index.
    void SwitchIndex(std::uint8_t Slot);
    bool HasDefaultPrimaryIndex() const { return Table->HasDefaultPrimaryIndex(); }
    std::int32_t GetSecondaryIndexCount() const { return Table->GetSecondaryIndexCount(); }
    void SetSecondaryIndexCount(std::int32_t Count) { Table->SetSecondaryIndexCount(Count); }

    // =====================================================================
    // Field values, definitions and bookmarks (cursor_field_values.cpp). Field
    // numbers: positions from 1; -1 RecordID, -2 RecordHash.

    // Reads field Number of Record from the cursor's (ReadFieldValue) or the
    // table's (ReadTableFieldValue) definitions: IsNull, and the value into Value
    // when given (4 bytes for a BLOB, else the stored size).
    void ReadFieldValue(std::int32_t Number, const std::uint8_t* Record, bool& IsNull, void* Value);
    void ReadTableFieldValue(std::int32_t Number, const std::uint8_t* Record, bool& IsNull,
                             void* Value);
    void ReadFieldValueByDef(const TFieldDefinition& Field, const std::uint8_t* Record,
                             bool& IsNull, void* Value) const;
    // Writes field Number of Record: Value (the stored form; a zero-terminated text
    // for strings, the 4-byte first block or open handle for BLOBs) or, for
    // nullptr, null. IsNull tells for an open BLOB's negative handle whether the BLOB
    // is empty; other callers pass false. A calculated field is written only with
    // Force; RecordID and RecordHash never.
    void WriteFieldValue(std::int32_t Number, std::uint8_t* Record, bool IsNull, bool Force,
                         const void* Value);
    void WriteTableFieldValue(std::int32_t Number, std::uint8_t* Record, bool IsNull,
                              const void* Value);
    // Strings: at most stored size - 1 characters, trailing blanks removed (not for
    // fixed-length strings), the field's character case applied; an empty string is
    // null. Booleans are stored as 0 or 1. A write of a stored field recalculates
    // the calculated fields.
    void WriteFieldValueByDef(const TFieldDefinition& Field, std::uint8_t* Record, bool IsNull,
                              bool Force, const void* Value);

    // The cursor's definition of field Number (by number on a NoOpenCheck cursor);
    // 9985 when there is none.
    const TCursorFieldDef& GetFieldDef(std::int32_t Number) const;
    // The table's definition of field Number (by number on a NoOpenCheck cursor);
    // 9985 when there is none.
    const TFieldDefinition& GetTableFieldDef(std::int32_t Number) const;
    // The cursor's definition at Position (1 to the field count; -1 and -2 the
    // pseudo fields); 9985 otherwise.
    const TCursorFieldDef& GetFieldDefByPosition(std::int32_t Position) const;
    // Sets what only the cursor keeps of the field at Position (1 to the field
    // count): the hidden flag and the origin (an SQL result names its columns'
    // sources); 9985 for another position.
    void SetFieldOrigin(std::int32_t Position, bool Hidden, std::string_view OriginName,
                        std::int16_t OriginFieldNumber, std::string_view OriginDatabase);
    const TFieldDefinition& GetTableFieldDefByPosition(std::int32_t Position) const;
    // The cursor's field with that number, nullptr when none.
    const TCursorFieldDef* FindFieldDefByNumber(std::int32_t Number) const;
    const TFieldDefinition* FindTableFieldDefByNumber(std::int32_t Number) const;
    // By name without regard to case: 9985 naming the field when none.
    const TCursorFieldDef& GetFieldDefByName(std::string_view Name) const;
    bool FieldNameExists(std::string_view Name) const;
    // The table definition of the origin field of the cursor field Name; nullptr
    // for a calculated field. 9985 when the cursor has no such field.
    const TFieldDefinition* GetSourceFieldDef(std::string_view Name) const;
    // The table's field Name ("RecordID" and "RecordHash" included), nullptr when none.
    const TFieldDefinition* FindTableFieldDefByName(std::string_view Name) const;
    // -1, -2, the position of the table's field Name, or 0.
    std::int32_t GetTableFieldIndexByName(std::string_view Name) const;
    // Copies number, name, subtype, description, required flag, minimum, maximum
    // and default into the table's definition at Position and flags it changed.
    void UpdateTableFieldDef(std::int32_t Position, const TFieldDefinition& Definition);
    // The table's index definition of Slot (0 primary, 1-30, 31 text index);
    // nullptr for a slot that is not in use.
    const TIndexDefinition* GetIndexDef(std::int32_t Slot) const;
    // The data file's record size.
    std::int32_t GetRecordSize() const;
    // The size of the cursor's record buffers: the record size, plus a null flag
    // and the stored size for each calculated field.
    std::int32_t GetRecordBufferSize() const { return RecordSize; }
    std::int32_t GetFieldCount() const { return FieldCount; }
    std::int32_t GetBlobFieldCount() const;
    // The current record (record buffer size bytes).
    std::uint8_t* GetCurrentRecordBuffer() { return CurrentRecord.data(); }
    // The cursor's field definitions, in field order.
    const std::vector<TCursorFieldDef>& GetFieldDefs() const { return FieldDefs; }

    // The current record's bookmark (GetKeySize bytes): the current key of the
    // active index (zeros without a current leaf entry), or the 4-byte physical
    // record number in record-number order.
    void GetBookmarkKey(std::uint8_t* Bookmark) const;
    // Zeroes GetKeySize bytes of Bookmark.
    void ClearBookmark(std::uint8_t* Bookmark) const;

    // =====================================================================
    // BLOBs (cursor_blobs.cpp). An open BLOB is a buffer in the cursor's list; while
    // it is open, the first int32 of its field in the record buffer holds a negative
    // handle naming the buffer (the null flag set exactly when the BLOB is not
    // empty), the second int32 the BLOB number. TableDefs takes the field from the
    // table's definitions instead of the cursor's. A field that is not a BLOB raises
    // 10753.

    // Opens the BLOB of field FieldNumber of Record, or opens an open one once more,
    // and answers its size. A first open reads the whole BLOB (decompressed); when
    // another user rewrote it meanwhile, the record's slot is read again once (8708
    // when the record is gone, 8963 when the BLOB still does not match). 9998 for a
    // handle that names no open BLOB, 9494 with 128 open. A failed open leaves the
    // field unchanged.
    std::int32_t OpenBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool Temporary,
                          bool TableDefs, TBlobOpenMode Mode);
    // Copies up to Count bytes from Offset of the open BLOB into Destination;
    // answers the bytes copied (0 from the end on).
    std::int32_t ReadBlob(std::int32_t FieldNumber, const std::uint8_t* Record, bool TableDefs,
                          std::int32_t Count, void* Destination, std::int32_t Offset);
    // Writes Count bytes at Offset, growing the BLOB (new bytes zero) when needed;
    // nothing unless opened bmReadWrite. A negative offset raises 9998, a negative
    // count or an end beyond 2^31 - 1 bytes 10029.
    void WriteBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs,
                   std::int32_t Count, const void* Source, std::int32_t Offset);
    // Sets the size (new bytes zero); nothing unless opened bmReadWrite. 10029 for a
    // negative size.
    void TruncateBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs,
                      std::int32_t Size);
    std::int32_t GetBlobSize(std::int32_t FieldNumber, const std::uint8_t* Record, bool TableDefs);
    // Closes one open of the BLOB; at the last one the buffer is freed and the field
    // gets its first block number back (null flag set when it is not 0).
    void FreeBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs);
    // Frees every open BLOB (All), or only the temporary ones; no record is touched.
    // A remote cursor tells its server too (660) unless NoRequest.
    void FreeAllBlobs(bool All, bool NoRequest = false);
    // FreeBlob for each BLOB field of Record that holds an open BLOB that is
    // unchanged or temporary.
    void FreeRecordBlobs(std::uint8_t* Record);
    // The number of open BLOBs.
    std::int32_t GetOpenBlobCount() const;
    // The contents of field Field's BLOB in Record: the open buffer's, else read
    // from the BLOB file (with the reread of OpenBlob); empty for an empty BLOB.
    std::vector<std::uint8_t> LoadBlobContents(const TFieldDefinition& Field,
                                               const std::uint8_t* Record);

    // Writing the BLOBs of a record, in this order, under the record change's
    // write lock:
    // Gives each changed buffer (not bmTriggerRead) a new BLOB number, also stored in
    // its field of Record.
    void AssignBlobNumbers(std::uint8_t* Record, bool TableDefs);
    // Writes each changed buffer (not bmTriggerRead) to the BLOB file, an empty one
    // by freeing its blocks; true when any was written. The changed buffers must
    // belong to one record slot (8963).
    bool WriteBlobs();
    // Stores each open buffer's (not bmTriggerRead) first block number in its field
    // of Record, which then no longer names it.
    void StoreBlobHandles(std::uint8_t* Record, bool TableDefs);
    // Opens every BLOB field of Record temporarily for writing (table definitions)
    // and truncates it to 0, so that writing the record's BLOBs frees their blocks.
    void EmptyRecordBlobs(std::uint8_t* Record);
    // For trigger handlers: opens every BLOB field of Record bmTriggerRead; closes
    // again each that holds an open BLOB of this cursor (one open each).
    void OpenRecordBlobs(std::uint8_t* Record, bool TableDefs);
    void CloseRecordBlobs(std::uint8_t* Record, bool TableDefs);

    // =====================================================================
    // Text index (text_index.cpp). Slot 31 holds one key per distinct word of
    // each text-indexed field of each record (the fields listed in slot 31's
    // definition; String fields and memos are read), pointing to the record's
    // slot. Key (68 bytes):
    //
    //   byte 0       1 (not null)
    //   bytes 1-2    the field number, 16-bit big-endian
    //   bytes 3-63   the word upper-cased by the table's locale (at most 60
    //                characters), zero-padded
    //   bytes 64-67  the record's RecordID as an integer key (big-endian, sign
    //                bit flipped), so that one word lists its records in order
    //
    // Words come from the text-index parameters (cursor_text_params.cpp): a word
    // is a run of include characters ended by a space character, cut to 60
    // characters; stop words get no keys. The keys change inside record changes
    // (under their locks), when index management drops duplicate records, and in
    // repair. The per-field operations work on the active index, which must be
    // slot 31; the per-record ones make slot 31 active and leave it so (the
    // caller restores its own index).

    static constexpr std::int32_t kTextKeyWordOffset = 3;       // the word's first byte
    static constexpr std::int32_t kTextKeyWordBytes = 61;       // the word's bytes
    static constexpr std::int32_t kTextKeyRecordIDOffset = 64;  // the RecordID's first byte
    using TTextKey = std::array<std::uint8_t, kTextIndexKeySize>;

    // The text-index keys one record change inserted and deleted, in order, all
    // pointing to the record's slot Slot: what taking the change back undoes.
    struct TTextKeyLog {
        struct TEntry {
            TTextKey Key;   // the key
            bool Inserted;  // inserted, else deleted
        };
        std::int32_t Slot = 0;        // the changed record's slot
        std::vector<TEntry> Entries;  // in the order they were made
    };

    // Splits Text into the text index's words (parameters loaded first): Words is
    // cleared and gets each word once, sorted by the table's locale without case,
    // with its first offset or, with Counting, its count. Wildcards keeps '*' in
    // words (search strings); field texts go through the engine's text filter first
    // when FieldText is set.
    void SplitTextWords(std::string_view FieldName, bool Wildcards, bool Counting, bool FieldText,
                        TLocaleStringList& Words, std::string_view Text);
    // Whether Word is one of the table's stop words (without regard to case).
    bool IsTextStopWord(std::string_view Word);
    // Writes the 68-byte text-index key of Word in field FieldNumber for RecordID.
    void BuildTextIndexKey(std::int32_t FieldNumber, std::string_view Word, std::int32_t RecordID,
                           std::uint8_t* Key) const;
    // Whether field FieldNumber is in slot 31's field list; whether the list has
    // any field.
    bool IsTextIndexedField(std::int32_t FieldNumber) const;
    bool HasTextIndexedFields() const;

    // Per field (slot 31 active). Text is the field's text, which the engine's text
    // filter sees first. With a Log, each key inserted or deleted is noted in it.
    // Inserts a key for each word that is not a stop word, pointing to Slot; true
    // when any was inserted.
    bool AddTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot, std::int32_t RecordID,
                           std::string_view Text, TTextKeyLog* Log = nullptr);
    // Deletes the key of each word (stop words included) that the index holds;
    // true when any was deleted.
    bool RemoveTextIndexWords(const TFieldDefinition& Field, std::int32_t RecordID,
                              std::string_view Text, TTextKeyLog* Log = nullptr);
    // Replaces the keys of OldText's words under OldRecordID by those of NewText's
    // under NewRecordID (pointing to Slot); with equal RecordIDs only the words
    // that differ are touched. Stop words have no keys. 8965 when an old word's key
    // is missing. True when any key changed.
    bool UpdateTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot,
                              std::int32_t OldRecordID, std::int32_t NewRecordID,
                              std::string_view OldText, std::string_view NewText,
                              TTextKeyLog* Log = nullptr);
    // Whether each word that is not a stop word has its key pointing to Slot.
    bool CheckTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot,
                             std::int32_t RecordID, std::string_view Text);

    // Per record, with the record's RecordID, for each text-indexed field: a
    // String field's value when it is not null; a memo's texts as each says.
    // A new record written to Slot: a memo's words are those of the contents of
    // its changed open BLOBs (the ones the change writes).
    void AddRecordTextWords(const std::uint8_t* Record, std::int32_t Slot,
                            TTextKeyLog* Log = nullptr);
    // OldRecord in Slot replaced by NewRecord (a null String counts as no words;
    // two nulls are skipped). A memo with changed open BLOBs goes from their
    // original contents to their contents; when the stored BLOB was rewritten
    // since a buffer read it, from the stored text instead, which is what the
    // index holds. A memo without changed BLOBs keeps its words, re-keyed from
    // the stored text when the RecordID changes. True when any key changed.
    bool UpdateRecordTextWords(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                               std::int32_t Slot, TTextKeyLog* Log = nullptr);
    // A record deleted after its BLOBs were emptied: a memo's words are those of
    // the original contents of its changed open BLOBs (the stored text).
    void RemoveRecordTextWords(const std::uint8_t* Record, TTextKeyLog* Log = nullptr);
    // A record removed without opening its BLOBs: a memo's words are those of the
    // BLOB the record names, read from the BLOB file.
    void RemoveStoredRecordTextWords(const std::uint8_t* Record);
    // For repair: the words of the record in Slot, memos read from the BLOB file,
    // inserted (Rebuild) or looked for (Verify: false at the first word whose key
    // is missing or points elsewhere).
    void RebuildRecordTextWords(const std::uint8_t* Record, std::int32_t Slot);
    bool VerifyRecordTextWords(const std::uint8_t* Record, std::int32_t Slot);
    // Takes back the keys of Log, last first: an inserted key is deleted when the
    // index holds it, a deleted one inserted again when it doesn't. A step that
    // fails leaves the others to run. Makes slot 31 active.
    void TakeBackTextKeys(const TTextKeyLog& Log) noexcept;

  private:
    // Where a per-record walk takes a memo's texts from.
    enum TMemoTexts : std::uint8_t {
        mtContents,  // the contents of the field's changed open BLOBs
        mtOriginal,  // the original contents of those BLOBs
        mtStored,    // the BLOB the record names, read from the BLOB file
    };
    // Makes slot 31 active (unless no field is text-indexed) and calls Use with
    // each text-indexed field of Record and each of its texts (a String's value
    // when not null, a memo's as Memos says) while Use answers true.
    void ForEachRecordText(
        const std::uint8_t* Record, TMemoTexts Memos,
        const std::function<bool(const TFieldDefinition&, std::string_view)>& Use);
    // The open BLOBs of field FieldNumber that the record change writes: changed,
    // not opened for a trigger handler.
    std::vector<const TBlobBuffer*> ChangedTextBlobs(std::int32_t FieldNumber) const;
    // The field number Field's keys carry: its number, its position on a
    // NoOpenCheck cursor.
    std::int32_t TextKeyFieldNumber(const TFieldDefinition& Field) const;
    // AddKey and RemoveKey of one text key, noted in Log (when given).
    void InsertTextKey(const TTextKey& Key, std::int32_t Slot, TTextKeyLog* Log);
    void DeleteTextKey(const TTextKey& Key, TTextKeyLog* Log);

  public:
    // =====================================================================
    // Navigation (cursor_navigation.cpp). The position is empty (Bof and Eof), Bof
    // (before the first visible record), on a record, or Eof (after the last). At
    // Bof and Eof the cursor keeps standing on the first or last record inside, so
    // that the next step in the other direction returns it. Running out of records
    // is a status, never an error: 8705 at Bof, 8706 at Eof, 8709 with no record.

    // Makes the index of that name active (the primary index for an empty name;
    // nothing when it is active already): range dropped, the current record sought
    // again in the new order. 10022 for an unknown name.
    void SetIndexName(std::string_view Name);
    // After the last visible record; the empty position when none is visible.
    void SetToEnd();
    // On the N-th visible record (1-based, counted in the range); true when exactly
    // that number was reached. Below the first: Bof; above the last: Eof.
    bool SetToRecordNumber(std::int32_t N);
    // Record-number order only: on the visible record nearest to slot N.
    void SetToPhysicalRecordNumber(std::int32_t N);
    // The current record's number within the range (1-based); 0 with no records or
    // no current record.
    std::int32_t GetRecordNumber();
    // Copies the current record into Buffer (the record buffer size) and answers 0,
    // or clears Buffer and answers 8705, 8706 or 8709. With Lock the record is read
    // for an edit: its image becomes the edit copy, and the caller's version in
    // Buffer must be the current one (8708 otherwise); the pessimistic protocol
    // locks the record until the edit ends (10258 when it can't).
    std::uint16_t GetCurrentRecord(std::uint8_t* Buffer, bool Lock);
    // A new record in Buffer copied from the current one: auto-increment fields
    // empty, BLOB contents copied into new BLOBs of Buffer. 8709 with no record.
    std::uint16_t CloneCurrentRecord(std::uint8_t* Buffer);
    // Steps to the next (prior) visible record and copies it into Buffer: 0, or
    // 8706 (8705) with Buffer cleared when there is none.
    std::uint16_t GetNextRecord(std::uint8_t* Buffer);
    std::uint16_t GetPriorRecord(std::uint8_t* Buffer);
    // Raises Status (when not 0) with the table's and database's names and Context.
    void CheckStatus(std::uint16_t Status, std::string_view Context = {}) const;
    // Zeroes the record buffer size of Buffer.
    void ClearRecordBuffer(std::uint8_t* Buffer) const;
    // Clears Buffer and gives every field with a default text its default value
    // (CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and CURRENT_GUID taken now).
    void InitRecordBuffer(std::uint8_t* Buffer);

    // Bookmarks: the current key of the active index, or the 4-byte record number
    // in record-number order (GetBookmarkKey). Compares two bookmarks: -1, 0 or 1.
    int CompareBookmarkKeys(const std::uint8_t* A, const std::uint8_t* B) const;
    // Stands on the record of Bookmark (Nearest: or the nearest one, keeping Bof and
    // Eof); true with Nearest, else when the record is found. NoReadLock skips
    // BeginRead (the caller runs one).
    bool SetToBookmark(const std::uint8_t* Bookmark, bool Nearest, bool NoReadLock);
    // Stands on the record that is current in Other (same table): 8710 when this
    // cursor can't see it.
    void SetToCursor(TDataCursor& Other);

    // Record blocks: Records holds Count records of the record buffer size,
    // Bookmarks Count bookmarks of the key size. Each answers 0, or the status that
    // ended the block (8705, 8706) with Count the records filled.
    std::uint16_t ReadFirstRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                       std::uint8_t* Bookmarks);
    std::uint16_t ReadNextRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                      std::uint8_t* Bookmarks);
    std::uint16_t ReadPriorRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                       std::uint8_t* Bookmarks);
    std::uint16_t ReadLastRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                      std::uint8_t* Bookmarks);
    // What a tested block read does with an index entry, told by its key alone.
    enum class TEntryVerdict : std::uint8_t {
        Take,  // read its record into the block
        Skip,  // pass over it without reading its record
        Stop,  // end the read before it
    };
    using TEntryKeyTest = std::function<TEntryVerdict(const std::uint8_t* Key)>;
    // A forward read of the active index that reads only the records whose entries
    // Test takes, in key order: from the first entry at or after the first Length
    // bytes of Key when Key is given (a search; Length 0: the whole key), else from
    // the entry after the cursor's position. Skipped entries cost no record read; an
    // entry Test stops at, or the index's end, ends the read with 8706. At most Count
    // records are copied into Records (the record buffer size each) and at most
    // kMostTestedEntries entries looked at, inside one read-lock period; Count gets
    // the records copied, 0 meaning more may follow. The cursor stands on the last
    // entry looked at. For a local cursor with an active index only (else 10026).
    std::uint16_t ReadTestedRecordBlock(const std::uint8_t* Key, std::int32_t Length,
                                        std::int32_t& Count, std::uint8_t* Records,
                                        const TEntryKeyTest& Test);
    static constexpr std::int32_t kMostTestedEntries = 1024;
    // The block after record N.
    std::uint16_t ReadAbsoluteRecordBlock(std::int32_t N, std::int32_t& Count,
                                          std::uint8_t* Records, std::uint8_t* Bookmarks);
    // The block from Offset records after the bookmarked record (8706 and Count 0
    // when it is gone); ReturnToBookmark stands on the bookmark again afterwards.
    std::uint16_t ReadBookmarkRecordBlock(std::int32_t Offset, const std::uint8_t* Bookmark,
                                          bool ReturnToBookmark, std::int32_t& Count,
                                          std::uint8_t* Records, std::uint8_t* Bookmarks);
    // Rereads each bookmarked record: its prefix tells status 0 (read, bookmark
    // renewed), 1 with link 8708 (gone, cleared) or 2 with the error code as link.
    void RefreshRecordBlock(std::int32_t Count, std::uint8_t* Records, std::uint8_t* Bookmarks);
    // Appends one record given as packed values (per field in order: a BLOB as a
    // non-null flag byte, its int32 length and the int32 index of its bytes in
    // Blobs; any other field as its null flag and stored value) into Record, which
    // then holds the record written and its status; Bookmark gets its bookmark.
    void AddRecordBlock(const std::uint8_t* Values,
                        const std::vector<std::vector<std::uint8_t>>& Blobs, std::uint8_t* Record,
                        std::uint8_t* Bookmark);
    // The same for the bookmarked record, modified (status 1 with link 8708 when it
    // is gone).
    void UpdateRecordBlock(const std::uint8_t* Values,
                           const std::vector<std::vector<std::uint8_t>>& Blobs,
                           std::uint8_t* Record, std::uint8_t* Bookmark);
    // Deletes each bookmarked record (status 1; 1 with link 8708 when gone; 2 with
    // the code on an error); Count answers the number deleted.
    void DeleteRecordBlock(std::int32_t& Count, std::uint8_t* Records, std::uint8_t* Bookmarks);

    // The steps the other operations build on.
    // Copies the current slot into the current record (0 clears it) and computes
    // the calculated fields; Direction asks for read-ahead (kReadDirection...). In
    // index order a deleted slot read while the table was found unchanged raises
    // 8962: the index names a record that is not there.
    void ReadCurrentRecord(int Direction);
    // Reads slot N (1 to the slot count; else the current record is cleared) as the
    // current record, clearing Bof and Eof.
    void ReadPhysicalRecord(std::int32_t N);
    // Moves on (Forward) or back until the current record passes the filters' record
    // test; when none does that way, the last that does the other way, with Eof
    // (Bof) set; none at all: Bof and Eof.
    void SkipToAccepted(bool Forward);
    // N visible records forward (back for negative N), staying on the last (first)
    // one with Eof (Bof) set when they run out.
    void MoveBy(std::int32_t N);
    // On the first (last) visible record, Bof and Eof cleared; the empty position
    // when none is visible.
    void GoToFirst();
    void GoToLast();

    // =====================================================================
    // Find and locate (cursor_find.cpp)

    // Stands on Key in the active index; true when a visible record has exactly
    // that key. Nearest: else on the first visible record above it (Eof on the last
    // when none is). KeepBofEof keeps Bof or Eof (re-seeking after a change).
    bool GoToKey(const std::uint8_t* Key, bool Nearest, bool KeepBofEof);
    // The dataset's find: Source is a record (its key is built) or, with KeyIsRaw,
    // a key. The FieldCount leading key fields count whole (0 without PartialLength:
    // all of them); a PartialLength that is not 0 adds that many characters of the
    // key field after them (the first one when FieldCount is 0). True when the
    // record that ends current carries the key; it is copied into OutRecord when
    // given.
    bool Find(bool KeyIsRaw, const std::uint8_t* Source, std::uint8_t* OutRecord,
              std::uint16_t PartialLength, bool Nearest, std::int32_t FieldCount);
    // The exact lookup of Record's key (the key fields only in a non-unique index);
    // the record found is copied into OutRecord when given.
    bool FindKeyRecord(const std::uint8_t* Record, std::uint8_t* OutRecord);
    // The nearest lookup of Record's key over FieldCount leading key fields (0: all);
    // true when the record found does not sort after it.
    bool FindNearestKey(const std::uint8_t* Record, std::int32_t FieldCount);
    // Whether the current record's key equals Key over Length bytes.
    bool KeyMatchesCurrent(const std::uint8_t* Key, std::int32_t Length);
    // Stands on the first record whose fields FieldNumbers hold the values in Values
    // (a record buffer); the last field may match on its first PartialLength
    // characters, NoCase compares strings without case. Uses an index that starts
    // with those fields, else a temporary filter. True when found (copied into
    // OutRecord when given); not found leaves the cursor where it was.
    bool Locate(std::int32_t FieldCount, const std::int16_t* FieldNumbers, std::uint8_t* OutRecord,
                std::uint16_t PartialLength, bool NoCase, const std::uint8_t* Values);
    // The first index (primary, then secondary in order) whose leading fields are
    // FieldNumbers, with the no-case flag NoCase when a string is among them.
    bool FindIndexForFields(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                            std::uint8_t& OutIndex, bool CheckDescending, bool NoCase) const;
    // Whether Candidate serves as Wanted: the same fields in the same order (with
    // PrefixOnly, Wanted's fields may be the start of Candidate's), the same no-case
    // flag when a string field is among them, and with CheckDescending the same
    // descending flags.
    bool IndexMatchesDefinition(const TIndexDefinition& Wanted, const TIndexDefinition& Candidate,
                                bool CheckDescending, bool PrefixOnly) const;

    // =====================================================================
    // Filters (cursor_filters.cpp, cursor_filter_build.cpp). A filter is added
    // inactive; activating it builds its bitmap and the cursor then shows only the
    // records that every active filter (and the range) lets through. Filters are
    // owned by the cursor; a TFilter* stays valid until it is dropped or the
    // cursor closes.

    // Adds a filter: with Text, its condition parsed, verified, turned with the
    // column on the left and rewritten for index use (NoPartialCompare: a trailing
    // "*" is no wildcard; CaseInsensitive: "=" and "<>" on strings ignore case);
    // else Expression as it is (the filter takes it with OwnsExpression, once it is
    // added); else a callback filter over Callback. The condition is rated (with
    // estimates when EstimateCosts) and its AND chain reordered. A filter with
    // AfterPriorFilters goes to the end of the list and is built only over what the
    // filters before it pass; others go before the first such filter. 9482 beyond
    // 64 filters, 10051 for a text that is no Boolean condition or when nothing is
    // given. The list is unchanged after a failure.
    TFilter* AddFilter(std::intptr_t CallbackData, std::optional<std::string_view> Text,
                       bool NoPartialCompare, bool CaseInsensitive, bool EstimateCosts,
                       bool AfterPriorFilters, TFilterRecordCallback Callback,
                       bool OwnsExpression, TExpToken* Expression);
    // Drops Filter (nullptr: every filter); the visible records follow. 10050 when
    // Filter is not one of the cursor's. LocalOnly matters to remote cursors only.
    void DropFilter(TFilter* Filter, bool LocalOnly);
    // Makes Filter (nullptr: every filter) take part, building its bitmap; 10050
    // when it is not one of the cursor's.
    void ActivateFilter(TFilter* Filter);
    // Takes Filter (nullptr: every filter) out without rebuilding any bitmap.
    void DeactivateFilter(TFilter* Filter);
    // Folds every constant of Filter's condition that has a source expression
    // again (with ColumnValueFunction and Context, under Locale), then rebuilds
    // the filter's bitmap: the SQL engine's correlated conditions, per outer row.
    void ReevaluateFilter(TFilter* Filter, TLocaleID Locale,
                          TExpressionFieldCallback ColumnValueFunction, TExpressionOwner* Context);
    bool HasActiveCallbackFilter() const;
    // FiltersActive: set in record-number order or while a filter is active.
    void UpdateFiltersActive();
    std::int32_t GetFilterCount() const { return static_cast<std::int32_t>(Filters.size()); }
    // The filter at list position Index, nullptr outside the list.
    TFilter* GetFilter(std::int32_t Index) const;
    bool AreFiltersActive() const { return FiltersActive; }
    // Seconds the last activation spent building bitmaps.
    double GetFilterActivationSeconds() const { return FilterActivationSeconds; }
    // The sorted keys of the visible records, kept while few are visible.
    const TFilterKeyList& GetFilterKeyList() const { return FilterKeys; }
    // A comparison at the top of Node (or under its unary operators) that has its
    // column only on the right is reversed: "100 < x" becomes "x > 100".
    void NormalizeFilterComparison(TExpToken* Node);
    // The locale the expression filters compare texts under: the table's, unless
    // the cursor's owner compares under another (an SQL statement's locale, the
    // first table's or the one it names, holds for every table it reads). Under
    // another locale no index answers a text comparison, as the indexes keep texts
    // in the table's order: those are tested record by record. Set it before the
    // filters are added.
    void SetFilterLocale(TLocaleID Locale) { FilterLocale = Locale; }
    TLocaleID GetFilterLocale() const { return FilterLocale.value_or(LocaleID); }

    // The test of one record: Callback's answer, else Expression evaluated against
    // Record; a record that fails has its bit cleared in Bitmap. What the callback
    // or the evaluation raises travels on.
    bool TestFilterRecord(const std::uint8_t* Record, std::int32_t RecordNumber,
                          const TFilterRecordCallback* Callback, std::intptr_t CallbackData,
                          TExpToken* Expression, TRecordsBitmap& Bitmap);
    // Builds one active filter's bitmap over the range (or every record) and, for
    // AfterPriorFilters, over what the active filters before it pass.
    void BuildFilterBitmap(TFilter& Filter);
    // Every active filter's bitmap, the range's, and in record-number order the
    // slots in use.
    void BuildAllFilterBitmaps();
    // The filter bitmap from the range and the active filters, and the number of
    // visible records.
    void CountFilteredRecords();
    // Rebuilds the sorted key list: only with an active index, no range, and at
    // most TableFilterIndexThreshhold per cent of the record slots visible.
    void BuildFilterKeyList();
    // Whether the record at RecordNumber (its image in RecordBuffer) is still
    // visible: deleted records and records that now fail a filter or lie outside
    // the range lose their bits.
    bool CheckRecordVisible(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer);
    // Upkeep after this cursor wrote record RecordNumber (NewRecord; OldRecord its
    // image before, nullptr after an append) or deleted it.
    void UpdateFilterBitsForRecord(std::int32_t RecordNumber, const std::uint8_t* NewRecord);
    void UpdateFilterKeyList(std::int32_t RecordNumber, const std::uint8_t* NewRecord,
                             const std::uint8_t* OldRecord);
    void ClearFilterBitsForRecord(std::int32_t RecordNumber);
    void RemoveFromFilterKeyList(const std::uint8_t* Record);

    // Rating (the SQL planner uses it too). Rates Node and everything below it:
    // each node's level and, with Estimate, its estimated record count and cost in
    // bytes read. The active index is the same afterwards.
    std::uint8_t GetOptimizeLevel(TExpToken* Node, bool Estimate);
    static std::uint8_t CombineAndOptLevels(std::uint8_t A, std::uint8_t B);
    static std::uint8_t CombineOrOptLevels(std::uint8_t A, std::uint8_t B);
    // Moves the best condition of each AND chain to its front; true when anything
    // moved.
    bool ReorderAndChain(TExpToken* Node, bool Estimate);
    // Makes the index chosen for the field active: the primary or a secondary
    // index whose first key field it is (for a string with the no-case flag
    // CaseInsensitive), the smallest key first, then the lowest slot. False, the
    // active index unchanged, when there is none.
    bool SelectIndexForField(std::int32_t FieldNumber, bool CaseInsensitive);
    // The records a comparison of Column with Constant (nullptr: NULL) would select,
    // counted in the active index.
    std::int32_t EstimateComparisonKeys(std::uint8_t Operator, const TFieldDefinition& Column,
                                        std::uint32_t PartialLength, const TExpToken* Constant);
    // The keys of the active index from LowKey to HighKey, both included, from two
    // counted descents that read no leaf between the two ends.
    std::int32_t CountKeysInRange(const std::uint8_t* LowKey, const std::uint8_t* HighKey);
    // Clears Bitmap, then sets the record of every key of the active index from
    // LowKey to HighKey.
    void ScanKeyRangeToBitmap(const std::uint8_t* LowKey, const std::uint8_t* HighKey,
                              TRecordsBitmap& Bitmap);
    // The range's records into RangeBitmap, while a range is set.
    void BuildRangeBitmap();
    // Tests Bitmap's records (Mode kBuildRestricted: its set bits; otherwise every
    // slot) with Callback or Node, reading them by number and giving the table's
    // read lock back every TableMaxReadLockCount-th part of the walk. Deleted
    // records and records another user changed under the test lose their bits;
    // any other failure ends the walk and rises, the active index restored.
    void EvaluateFilterRecords(TRecordsBitmap& Bitmap, TExpToken* Node,
                               const TFilterRecordCallback* Callback, std::intptr_t CallbackData,
                               std::uint8_t Mode);
    // Clears the bits of deleted record slots.
    void RemoveDeletedFromBitmap(TRecordsBitmap& Bitmap);

    // =====================================================================
    // Ranges (cursor_ranges.cpp). A range holds the keys of the active index from
    // its start key to its end key, both included; switching the index drops it.

    // Sets the range: each bound is a record (its key built) or, with KeyIsRaw, a
    // key; nullptr gives a bound of zero bytes. Of each bound only the first
    // FieldCount key fields count (0: all; a non-unique index always widens). The
    // current record is sought again inside the range; with BeforeFirst the cursor
    // stands before the range's first visible record instead, as after SetToBegin.
    void SetRange(bool KeyIsRaw, const std::uint8_t* StartSource, std::int32_t EndFieldCount,
                  const std::uint8_t* EndSource, std::int32_t StartFieldCount,
                  bool BeforeFirst = false);
    // Removes the range and seeks the current record again.
    void ResetRange();
    // Clear the bound's 4,106 bytes and copy the key size of Key.
    void SetRangeStartKey(const std::uint8_t* Key);
    void SetRangeEndKey(const std::uint8_t* Key);
    // The bounds of the keys that satisfy a comparison of the active index's first
    // key field with a constant. StartKey holds the constant's key field (null flag
    // and value) on entry. Operator: 3 =, 4 <>, 5 >, 6 <, 7 >=, 8 <=, 33 BETWEEN,
    // 34 NOT BETWEEN (the caller fills both bounds); SecondHalf marks the second
    // range of <> or NOT BETWEEN; PartialLength compares only that many leading
    // characters; FieldKeySize is the field's key size.
    void BuildRangeKeys(std::uint8_t Operator, std::uint8_t FieldType, bool SecondHalf,
                        bool ValueIsNull, std::uint8_t* EndKey, std::uint8_t* StartKey,
                        std::uint16_t PartialLength, std::int32_t FieldKeySize) const;
    // The next (previous) key after Key at byte Length - 1 (strings) or Length
    // (other types) in the active index's order; under a locale a string steps
    // past every character the locale treats as equal (Reference: the key before).
    void KeySuccessor(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                      std::uint8_t FieldType) const;
    void KeyPredecessor(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                        std::uint8_t FieldType) const;
    // One step up (down) in the active index's order at byte Position, carrying to
    // the left; a byte at its top (bottom) fills the key high (low) from FillLength.
    void IncrementKeyAt(std::uint8_t* Key, std::int32_t Position, std::int32_t FillLength) const;
    void DecrementKeyAt(std::uint8_t* Key, std::int32_t Position, std::int32_t FillLength) const;

    // =====================================================================
    // Record changes (cursor_record_changes.cpp). Each takes the table's write lock
    // (or runs in the database's transaction) and the record's lock, writes the
    // record with every index key and its BLOBs, flushes, and releases the locks in
    // reverse order; triggers run before and after, and the trigger error handler
    // may fail, abort or retry a failed change. A change that fails is undone:
    // checks fail before anything is written, and a failure after the record slot
    // was written takes back what was done. 11013 on a read-only cursor.

    // Appends Record: constraints (9730, 9731, 9732), auto-increment values and a
    // new RecordID (unless KeepRecordID), unique keys (9729, nothing written). On
    // return Record's link holds the new slot, and the new record is current
    // (repositioned on with Reposition).
    void AppendRecord(std::uint8_t* Record, bool Reposition, bool KeepRecordLink, bool SkipAutoInc,
                      bool SkipUniqueCheck, bool ComputeHash);
    // Writes Record over the current record, changing only the index keys that
    // differ. 8708 when the record changed or went since it was read for the edit
    // (optimistic protocol; pessimistic only when the edit no longer holds the
    // record lock, which a failed change gives back). UnlockAfter ends a pessimistic
    // edit's record lock; without it the lock stays with the edit.
    void ModifyRecord(std::uint8_t* Record, bool UnlockAfter, bool SkipUniqueCheck,
                      bool Reposition);
    // Ends an edit without writing (a pessimistic edit's record lock released).
    void CancelRecord();
    // Deletes the current record, which Record must be as read (8708 otherwise):
    // its keys, its BLOB blocks, its slot onto the deleted-record chain.
    void DeleteRecord(const std::uint8_t* Record, bool Reposition);
    // The required, minimum and maximum checks of Record's fields in order.
    void CheckConstraints(const std::uint8_t* Record);
    // Whether Value (stored form of FieldType) passes Bound (a canonical text) as a
    // minimum (Minimum) or maximum.
    bool CheckConstraintBound(std::string_view Bound, bool Minimum, std::uint8_t FieldType,
                              const std::uint8_t* Value) const;
    // Before the write (AfterWrite clear) null auto-increment fields get the
    // table's last value + 1 and the record a new RecordID; after it the table's
    // last values are raised to the record's. A counter that has given out
    // 2147483647 stays there, and its new values are ones no record holds
    // (held_counter_values.h).
    void AssignAutoIncValues(std::uint8_t* Record, bool AfterWrite);
    void AssignRecordID(std::uint8_t* Record, bool AfterWrite);
    // The MD5 digest of the record's field bytes (BLOB fields and hidden result
    // columns left out, as zeros, when the table has BLOB fields or the cursor holds
    // a statement result).
    TMD5Digest ComputeRecordHash(const std::uint8_t* Record);
    // ComputeRecordHash of Count records, the first at Records and each next Stride
    // bytes on, into Hashes[0 .. Count - 1], several computed side by side.
    void ComputeRecordHashes(const std::uint8_t* Records, std::size_t Stride, std::int32_t Count,
                             TMD5Digest* Hashes);

    // =====================================================================
    // Delimited text import and export (cursor_import_export.cpp). A file holds a
    // line per record, ended by carriage return and line feed (a line feed alone
    // is read too), its values separated by Delimiter; an optional first line names
    // the columns. Columns gives the file's columns in order, each the cursor's
    // field of the entry's name. Dates and times are read and written in
    // DateFormat and TimeFormat (a timestamp as the date, a blank and the time),
    // Float and BCD values with DecimalSeparator. The file is a disk file named by
    // its path. Progress goes to the progress event; ProgressEventWanted only
    // travels to a server.

    // Appends a record for each line of FileName that holds a value or a delimiter
    // and answers their number. An entry without a name skips its column; with
    // ReadHeaders the first line's names (at most 1024) are the columns and Columns
    // is not used. A value is cut to 512 characters before it is converted; BLOB
    // columns are set null; missing values leave their fields at the defaults.
    // 11309 with the text, line and column of the fault ("No fields specified",
    // "Invalid number of fields", "Invalid expression ... found", a carriage return
    // without a line feed); 9985 for an unknown name; 11010 for a missing file; the
    // append's errors as they are. Records appended before an error stay. The
    // cursor is resynchronised at the end, after a failure too.
    std::int32_t ImportTable(std::string_view FileName, char Delimiter,
                             const std::vector<TFieldDefinition>& Columns,
                             std::string_view DateFormat, std::string_view TimeFormat,
                             char DecimalSeparator, bool ReadHeaders, bool ProgressEventWanted);
    // Writes a line for each record visible through the cursor, first to last (the
    // cursor stays at the end), after a line of the column names with WriteHeaders,
    // and answers the number of records. Strings are written in double quotes, each
    // inner one doubled; nulls and BLOBs empty. The text goes into a new file beside
    // FileName that takes its name only when complete: after a failure an earlier
    // file is as it was. 9985 for a column the cursor lacks; 11310 "No fields
    // specified for export data" without columns, "Error exporting data value"
    // (naming the field) for a value that has no text.
    std::int32_t ExportTable(std::string_view FileName, char Delimiter,
                             const std::vector<TFieldDefinition>& Columns,
                             std::string_view DateFormat, std::string_view TimeFormat,
                             char DecimalSeparator, bool WriteHeaders, bool ProgressEventWanted);

    // =====================================================================
    // Table streams (cursor_streams.cpp). A table stream is a memory block that
    // describes fields by type, stored size, decimals and name, then holds records
    // of values in that field order; its layout is set out in cursor_streams.cpp.

    // What a stream's records carry besides their values.
    enum TStreamMode : std::uint8_t {
        smPlainRecords = 0,  // values only (the datasets)
        smRecordPrefix = 1,  // each record's link, RecordID, RecordHash and status first
    };
    // The records visible through the cursor (range and filters applied), in its
    // order, with the cursor's fields, as a new stream; the cursor ends after its
    // last record. Progress goes to the progress event by the records written.
    // ProgressEventWanted only travels to a server.
    std::vector<std::uint8_t> SaveToStream(TStreamMode Mode, bool ProgressEventWanted);
    // Appends the records of the BlockSize bytes at Block, each stream field put
    // into the cursor's field of its name and converted when type or size differ.
    // A bad block raises 11312 (a value's error naming the field), a stream field
    // the cursor lacks 9985 before any record; records appended before a failure
    // stay. With smRecordPrefix the records keep the RecordIDs, links and hashes
    // of the stream, and a RecordID of 0, one given twice, one a slot of the table
    // holds or 2147483647 refuses the whole stream with 11312 before any record,
    // and a record whose hash is not that of its values is refused with 11312;
    // without it the cursor is resynchronised afterwards. A block of size below 1
    // only reports progress 100. The event flags only travel to a server.
    void LoadFromStream(const std::uint8_t* Block, std::int64_t BlockSize, TStreamMode Mode,
                        bool ProgressEventWanted, bool RecordErrorEventWanted);

    // =====================================================================
    // Table creation, deletion and renaming (cursor_table_create.cpp)

    // Creates the table named by the cursor (which must be closed and exclusive and
    // not read-only) from Definition, validated and completed in place, and the
    // text-index parameters; with Overwrite an existing table of the name is
    // replaced, without it 13060 leaves it untouched. The cursor is closed
    // afterwards, or with StayOpen open on the new table as OpenCursor leaves it.
    void CreateTable(TTableDefinition& Definition, const TTextIndexParams& TextParams,
                     bool Overwrite, bool StayOpen = false);
    // Deletes the closed table's files (an encrypted table needs its password).
    void DeleteTable();
    // Renames the closed table's files to NewName in the same database.
    void RenameTable(std::string_view NewName);

    // The checks of a new table's definitions, raising at the first failure
    // (9487, 9492, 9498, 10000, 10006, 10015, 10022, 10023, 10026, 10027, 10038,
    // 12292, 15878); page and block sizes are first rounded up to multiples of 8.
    // Names are trimmed and cut, offsets, stored sizes, key sizes and the default
    // primary and text indexes filled in, in place.
    void ValidateTableDefinitions(TTableDefinition& Definition);
    // The field checks: a running record offset from 25; with AssignOffsets each
    // stored field takes it; AllowComputed admits calculated fields.
    void ValidateFieldDefinitions(bool AssignOffsets, std::vector<TFieldDefinition>& Fields,
                                  bool AllowComputed);
    // The index checks of slots 0 (Primary) to the secondary count (Secondary)
    // and of the text index, against Fields.
    void ValidateIndexDefinitions(std::int32_t IndexPageSize,
                                  const std::vector<TFieldDefinition>& Fields,
                                  std::optional<TIndexDefinition>& Primary,
                                  std::vector<TIndexDefinition>& Secondary,
                                  std::optional<TIndexDefinition>& TextIndex);
    // Completes Index from its field list against Fields: the listed field count
    // and the key size (4 more for a non-unique index). 10023 for a field number
    // after the list's end or one Fields lacks, 12292 for a BLOB field, 10026 for a
    // key of 0 bytes or above min(4106, (IndexPageSize - 13) div 3). MessageName
    // names the index in errors.
    void CompleteIndexKey(TIndexDefinition& Index, const std::vector<TFieldDefinition>& Fields,
                          std::int32_t IndexPageSize, const std::string& MessageName) const;
    // The index page size a result table with these definitions needs: 4096, 8192
    // or 16384 by its largest key. Fills each referenced field's stored size.
    std::int32_t ComputeIndexPageSize(std::vector<TFieldDefinition>& Fields,
                                      std::optional<TIndexDefinition>& Primary,
                                      std::vector<TIndexDefinition>& Secondary);
    // Replaces the cursor's field list by Fields, checked (offsets not assigned,
    // calculated fields allowed, at most 1023); each calculated field gets record
    // space after the stored record.
    void SetFieldDefinitions(std::vector<TCursorFieldDef> Fields);
    // Fills each field's origin and gives calculated fields their record space.
    void SetFieldOrigins();

    // The data header of the cursor's table and the password that opens it (empty
    // for a table without encryption): the open table's, else read from the closed
    // data file (12036 for an unknown version or signature; an older version's
    // header converted to the current form; 10498 when an encrypted table's
    // password is not to be had).
    std::array<std::uint8_t, kTableHeaderSize> ReadDataHeader(std::string& Password);

    // The checks every maintenance operation starts with.
    // Commits a transaction active on the database with a flush (not for a
    // statement result that is no source table).
    void CommitBeforeMaintenance();
    void CheckTableClosed() const;  // 10031 while open
    void CheckExclusive() const;    // 10253 unless Exclusive
    void CheckWritable() const;     // 11013 when ReadOnly

    // Thin layers over the directory and the shared table.
    // Turns the closed table's files into its backup files.
    void RenameToBackup();
    // Moves the closed table's files into Target under NewName.
    void MoveTableTo(TDataDirectory& Target, std::string_view NewName);
    void BackupIndexFile(std::string_view TargetPath) { Table->BackupIndexFile(TargetPath); }
    void EndIndexBackup(std::string_view TargetPath, bool Succeeded, bool DeleteBackup) {
        Table->EndIndexBackup(TargetPath, Succeeded, DeleteBackup);
    }
    void EmptyIndexFile() { Table->EmptyIndexFile(); }
    void SetTableAttributes(TLocaleID Locale, std::uint16_t UserMajorVersion,
                            std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                            std::int32_t IndexPageSize, std::string_view Description,
                            bool Encrypted, std::string_view Password,
                            std::uint16_t UserMinorVersion) {
        Table->SetTableAttributes(Locale, UserMajorVersion, LastAutoIncValue, BlobBlockSize,
                                  IndexPageSize, Description, Encrypted, Password,
                                  UserMinorVersion);
    }
    // Copies of the open table's index and BLOB headers; nothing (zeros) when closed.
    std::array<std::uint8_t, kTableHeaderSize> GetIndexHeader() const;
    std::array<std::uint8_t, kTableHeaderSize> GetBlobHeader() const;

    // =====================================================================
    // Optimizing, copying and emptying tables (cursor_table_rewrite.cpp)

    // Rewrites the closed table in the order of index IndexName (empty: the primary
    // index; 10022 when unknown) through a copy under a temporary name, which then
    // takes the table's place: the old files become the backup files, or go with
    // NoBackup. RecordIDs, record hashes, auto-increment values and every
    // definition and attribute stay. Needs the cursor closed (10031), exclusive
    // (10253) and writable (11013). Answers the records written. A failure before
    // the files move leaves the table untouched and removes the copy.
    std::int32_t OptimizeTable(std::string_view IndexName, bool NoBackup, bool ProgressEventWanted);
    // Writes what the open cursor sees (its index order, range and filters; its
    // visible fields, calculated values stored) into table DestinationTable of the
    // database DestinationDatabase (empty: the cursor's; "Memory"; else a folder),
    // replacing a table of that name. With CopyIndexes every index whose key fields
    // are all in the copy comes along, the first taking the primary slot when it is
    // unique; without, the copy gets the default primary index. Records keep their
    // RecordIDs. The table's shared lock is held meanwhile unless exclusive.
    void CopyTable(std::string_view DestinationDatabase, std::string_view DestinationTable,
                   bool CopyIndexes, bool ProgressEventWanted);
    // Writes the BLOB of field FromField of Source (a record of this cursor) whole
    // into field IntoField of Record (a record of Target), as a temporary open BLOB
    // that Target's next record change writes.
    void CopyBlobInto(std::int16_t FromField, std::uint8_t* Source, TDataCursor& Target,
                      std::int16_t IntoField, std::uint8_t* Record);
    // Removes every record of the open table, keeping its definitions and
    // text-index parameters; the next record appended takes slot 1. Needs
    // exclusive (10253) and writable (11013) access; the cursor stands before the
    // first record.
    void EmptyTable();

    // =====================================================================
    // Verification and repair (cursor_table_repair.cpp)

    // Reads the whole closed table (exclusive; writable for a repair) and logs every
    // inconsistency to the log event, one line each: the headers, each slot's
    // RecordID, hash, BLOB chains and index keys, the index trees, the text-index
    // parameters and the header counters. A repair (VerifyOnly clear) first copies
    // the table's files to its backup files (not in the in-memory database, nor with
    // RelabelBlocks), mends what it finds and rebuilds every index when any did not
    // match (always with ForceIndexRebuild, which verification reports as invalid
    // indexes); a record whose unique key repeats another's is then deleted.
    // RelabelBlocks (the upgrade) stamps BLOB blocks with their record's BLOB
    // number. Progress goes to the stepped-progress event. True when nothing was
    // wrong. An error inside one slot is logged and the run goes on. The event flags
    // only travel to a server.
    bool RepairTable(bool VerifyOnly, bool RelabelBlocks, bool ProgressEventWanted,
                     bool LogEventWanted, bool ForceIndexRebuild);
    // Checks the chain of the BLOB whose first block is FirstBlock (a live record's
    // field: BLOB number, physical record number and RecordID for the log lines):
    // block numbers, lengths, links and total size. A repair mends or cuts the
    // chain and may clear FirstBlock. True when the chain is sound.
    bool VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock, std::int32_t BlobNumber,
                         std::int32_t Slot, std::int32_t RecordID, bool RelabelBlocks);
    // Refills Copy, a local copy of this cursor's records, through a table stream
    // that keeps each record's link, RecordID and hash.
    void RefreshCopyCursor(TDataCursor& Copy);
    // The current date and time for log lines: the short date format, a blank and
    // the long time format.
    static std::string LogTimeText();

    // =====================================================================
    // Upgrading tables of older versions (cursor_table_upgrade.cpp)

    // Converts the closed table, written by an older table version (1.00 to 3.00),
    // into the current version 4.00: new data, index and BLOB files are written as
    // a table of another name, completed by a repair with a forced index rebuild,
    // and put in the place of the old ones as one change; the old files stay beside
    // them under the upgrade extensions. Needs the cursor closed (10031), exclusive
    // (10253) and writable (11013); an encrypted table's password (10498). A table
    // at the current or a newer version gets a log line and is left as it is. A
    // damaged old file raises 8961 (header), 8962 (records), 8963 (BLOB blocks) or
    // 8965 (text-index parameter pages); a record too large for the current format
    // 9477, a BLOB block size it can't keep (not a multiple of 8) 9498. On failure
    // the old files are the table's, unchanged. Progress and log lines go to the
    // stepped-progress and log events, which are cleared at the end of a successful
    // upgrade; the flags only travel to a server.
    void UpgradeTable(bool ProgressEventWanted, bool LogEventWanted);
    // The default, minimum or maximum text of a field of type FieldType of an older
    // table (versions 1.00 to 2.00), written in the process-wide regional formats
    // (switched to the table's locale by the caller), in the canonical form: DATE,
    // TIME and NOW become CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP as the
    // type allows, dates, times, floats and currency values their canonical texts.
    // Empty texts, the texts of String, Boolean, integer and byte fields, and texts
    // that don't read stay as they are.
    static std::string ConvertOldValueText(std::string_view Text, std::uint8_t FieldType);

    // Altering tables (cursor_table_alter.cpp)

    // Gives the closed table the attributes, fields, indexes and text index of
    // Definition, keeping its records. Definition is checked and completed in place
    // as for CreateTable (its errors apply, before anything changes);
    // LastAutoIncValue -1 keeps the table's. A field continues the table's field of
    // the same number, whatever its name and position; a number the table lacks is a
    // new field (its default in every record), a field of the table whose number
    // Definition lacks is dropped. TextParams: no stop words (none, or an empty
    // list) and an empty character set keep the table's.
    //
    // The cheapest way is taken: a changed encryption, password, page or block size,
    // locale, field count or stored field (CompareFieldDefinitions, position by
    // position) rebuilds the table through a new one that then takes its place (the
    // old files become the backup files, or go with NoBackup or in memory), and
    // Definition is renumbered as that table holds it (RenumberDefinitions);
    // otherwise changed indexes (IndexDefinitionChanged) or text-index parameters
    // rebuild those indexes in place (the index file's copy becomes its backup file,
    // or goes with NoBackup or in memory); otherwise only definitions and attributes
    // are written. Progress goes to the progress event, ending with 100.
    //
    // A value or record that can't be carried over is put to the data-loss event:
    // a dropped field (for every record) or a value that doesn't convert (the field
    // keeps its new default), a record a new unique index refuses (left out, or
    // deleted), a record that breaks a constraint or fails otherwise in a rebuilt
    // table (left out). A stop leaves the table as it was. Without an event dropped
    // fields and failed conversions go on, but any record that would be lost fails
    // the alter with its error, the table as it was; a record of an index rebuild
    // that fails for another reason always does. Needs the cursor closed (10031),
    // exclusive (10253) and writable (11013). The event flags only travel to a
    // server.
    void AlterTable(TTableDefinition& Definition, const TTextIndexParams& TextParams, bool NoBackup,
                    bool ProgressEventWanted, bool DataLossEventWanted);
    // Whether New stores or checks its field differently from Current: number,
    // type, stored size or decimals, required flag, character case, compression,
    // the minimum, maximum or default text (without regard to case), or an Integer
    // without subtype becoming auto-increment. Names, descriptions and other subtype
    // changes don't count.
    static bool CompareFieldDefinitions(const TFieldDefinition& Current,
                                        const TFieldDefinition& New);
    // Whether index New keys the records differently from the open table's index
    // Current: key size, key field count, case, uniqueness or compression, or per
    // key field its number, its descending flag or its field (the table's definition
    // against NewFields', CompareFieldDefinitions). 9985 for a key field of New that
    // is neither RecordID, RecordHash nor one of NewFields.
    bool IndexDefinitionChanged(const TIndexDefinition& Current, const TIndexDefinition& New,
                                const std::vector<TFieldDefinition>& NewFields) const;
    // Numbers Definition's fields 1 to n in their order, each key field of its
    // indexes (primary, secondary, text) following its field.
    static void RenumberDefinitions(TTableDefinition& Definition);

    // =====================================================================
    // Locks, flushing and table state (cursor_locks.cpp). The locks do nothing for
    // exclusive and read-only-file cursors, except the semaphores.

    // Locks record Slot (0: the current record's slot) and resyncs when the table
    // changed. A read lock the table takes on the way is released by the
    // operation's EndRead. 10258 when the record can't be locked.
    void LockRecord(std::int32_t Slot);
    // 10242 when the record is not locked; inside a transaction the unlock waits
    // for its end.
    void UnlockRecord(std::int32_t Slot);
    // The whole table (10241); resyncs when the table changed. UnlockTable 10242.
    void LockTable();
    void UnlockTable();
    // The table's write lock in the lock file (10227; unlock 10228); resyncs when
    // the table changed.
    void WriteLockTable();
    void WriteUnlockTable();
    // The strict branch of BeginRead: the read lock (10225), then a resync when the
    // table changed.
    void ReadLockAndResync();
    // Semaphores 1 to 1024 of the table, for every cursor: false out of range, when
    // taken (lock) or not held (unlock).
    bool LockSemaphore(std::int32_t Semaphore);
    bool UnlockSemaphore(std::int32_t Semaphore);

    // Writes the table's dirty buffers and changed headers, raising the change
    // counters of the flagged files; an exclusive cursor without Force only flags
    // the headers (its table writes at close). Ends with a new snapshot, so the
    // cursor's own change is not taken for another user's.
    void FlushBuffers(bool Force, bool TrimCaches, bool BlobChanged, bool IndexChanged,
                      bool DataChanged);
    // Asks the operating system to write the table's files to disk.
    void FlushOSBuffers();
    // Drops the table's cached buffers unwritten; as asked trims the caches,
    // re-reads the headers and reloads the index definitions.
    void DiscardBuffers(bool Trim, bool RereadHeaders, bool ReloadIndexDefs);

    // Record slots (used and deleted), index pages and BLOB blocks of the table.
    std::int32_t GetPhysicalRecordCount() const;
    std::int32_t GetIndexPageCount() const;
    std::int32_t GetBlobBlockCount() const;
    // The sum of the three files' sizes; 0 when closed.
    std::int64_t GetTableSize();
    // From the open table, or from the data header of a closed one.
    std::string GetDescription();
    TDateTime GetLastUpdated();
    bool IsEncrypted();
    // The table password (a closed table's: the session password that opens it,
    // empty when none).
    std::string GetPassword();

    // =====================================================================
    // Events

    void SetSteppedProgressEvent(TSteppedProgressEvent Event) {
        OnSteppedProgress = std::move(Event);
    }
    void SetLogEvent(TLogEvent Event) { OnLog = std::move(Event); }
    void SetProgressEvent(TProgressEvent Event) { OnProgress = std::move(Event); }
    void SetDataLostEvent(TDataLostEvent Event) { OnDataLost = std::move(Event); }
    // Call the event when set; nothing otherwise.
    void DoSteppedProgress(const std::string& Step, std::int32_t Percent);
    void DoProgress(std::int32_t Percent);
    void DoDataLost(TDataLossCause Cause, const std::string& Context, bool& StopAsking,
                    bool& Continue);

    // =====================================================================
    // The expression language's view of the cursor (TExpressionOwner,
    // TExpressionSourceTable)

    const TExpressionFunction* FindFunction(std::string_view Name) const override;
    std::string GetTableDataExtension() const override;
    std::optional<std::vector<std::uint8_t>> DoCustomFunction(
        const TCustomFunctionCall& Call) override;
    TTextErrorRaiser GetErrorRaiser() const override;
    std::string GetTableName() const override { return TableName; }
    // TEXTSEARCH and TEXTOCCURS of Search in Text, a value of the column ColumnName
    // (text_index.cpp). Each word of Search counts once. TextSearch: true when every
    // search word passes: one ending in '*' when a word of Text begins with what
    // comes before it (a bare '*' matches nothing), any other when it is a stop word
    // or a word of Text; true for a search without words. TextOccurs: the sum of the
    // occurrences in Text of the words that begin with each prefix and of each
    // other search word that is not a stop word.
    bool TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName, std::string_view Text,
                    std::string_view Search) override;
    std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& ColumnName,
                            std::string_view Text, std::string_view Search) override;

    // Raises Code with the cursor's display name and the database's name, and a
    // field and an index name where the message has them; never returns.
    [[noreturn]] void RaiseCursorError(std::uint16_t Code, std::string_view FieldName = {},
                                       std::string_view IndexName = {}) const;

    // Statistics of read-ahead decisions: how many were asked, and the records
    // they read ahead in all.
    std::int32_t ReadAheadDecisions = 0;
    std::int32_t ReadAheadRecords = 0;
    // The walk in record-number order: the slot its last run ended at and in which
    // direction (0: none yet), and the longest run it may read next.
    std::int32_t WalkRunEnd = 0;
    // The slots ReadLeafRecordsAhead reads (kept to spare an allocation per leaf);
    // its last run: the leaf page, the entry it ended at, whether that was the
    // leaf's last in its direction, the direction and the run's length (0: none).
    std::vector<std::int32_t> LeafAheadSlots;
    bool StepReading = false;  // StepAndRead reads the record of a step
    // A block read of a table larger than its cache: the slots it reads in runs
    // past the cache (see ReadSlotImage), the run's first slot, its slots, the bytes
    // of each and its bytes.
    // BlockRecordsLeft: the records the block read still wants; its runs end at
    // the last of them (0 outside a block read).
    bool BlockReading = false;
    // A join range's tested block read: the records of a range lie apart in the
    // file and are read once each, so a record read alone goes past the cache too.
    bool RangeReading = false;
    std::int32_t BlockRecordsLeft = 0;
    std::int32_t BlockRunFirst = 0;
    std::int32_t BlockRunCount = 0;
    std::size_t BlockRunElementSize = 0;
    std::vector<std::uint8_t> BlockRunBytes;
    std::int32_t LeafAheadPage = 0;
    std::int32_t LeafAheadEnd = 0;
    bool LeafAheadReachedEnd = false;
    bool LeafAheadForward = true;
    std::int32_t LeafAheadRun = 0;
    int WalkRunDirection = 0;
    std::int32_t WalkRunLimit = 0;
    // Records per remote next/prior request; 1 at creation.
    std::int32_t RemoteReadAhead = 1;

    // =====================================================================
    // Remote cursors (cursor_remote.cpp). In a remote session every operation is a
    // numbered request to the server's mirror cursor: the operation's items are
    // sent under the session's request lock, the server's callbacks on the way are
    // served (callback filter, progress, stepped progress, log, data lost, record
    // error) and the reply's items are copied into the cursor.

    // The server's handle of the mirror cursor; 0 before it has one.
    std::int32_t GetRemoteHandle() const { return RemoteHandle; }
    // The request code in the header of the last request that changed the cursor's
    // position on the server (the flushes, unlocks, semaphores, BLOB, filter-adding
    // and callback requests leave it as it was); 0 before the first.
    std::uint16_t GetKeptRequestCode() const;
    // A record error the server reports while it loads a stream: the error, the
    // record and the second record it carries, its int32 and flag bytes (the
    // second 0 from servers before 41900). Action (0 on entry) is the answer.
    using TRecordErrorEvent = std::function<void(
        const EVOVIDAEngineError& Error, const std::uint8_t* Record, const std::uint8_t* Other,
        std::int32_t Value, std::uint8_t Flag, std::uint8_t Extra, std::uint8_t& Action)>;
    void SetRecordErrorEvent(TRecordErrorEvent Event) { OnRecordError = std::move(Event); }

    // A statement's result cursor, from the reply at hand (the caller holds the
    // request lock): RemoteHandle, the table name, then Exclusive, Temporary,
    // StatementResult and SourceTable.
    void ReadCursorReply();
    // The result's fields from the reply at hand: an int16 count (at most 1,023:
    // 9492), each 768-byte definition and, for a calculated one, its expression as
    // an int32 length and a tree buffer (old node kinds from servers up to 40500).
    // A damaged tree raises 15002. They become the cursor's field definitions.
    void ReadComputedFieldsReply();
    // A statement's result cursor after the statement ran again, from the reply at
    // hand: its BLOB buffers freed, its filters dropped and its cached record block
    // and kept request forgotten (nothing is sent), then its position read.
    void ReadStatementPositionReply();

    // Keeps the open table's record cache at most Bytes (TDataFile::SetBufferLimit),
    // for a statement's result in the in-memory database; nothing for a remote table.
    void LimitRecordCache(std::int32_t Bytes);
    // Appends Count records (side by side, GetRecordBufferSize() bytes apart) as
    // AppendRecord(Record, false, false, true, true, ComputeHash) does one by one,
    // each record getting its slot's link. Inside a bulk append (BeginBulkAppend)
    // with KeepRecordID set, on a local table without triggers, journal,
    // transaction, BLOB fields, text index, auto-increment fields, constraints,
    // enciphered records or free slots, the slots go to the data file in runs past
    // the record cache (TDataFile::AppendSlots); any other table takes the records
    // through AppendRecord. PrimaryKeys, when given, holds the records' primary index
    // keys (GetKeySize() bytes apart, in the records' order), taken instead of built
    // again when the primary keys fill the leaves (BulkKeysInPrimaryOrder).
    void AppendRecordRun(std::uint8_t* Records, std::int32_t Count, bool ComputeHash,
                         const std::uint8_t* PrimaryKeys = nullptr);
    // Whether the active index's keys sort as their bytes do (no descending field,
    // no string under a locale's order): CompareKeys then agrees with a comparison
    // of the keys' bytes.
    bool KeysSortAsBytes() const;
    // A comparison of two whole keys of the active index (not record-number or text
    // order) that agrees with CompareKeys, by their bytes where KeysSortAsBytes
    // allows it; it keeps its own copy of the key's fields, so it holds after the
    // active index changes.
    std::function<int(const std::uint8_t* A, const std::uint8_t* B)> ActiveKeyCompare() const;

    // Starts appends that gather the keys of the primary and secondary indexes and
    // write each tree once at EndBulkAppend, for a local table whose indexes are all
    // empty (appends that skip the unique probe only). False, with nothing started,
    // when an index holds keys or the table is remote.
    bool BeginBulkAppend();
    // Tells a bulk append that about Count records will come: the room for their
    // keys is set aside at once.
    void ExpectBulkRecords(std::int64_t Count);
    // Tells a bulk append, before its first record, that its records come in the
    // primary index's order: their primary keys fill the tree's leaves as they come
    // (EndBulkAppend adds the levels above) instead of going through a sorter. A key
    // that sorts before the one appended last raises 8965. KeysCompared: the caller
    // compared each key with the one before already (a statement's result writer,
    // which sorts the rows that come out of order); the leaves then take the keys
    // without a compare of their own, and repeats are not looked for, so that such
    // an append ends with EndBulkAppend only.
    void BulkKeysInPrimaryOrder(bool KeysCompared = false);
    // Writes the index trees from the keys of the appends since BeginBulkAppend.
    void EndBulkAppend();
    // EndBulkAppend for appends that skipped the unique probes: false, the trees
    // left unfinished (the caller drops the table), when a unique index got a key
    // twice.
    bool EndBulkAppendWithoutDuplicates();
    // Drops the gathered keys (the records appended stay without them).
    void CancelBulkAppend() noexcept;
    // After a failed append: writes the keys of the records that went in, or, when
    // that fails too, drops them.
    void EndBulkAppendAfterFailure() noexcept;
    // Whether appends gather their keys for a bulk build (BeginBulkAppend, or an
    // import or stream load into an empty table).
    bool IsBulkAppending() const { return !BulkIndexKeys.empty(); }

  private:
    friend class TFilter;  // builds its bitmap from the cursor's indexes and records
    class TIndexSwitch;
    // Where an insert of Key into index Index goes: the root page then and, from
    // the root down, the insert point on each level's page (Index none: no path).
    struct TInsertPath {
        std::uint8_t Index = kNoActiveIndex;
        std::int32_t Root = 0;
        std::int32_t Levels = 0;
        std::array<std::int32_t, kMaxDescentLevels + 1> Points{};
        TKeyBuffer Key{};
    };
    // One flag per index slot (0 primary, 1-30 secondary, 31 text index).
    using TIndexSlotFlags = std::array<bool, kIndexSlotCount>;
    // Keys of the active index from Low to High, both included but for a strict
    // bound, which leaves out the key equal to it.
    struct TKeyRange {
        TKeyBuffer Low{};
        TKeyBuffer High{};
        bool LowExclusive = false;
        bool HighExclusive = false;
    };

    // --- data_cursor.cpp
    // Copies the table's field definitions and sets the field flags and origins.
    void LoadFieldDefinitions();
    // The origin texts of field Field of this table.
    void FillFieldOrigin(TCursorFieldDef& Field) const;
    // A data file object holding a closed table's data header, for its getters.
    std::unique_ptr<TDataFile> ClosedDataHeader();
    // The slot whose layout work pages take: the active index, 0 in record order.
    std::int32_t ActiveIndexSlot() const;
    // Takes up the table this cursor just opened or made (local): its flags and
    // definitions, the work buffers, index 0 active (255 for a source table) and
    // the position before the first record.
    void TakeOpenTable();
    // Frees the work buffers and resets the position state.
    void FreeOpenState();
    // Sizes the four work records to the cursor's record size.
    void AllocateWorkRecords();

    // --- cursor_filters.cpp
    void RateFilter(TFilter& Filter, bool EstimateCosts);
    // The list position of Filter, -1 when it is none of the cursor's.
    std::int32_t FindFilter(const TFilter* Filter) const;
    // CountFilteredRecords for one record whose bits alone changed: its bit of the
    // filter bitmap recombined and the visible records counted.
    void RecombineFilterBit(std::int32_t RecordNumber);
    // ActivateFilter (Active) and DeactivateFilter.
    void SetFilterActive(TFilter* Filter, bool Active);
    void RefoldDerivedConstants(TExpToken* Node, TLocaleID Locale,
                                TExpressionFieldCallback ColumnValueFunction,
                                TExpressionOwner* Context);
    bool AnyFilterActive() const;
    // Builds an active filter's bitmap over its candidates (BuildFilterBitmap's
    // steps after the range's bitmap); a build that fails leaves it empty.
    void BuildActiveFilter(TFilter& Filter);
    // FilterBitmap (and RangeBitmap while a range is set) sized to the record slots.
    void SizeFilterBitmaps();
    // The slots in use into LiveBitmap: from the header's counts when no slot is
    // free, from the deleted-record chain when a few are, else by reading the slots.
    void BuildLiveBitmap();
    // Clears the bits of the slots of the deleted-record chain in Bitmap (sized to
    // the slots, all set); false, Bitmap undefined, when the chain does not hold
    // exactly the slots that the header's counts leave free (a damaged chain).
    bool ClearDeletedChain(TRecordsBitmap& Bitmap);
    // Copies record slot Slot into Record (the record buffer size), reading ahead in
    // Direction; false when the read found the table changed (the slot was read
    // again after that).
    bool ReadSlotImage(std::int32_t Slot, int Direction, std::uint8_t* Record);
    // Reads into the cache the records of the current leaf's next entries (Forward)
    // or those before: a few at first, twice as many each time the walk goes on
    // where the last run ended, a quarter of the data cache at most; during a read
    // whose miss took the read lock.
    void ReadLeafRecordsAhead(bool Forward);
    // During a block read that holds the table (its read lock, or exclusive use) of a
    // table whose records outgrow the data cache, or of one in the in-memory database:
    // copies slot Slot into Record from a run read past the cache, reading the run
    // first where the read-ahead decision asks for more than the slot; false (nothing
    // copied) where the cache holds the slot or the decision reads it alone (outside a
    // range's tested read). Caching such a walk would only push out record after
    // record.
    bool ReadSlotPastCache(std::int32_t Slot, int Direction, std::uint8_t* Record);
    // Copies a slot's buffer into Record, zero-filled to the record buffer size, its
    // link the slot number unless it is deleted.
    void CopyRecordImage(const TRecord& Buffer, std::int32_t Slot, std::uint8_t* Record) const;
    // The count of visible records from FilterBitmap: at most the table's records
    // with a range; the table's record count when no filter is active in index order.
    void CountVisibleRecords(bool AnyFilterActive);
    // After a change of the filter list: the count, the key list and the position.
    void ShowFilteredRecords();
    bool TestFilter(TFilter& Filter, const std::uint8_t* Record, std::int32_t RecordNumber);
    // Whether Record's key lies inside the range.
    bool KeyInRange(const std::uint8_t* Record) const;
    // Clears the record's bit in the range's and the active filters' bitmaps.
    void ClearFilterBits(std::int32_t RecordNumber);
    // The key list serves the active index.
    bool FilterKeyListInUse() const;
    std::function<int(const std::uint8_t*, const std::uint8_t*)> KeyListOrder() const;
    // Stands on key list entry Entry by an exact search of the index; the empty
    // position when the index no longer holds its key.
    bool PositionOnKeyListEntry(std::int32_t Entry);
    // Stands on list entry Entry, or on the first (last) one with Bof (Eof) set for
    // an entry before (after) the list; false as PositionOnKeyListEntry.
    bool PositionNearKeyListEntry(std::int32_t Entry);
    // The list entry of the current key; one the list no longer holds counts as
    // lying just before (Forward) or at the entry that follows it.
    std::int32_t CurrentKeyListPlace(bool Forward) const;

    // --- cursor_filter_build.cpp
    // The index for a field (SelectIndexForField's choice): its slot, -1 for none.
    std::int32_t ChooseIndexForField(std::int32_t FieldNumber, bool CaseInsensitive) const;
    // The table field an operand of a comparison stands for: a column, or with
    // CaseFlag an UPPER or LOWER of one; nullptr otherwise and for BLOBs.
    const TFieldDefinition* KeyColumnField(const TExpToken* Operand, bool CaseFlag) const;
    // Whether Constant is a constant whose key is the value the evaluator compares.
    static bool ConstantFitsKey(const TFieldDefinition& Field, const TExpToken* Constant);
    // The key of Constant in Field (the active index's first key field): null flag
    // and value, the rest zero; all zero for NULL.
    void BuildConstantKey(const TFieldDefinition& Field, const TExpToken& Constant,
                          std::uint8_t* Key) const;
    // The keys of the active index a comparison of Field with Constant selects
    // (SecondHalf: a half of <> or NOT BETWEEN, which keeps NULLs).
    TKeyRange ComparisonRange(std::uint8_t Operator, const TFieldDefinition& Field,
                              std::uint32_t PartialLength, const TExpToken& Constant,
                              bool SecondHalf) const;
    // Sets the record of each key of Range.
    void ScanRange(const TKeyRange& Range, TRecordsBitmap& Bitmap);
    // Whether the keys from a prefix's low to its high fill are exactly the values
    // that begin with it: not for strings under a locale's order.
    bool PrefixRangeIsExact(const TFieldDefinition& Field) const;
    // The bytes reading Count keys of the active index costs.
    std::int64_t IndexCost(std::int32_t Count) const;
    // Whether Call is TEXTSEARCH of a constant in a column of the text index.
    bool IsTextSearchOfIndexedColumn(const TExpToken* Call) const;
    // The index choice's case flag for a comparison Node with column operand Operand.
    static bool ComparisonCaseFlag(const TExpToken* Node, const TExpToken* Operand);
    // Node rated 0, with the estimates of a scan of every record slot.
    void RateUnoptimized(TExpToken* Node) const;
    void RateNode(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes);
    void RateAnd(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes);
    void RateComparison(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes);
    void RateListPredicate(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes);
    static TExpToken* ChooseBetterConjunct(TExpToken* A, TExpToken* B, bool Estimate);
    // Gives Node and the AND nodes below it their parent and depth; the best
    // condition that is no AND.
    TExpToken* FindBestConjunct(TExpToken* Node, TExpToken* Parent, std::int32_t Depth,
                                bool Estimate);
    // The records of a comparison (Operator) of Column with Constant from the index
    // for Column's field; CaseInsensitive picks the index, CaseFlag admits UPPER or
    // LOWER of a column. False, Bitmap untouched, when no index serves.
    bool ComparisonBitmap(TRecordsBitmap& Bitmap, std::uint8_t Operator,
                          std::uint32_t PartialLength, const TExpToken& Constant,
                          const TExpToken& Column, bool CaseInsensitive, bool CaseFlag);
    // The records whose keys in one index start with the constants of several
    // Equalities (column = constant on whole-number or date columns): one range
    // of the index whose leading fields the most of them name, at least two.
    // Equalities keeps those the range did not decide. False, nothing changed,
    // when no index leads with two such fields.
    bool EqualityPrefixBitmap(TRecordsBitmap& Bitmap, std::vector<const TExpToken*>& Equalities);
    // BETWEEN or NOT BETWEEN (Operator) of Column with Low and High.
    bool BetweenBitmap(TRecordsBitmap& Bitmap, std::uint8_t Operator, const TExpToken& High,
                       const TExpToken& Low, const TExpToken& Column);
    // Reads the records of Bitmap (every slot, all bits set first, when Full) by
    // number and runs Test on each live one; deleted ones lose their bits.
    void WalkFilterRecords(TRecordsBitmap& Bitmap, bool Full,
                           const std::function<void(std::int32_t, const std::uint8_t*)>& Test);

    // --- index_tree_search.cpp
    // The end of a binary search of a page: the equal entry (0 when none) and the
    // last entry sorting before the key (0 when none).
    struct TPageProbe {
        std::int32_t Equal;
        std::int32_t Below;
    };
    // The binary search of Page for Key over the key size; 8965 for a page
    // without entries.
    TPageProbe ProbePage(const TPage& Page, const std::uint8_t* Key) const;
    // Pins page Number of the active index into Page, starting over while a read
    // finds the table changed (the tree changes and checks run where none can).
    // 8965 for a number outside the file and for a page of another type than a
    // root (Root) or a node or leaf (not Root).
    void PinTreePage(TPinnedIndexPage& Page, std::int32_t Number, bool Root);
    // Moves Page to the child of its entry Entry for a search, counting Depth
    // (8965 beyond 64 levels and for a child that is not a node or leaf). False
    // when the read found the table changed.
    bool PinChildPage(TPinnedIndexPage& Page, std::int32_t Entry, std::int32_t& Depth);
    // KeyExists for an insert to come: when the active index holds no key equal to
    // Key, Path receives the insert point InsertKey would choose at each level.
    bool ProbeInsertPath(const std::uint8_t* Key, TInsertPath& Path);
    // KeyExists and FindIndexEntry: descends for an equal leaf entry, whose record
    // number goes to RecordNumber; with CheckNodeKeys every node entry on the way
    // must hold its child's first key.
    bool FindLeafEntry(const std::uint8_t* Key, bool CheckNodeKeys, std::int32_t& RecordNumber);
    // One bound of ComputeRangeBounds: the position of the first key not below Key
    // (Start) or of the last one not above it, 0 when none. False when a read
    // found the table changed. With EndKey (a start bound's search) EndBound gets the
    // end bound as well when the start's leaf shows it: the last key not above
    // EndKey followed on that leaf by one above it; else EndBound is left alone.
    bool FindRangeBound(const std::uint8_t* Key, bool Start, std::int32_t& Bound,
                        const std::uint8_t* EndKey = nullptr, std::int32_t* EndBound = nullptr);
    // The records' keys of a run of record slots that a walk over the leaves
    // matches the index's entries against.
    struct TKeyMatch {
        std::int32_t FirstSlot = 1;  // the slots First..Last
        std::int32_t LastSlot = 0;
        const std::uint8_t* Keys = nullptr;  // KeySize bytes a slot, from FirstSlot
        std::int32_t KeySize = 0;
        const std::vector<bool>* Expected = nullptr;  // by slot: the record must be indexed
        std::vector<bool> Found;                      // by slot from FirstSlot
        std::int64_t Matched = 0;                     // entries that met their record's key
    };
    // What VerifyIndexTree carries down the tree.
    struct TTreeCheck {
        std::int32_t LeafDepth = 0;        // depth of the first leaf met; 0 before
        std::int32_t PhysicalRecords = 0;  // the highest record number allowed
        bool Counted = true;               // the index keeps key counts
        TKeyMatch* Match = nullptr;        // entries to match against records, or none
    };
    // VerifyIndexTree that also matches each leaf entry, in key order, against
    // Match's record keys: an entry meets its record when the slot it points to is
    // in Match's run, expected, and its key equals the record's key.
    bool VerifyIndexKeys(std::int32_t PageNumber, std::int64_t ExpectedCount, TKeyMatch& Match);
    // Marks in Match the entries of Leaf that meet their record's key.
    void MatchLeafEntries(const TPage& Leaf, TKeyMatch& Match) const;
    bool VerifySubtree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                       const std::uint8_t* UpperKey, std::int64_t ExpectedCount, std::int32_t Depth,
                       TTreeCheck& Check);

    // --- index_tree_changes.cpp
    // The steps of AddKey and RemoveKey.
    void InsertKey(const std::uint8_t* Key, std::int32_t RecordNumber);
    // InsertKey along Path, with no search on the way down, when Path was taken
    // for the active index and Key while its root was the root now; else InsertKey.
    // Path stays sound only while the tree is unchanged: an append takes it in its
    // unique check under the write lock and inserts before any other change.
    void InsertKeyAlong(const std::uint8_t* Key, std::int32_t RecordNumber,
                        const TInsertPath& Path);
    // Inserts an entry (Key, Pointer, Count) into Page after the position recorded
    // at the current level, then propagates a new first key and splits an overfull
    // page up the path.
    void InsertPageEntry(TPinnedIndexPage& Page, const std::uint8_t* Key, std::int32_t Pointer,
                         std::int32_t Count);
    // Moves the last n div 2 entries of the full Page into the empty NewPage,
    // linked in to its right (compressed leaves evened out by packed size).
    void SplitPage(TPage& Page, TPage& NewPage);
    // While the entry recorded at the current level is the first of its page,
    // overwrites the parent's entry for that page with Key, climbing; the level is
    // restored afterwards.
    void PropagateFirstKey(const std::uint8_t* Key);
    void DeleteKey(const std::uint8_t* Key);
    // Removes the entry recorded at the current level from Page and deals with
    // what that leaves: a new first key, an empty page, an under-full node.
    void DeletePageEntry(TPinnedIndexPage& Page);
    // Frees the empty Page (a root leaf empties the tree) and deletes its entry in
    // the parent.
    void RemoveEmptyPage(TPinnedIndexPage& Page);
    // An under-full non-root node: merged with or evened out against its partner
    // under the same parent.
    void HandleNodeUnderflow(TPinnedIndexPage& Page);
    void MergeIntoPrior(TPage& Node, TPage& Prior);
    void MergeIntoNext(TPage& Node, TPage& Next);
    void RedistributeWithPrior(TPage& Node, TPage& Prior);
    void RedistributeWithNext(TPage& Node, TPage& Next);
    // Joins Page's prior and next pages to each other.
    void UnlinkPage(const TPage& Page);
    // Moves Page down to the child of its entry Entry, one level deeper on the
    // descent path.
    void StepDown(TPinnedIndexPage& Page, std::int32_t Entry);
    // Puts the page Page holds on the free page chain.
    void FreePinnedPage(TPinnedIndexPage& Page);

    // --- index_bulk_build.cpp
    // A sorter of the active index's keys (an index of the table, neither the text
    // index nor record-number order), each with its 4-byte record number as the
    // row: in the index's order, keys that tie in the order they were added. Its
    // memory is the engine's MaxIndexBuildBufferSize; runs beyond it go to a file of
    // the session's private folder. The order stays the index's when the active
    // index changes.
    std::unique_ptr<TRowSorter> NewIndexKeySorter() const;
    // Adds the key of Record for RecordNumber to Sorter (the active index's).
    void AddSortedKey(TRowSorter& Sorter, const std::uint8_t* Record,
                      std::int32_t RecordNumber) const;
    // Writes the active index's tree, which must be empty (else 8965), from the
    // keys of Sorter in one pass: leaves filled left to right, then each level of
    // nodes once, in the page format of the record-by-record inserts. With
    // OnDuplicate and a unique index, a key equal to the one before is not written
    // and OnDuplicate gets its record number; a false answer stops the build,
    // leaving the pages written so far unreferenced (the caller puts the index file
    // back). The record numbers in Leave (sorted) are left out. Answers false when
    // stopped.
    bool WriteSortedIndex(TRowSorter& Sorter,
                          const std::function<bool(std::int32_t)>& OnDuplicate = {},
                          const std::vector<std::int32_t>* Leave = nullptr);
    // Adds the active index's key of each live record to Sorter, walking the slots
    // in order and reporting to Progress when given; the number of live records.
    std::int32_t SortLiveRecordKeys(TRowSorter& Sorter, TProgressSteps* Progress);
    // Walks the record slots once and adds the key of each live record in each
    // index of Slots to a new sorter of that index (Sorters, in the order of
    // Slots), reporting progress. A record whose keys can't be built raises, or,
    // with Failed, goes to Failed inside the handler of its error (the keys added
    // before stay) and the walk goes on. The active index is the last of Slots after.
    void GatherIndexKeys(const std::vector<std::uint8_t>& Slots,
                         std::vector<std::unique_ptr<TRowSorter>>& Sorters,
                         TProgressSteps& Progress,
                         const std::function<void(std::int32_t, const std::uint8_t*)>& Failed = {});
    // Takes the rows of Sorter (the active index's, a unique one) and puts each run
    // of equal keys into a group of Groups' index Index.
    void CollectDuplicateKeys(TRowSorter& Sorter, std::size_t Index,
                              TDuplicateKeyGroups& Groups) const;
    // Writes the empty trees of Slots, two or more of them unique, from the live
    // records' keys, leaving out the records the unique indexes refuse when the
    // records are taken in slot order (duplicate_key_groups.h): Refuse gets each
    // refused slot in slot order with the first unique index holding its key, and
    // Refused (ascending) holds them after. A false answer stops the build before
    // any tree is written (the caller puts the index file back); answers false then.
    // Failed as for GatherIndexKeys.
    bool WriteIndexesRefusingDuplicates(
        const std::vector<std::uint8_t>& Slots, TProgressSteps& Progress,
        const std::function<bool(std::int32_t, std::uint8_t)>& Refuse,
        std::vector<std::int32_t>& Refused,
        const std::function<void(std::int32_t, const std::uint8_t*)>& Failed = {});
    // Appends of this cursor collect the keys of the primary and secondary indexes
    // in sorters instead of inserting them (the text index's words still go in
    // one by one) until EndBulkAppend writes the trees or CancelBulkAppend drops
    // the keys; raises 8965 when an index holds keys. Only for appends into empty
    // indexes that skip the unique probe, or whose probe looks among the keys
    // gathered (TrackBulkUniqueKeys).
    void StartBulkIndexes();
    // Hands the keys of an appended record to the bulk sorters, its primary key to
    // BulkPrimaryTree when that takes them (PrimaryKey when given, else built).
    void AddBulkIndexKeys(TIndexSwitch& Indexes, const std::uint8_t* Record, std::int32_t Slot,
                          const std::uint8_t* PrimaryKey = nullptr);
    // EndBulkAppend, and with RefuseDuplicates EndBulkAppendWithoutDuplicates.
    bool WriteBulkIndexes(bool RefuseDuplicates);
    // The sorters of StartBulkIndexes, by index slot; empty when not collecting.
    // The primary index's is null while BulkPrimaryTree takes its keys.
    std::vector<std::unique_ptr<TRowSorter>> BulkIndexKeys;
    class TIndexTreeWriter;
    // The primary index's tree being written from keys in order
    // (BulkKeysInPrimaryOrder); its leaf stays pinned between keys until a flush.
    std::unique_ptr<TIndexTreeWriter> BulkPrimaryTree;
    // The keys the unique indexes took during a bulk append that probes them
    // (TrackBulkUniqueKeys), by index slot, null for an index that repeats keys;
    // empty when the appends skip the probe.
    std::vector<std::unique_ptr<TBulkKeySet>> BulkUniqueKeys;

    // --- cursor_bulk_import.cpp
    // Starts a bulk append for an import or a stream load when the table is local
    // and empty, nothing of the appends is written for good before their end (an
    // exclusive cursor, or a transaction over the table) and nothing else reads the
    // table meanwhile (no other cursor of it open here, no trigger handler); the
    // unique indexes' keys are then probed in BulkUniqueKeys. False, with nothing
    // started, otherwise.
    bool BeginBulkImport();
    // Makes the unique indexes' probes of the bulk append look in BulkUniqueKeys.
    void TrackBulkUniqueKeys();
    // After an append of a bulk import: when the unique keys have outgrown the
    // engine's index build budget, writes the trees now; the appends that follow
    // insert their keys one by one.
    void KeepBulkImportInBudget();
    // Writes the trees of a bulk import (nothing when none is running); when that
    // fails, drops the table's cache, leaving the table as its last flush left it.
    void EndBulkImport();
    // After a failed import or load: writes the keys of the records that went in,
    // unless a failed write dropped the table's cache (then the keys go).
    void EndBulkImportAfterFailure() noexcept;

    // --- index_management.cpp
    // AddPrimaryIndex and AddSecondaryIndex.
    void AddIndex(TIndexDefinition Definition, bool Primary, bool DropDuplicates,
                  bool DataLossEventWanted, bool ProgressEventWanted);
    // The build of AddIndex, the new index active and empty: the walk over the
    // record slots gathers each live record's key (reporting progress), then the
    // tree is written from the sorted keys; of the records a unique index finds
    // the same key in, the first slot keeps it and each later slot goes to
    // Duplicates (or 9729 rises, as AddIndex says), in slot order. False when the
    // data-loss event stopped the build.
    bool BuildIndexKeys(const std::string& IndexName, bool DropDuplicates,
                        std::vector<std::int32_t>& Duplicates);
    // The blocks of the BLOB fields of the records Images, whole chains checked
    // before anything is freed (8963 for a chain that is not the BLOB's).
    std::vector<std::int32_t> CollectBlobBlocks(
        const std::vector<std::vector<std::uint8_t>>& Images);
    // The end of every index change: no range, Slot active again, filters and
    // range recomputed, before the first record.
    void FinishIndexChange(std::uint8_t Slot);
    // Removes the records in Slots from the table: their keys of every index but
    // those Unkeyed marks (which hold none of them; the text index's words
    // included), their BLOB blocks and their slots. Returns whether BLOB blocks
    // were freed.
    bool RemoveDuplicateRecords(const std::vector<std::int32_t>& Slots,
                                const TIndexSlotFlags& Unkeyed);
    // Makes Slot active again with its definition reloaded (kUnsetActiveIndex
    // leaves no index active).
    void RestoreActiveIndex(std::uint8_t Slot);
    // --- cursor_blobs.cpp
    // The BLOB field FieldNumber (the table's definition with TableDefs); 10753 when
    // it is no BLOB field.
    const TFieldDefinition& GetBlobFieldDef(std::int32_t FieldNumber, bool TableDefs) const;
    // The open buffer a field value names: FindOpenBlob gives nullptr when the value
    // is no handle of an open BLOB of that field, GetOpenBlob raises 10030.
    TBlobBuffer* FindOpenBlob(const TFieldDefinition& Field, const std::uint8_t* Record) const;
    TBlobBuffer& GetOpenBlob(const TFieldDefinition& Field, const std::uint8_t* Record) const;
    // Reads Buffer's BLOB, rereading record slot Slot once when another user rewrote
    // it; FirstBlock and BlobNumber give the field value read and take the one that
    // was finally read.
    void LoadBlobBuffer(TBlobBuffer& Buffer, std::int32_t Slot, std::int32_t RecordID,
                        std::int32_t& FirstBlock, std::int32_t& BlobNumber);
    // Reads the buffer's chain into its contents; true when a block shows that
    // another user rewrote the BLOB (the caller rereads the record). 8711 for a
    // chain shorter than its size, 8963 for a damaged chain, 15002 when it does not
    // decompress.
    bool ReadBlobBlocks(TBlobBuffer& Buffer);
    // Writes the buffer's (compressed) contents over its chain, growing it from the
    // free chain or the file's end and freeing what is left over.
    void WriteBlobBlocks(TBlobBuffer& Buffer);
    // Frees the buffer's chain; its first block becomes 0.
    void FreeBlobBlocks(TBlobBuffer& Buffer);
    // Frees the chain from block First, stamping each block with the buffer's BLOB
    // number; 8963 for a link outside the file or a chain that loops.
    void FreeBlockChain(TBlobBuffer& Buffer, std::int32_t First);
    // Frees the open buffer at list position Index.
    void ReleaseOpenBlob(std::size_t Index);

    // --- cursor_navigation.cpp
    // How a step through the leaves ended.
    enum TStepResult : std::uint8_t {
        srMoved,    // on the next visible entry inside the range
        srNone,     // none that way; the position is as before
        srChanged,  // a read found the table changed by another user
    };
    // A place in the active index.
    struct TLeafPosition {
        std::int32_t Page = 0;         // leaf page number
        std::int32_t Entry = 0;        // entry on it
        std::int32_t Ordinal = 0;      // the entry's logical position
        std::int32_t LeafSteps = 0;    // the leaf crossings counted up to it
        bool LeafStepsForward = true;  // and their direction
    };
    // How a descent chooses its entry at each page.
    enum TDescent : std::uint8_t { dsFirst, dsLast, dsAtOrAfter, dsAtOrBefore };
    // The active index switched for a while: the position's leaf page is set aside
    // and comes back, with entry, ordinal, Bof and Eof, at Restore or destruction.
    // Switches nest: each keeps the page it set aside.
    class TIndexSwitch {
      public:
        TIndexSwitch(TDataCursor& Cursor, std::uint8_t Slot);
        ~TIndexSwitch();
        TIndexSwitch(const TIndexSwitch&) = delete;
        TIndexSwitch& operator=(const TIndexSwitch&) = delete;
        // Makes Slot the active index.
        void Use(std::uint8_t Slot);
        // The remembered index and position again.
        void Restore();

      private:
        TDataCursor& Cursor;
        std::uint8_t Remembered;  // the index active before
        std::int32_t Entry;       // the position before
        std::int32_t Ordinal;
        bool Bof;
        bool Eof;
        bool Swapped = false;         // the position's page is set aside
        std::unique_ptr<TPage> Saved;  // that page meanwhile
    };

    bool HasCurrentEntry() const;
    TLeafPosition SaveLeafPosition() const;
    // Back on a saved position; false when the read found the table changed.
    bool RestoreLeafPosition(const TLeafPosition& Position);
    // Pins leaf page Number (8965 outside the file or for a page that is no leaf);
    // false when the read found the table changed.
    bool PinLeafPage(std::int32_t Number, TPage*& Page);
    // Takes a copy of Leaf as the position, on Entry with ordinal Position, Bof and
    // Eof cleared; the leaf crossings start again from 0.
    void TakeLeaf(const TPage& Leaf, std::int32_t Entry, std::int32_t Position);
    // Counts one crossing from a leaf to its neighbour (Forward: the next one). A
    // walk in one direction from a descent crosses each leaf of a sound chain at
    // most once, so more crossings than the file has pages mean a chain that loops:
    // 8965.
    void CountLeafStep(bool Forward);
    const std::uint8_t* CurrentEntryKey() const;
    // Whether the current entry's record is in the filter bitmap (while filters
    // are active) and its key inside the range.
    bool CurrentEntryVisible() const;
    bool CurrentEntryInRange() const;
    // Whether Key lies past the range's end (Forward) or before its start: false
    // without a range.
    bool KeyPastRange(const std::uint8_t* Key, bool Forward) const;
    // One entry on through the leaves, regardless of range and filters.
    TStepResult StepLeafEntry(bool Forward);
    // One visible entry on inside the range.
    TStepResult StepEntry(bool Forward);
    // One entry on along the current leaf copy, inside the range; false (nothing
    // moved) at the leaf's end or the range's. Filters and changes of the index are
    // the caller's to rule out.
    bool StepOnLeaf(bool Forward);
    // In record-number order: one record on to the neighbouring slot, when the
    // filters let it through; false (nothing moved) otherwise, where the full step
    // looks further. Changes of the table are the caller's to rule out.
    bool StepOnSlot(bool Forward);
    // Descends from the root to a leaf, pinned in Leaf, choosing entries How; Entry
    // and Position (its logical position) the leaf entry reached.
    TRootPageResult DescendToLeaf(TDescent How, const std::uint8_t* Key, TPinnedIndexPage& Leaf,
                                  std::int32_t& Entry, std::int32_t& Position);
    // GoToFirst (First) and GoToLast.
    void GoToEnd(bool First);
    // Reads the current leaf page again; false when it no longer holds keys.
    bool RefreshWorkPage();
    // The filters' record test of the current record.
    bool RecordAccepted();
    // Copies slot Slot into Record (the current record, or a block's) with its
    // calculated fields; false when its read found the table changed by another
    // user (the slot was read again after that).
    bool ReadSlotInto(std::int32_t Slot, int Direction, std::uint8_t* Record);
    // ReadCurrentRecord into Record (the current record, or a block's).
    void ReadPositionInto(int Direction, std::uint8_t* Record);
    // 8709, 8705, 8706 or 0 for the position.
    std::uint16_t PositionStatus() const;
    // The position's status; Buffer gets the current record, or is cleared.
    std::uint16_t CopyCurrentRecord(std::uint8_t* Buffer) const;
    // SetToBegin and SetToEnd inside a running read.
    void PositionBeforeFirst();
    // True when the cursor stands on the first visible entry of its index (of the
    // range, when one is set), as the leaf copy shows it and the index cache still
    // holds it: a walk of the index in record order, no filter active. Going to the
    // first record from there needs no descent and no read.
    bool StandsOnFirstEntry() const;
    void PositionAfterLast();
    // Record-number order: on the first visible slot from Slot on, else the last
    // before it; false (the empty position) when none is visible.
    bool PositionNearSlot(std::int32_t Slot);
    bool PositionOnRecordNumber(std::int32_t N);
    void PositionOnOrdinal(std::int32_t N);
    // The locking part of GetCurrentRecord.
    void ReadForEdit(const std::uint8_t* Buffer);
    // Copies the current record's BLOB Field into a new BLOB of Buffer.
    void CloneBlob(const TCursorFieldDef& Field, std::uint8_t* Buffer);
    // GetNextRecord (Forward) and GetPriorRecord without the copy.
    void StepAndRead(bool Forward);
    // The step of StepAndRead, without the read.
    void Step(bool Forward);
    bool PositionOnBookmark(const std::uint8_t* Bookmark, bool Nearest);
    std::uint16_t ReadBlock(bool Forward, std::int32_t& Count, std::uint8_t* Records,
                            std::uint8_t* Bookmarks);
    // Body inside one read: the table's read lock held for all of it when the
    // cursor takes it itself (a shared, lock-taking table), the caches refreshed
    // first when another user changed the table.
    std::uint16_t InOneReadPeriod(const std::function<std::uint16_t()>& Body);
    // ReadTestedRecordBlock's walk inside its read.
    std::uint16_t ReadTestedBlock(const std::uint8_t* Key, std::int32_t Length,
                                  std::int32_t& Count, std::uint8_t* Records,
                                  const TEntryKeyTest& Test);
    // Position (when given), then ReadBlock, inside one read.
    std::uint16_t ReadBlockFrom(const std::function<void()>& Position, bool Forward,
                                std::int32_t& Count, std::uint8_t* Records,
                                std::uint8_t* Bookmarks);
    // Writes the packed values of a record block into Record.
    void UnpackBlockValues(const std::uint8_t* Values,
                           const std::vector<std::vector<std::uint8_t>>& Blobs,
                           std::uint8_t* Record);
    // Frees every open BLOB the fields of Record name.
    void FreeBlockRecordBlobs(std::uint8_t* Record);
    // The add or update of one block record: Change (false when it marked the record
    // itself), then Record holds the record written with status 0 and Bookmark its
    // bookmark; an engine error cancels the edit and marks Record failed.
    void ChangeBlockRecord(std::uint8_t* Record, std::uint8_t* Bookmark,
                           const std::function<bool()>& Change);
    // A block record whose bookmarked record is gone: cleared, status 1, link 8708.
    void MarkBlockRecordGone(std::uint8_t* Record) const;
    // A block record whose operation raised Code: status 2, link Code.
    static void MarkBlockRecordFailed(std::uint8_t* Record, std::uint16_t Code);

    // --- cursor_find.cpp
    // GoToKey's search; false when a read found the table changed.
    bool SeekKey(const std::uint8_t* Key, bool Nearest, bool& Found);
    // GoToKey through the filter key list; true when Key is one of its entries.
    bool SeekKeyListEntry(const std::uint8_t* Key, bool Nearest);
    // KeepBofEof of GoToKey.
    void KeepEnds(bool WasBof, bool WasEof);
    // The bytes of the first FieldCount key fields.
    std::int32_t KeyFieldsLength(std::int32_t FieldCount) const;
    // The significant length of a partial search over FullFields key fields and
    // PartialLength characters of the next; 0 for a search of the whole key.
    std::int32_t PartialKeyLength(std::int32_t FullFields, std::uint16_t PartialLength) const;
    // Stands on Key (Length 0: the whole key) or on the first key that starts with
    // its first Length bytes; true when found.
    bool SearchKey(std::uint8_t* Key, std::int32_t Length, bool Nearest);
    // Reads the record found, falling back to the last one past the end.
    void ReadFoundRecord();
    bool LocateByIndex(std::uint8_t Index, const std::uint8_t* Values, std::uint8_t* OutRecord,
                       std::uint16_t PartialLength, bool Nearest, std::int32_t FullFields);
    // The condition "field = value AND ..." of a locate.
    TExpressionTree BuildLocateCondition(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                                         std::uint16_t PartialLength, bool NoCase,
                                         const std::uint8_t* Values);
    // Locate without a fitting index: a temporary filter of the values, dropped
    // again; not found returns to where the cursor stood.
    bool LocateByFilter(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                        std::uint8_t* OutRecord, std::uint16_t PartialLength, bool NoCase,
                        const std::uint8_t* Values);

    // --- cursor_ranges.cpp
    // A range bound of Source (zeros for nullptr), widened over FieldCount fields.
    void RangeBound(bool KeyIsRaw, const std::uint8_t* Source, std::int32_t FieldCount, bool High,
                    std::uint8_t* Key) const;
    // What a key byte belongs to.
    struct TKeyByte {
        bool String;      // a string field's byte
        bool Descending;  // of a descending field
    };
    TKeyByte KeyByteAt(std::int32_t Position) const;
    // Whether C is the locale's first (last) character.
    bool IsFirstCharacter(std::uint8_t C) const;
    bool IsLastCharacter(std::uint8_t C) const;
    // The next (Up) or previous character after C in the locale's order.
    std::uint8_t NextCharacter(std::uint8_t C, bool Up) const;
    // IncrementKeyAt (Up) and DecrementKeyAt.
    void StepKeyAt(std::uint8_t* Key, std::int32_t Position, std::int32_t FillLength,
                   bool Up) const;
    // KeySuccessor (Up) and KeyPredecessor.
    void NeighbourKey(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                      std::uint8_t FieldType, bool Up) const;

    // --- cursor_record_changes.cpp
    // The table's write lock (outside a transaction) and the record's lock of one
    // change; what is still held goes at Release or destruction.
    class TChangeLocks {
      public:
        explicit TChangeLocks(TDataCursor& Cursor);
        ~TChangeLocks();
        TChangeLocks(const TChangeLocks&) = delete;
        TChangeLocks& operator=(const TChangeLocks&) = delete;
        // Locks record Slot unless this table holds its lock already; KeepAfter
        // leaves it locked after a change that succeeded.
        void LockRecord(std::int32_t Slot, bool KeepAfter);
        void ReleaseRecord();
        // The record lock (unless kept and not Failed), then the write lock.
        void Release(bool Failed);

      private:
        TDataCursor& Cursor;
        bool WriteLocked = false;   // the write lock was taken
        bool RecordLocked = false;  // the record lock is held
        bool KeepRecord = false;    // a successful change keeps the record lock
        std::int32_t RecordSlot = 0;
    };
    // Closes the BLOBs that trigger handlers opened on the edit copy.
    class TTriggerBlobs {
      public:
        explicit TTriggerBlobs(TDataCursor& Cursor) : Cursor(Cursor) {}
        ~TTriggerBlobs();
        TTriggerBlobs(const TTriggerBlobs&) = delete;
        TTriggerBlobs& operator=(const TTriggerBlobs&) = delete;
        void Close();

      private:
        TDataCursor& Cursor;
        bool Closed = false;
    };
    // What undoing a change needs of the time before it.
    struct TChangeState {
        struct TBlobState {
            std::size_t Index;        // position in the open BLOBs
            TBlobBuffer* Buffer;      // the buffer there
            std::int32_t FirstBlock;  // its values
            std::int32_t BlobNumber;
            bool Modified;
        };
        std::int32_t LastRecordID = 0;
        std::int32_t LastAutoIncValue = 0;
        std::vector<TBlobState> Blobs;
    };
    // Runs Change, then the trigger error handler for its failures (not those of
    // the before trigger, which Change flags), again while the handler asks.
    void RunChange(std::uint8_t ErrorKind, std::uint8_t* Record,
                   const std::function<void(bool&)>& Change);
    void RunTrigger(std::uint8_t Kind, std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                    std::int32_t RecordNumber);
    // The parts of the changes under their locks; each answers the slot.
    std::int32_t AppendLocked(std::uint8_t* Record, bool Reposition, bool KeepRecordLink,
                              bool SkipAutoInc, bool SkipUniqueCheck, bool ComputeHash);
    std::int32_t ModifyLocked(std::uint8_t* Record, bool UnlockAfter, bool SkipUniqueCheck,
                              bool Reposition);
    std::int32_t DeleteLocked(const std::uint8_t* Record, bool Reposition);
    // 9729 when NewRecord's key of a unique index is held by another record
    // (OldRecord: the record's key before the change, which may stay).
    // Paths (when given, one per index slot) receives for each unique index where
    // the insert of NewRecord's key goes, for InsertKeyAlong.
    void CheckUniqueKeys(TIndexSwitch& Indexes, const std::uint8_t* NewRecord,
                         const std::uint8_t* OldRecord, std::vector<TInsertPath>* Paths = nullptr);
    // The value a new record gets from the RecordID counter, and from the
    // auto-increment counter, under the write lock: the last one + 1 until the
    // counter has given out 2147483647. From then on a RecordID is that of the
    // deleted slot the record takes, or one no slot holds; an auto-increment value
    // one that no record in use holds.
    std::int32_t NewRecordID();
    std::int32_t NewAutoIncValue();
    // The next value of the counter's list of held values (HeldRecordIDs or
    // HeldAutoIncValues of the data file), the list read from the slots first when
    // it does not stand; 9479 (the table is full) when every value is held.
    std::int32_t FreeCounterValue(bool RecordIDs);
    // Writes Image into record slot Slot; Before (when given) gets the slot's bytes.
    void WriteSlot(std::int32_t Slot, const std::uint8_t* Image,
                   std::vector<std::uint8_t>* Before = nullptr);
    // Writes the changed BLOBs of the work record and its slot with their handles;
    // true when any was written.
    bool WriteRecordBlobs(std::int32_t Slot);
    TChangeState SaveChangeState() const;
    // Takes a failed change back (TakeBack where the buffers can't simply be
    // dropped); never raises.
    void UndoChange(const TChangeState& Before, const std::function<void()>& TakeBack);
    // After a change of slot Slot (Present: the record exists now; OldRecord its
    // image before, nullptr after an append): range and filter state, and the
    // position on the record or its nearest neighbour.
    void RepositionAfterChange(std::int32_t Slot, bool Present, const std::uint8_t* OldRecord);

    // --- cursor_table_create.cpp
    // The record size with the calculated fields placed after the stored record.
    void PlaceCalculatedFields();
    // The data header of the closed table's file in the current form, after the
    // version and signature checks; Older tells whether it was converted from an
    // older version, whose descrambled password comes in OlderPassword.
    std::array<std::uint8_t, kTableHeaderSize> ReadClosedDataHeader(std::string& OlderPassword,
                                                                    bool& Older);

    // The cursor's four events, kept across the closes of a maintenance operation
    // (a close forgets them) and given back when it ends. Meanwhile progress below
    // 100 passes on and 100 is held back: the operation gives its own 100 once the
    // table is whole again.
    class TKeptEvents {
      public:
        explicit TKeptEvents(TDataCursor& Cursor);
        ~TKeptEvents();
        TKeptEvents(const TKeptEvents&) = delete;
        TKeptEvents& operator=(const TKeptEvents&) = delete;
        // The operation's 100, to the caller's progress event.
        void Done() const {
            if (Progress) Progress(100);
        }

      private:
        TDataCursor& Cursor;
        TSteppedProgressEvent SteppedProgress;
        TLogEvent Log;
        TProgressEvent Progress;
        TDataLostEvent DataLost;
    };
    // --- cursor_table_rewrite.cpp
    // Removes the table a rewrite was writing (closed or left open by a failed
    // close), when it exists; never raises.
    void DropCopyTable(const std::string& CopyName) noexcept;
    // Puts the files of the rewritten table CopyName in the place of this table's
    // (ReplaceTableFiles); a failure removes the copy unless a move record left for
    // the next open holds it, and rises.
    void PutCopyInPlace(const std::string& CopyName, bool KeepBackup);
    // The definition of a copy of the table: its attributes, its fields (the
    // visible ones with VisibleFieldsOnly, each stored), and with CopyIndexes the
    // indexes whose key fields are all in the copy.
    TTableDefinition CopyTableDefinition(bool VisibleFieldsOnly, bool CopyIndexes);
    TTextIndexParams CopyTextIndexParams();
    // Builds in Record (Target's record buffer size) Target's record of Source:
    // field n of Target from field n of this cursor, BLOBs copied whole, RecordID
    // and record hash kept.
    void CopyRecordInto(TDataCursor& Target, std::uint8_t* Source, std::uint8_t* Record);
    // Appends every record the cursor sees, from its first, to Target (no
    // auto-increment values given, no unique probe, hashes kept) with progress, then
    // gives Target the table's last auto-increment value and RecordID. Target's
    // indexes, empty before, are built from their sorted keys after the records.
    // Answers the records written.
    std::int32_t CopyRecordsInto(TDataCursor& Target);

    // --- cursor_streams.cpp
    // Reads the header and the RecordIDs of the smRecordPrefix stream at Block and
    // raises what loading it into an empty table would before any record: 11312 for
    // a RecordID of 0, one given twice or 2147483647, 9985 for a field the cursor
    // lacks, the header's errors. Writes nothing.
    void CheckStreamRecordIDs(const std::uint8_t* Block, std::int64_t BlockSize);
    // Before a prefix load appends the records of IDs (the stream's RecordIDs in
    // order): 11312, nothing written, when one is 0, is there twice, is 2147483647
    // or is held by a slot of the table; otherwise the table's last RecordID is
    // raised as the appends will raise it, under the write lock.
    void ReserveStreamRecordIDs(const std::vector<std::int32_t>& IDs);

    // --- cursor_table_repair.cpp
    // What one verification or repair run finds and keeps.
    struct TRepairRun {
        bool Repair = false;               // mend, not only report
        bool Relabel = false;              // stamp BLOB blocks with their record's number
        bool Force = false;                // rebuild the indexes whatever the checks say
        bool Valid = true;                 // nothing was wrong
        bool IndexesValid = true;          // every key found so far
        std::int32_t ActiveCount = 0;      // live records
        std::int32_t HighestRecordID = 0;  // seen in the slots
        std::int32_t HighestAutoInc = 0;   // of the auto-increment fields
        std::int32_t StartLastRecordID = 0;  // the header's last RecordID at the start
        std::int32_t Substitute = 0;       // the last RecordID verification stood in with
        // The index keys of the live records, matched against the index trees
        // after the scan: by slot, whether the record's keys must be in every
        // index; the key shape of each index; and the keys of the first
        // BatchSlots slots (per index, KeySize bytes a slot), collected by the
        // scan. Keys of the slots beyond are read again, a batch at a time.
        std::vector<bool> IndexedSlots;
        std::vector<TIndexDefinition> KeyIndexes;
        std::vector<std::vector<TFieldDefinition>> KeyFields;
        std::vector<std::vector<std::uint8_t>> BatchKeys;
        std::int32_t BatchSlots = 0;
    };
    // Copies the closed table's files to its backup files.
    void BackupTableFiles();
    // The steps of a run, in order.
    void RepairHeaders(TRepairRun& Run);
    void ScanRecordSlots(TRepairRun& Run);
    void CheckIndexTrees(TRepairRun& Run);
    void RebuildIndexesForRepair(TRepairRun& Run);
    // The rebuild of every index (UniqueIndexes the unique ones): the keys gathered
    // in one walk, each tree written whole from its sorted keys. Taken in slot
    // order, a record whose key in a unique index a record kept before it holds is
    // logged and dropped, in slot order.
    void RebuildSortedIndexesForRepair(TRepairRun& Run, TProgressSteps& Step,
                                       const std::vector<std::uint8_t>& UniqueIndexes);
    // The text index's words of every live record, after the rebuild of the trees.
    void RebuildTextWordsForRepair(TRepairRun& Run, TProgressSteps& Step);
    // A record the index rebuild can't key: logs the error (Run no longer valid).
    void LogKeyRebuildError(TRepairRun& Run, const std::string& What, std::int32_t Slot,
                            std::int32_t RecordID);
    // A record whose unique key an earlier slot holds: logged and dropped from the
    // table (a failure to drop it is logged in turn).
    void DropKeyViolatorForRepair(TRepairRun& Run, const std::uint8_t* Record, std::int32_t Slot,
                                  std::int32_t RecordID);
    void CheckRepairCounters(TRepairRun& Run);
    // The BLOB references of a slot not in use, and the checks of a live record
    // (Changed set when a repair changed Record).
    void CheckFreeSlotBlobs(TRepairRun& Run, std::uint8_t* Record, std::int32_t Slot,
                            std::int32_t RecordID, bool& Changed);
    void CheckLiveRecord(TRepairRun& Run, std::uint8_t* Record, std::int32_t Slot,
                         std::int32_t RecordID, bool& Changed);
    // Takes the key shape of every index and sizes the first batch of keys within
    // the budget, for Slots record slots.
    void PrepareKeyMatch(TRepairRun& Run, std::int32_t Slots);
    // Whether the active index (slot Index) holds every expected record's key
    // pointing to its slot: its tree walked once in key order per batch of slots.
    bool MatchIndexKeys(TRepairRun& Run, std::int32_t Index, std::int32_t Root);
    // Deletes the record of Slot during an index rebuild: its BLOB blocks freed, its
    // slot on the deleted-record chain.
    void DropRecordForRepair(const std::uint8_t* Record, std::int32_t Slot);

    // --- cursor_table_upgrade.cpp
    // One upgrade's old and new files and what it read of them.
    class TTableUpgrade;

    // --- cursor_table_alter.cpp
    // The full rebuild of AlterTable into a new table, which takes the table's
    // place; Params are the resolved text-index parameters. False, the table as it
    // was, when the data-loss event stopped the copy.
    bool AlterByCopy(TTableDefinition& Definition, const TTextIndexParams& Params, bool NoBackup);
    // Appends every live record of the table to Target, field n going to Target's
    // field Targets[n - 1] (0: dropped), with the table's RecordIDs, in slot order;
    // a record whose unique key a record appended before holds is refused, as are
    // records failing Target's checks. Target's trees are written from sorted keys
    // at the end (record by record when a unique key holds an auto-increment value
    // or the record hash). False when the data-loss event stopped it.
    // Without Exact the copy expects to lose nothing (appends that skip the unique
    // probes) and stops with Again at the first record it would refuse or ask
    // about, or at the end when a unique key came twice: nothing was asked, and the
    // caller makes the copy again with Exact.
    bool CopyAlteredRecords(TDataCursor& Target, const std::vector<std::int32_t>& Targets,
                            bool Exact, bool& Again);
    // The index rebuild of AlterTable in place, with the index file's backup; the
    // text index is rebuilt with Params when TextChanged or its definition changed.
    // False, the table as it was, when the data-loss event stopped it.
    bool AlterIndexes(const TTableDefinition& Definition, const TTextIndexParams& Params,
                      bool TextChanged, bool NoBackup);
    // The rebuild of AlterIndexes: each live record's keys go into the indexes of
    // Rebuilt (and its words into the text index), unless one of the unique ones
    // among them holds its key already: then its slot goes to Refused (the event
    // going on) or 9729 rises (no event). False when the event stopped it. The keys
    // are gathered in one walk and each tree written whole from its sorted keys:
    // with one unique index among them the first slot of each key keeps it (the
    // others asked about in key order); with more, the records are taken in slot
    // order and asked about in that order, as one by one.
    bool BuildAlteredIndexKeys(const TIndexSlotFlags& Rebuilt, std::vector<std::int32_t>& Refused);
    // Writes Definition's fields over the table's, its index definitions (slots 0
    // to the secondary count) over theirs, and its attributes.
    void WriteAlteredDefinitions(const TTableDefinition& Definition);
    // After an index or definition change that did not finish: the index file put
    // back from its copy (which goes), the buffers dropped, the definitions and
    // text-index parameters read again.
    void UndoAlteredIndexes();

    // --- cursor_text_params.cpp
    // The default parameters under the table's locale.
    void TakeDefaultTextIndexParams();
    // Writes the parameters into the raw page chain (taking a first page when the
    // table has none); the caller holds the table's write lock.
    void SaveTextIndexParams();

    TDataDirectory& Directory;    // the owning database; never owned
    TDataTable* Table = nullptr;  // the shared table while open; owned by the directory
    std::string TableName;        // at most 60 characters
    std::string DisplayName;      // at most 60; empty: the table name

    std::int32_t DataChangeCount = 0;  // change counters at the last snapshot
    std::int32_t IndexChangeCount = 0;
    std::int32_t BlobChangeCount = 0;

    bool Open = false;  // the table is held
    bool ReadLockHeld = false;  // an operation holds the table's read lock across its reads
    bool ReadPeriodOn = false;           // KeepReadPeriod
    bool ReadPeriodYields = false;       // KeepReadPeriod's Yielding
    // Gives back the read lock a kept period holds between operations.
    void GiveBackKeptReadLock();
    std::int32_t ReadPeriodEnds = 0;     // operations ended holding the lock in this period
    std::int32_t ReadPeriodLimit = 1;    // k of KeepReadPeriod

    // Work records, each of the cursor's record size.
    std::vector<std::uint8_t> CurrentRecord;  // the current record
    std::vector<std::uint8_t> CompareRecord;  // the record as read for an edit
    std::vector<std::uint8_t> WorkRecord;     // new and changed records
    std::vector<std::uint8_t> HashRecord;     // scratch for the RecordHash

    // Events.
    TSteppedProgressEvent OnSteppedProgress;
    TLogEvent OnLog;
    TProgressEvent OnProgress;
    TDataLostEvent OnDataLost;

    // Position in the active index.
    std::int32_t Ordinal = 0;         // the current key's 1-based place in the index; 0 none
    std::unique_ptr<TPage> WorkPage;  // a copy of the current leaf page
    std::uint64_t WorkPageStamp = 0;  // the index cache's change stamp when it was copied
    std::int32_t EntryNumber = 0;     // the current entry on it
    std::int32_t LeafSteps = 0;       // leaves crossed in one direction since the last descent
    bool LeafStepsForward = true;     // the direction they were crossed in
    std::array<std::int32_t, kMaxDescentLevels> LevelPages{};    // descent path: parents by level
    std::array<std::int32_t, kMaxDescentLevels> LevelEntries{};  // and the entry chosen there
    std::int32_t Level = 1;         // current level of the path, from 1
    std::int32_t RecordNumber = 0;  // the current slot in record-number order

    // Active index.
    std::uint8_t ActiveIndex = kUnsetActiveIndex;
    TIndexDefinition ActiveIndexDef;             // its definition as copied
    std::vector<TFieldDefinition> KeyFieldDefs;  // table definitions of its key fields

    bool Bof = false;  // before the first visible record
    bool Eof = false;  // after the last visible record

    // Range.
    std::int32_t RangeStart = 0;           // ordinal of the range's first key
    std::int32_t RangeEnd = 0;             // ordinal of its last key
    std::int32_t FilteredRecordCount = 0;  // visible records while filters are active
    TKeyBuffer RangeStartKey{};
    TKeyBuffer RangeEndKey{};
    bool RangeActive = false;

    // Filters.
    std::unique_ptr<TExpressionParser> Parser;      // bound to this cursor
    std::unique_ptr<TExpressionVerifier> Verifier;  // bound to this cursor
    bool FiltersActive = false;                     // a filter is active, or record-number order
    TRecordsBitmap FilterBitmap;                    // visible records
    TRecordsBitmap RangeBitmap;                     // records inside the range
    TRecordsBitmap LiveBitmap;                      // slots in use, in record-number order
    double FilterActivationSeconds = 0;             // what the last filter activation took
    std::vector<std::unique_ptr<TFilter>> Filters;  // in list order, at most 64
    TFilterKeyList FilterKeys;                      // keys of the visible records, when few
    // A per-record walk: the bitmap whose records it reads, for read-ahead, and the
    // slot it stands on.
    const TRecordsBitmap* ScanBitmap = nullptr;
    std::int32_t ScanSlot = 0;

    // Field definitions.
    std::vector<TCursorFieldDef> FieldDefs;  // the cursor's fields, position n at n - 1
    TCursorFieldDef RecordIDDef;             // the pseudo fields
    TCursorFieldDef RecordHashDef;
    TLocaleID LocaleID = 0;                      // the table's locale
    std::optional<TLocaleID> FilterLocale;       // the filters' texts compare under it; none: LocaleID
    const TCollationTable* Collation = nullptr;  // its character order (the engine's)
    std::int32_t FieldCount = 0;
    std::int32_t RecordSize = 0;  // record buffer size, calculated fields included

    bool HasConstraints = false;  // a field is required or has a minimum or maximum
    bool HasDefaults = false;     // a field has a default
    bool HasCalcFields = false;   // a field is calculated
    bool HasAutoInc = false;      // a field is an auto-increment Integer
    bool Calculating = false;     // CalculateFields is running

    TKeyBuffer CurrentKey{};  // the current key (remote cursors)

    // --- cursor_remote.cpp
    // The request Code about this cursor begun: connected, code set, items reset.
    // The caller holds the session's request lock (TRemoteRequestLock).
    void StartRemoteRequest(std::uint16_t Code);
    // The position items: RemoteHandle, CurrentKey (key size), Bof, Eof.
    void WriteRemotePosition();
    // Packs and sends the request, keeps its header (unless the code leaves the
    // kept header alone) and waits for the reply, serving callbacks; a lost
    // connection is reconnected and the request sent once more. Then raises the
    // reply's error.
    void SendRemoteRequest();
    // Sends the packed request and waits, serving callbacks.
    void SendAndServe();
    // Serves callback Kind of the reply at hand, answering it where it wants one.
    void ServeRemoteCallback(std::uint16_t Kind);
    // The position reply: record number, physical record number, visible count,
    // the table's data state, the current key, Bof, Eof. KeyLimit bounds the key
    // item (the key size once the active index is known).
    void ReadPositionReply(std::int32_t KeyLimit = -1);
    // A record item of exactly the record size into Buffer (skipped when null).
    void ReadRemoteRecord(std::uint8_t* Buffer);
    // The whole reply kept as the record block, read from offset 27.
    void CacheReplyBlock();
    // The next item of the block into Bytes (at most Capacity); 15002 past the end.
    std::int32_t ReadBlockValue(void* Bytes, std::int32_t Capacity);
    void SkipBlockValue();
    std::int32_t GetBlockRemaining() const;
    void ReadBlockPosition();
    // The remote branches the operations call.
    void RemoteCreate();
    void RemoteFree() noexcept;
    // A request of the handle alone whose failures are swallowed (close, free).
    void SendQuietly(std::uint16_t Code) noexcept;
    // 15002 with the server's name: a reply shorter or longer than its items.
    [[noreturn]] void RaiseDamagedReply() const;
    void RemoteOpen(bool FromReply);
    void RemoteClose() noexcept;
    std::uint16_t RemoteStep(bool Forward, std::uint8_t* Buffer);
    std::uint16_t RemoteGetCurrentRecord(std::uint8_t* Buffer, bool Lock);
    std::uint16_t RemoteCloneCurrentRecord(std::uint8_t* Buffer);
    // A request of the position items (or the handle alone) answered by the
    // position reply.
    void RemotePositionRequest(std::uint16_t Code, bool HandleOnly);
    // Append (270), modify (280) and delete (290).
    void RemoteRecordChange(std::uint16_t Code, const std::uint8_t* Record, bool UnlockAfter,
                            bool Reposition);
    void RemoteSetIndex(std::uint8_t Slot, std::string_view Name);
    // The end of a find or locate: the partial length and want-record items, the
    // found flag, the position reply and the record into OutRecord when given.
    bool SendFindRequest(std::uint16_t PartialLength, std::uint8_t* OutRecord);
    bool RemoteFind(const std::uint8_t* Key, std::int32_t FieldCount, bool Nearest,
                    std::uint16_t PartialLength, std::uint8_t* OutRecord);
    bool RemoteLocate(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                      std::uint8_t* OutRecord, std::uint16_t PartialLength, bool NoCase,
                      const std::uint8_t* Values);
    void RemoteSetRange(const std::uint8_t* StartKey, std::int32_t StartFieldCount,
                        const std::uint8_t* EndKey, std::int32_t EndFieldCount);
    bool RemoteSetToBookmark(const std::uint8_t* Bookmark, bool Nearest, bool NoReadLock);
    void RemoteSetToCursor(const TDataCursor& Other);
    // A request of the handle and one-byte Flags, answered by nothing or (with
    // WithPosition) the position reply.
    void RemoteRequest(std::uint16_t Code, std::initializer_list<std::uint8_t> Flags,
                       bool WithPosition);
    void RemoteUnlockRecord(std::int32_t Slot);
    bool RemoteSemaphore(std::uint16_t Code, std::int32_t Semaphore);
    std::int64_t RemoteTableSize();
    std::int32_t RemoteRecordCount = 0;  // the visible records the server counts
    std::int32_t RemoteHandle = 0;       // the server's handle of the mirror cursor
    std::array<std::uint8_t, 27> KeptRequestHeader{};  // the header of the last kept request
    std::vector<std::uint8_t> BlockBuffer;  // the last record block reply
    std::size_t BlockPosition = 0;          // the next block item's offset
    std::size_t BlockTotal = 0;             // the block's restored length
    TRecordErrorEvent OnRecordError;
    // --- maintenance, index management and text-index parameters
    // (cursor_remote_maintenance.cpp)
    // The text-index parameters as request items: the stop-word count (-1 without
    // a List), each word, then both character sets as texts; and their reply.
    void WriteTextIndexParams(const TLocaleStringList* List, const TCharSet& Space,
                              const TCharSet& Include);
    void ReadTextIndexParamsReply();
    void RemoteLoadTextIndexParams();  // 710
    // Begins request Code with the handle and the table name.
    void StartTableRequest(std::uint16_t Code);
    // 440: the closed table's data header and password from the server.
    std::array<std::uint8_t, kTableHeaderSize> RemoteReadDataHeader(std::string& Password);
    void RemoteCreateTable(const TTableDefinition& Definition, const TTextIndexParams& TextParams,
                           bool Overwrite);  // 470
    void RemoteAlterTable(const TTableDefinition& Definition, const TTextIndexParams& TextParams,
                          bool NoBackup, bool ProgressEventWanted, bool DataLossEventWanted);  // 480
    // A request of the handle, the table name, Texts and then one-byte Flags,
    // answered by nothing (500, 520, 530, 540).
    void RemoteTableRequest(std::uint16_t Code, std::initializer_list<std::uint8_t> Flags,
                            std::initializer_list<std::string_view> Texts);
    bool RemoteRepairTable(bool VerifyOnly, bool RelabelBlocks, bool ProgressEventWanted,
                           bool LogEventWanted, bool ForceIndexRebuild);  // 490
    void RemoteCopyTable(std::string_view DestinationDatabase, std::string_view DestinationTable,
                         bool CopyIndexes, bool ProgressEventWanted);  // 550
    // Import (560) or export (570) of a file on the server.
    void RemoteTextFileRequest(std::uint16_t Code, std::string_view FileName, char Delimiter,
                               const std::vector<TFieldDefinition>& Columns,
                               std::string_view DateFormat, std::string_view TimeFormat,
                               char DecimalSeparator, bool HeaderLine, bool ProgressEventWanted);
    std::vector<std::uint8_t> RemoteSaveToStream(TStreamMode Mode, bool ProgressEventWanted);
    void RemoteLoadFromStream(const std::uint8_t* Block, std::int32_t BlockSize, TStreamMode Mode,
                              bool ProgressEventWanted, bool RecordErrorEventWanted);
    // 600, 610: the server builds the index, the client's copy gets its definition.
    void RemoteAddIndex(const TIndexDefinition& Definition, bool Primary, bool DataLossEventWanted,
                        bool ProgressEventWanted);
    // 620 for Slot (named Name), 630 for every index (Slot -1); the client's copy
    // drops the definitions.
    void RemoteDeleteIndexes(std::int32_t Slot, std::string_view Name);
    // No range, Slot active, the position reply read.
    void FinishRemoteIndexChange(std::uint8_t Slot);
    // --- record blocks
    // Count records (one item) and, WithBookmarks, their bookmarks (one item) into
    // the caller's arrays, which change only when both items have their exact size.
    void ReadRecordBlockItems(std::int32_t Count, std::uint8_t* Records, std::uint8_t* Bookmarks,
                              bool WithBookmarks);
    // An int32 count of 0 to Limit.
    std::int32_t ReadReplyBlockCount(std::int32_t Limit);
    // 1270 to 1320: the handle, WriteItems' items and Count; the status, the
    // position, then Count (at most as asked) records and bookmarks.
    std::uint16_t RemoteReadRecordBlock(std::uint16_t Code, const std::function<void()>& WriteItems,
                                        std::int32_t& Count, std::uint8_t* Records,
                                        std::uint8_t* Bookmarks);
    // Refresh (1330) or delete (1360) of Count records by their bookmarks.
    void RemoteChangeRecordBlock(std::uint16_t Code, std::int32_t& Count, std::uint8_t* Records,
                                 std::uint8_t* Bookmarks);
    // Add (1340) or update (1350) of one record from packed values.
    void RemotePackedRecordBlock(std::uint16_t Code, const std::uint8_t* Values,
                                 const std::vector<std::vector<std::uint8_t>>& Blobs,
                                 std::uint8_t* Record, std::uint8_t* Bookmark);
    // A new filter made on the server (720, 730): its handle and level from there.
    void RemoteAddFilter(TFilter& Filter, bool EstimateCosts);
    // Drop (740), activate (750) or deactivate (760) the server's filter of
    // ServerHandle (0: every filter).
    void RemoteFilterRequest(std::uint16_t Code, std::int32_t ServerHandle);
    // --- the BLOB requests (cursor_blobs.cpp)
    // Opens the BLOB of Buffer's field on the server (640): Record comes back with
    // the server's handle, which Buffer keeps, and the contents follow when
    // FirstBlock (the record's value) is not 0. Record is untouched on failure.
    void RemoteOpenBlob(TBlobBuffer& Buffer, std::uint8_t* Record, bool TableDefs,
                        std::int32_t& FirstBlock, std::int32_t& BlobNumber);
    // 650 with Record, whose field holds the server's handle.
    void RemoteFreeBlob(const TFieldDefinition& Field, const std::uint8_t* Record, bool TableDefs);
    void RemoteFreeAllBlobs(bool All);  // 660
    // A copy of Record whose open BLOB fields name the server's buffers.
    std::vector<std::uint8_t> RecordForServer(const std::uint8_t* Record) const;
    // The BLOB items of an append or modify: the count of changed BLOBs, then each
    // one's server handle, temporary flag, size and bytes.
    void WriteChangedBlobItems();
    // After the server wrote them: no open BLOB counts as changed.
    void MarkBlobsWritten();

    // Text-index parameters.
    TLocaleStringList StopWords;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    bool TextParamsChanged = false;
    bool TextParamsLoaded = false;

    std::int32_t BlobBlocksWanted = 0;  // blocks the current BLOB read still wants
    bool SlotScan = false;              // slots are read one after another: read ahead forward
    std::size_t VerifyKeyBudget = std::size_t{64} << 20;  // SetVerifyKeyBudget

    // Open BLOBs; the handle -(n + 1) names position n.
    std::array<std::unique_ptr<TBlobBuffer>, kMaxOpenBlobs> OpenBlobs;
    std::int32_t OpenBlobsInUse = 0;       // OpenBlobs that hold a buffer
    std::vector<TInsertPath> AppendPaths;  // an append's insert paths, by index slot
    // The leaf page a passing index switch sets the position's aside in.
    std::unique_ptr<TPage> SparePage;
};

// An index page a cursor pinned, released when the holder goes.
class TPinnedIndexPage {
  public:
    explicit TPinnedIndexPage(TDataCursor& Cursor) : Cursor(Cursor) {}
    ~TPinnedIndexPage() { Release(); }
    TPinnedIndexPage(const TPinnedIndexPage&) = delete;
    TPinnedIndexPage& operator=(const TPinnedIndexPage&) = delete;

    void Release() {
        if (Page) Cursor.ReleaseIndexPage(Page);
        Page = nullptr;
    }
    TPage* Page = nullptr;  // the pinned page, nullptr when none

  private:
    TDataCursor& Cursor;
};

// Writes the active index's tree, empty before (else 8965), from its keys in order
// (index_bulk_build.cpp): leaves filled left to right as the keys come, then each
// level of nodes once at Finish, in the page format of the record-by-record inserts.
// The index must be the cursor's active one at each call.
class TDataCursor::TIndexTreeWriter {
  public:
    // With CheckOrder, every key is compared with the one before (keys a caller
    // hands in); without, the keys come in order already (out of a sort, or
    // compared by their caller).
    TIndexTreeWriter(TDataCursor& Cursor, bool CheckOrder);
    // Puts Key with Record after the last key; with CheckOrder, 8965 when Key sorts
    // before it.
    void Add(const std::uint8_t* Key, std::int32_t Record);
    // Whether a key came equal to the one before; 8965 without CheckOrder, where
    // repeats are not looked for.
    bool KeyRepeated() const;
    // Lets go of the leaf being filled (it stays in the cache); the next key pins
    // it again.
    void Pause() { Leaf.Release(); }
    // Writes the levels of nodes above the leaves and makes the top page the root.
    void Finish();

  private:
    // Starts the page after Previous (when there is one) on the same level.
    void StartPage(TPinnedIndexPage& Previous, std::uint8_t Type);
    // Notes a page of the level being written: its first key, number and key count.
    void ClosePage(const TPage& Page);

    TDataCursor& Cursor;
    std::size_t KeyBytes;
    bool KeysAsBytes;  // the index's order is its keys' bytes' (KeysSortAsBytes)
    bool CheckOrder;
    TPinnedIndexPage Leaf;
    std::int32_t LeafNumber = 0;  // the leaf being filled, 0 before the first key
    bool Repeated = false;
    // The pages of the level written last: their first keys side by side, their
    // numbers and key counts.
    std::vector<std::uint8_t> FirstKeys;
    std::vector<std::pair<std::int32_t, std::int32_t>> Pages;
};

// Closes a cursor when the scope ends, its errors swallowed (an error path); End
// closes it with its errors.
class TCursorCloser {
  public:
    explicit TCursorCloser(TDataCursor& Cursor) : Cursor(Cursor) {}
    ~TCursorCloser() {
        if (Ended) return;
        try {
            Cursor.CloseCursor(false);
        } catch (...) {
        }
    }
    TCursorCloser(const TCursorCloser&) = delete;
    TCursorCloser& operator=(const TCursorCloser&) = delete;
    void End() {
        Ended = true;
        Cursor.CloseCursor(false);
    }

  private:
    TDataCursor& Cursor;
    bool Ended = false;
};

// The progress of one operation through a cursor's progress event, or of one step
// through its stepped-progress event with the step's text: a rounded percentage is
// passed on only when it has advanced by the session's progress step since the
// last one passed, and Finish passes 100 unless that went already.
class TProgressSteps {
  public:
    explicit TProgressSteps(TDataCursor& Cursor)
        : Cursor(Cursor), Step(Cursor.GetProgressStepPercent()) {}
    TProgressSteps(TDataCursor& Cursor, std::string_view StepText);
    // Passes 0, for a step that says when it begins.
    void Start() { Pass(0); }
    // Done of Total, rounded to the nearest percent; nothing when Total is not above 0.
    void Report(std::int64_t Done, std::int64_t Total);
    void Finish();

  private:
    void Pass(std::int32_t Percent);

    TDataCursor& Cursor;
    std::int32_t Step;
    std::optional<std::string> StepText;  // a step of stepped progress
    std::int32_t Reported = 0;            // the last percentage passed on
    bool Finished = false;                // 100 was passed on
};

// Runs a cursor's BeginRead for a scope: End runs EndRead with its errors; a guard
// left unended (an error path) runs it quietly.
class TCursorReadGuard {
  public:
    explicit TCursorReadGuard(TDataCursor& Cursor);
    ~TCursorReadGuard();
    TCursorReadGuard(const TCursorReadGuard&) = delete;
    TCursorReadGuard& operator=(const TCursorReadGuard&) = delete;
    void End();

  private:
    TDataCursor& Cursor;
    bool Active = false;  // BeginRead ran and EndRead did not
};

}  // namespace vovida
