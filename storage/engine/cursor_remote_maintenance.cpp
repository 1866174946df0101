// The remote branches of table maintenance, index management and the text-index
// parameters: each operation is one request to the server, which does the work and
// reports progress, log lines, data-loss questions and record errors back through
// the callbacks cursor_remote.cpp serves. The local checks of each operation
// (closed, exclusive, writable, key sizes) run before its request.
//
// Items, in order (handle: the cursor's RemoteHandle; name: the table name; a flag
// is one byte; position: the position items; a definition is its 768 bytes):
//
//   440  handle, name                          -> data header (512), password text
//   470  handle, name, Temporary, table attributes, text-index parameters,
//        overwrite, definitions
//   480  handle, name, table attributes, text-index parameters, no-backup,
//        progress, data-loss, definitions
//   490  handle, name, verify-only, relabel, progress, log, force rebuild -> valid
//   500  handle, name, progress, log
//   510  handle                                -> position reply
//   520  handle, name;  530 handle, name, new name
//   540  handle, name, index name, no-backup, progress
//   550  handle, database, table, copy indexes, progress -> position reply
//   560, 570  position, file name, delimiter, int16 column count, the column
//        definitions, date format, time format, decimal separator, header line,
//        progress                            -> position reply
//   580  position, int32 size, block, mode (41700 on), progress, record error
//        (41700 on)                           -> position reply
//   590  position, mode (41700 on), progress -> int32 size, block, position reply
//   600, 610  position, definition, progress, data-loss (42500 on) -> position reply
//   620  position, index name;  630 position    -> position reply
//   710  handle -> text-index parameters
//
// Table attributes: int32 locale, int16 user major and minor version, encrypted
// flag, password text, description, int32 index page size, BLOB block size and
// last auto-increment value. Text-index parameters: int32 stop-word count (-1: the
// defaults), each word, then the space and include characters as texts of their
// members. Definitions: int16 field count, the fields, one byte secondary index
// count, the indexes of slots 0 to that count, the text index.
//
// Table passwords travel as the protocol has them and are never traced or logged.
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// From this server version on stream requests carry their mode and record-error flag.
constexpr std::int64_t kServerVersionStreamMode = 41700;
// From this server version on an index build asks about lost records.
constexpr std::int64_t kServerVersionIndexDataLoss = 42500;

void WriteTableAttributes(TDataSession& Session, const TTableDefinition& Definition) {
    Session.WriteRequestInt32(static_cast<std::int32_t>(Definition.Locale));
    Session.WriteRequestInt16(static_cast<std::int16_t>(Definition.UserMajorVersion));
    Session.WriteRequestInt16(static_cast<std::int16_t>(Definition.UserMinorVersion));
    Session.WriteRequestBool(Definition.Encrypted);
    Session.WriteRequestText(Definition.Password);
    Session.WriteRequestText(Definition.Description);
    Session.WriteRequestInt32(Definition.IndexPageSize);
    Session.WriteRequestInt32(Definition.BlobBlockSize);
    Session.WriteRequestInt32(Definition.LastAutoIncValue);
}

void WriteDefinitions(TDataSession& Session, const TTableDefinition& Definition) {
    std::array<std::uint8_t, kFieldDefinitionSize> field{};
    Session.WriteRequestInt16(static_cast<std::int16_t>(Definition.Fields.size()));
    for (const TFieldDefinition& f : Definition.Fields) {
        EncodeFieldDefinition(f, field.data());
        Session.WriteRequestValue(field.data(), kFieldDefinitionSize);
    }
    std::array<std::uint8_t, kIndexDefinitionSize> index{};
    auto write = [&](const TIndexDefinition& Index) {
        EncodeIndexDefinition(Index, index.data());
        Session.WriteRequestValue(index.data(), kIndexDefinitionSize);
    };
    Session.WriteRequestByte(static_cast<std::uint8_t>(Definition.SecondaryIndexes.size()));
    write(Definition.PrimaryIndex.value_or(TIndexDefinition{}));
    for (const TIndexDefinition& secondary : Definition.SecondaryIndexes) write(secondary);
    write(Definition.TextIndex.value_or(TIndexDefinition{}));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text-index parameters

void TDataCursor::WriteTextIndexParams(const TLocaleStringList* List, const TCharSet& Space,
                                       const TCharSet& Include) {
    TDataSession& session = GetSession();
    session.WriteRequestInt32(List ? List->GetCount() : -1);
    if (List)
        for (std::int32_t i = 0; i < List->GetCount(); ++i) session.WriteRequestText(List->Get(i));
    session.WriteRequestText(CharSetToString(Space));
    session.WriteRequestText(CharSetToString(Include));
}

void TDataCursor::ReadTextIndexParamsReply() {
    TDataSession& session = GetSession();
    const std::int32_t count = session.ReadReplyInt32();
    if (count < -1) RaiseDamagedReply();
    StopWords.SetLocaleID(LocaleID);
    StopWords.Clear();
    // Each word is an item of the reply, so the reply bounds the count.
    for (std::int32_t i = 0; i < count; ++i) StopWords.Add(session.ReadReplyText());
    SpaceChars = StringToCharSet(session.ReadReplyText());
    IncludeChars = StringToCharSet(session.ReadReplyText());
}

void TDataCursor::RemoteLoadTextIndexParams() {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_TEXTINDEXPARAMS);
    session.WriteRequestInt32(RemoteHandle);
    SendRemoteRequest();
    ReadTextIndexParamsReply();
    TextParamsLoaded = true;
    TextParamsChanged = false;
}

