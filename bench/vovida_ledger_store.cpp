// The engine's side of the side-by-side benchmark: the ledger table in a folder
// database, with a primary index on ID and secondary indexes on Name and Day, used
// through one table cursor the way the program's datasets use it.

#include <functional>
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
        Record.assign(static_cast<std::size_t>(Cursor->GetRecordBufferSize()), 0);
        Key = Record;
    }

    void AppendAll(const std::vector<TLedgerRow>& Rows) override {
        InTransaction([&] {
            for (const TLedgerRow& row : Rows) {
                Cursor->ClearRecordBuffer(Record.data());
                Write(row);
                Cursor->AppendRecord(Record.data(), true, false, false, false, true);
            }
        });
    }

    double LookupAll(const std::vector<std::int32_t>& IDs) override {
        double sum = 0;
        for (const std::int32_t id : IDs)
            if (Seek(id)) sum += ReadRow(Record).Amount;
        return sum;
    }

    std::vector<std::int32_t> WalkByName() override {
        Cursor->SetIndexName("ByName");
        std::vector<std::int32_t> ids;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) ids.push_back(ReadRow(Record).ID);
        Cursor->SetIndexName("");
        return ids;
    }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        for (std::size_t i = 0; i < IDs.size(); ++i) {
            InTransaction([&] {
                if (!Seek(IDs[i])) throw std::runtime_error("a row to modify is missing");
                // The dataset's edit: the record read again under its lock, then posted.
                Cursor->CheckStatus(Cursor->GetCurrentRecord(Record.data(), true));
                try {
                    Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Amounts[i]);
                    Cursor->ModifyRecord(Record.data(), true, false, true);
                } catch (...) {
                    Cursor->CancelRecord();
                    throw;
                }
            });
        }
    }

    std::vector<TLedgerRow> ReadAll() override {
        std::vector<TLedgerRow> rows;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) rows.push_back(ReadRow(Record));
        return rows;
    }

    void Close() override {
        Cursor.reset();
        if (Engine) Engine->StopEngine();
        Engine.reset();
    }

  private:
    // Runs Body in a transaction over the table: committed, or rolled back when Body
    // fails.
    void InTransaction(const std::function<void()>& Body) {
        Database->StartTransaction({"Ledger"});
        try {
            Body();
        } catch (...) {
            Database->RollbackTransaction();
            throw;
        }
        Database->CommitTransaction(false, true);
    }

    // Stands on the row with primary key ID and reads it into Record.
    bool Seek(std::int32_t ID) {
        Cursor->ClearRecordBuffer(Key.data());
        Cursor->WriteFieldValue(kID, Key.data(), false, false, &ID);
        return Cursor->FindKeyRecord(Key.data(), Record.data());
    }

    void Write(const TLedgerRow& Row) {
        Cursor->WriteFieldValue(kID, Record.data(), false, false, &Row.ID);
        Cursor->WriteFieldValue(kName, Record.data(), false, false, Row.Name.c_str());
        Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Row.Amount);
        Cursor->WriteFieldValue(kDay, Record.data(), false, false, &Row.Day);
    }

    TLedgerRow ReadRow(const std::vector<std::uint8_t>& From) const {
        TLedgerRow row;
        bool isNull = false;
        char name[64] = {};
        Cursor->ReadFieldValue(kID, From.data(), isNull, &row.ID);
        Cursor->ReadFieldValue(kName, From.data(), isNull, name);
        row.Name = name;
        Cursor->ReadFieldValue(kAmount, From.data(), isNull, &row.Amount);
        Cursor->ReadFieldValue(kDay, From.data(), isNull, &row.Day);
        return row;
    }

    std::unique_ptr<TDataEngine> Engine;
    TDataSession* Session = nullptr;      // owned by the engine
    TDataDirectory* Database = nullptr;   // owned by the session
    std::unique_ptr<TDataCursor> Cursor;  // on "Ledger"
    std::vector<std::uint8_t> Record;     // a record buffer of the cursor
    std::vector<std::uint8_t> Key;        // the values searched for
};

}  // namespace

std::unique_ptr<TLedgerStore> MakeVovidaLedgerStore() {
    return std::make_unique<TVovidaLedgerStore>();
}

}  // namespace ledgerbench
