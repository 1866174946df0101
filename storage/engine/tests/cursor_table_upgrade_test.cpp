// Upgrading tables of older versions: a table of each older version (written here
// from the older layouts) upgrades into a table that verifies clean and reads back
// every value, definition and text-index parameter; a current or newer table is
// left alone; a damaged old file is refused with an engine error, and a failure at
// any change to the files leaves the old table whole under its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/string_functions.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_printers.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::CodeOf;

// German writes a decimal comma and dotted dates, so the older defaults such as "1234,5" and
// "31.12.1999" differ from their canonical forms. The header carries this locale, and the upgraded
// table must still report it.
constexpr TLocaleID kGerman = 0x0407;
constexpr std::int32_t kBlockSize = 64;  // 46 BLOB bytes a block
// Index pages start at multiples of this size, with the header in page 0. Page 1 is thus at byte
// 4096 and page 3 at byte 12288, which the damage cases rely on when they patch page 1 through
// kOldPage + 7.
constexpr std::int32_t kOldPage = 4096;
constexpr const char* kPassword = "oldpw";

// ---------------------------------------------------------------------------
// Older tables, written from the older layouts

// "Ledger" as every older version holds it. Defaults in the German formats (for
// versions 3.00 and later in the canonical forms).
enum : std::int16_t { fID = 1, fName, fAmount, fPosted, fDue, fNotes, fHash, fScan };
// One column of the table in a form independent of version. MakeOldTable encodes it in the older
// layout, and ExpectUpgraded compares the upgraded definition with the same entry, so a change
// here alters both the input and the expectation.
struct TOldField {
    const char* Name;
    std::uint8_t Type;
    std::uint8_t Subtype;
    std::uint8_t Size;
    std::uint8_t Decimals;
    const char* OldDefault;  // versions 0-4
    const char* Default;     // version 5, and what every version's default becomes
};
// The order must match the enum above: the field numbered n is entry n - 1. Two entries are meant
// to change in the upgrade: "RecordHash" is a reserved name and gets a leading underscore, and
// Scan's subtype 7 is expected to come out as 0.
const TOldField kFields[] = {
    {"ID", kTypeInteger, kSubtypeAutoInc, 0, 0, "", ""},
    {"Name", kTypeString, 0, 20, 0, "none", "none"},
    {"Amount", kTypeBcd, 0, 0, 2, "1234,5", "1234.5"},
    {"Posted", kTypeTimestamp, 0, 0, 0, "NOW", "CURRENT_TIMESTAMP"},
    {"Due", kTypeDate, 0, 0, 0, "31.12.1999", "1999-12-31"},
    {"Notes", kTypeBlob, kSubtypeMemo, 0, 0, "", ""},
    {"RecordHash", kTypeInteger, 0, 0, 0, "", ""},
    {"Scan", kTypeBlob, 7, 0, 0, "", ""},
};

// The live records (slot 2 is deleted).
struct TRow {
    // Equals the slot the row is written to (1 or 3). The gap left by the deleted slot 2 shows
    // that the upgrade keeps record IDs instead of numbering the live records anew.
    std::int32_t RecordID = 0;
    std::int32_t ID = 0;
    std::string Name;
    std::int64_t Scaled = 0;  // the amount as older versions keep it
    // An empty optional stands for a null field: the writer leaves the flag byte 0, and the reader
    // must report null. Hash and Scan work the same way.
    std::optional<TDateTime> Posted;
    TDateTime Due = 0;
    std::string Notes;
    std::optional<std::int32_t> Hash;
    std::optional<std::string> Scan;
};

TDateTime Date(int Year, int Month, int Day) {
    TDateTime value = 0;
    TryEncodeDate(Year, Month, Day, value);
    return value;
}

// Expected values and input at once: MakeOldTable encodes these rows and ExpectUpgraded compares
// with them. The first row has a timestamp and a hash but no Scan; the second is the reverse, so
// null and filled values are both covered for the three optional fields.
std::vector<TRow> Rows() {
    TDateTime posted = Date(2001, 2, 3);
    TDateTime time = 0;
    TryEncodeTime(4, 5, 6, 0, time);
    posted += time;
    std::string notes;
    // Ten pieces of 7 characters and two of 8 give 86 bytes, more than the 46 a block holds, so
    // this memo needs a chain of blocks.
    for (int i = 0; i < 12; ++i) notes += "line " + std::to_string(i) + ".";
    return {
        {1, 1, "Alpha", 12342, posted, Date(2001, 3, 1), notes, 77, std::nullopt},
        {3, 3, "Gamma", -51, std::nullopt, Date(2002, 12, 24), "short memo", std::nullopt,
         std::string("\x00\x01\x02\xff\x10scan", 9)},
    };
}

// The version's byte offset (versions 0-4) or block number of BLOB block N.
std::int32_t BlockRef(std::uint8_t Version, std::int32_t N) {
    // Reference 0 means no block in both forms, so it must not go through the offset formula,
    // which would yield 448.
    if (N == 0) return 0;
    // Versions 0-4 point at the block's byte position behind the 512-byte BLOB header: block 4 is
    // 512 + 3 * 64 = 704. Version 5 stores the plain number 4.
    return Version <= 4 ? 512 + (N - 1) * kBlockSize : N;
}

// Width of a field's value without the flag byte in front of it. The differences between versions
// shift the later offsets: a record comes to 77 bytes up to version 3, 85 in version 4 and 111 in
// version 5.
std::int32_t OldWidth(std::uint8_t Version, const TOldField& Field) {
    switch (Field.Type) {
        case kTypeString:
            return Field.Size + 1;
        case kTypeBcd:
            return Version <= 4 ? 8 : 34;
        case kTypeTimestamp:
            return 8;
        case kTypeBlob:
            // From version 4 on, the block reference is followed by a 4-byte BLOB number, which
            // doubles the width.
            return Version <= 3 ? 4 : 8;
        default:
            return 4;
    }
}

// Capacity counts the characters without the length byte, so a text takes Capacity + 1 bytes. The
// definition layout shows it: a name of capacity 30 at byte 2 is followed by the description at
// byte 33.
void PutText(std::vector<std::uint8_t>& Bytes, std::size_t At, const std::string& Text,
             std::size_t Capacity) {
    PutShortString(Bytes.data() + At, Text, Capacity);
}

// Applied once to each separately encrypted stretch, after its last plain byte is written. The
// stretches chosen by the callers (a record, a block header, a block body, a page) have to be
// those the upgrade decodes, since a different split would give other bytes.
void Scramble(std::uint8_t* Bytes, std::size_t Count) {
    ScrambleBuffer(Bytes, static_cast<std::uint32_t>(Count), kOlderScrambleKeyLow,
                   kOlderScrambleKeyHigh);
}

