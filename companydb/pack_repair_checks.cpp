/*
 * Turns what a table's repair leaves behind into counts and sentences for the Pack/Repair report.
 * The repair's log lines are sorted first; the slots and record IDs they yield then steer which
 * records are deleted and which BLOBs are measured against the damaged original. Other functions
 * compare the repaired files with their index, the vouchers with their lines, and budget or
 * sub-account tables with the tables that refer to them. The last two choose the advice shown for
 * a damaged table. They share no state of their own: each opens the company's tables as it needs
 * them, so the order of calls lies with the caller.
 */
#include "companydb/pack_repair_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "companydb/company_schema.h"
#include "companydb/gl_figures.h"
#include "companydb/repair_evidence.h"
#include "companydb/table_mends.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// The number after Marker in Line, and the RecordID in the "(logical record ID
// of R)" that follows it; false when Line doesn't hold both.
bool SlotAndRecordID(const std::string& Line, const std::string& Marker, TRepairLogRecords::TRecord& Record) {
    // The record ID is searched for only behind the marker, so text earlier in the line can't be
    // taken for it. "physical record # 12 (logical record ID of 40)" gives slot 12 and RecordID
    // 40.
    const std::size_t at = Line.find(Marker);
    if (at == std::string::npos) return false;
    static const std::string kID = "(logical record ID of ";
    const std::size_t id = Line.find(kID, at + Marker.size());
    if (id == std::string::npos) return false;
    // atoi stops at the first character that isn't a digit, so the text after each number does no
    // harm. Without a number it gives 0, which the last test refuses as a slot.
    Record.Slot = std::atoi(Line.c_str() + at + Marker.size());
    Record.RecordID = std::atoi(Line.c_str() + id + kID.size());
    return Record.Slot > 0;
}

