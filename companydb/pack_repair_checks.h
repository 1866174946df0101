// What Pack/Repair does past the engine's repair of one table, so that no
// damaged record is kept as sound: the engine keeps a record whose checksum
// fails and stores a new hash, and counts the records a damaged header claims.
// Here the records its log names as damaged, and those whose values can't be
// read as their fields' types, are deleted from the repaired table (their bytes
// stay in its backup files, which the repair copied before it wrote), the
// records cut off the end of the data file are counted, and after the vouchers'
// tables the lines left without their voucher and the vouchers whose lines no
// longer balance are named. The words for a damaged table say what to do.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class TVOVIDATable;

// The records the engine's repair log names, with their physical record
// numbers and the RecordIDs they hold after the repair.
struct TRepairLogRecords {
    struct TRecord {
        std::int32_t Slot = 0;      // physical record number
        std::int32_t RecordID = 0;  // after the repair
    };
    std::vector<TRecord> Damaged;   // checksum failed, or an error while examined
    std::vector<TRecord> Deleted;   // deleted by the repair (a duplicate key)
    std::vector<TRecord> BlobDamaged;  // a BLOB it refers to was cut short or unreadable

    // Takes one log line; lines about anything else are passed over.
    void Take(const std::string& Line);
};

// The records Pack/Repair left out of one repaired table.
struct TRecordDrops {
    std::int64_t Count = 0;            // records left out
    std::vector<std::string> Names;    // each, or each run, by record number and why
};

// Deletes from the closed, repaired table every record the log names as damaged
// and every record a field of which can't be read as its type (a text that
// doesn't convert, a float that is not a number), and counts with them the
// records the repair itself deleted. Leaves the table closed.
TRecordDrops DropUnsoundRecords(TVOVIDATable& Table, const TRepairLogRecords& Log);

// The records of the repaired table Table lost in other ways than those
// DropUnsoundRecords counted (a damaged status byte, a file cut short, a file
// that isn't the table's), found in its damaged original (repair_evidence.h;
// Base is the table's files without extension, the table not yet packed).
// Counted are the slots whose records the repair and DropUnsoundRecords
// deleted. Added to Drops' count and named.
void AddUncountedLosses(const std::string& Table, const std::string& Base, const std::set<std::int32_t>& Counted,
                        TRecordDrops& Drops);

// The records of the repaired table Table (closed, not yet packed; Base as
// above) that its damaged original's index did not hold and the repair kept,
// as report lines: each by its key ("User 'clerk'", "Record # 5 (JVID 12)"),
// as its slot in the damaged original shows it: "not in the index" for a
// record in use that the index lacked, and come back for a deleted one whose
// status byte, damaged, reads "in use" (the user must see what came back).
// None where the original index can't be read.
std::vector<std::string> KeptOutsideIndexLines(const std::string& Table, const std::string& Base);

// For each record the log names with a damaged BLOB that the table (closed,
// repaired) still holds: which BLOB field lost what, against its size in the
// damaged original ("The Notes of account 5110 Auto Supplies could not be read
// whole: 51,376 of 73,090 characters kept"). Base as above.
std::vector<std::string> BlobLosses(TVOVIDATable& Table, const TRepairLogRecords& Log, const std::string& Base);

// The fields that name a record of the company table Table in the report: the
// primary index's and those of its unique indexes.
std::vector<std::string> RecordNameFields(const std::string& Table);

// After the vouchers' tables were repaired: each voucher number whose lines
// have no voucher header left, and each voucher ("JV 1034 of period 3/2025")
// whose lines don't balance, as report lines.
std::vector<std::string> VoucherFindings();

// Whether the company table Table's files are most likely another table's
// with the same field definitions put in its place, where the tables can
// tell: GLBudget rows none of which is a budget's (marked "B"), a sub-account
// table (GLAcSub1 to GLAcSub3) holding the very rows of another level's table,
// or lacking the sub-accounts its level's references name where it was
// repaired (Repaired). Why, or empty.
std::string OtherTablesFiles(const std::string& Table, bool Repaired);

// What to do about a damaged table: restore the company from its last backup;
// the damaged original is kept as BackupNames when there are any ("", else
// "GLAccnt.dbk, GLAccnt.ibk").
QString DamagedTableAdvice(const QString& BackupNames);

// The advice shown under an error's message in the program's message box, for
// a damaged table of the open company: restore the company from its last
// backup, and the table's backup files in the company folder, which hold the
// damaged original when Pack/Repair could not repair it. Empty otherwise.
QString ErrorAdviceForOpenCompany(const std::exception& Error);

}  // namespace ostrel
