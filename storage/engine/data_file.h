// The data file of a table (".dat"): its header, its field definitions and its
// records in fixed-size record slots. TDataFile is the buffered file for it
// (elements are record slots, buffers TRecord); it also carries the table-wide
// values the index and BLOB files depend on (index page size, BLOB block size,
// encryption, locale). Record byte-range locks of every process are taken on it.
//
// File layout (all integers little-endian):
//
//   Offset                      Size                        Content
//   0                           512                         header
//   512                         768 x field count           field definitions, in field order
//   512 + 768 x field count     record size x slot count    record slots 1, 2, ...
//
// Header (bytes 0 to 24 are the common header, buffered_file.h):
//
//   Offset  Size  Field
//   0       4     change counter
//   4       4     reserved, zero
//   8       1     version, 6
//   9       16    signature digest
//   25      4     first slot of the deleted-record chain; 0 when no slot is free
//   29      4     next new slot: slot count + 1 (1 in an empty file)
//   33      4     last RecordID given out
//   37      4     last auto-increment value given out
//   41      4     record count (slots in use)
//   45      2     record size in bytes (unsigned)
//   47      2     field count, at most 1024
//   49      2     BLOB field count, at most 128
//   51      4     BLOB block size of the table's BLOB file
//   55      4     last BLOB number given out
//   59      4     index page size of the table's index file
//   63      8     last write time: a 64-bit float, the local date-time (days since
//                 30 December 1899, fraction = time of day) minus 693,594
//   71      101   description: short string of at most 100 characters
//   172     1     encrypted: 1 when records, definitions, index and BLOB files are
//                 enciphered (this header never is)
//   173     16    password check: the MD5 digest of the table password, enciphered
//                 with the cipher that digest keys
//   189     4     locale id; 0 is the built-in locale
//   193     2     user major version
//   195     2     user minor version
//   197     1     the writer's header-changed flag (1 when the header was written
//                 because it changed); cleared on every read, ignored by readers
//   198     314   reserved, zero
//
// Field definition (768 bytes; field n at 512 + 768 x (n - 1)):
//
//   Offset  Size  Field
//   0       2     field number, equal to the definition's position (1 to field count)
//   2       61    name: short string of at most 60 characters
//   63      101   description: short string of at most 100 characters
//   164     1     field type
//   165     1     subtype
//   166     2     declared size (characters for strings, bytes for Bytes and
//                 VarBytes; 0 for every other type)
//   168     1     declared decimals (scale of BCD; 0 for every other type)
//   169     2     stored size: bytes the value takes in a record
//   171     1     stored decimals: a copy of the declared decimals
//   172     2     offset of the field's null flag byte in the record
//   174     1     required: 1 when the field may not be null
//   175     1     character case of string values: 0 unchanged, 1 lower, 2 upper
//   176     101   minimum value, canonical text; empty for none
//   277     101   maximum value, canonical text; empty for none
//   378     101   default value, canonical text; empty for none
//   479     1     compression level of a BLOB field, 0 (none) to 9
//   480     288   reserved, zero in table files (in memory a nonzero byte 480 flags
//                 a calculated column of an SQL result, which takes no record bytes)
//
// Record (record size bytes: 25 + the sum of (stored size + 1) over the fields,
// rounded up to a multiple of 8, at most 65,534):
//
//   Offset  Size  Content
//   0       1     status: 0 in use, 1 deleted (in the deleted-record chain); 3 only
//                 in a remote cursor's local copies of records it added or changed
//   1       4     link: in a deleted record the next slot of the chain (0 ends it);
//                 in a record in use its own slot number
//   5       4     RecordID
//   9       16    RecordHash: MD5 digest of the record's bytes after this prefix
//   25      ...   per field at its offset: a null flag byte (0 null, 1 value), then
//                 stored size bytes of value; padding up to the record size is zero
//
// Two pseudo definitions exist in memory only and are found like real fields:
// "RecordID" (number -1, Integer, offset 5) and "RecordHash" (number -2, Bytes,
// subtype 100, size 16, offset 9).
//
// Byte-range locks on this file: record n is the byte (record lock base - n); the
// whole table the (maximum record count) bytes below the base; semaphore n (1 to
// 1024) the byte (record lock base - maximum record count - n), from the engine's
// lock layout. They lie far beyond any real file size. A transaction's escalated
// record locks are the free stretches of the table lock's bytes, each one lock.
//
// For an encrypted table every record slot and the whole definitions area are
// enciphered on file, each as one chain of whole 8-byte blocks; the header never is
// (its encrypted flag must be readable first).
//
// Data files of older table versions (version bytes 0 to 5) begin with a 127-byte
// header; only its conversion to the current form is read here:
//
//   Offset  Size  Field
//   0       4     change counter
//   4       4     BLOB block size
//   8       1     version, 0 to 5
//   9       4     first slot of the deleted-record chain
//   13      4     next new slot
//   17      4     last RecordID given out (also the last auto-increment value)
//   21      2     record size
//   23      2     field count
//   25      2     BLOB field count
//   27      8     last write time
//   35      51    description: short string of at most 50 characters
//   86      1     encrypted
//   87      16    password: short string of at most 15 characters
//   103     4     locale id: low word, then high word
//   107     2     user major version
//   109     2     user minor version
//   112     4     last BLOB number given out (versions 4 and 5)
//
// In an encrypted older header the description and the password fields (length
// byte and characters) are scrambled (ScrambleBuffer with the keys below).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/buffered_file.h"
#include "storage/engine/field_definition.h"
#include "storage/engine/held_counter_values.h"
#include "storage/lib/date_time.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