// The text-index parameters a version-3.00 table keeps: many stop words, the
// default space characters, and '#' among the include characters.
struct TTextParams {
    std::vector<std::string> StopWords;
    TCharSet Space;
    TCharSet Include;
};
TTextParams OldTextParams() {
    TTextParams params;
    // Enough words to fill more than one parameter page. The number is padded to three digits, so
    // the entries run from "word000" to "word599"; the padding length 3 - size would wrap around
    // for a number of four digits.
    for (int i = 0; i < 600; ++i) {
        std::string word = std::to_string(i);
        params.StopWords.push_back("word" + std::string(3 - word.size(), '0') + word);
    }
    TLocaleStringList defaults;
    TDataEngine::GetDefaultTextIndexParams(defaults, params.Space, params.Include);
    // A character added to the defaults makes the kept parameters distinguishable from default
    // ones: after the upgrade '#' must be present for version 5 and absent for the versions before
    // it.
    params.Include.Include('#');
    return params;
}

// The parameter stream on raw pages: a value that does not fit the rest of a page
// starts the next one. Returns the pages' bodies in chain order.
std::vector<std::vector<std::uint8_t>> ParamPages(const TTextParams& Params) {
    // Each page gives 13 bytes to its header, leaving 4083 for the stream.
    const std::size_t body = kOldPage - 13;
    std::vector<std::vector<std::uint8_t>> pages(1, std::vector<std::uint8_t>(body, 0));
    std::size_t at = 0;
    auto put = [&](const std::uint8_t* Bytes, std::size_t Count) {
        // A value is never split, but a length and its text are two values and may part. After the
        // count and 370 words the position is 4 + 370 * 11 = 4074; the length of "word370" still
        // fits and ends at 4078, while its 7 characters would reach 4085, so they open the second
        // page.
        if (at + Count > body) {
            pages.emplace_back(body, 0);
            at = 0;
        }
        std::copy(Bytes, Bytes + Count, pages.back().begin() + static_cast<std::ptrdiff_t>(at));
        at += Count;
    };
    auto put32 = [&](std::uint32_t Value) {
        std::uint8_t bytes[4];
        PutLE32(bytes, Value);
        put(bytes, 4);
    };
    put32(static_cast<std::uint32_t>(Params.StopWords.size()));
    for (const std::string& word : Params.StopWords) {
        put32(static_cast<std::uint32_t>(word.size()));
        put(reinterpret_cast<const std::uint8_t*>(word.data()), word.size());
    }
    // Both character sets follow the stop words, space characters first, each as a length of 32
    // and its 32 bytes of bits. Their order is part of the stream and must not be swapped.
    for (const TCharSet* set : {&Params.Space, &Params.Include}) {
        put32(32);
        put(set->Bits.data(), 32);
    }
    return pages;
}

// Selects the layout MakeOldTable writes and the expectations ExpectUpgraded applies. Pass the
// same value to both, or the checks look for the wrong features.
struct TOldKind {
    std::uint8_t Version = 5;
    bool Encrypted = false;
    bool NoPrimaryIndex = false;  // versions 3-5: the table has no primary index of its own
};

// The three files as byte images in memory. Tests can damage them before writing, and compare them
// later with what the upgrade left on disk.
struct TOldFiles {
    std::vector<std::uint8_t> Data;
    std::vector<std::uint8_t> Index;
    std::vector<std::uint8_t> Blob;
};

