#include "companydb/pack_repair_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "platform/field.h"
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
    const std::size_t at = Line.find(Marker);
    if (at == std::string::npos) return false;
    static const std::string kID = "(logical record ID of ";
    const std::size_t id = Line.find(kID, at + Marker.size());
    if (id == std::string::npos) return false;
    Record.Slot = std::atoi(Line.c_str() + at + Marker.size());
    Record.RecordID = std::atoi(Line.c_str() + id + kID.size());
    return Record.Slot > 0;
}

// Whether every field of the current record reads as its type.
bool FieldsReadable(TDataSet& Table) {
    for (TField* field : Table.Fields()) {
        try {
            if (field->IsNull()) continue;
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

// Reads Count bytes of the local file Name at Offset (Count -1: to its end,
// into Whole); false when it can't.
bool ReadFileBytes(const std::string& Name, std::int64_t Offset, void* Buffer, std::int32_t Count,
                   std::string* Whole = nullptr, std::int64_t* Size = nullptr) {
    const std::string file = vovida::ResolveFileName(Name);
    if (!vovida::DiskFileExists(file)) return false;
    vovida::TFileHandle handle = vovida::OpenDiskFile(file, true, false, false, false);
    if (handle == vovida::kInvalidFileHandle) return false;
    vovida::TScopeCleanup close([handle] { vovida::CloseDiskFile(handle); });
    const std::int64_t size = vovida::SeekDiskFile(handle, 2, 0);
    if (Size) *Size = size;
    if (Whole) {
        if (size < Offset || size - Offset > (std::int64_t{1} << 30)) return false;
        Whole->assign(static_cast<std::size_t>(size - Offset), '\0');
        return Whole->empty() || vovida::ReadDiskFileAt(handle, Offset, Whole->data(),
                                                        static_cast<std::int32_t>(Whole->size())) ==
                                     static_cast<std::int32_t>(Whole->size());
    }
    return vovida::ReadDiskFileAt(handle, Offset, Buffer, Count) == Count;
}

}  // namespace

void TRepairLogRecords::Take(const std::string& Line) {
    TRecord record;
    if (Line.rfind("Checksum for physical record # ", 0) == 0 ||
        (Line.rfind("Unexpected error '", 0) == 0 && Line.find(" during repair for physical record # ") != std::string::npos)) {
        if (SlotAndRecordID(Line, "physical record # ", record)) Damaged.push_back(record);
    } else if (Line.rfind("Error rebuilding index keys for physical record # ", 0) == 0 &&
               Line.find("error fixed but physical record deleted") != std::string::npos) {
        if (SlotAndRecordID(Line, "physical record # ", record)) Deleted.push_back(record);
    }
}

TRecordDrops DropUnsoundRecords(TVOVIDATable& Table, const TRepairLogRecords& Log) {
    TRecordDrops drops;
    std::set<std::int32_t> checksum, deleted;
    for (const auto& record : Log.Deleted) deleted.insert(record.Slot);
    drops.Count += static_cast<std::int64_t>(deleted.size());
    Table.Open();
    vovida::TScopeCleanup close([&Table] {
        try {
            Table.SetFiltered(false);
            Table.SetFilterText(std::string());
            Table.Close();
        } catch (const std::exception&) {
        }
    });
    // A slot the log names twice (its checksum and an error) is one record.
    std::map<std::int32_t, std::int32_t> damaged;
    for (const auto& record : Log.Damaged) damaged.emplace(record.Slot, record.RecordID);
    for (const auto& [slot, recordID] : damaged) {
        Table.SetFilterText("RecordID = " + std::to_string(recordID));
        Table.SetFiltered(true);
        Table.First();
        if (Table.Eof()) continue;
        Table.Delete();
        checksum.insert(slot);
    }
    Table.SetFiltered(false);
    Table.SetFilterText(std::string());
    // Records whose values can't be read (a record kept as sound by an earlier
    // repair, say) are named by their place in key order.
    std::vector<std::int64_t> unreadable;
    std::int64_t place = 1;
    Table.First();
    while (!Table.Eof()) {
        if (FieldsReadable(Table)) {
            Table.Next();
        } else {
            Table.Delete();
            unreadable.push_back(place);
        }
        ++place;
    }
    drops.Count += static_cast<std::int64_t>(checksum.size() + unreadable.size());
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

std::int64_t SlotsCutOff(const std::string& Backup, const std::string& Repaired, std::int64_t& FirstMissing) {
    FirstMissing = 0;
    std::uint8_t before[4]{}, after[4]{}, sizeBefore[2]{}, sizeAfter[2]{};
    if (!ReadFileBytes(Backup, vovida::kNextNewSlotAt, before, 4) || !ReadFileBytes(Repaired, vovida::kNextNewSlotAt, after, 4) ||
        !ReadFileBytes(Backup, vovida::kRecordSizeAt, sizeBefore, 2) || !ReadFileBytes(Repaired, vovida::kRecordSizeAt, sizeAfter, 2))
        return 0;
    // A header whose record size the repair had to mend says nothing sure of its slots.
    if (vovida::GetLE16(sizeBefore) != vovida::GetLE16(sizeAfter)) return 0;
    const std::int64_t claimed = static_cast<std::int64_t>(vovida::GetLE32(before)) - 1;
    const std::int64_t found = static_cast<std::int64_t>(vovida::GetLE32(after)) - 1;
    if (claimed <= found || found < 0) return 0;
    FirstMissing = found + 1;
    return claimed - found;
}

std::vector<std::int32_t> SlotsWithDamagedStatus(const std::string& Backup, const std::string& Repaired) {
    std::vector<std::int32_t> damaged;
    std::uint8_t next[4]{}, size[2]{}, sizeBefore[2]{};
    std::int64_t repairedSize = 0;
    if (!ReadFileBytes(Repaired, vovida::kNextNewSlotAt, next, 4, nullptr, &repairedSize) ||
        !ReadFileBytes(Repaired, vovida::kRecordSizeAt, size, 2) ||
        !ReadFileBytes(Backup, vovida::kRecordSizeAt, sizeBefore, 2))
        return damaged;
    const std::int64_t recordSize = vovida::GetLE16(size);
    const std::int64_t count = static_cast<std::int64_t>(vovida::GetLE32(next)) - 1;
    if (recordSize <= 0 || recordSize != vovida::GetLE16(sizeBefore) || count <= 0) return damaged;
    // The slots start where the repaired file's definitions end, as they did in the original.
    const std::int64_t first = repairedSize - count * recordSize;
    std::string records;
    if (first <= 0 || !ReadFileBytes(Backup, first, nullptr, -1, &records)) return damaged;
    for (std::int64_t slot = 1; slot <= count; ++slot) {
        const std::size_t at = static_cast<std::size_t>((slot - 1) * recordSize);
        if (at >= records.size()) break;
        const auto status = static_cast<std::uint8_t>(records[at]);
        if (status != vovida::kRecordInUse && status != vovida::kRecordDeleted && status != vovida::kRecordRemoteCopy)
            damaged.push_back(static_cast<std::int32_t>(slot));
    }
    return damaged;
}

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
            if (!vouchers.count(jvid)) {
                ++orphans[jvid];
                continue;
            }
            vovida::Currency value;
            if (!amount->IsNull()) vovida::Currency::FromDouble(amount->AsFloat(), value);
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
        if (sum.Value == 0) continue;
        findings.push_back(vouchers[jvid].Name +
                           ": its lines no longer balance. Correct it in the entry window before posting.");
    }
    return findings;
}

bool IsDamagedTableError(const std::exception& Error) {
    const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&Error);
    if (engine == nullptr) return false;
    switch (engine->ErrorCode) {
        case vovida::VOVIDA_HEADERCORRUPT:
        case vovida::VOVIDA_FILECORRUPT:
        case vovida::VOVIDA_MEMOCORRUPT:
        case vovida::VOVIDA_INDEXCORRUPT: return true;
        default: return false;
    }
}