class TDataFile;

constexpr std::int32_t kFieldDefinitionSize = 768;  // bytes of one field definition
constexpr std::int32_t kMaxFieldCount = 1024;       // fields of a table
constexpr std::int32_t kMaxBlobFieldCount = 128;    // BLOB fields of a table
constexpr std::int32_t kRecordPrefixSize = 25;      // status, link, RecordID, RecordHash
constexpr std::int32_t kMaxRecordSize = 65534;      // bytes of one record
constexpr std::int32_t kMaxFieldNameLength = 60;    // characters of a field name
constexpr std::int32_t kMaxDescriptionLength = 100; // characters of a description
constexpr std::int32_t kMaxValueTextLength = 100;   // characters of a default or limit text
// What the header's last write time is stored less than the date-time.
constexpr double kLastWriteTimeBias = 693594.0;

// Records First to First + Count - 1.
struct TRecordRun {
    std::int32_t First;
    std::int32_t Count;
};

// Record status values.
constexpr std::uint8_t kRecordInUse = 0;
constexpr std::uint8_t kRecordDeleted = 1;
constexpr std::uint8_t kRecordRemoteCopy = 3;

// Field numbers of the pseudo fields.
constexpr std::int16_t kRecordIDFieldNumber = -1;
constexpr std::int16_t kRecordHashFieldNumber = -2;

// Offsets of the members of a data header in the current form (layout above).
constexpr std::int32_t kFirstFreeSlotAt = 25;
constexpr std::int32_t kNextNewSlotAt = 29;
constexpr std::int32_t kLastRecordIDAt = 33;
constexpr std::int32_t kLastAutoIncAt = 37;
constexpr std::int32_t kRecordCountAt = 41;
constexpr std::int32_t kRecordSizeAt = 45;
constexpr std::int32_t kFieldCountAt = 47;
constexpr std::int32_t kBlobFieldCountAt = 49;
constexpr std::int32_t kBlobBlockSizeAt = 51;
constexpr std::int32_t kLastBlobNumberAt = 55;
constexpr std::int32_t kIndexPageSizeAt = 59;
constexpr std::int32_t kLastWriteTimeAt = 63;
constexpr std::int32_t kDescriptionAt = 71;
constexpr std::int32_t kEncryptedAt = 172;
constexpr std::int32_t kPasswordCheckAt = 173;
constexpr std::int32_t kLocaleAt = 189;
constexpr std::int32_t kUserMajorAt = 193;
constexpr std::int32_t kUserMinorAt = 195;

