// The remote side of TDataTable: a table of a server database holds only the
// headers and definitions its server sends, and the bookkeeping of the record and
// table locks the server holds for this client.
//
// Headers as a reply carries them (each value one item of exactly its size):
//
//   1 byte    read-only
//   1 byte    read-only by attribute
//   512       data header
//   text      the table password (servers of version 41600 on); never logged
//   768 each  the field definitions, as many as the data header counts
//   512       index header
//   768 each  the definitions of slots 0 to the index header's secondary count,
//             then of the text index (slot 31)
//   512       BLOB header, only when the data header counts BLOB fields
//
// Data state (after every position reply): int32 slot count, int32 last
// auto-increment value, 8-byte last update time (a date-time), int32 record count.
#include <cstring>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

constexpr std::int64_t kServerVersionTablePassword = 41600;

// Reads one item of exactly Width bytes into Bytes (15002 otherwise).
void ReadExactItem(TDataSession& Session, std::uint8_t* Bytes, std::int32_t Width) {
    if (Session.ReadReplyValue(Bytes, Width) != Width)
        RaiseEngineError(VOVIDA_UNCOMPRESS, Session.GetRemoteName());
}

}  // namespace

void TDataTable::ReadRemoteHeaders() {
    TDataSession& session = GetSession();
    const bool readOnly = session.ReadReplyBool();
    ReadOnlyByAttribute = session.ReadReplyBool();
    ReadOnly = ReadOnlyRequested || readOnly || ReadOnlyByAttribute;

    std::array<std::uint8_t, kTableHeaderSize> header{};
    ReadExactItem(session, header.data(), kTableHeaderSize);
    DataFile->LoadRemoteHeader(header.data());
    if (session.GetRemoteEngineVersion() >= kServerVersionTablePassword) {
        const std::string password = session.ReadReplyText();
        if (!password.empty()) Password.SetPassword(password);
    }
    const std::int32_t fields = DataFile->GetFieldCount();
    if (fields < 0 || fields > kMaxFieldCount) RaiseTableError(VOVIDA_HEADERCORRUPT);
    std::vector<std::uint8_t> definitions(static_cast<std::size_t>(fields) * kFieldDefinitionSize);
    for (std::int32_t n = 0; n < fields; ++n)
        ReadExactItem(session, definitions.data() + static_cast<std::size_t>(n) * kFieldDefinitionSize,
                      kFieldDefinitionSize);
    DataFile->LoadRemoteDefinitions(definitions.data(), definitions.size());

    ReadExactItem(session, header.data(), kTableHeaderSize);
    IndexFile->LoadRemoteHeader(header.data());
    std::array<std::uint8_t, kIndexDefinitionSize> index{};
    for (std::int32_t slot = 0; slot <= IndexFile->GetSecondaryIndexCount(); ++slot) {
        ReadExactItem(session, index.data(), kIndexDefinitionSize);
        IndexFile->LoadRemoteDefinition(slot, index.data());
    }
    ReadExactItem(session, index.data(), kIndexDefinitionSize);
    IndexFile->LoadRemoteDefinition(kTextIndexSlot, index.data());

    if (DataFile->GetBlobFieldCount() > 0) {
        ReadExactItem(session, header.data(), kTableHeaderSize);
        BlobFile->LoadRemoteHeader(header.data());
    }
}

void TDataTable::ReadRemoteDataState() {
    TDataSession& session = GetSession();
    const std::int32_t slots = session.ReadReplyInt32();
    const std::int32_t autoInc = session.ReadReplyInt32();
    std::uint8_t updated[8];
    ReadExactItem(session, updated, sizeof updated);
    const std::int32_t records = session.ReadReplyInt32();
    SetRemoteDataState(slots, autoInc, GetLEDouble(updated), records);
}

void TDataTable::SetRemoteDataState(std::int32_t SlotCount, std::int32_t LastAutoIncValue,
                                    TDateTime LastUpdated, std::int32_t RecordCount) {
    if (SlotCount < 0 || RecordCount < 0) RaiseEngineError(VOVIDA_UNCOMPRESS, GetSession().GetRemoteName());
    DataFile->SetRemoteState(SlotCount, LastAutoIncValue, LastUpdated, RecordCount);
}

}  // namespace vovida