// Builds the images of the data, index and BLOB files by hand, without the engine's own writer.
// Numbers that occur in more than one place must agree: slots with the data header, block
// references with the BLOB chains, and BLOB numbers with the blocks and the last number in the
// data header.
TOldFiles MakeOldTable(const TOldKind& Kind) {
    const std::uint8_t v = Kind.Version;
    const bool large = v >= 3;
    // Versions 3 and later use larger field definitions, a larger index header and larger index
    // definitions; this one flag picks between the two sets of sizes and byte positions throughout
    // the function.
    const std::size_t defSize = large ? 768 : 265;
    const std::size_t fieldCount = std::size(kFields);
    std::vector<std::int32_t> offsets;
    // Nine fixed bytes come ahead of the fields: the deleted flag and two 32-bit numbers. Each
    // field then takes a flag byte and its value, so ID sits at 9, Name at 14 and Amount at 36 in
    // every version.
    std::int32_t running = 9;
    for (const TOldField& field : kFields) {
        offsets.push_back(running);
        running += 1 + OldWidth(v, field);
    }
    const std::int32_t recordSize = running + 3;
    TOldFiles files;

    // Data header.
    std::vector<std::uint8_t>& data = files.Data;
    // The data file is a 127-byte header, the field definitions and three record slots, without
    // padding in between. For version 5 that is 127 + 8 * 768 + 3 * 111 = 6604 bytes.
    data.assign(127 + fieldCount * defSize + 3 * static_cast<std::size_t>(recordSize), 0);
    PutLE32(data.data(), 41);
    PutLE32(data.data() + kOlderBlobBlockSizeAt, kBlockSize);
    data[kOlderVersionAt] = v;
    // These values describe the slots written below: slot 2 is free, slot 4 is the next one never
    // used, and 3 is the highest record ID given out.
    PutLE32(data.data() + kOlderFirstFreeSlotAt, 2);
    PutLE32(data.data() + kOlderNextNewSlotAt, 4);
    PutLE32(data.data() + kOlderLastRecordIDAt, 3);
    PutLE16(data.data() + kOlderRecordSizeAt, static_cast<std::uint16_t>(recordSize));
    PutLE16(data.data() + kOlderFieldCountAt, static_cast<std::uint16_t>(fieldCount));
    PutLE16(data.data() + kOlderBlobFieldCountAt, 2);
    PutText(data, kOlderDescriptionAt, "Old ledger", kOlderDescriptionLength);
    data[kOlderEncryptedAt] = Kind.Encrypted ? 1 : 0;
    // In the data header just the description and the password are scrambled, each with its length
    // byte. The version, the sizes and the encrypted flag itself stay readable, so the layout can
    // be determined before a password is known.
    if (Kind.Encrypted) {
        PutText(data, kOlderPasswordAt, kPassword, kOlderPasswordLength);
        Scramble(data.data() + kOlderDescriptionAt, kOlderDescriptionLength + 1);
        Scramble(data.data() + kOlderPasswordAt, kOlderPasswordLength + 1);
    }
    PutLE16(data.data() + kOlderLocaleAt, kGerman);
    PutLE16(data.data() + kOlderUserMajorAt, 2);
    PutLE16(data.data() + kOlderUserMinorAt, 5);
    // Must be the highest BLOB number in use: the three chains below carry the numbers 1, 2 and 3.
    PutLE32(data.data() + kOlderLastBlobNumberAt, 3);

    // Field definitions.
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const TOldField& field = kFields[i];
        std::uint8_t* d = data.data() + 127 + i * defSize;
        // The definition is built in a buffer of its own because scrambling runs over the whole
        // definition and has to come after the last plain byte.
        std::vector<std::uint8_t> def(defSize, 0);
        PutLE16(def.data(), static_cast<std::uint16_t>(i + 1));
        PutText(def, 2, field.Name, 30);
        PutText(def, 33, std::string("The ") + field.Name, 50);
        def[84] = field.Type;
        def[85] = field.Subtype;
        def[86] = field.Size;
        def[87] = field.Decimals;
        // The larger layout has two more bytes in front of the offset, which moves the offset, the
        // required flag and both texts by two: the offset from 88 to 90, the default from 92 to
        // 94.
        const std::size_t offsetAt = large ? 90 : 88;
        PutLE16(def.data() + offsetAt, static_cast<std::uint16_t>(offsets[i]));
        def[large ? 92 : 90] = i + 1 == fName ? 1 : 0;
        if (large) def[89] = field.Decimals;
        // The character case exists in the definition from version 4 on. ExpectUpgraded therefore
        // expects 2 for Name from these versions and 0 from older ones.
        if (v >= 4 && i + 1 == fName) def[93] = 2;
        // The default is a text of capacity 50 and takes 51 bytes, so the minimum value follows at
        // 94 + 51 = 145, or at 143 in the smaller layout. Both are locale-formatted up to version
        // 4 and canonical in version 5.
        PutText(def, large ? 94 : 92, v <= 4 ? field.OldDefault : field.Default, 50);
        if (i + 1 == fAmount) PutText(def, large ? 145 : 143, v <= 4 ? "-1000,25" : "-1000.25", 50);
        if (Kind.Encrypted) Scramble(def.data(), defSize);
        std::copy(def.begin(), def.end(), d);
    }

    // Record slots: 1 and 3 live, 2 deleted.
    const std::vector<TRow> rows = Rows();
    const std::int32_t firstBlock[] = {1, 5};  // of Notes, in slots 1 and 3
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(recordSize), 0);
        // Points at a field's flag byte; the value starts one byte later. Field numbers count from
        // 1, the offsets from 0.
        auto at = [&](std::int16_t Field) { return r.data() + offsets[Field - 1]; };
        PutLE32(r.data() + 5, static_cast<std::uint32_t>(slot));
        if (slot == 2) {
            // The first byte marks the slot as deleted. A leftover name stays in it, so a deleted
            // record that slipped through as live would show up in the record count and in the
            // reading loop.
            r[0] = 1;
            at(fName)[0] = 1;
            std::memcpy(at(fName) + 1, "Beta", 4);
        } else {
            const TRow& row = rows[slot == 1 ? 0 : 1];
            PutLE32(r.data() + 1, static_cast<std::uint32_t>(slot));
            // Slot 3 thus holds the ID 3 under a flag that says null. ExpectUpgraded demands a
            // value that is not null, so the upgrade has to repair the flag of an auto-increment
            // field.
            at(fID)[0] = slot == 1 ? 1 : 0;  // an auto-increment value may be flagged null
            PutLE32(at(fID) + 1, static_cast<std::uint32_t>(row.ID));
            at(fName)[0] = 1;
            // No terminator is written: the buffer is zeroed and both names are shorter than the
            // 21 bytes of the field.
            std::memcpy(at(fName) + 1, row.Name.data(), row.Name.size());
            at(fAmount)[0] = 1;
            // Up to version 4 the amount is a 64-bit scaled integer; version 5 stores it as BCD
            // with the field's two decimals. Both forms must read back as the same currency value.
            if (v <= 4) {
                PutLE64(at(fAmount) + 1, static_cast<std::uint64_t>(row.Scaled));
            } else {
                TBcd bcd;
                CurrencyToBcdValue(2, bcd, ScaledIntToCurrency(row.Scaled));
                StoreBcd(bcd, at(fAmount) + 1);
            }
            if (row.Posted) {
                double stored = 0;
                TryDateTimeToStoredTimestamp(*row.Posted, stored);
                at(fPosted)[0] = 1;
                PutLEDouble(at(fPosted) + 1, stored);
            }
            std::int32_t day = 0;
            TryDateTimeToStoredDate(row.Due, day);
            at(fDue)[0] = 1;
            PutLE32(at(fDue) + 1, static_cast<std::uint32_t>(day));
            // Slot 1 starts its memo in block 1, slot 3 in block 5. The starts here have to match
            // the chain calls further down.
            const std::int32_t notesBlock = firstBlock[slot == 1 ? 0 : 1];
            const std::int32_t scanBlock = row.Scan ? 6 : 0;
            at(fNotes)[0] = 1;
            PutLE32(at(fNotes) + 1, static_cast<std::uint32_t>(BlockRef(v, notesBlock)));
            at(fScan)[0] = row.Scan ? 1 : 0;
            PutLE32(at(fScan) + 1, static_cast<std::uint32_t>(BlockRef(v, scanBlock)));
            if (v >= 4) {
                // The BLOB number beside the reference repeats the number in the blocks of the
                // chain: 1 and 2 for the memos, 3 for the Scan. A null Scan has 0 for both
                // reference and number.
                PutLE32(at(fNotes) + 5, slot == 1 ? 1 : 2);
                PutLE32(at(fScan) + 5, row.Scan ? 3 : 0);
            }
            if (row.Hash) {
                at(fHash)[0] = 1;
                PutLE32(at(fHash) + 1, static_cast<std::uint32_t>(*row.Hash));
            }
        }
        if (Kind.Encrypted) Scramble(r.data(), r.size());
        std::copy(r.begin(), r.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(127 + fieldCount * defSize +
                                                             (slot - 1) * recordSize));
    }

    // BLOB file: Notes of slot 1 in blocks 1-3, block 4 free, Notes of slot 3 in
    // block 5, its Scan in block 6.
    std::vector<std::uint8_t>& blob = files.Blob;
    blob.assign(512 + 6 * kBlockSize, 0);
    PutLE32(blob.data(), 9);
    // The free-block entry names block 4, and the next entry names the position just past the last
    // block. Up to version 4 the latter is 512 + 6 * 64 = 896, the file's length; in version 5 it
    // is 7.
    PutLE32(blob.data() + 9, static_cast<std::uint32_t>(BlockRef(v, 4)));
    PutLE32(blob.data() + 13, static_cast<std::uint32_t>(BlockRef(v, 7)));
    if (Kind.Encrypted) Scramble(blob.data(), 512);
    // Writes one value into the given blocks, linking each to its neighbours. A block has an
    // 18-byte header: previous and next reference, the length used, the BLOB number from version 4
    // on, and in the first block the total size.
    auto chain = [&](const std::string& Bytes, std::vector<std::int32_t> Blocks,
                     std::int32_t Number) {
        std::size_t done = 0;
        for (std::size_t i = 0; i < Blocks.size(); ++i) {
            std::uint8_t* b = blob.data() + 512 + (Blocks[i] - 1) * kBlockSize;
            // Takes what is left, up to the 46 bytes a block can hold. The 86 bytes of the first
            // memo give lengths of 46, 40 and 0 in blocks 1 to 3, so the chain ends in an empty
            // block.
            const std::size_t length = std::min<std::size_t>(Bytes.size() - done, kBlockSize - 18);
            // The ends of a chain carry 0. In a version 2 file, block 2 of the first memo points
            // back to 512 and on to 640; in version 5 to 1 and 3.
            PutLE32(b, static_cast<std::uint32_t>(BlockRef(v, i == 0 ? 0 : Blocks[i - 1])));
            PutLE32(b + 4, static_cast<std::uint32_t>(
                               BlockRef(v, i + 1 < Blocks.size() ? Blocks[i + 1] : 0)));
            PutLE16(b + 8, static_cast<std::uint16_t>(length));
            if (v >= 4) PutLE32(b + 10, static_cast<std::uint32_t>(Number));
            if (i == 0) PutLE32(b + 14, static_cast<std::uint32_t>(Bytes.size()));
            std::copy(Bytes.begin() + static_cast<std::ptrdiff_t>(done),
                      Bytes.begin() + static_cast<std::ptrdiff_t>(done + length), b + 18);
            done += length;
        }
    };
    chain(rows[0].Notes, {1, 2, 3}, 1);
    chain(rows[1].Notes, {5}, 2);
    chain(*rows[1].Scan, {6}, 3);
    // Header and body of a block are scrambled as two separate stretches, the free block included.
    // This follows the chain calls because they still write plain bytes into the blocks.
    if (Kind.Encrypted)
        for (std::int32_t n = 1; n <= 6; ++n) {
            std::uint8_t* b = blob.data() + 512 + (n - 1) * kBlockSize;
            Scramble(b, 18);
            Scramble(b + 18, kBlockSize - 18);
        }

    // Index file: the header, then a B-tree page that the upgrade leaves behind,
    // and for version 5 the parameter pages, chained from page 3 to page 1.
    const std::size_t header = large ? 4096 : 2560;
    const std::size_t defAt = 14;
    const std::size_t indexDef = large ? 120 : 76;
    std::vector<std::uint8_t>& index = files.Index;
    index.assign(header, 0);
    PutLE32(index.data(), 5);
    // The number of secondary indexes, here just "ByName". The primary index in slot 0 is not
    // counted.
    index[13] = 1;
    auto define = [&](std::size_t Slot, const char* Name, std::uint16_t KeySize, bool Unique,
                      bool NoCase, std::int16_t Field) {
        std::uint8_t* d = index.data() + defAt + Slot * indexDef;
        PutShortString(d, Name, 30);
        // The key size takes two bytes in the larger layout and one in the smaller, which is why
        // the flags after it sit one byte further on there.
        if (large)
            PutLE16(d + 31, KeySize);
        else
            d[31] = static_cast<std::uint8_t>(KeySize);
        d[large ? 34 : 33] = NoCase ? 1 : 0;
        d[large ? 35 : 34] = Unique ? 1 : 0;
        // Non-unique keys are marked for duplicate-byte compression, which has a place of its own
        // only in the larger layout.
        if (large) d[36] = Unique ? 0 : icDuplicateByte;
        d[large ? 37 : 35] = 1;
        PutLE16(d + (large ? 54 : 36), static_cast<std::uint16_t>(Field));
    };
    define(0, "", 5, true, false, fID);
    define(1, "ByName", 26, false, true, fName);
    // With this flag set, the definition in slot 0 is no real primary index, and the upgraded
    // table is expected to be ordered by the record ID field instead of ID.
    if (large && Kind.NoPrimaryIndex) index[3978] = 1;
    // The filler is deliberately not zero, so a page read by mistake does not pass for an empty
    // one. Entry i of this vector becomes page i + 1 of the file.
    std::vector<std::vector<std::uint8_t>> pages(3, std::vector<std::uint8_t>(kOldPage, 0x5A));
    pages[1][0] = 2;  // a leaf of some index
    if (v == 5) {
        // Version 5 keeps its text index in the index header: two fields, Name and Notes, and the
        // first page of the parameter chain, page 3.
        index[3891] = 2;
        PutLE16(index.data() + 3908, fName);
        PutLE16(index.data() + 3910, fNotes);
        PutLE32(index.data() + 3950, 3);
        const auto bodies = ParamPages(OldTextParams());
        // The header, the chain and the loop below are laid out for exactly two pages. A change to
        // the word list that needs more or fewer fails here first.
        EXPECT_EQ(bodies.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The first body goes to page 3 and the second to page 1, so the chain runs backwards
            // through the file. Reading the pages in file order instead of following the links
            // would give wrong parameters.
            std::vector<std::uint8_t>& page = pages[i == 0 ? 2 : 0];
            std::fill(page.begin(), page.begin() + 13, std::uint8_t{0});
            page[0] = 4;
            PutLE32(page.data() + 7, i == 0 ? 1 : 0);
            std::copy(bodies[i].begin(), bodies[i].end(), page.begin() + 13);
        }
    }
    // Scrambled at its own length, 2560 or 4096 bytes, before any padding is added; the padding
    // for the small header stays plain zeros.
    if (Kind.Encrypted) Scramble(index.data(), header);
    for (std::vector<std::uint8_t>& page : pages) {
        if (Kind.Encrypted) Scramble(page.data(), page.size());
        // Takes effect for versions 0-2, whose header ends at 2560: the first page still has to
        // begin at 4096.
        if (index.size() < kOldPage) index.resize(kOldPage, 0);
        index.insert(index.end(), page.begin(), page.end());
    }
    return files;
}