// ---------------------------------------------------------------------------
// Requests about the table by name

void TDataCursor::StartTableRequest(std::uint16_t Code) {
    TDataSession& session = GetSession();
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestText(TableName);
}

std::array<std::uint8_t, kTableHeaderSize> TDataCursor::RemoteReadDataHeader(std::string& Password) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartTableRequest(REQUEST_GETDATAHEADER);
    SendRemoteRequest();
    std::array<std::uint8_t, kTableHeaderSize> header{};
    if (session.ReadReplyValue(header.data(), kTableHeaderSize) != kTableHeaderSize)
        RaiseDamagedReply();
    Password = session.ReadReplyText();
    return header;
}

void TDataCursor::RemoteCreateTable(const TTableDefinition& Definition,
                                    const TTextIndexParams& TextParams, bool Overwrite) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartTableRequest(REQUEST_CREATETABLE);
    session.WriteRequestBool(Temporary);
    WriteTableAttributes(session, Definition);
    WriteTextIndexParams(TextParams.StopWords ? &*TextParams.StopWords : nullptr,
                         TextParams.SpaceChars, TextParams.IncludeChars);
    session.WriteRequestBool(Overwrite);
    WriteDefinitions(session, Definition);
    SendRemoteRequest();
}

void TDataCursor::RemoteAlterTable(const TTableDefinition& Definition,
                                   const TTextIndexParams& TextParams, bool NoBackup,
                                   bool ProgressEventWanted, bool DataLossEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartTableRequest(REQUEST_ALTERTABLE);
    WriteTableAttributes(session, Definition);
    WriteTextIndexParams(TextParams.StopWords ? &*TextParams.StopWords : nullptr,
                         TextParams.SpaceChars, TextParams.IncludeChars);
    session.WriteRequestBool(NoBackup);
    session.WriteRequestBool(ProgressEventWanted);
    session.WriteRequestBool(DataLossEventWanted);
    WriteDefinitions(session, Definition);
    SendRemoteRequest();
}

void TDataCursor::RemoteTableRequest(std::uint16_t Code, std::initializer_list<std::uint8_t> Flags,
                                     std::initializer_list<std::string_view> Texts) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartTableRequest(Code);
    for (const std::string_view text : Texts) session.WriteRequestText(text);
    for (const std::uint8_t flag : Flags) session.WriteRequestByte(flag);
    SendRemoteRequest();
}

bool TDataCursor::RemoteRepairTable(bool VerifyOnly, bool RelabelBlocks, bool ProgressEventWanted,
                                    bool LogEventWanted, bool ForceIndexRebuild) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartTableRequest(REQUEST_REPAIRTABLE);
    for (const bool flag :
         {VerifyOnly, RelabelBlocks, ProgressEventWanted, LogEventWanted, ForceIndexRebuild})
        session.WriteRequestBool(flag);
    SendRemoteRequest();
    return session.ReadReplyBool();
}

void TDataCursor::RemoteCopyTable(std::string_view DestinationDatabase,
                                  std::string_view DestinationTable, bool CopyIndexes,
                                  bool ProgressEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_COPYTABLE);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestText(DestinationDatabase);
    session.WriteRequestText(DestinationTable);
    session.WriteRequestBool(CopyIndexes);
    session.WriteRequestBool(ProgressEventWanted);
    SendRemoteRequest();
    ReadPositionReply();
}

// ---------------------------------------------------------------------------
// Import, export and streams