// The size of an older table version's data header, and its fields (layout above).
constexpr std::int32_t kOlderDataHeaderSize = 127;
constexpr std::int32_t kOlderBlobBlockSizeAt = 4;
constexpr std::int32_t kOlderVersionAt = 8;
constexpr std::int32_t kOlderFirstFreeSlotAt = 9;
constexpr std::int32_t kOlderNextNewSlotAt = 13;
constexpr std::int32_t kOlderLastRecordIDAt = 17;
constexpr std::int32_t kOlderRecordSizeAt = 21;
constexpr std::int32_t kOlderFieldCountAt = 23;
constexpr std::int32_t kOlderRecordPrefixSize = 9;  // status, link, RecordID of an older record
constexpr std::int32_t kOlderBlobFieldCountAt = 25;
constexpr std::int32_t kOlderLastWriteTimeAt = 27;
constexpr std::int32_t kOlderDescriptionAt = 35;
// Whether an older data header (kOlderDataHeaderSize bytes) can be one: a
// record size that holds at least the record prefix, 1 to kMaxFieldCount
// fields and a next new slot of 1 or more.
bool OlderDataHeaderIsPlausible(const std::uint8_t* olderHeader);
constexpr std::int32_t kOlderDescriptionLength = 50;
constexpr std::int32_t kOlderEncryptedAt = 86;
constexpr std::int32_t kOlderPasswordAt = 87;
constexpr std::int32_t kOlderPasswordLength = 15;
constexpr std::int32_t kOlderLocaleAt = 103;
constexpr std::int32_t kOlderUserMajorAt = 107;
constexpr std::int32_t kOlderUserMinorAt = 109;
constexpr std::int32_t kOlderLastBlobNumberAt = 112;
// The index page size of the tables of older versions.
constexpr std::int32_t kOlderIndexPageSize = 4096;
// The keys of the scrambler that hides parts of encrypted older tables.
constexpr std::uint8_t kOlderScrambleKeyLow = 0x3C;
constexpr std::uint8_t kOlderScrambleKeyHigh = 0xA5;

// The pseudo definitions of RecordID and RecordHash.
const TFieldDefinition& RecordIDDefinition();
const TFieldDefinition& RecordHashDefinition();

// The current data header of an older table version's 127-byte header Older:
// change counter, version 6, SignatureDigest, deleted-record chain, next slot,
// last RecordID (also as the last auto-increment value), record count 0, record
// size, field and BLOB field counts, BLOB block size, BLOB number counter (0
// before version 4), index page size 4096, last write time, description,
// encrypted flag, no password check, locale and user versions. Password gets the
// descrambled password of an encrypted table, else empty.
std::array<std::uint8_t, kTableHeaderSize> ConvertOlderDataHeader(
    const std::uint8_t* Older, const TMD5Digest& SignatureDigest, std::string& Password);

// Writes a definition into its 768-byte form (texts cut to their capacity, reserved
// bytes zero; byte 480 is 1 for a calculated column).
void EncodeFieldDefinition(const TFieldDefinition& Definition, std::uint8_t* Bytes);
// Reads a definition from its 768-byte form. Every text keeps the length its length
// byte gives (a damaged one may be longer than its field, never longer than the 768
// bytes), so that checks can find it.
TFieldDefinition DecodeFieldDefinition(const std::uint8_t* Bytes);
// The record size that definitions take: 25 plus stored size + 1 for each field that
// is not calculated, rounded up to a multiple of 8 (not bounded).
std::int32_t ComputeRecordSize(const std::vector<TFieldDefinition>& Definitions);