// ---------------------------------------------------------------------------
// The fixture

class TableUpgradeTest : public enginetest::CursorTest {
  protected:
    void SetUp() override {
        // The private folder lies inside the test's folder, so Folder() also sees what an upgrade
        // leaves there.
        fs::create_directories(Private());
        db.Session->SetPrivateDir(Private());
    }
    std::string Private() const { return dir.file("private"); }

    std::string Path(const std::string& Extension) const { return dir.file("Ledger" + Extension); }
    static std::vector<std::uint8_t> Bytes(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
        std::ofstream out(Path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes.data()),
                  static_cast<std::streamsize>(Bytes.size()));
    }
    void WriteOld(const TOldFiles& Files) {
        Write(Path(".dat"), Files.Data);
        Write(Path(".idx"), Files.Index);
        Write(Path(".blb"), Files.Blob);
    }
    // Every file of the folder (the private folder's under "private/"), by name.
    std::map<std::string, std::vector<std::uint8_t>> Folder() const {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file() && entry.path().filename() != "vovida.lck")
                files[fs::relative(entry.path(), dir.path()).string()] =
                    Bytes(entry.path().string());
        return files;
    }

    // The database the helpers below work in.
    enginetest::TSessionDatabase* Db = &db;

    struct TRun {
        std::vector<std::string> Lines;
        std::vector<std::pair<std::string, std::int32_t>> Steps;
    };
    // Upgrades "Ledger" through a new exclusive cursor, keeping its log lines and
    // stepped progress.
    TRun Upgrade() {
        TRun run;
        auto cursor = NewCursor("Ledger", Db);
        cursor->Exclusive = true;
        cursor->SetLogEvent([&](const std::string& Line) { run.Lines.push_back(Line); });
        cursor->SetSteppedProgressEvent([&](const std::string& Step, std::int32_t Percent) {
            run.Steps.emplace_back(Step, Percent);
        });
        cursor->UpgradeTable(false, false);
        // The events are cleared at the end: a second upgrade of the now current
        // table tells them nothing.
        const std::size_t lines = run.Lines.size();
        cursor->UpgradeTable(false, false);
        EXPECT_EQ(run.Lines.size(), lines);
        return run;
    }
    // Whether verification finds nothing wrong with "Ledger".
    ::testing::AssertionResult VerifiesClean() {
        auto cursor = NewCursor("Ledger", Db);
        cursor->Exclusive = true;
        std::vector<std::string> lines;
        cursor->SetLogEvent([&](const std::string& Line) { lines.push_back(Line); });
        // Two log lines are what a run without findings writes. A further line counts as a failure
        // even if the call returned true, and the collected lines become the test's message.
        if (cursor->RepairTable(true, false, false, false, false) && lines.size() == 2)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "verification:";
        for (const std::string& line : lines) failure << "\n  " << line;
        return failure;
    }
    // Checks the upgraded "Ledger" of an older version: definitions, attributes,
    // indexes, every value, and version 5's text-index parameters.
    void ExpectUpgraded(const TOldKind& Kind) {
        // The password has to be in the session before the verification, which already opens the
        // encrypted table. An ASSERT in this method leaves just this method, so callers that go on
        // afterwards check HasFailure themselves.
        if (Kind.Encrypted) Db->Session->AddPassword(kPassword);
        ASSERT_TRUE(VerifiesClean());
        auto cursor = OpenCursor("Ledger", Db);
        EXPECT_EQ(cursor->GetDescription(), "Old ledger");
        EXPECT_EQ(cursor->IsEncrypted(), Kind.Encrypted);
        EXPECT_EQ(cursor->GetLocaleID(), kGerman);
        EXPECT_EQ(cursor->GetUserMajorVersion(), 2);
        EXPECT_EQ(cursor->GetUserMinorVersion(), 5);
        EXPECT_EQ(cursor->GetBlobBlockSize(), kBlockSize);
        EXPECT_EQ(cursor->GetIndexPageSize(), kOldPage);
        EXPECT_EQ(cursor->GetTableRecordCount(), 2);

        ASSERT_EQ(cursor->GetFieldCount(), static_cast<std::int32_t>(std::size(kFields)));
        // Field numbers count from 1, the kFields table from 0.
        for (std::int16_t n = 1; n <= cursor->GetFieldCount(); ++n) {
            const TOldField& old = kFields[n - 1];
            const TCursorFieldDef& field = cursor->GetFieldDef(n);
            SCOPED_TRACE(old.Name);
            EXPECT_EQ(field.Name, n == fHash ? "_RecordHash" : old.Name);
            EXPECT_EQ(field.Description, std::string("The ") + old.Name);
            EXPECT_EQ(field.FieldType, old.Type);
            EXPECT_EQ(field.Subtype, n == fScan ? 0 : old.Subtype);
            EXPECT_EQ(field.Decimals, old.Decimals);
            EXPECT_EQ(field.DefaultValue, old.Default);
            EXPECT_EQ(field.MinValue, n == fAmount ? "-1000.25" : "");
            EXPECT_EQ(field.Required, n == fName);
            EXPECT_EQ(field.CharCase, Kind.Version >= 4 && n == fName ? 2 : 0);
        }

        const TIndexDefinition* primary = cursor->GetIndexDef(0);
        ASSERT_NE(primary, nullptr);
        // A version 3-5 table without its own primary index gets one on the record ID; the others
        // keep theirs on ID.
        EXPECT_EQ(primary->FieldNumbers[0],
                  Kind.NoPrimaryIndex ? kRecordIDFieldNumber : std::int16_t{fID});
        ASSERT_EQ(cursor->GetSecondaryIndexCount(), 1);
        EXPECT_EQ(cursor->GetIndexDef(1)->Name, "ByName");
        EXPECT_TRUE(cursor->GetIndexDef(1)->CaseInsensitive);
        const TIndexDefinition* text = cursor->GetIndexDef(kTextIndexSlot);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Name, kTextIndexName);
        // The text index is present after the upgrade in either case. From version 5 it has the
        // two fields Name and Notes, from older versions none.
        EXPECT_EQ(text->FieldCount, Kind.Version == 5 ? 2 : 0);
        const TTextParams params = OldTextParams();
        if (Kind.Version == 5) {
            EXPECT_EQ(cursor->GetTextIndexStopWords().GetCount(), 600);
            EXPECT_GE(cursor->GetTextIndexStopWords().IndexOf("word599"), 0);
            EXPECT_EQ(cursor->GetTextIndexIncludeChars(), params.Include);
        } else {
            // '#' is not in the older files, so its presence here would mean that parameters came
            // from somewhere else.
            EXPECT_FALSE(cursor->GetTextIndexIncludeChars().Contains('#'));
        }

        // The records in the primary index's order, each value as it was.
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->SetToBegin();
        for (const TRow& row : Rows()) {
            ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
            SCOPED_TRACE(row.Name);
            const std::uint8_t* r = record.data();
            EXPECT_EQ(TDataCursor::GetRecordID(r), row.RecordID);
            bool isNull = false;
            std::int32_t id = 0;
            cursor->ReadFieldValue(fID, r, isNull, &id);
            EXPECT_FALSE(isNull);
            EXPECT_EQ(id, row.ID);
            char name[21] = {};
            cursor->ReadFieldValue(fName, r, isNull, name);
            EXPECT_EQ(std::string(name), row.Name);
            std::uint8_t bcd[kBcdSize] = {};
            cursor->ReadFieldValue(fAmount, r, isNull, bcd);
            // Compared as currency, since the older 64-bit form and the BCD form of version 5 have
            // no bytes in common.
            EXPECT_EQ(BcdValueToCurrency(LoadBcd(bcd)), ScaledIntToCurrency(row.Scaled));
            double posted = 0;
            cursor->ReadFieldValue(fPosted, r, isNull, &posted);
            EXPECT_EQ(isNull, !row.Posted);
            if (row.Posted) {
                TDateTime value = 0;
                ASSERT_TRUE(TryStoredTimestampToDateTime(posted, value));
                // Compared as canonical text, so a tiny difference from converting the
                // floating-point timestamp back and forth does not fail the test.
                EXPECT_EQ(FormatCanonicalDateTime(true, value),
                          FormatCanonicalDateTime(true, *row.Posted));
            }
            std::int32_t due = 0;
            cursor->ReadFieldValue(fDue, r, isNull, &due);
            EXPECT_EQ(FormatCanonicalDate(StoredDateToDateTime(due)), FormatCanonicalDate(row.Due));
            std::int32_t hash = 0;
            cursor->ReadFieldValue(fHash, r, isNull, &hash);
            EXPECT_EQ(isNull ? std::nullopt : std::optional<std::int32_t>(hash), row.Hash);
            // Returns the whole BLOB, or nothing for a null field. The null test comes first
            // because a null field is not opened; an opened BLOB is released again before the next
            // one is read.
            auto blob = [&](std::int16_t Field) -> std::optional<std::string> {
                cursor->ReadFieldValue(Field, record.data(), isNull, nullptr);
                if (isNull) return std::nullopt;
                const std::int32_t size =
                    cursor->OpenBlob(Field, record.data(), true, false, bmRead);
                std::string bytes(static_cast<std::size_t>(size), '\0');
                cursor->ReadBlob(Field, record.data(), false, size, bytes.data(), 0);
                cursor->FreeBlob(Field, record.data(), false);
                return bytes;
            };
            EXPECT_EQ(blob(fNotes), row.Notes);
            EXPECT_EQ(blob(fScan), row.Scan);
        }
        // After the two live rows the cursor must be at the end, so the deleted slot 2 has not
        // come back as a record.
        EXPECT_NE(cursor->GetNextRecord(record.data()), 0);
        EXPECT_TRUE(enginetest::TableSound(*cursor));
    }
};

