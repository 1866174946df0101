#include "companydb/table_mends.h"

#include <QTemporaryDir>
#include <exception>
#include <memory>
#include <stdexcept>

#include "companydb/company_database.h"
#include "companydb/company_schema.h"
#include "companydb/repair_evidence.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/field_type_map.h"
#include "storage/components/table_component.h"
#include "storage/components/table_file_mends.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "platform/string_list.h"
#include "storage/engine/table_file_moves.h"

namespace ostrel {

namespace {

using vovida::TTableFileState;

// The field type's name in the sentences of the report.
std::string TypeName(TFieldType Type) {
    switch (Type) {
        case ftString: return "String";
        case ftSmallint: return "SmallInt";
        case ftInteger: return "Integer";
        case ftWord: return "Word";
        case ftBoolean: return "Boolean";
        case ftFloat: return "Float";
        case ftCurrency: return "Currency";
        case ftBCD: return "BCD";
        case ftDate: return "Date";
        case ftTime: return "Time";
        case ftDateTime: return "DateTime";
        case ftAutoInc: return "AutoInc";
        case ftMemo: return "Memo";
        case ftGraphic: return "Graphic";
        case ftBlob: return "BLOB";
        case ftLargeint: return "LargeInt";
        default: return "other";
    }
}

// A company table of the open company: its files' full names.
struct TTableFiles {
    std::string Folder;  // with the trailing "/"
    std::string Name;    // bare table name as the schema spells it
    std::string File(const char* Extension) const {
        return vovida::ResolveFileName(Folder + Name + Extension);
    }
};

// Moves a damaged original aside under a name of its own that no table format
// uses, and back.
std::string AsideName(const std::string& Path) { return Path + ".damaged"; }

void MoveOrRaise(const std::string& From, const std::string& To, bool Replace) {
    const bool moved = Replace ? vovida::ReplaceDiskFile(From, To) : vovida::RenameDiskFile(From, To);
    if (!moved) vovida::RaiseEngineError(vovida::VOVIDA_WRITEERR, {}, {}, {}, vovida::ExtractFileName(From));
}

// Puts a damaged original moved aside back in its place, over what was made
// there meanwhile; a failure leaves it aside under its own name.
void PutBack(const std::string& Original) noexcept {
    try {
        if (vovida::DiskFileExists(AsideName(Original))) vovida::ReplaceDiskFile(AsideName(Original), Original);
    } catch (...) {
    }
}

// A table component for the mends, with the company schema's definitions.
std::unique_ptr<TVOVIDATable> SchemaTable(const TVOVIDATable& Table, const TCompanyTable& Schema) {
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetSessionName(Table.SessionName());
    table->SetDatabaseName(Table.DatabaseName());
    table->SetTableName(Schema.Name);
    SetCompanyTableDefs(*table, Schema);
    return table;
}

// Puts a new, empty file of Schema's table in the place Target: the file of
// kind Extension (".idx" or ".blb") that the engine makes for the table, with
// the schema's indexes, created in a temporary folder and copied. The table's
// repair then finds its indexes empty and builds them from the records, or its
// records' BLOB references beyond the empty BLOB file and clears them.
void PutFreshTableFile(const TVOVIDATable& Like, const TCompanyTable& Schema, const char* Extension,
                       const std::string& Target) {
    QTemporaryDir folder(EngineTempFolder() + QStringLiteral("/ostrel-XXXXXX"));
    if (!folder.isValid()) vovida::RaiseEngineError(vovida::VOVIDA_WRITEERR, {}, {}, {}, vovida::ExtractFileName(Target));
    const std::string path = vovida::Utf8ToAnsi(folder.path().toStdString());
    {
        TVOVIDATable fresh(nullptr);
        fresh.SetSessionName(Like.SessionName());
        fresh.SetDatabaseName(path);
        fresh.SetTableName(Schema.Name);
        SetCompanyTableDefs(fresh, Schema);
        TCreateTableOptions options = CompanyTableOptions();
        TStringList noStopWords;
        options.TextIndexStopWords = &noStopWords;
        fresh.CreateTable(options);
    }
    vovida::CopyDiskFile(vovida::ResolveFileName(path + "/" + Schema.Name + Extension), Target);
}

// Whether the index file holds other indexes than the schema makes: a primary
// index where it has none or none where it has one, or another number of
// secondary indexes (what an index file made anew by the engine, with only the
// default primary index, looks like).
bool OtherIndexes(const vovida::TTableFilesCheck& Check, const TCompanyTable& Schema) {
    bool primary = false;
    std::size_t secondary = 0;
    for (const TCompanyIndex& index : Schema.Indexes) {
        if (index.Options.Contains(ixPrimary)) primary = true;
        else ++secondary;
    }
    return Check.DefaultPrimaryIndex == primary || Check.Indexes.size() != secondary + 1;
}

// The first field a table's files have wrong, by the schema's field i.
std::string FieldShouldBe(std::size_t I, const TCompanyField& Want) {
    return "field " + std::to_string(I + 1) + " should be " + Want.Name + ", a " + TypeName(Want.Type) +
           (Want.Type == ftString ? " field of " + std::to_string(Want.Size) + " characters" : " field");
}

std::string FieldCountText(std::size_t Have, std::size_t Want) {
    return "it holds " + std::to_string(Have) + " field definitions where the table has " + std::to_string(Want);
}

}  // namespace

std::string FieldDefinitionsDamage(const std::string& Table, const std::vector<vovida::TFieldDefinition>& Fields) {
    const TCompanyTable* schema = FindCompanyTable(Table);
    if (schema == nullptr) return {};
    const std::size_t count = schema->Fields.size();
    // Each field's null flag follows the one before it and its value.
    std::int32_t offset = vovida::kRecordPrefixSize;
    for (std::size_t i = 0; i < count && i < Fields.size(); ++i) {
        const TCompanyField& want = schema->Fields[i];
        const vovida::TFieldDefinition& have = Fields[i];
        const TConvertedFieldDef converted = ConvertEngineFieldDef(have);
        const int size = want.Type == ftString ? want.Size : converted.Size;
        // The program gives its fields no description, limits, default, case or
        // compression: any of them in a definition is damage too.
        const bool extras = !have.Description.empty() || !have.MinValue.empty() || !have.MaxValue.empty() ||
                            !have.DefaultValue.empty() || have.CharCase != 0 || have.CompressionLevel != 0;
        if (!vovida::AnsiSameText(have.Name, want.Name) || converted.DataType != want.Type ||
            converted.Size != size || have.Required != want.Required || have.NullFlagOffset != offset || extras) {
            return FieldShouldBe(i, want);
        }
        offset += 1 + have.PhysicalSize;
    }
    if (Fields.size() != count) return FieldCountText(Fields.size(), count);
    return {};
}

std::string OpenTableDefinitionsDamage(TDataSet& Table, const std::string& Name) {
    const TCompanyTable* schema = FindCompanyTable(Name);
    if (schema == nullptr) return {};
    const std::size_t count = schema->Fields.size();
    const auto have = static_cast<std::size_t>(Table.Fields().Count());
    std::string why;
    for (std::size_t i = 0; i < count && i < have && why.empty(); ++i) {
        const TCompanyField& want = schema->Fields[i];
        const TField& field = *Table.Fields()[static_cast<int>(i)];
        if (!vovida::AnsiSameText(field.FieldName(), want.Name) || field.DataType() != want.Type ||
            (want.Type == ftString && field.Size() != want.Size))
            why = FieldShouldBe(i, want);
    }
    if (why.empty() && have != count) why = FieldCountText(have, count);
    if (why.empty()) return {};
    return std::string("its files are not the ") + schema->Name + " table's (most likely another table's put in its place): " + why;
}

TMendPlan PlanTableMend(const TVOVIDATable& Table) {
    TMendPlan plan;
    const TCompanyTable* schema = FindCompanyTable(Table.TableName());
    if (schema == nullptr || frmOstrel == nullptr) return plan;
    const std::string folder = frmOstrel->VOVIDADatabase1->Directory();
    if (folder.empty()) return plan;
    plan.Folder = vovida::AddTrailingBackslash(folder);
    plan.Name = schema->Name;
    const std::unique_ptr<TVOVIDATable> table = SchemaTable(Table, *schema);
    try {
        plan.Check = CheckTableFiles(*table);
    } catch (const vovida::EVOVIDAEngineError&) {
        return plan;  // a server's database: its files are the server's
    }
    const vovida::TTableFilesCheck& check = plan.Check;
    plan.Judged = check.Data != TTableFileState::NotJudged;
    if (check.Data != TTableFileState::Sound) return plan;  // the repair says what it finds
    const TTableFiles files{plan.Folder, plan.Name};
    const std::string dataName = vovida::ExtractFileName(files.File(".dat"));
    if (const std::string damage = FieldDefinitionsDamage(schema->Name, check.Fields); !damage.empty()) {
        plan.Unrepairable = "the field definitions in " + dataName + " are damaged (" + damage +
                            "). The table's files are left as they are.";
        return plan;
    }
    const bool blobFields = check.BlobFieldCount > 0;
    plan.NewBlob = blobFields && (check.Blob == TTableFileState::Damaged || check.Blob == TTableFileState::Missing);
    // The Company table's one record must open: its notes go with a BLOB file
    // that can't be read (named by the repair's report), the rest is kept.
    plan.BlobLost = plan.NewBlob && check.BlobReferenced && vovida::AnsiSameText(schema->Name, "Company");
    if (plan.NewBlob && check.BlobReferenced && !plan.BlobLost) {
        plan.Unrepairable = vovida::ExtractFileName(files.File(".blb")) +
                            (check.Blob == TTableFileState::Missing ? " is missing" : " is damaged") +
                            " and records refer to data in it. The table's files are left as they are.";
        plan.NewBlob = false;
        return plan;
    }
    plan.NewIndex = check.Index == TTableFileState::Damaged || check.Index == TTableFileState::Missing ||
                    (check.Index == TTableFileState::Sound && OtherIndexes(check, *schema));
    return plan;
}

TTableMend MendTableFiles(const TVOVIDATable& Table) {
    TTableMend mend;
    const TMendPlan plan = PlanTableMend(Table);
    mend.Unrepairable = plan.Unrepairable;
    if (!plan.Name.empty()) mend.Base = plan.Folder + plan.Name;
    mend.DataSound = plan.Check.Data == TTableFileState::Sound;
    if (!plan.Unrepairable.empty() || (!plan.NewBlob && !plan.NewIndex)) return mend;
    const vovida::TTableFilesCheck& check = plan.Check;
    const TTableFiles files{plan.Folder, plan.Name};
    const std::unique_ptr<TVOVIDATable> table = SchemaTable(Table, *FindCompanyTable(plan.Name));

    // A failure puts every original moved aside back in its place: the table is
    // as it was.
    std::vector<std::string> aside;
    try {
        if (plan.NewBlob) {
            const std::string blob = files.File(".blb");
            const bool damaged = check.Blob == TTableFileState::Damaged;
            if (damaged) {
                MoveOrRaise(blob, AsideName(blob), true);
                aside.push_back(blob);
            }
            if (plan.BlobLost) PutFreshTableFile(*table, *FindCompanyTable(plan.Name), ".blb", blob);
            else MakeEmptyBlobFile(*table);
            if (damaged) mend.Kept.emplace_back(AsideName(blob), files.File(".bbk"));
            mend.Done.push_back(vovida::ExtractFileName(blob) +
                                (damaged ? " was damaged (not of another version)" : " was missing") +
                                (plan.BlobLost ? " and the record's notes in it can't be read: it was made anew, "
                                                 "empty, and the notes are lost."
                                               : " and held no data: it was made anew, empty."));
        }
        if (plan.NewIndex) {
            const std::string index = files.File(".idx");
            if (check.Index != TTableFileState::Missing) {
                MoveOrRaise(index, AsideName(index), true);
                aside.push_back(index);
                mend.Kept.emplace_back(AsideName(index), files.File(".ibk"));
            }
            RebuildIndexFile(*table);
            const char* was = check.Index == TTableFileState::Damaged   ? " was damaged (not of another version)"
                              : check.Index == TTableFileState::Missing ? " was missing"
                                                                        : " did not hold the table's indexes";
            mend.Done.push_back(vovida::ExtractFileName(index) + was + ": it was made anew from the records.");
        }
    } catch (...) {
        for (const std::string& original : aside) PutBack(original);
        throw;
    }
    return mend;
}

bool RepairCompanyTable(TVOVIDATable& Table, std::vector<std::string>& Done) {
    TTableMend mend;
    try {
        mend = MendTableFiles(Table);
    } catch (const vovida::EVOVIDAEngineError&) {
        // An index can't be built from the records of a data file whose header
        // the repair must mend first (its slots cut short, say): that waits for
        // the repair, below. Anything else stands.
        const TCompanyTable* schema = FindCompanyTable(Table.TableName());
        const std::string base = schema == nullptr || frmOstrel == nullptr
                                     ? std::string()
                                     : vovida::AddTrailingBackslash(frmOstrel->VOVIDADatabase1->Directory()) + schema->Name;
        if (base.empty() || !IndexHeaderBroken(base)) throw;
        mend.Base = base;
        mend.DataSound = false;
    }
    if (!mend.Unrepairable.empty()) throw ETableUnrepairable(mend.Unrepairable);
    Done.insert(Done.end(), mend.Done.begin(), mend.Done.end());
    // The repair can't open an index file of another version or signature, and
    // it can't be made anew from the records before the data header is mended:
    // an empty one with the table's indexes takes its place, which the repair
    // finds not matching the records and builds anew.
    std::string index;
    if (!mend.Base.empty() && !mend.DataSound && DataHeaderMendable(mend.Base) && IndexHeaderBroken(mend.Base)) {
        index = vovida::ResolveFileName(mend.Base + ".idx");
        MoveOrRaise(index, AsideName(index), true);
        try {
            PutFreshTableFile(Table, *FindCompanyTable(vovida::ExtractFileName(mend.Base)), ".idx", index);
        } catch (...) {
            PutBack(index);
            throw;
        }
    }
    bool sound = false;
    try {
        sound = Table.RepairTable(false) && !mend.Mended() && index.empty();
    } catch (...) {
        try {
            KeepDamagedOriginals(mend);
        } catch (...) {
        }
        if (!index.empty()) PutBack(index);
        throw;
    }
    KeepDamagedOriginals(mend);
    if (!index.empty()) {
        // The damaged original is the backup, not the empty file the repair copied.
        MoveOrRaise(AsideName(index), vovida::ResolveFileName(mend.Base + ".ibk"), true);
        Done.push_back(vovida::ExtractFileName(index) +
                       " was damaged (not of another version): it was made anew from the records.");
    }
    return sound;
}

void KeepDamagedOriginals(const TTableMend& Mend) {
    for (const auto& [aside, backup] : Mend.Kept) MoveOrRaise(aside, backup, true);
}

}  // namespace ostrel
