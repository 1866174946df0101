// The engine's side of the side-by-side benchmark: the ledger table in a folder
// database, with a primary index on ID and secondary indexes on Name and Day, used
// through one table cursor the way the program's datasets use it.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/field_types.h"

namespace ledgerbench {

namespace {

using namespace vovida;

enum : std::int32_t { kID = 1, kName, kAmount, kDay };

TFieldDefinition Field(const char* Name, std::uint8_t Type, std::uint16_t Size = 0,
                       std::uint8_t Subtype = 0) {
    TFieldDefinition field;
    field.Name = Name;
    field.FieldType = Type;
    field.Size = Size;
    field.Subtype = Subtype;
    return field;
}

TIndexDefinition Index(const char* Name, std::int16_t FieldNumber, bool Unique) {
    TIndexDefinition index;
    index.Name = Name;
    index.Unique = Unique;
    index.FieldNumbers[0] = FieldNumber;
    return index;
}

class TVovidaLedgerStore final : public TLedgerStore {
  public:
    ~TVovidaLedgerStore() override { Close(); }

    std::string Name() const override { return "VOVIDA"; }

    void Create(const std::string& Folder) override {
        Engine = std::make_unique<TDataEngine>();
        Engine->StartEngine("vovida.lck");
        Session = Engine->CreateSession();
        Database = Session->OpenDatabase("Bench", Folder, false, false, false);

        TTableDefinition definition;
        definition.IndexPageSize = 4096;
        definition.Fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, 40),
                             Field("Amount", kTypeFloat, 0, kSubtypeCurrency),
                             Field("Day", kTypeDate)};
        for (std::size_t i = 0; i < definition.Fields.size(); ++i)
            definition.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
        definition.PrimaryIndex = Index("", kID, true);
        definition.SecondaryIndexes = {Index("ByName", kName, false), Index("ByDay", kDay, false)};
        {
            TDataCursor creator(*Database);
            creator.SetTableName("Ledger");
            creator.Exclusive = true;
            creator.CreateTable(definition, {}, false);
        }
        Cursor = std::make_unique<TDataCursor>(*Database);
        Cursor->SetTableName("Ledger");
        Cursor->OpenCursor();
    }

    void AppendAll(const std::vector<TLedgerRow>&) override { Unfinished(); }
    double LookupAll(const std::vector<std::int32_t>&) override { Unfinished(); }
    std::vector<std::int32_t> WalkByName() override { Unfinished(); }
    void ModifyAmounts(const std::vector<std::int32_t>&, const std::vector<double>&) override {
        Unfinished();
    }
    std::vector<TLedgerRow> ReadAll() override { Unfinished(); }

    void Close() override {
        Cursor.reset();
        if (Engine) Engine->StopEngine();
        Engine.reset();
    }

  private:
    [[noreturn]] static void Unfinished() {
        throw std::logic_error("the engine's record changes are not built yet");
    }

    std::unique_ptr<TDataEngine> Engine;
    TDataSession* Session = nullptr;       // owned by the engine
    TDataDirectory* Database = nullptr;    // owned by the session
    std::unique_ptr<TDataCursor> Cursor;   // on "Ledger"
};

}  // namespace

std::unique_ptr<TLedgerStore> MakeVovidaLedgerStore() {
    return std::make_unique<TVovidaLedgerStore>();
}

}  // namespace ledgerbench