// ---------------------------------------------------------------------------
// Each older version

TEST_F(TableUpgradeTest, EveryOlderVersionUpgradesAndReadsBack) {
    // Versions 0 to 5 are all covered, version 3 without a primary index. Encryption is run once
    // in the smaller layout (2) and once in the larger one (5).
    const TOldKind cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, true},
        {4, false, false}, {5, false, false}, {2, true, false},  {5, true, false},
    };
    for (const TOldKind& kind : cases) {
        SCOPED_TRACE("version " + std::to_string(kind.Version) +
                     (kind.Encrypted ? " encrypted" : ""));
        const TOldFiles old = MakeOldTable(kind);
        WriteOld(old);
        if (kind.Encrypted) {
            // The password is asked for.
            db.Session->SetPasswordHandler([](TDataSession& Session) {
                Session.AddPassword(kPassword);
                return true;
            });
        }
        const TRun run = Upgrade();
        db.Session->SetPasswordHandler(nullptr);

        // The upgrade's own lines, in order, around the repair's, which only counts
        // the records.
        const auto repairStart =
            std::find_if(run.Lines.begin(), run.Lines.end(), [](const std::string& Line) {
                return Line.rfind("Repair of table Ledger started at ", 0) == 0;
            });
        ASSERT_NE(repairStart, run.Lines.end());
        const std::vector<std::string> upgrade(run.Lines.begin(), repairStart);
        // The start line and the six lines listed below. The counts in them cover the whole files:
        // 3 records include the deleted slot, and 6 BLOB blocks include the free one.
        ASSERT_EQ(upgrade.size(), 7u);
        EXPECT_EQ(upgrade[0].rfind("Upgrade of table Ledger to version 4.00 started at ", 0), 0u);
        EXPECT_EQ(std::vector<std::string>(upgrade.begin() + 1, upgrade.end()),
                  (std::vector<std::string>{
                      "Field name 'RecordHash' is a reserved field name and has been changed to "
                      "'_RecordHash'",
                      "Field definitions of Ledger upgraded to latest table version 4.00",
                      "3 records of Ledger upgraded to latest table version 4.00",
                      "Index definitions of Ledger upgraded to latest table version 4.00",
                      "BLOB header of Ledger upgraded to latest table version 4.00",
                      "6 BLOB blocks of Ledger upgraded to latest table version 4.00"}));
        const std::vector<std::string> rest(repairStart + 1, run.Lines.end());
        ASSERT_EQ(rest.size(), 3u);
        EXPECT_EQ(rest[0], "Invalid total record count of 0, error fixed");
        EXPECT_EQ(rest[1].rfind("Repair of table Ledger completed at ", 0), 0u);
        EXPECT_EQ(rest[2].rfind("Upgrade of table Ledger to version 4.00 completed at ", 0), 0u);
        for (const char* step :
             {"Upgrading field definitions for Ledger", "Upgrading records for Ledger",
              "Upgrading index definitions for Ledger", "Upgrading BLOB blocks for Ledger"}) {
            EXPECT_NE(std::find(run.Steps.begin(), run.Steps.end(),
                                std::make_pair(std::string(step), 100)),
                      run.Steps.end())
                << step;
        }

        // The old files stay beside the new ones.
        EXPECT_EQ(testsupport::ByteDifference(Bytes(Path(".dup")), old.Data), "");
        EXPECT_EQ(testsupport::ByteDifference(Bytes(Path(".iup")), old.Index), "");
        EXPECT_EQ(testsupport::ByteDifference(Bytes(Path(".bup")), old.Blob), "");
        // Whatever the upgrade made in the private folder must be moved or removed by the time it
        // returns.
        EXPECT_TRUE(fs::is_empty(Private()));
        ExpectUpgraded(kind);
        if (::testing::Test::HasFailure()) return;
        // Without this the next encrypted case would find the password in the session and never
        // ask the handler.
        db.Session->RemoveAllPasswords();
        // The kept .dup, .iup and .bup files stay in place. Later cases thus also show that an
        // upgrade replaces the kept files of an earlier one, as each case compares them with its
        // own old bytes.
        for (const char* extension : {".dat", ".idx", ".blb"}) fs::remove(Path(extension));
    }
}