// Whether every field of the current record reads as its type.
bool FieldsReadable(TDataSet& Table) {
    for (TField* field : Table.Fields()) {
        try {
            if (field->IsNull()) continue;
            // A float can be read without an exception and still be NaN or infinite, so numbers
            // are tested for being finite. For other types the text is thrown away: reading it
            // only shows whether it raises.
            switch (field->DataType()) {
                case ftFloat:
                case ftCurrency:
                case ftBCD:
                    if (!std::isfinite(field->AsFloat())) return false;
                    break;
                default: (void)field->AsString(); break;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// Record numbers as runs: "# 4", "# 4 to 6".
std::string SlotRun(std::int64_t First, std::int64_t Last) {
    return First == Last ? "# " + std::to_string(First) : "# " + std::to_string(First) + " to " + std::to_string(Last);
}

}  // namespace

// Sorts one log line by its wording, where rfind(text, 0) == 0 means "begins with". Lines that
// match none of the patterns are ignored. A record may enter a list more than once; those who use
// the lists merge the repeats by slot.
void TRepairLogRecords::Take(const std::string& Line) {
    TRecord record;
    if (Line.rfind("Checksum for physical record # ", 0) == 0 ||
        (Line.rfind("Unexpected error '", 0) == 0 && Line.find(" during repair for physical record # ") != std::string::npos)) {
        if (SlotAndRecordID(Line, "physical record # ", record)) Damaged.push_back(record);
    } else if (Line.find(" BLOB file for physical record # ") != std::string::npos &&
               (Line.rfind("Invalid ", 0) == 0 || Line.rfind("Recursive ", 0) == 0 || Line.rfind("BLOB size ", 0) == 0)) {
        // Only the BLOB is in doubt here: the record itself is not put on the Damaged list, so it
        // isn't deleted for this line, and BlobLosses later measures what is left of it.
        if (SlotAndRecordID(Line, "physical record # ", record)) BlobDamaged.push_back(record);
    } else if (Line.rfind("Error rebuilding index keys for physical record # ", 0) == 0 &&
               Line.find("error fixed but physical record deleted") != std::string::npos) {
        // The repair has already deleted these records. They are only counted and named
        // afterwards, never looked up in the table.
        if (SlotAndRecordID(Line, "physical record # ", record)) Deleted.push_back(record);
    }
}

// Works in three steps: counts what the repair deleted, deletes the records logged as damaged,
// then walks the rest and deletes those with unreadable values. The damaged ones must go before
// the walk, so that none of them is also met there and counted twice. Table comes in closed and is
// closed again on return.
TRecordDrops DropUnsoundRecords(TVOVIDATable& Table, const TRepairLogRecords& Log) {
    TRecordDrops drops;
    std::set<std::int32_t> checksum, deleted;
    for (const auto& record : Log.Deleted) deleted.insert(record.Slot);
    drops.Count += static_cast<std::int64_t>(deleted.size());
    Table.Open();
    // Runs on every way out, also while an exception is on its way. An error raised here would
    // then end the program, so it is swallowed. The filter is taken off because the caller goes on
    // to use the same component.
    vovida::TScopeCleanup close([&Table] {
        try {
            Table.SetFiltered(false);
            Table.SetFilterText(std::string());
            Table.FlushBuffers();
            Table.Close();
        } catch (const std::exception&) {
        }
    });
    // A slot the log names twice (its checksum and an error) is one record.
    std::map<std::int32_t, std::int32_t> damaged;
    // emplace keeps the first RecordID seen for a slot and ignores later ones.
    for (const auto& record : Log.Damaged) damaged.emplace(record.Slot, record.RecordID);
    for (const auto& [slot, recordID] : damaged) {
        // The record is found by its RecordID, while the slot is kept for the report's text. One
        // that is no longer in the table is passed over, and so not counted here.
        Table.SetFilterText("RecordID = " + std::to_string(recordID));
        Table.SetFiltered(true);
        Table.First();
        if (Table.Eof()) continue;
        Table.Delete();
        checksum.insert(slot);
    }
    // Without this the walk below would see only the record of the last filter, and unreadable
    // records elsewhere would stay.
    Table.SetFiltered(false);
    Table.SetFilterText(std::string());
    // Records whose values can't be read (a record kept as sound by an earlier
    // repair, say) are named by their place in key order.
    std::vector<std::int64_t> unreadable;
    // Places count from 1 among the records left after the deletions above, not among the slots of
    // the file.
    std::int64_t place = 1;
    Table.First();
    while (!Table.Eof()) {
        if (FieldsReadable(Table)) {
            Table.Next();
        } else {
            // No Next follows, as the walk relies on Delete leaving the cursor on the record after
            // the deleted one. The place advances all the same, so places refer to the order
            // before this walk: with the second and third of five unreadable, the report names 2
            // and 3.
            Table.Delete();
            unreadable.push_back(place);
        }
        ++place;
    }
    drops.Count += static_cast<std::int64_t>(checksum.size() + unreadable.size());
    // Joins neighbouring numbers: 4, 5, 6 and 9 become "# 4 to 6, # 9". The set supplies them
    // ascending and without repeats, which the joining needs.
    auto runs = [](const std::set<std::int32_t>& numbers) {
        std::string text;
        for (auto it = numbers.begin(); it != numbers.end();) {
            auto last = it;
            while (std::next(last) != numbers.end() && *std::next(last) == *last + 1) ++last;
            text += (text.empty() ? "" : ", ") + SlotRun(*it, *last);
            it = std::next(last);
        }
        return text;
    };
    if (!checksum.empty())
        drops.Names.push_back((checksum.size() == 1 ? "Record " : "Records ") + runs(checksum) +
                              (checksum.size() == 1 ? " was" : " were") + " damaged (checksum failed)");
    if (!deleted.empty())
        drops.Names.push_back((deleted.size() == 1 ? "Record " : "Records ") + runs(deleted) +
                              (deleted.size() == 1 ? " repeats" : " repeat") + " a unique key of another record");
    if (!unreadable.empty()) {
        std::string places;
        for (std::int64_t at : unreadable) places += (places.empty() ? "" : ", ") + std::to_string(at);
        drops.Names.push_back((unreadable.size() == 1 ? "The record at place " : "The records at places ") + places +
                              " in key order held values that can't be read");
    }
    return drops;
}

// Adds to Drops the losses that neither the log nor DropUnsoundRecords accounts for. Counted must
// already hold each slot known to be gone, whether deleted by the repair or by DropUnsoundRecords,
// or the same record would be counted twice. Base is the table's path without an extension.
void AddUncountedLosses(const std::string& Table, const std::string& Base, const std::set<std::int32_t>& Counted,
                        TRecordDrops& Drops) {
    // Accounts are named by their numbers, where the chart of accounts can be
    // read; its own records by their fields.
    TValueNamer namer;
    if (!vovida::AnsiSameText(Table, "GLAccnt")) {
        // Most ledger tables are packed before GLAccnt, so the chart may itself still be damaged
        // at this point. Failing to read it costs only the accounts' names: the losses are still
        // counted with an empty namer.
        try {
            namer = AccountValueNamer();
        } catch (const std::exception&) {
        }
    }
    const TUncountedLosses losses = UncountedLosses(Base, Counted, RecordNameFields(Table), namer);
    Drops.Count += losses.Count();
    auto runs = [](const std::vector<std::int32_t>& numbers) {
        std::string text;
        // Expects ascending numbers: 5, 6 and 8 give "# 5 to 6, # 8". Numbers out of order would
        // not be lost, only listed in more pieces.
        for (std::size_t i = 0; i < numbers.size();) {
            std::size_t last = i;
            while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
            text += (text.empty() ? "" : ", ") + SlotRun(numbers[i], numbers[last]);
            i = last + 1;
        }
        return text;
    };
    auto records = [](std::size_t n) { return std::string(n == 1 ? "Record " : "Records "); };
    auto were = [](std::size_t n) { return std::string(n == 1 ? " was" : " were"); };
    // These records could still be named by their contents, so each gets a sentence of its own;
    // the groups below have only slot numbers and are told as runs.
    for (const std::string& name : losses.StatusNames)
        Drops.Names.push_back(name + " was lost: its status byte was damaged (it read as not in use)");
    if (!losses.CutOff.empty())
        Drops.Names.push_back(records(losses.CutOff.size()) + runs(losses.CutOff) + were(losses.CutOff.size()) +
                              " cut off the end of the file");
    if (!losses.NotInFile.empty())
        Drops.Names.push_back(records(losses.NotInFile.size()) + runs(losses.NotInFile) + were(losses.NotInFile.size()) +
                              " lost: the table's index held them, its data file doesn't (it was cut short or "
                              "replaced)");
    if (!losses.Other.empty())
        Drops.Names.push_back(records(losses.Other.size()) + runs(losses.Other) + were(losses.Other.size()) +
                              " lost in the repair: the table's index held them");
    // Not lost, not counted: slots deleted that the index still named.
    if (!losses.DeletedInIndex.empty())
        Drops.Names.push_back(records(losses.DeletedInIndex.size()) + runs(losses.DeletedInIndex) +
                              (losses.DeletedInIndex.size() == 1 ? " was deleted, though the index still held it: it "
                                                                   "stays deleted"
                                                                 : " were deleted, though the index still held them: "
                                                                   "they stay deleted"));
}

// Tells which records the repaired table holds although its index did not. Users are asked for by
// UserName alone, so that the first value of a record is sure to be the name used in the text
// below.
std::vector<std::string> KeptOutsideIndexLines(const std::string& Table, const std::string& Base) {
    const bool users = vovida::AnsiSameText(Table, "Users");
    const std::vector<TKeptUnindexed> kept =
        KeptOutsideIndex(Base, users ? std::vector<std::string>{"UserName"} : RecordNameFields(Table));
    // Each record as its slot shows it: one in use that the index lacked (an
    // index of another copy, or a damaged one), or a deleted one whose status
    // byte, damaged, reads "in use" again.
    std::vector<std::string> lines;
    constexpr std::size_t kNamed = 10;
    // Two passes group the lines: first the records merely absent from the index, then the deleted
    // ones that come back. Each group has its own limit, so with 13 records in one group ten are
    // named and a closing line says 3 more.
    for (const bool deleted : {false, true}) {
        std::size_t named = 0, more = 0;
        for (const TKeptUnindexed& record : kept) {
            if (record.Deleted != deleted) continue;
            if (named == kNamed) {
                ++more;
                continue;
            }
            ++named;
            // A user record that yielded no values falls through to the general form below and is
            // named by its slot number.
            if (users && !record.Values.empty()) {
                const std::string& name = record.Values.front().second;
                lines.push_back(deleted ? "User '" + name + "' had been deleted and comes back, with the rights the "
                                          "record holds: the status byte of its record, damaged, reads it as in "
                                          "use. Check it, and delete the user again in File > General > Security"
                                        : "User '" + name + "' was not in the index: the user is kept, with the "
                                          "rights the record holds, and the index holds it now");
                continue;
            }
            std::string values;
            for (const auto& [field, value] : record.Values)
                values += (values.empty() ? "" : ", ") + field + " " + value;
            const std::string name = "Record # " + std::to_string(record.Slot) + (values.empty() ? "" : " (" + values + ")");
            lines.push_back(deleted ? name + " had been deleted and comes back: the status byte of its slot, "
                                             "damaged, reads it as in use. Check it, and delete it again"
                                    : name + " was not in the index: it is kept, and the index holds it now");
        }
        if (more > 0)
            lines.push_back("And " + std::to_string(more) +
                            (deleted ? (more == 1 ? " more deleted record comes back" : " more deleted records come back")
                                     : (more == 1 ? " more record that was not in the index is kept"
                                                  : " more records that were not in the index are kept")));
    }
    return lines;
}

// Finds the fields that tell one record from another: those of the primary and unique indexes, in
// the schema's order and each once. A table the schema doesn't know gives an empty list, and
// callers then name a record without field values.
std::vector<std::string> RecordNameFields(const std::string& Table) {
    std::vector<std::string> names;
    const TCompanyTable* schema = FindCompanyTable(Table);
    if (schema == nullptr) return names;
    for (const TCompanyIndex& index : schema->Indexes) {
        if (!index.Options.Contains(ixPrimary) && !index.Options.Contains(ixUnique)) continue;
        std::string fields = index.Fields;
        // Splits the list at semicolons. For "A;B" the first pass takes "A" and moves to 2, the
        // second finds no semicolon, takes "B" up to the end and moves to 4, past the size of 3.
        // The min turns "not found" into the end of the text, and empty pieces are skipped.
        for (std::size_t at = 0; at <= fields.size();) {
            const std::size_t end = std::min(fields.find(';', at), fields.size());
            const std::string name = fields.substr(at, end - at);
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            at = end + 1;
        }
    }
    // The company record is what the bookkeeper enters again when it is lost.
    if (vovida::AnsiSameText(schema->Name, "Company")) names.insert(names.end(), {"CompanyName", "FiscalYear"});
    return names;
}

namespace {

// The current record of the company table Table as the report names it: an
// account by its number and name, any other record by the fields that name it.
std::string CurrentRecordName(TDataSet& Data, const std::string& Table) {
    if (vovida::AnsiSameText(Table, "GLAccnt"))
        return "account " + Data.FieldByName("GLAccount")->AsString() + " " + Data.FieldByName("AccountName")->AsString();
    std::string values;
    for (const std::string& name : RecordNameFields(Table)) {
        // FindField lets a field that the damaged or replaced file doesn't have be skipped instead
        // of raising; a field that is there but null is shown as <null>.
        TField* field = Data.FindField(name);
        if (field == nullptr) continue;
        values += (values.empty() ? "" : ", ") + name + " " + (field->IsNull() ? std::string("<null>") : field->AsString());
    }
    return "the " + Table + " record" + (values.empty() ? std::string() : " of " + values);
}

}  // namespace

// Compares each logged BLOB with its size in the damaged original. Two keys are needed: the slot
// finds the record in the original files, the RecordID finds it in the repaired table. It must run
// after DropUnsoundRecords, so that a record deleted there isn't also reported for its BLOB.
std::vector<std::string> BlobLosses(TVOVIDATable& Table, const TRepairLogRecords& Log, const std::string& Base) {
    std::vector<std::string> notes;
    if (Log.BlobDamaged.empty()) return notes;
    std::string table = Table.TableName();
    if (const auto dot = table.rfind('.'); dot != std::string::npos) table.resize(dot);
    Table.Open();
    vovida::TScopeCleanup close([&Table] {
        try {
            Table.SetFiltered(false);
            Table.SetFilterText(std::string());
            Table.Close();
        } catch (const std::exception&) {
        }
    });
    std::set<std::int32_t> seen;
    for (const auto& record : Log.BlobDamaged) {
        // The log can hold several BLOB errors for one slot; the first one brings in all BLOB
        // fields of the record, so the others would only repeat the notes.
        if (!seen.insert(record.Slot).second) continue;
        Table.SetFilterText("RecordID = " + std::to_string(record.RecordID));
        Table.SetFiltered(true);
        Table.First();
        if (Table.Eof()) continue;  // left out with its record: counted there
        const std::string name = CurrentRecordName(Table, table);
        for (const auto& [fieldName, before] : OriginalBlobSizes(Base, record.Slot)) {
            TField* field = Table.FindField(fieldName);
            if (field == nullptr) continue;
            const auto now = static_cast<std::int64_t>(field->IsNull() ? 0 : field->AsString().size());
            // A negative size before matches nothing, so such a field is reported whatever is
            // left. With 500 before, 500 now is passed over, 0 now says all 500 were lost, and 300
            // now says 300 of 500 were kept. With a negative size before, 300 now says only 300
            // could be kept.
            if (before >= 0 && now == before) continue;
            std::string note = "The " + fieldName + " of " + name + " could not be read whole: ";
            if (now == 0) note += before > 0 ? "all " + ThousandsText(before) + " characters were lost" : "it was lost";
            else if (before > 0) note += ThousandsText(now) + " of " + ThousandsText(before) + " characters kept";
            else note += "only " + ThousandsText(now) + " characters could be kept";
            notes.push_back(note);
        }
    }
    return notes;
}

// Reads all vouchers first, then their lines, since a line can be judged only once every JVID is
// known. Both tables are opened read-only: the findings are told, nothing is corrected. An error
// in reading either table rises to the caller, which notes it with JV's result.
std::vector<std::string> VoucherFindings() {
    std::vector<std::string> findings;
    struct TVoucher {
        std::string Name;
    };
    std::map<std::int32_t, TVoucher> vouchers;
    {
        std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblPackJV", "JV.DAT"));
        jv->SetReadOnly(true);
        jv->Open();
        for (jv->First(); !jv->Eof(); jv->Next()) {
            vouchers[jv->FieldByName("JVID")->AsInteger()].Name =
                "JV " + jv->FieldByName("JVNumber")->AsString() + " of period " +
                jv->FieldByName("GLPeriod")->AsString() + "/" + jv->FieldByName("GLYear")->AsString();
        }
        jv->Close();
    }
    std::map<std::int32_t, vovida::Currency> sums;
    std::map<std::int32_t, std::int64_t> orphans;
    {
        std::unique_ptr<TVOVIDATable> lines(NewCompanyTable(nullptr, "tblPackJVDet", "JVDet.DAT"));
        lines->SetReadOnly(true);
        lines->Open();
        TField* id = lines->FieldByName("JVID");
        TField* amount = lines->FieldByName("GLAmount");
        for (lines->First(); !lines->Eof(); lines->Next()) {
            const std::int32_t jvid = id->AsInteger();
            // A line without its voucher is counted, not summed: there is no voucher whose balance
            // it could belong to.
            if (!vouchers.count(jvid)) {
                ++orphans[jvid];
                continue;
            }
            vovida::Currency value;
            // Amounts are added as Currency, not as doubles, so that the later test for exactly 0
            // isn't upset by binary rounding: 0.1 + 0.2 - 0.3 in doubles is not 0. A null amount
            // adds nothing.
            if (!amount->IsNull()) MoneyFromDouble(amount->AsFloat(), value);
            sums[jvid] = sums[jvid] + value;
        }
        lines->Close();
    }
    for (const auto& [jvid, count] : orphans) {
        findings.push_back(std::to_string(count) + (count == 1 ? " line" : " lines") + " of the voucher with JVID " +
                           std::to_string(jvid) +
                           (count == 1 ? " has" : " have") +
                           " no voucher left: left out of every window and posting.");
    }
    for (const auto& [jvid, sum] : sums) {
        // sums holds just the vouchers that have at least one line, so the lookup in vouchers
        // below finds an existing name.
        if (sum.Value == 0) continue;
        findings.push_back(vouchers[jvid].Name +
                           ": its lines no longer balance. Correct it in the entry window before posting.");
    }
    return findings;
}

namespace {

// The rows of a sub-account table as text (identifier, code, name), in
// identifier order.
std::set<std::string> SubAccountRows(const std::string& Table, std::set<std::int32_t>& IDs) {
    // Each row becomes one text with tabs between its parts, so two tables can be compared as
    // whole sets, whatever the order of their records. IDs gathers the identifiers for the caller;
    // a null one is left out there but its row still counts in the comparison.
    std::set<std::string> rows;
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblPackSubAccounts", (Table + ".DAT").c_str()));
    table->SetReadOnly(true);
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
        TField* id = table->FieldByName("SubAccountID");
        if (!id->IsNull()) IDs.insert(id->AsInteger());
        rows.insert(id->AsString() + "\t" + table->FieldByName("SubAccount")->AsString() + "\t" +
                    table->FieldByName("SubAccountName")->AsString());
    }
    return rows;
}

std::string BudgetFilesFinding() {
    std::unique_ptr<TVOVIDATable> budget(NewCompanyTable(nullptr, "tblPackGLBudget", "GLBudget.DAT"));
    budget->SetReadOnly(true);
    budget->Open();
    std::int64_t rows = 0, others = 0;
    TField* kind = budget->FieldByName("ActualBudget");
    for (budget->First(); !budget->Eof(); budget->Next()) {
        ++rows;
        if (kind->IsNull() || kind->AsString() != "B") ++others;
    }
    // One row marked B is enough to take the table for a budget's: with 120 rows, 119 others give
    // no finding and 120 do. An empty table has no others and gives none either.
    if (others == 0 || others < rows) return {};
    return "it holds " + ThousandsText(rows) + (rows == 1 ? " row" : " rows") +
           " and none is a budget's (marked B): its files are most likely another table's put in its place (GL "
           "Totals' rows are marked A), and the budgets are not in it";
}

// Weighs two signs that a level's files were swapped: the same rows as another level, and
// references to sub-accounts the table lacks. The caller has made sure that Table ends in 1, 2 or
// 3, which the first line turns into the level.
std::string SubAccountFilesFinding(const std::string& Table, bool Repaired) {
    const int level = Table.back() - '0';
    std::set<std::int32_t> ids;
    const std::set<std::string> rows = SubAccountRows(Table, ids);
    std::string same;
    for (int other = 1; other <= 3 && same.empty(); ++other) {
        std::set<std::int32_t> otherIDs;
        const std::string name = "GLAcSub" + std::to_string(other);
        // An empty table is not compared, since any two empty levels would look alike.
        if (other != level && !rows.empty() && SubAccountRows(name, otherIDs) == rows) same = name;
    }
    // Spares a table that was sound and has no twin the walk through the four referring tables
    // below.
    if (same.empty() && !Repaired) return {};
    // The sub-accounts the level's references name that the table lacks; a
    // table that can't be read is told by its own result.
    std::set<std::int32_t> lacking;
    const std::string field = "SubAccount" + std::to_string(level) + "ID";
    for (const char* file : {"GLActual.DAT", "GLBudget.DAT", "GLHist.DAT", "JVDet.DAT"}) {
        try {
            std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblPackReferences", file));
            table->SetReadOnly(true);
            table->Open();
            TField* id = table->FieldByName(field);
            for (table->First(); !table->Eof(); table->Next())
                if (!id->IsNull() && !ids.count(id->AsInteger())) lacking.insert(id->AsInteger());
        } catch (const std::exception&) {
        }
    }
    // Equal rows alone prove little, as two levels may have been set up alike. They count only
    // when the table was also repaired or when references are missing; missing references are
    // enough by themselves.
    if (lacking.empty() && (same.empty() || !Repaired)) return {};
    std::string why;
    if (!lacking.empty()) {
        std::string list;
        std::size_t n = 0;
        for (const std::int32_t id : lacking) {
            // With 13 identifiers lacking, ten are listed and " and 3 more" closes the list.
            if (n++ == 10) {
                list += " and " + std::to_string(lacking.size() - 10) + " more";
                break;
            }
            list += (list.empty() ? "" : ", ") + std::to_string(id);
        }
        why = "it lacks the level " + std::to_string(level) +
              " sub-accounts that GL Totals, budgets, GL History or vouchers refer to (SubAccountID " + list + ")";
    }
    if (!same.empty())
        why += (why.empty() ? "it" : ", and it") + std::string(" holds the very sub-accounts of ") + same;
    return why + ": its files are most likely another table's put in its place";
}

}  // namespace

// Only the budget and sub-account tables are judged; any other gives an empty text, which means
// nothing to tell. Table comes without its extension. A finding starts in lower case, and
// PackResultText raises its first letter.
std::string OtherTablesFiles(const std::string& Table, bool Repaired) {
    if (vovida::AnsiSameText(Table, "GLBudget")) return BudgetFilesFinding();
    // The length is tested first, so that the eighth character exists before it is read:
    // "GLAcSub2" passes, "GLAcSub" and "GLAcSub4" don't.
    if (Table.size() == 8 && vovida::AnsiSameText(Table.substr(0, 7), "GLAcSub") && Table[7] >= '1' && Table[7] <= '3')
        return SubAccountFilesFinding(Table, Repaired);
    return {};
}

QString DamagedTableAdvice(const QString& BackupNames) {
    QString text = QStringLiteral("Restore the company from its last backup.");
    if (!BackupNames.isEmpty()) text += QStringLiteral(" The damaged original is kept as ") + BackupNames + QLatin1Char('.');
    return text;
}

// Gives an empty text unless the error comes from the engine, tells of damage and names one of the
// company's tables. Otherwise it looks at the files as they are now, to choose between sending the
// user to Pack/Repair and sending them to the last backup. It repairs nothing itself.
QString ErrorAdviceForOpenCompany(const std::exception& Error) {
    if (frmOstrel.isNull()) return QString();
    const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&Error);
    if (engine == nullptr) return QString();
    // The engine's name may carry a folder and an extension; both are cut, as the schema is
    // searched by the bare name.
    std::string table = vovida::ExtractFileName(engine->TableName);
    if (const auto dot = table.rfind('.'); dot != std::string::npos) table.resize(dot);
    // Pack/Repair mends the company's own tables: the advice is for those.
    if (FindCompanyTable(table) == nullptr || !IsTableDamage(*engine)) return QString();
    // What Pack/Repair would do with the table's files, when they can be looked
    // at now (a window of the program may hold them open).
    QString names;
    TMendPlan plan;
    const std::string folder = frmOstrel->VOVIDADatabase1->Directory();
    if (!folder.empty()) {
        for (const char* extension : {".dbk", ".ibk", ".bbk"}) {
            const std::string path = vovida::ResolveFileName(folder + "/" + table + extension);
            if (!vovida::DiskFileExists(path)) continue;
            if (!names.isEmpty()) names += QStringLiteral(", ");
            names += ScreenText(vovida::ExtractFileName(path));
        }
        try {
            TVOVIDATable probe(nullptr);
            probe.SetSessionName("mySession");
            probe.SetDatabaseName("myDatabase");
            probe.SetTableName(table);
            plan = PlanTableMend(probe);
        } catch (const std::exception&) {
            // Not judged: Pack/Repair tells when it runs.
        }
    }
    using vovida::TTableFileState;
    const TTableFileState data = plan.Check.Data;
    // Asked apart from the plan, so a damaged header is noticed even when the probe above failed
    // and the plan still has its initial values. The file must exist, or a missing one would be
    // called damaged.
    const bool headerGone =
        !folder.empty() && data != TTableFileState::Missing &&
        vovida::DiskFileExists(vovida::ResolveFileName(folder + "/" + table + ".dat")) &&
        !DataHeaderMendable(folder + "/" + table);
    const bool cannot = !plan.Unrepairable.empty() || data == TTableFileState::Missing ||
                        data == TTableFileState::OlderVersion || data == TTableFileState::NotValid || headerGone;
    if (!cannot) {
        return QStringLiteral("Run File > General > Pack/Repair: it repairs a damaged table header, record count "
                              "or record, and makes a damaged or missing index, or an empty BLOB file, anew from "
                              "the table's records, keeping the damaged original as backup files. Restore the "
                              "company from its last backup only if Pack/Repair can't repair it.");
    }
    // The plan's own reason comes first, as the most exact. It is ANSI text, while fromStdString
    // expects UTF-8, hence the conversion. The last case is left for the two states of another
    // version and not a table's.
    const QString why = !plan.Unrepairable.empty()
                            ? QString::fromStdString(vovida::AnsiToUtf8(plan.Unrepairable))
                        : data == TTableFileState::Missing ? QStringLiteral("its data file is missing.")
                        : headerGone ? QStringLiteral("the version in its data file's header is damaged.")
                                     : QStringLiteral("its data file is of another version or not a table's.");
    QString text = QStringLiteral("Pack/Repair can't repair this table: ") + why +
                   QStringLiteral(" Restore the company from its last backup.");
    // Said with a condition, because an ordinary pack also leaves files with these extensions:
    // finding them doesn't show that they hold the damaged original.
    if (!names.isEmpty()) {
        text += QStringLiteral(" When Pack/Repair could not repair this table, the damaged original is kept as ") +
                names + QLatin1Char('.');
    }
    return text;
}

}  // namespace ostrel
