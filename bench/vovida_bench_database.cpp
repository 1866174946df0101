/*
 * Wraps one engine, its session and one open database for the benchmark, and builds the field,
 * index and table definitions its tables are created from. Open must come first, since cursors,
 * table creation and transactions all go through the database pointer it sets. Close stops the
 * engine and clears that pointer, after which Open can build a new engine.
 */
#include "bench/vovida_bench_database.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ledgerbench {

using namespace vovida;

void TVovidaBenchDatabase::Open(const std::string& Folder, const TStoreSettings& Settings) {
    Engine = std::make_unique<TDataEngine>();
    // The caches of an open table are bounded by bytes and by buffer counts; the
    // counts are lifted so that the bytes alone bound them, as SQLite's are.
    Engine->MaxTableDataBufferSize = Settings.DataCacheBytes;
    Engine->MaxTableIndexBufferSize = Settings.IndexCacheBytes;
    Engine->MaxTableDataBufferCount = std::numeric_limits<std::int32_t>::max();
    Engine->MaxTableIndexBufferCount = std::numeric_limits<std::int32_t>::max();
    Engine->StartEngine("vovida.lck");
    TDataSession* session = Engine->CreateSession();
    session->SetForceBufferFlush(Settings.ForcedFlush);
    Database = session->OpenDatabase("Bench", Folder, false, false, false);
}

// Closing twice is harmless: the first call leaves Engine null, so a later one, such as the
// destructor's, stops nothing.
void TVovidaBenchDatabase::Close() {
    if (Engine) Engine->StopEngine();
    Engine.reset();
    Database = nullptr;
}

std::unique_ptr<TDataCursor> TVovidaBenchDatabase::NewCursor(const std::string& Name) const {
    auto cursor = std::make_unique<TDataCursor>(*Database);
    cursor->SetTableName(Name);
    return cursor;
}

void TVovidaBenchDatabase::CreateTable(const std::string& Name, TTableDefinition Definition) const {
    const auto creator = NewCursor(Name);
    creator->Exclusive = true;
    creator->CreateTable(Definition, {}, false);
}

void TVovidaBenchDatabase::InTransaction(const std::vector<std::string>& Tables,
                                         const std::function<void()>& Body) const {
    // Started outside the try, so a start that throws reaches the caller without a rollback.
    Database->StartTransaction(Tables);
    try {
        Body();
    } catch (...) {
        Database->RollbackTransaction();
        throw;
    }
    Database->CommitTransaction(false, true);
}

TFieldDefinition MakeField(const char* Name, std::uint8_t Type, std::uint16_t Size,
                           std::uint8_t Subtype) {
    TFieldDefinition field;
    field.Name = Name;
    field.FieldType = Type;
    field.Size = Size;
    field.Subtype = Subtype;
    return field;
}

TIndexDefinition MakeIndex(const char* Name, std::int16_t FieldNumber, bool Unique) {
    // The vector type is spelled out to pick the other overload; a bare {FieldNumber} would match
    // this one again and recurse without end.
    return MakeIndex(Name, std::vector<std::int16_t>{FieldNumber}, Unique);
}

TIndexDefinition MakeIndex(const char* Name, const std::vector<std::int16_t>& FieldNumbers,
                           bool Unique) {
    TIndexDefinition index;
    index.Name = Name;
    index.Unique = Unique;
    // The definition holds its key fields in a container that the copy below does not grow, so a
    // longer list must be refused before it writes past the end.
    if (FieldNumbers.size() > index.FieldNumbers.size())
        throw std::invalid_argument("too many key fields for an index");
    std::copy(FieldNumbers.begin(), FieldNumbers.end(), index.FieldNumbers.begin());
    return index;
}

TTableDefinition MakeTableDefinition(std::vector<TFieldDefinition> Fields,
                                     const TIndexDefinition& Primary,
                                     std::vector<TIndexDefinition> Secondary) {
    TTableDefinition definition;
    definition.IndexPageSize = kPageSize;
    // Numbers start at 1 and replace any the caller set: of four fields the last gets 4, the
    // number an index over it must name.
    for (std::size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    definition.Fields = std::move(Fields);
    definition.PrimaryIndex = Primary;
    definition.SecondaryIndexes = std::move(Secondary);
    return definition;
}

}  // namespace ledgerbench