// In the in-memory database the new files are made beside the table's and moved
// without a move record.
TEST_F(TableUpgradeTest, AnInMemoryTableUpgradesToo) {
    enginetest::TSessionDatabase memory{started.Engine, "", 2, 10, "Memory"};
    // From here on the fixture's helpers work in the in-memory database. The name is a local
    // variable, so the pointer must not be used after this test body.
    Db = &memory;
    const TOldFiles old = MakeOldTable({2, false, false});
    // In-memory files are not reachable through streams, so Path, Write and Bytes cannot serve
    // here; the files are made and read through the engine's own file class.
    auto file = [&](const std::string& Name) {
        auto f = std::make_unique<TEngineFile>(started.Engine);
        f->Name = Name;
        f->InMemory = true;
        return f;
    };
    for (const auto& [extension, bytes] :
         {std::pair{".dat", &old.Data}, std::pair{".idx", &old.Index},
          std::pair{".blb", &old.Blob}}) {
        auto f = file(std::string("Ledger") + extension);
        f->CreateFile();
        f->Write(bytes->data(), static_cast<std::int32_t>(bytes->size()));
    }
    EXPECT_FALSE(Upgrade().Lines.empty());
    // The old data file must be kept under the same extension as on disk, byte for byte.
    auto kept = file("Ledger.dup");
    kept->Open();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kept->GetSize()));
    kept->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
    EXPECT_EQ(bytes, old.Data);
    kept->Close();
    ExpectUpgraded({2, false, false});
}

// An old table whose index file is gone: the index file the new table got takes
// the table's name with the others, and nothing of the new table is left behind.
TEST_F(TableUpgradeTest, AnOldTableWithoutItsIndexFileUpgradesWhole) {
    const TOldFiles old = MakeOldTable({4, false, false});
    WriteOld(old);
    // Removed after writing, so the data header and the BLOB file are those of a complete version
    // 4 table.
    fs::remove(Path(".idx"));
    EXPECT_FALSE(Upgrade().Lines.empty());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    // There is no "Ledger.iup", since there was no old index file to keep. The exact comparison
    // also catches temporary files left in the folder.
    EXPECT_EQ(names, (std::set<std::string>{"Ledger.blb", "Ledger.bup", "Ledger.dat", "Ledger.dup",
                                            "Ledger.idx", "vovida.lck"}));
}

// ---------------------------------------------------------------------------
// Tables that are not upgraded

