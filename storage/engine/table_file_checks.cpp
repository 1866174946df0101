// CheckTableFiles and MakeEmptyBlobFile (table_file_checks.h).

#include "storage/engine/table_file_checks.h"

#include <algorithm>
#include <exception>

#include "storage/engine/blob_file.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace vovida {

namespace {

// Closes File when a check ends; a failing close changes nothing of the result.
void CloseQuietly(TBufferedFile& File) noexcept {
    try {
        File.Close();
    } catch (...) {
    }
}

// Record slots read at once by the BLOB reference scan.
constexpr std::int32_t kScanRunSlots = 256;

std::string FilePath(TDataDirectory& Directory, std::string_view Name, std::size_t Kind) {
    TDataEngine& engine = Directory.GetSession().GetEngine();
    return ResolveFileName(Directory.TableFilePath(Name, engine.TableExtension(Kind)));
}

// Opens File (its name set) exclusively and read-only with its format's checks;
// the state they give, and the error's message in Error.
TTableFileState OpenAndJudge(TBufferedFile& File, std::string& Error) {
    if (!DiskFileExists(File.Name)) return TTableFileState::Missing;
    File.Exclusive = true;
    File.ReadOnly = true;
    try {
        File.Open();
        return TTableFileState::Sound;
    } catch (const EVOVIDAEngineError& e) {
        Error = e.what();
        switch (e.ErrorCode) {
            case VOVIDA_OSENOENT: return TTableFileState::Missing;
            case VOVIDA_OLDVERSION: return TTableFileState::OlderVersion;
            case VOVIDA_BADSIGNATURE: return TTableFileState::NotValid;
            case VOVIDA_HEADERCORRUPT:
            case VOVIDA_READERR: return TTableFileState::Damaged;
            default: return TTableFileState::NotJudged;
        }
    } catch (const std::exception& e) {
        Error = e.what();
        return TTableFileState::NotJudged;
    }
}

// An index or BLOB file of a table whose data file is sound: whatever keeps it
// from opening is damage (see the header).
TTableFileState CompanionState(TTableFileState State) {
    switch (State) {
        case TTableFileState::OlderVersion:
        case TTableFileState::NotValid:
        case TTableFileState::Damaged: return TTableFileState::Damaged;
        default: return State;
    }
}

// Whether a record in use of the open, sound Data refers to a BLOB block: a
// BLOB field whose stored first block (after its null flag) isn't 0. Reads the
// record slots straight from the file; an enciphered table counts as referring.
bool AnyBlobReferenced(TDataFile& Data) {
    std::vector<std::int32_t> at;  // record offsets of the first-block numbers
    for (const TFieldDefinition& field : Data.GetFieldDefs())
        if (field.FieldType == kTypeBlob) at.push_back(field.NullFlagOffset + 1);
    if (at.empty()) return false;
    if (Data.IsEncrypted()) return true;
    const std::int32_t size = Data.GetRecordSize();
    const std::int32_t slots = Data.GetPhysicalRecordCount();
    for (std::int32_t offset : at)
        if (offset < kRecordPrefixSize || offset + 4 > size) return true;
    const std::int64_t first = Data.GetFirstElementOffset();
    std::vector<std::uint8_t> run;
    for (std::int32_t slot = 1; slot <= slots; slot += kScanRunSlots) {
        const std::int32_t count = std::min(kScanRunSlots, slots - slot + 1);
        run.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(size), 0);
        std::int32_t read = 0;
        {
            TFileAccessGuard<TEngineFile> lock(Data);
            if (Data.Seek(0, first + std::int64_t{slot - 1} * size) < 0) return true;
            read = Data.Read(run.data(), static_cast<std::int32_t>(run.size()), true);
        }
        const std::int32_t whole = read / size;
        for (std::int32_t i = 0; i < whole; ++i) {
            const std::uint8_t* record = run.data() + static_cast<std::size_t>(i) * size;
            if (record[0] != kRecordInUse) continue;
            for (std::int32_t offset : at)
                if (GetLE32(record + offset) != 0) return true;
        }
        if (whole < count) return false;  // the file ends early: what's there was read
    }
    return false;
}

}  // namespace