QString DamagedTableAdvice(const QString& BackupNames) {
    QString text = QStringLiteral("Restore the company from its last backup.");
    if (!BackupNames.isEmpty()) text += QStringLiteral(" The damaged original is kept as ") + BackupNames + QLatin1Char('.');
    return text;
}

QString ErrorAdviceForOpenCompany(const std::exception& Error) {
    if (frmOstrel.isNull()) return QString();
    // A company's files are all written by this release, so a file of "another
    // version" is most often a damaged index or BLOB file, which Pack/Repair
    // makes anew from the data file.
    if (const auto* other = dynamic_cast<const vovida::EVOVIDAEngineError*>(&Error);
        other != nullptr &&
        (other->ErrorCode == vovida::VOVIDA_OLDVERSION || other->ErrorCode == vovida::VOVIDA_BADSIGNATURE)) {
        return QStringLiteral("Run File > General > Pack/Repair: it makes a damaged index or an empty BLOB file "
                              "anew from the table's records. If it can't, restore the company from its last "
                              "backup.");
    }
    if (!IsDamagedTableError(Error)) return QString();
    const auto& engine = static_cast<const vovida::EVOVIDAEngineError&>(Error);
    QString names;
    const std::string folder = frmOstrel->VOVIDADatabase1->Directory();
    if (!folder.empty() && !engine.TableName.empty()) {
        std::string table = vovida::ExtractFileName(engine.TableName);
        if (const auto dot = table.rfind('.'); dot != std::string::npos) table.resize(dot);
        for (const char* extension : {".dbk", ".ibk", ".bbk"}) {
            const std::string path = vovida::ResolveFileName(folder + "/" + table + extension);
            if (!vovida::DiskFileExists(path)) continue;
            if (!names.isEmpty()) names += QStringLiteral(", ");
            names += ScreenText(vovida::ExtractFileName(path));
        }
    }
    QString text = QStringLiteral("Restore the company from its last backup.");
    if (!names.isEmpty()) {
        text += QStringLiteral(" When Pack/Repair could not repair this table, the damaged original is kept as ") +
                names + QLatin1Char('.');
    }
    return text;
}

}  // namespace ostrel