void TDataCursor::RemoteTextFileRequest(std::uint16_t Code, std::string_view FileName,
                                        char Delimiter,
                                        const std::vector<TFieldDefinition>& Columns,
                                        std::string_view DateFormat, std::string_view TimeFormat,
                                        char DecimalSeparator, bool HeaderLine,
                                        bool ProgressEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    WriteRemotePosition();
    // A path on the server.
    session.WriteRequestText(FileName);
    session.WriteRequestByte(static_cast<std::uint8_t>(Delimiter));
    session.WriteRequestInt16(static_cast<std::int16_t>(Columns.size()));
    std::array<std::uint8_t, kFieldDefinitionSize> field{};
    for (const TFieldDefinition& column : Columns) {
        EncodeFieldDefinition(column, field.data());
        session.WriteRequestValue(field.data(), kFieldDefinitionSize);
    }
    session.WriteRequestText(DateFormat);
    session.WriteRequestText(TimeFormat);
    session.WriteRequestByte(static_cast<std::uint8_t>(DecimalSeparator));
    session.WriteRequestBool(HeaderLine);
    session.WriteRequestBool(ProgressEventWanted);
    SendRemoteRequest();
    ReadPositionReply();
}

std::vector<std::uint8_t> TDataCursor::RemoteSaveToStream(TStreamMode Mode,
                                                         bool ProgressEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SAVETOSTREAM);
    WriteRemotePosition();
    if (session.GetRemoteEngineVersion() >= kServerVersionStreamMode)
        session.WriteRequestByte(Mode);
    session.WriteRequestBool(ProgressEventWanted);
    SendRemoteRequest();
    const std::int32_t size = session.ReadReplyInt32();
    std::vector<std::uint8_t> block = session.ReadReplyBytes();
    if (size < 0 || block.size() != static_cast<std::size_t>(size)) RaiseDamagedReply();
    ReadPositionReply();
    return block;
}

void TDataCursor::RemoteLoadFromStream(const std::uint8_t* Block, std::int32_t BlockSize,
                                       TStreamMode Mode, bool ProgressEventWanted,
                                       bool RecordErrorEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_LOADFROMSTREAM);
    WriteRemotePosition();
    session.WriteRequestInt32(BlockSize);
    session.WriteRequestValue(Block, BlockSize);
    const bool modeItems = session.GetRemoteEngineVersion() >= kServerVersionStreamMode;
    if (modeItems) session.WriteRequestByte(Mode);
    session.WriteRequestBool(ProgressEventWanted);
    if (modeItems) session.WriteRequestBool(RecordErrorEventWanted);
    SendRemoteRequest();
    ReadPositionReply();
}

// ---------------------------------------------------------------------------
// Index management: the server builds and frees; the client keeps its copy of the
// definitions in step

void TDataCursor::RemoteAddIndex(const TIndexDefinition& Definition, bool Primary,
                                 bool DataLossEventWanted, bool ProgressEventWanted) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
    WriteRemotePosition();
    std::array<std::uint8_t, kIndexDefinitionSize> index{};
    EncodeIndexDefinition(Definition, index.data());
    session.WriteRequestValue(index.data(), kIndexDefinitionSize);
    session.WriteRequestBool(ProgressEventWanted);
    if (session.GetRemoteEngineVersion() >= kServerVersionIndexDataLoss)
        session.WriteRequestBool(DataLossEventWanted);
    SendRemoteRequest();
    if (Primary)
        Table->SetPrimaryIndexDef(Definition);
    else
        Table->AddSecondaryIndexDef(Definition);
    FinishRemoteIndexChange(ActiveIndex);
}

void TDataCursor::RemoteDeleteIndexes(std::int32_t Slot, std::string_view Name) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Slot < 0 ? REQUEST_DELETEALLINDEXES : REQUEST_DELETEINDEX);
    WriteRemotePosition();
    if (Slot >= 0) session.WriteRequestText(Name);
    SendRemoteRequest();
    // The default primary index stays as it is.
    auto drop = [this](std::int32_t S) {
        if (S != kPrimaryIndexSlot || !HasDefaultPrimaryIndex()) Table->DeleteIndexDef(S, true);
    };
    if (Slot >= 0) {
        drop(Slot);
    } else {
        for (std::int32_t s = GetSecondaryIndexCount(); s >= 0; --s) drop(s);
    }
    FinishRemoteIndexChange(kPrimaryIndexSlot);
}

void TDataCursor::FinishRemoteIndexChange(std::uint8_t Slot) {
    RangeActive = false;
    RestoreActiveIndex(Slot);
    ReadPositionReply();
}

}  // namespace vovida