std::string TableFileStateText(TTableFileState State) {
    switch (State) {
        case TTableFileState::Sound: return "sound";
        case TTableFileState::Missing: return "missing";
        case TTableFileState::Damaged: return "damaged";
        case TTableFileState::OlderVersion: return "of an older version";
        case TTableFileState::NotValid: return "not valid";
        case TTableFileState::NotJudged: break;
    }
    return "not judged";
}

TTableFilesCheck CheckTableFiles(TDataDirectory& Directory, std::string_view Name) {
    Directory.CheckLocal();
    TDataEngine& engine = Directory.GetSession().GetEngine();
    TTableFilesCheck check;
    if (Directory.IsInMemory()) return check;
    // Files a writer that died left half written are not what the table holds: its
    // next open puts them back first. Until then none of them is judged.
    if (const std::string left = Directory.UnfinishedWriteFile(Name); !left.empty()) {
        check.DataError = ExtractFileName(left) +
                          " holds writes of a program that stopped before it finished them";
        return check;
    }
    TDataFile data(engine, nullptr);
    data.Name = FilePath(Directory, Name, tfData);
    TScopeCleanup closeData([&] { CloseQuietly(data); });
    check.Data = OpenAndJudge(data, check.DataError);
    if (check.Data != TTableFileState::Sound) return check;
    check.Fields = data.GetFieldDefs();
    check.BlobFieldCount = data.GetBlobFieldCount();
    try {
        check.BlobReferenced = AnyBlobReferenced(data);
    } catch (const std::exception&) {
        check.BlobReferenced = true;
    }

    TIndexFile index(engine, nullptr, data);
    index.Name = FilePath(Directory, Name, tfIndex);
    TScopeCleanup closeIndex([&] { CloseQuietly(index); });
    check.Index = CompanionState(OpenAndJudge(index, check.IndexError));
    if (check.Index == TTableFileState::Sound) {
        for (std::int32_t slot = 0; slot <= index.GetSecondaryIndexCount(); ++slot)
            check.Indexes.push_back(*index.GetIndexDef(slot));
        check.DefaultPrimaryIndex = index.HasDefaultPrimaryIndex();
    }

    if (check.BlobFieldCount > 0) {
        TBlobFile blob(engine, nullptr, data);
        blob.Name = FilePath(Directory, Name, tfBlob);
        TScopeCleanup closeBlob([&] { CloseQuietly(blob); });
        check.Blob = CompanionState(OpenAndJudge(blob, check.BlobError));
    }
    return check;
}

void MakeEmptyBlobFile(TDataDirectory& Directory, std::string_view Name) {
    Directory.CheckLocal();
    TDataEngine& engine = Directory.GetSession().GetEngine();
    const std::string display(Name);
    if (Directory.IsInMemory())
        RaiseEngineError(VOVIDA_HEADERCORRUPT, {}, {}, Directory.GetDisplayName(), display);
    const std::string path = FilePath(Directory, Name, tfBlob);
    if (DiskFileExists(path))
        RaiseEngineError(VOVIDA_TABLEEXISTS, {}, {}, Directory.GetDisplayName(), display);
    TDataFile data(engine, nullptr);
    data.Name = FilePath(Directory, Name, tfData);
    data.Exclusive = true;
    data.ReadOnly = true;
    TScopeCleanup closeData([&] { CloseQuietly(data); });
    data.Open();
    // The BLOBs the records name were in the file that went: a new empty one
    // would lose them without a word.
    if (AnyBlobReferenced(data))
        RaiseEngineError(VOVIDA_HEADERCORRUPT, {}, {}, Directory.GetDisplayName(), display);
    TBlobFile blob(engine, nullptr, data);
    blob.Name = path;
    TScopeCleanup closeBlob([&] { CloseQuietly(blob); });
    blob.CreateFile();
    try {
        blob.WriteHeader(true);
        blob.Flush();
    } catch (...) {
        // A file without its header would stop the table's open: none is left.
        CloseQuietly(blob);
        DeleteDiskFile(path);
        throw;
    }
}

}  // namespace vovida