// A cached record slot: its image is the record's bytes (record size).
class TRecord : public TBuffer {
  public:
    explicit TRecord(TDataFile& Owner);

    // Takes the slot's bytes, deciphered when the table is encrypted.
    void LoadFromFile(const std::uint8_t* FileBytes) override;
    // Gives the slot's bytes, enciphered when the table is encrypted.
    void SaveToFile(std::uint8_t* FileBytes) const override;

    // The prefix. Each setter sets the buffer dirty, except SetRecordNumber, which
    // stores a record's own slot number in its link when it is read.
    std::uint8_t GetStatus() const { return Image[0]; }
    void SetStatus(std::uint8_t Status);
    std::int32_t GetFreeLink() const;
    void SetFreeLink(std::int32_t Slot);
    void SetRecordNumber(std::int32_t Slot);
    std::int32_t GetRecordID() const;
    void SetRecordID(std::int32_t ID);
    TMD5Digest GetRecordHash() const;
    void SetRecordHash(const TMD5Digest& Hash);
};

class TDataFile : public TBufferedFile {
  public:
    // A closed data file of Table (nullptr outside any table).
    TDataFile(TDataEngine& Engine, TBufferedFileTable* Table);

    // Opens the file, reads and checks the header (12035, 12036; a field count above
    // 1024 is 8961), finds an encrypted table's password through the table (10498),
    // reads the definitions and resets the cache.
    void Open() override;
    // False when the version byte names an older table version but the header
    // can't be one (OlderDataHeaderIsPlausible): a damaged header, which opens
    // as 8961 rather than 12035.
    bool OlderHeaderIsPlausible() const;
    // Drops every buffer unwritten, frees the definitions and closes.
    void Close() override;
    // Creates the file anew: a zeroed header with version 6, the engine's signature
    // digest and next new slot 1, no definitions; written at the first flush.
    void CreateFile() override;

