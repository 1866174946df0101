// Helpers of the tests of the table file formats: field definitions, a cursor that
// keeps the log lines of repairs, and a fixture with a table's data file, on disk
// and in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/buffered_file_callbacks.h"
#include "storage/engine/data_file.h"
#include "storage/engine/field_storage.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/little_endian.h"

namespace enginetest {

// A field definition with its stored size and decimals set.
inline vovida::TFieldDefinition MakeField(const std::string& Name, std::uint8_t Type,
                                          std::uint16_t Size = 0, std::uint8_t Subtype = 0) {
    vovida::TFieldDefinition d;
    d.Name = Name;
    d.FieldType = Type;
    d.Size = Size;
    d.Subtype = Subtype;
    vovida::SetFieldPhysicalSize(d);
    vovida::SetFieldPhysicalDecimals(d);
    return d;
}

// Numbers the fields by position and gives each its null flag offset in order.
inline void AssignOffsets(std::vector<vovida::TFieldDefinition>& Fields) {
    std::int32_t offset = vovida::kRecordPrefixSize;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
        Fields[i].NullFlagOffset = static_cast<std::uint16_t>(offset);
        offset += Fields[i].PhysicalSize + 1;
    }
}

// A cursor that keeps the log lines it is given.
struct TLogCursor : vovida::TBufferedFileCursor {
    bool ReadLockTable() override { return false; }
    std::int32_t GetRecordReadAheadCount(std::int32_t, int) override { return 1; }
    std::int32_t GetBlobReadAheadCount(std::int32_t) override { return 1; }
    void DoLogMessage(const std::string& Message) override { Lines.push_back(Message); }

    std::vector<std::string> Lines;  // the lines logged, in order
};

// A table "Items" whose data file the test creates, on disk or in memory.
class TableFileTest : public FileKindTest {
  protected:
    void SetUp() override { engine.StartEngine("vovida.lck"); }

    // A closed data file of the table.
    std::unique_ptr<vovida::TDataFile> NewDataFile() {
        auto f = std::make_unique<vovida::TDataFile>(engine, &table);
        f->Name = Name("items.dat");
        f->InMemory = InMemory();
        return f;
    }
    // Creates the data file with Fields (numbered and placed by AssignOffsets) and
    // the attributes the index and BLOB files take, writes its header and
    // definitions, and leaves it open in `data`. Encrypted tables use the password
    // "secret".
    void CreateDataFile(std::vector<vovida::TFieldDefinition> Fields,
                        std::int32_t PageSize = 1024, std::int32_t BlockSize = 512,
                        bool Encrypted = false) {
        AssignOffsets(Fields);
        data = NewDataFile();
        data->CreateFile();
        data->SetFieldDefinitions(Fields);
        vovida::TMD5Digest check{};
        if (Encrypted) {
            table.SetPassword("secret");
            check = table.MakePasswordCheck();
        }
        data->SetTableAttributes(0, 0, 0, Encrypted, check, "", PageSize, BlockSize, 0);
        data->WriteHeader(false);
        data->WriteDefinitions();
    }
    // Reopens the data file (after the test closed it).
    void ReopenDataFile() {
        data = NewDataFile();
        data->Open();
    }

    TTestTable table;
    TLogCursor cursor;
    std::unique_ptr<vovida::TDataFile> data;
};

// A 16-bit and a 32-bit value as little-endian bytes, for patches.
inline std::vector<std::uint8_t> LE16(std::uint16_t Value) {
    std::vector<std::uint8_t> b(2);
    vovida::PutLE16(b.data(), Value);
    return b;
}
inline std::vector<std::uint8_t> LE32(std::uint32_t Value) {
    std::vector<std::uint8_t> b(4);
    vovida::PutLE32(b.data(), Value);
    return b;
}
// A short string of Capacity characters as bytes, for patches.
inline std::vector<std::uint8_t> ShortString(const std::string& Text, std::size_t Capacity) {
    std::vector<std::uint8_t> b(Capacity + 1);
    vovida::PutShortString(b.data(), Text, Capacity);
    return b;
}

}  // namespace enginetest
