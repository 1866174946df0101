// The engine's side of a side-by-side benchmark: a folder database of an engine of
// its own, so that the engine's cache sizes are the benchmark's, with one session
// that syncs every commit under forced flushes and otherwise writes commits
// without syncing them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"

namespace ledgerbench {

class TVovidaBenchDatabase {
  public:
    TVovidaBenchDatabase() = default;
    ~TVovidaBenchDatabase() { Close(); }
    TVovidaBenchDatabase(const TVovidaBenchDatabase&) = delete;
    TVovidaBenchDatabase& operator=(const TVovidaBenchDatabase&) = delete;

    // Starts the engine with the cache sizes of Settings and opens the database on
    // Folder, which exists.
    void Open(const std::string& Folder, const TStoreSettings& Settings);
    // Stops the engine; every cursor on the database must be gone.
    void Close();

    // The open database (SQL statements are made on it).
    vovida::TDataDirectory& GetDatabase() const { return *Database; }
    // A closed cursor on table Name.
    std::unique_ptr<vovida::TDataCursor> NewCursor(const std::string& Name) const;
    // Creates table Name from Definition through an exclusive cursor.
    void CreateTable(const std::string& Name, vovida::TTableDefinition Definition) const;
    // Runs Body in a transaction over Tables: committed, or rolled back when Body
    // fails.
    void InTransaction(const std::vector<std::string>& Tables,
                       const std::function<void()>& Body) const;

  private:
    std::unique_ptr<vovida::TDataEngine> Engine;
    vovida::TDataDirectory* Database = nullptr;  // owned by the engine's session
};

// A field of a table definition; numbered by MakeTableDefinition.
vovida::TFieldDefinition MakeField(const char* Name, std::uint8_t Type, std::uint16_t Size = 0,
                                   std::uint8_t Subtype = 0);
// An index over one field.
vovida::TIndexDefinition MakeIndex(const char* Name, std::int16_t FieldNumber, bool Unique);
// An index over FieldNumbers, in their order (at most the engine's key fields).
vovida::TIndexDefinition MakeIndex(const char* Name, const std::vector<std::int16_t>& FieldNumbers,
                                   bool Unique);
// Fields numbered in their order, Primary and Secondary as indexes, index pages of
// kPageSize bytes.
vovida::TTableDefinition MakeTableDefinition(std::vector<vovida::TFieldDefinition> Fields,
                                             const vovida::TIndexDefinition& Primary,
                                             std::vector<vovida::TIndexDefinition> Secondary);

}  // namespace ledgerbench