    // --- per-format hooks (buffered_file.h)
    std::unique_ptr<TBuffer> CreateBufferObject() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    // Also refuses a record past the engine's record count limit.
    void CheckSizeLimit() override;
    void IncElementCount() override;
    std::int32_t GetMaxBuffers() override;
    std::int32_t GetReadAheadLimit() override;
    // Keeps the cache at most Bytes (as the engine's data buffer limit counts them;
    // 0: the engine's limit alone), for a file of the in-memory database whose
    // elements are memory already: a statement's result, written once and read in
    // order, gains nothing from a second copy of every record.
    void SetBufferLimit(std::int32_t Bytes);
    // Writes Count new slots after the last one (Images: their bytes as on file,
    // side by side) in one write, past the cache, and counts them in the header.
    // For a table whose records are not enciphered and whose new slots the cache
    // does not hold (its appends flushed). Raises 9479 when the slots would pass
    // the engine's record count or file size (nothing written then), 9218 when
    // the write fails.
    void AppendSlots(const std::uint8_t* Images, std::int32_t Count);
    std::int32_t GetElementSize() override { return GetRecordSize(); }
    // The record size; never below the record prefix, so that a damaged header's
    // size can't make the prefix accessors reach past a record's image.
    std::int32_t GetBufferSize() override { return std::max(GetRecordSize(), kRecordPrefixSize); }
    std::int64_t GetFirstElementOffset() override;
    std::int32_t GetElementCount() override { return GetNextNewSlot() - 1; }
    std::int32_t GetQuickCheckDepth() override { return 4; }
    std::int32_t GetGrowthStep() override { return 64; }
    std::int32_t GetReadAheadCount(TBufferedFileCursor* Cursor, int Direction) override;
    // Also stamps the last write time.
    bool WriteHeader(bool Force) override;
    // The common part, then an empty table: counter 0, no free slot, next new slot 1,
    // RecordID, auto-increment and record count 0.
    void Truncate() override;
    // Raises 15878 for a locale that isn't installed, 8961 for any other damage of
    // the header or the definitions.
    void VerifyHeader() override;
    // The same for a file of FileSize bytes, as a look at the file under the read
    // lock held now found it (negative: the file is asked).
    void VerifyHeader(std::int64_t FileSize);
    // Logs each finding ("... in table header", ", error fixed", ", error cannot be
    // fixed") and, unless VerifyOnly, mends what it can; true when nothing was found.
    bool RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) override;
    bool ElementsEnciphered() const override { return IsEncrypted(); }

    // --- header values (each setter marks the header changed when the value changes)

    std::int32_t GetRecordCount() const;
    void SetRecordCount(std::int32_t Count);
    void IncRecordCount();
    void DecRecordCount();
    // Record slots, used and deleted.
    std::int32_t GetPhysicalRecordCount() const { return GetNextNewSlot() - 1; }
    std::int32_t GetNextNewSlot() const;
    std::int32_t GetFieldCount() const;
    std::int32_t GetBlobFieldCount() const;
    std::int32_t GetRecordSize() const;
    std::int32_t GetBlobBlockSize() const;
    void SetBlobBlockSize(std::int32_t Size);
    std::int32_t GetIndexPageSize() const;
    void SetIndexPageSize(std::int32_t Size);
    TLocaleID GetLocaleID() const;
    void SetLocaleID(TLocaleID Locale);
    std::uint16_t GetUserMajorVersion() const;
    void SetUserMajorVersion(std::uint16_t Version);
    std::uint16_t GetUserMinorVersion() const;
    void SetUserMinorVersion(std::uint16_t Version);
    std::string GetDescription() const;
    void SetDescription(std::string_view Description);
    bool IsEncrypted() const;
    void SetEncrypted(bool Encrypted);
    TMD5Digest GetPasswordCheck() const;
    void SetPasswordCheck(const TMD5Digest& Check);
    // The last write time as a date-time (the stored value + 693,594).
    TDateTime GetLastWriteTime() const;

    // --- counters

    std::int32_t GetLastRecordID() const;
    void SetLastRecordID(std::int32_t ID);
    std::int32_t GetLastAutoIncValue() const;
    void SetLastAutoIncValue(std::int32_t Value);
    std::int32_t GetLastBlobNumber() const;
    // Advance their counter (2,147,483,647 is followed by 1) and return the new value.
    std::int32_t NextRecordID();
    std::int32_t NextBlobNumber();
    // The RecordIDs of the slots (in use or deleted) and the auto-increment values of
    // the records in use, once their counter has given out 2147483647; they stand
    // while the cache does (GetDropCount).
    THeldCounterValues HeldRecordIDs;
    THeldCounterValues HeldAutoIncValues;

    // --- record slots

    // The head of the deleted-record chain (0 when empty).
    std::int32_t GetFirstFreeSlot() const;
    // The slot a new record takes: the chain head when there is one, else the next
    // new slot.
    std::int32_t GetNextFreeSlot() const;
    void SetFirstFreeSlot(std::int32_t Slot);

    // --- definitions

    // The definition at Position (1 to the field count; -1 and -2 give the pseudo
    // definitions), nullptr for any other position.
    const TFieldDefinition* GetFieldDef(std::int32_t Position) const;
    // The definition with that field number (the pseudo ones included), nullptr when
    // none.
    const TFieldDefinition* FindFieldDefByNumber(std::int32_t Number) const;
    // The definition with that name (case ignored; "RecordID" and "RecordHash"
    // included), nullptr when none.
    const TFieldDefinition* FindFieldDefByName(std::string_view Name) const;
    // The position of the field named Name, -1 or -2 for the pseudo fields, 0 when
    // none.
    std::int32_t GetFieldIndexByName(std::string_view Name) const;
    // All definitions, in field order.
    const std::vector<TFieldDefinition>& GetFieldDefs() const { return Definitions; }
    // Copies number, name, subtype, description, required flag, minimum, maximum and
    // default of Definition into the field at Position (1 to the field count) and
    // marks the definitions changed.
    void UpdateFieldDef(std::int32_t Position, const TFieldDefinition& Definition);
    // Installs a new table's definitions: field count, BLOB field count (9498 beyond
    // 128) and record size (9477 at 65,535 or more; calculated columns take no
    // bytes); more than 1024 raise 9492. Header and definitions are marked changed.
    void SetFieldDefinitions(const std::vector<TFieldDefinition>& NewDefinitions);
    // Reads the field count's definitions from offset 512 in one read (deciphered
    // for an encrypted table).
    void ReadDefinitions();
    // When the definitions changed: writes them at offset 512 in one write
    // (enciphered for an encrypted table), flushed when the session forces flushes.
    void WriteDefinitions();
    bool DefinitionsChanged = false;  // the definitions must be written

    // Sets the attributes a new table takes from its creator.
    void SetTableAttributes(TLocaleID Locale, std::uint16_t UserMajorVersion,
                            std::uint16_t UserMinorVersion, bool Encrypted,
                            const TMD5Digest& PasswordCheck, std::string_view Description,
                            std::int32_t IndexPageSize, std::int32_t BlobBlockSize,
                            std::int32_t LastAutoIncValue);

    // --- byte-range locks; each returns whether the lock call succeeded

    bool LockRecordByte(std::int32_t Record);
    bool UnlockRecordByte(std::int32_t Record);
    // Unlocks the bytes of records First to First + Count - 1, each locked by
    // LockRecordByte, in one call; false, nothing unlocked, when not all are held.
    bool UnlockRecordBytes(std::int32_t First, std::int32_t Count);
    // Locks the bytes of every record of the table lock's range (1 to the most
    // records a table holds) that no lock covers, whoever holds it: each free stretch
    // as a run of its own, appended to Taken, lowest record first. False when the
    // file is not open.
    bool LockFreeRecordBytes(std::vector<TRecordRun>& Taken);
    // Unlocks the bytes of records First to First + Count - 1, every one held through
    // this file (by LockRecordByte or in a run of LockFreeRecordBytes); what those
    // locks hold outside them stays locked. False, nothing unlocked, otherwise.
    bool UnlockRecordBytesWithin(std::int32_t First, std::int32_t Count);
    bool LockTableBytes();
    bool UnlockTableBytes();
    bool LockSemaphoreByte(std::int32_t Semaphore);
    bool UnlockSemaphoreByte(std::int32_t Semaphore);

    // --- remote tables: their header (LoadRemoteHeader) and definitions come from
    // the server

    using TBufferedFile::LoadRemoteHeader;

    // Takes the header's field count of 768-byte definitions from Bytes (Length
    // bytes); too few bytes or more than 1024 fields raise 8961.
    void LoadRemoteDefinitions(const std::uint8_t* Bytes, std::size_t Length);
    // Takes the changing values a server reports: the slot count, the last
    // auto-increment value, the last write time (a date-time) and the record count.
    void SetRemoteState(std::int32_t SlotCount, std::int32_t LastAutoIncValue,
                        TDateTime LastWriteTime, std::int32_t RecordCount);

  protected:
    std::int32_t HeaderChangedOffset() const override { return 197; }

  private:
    enum class TCheckMode { Open, VerifyOnly, Repair };
    // The header checks of VerifyHeader (Open: raise at the first finding) and
    // RepairHeader (log each finding; Repair mends), of a file of FileSize bytes
    // (negative: the file is asked). True when nothing was found.
    bool CheckHeader(TCheckMode Mode, TBufferedFileCursor* Cursor, std::int64_t FileSize);

    std::vector<TFieldDefinition> Definitions;  // the field definitions, in field order
    std::int32_t BufferLimit = 0;               // SetBufferLimit's bytes, 0 for none
};

}  // namespace vovida