TEST_F(TableUpgradeTest, CurrentAndNewerTablesAreLeftAlone) {
    // A table made by the engine serves both cases; just the version byte is patched, so nothing
    // else about it can influence the outcome.
    CreateTable(enginetest::ItemsDefinition(), "Ledger");
    struct TCase {
        std::uint8_t Version;
        std::string Line;
    };
    const TCase cases[] = {
        {6, "Ledger is already at the highest table version of 4.00, upgrade aborted"},
        {7,
         "Ledger is already at a higher table version then the current engine version, "
         "upgrade aborted"},
    };
    for (const TCase& c : cases) {
        std::vector<std::uint8_t> data = Bytes(Path(".dat"));
        // Version byte 6 is what the log calls 4.00, the current version; 7 stands for a newer
        // one. Neither raises an error: the upgrade logs one line and returns.
        data[8] = c.Version;
        Write(Path(".dat"), data);
        const auto before = Folder();
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        std::vector<std::string> lines;
        cursor->SetLogEvent([&](const std::string& Line) { lines.push_back(Line); });
        cursor->UpgradeTable(false, false);
        EXPECT_EQ(lines, std::vector<std::string>{c.Line});
        EXPECT_EQ(testsupport::FilesDifference(Folder(), before), "");
    }
}

// A damaged old file: an engine error before anything changed.
TEST_F(TableUpgradeTest, DamagedOldFilesAreRefusedUntouched) {
    using TDamage = std::function<void(TOldFiles&)>;
    struct TCase {
        const char* What;
        std::uint16_t Code;
        TDamage Damage;
    };
    // The offsets are those of the version 5 layout. For example, the parameter chain runs 3, 1,
    // 0; setting page 1's link to 3 makes it loop, and a first page of 9 lies beyond a file of
    // four pages. Moving Scan to offset 400 puts it outside the 111-byte record.
    const TCase cases[] = {
        {"more than 30 secondary indexes", VOVIDA_HEADERCORRUPT,
         [](TOldFiles& f) { f.Index[13] = 31; }},
        {"an index of more than 16 key fields", VOVIDA_HEADERCORRUPT,
         [](TOldFiles& f) { f.Index[14 + 37] = 17; }},
        {"a parameter page chain that loops", VOVIDA_INDEXCORRUPT,
         [](TOldFiles& f) { PutLE32(f.Index.data() + kOldPage + 7, 3); }},
        {"a parameter page past the file's end", VOVIDA_INDEXCORRUPT,
         [](TOldFiles& f) { PutLE32(f.Index.data() + 3950, 9); }},
        {"a cut index header", VOVIDA_HEADERCORRUPT, [](TOldFiles& f) { f.Index.resize(3000); }},
        {"a cut data file", VOVIDA_FILECORRUPT,
         [](TOldFiles& f) { f.Data.resize(f.Data.size() - 10); }},
        {"cut field definitions", VOVIDA_HEADERCORRUPT, [](TOldFiles& f) { f.Data.resize(500); }},
        {"a field past the record's end", VOVIDA_HEADERCORRUPT,
         [](TOldFiles& f) { PutLE16(f.Data.data() + 127 + 7 * 768 + 90, 400); }},
        {"a cut BLOB file", VOVIDA_MEMOCORRUPT,
         [](TOldFiles& f) { f.Blob.resize(f.Blob.size() - 1); }},
        {"a BLOB block size that is no multiple of 8", VOVIDA_BLOBLIMIT,
         [](TOldFiles& f) { PutLE32(f.Data.data() + kOlderBlobBlockSizeAt, 100); }},
        {"a cut data header", VOVIDA_HEADERCORRUPT, [](TOldFiles& f) { f.Data.resize(100); }},
        {"a password nobody gives", VOVIDA_NOTSUFFTABLERIGHTS,
         [](TOldFiles& f) {
             // Replaces the whole table with an encrypted one. The session has neither a password
             // nor a handler in this test, so the upgrade cannot obtain one.
             f = MakeOldTable({5, true, false});
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TOldFiles old = MakeOldTable({5, false, false});
        c.Damage(old);
        WriteOld(old);
        // Taken after the damage, so the comparison below demands that the refused files keep
        // their damaged bytes and that nothing is added beside them.
        const auto before = Folder();
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        EXPECT_EQ(CodeOf([&] { cursor->UpgradeTable(false, false); }), c.Code);
        EXPECT_EQ(testsupport::FilesDifference(Folder(), before), "");
    }
}

TEST_F(TableUpgradeTest, TheCursorMustBeClosedExclusiveAndWritable) {
    // The table is already of the current version, for which an upgrade normally just logs a line.
    // The errors below therefore show that the state of the cursor is checked regardless of the
    // version.
    CreateTable(enginetest::ItemsDefinition(), "Ledger");
    auto open = OpenExclusive("Ledger");
    EXPECT_EQ(CodeOf([&] { open->UpgradeTable(false, false); }), VOVIDA_TABLEOPEN);
    // Closed so that the open cursor cannot be the cause of the errors that follow.
    open->CloseCursor(false);
    auto shared = NewCursor("Ledger");
    EXPECT_EQ(CodeOf([&] { shared->UpgradeTable(false, false); }), VOVIDA_NEEDEXCLACCESS);
    auto readOnly = NewCursor("Ledger");
    readOnly->Exclusive = true;
    readOnly->ReadOnly = true;
    EXPECT_EQ(CodeOf([&] { readOnly->UpgradeTable(false, false); }), VOVIDA_OSEACCES);
}

// A failure at any change to the folder's files during an upgrade: the old table is
// whole under its name, byte for byte and with nothing of the attempt left, or the
// upgrade is complete.
TEST_F(TableUpgradeTest, UpgradeFailingAtAnyFileChangeLeavesTheOldTableWhole) {
    const TOldKind kind{5, true, false};
    const TOldFiles old = MakeOldTable(kind);
    // Given in advance, so no handler is needed in the many runs below.
    db.Session->AddPassword(kPassword);
    // Puts the folder back to the old table alone, removing kept and half-made files of the
    // previous run. Each run must start from the same state, or change n would not be the same
    // change as in the counting run.
    auto reset = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.is_regular_file() && entry.path().filename() != "vovida.lck")
                fs::remove(entry.path());
        WriteOld(old);
    };
    reset();
    const auto before = Folder();
    std::int64_t changes = 0;
    {
        // The first run lets everything through and counts the changes, which gives the range of
        // the failure points below.
        testsupport::FileFaults count(dir.path());
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        cursor->UpgradeTable(false, false);
        changes = count.Changes();
    }
    ASSERT_GT(changes, 10);
    // One change in KillPointStride() and the last, as the crash tests sample
    // theirs (tests/support/file_faults.h); each played where its change
    // failed.
    const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, testsupport::KillPointStride());
    std::int64_t played = 0;
    for (const std::int64_t n : points) {
        SCOPED_TRACE("change " + std::to_string(n) + ", " + testsupport::SampleNote());
        reset();
        bool failed = false;
        {
            testsupport::FileFaults faults(dir.path(), testsupport::FileFaults::Action::Fail, n);
            // Declared after the fault object and so destroyed before it: changes made while the
            // cursor closes are still under its control. Both are gone before the folder is
            // checked.
            auto cursor = NewCursor("Ledger");
            cursor->Exclusive = true;
            try {
                cursor->UpgradeTable(false, false);
            } catch (const EVOVIDAEngineError&) {
                failed = true;
            }
            // Counts the runs in which the planned failure really took place; a run that never
            // reached its change proves nothing.
            played += faults.Failed();
        }
        if (failed) {
            EXPECT_EQ(testsupport::FilesDifference(Folder(), before), "");
        } else {
            // An upgrade may still succeed when the failed change was not essential to it. Then
            // the result has to be a complete upgraded table, not merely one without an error.
            ExpectUpgraded(kind);
        }
        if (::testing::Test::HasFailure()) return;
    }
    // Guards against a test that passes because too few of the chosen failure points were hit.
    EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
}

