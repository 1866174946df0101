// What a scripted server replies about a table it opens for a remote cursor (the
// headers of a real table made by the local engine, as reply script items), and a
// remote session logged in to a scripted server.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/lib/field_types.h"
#include "storage/engine/tests/remote_test_support.h"

namespace remotetest {

inline std::string HexOfBytes(const std::uint8_t* Data, std::size_t Size) {
    return HexOf(std::string_view(reinterpret_cast<const char*>(Data), Size));
}

// The key of RecordID N in the default primary index: a null flag and the
// integer's key form (big-endian, sign bit flipped).
inline std::string KeyOf(std::int32_t N) {
    const auto v = static_cast<std::uint32_t>(N) ^ 0x80000000u;
    const std::uint8_t key[5] = {1, static_cast<std::uint8_t>(v >> 24),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return "h:" + HexOfBytes(key, 5);
}

// The items of a position reply: record number, physical record number, visible
// count, the data state of a table of Count records, the key, Bof, Eof.
inline std::vector<std::string> Position(int Number, int Physical, int Count, const std::string& Key,
                                         bool AtBof = false, bool AtEof = false) {
    return {I32(Number), I32(Physical), I32(Count), I32(Count), I32(0), I64(0), I32(Count),
            Key,         I8(AtBof),     I8(AtEof)};
}

// The header items of an open: two flag bytes, the data header, the table password
// (empty), each field definition, the index header, the definitions of the index
// Slots and, for a table with BLOB fields, the BLOB header. Servers before 41600 send no password: the fourth item.
inline std::vector<std::string> TableHeaderItems(vovida::TDataTable& Table,
                                                 const std::vector<std::int32_t>& Slots) {
    using namespace vovida;
    std::vector<std::string> items = {I8(0), I8(0)};
    const auto data = Table.GetDataHeader();
    items.push_back("h:" + HexOfBytes(data.data(), data.size()));
    items.push_back(Text(""));
    for (std::int32_t n = 1; n <= Table.GetFieldCount(); ++n) {
        std::array<std::uint8_t, kFieldDefinitionSize> field{};
        EncodeFieldDefinition(*Table.GetFieldDef(n), field.data());
        items.push_back("h:" + HexOfBytes(field.data(), field.size()));
    }
    const auto index = Table.GetIndexHeader();
    items.push_back("h:" + HexOfBytes(index.data(), index.size()));
    for (std::int32_t slot : Slots) {
        std::array<std::uint8_t, kIndexDefinitionSize> definition{};
        EncodeIndexDefinition(*Table.GetIndexDef(slot), definition.data());
        items.push_back("h:" + HexOfBytes(definition.data(), definition.size()));
    }
    bool blobs = false;
    for (std::int32_t n = 1; n <= Table.GetFieldCount(); ++n)
        blobs = blobs || Table.GetFieldDef(n)->FieldType == kTypeBlob;
    if (blobs) {
        const auto blob = Table.GetBlobHeader();
        items.push_back("h:" + HexOfBytes(blob.data(), blob.size()));
    }
    return items;
}

// A new remote session of Engine, logged in as "clerk" to the server at Port (five
// seconds to wait for a reply), after freeing Previous when given.
inline vovida::TDataSession* LoggedInSession(vovida::TDataEngine& Engine, std::int32_t Port,
                                             vovida::TDataSession* Previous) {
    if (Previous) Engine.FreeSession(Previous);
    vovida::TDataSession* session = Engine.CreateSession();
    session->SetSessionType(vovida::stRemote);
    session->RemoteAddress = "127.0.0.1";
    session->RemoteUser = "clerk";
    session->RemotePassword = "secret";
    session->RemoteTimeout = 5;
    session->RemotePort = Port;
    session->Login();
    return session;
}

}  // namespace remotetest