// An upgrade killed at any change to the folder's files leaves, once the table is
// opened again, the old files as they were or the upgraded table, sound and whole.
// Every process makes its own engine: the upgrade and the checks run in children.
TEST(TableUpgradeCrashTest, AnUpgradeKilledAtAnyFileChangeLeavesTheOldOrTheNewTable) {
    testsupport::TempDir dir;
    const std::string work = dir.file("work");
    // Lies outside the work folder, so reset() does not delete it and writing it does not count as
    // a change to the watched files.
    const std::string counted = dir.file("changes");
    const TOldFiles old = MakeOldTable({5, false, false});
    auto file = [&](const std::string& Extension) { return work + "/Ledger" + Extension; };
    auto bytes = [](const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    auto reset = [&] {
        fs::remove_all(work);
        fs::create_directories(work);
        for (const auto& [extension, content] :
             {std::pair{".dat", &old.Data}, std::pair{".idx", &old.Index},
              std::pair{".blb", &old.Blob}}) {
            std::ofstream out(file(extension), std::ios::binary);
            out.write(reinterpret_cast<const char*>(content->data()),
                      static_cast<std::streamsize>(content->size()));
        }
    };
    // Runs one upgrade in a child process and returns its exit status. The faults start after the
    // session is set up, so the numbering begins with the changes of the upgrade itself and is the
    // same in the counting and the killed runs.
    auto upgrade = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
        return testsupport::RunInChild([&] {
            enginetest::TStartedEngine started;
            enginetest::TSessionDatabase user(started.Engine, work);
            // Here the private folder is the work folder, so the fault object watches the files
            // made during the upgrade too.
            user.Session->SetPrivateDir(work);
            testsupport::FileFaults faults(work, Action, At);
            TDataCursor cursor(*user.Database);
            cursor.SetTableName("Ledger");
            cursor.Exclusive = true;
            cursor.UpgradeTable(false, false);
            if (Action == testsupport::FileFaults::Action::Count)
                std::ofstream(counted) << faults.Changes();
            return 0;
        });
    };
    // 0 for the old files as they were, 1 for a sound upgraded table of both rows.
    auto state = [&] {
        return testsupport::RunInChild([&] {
            enginetest::TStartedEngine started;
            enginetest::TSessionDatabase user(started.Engine, work);
            // Completes or undoes the file moves a killed upgrade left half done. It must come
            // before the comparison, as the files may be a mixture of old and new until then.
            user.Database->FinishTableMoves("Ledger");
            // The data file decides which table this should be. If it is the old one, the other
            // two must be old as well; 10 reports a mixture.
            if (bytes(file(".dat")) == old.Data)
                return bytes(file(".idx")) == old.Index && bytes(file(".blb")) == old.Blob ? 0 : 10;
            TDataCursor cursor(*user.Database);
            cursor.SetTableName("Ledger");
            cursor.Exclusive = true;
            // Verification needs the exclusive cursor; 11 reports findings. The cursor is then
            // opened shared for the last check, where 12 stands for a wrong record count or an
            // unsound table.
            if (!cursor.RepairTable(true, false, false, false, false)) return 11;
            cursor.Exclusive = false;
            cursor.OpenCursor();
            if (cursor.GetTableRecordCount() != 2 || !enginetest::TableSound(cursor)) return 12;
            return 1;
        });
    };
    reset();
    // An undisturbed upgrade first: it yields the number of changes, and state() must recognise
    // its result as 1 before the killed runs are judged by it.
    ASSERT_EQ(upgrade(testsupport::FileFaults::Action::Count, 0), 0);
    ASSERT_EQ(state(), 1);
    std::int64_t changes = 0;
    std::ifstream(counted) >> changes;
    ASSERT_GT(changes, 10);
    const std::int64_t stride = testsupport::KillPointStride();
    for (const std::int64_t n : testsupport::SampledPoints(changes, stride)) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + ", " + testsupport::SampleNote());
        reset();
        // The status of a process ended by SIGKILL. An upgrade that ran to its end would return 0
        // and fail here, so each point is known to have been hit.
        ASSERT_EQ(upgrade(testsupport::FileFaults::Action::Kill, n), 128 + SIGKILL);
        const int found = state();
        ASSERT_TRUE(found == 0 || found == 1) << found;
    }
}

// ---------------------------------------------------------------------------
// Value texts

TEST(ConvertOldValueText, TextsInTheLocalesFormatsBecomeCanonical) {
    // Set by hand so the test does not depend on the locale of the machine. The date pattern puts
    // the day first, which makes "01.02.2003" the first of February.
    TFormatSettings german;
    german.DecimalSeparator = ',';
    german.DateSeparator = '.';
    german.ShortDateFormat = "dd.MM.yyyy";
    german.TimeSeparator = ':';
    german.LongTimeFormat = "hh:mm:ss";
    // The settings are shared by the whole process and must be put back at the end. The loop uses
    // EXPECT, not ASSERT, so a failing case does not skip the restoring line.
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = german;
    struct TCase {
        std::string Text;
        std::uint8_t Type;
        std::string Expected;
    };
    // Keywords are recognised in either letter case, but depend on the type: "NOW" converts for a
    // timestamp and stays as it is for a time. Text that does not parse, such as "no date", and
    // the texts given for integer and string fields come back unchanged. A time without seconds
    // does not gain any.
    const TCase cases[] = {
        {"", kTypeDate, ""},
        {"date", kTypeDate, "CURRENT_DATE"},
        {"31.12.1999", kTypeDate, "1999-12-31"},
        {"no date", kTypeDate, "no date"},
        {"TIME", kTypeTime, "CURRENT_TIME"},
        {"NOW", kTypeTime, "NOW"},
        {"17:05:09", kTypeTime, "17:05:09"},
        {"now", kTypeTimestamp, "CURRENT_TIMESTAMP"},
        {"Date", kTypeTimestamp, "CURRENT_DATE"},
        {"time", kTypeTimestamp, "CURRENT_TIME"},
        {"01.02.2003 04:05", kTypeTimestamp, "2003-02-01 04:05"},
        {"01.02.2003", kTypeTimestamp, "2003-02-01"},
        {"16:30", kTypeTimestamp, "16:30"},
        {"1234,5", kTypeFloat, "1234.5"},
        {"-0,25", kTypeBcd, "-0.25"},
        {"1234,5", kTypeInteger, "1234,5"},
        {"DATE", kTypeString, "DATE"},
        {"31.12.1999", kTypeString, "31.12.1999"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TDataCursor::ConvertOldValueText(c.Text, c.Type), c.Expected)
            << c.Text << " of type " << int(c.Type);
    FormatSettings() = saved;
}

}  // namespace
