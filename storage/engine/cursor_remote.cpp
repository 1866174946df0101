// The remote branches of the cursor: each operation on a cursor of a server
// database is one numbered request to the server's mirror cursor.
//
// A request runs under the session's request lock from its code to its last read.
// While the server works it may call back (reply status 11284, then an int16
// kind); the cursor serves the call and waits again:
//
//   kind  items                                         answer (request 780)
//      1  record (record size), int32                   1 byte: the first callback
//                                                       filter's verdict
//      2  int16 percent                                 none
//      4  step text, int16 percent                      none
//      5  log line                                      none
//      6  cause, context text, continue, stop asking    continue, then stop asking
//      8  record, second record, int32, 1 byte, and     1 byte: the action
//         from servers of 41900 on 1 more byte
//
// Position reply (after most requests), each value an item: int32 record number,
// int32 physical record number, int32 visible record count, the table's data
// state (data_table_remote.cpp), the current key (at most the active index's key
// size; 4 bytes in record-number order), 1 byte Bof, 1 byte Eof. The position
// items many requests send: int32 handle, the current key, Bof, Eof.
//
// Record block: the reply to a next (250) or prior (260) request holds up to
// RemoteReadAhead entries of int16 status, position reply and record; the cursor
// keeps the reply and serves the following steps in the same direction from it
// while the request header it kept last is still that request's.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "storage/engine/cursor_filter.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_frame.h"
#include "storage/engine/remote_requests.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/tree_buffer.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

// Callback kinds the cursor serves itself.
constexpr std::uint16_t kCallbackFilterRecord = 1;
constexpr std::uint16_t kCallbackPercent = 2;
constexpr std::uint16_t kCallbackStep = 4;
constexpr std::uint16_t kCallbackLogLine = 5;
constexpr std::uint16_t kCallbackDataLost = 6;
constexpr std::uint16_t kCallbackRecordError = 8;

// From this server version on a record-error callback carries a second flag.
constexpr std::int64_t kServerVersionRecordErrorExtra = 41900;
// Servers up to this version number expression nodes the old way.
constexpr std::int64_t kServerVersionLegacyNodeKinds = 40500;
// Servers before this version want a spare byte among a new filter's flags.
constexpr std::int64_t kServerVersionFilterFlags = 41100;
// From this server version on an activation tells the seconds it took.
constexpr std::int64_t kServerVersionActivationSeconds = 40600;

// Whether a request of Code leaves the cursor's kept request header as it is.
bool LeavesKeptHeader(std::uint16_t Code) {
    // RemoteStep serves from its block only while the kept header carries its own code. The
    // requests accepted here can therefore go out between two steps without forcing a new fetch;
    // others replace the header and so retire the block.
    switch (Code) {
        case REQUEST_FLUSHBUFFERS:
        case REQUEST_FLUSHOSBUFFERS:
        case REQUEST_UNLOCKTABLE:
        case REQUEST_UNLOCKRECORD:
        case REQUEST_LOCKSEMAPHORE:
        case REQUEST_UNLOCKSEMAPHORE:
        case REQUEST_GETDATAHEADER:
        case REQUEST_CALLBACKRESPONSE:
            return true;
        default:
            // Tests the numeric range, both ends included, so a request code added between these
            // two is treated the same way.
            return Code >= REQUEST_OPENBLOB && Code <= REQUEST_ADDCALLBACKFILTER;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The request pattern

void TDataCursor::RaiseDamagedReply() const {
    // Callers put no return after this call and go on to use what they read, so it has to leave by
    // an exception.
    RaiseEngineError(VOVIDA_UNCOMPRESS, GetSession().GetRemoteName());
}

// A header filled with zeros, as RemoteOpen leaves it, reads as code 0, which matches neither step
// request.
std::uint16_t TDataCursor::GetKeptRequestCode() const {
    return static_cast<std::uint16_t>(GetLE16(KeptRequestHeader.data() + kFrameCodeOffset));
}

// First step of a request. The caller already holds the request lock, then writes its items in the
// order the server reads them and ends with SendRemoteRequest.
void TDataCursor::StartRemoteRequest(std::uint16_t Code) {
    TDataSession& session = GetSession();
    session.EnsureConnected();
    session.SetRequestCode(Code);
    session.ResetRequest();
}

// The position travels with the request because steps served from the record block move this
// cursor without the server hearing of it. The key is sent at the active index's size, so this
// must run before any switch of index.
void TDataCursor::WriteRemotePosition() {
    TDataSession& session = GetSession();
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestValue(CurrentKey.data(), GetKeySize());
    session.WriteRequestBool(Bof);
    session.WriteRequestBool(Eof);
}

// Returns with the reply ready to be read from its first item. A failure status raises here, so
// statements after this call run only when the server accepted the request.
void TDataCursor::SendRemoteRequest() {
    TDataSession& session = GetSession();
    session.PackRequest();
    SendAndServe();
    session.CheckReplyStatus();
}

// Gives the session two functions: one that serves a callback and tells whether its kind was
// known, and one that records the request header. It does not check the reply's status; the caller
// does that next.
void TDataCursor::SendAndServe() {
    TDataSession& session = GetSession();
    session.SendServingCallbacks(
        [this](std::uint16_t Kind) {
            ServeRemoteCallback(Kind);
            // Must name the same kinds as the switch in ServeRemoteCallback; for any other kind
            // that method does nothing and the result here is false.
            return Kind == kCallbackFilterRecord || Kind == kCallbackPercent ||
                   Kind == kCallbackStep || Kind == kCallbackLogLine ||
                   Kind == kCallbackDataLost || Kind == kCallbackRecordError;
        },
        [this, &session] {
            if (!LeavesKeptHeader(session.GetRequestCode()))
                KeptRequestHeader = session.GetRequestHeader();
        });
}

// Runs in the middle of an outer request, under that request's lock. Items are read in the order
// the server wrote them, and the filter, data loss and record error kinds must be answered because
// the server waits for the verdict.
void TDataCursor::ServeRemoteCallback(std::uint16_t Kind) {
    TDataSession& session = GetSession();
    switch (Kind) {
        case kCallbackFilterRecord: {
            // A buffer of its own, so the callback leaves the cursor's current and work records
            // alone while the outer request is still under way.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
            if (session.ReadReplyValue(record.data(), RecordSize) != RecordSize)
                RaiseDamagedReply();
            const std::int32_t number = session.ReadReplyInt32();
            // Starts as a rejection: with no callback filter, or one without a function, the
            // record is refused.
            bool accepted = false;
            // The server does not say which filter asks; a remote cursor has at
            // most one callback filter.
            for (const auto& filter : Filters)
                if (filter->IsCallback) {
                    accepted = filter->Callback &&
                               filter->Callback(filter->CallbackData, RecordSize, record.data(), number);
                    break;
                }
            session.SendCallbackResponse({static_cast<std::uint8_t>(accepted)});
            return;
        }
        case kCallbackPercent:
            DoProgress(session.ReadReplyInt16());
            return;
        case kCallbackStep: {
            // Read into a variable first. As two arguments of one call the reads could run in
            // either order, and the text has to come before the percent.
            const std::string step = session.ReadReplyText();
            DoSteppedProgress(step, session.ReadReplyInt16());
            return;
        }
        case kCallbackLogLine:
            DoLogMessage(session.ReadReplyText());
            return;
        case kCallbackDataLost: {
            const auto cause = static_cast<TDataLossCause>(session.ReadReplyByte());
            const std::string context = session.ReadReplyText();
            // Both flags arrive with the server's values, which stand unless the handler changes
            // them. Note that DoDataLost takes stopAsking before proceed, while the reply and the
            // answer carry proceed first.
            bool proceed = session.ReadReplyBool();
            bool stopAsking = session.ReadReplyBool();
            DoDataLost(cause, context, stopAsking, proceed);
            session.SendCallbackResponse(
                {static_cast<std::uint8_t>(proceed), static_cast<std::uint8_t>(stopAsking)});
            return;
        }
        case kCallbackRecordError: {
            // The two records are read whole before the handler sees either; a length other than
            // RecordSize ends the callback with an error.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
            std::vector<std::uint8_t> other(static_cast<std::size_t>(RecordSize));
            if (session.ReadReplyValue(record.data(), RecordSize) != RecordSize ||
                session.ReadReplyValue(other.data(), RecordSize) != RecordSize)
                RaiseDamagedReply();
            const std::int32_t code = session.ReadReplyInt32();
            const std::uint8_t flag = session.ReadReplyByte();
            // Read only where the server sends it: 41900 has the byte, while 41899 does not and
            // the handler gets 0.
            const std::uint8_t extra =
                session.GetRemoteEngineVersion() >= kServerVersionRecordErrorExtra
                    ? session.ReadReplyByte()
                    : 0;
            // Answered as it stands when no handler is set.
            std::uint8_t action = 0;
            if (OnRecordError) {
                try {
                    // Raised and caught at once to build the exception object the handler expects.
                    // The exception's code is cut to 16 bits, while the handler also gets the full
                    // value. An exception thrown by the handler itself is not caught here.
                    RaiseCursorError(static_cast<std::uint16_t>(code));
                } catch (const EVOVIDAEngineError& error) {
                    OnRecordError(error, record.data(), other.data(), code, flag, extra, action);
                }
            }
            session.SendCallbackResponse({action});
            return;
        }
        default:
            // Nothing is read or answered for an unknown kind; SendAndServe reports it as not
            // served.
            return;
    }
}

// ---------------------------------------------------------------------------
// Position replies and the record block

void TDataCursor::ReadPositionReply(std::int32_t KeyLimit) {
    // Callers first take whatever items precede the position in their reply, such as a status or a
    // found flag. A negative KeyLimit means the active index's key size; RemoteOpen passes the
    // largest size because it does not know the index yet.
    TDataSession& session = GetSession();
    Ordinal = session.ReadReplyInt32();
    RecordNumber = session.ReadReplyInt32();
    RemoteRecordCount = session.ReadReplyInt32();
    Table->ReadRemoteDataState();
    // The key item may be shorter than the buffer, so clearing first keeps bytes of the previous
    // key from trailing the new one.
    CurrentKey.fill(0);
    session.ReadReplyValue(CurrentKey.data(), KeyLimit < 0 ? GetKeySize() : KeyLimit);
    Bof = session.ReadReplyBool();
    Eof = session.ReadReplyBool();
}

// With no buffer the item is still read and dropped, so that the next read starts at the item
// after it.
void TDataCursor::ReadRemoteRecord(std::uint8_t* Buffer) {
    TDataSession& session = GetSession();
    if (!Buffer) {
        session.ReadReplyBytes();
        return;
    }
    if (session.ReadReplyValue(Buffer, RecordSize) != RecordSize) RaiseDamagedReply();
}

// Copies the session's reply into the cursor's own buffer, since later steps read it after the
// request lock is gone and other requests may have used the session.
void TDataCursor::CacheReplyBlock() {
    TDataSession& session = GetSession();
    // Emptied first, so a reply refused by the checks below leaves no block to serve from.
    BlockPosition = 0;
    BlockTotal = 0;
    const std::int32_t length = session.GetReplyLength();
    if (length < kFrameHeaderSize) RaiseDamagedReply();
    const std::uint8_t* reply = session.GetReplyBuffer();
    const std::int32_t total = ReadFrameHeader(reply).Total;
    // The total the frame claims must cover at least its header and no more than was received.
    // With 500 bytes received, a total of 480 is kept as 480 bytes and a total of 520 is refused.
    if (total < kFrameHeaderSize || total > length) RaiseDamagedReply();
    BlockBuffer.assign(reply, reply + total);
    BlockTotal = static_cast<std::size_t>(total);
    // The first item begins right after the frame header.
    BlockPosition = kFrameHeaderSize;
}

// The block's counterpart of the session's ReadReplyValue. An item longer than Capacity raises, a
// shorter one is returned with its true length, so callers needing an exact width compare the
// result.
std::int32_t TDataCursor::ReadBlockValue(void* Bytes, std::int32_t Capacity) {
    std::size_t offset = 0;
    std::int32_t length = 0;
    if (!NextFrameItem(BlockBuffer.data(), BlockTotal, BlockPosition, offset, length) ||
        length > Capacity)
        RaiseEngineError(VOVIDA_UNCOMPRESS);
    if (length > 0) std::memcpy(Bytes, BlockBuffer.data() + offset, static_cast<std::size_t>(length));
    return length;
}

// Steps over one item of whatever length, which keeps BlockPosition on an item boundary.
void TDataCursor::SkipBlockValue() {
    std::size_t offset = 0;
    std::int32_t length = 0;
    if (!NextFrameItem(BlockBuffer.data(), BlockTotal, BlockPosition, offset, length))
        RaiseEngineError(VOVIDA_UNCOMPRESS);
}

// Both values are unsigned, so the comparison comes first: a position at or past the end gives 0,
// not a huge wrapped number.
std::int32_t TDataCursor::GetBlockRemaining() const {
    return BlockTotal > BlockPosition ? static_cast<std::int32_t>(BlockTotal - BlockPosition) : 0;
}

// Reads the same items as ReadPositionReply, but from the kept block. The table's data state is
// therefore taken apart here, value by value, and handed over in one call. The order of the reads
// is the order on the wire.
void TDataCursor::ReadBlockPosition() {
    auto exact = [this](std::uint8_t* Bytes, std::int32_t Width) {
        // Fixed-width values must match exactly; a short one would leave bytes of an earlier read
        // in the shared buffer.
        if (ReadBlockValue(Bytes, Width) != Width) RaiseEngineError(VOVIDA_UNCOMPRESS);
    };
    std::uint8_t value[8];
    auto int32 = [&] {
        exact(value, 4);
        return static_cast<std::int32_t>(GetLE32(value));
    };
    Ordinal = int32();
    RecordNumber = int32();
    RemoteRecordCount = int32();
    const std::int32_t slots = int32();
    const std::int32_t autoInc = int32();
    exact(value, 8);
    const double updated = GetLEDouble(value);
    const std::int32_t records = int32();
    Table->SetRemoteDataState(slots, autoInc, updated, records);
    CurrentKey.fill(0);
    // No exact width is asked of the key: it may be shorter than the active index's key size, and
    // the rest stays zero.
    ReadBlockValue(CurrentKey.data(), GetKeySize());
    exact(value, 1);
    Bof = value[0] != 0;
    exact(value, 1);
    Eof = value[0] != 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

void TDataCursor::RemoteCreate() {
    // The handle in the reply names the server's mirror cursor, and the cursor's later requests
    // carry it.
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_CREATECURSOR);
    session.WriteRequestInt32(Directory.GetRemoteHandle());
    SendRemoteRequest();
    RemoteHandle = session.ReadReplyInt32();
}

void TDataCursor::RemoteFree() noexcept {
    SendQuietly(REQUEST_FREECURSOR);
}

// An exception leaving a noexcept function ends the program, so everything is caught, from a
// failed connection to an error status. This lets RemoteClose and RemoteFree go on with their own
// cleanup.
void TDataCursor::SendQuietly(std::uint16_t Code) noexcept {
    try {
        TDataSession& session = GetSession();
        TRemoteRequestLock lock(session);
        StartRemoteRequest(Code);
        session.WriteRequestInt32(RemoteHandle);
        SendRemoteRequest();
    } catch (...) {
        // The server closes and frees what a lost session held.
    }
}

// Either sends the open request itself or, with FromReply, goes on reading a statement's reply
// that is already there. From then on both read the same sequence: table headers where sent, the
// position, then the active index.
void TDataCursor::RemoteOpen(bool FromReply) {
    TDataSession& session = GetSession();
    BlockBuffer.clear();
    BlockPosition = BlockTotal = 0;
    // With the block empty and the header zeroed, the first step after opening has to ask the
    // server.
    KeptRequestHeader.fill(0);
    // A cursor opened from a statement's reply reads on under its caller's lock.
    std::optional<TRemoteRequestLock> lock;
    if (!FromReply) {
        lock.emplace(session);
        StartRemoteRequest(REQUEST_OPENCURSOR);
        session.WriteRequestInt32(RemoteHandle);
        session.WriteRequestText(TableName);
        session.WriteRequestBool(Exclusive);
        session.WriteRequestBool(ReadOnly);
        SendRemoteRequest();
    }
    // The server sends the headers when its own table object opened now.
    if (StatementResult != SourceTable || Table->GetOpenCount() == 1) Table->ReadRemoteHeaders();
    // Either reason makes the cursor read-only, but ReadOnlyFiles records just the one that comes
    // from the file attribute.
    if (Table->IsReadOnly()) ReadOnly = true;
    ReadOnlyFiles = Table->IsReadOnlyByAttribute();
    if (ReadOnlyFiles) ReadOnly = true;
    // The key's size is the active index's, which comes after it.
    TKeyBuffer key{};
    ReadPositionReply(kMaxKeyBufferSize);
    // Held aside until the index is set and the key's length can be checked, then put back as the
    // current key.
    key = CurrentKey;
    const std::uint8_t index = session.ReadReplyByte();

    // Comes after the headers are read: the field definitions and work records are set up from the
    // sizes and locale the table now has.
    FieldCount = Table->GetFieldCount();
    RecordSize = Table->GetRecordSize();
    LocaleID = Table->GetLocaleID();
    Collation = &GetEngine().GetCollationTable(LocaleID);
    LoadFieldDefinitions();
    AllocateWorkRecords();
    FiltersActive = false;
    RangeActive = false;
    if (index != kNoActiveIndex &&
        (index >= kIndexSlotCount || !Table->GetIndexDef(index)))
        RaiseDamagedReply();
    // Sets the key size the next check measures against. With a key size of 20, a non-zero byte at
    // offset 20 or beyond means the reply's key does not belong to this index.
    SetActiveIndex(index);
    // A key longer than the active index's is no position this cursor can hold.
    if (std::any_of(key.begin() + GetKeySize(), key.end(), [](std::uint8_t b) { return b != 0; }))
        RaiseDamagedReply();
    CurrentKey = key;
}

// A statement's result cursor sends no close request. The block and the record count are dropped
// either way, so neither outlives the opening they came from.
void TDataCursor::RemoteClose() noexcept {
    if (!StatementResult) SendQuietly(REQUEST_CLOSECURSOR);
    BlockBuffer.clear();
    BlockPosition = BlockTotal = 0;
    RemoteRecordCount = 0;
}

// ---------------------------------------------------------------------------
// Result cursors of remote statements

void TDataCursor::ReadCursorReply() {
    // Reads under the caller's lock and takes the handle that RemoteCreate would otherwise fetch.
    // It must come before RemoteOpen reads on, because StatementResult and SourceTable decide
    // there whether table headers follow.
    TDataSession& session = GetSession();
    RemoteHandle = session.ReadReplyInt32();
    // Only the name is kept: no folder of the server's reaches this cursor.
    SetTableName(session.ReadReplyText());
    Exclusive = session.ReadReplyBool();
    Temporary = session.ReadReplyBool();
    StatementResult = session.ReadReplyBool();
    SourceTable = session.ReadReplyBool();
}

// The BLOBs, filters and block the cursor kept belong to its earlier state, so they go before the
// new position is read.
void TDataCursor::ReadStatementPositionReply() {
    FreeAllBlobs(true, true);
    DropFilter(nullptr, true);
    BlockBuffer.clear();
    BlockPosition = BlockTotal = 0;
    // A zeroed header keeps the next step from matching the request that filled the old block.
    KeptRequestHeader.fill(0);
    ReadPositionReply();
}

void TDataCursor::ReadComputedFieldsReply() {
    TDataSession& session = GetSession();
    // Both limits are checked before the count sizes the vector below.
    const std::int32_t count = session.ReadReplyInt16();
    if (count < 0) RaiseDamagedReply();
    if (count > kMaxResultFields) RaiseCursorError(VOVIDA_FLDLIMIT);
    const TTreeBufferErrorContext errors{GetErrorRaiser(), VOVIDA_UNCOMPRESS,
                                         Directory.GetDisplayName(), GetDisplayName()};
    std::vector<TCursorFieldDef> fields(static_cast<std::size_t>(count));
    std::array<std::uint8_t, kFieldDefinitionSize> definition{};
    // Each field is one definition item of fixed size; a calculated field is followed by a length
    // and its expression tree, and the two must agree.
    for (TCursorFieldDef& field : fields) {
        if (session.ReadReplyValue(definition.data(), kFieldDefinitionSize) != kFieldDefinitionSize)
            RaiseDamagedReply();
        // Fills just the definition part of the cursor's field; Expression stays empty unless a
        // tree follows.
        static_cast<TFieldDefinition&>(field) = DecodeFieldDefinition(definition.data());
        if (!field.Calculated) continue;
        const std::int32_t length = session.ReadReplyInt32();
        const std::vector<std::uint8_t> tree = session.ReadReplyBytes();
        if (length < 0 || tree.size() != static_cast<std::size_t>(length)) RaiseDamagedReply();
        DeserializeExpression(tree.data(), static_cast<std::uint32_t>(tree.size()), field.Expression,
                              errors);
        if (!field.Expression) RaiseDamagedReply();
        if (session.GetRemoteEngineVersion() <= kServerVersionLegacyNodeKinds)
            ConvertExpressionFromLegacyKinds(field.Expression.get());
    }
    // Replaced only once the whole list has been read, so an error in a later field leaves the
    // cursor's present definitions in place.
    SetFieldDefinitions(std::move(fields));
}

// ---------------------------------------------------------------------------
// Navigation and reading

void TDataCursor::RemotePositionRequest(std::uint16_t Code, bool HandleOnly) {
    // For requests that differ only in code and in whether the server needs the client's position.
    // The reply's position becomes the cursor's.
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    if (HandleOnly)
        session.WriteRequestInt32(RemoteHandle);
    else
        WriteRemotePosition();
    SendRemoteRequest();
    ReadPositionReply();
}

// Moves one record forward or back. The step is answered from the kept block when it can be, and
// the cursor takes on the position stored with that entry.
std::uint16_t TDataCursor::RemoteStep(bool Forward, std::uint8_t* Buffer) {
    TDataSession& session = GetSession();
    const std::uint16_t code = Forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
    // Fetches when the block is used up or the last kept request was another one. With a
    // read-ahead of 10 and a full block, one fetch serves ten steps forward; turning back after
    // three sends the position of the third entry, not of the tenth.
    if (GetBlockRemaining() <= 0 || GetKeptRequestCode() != code) {
        TRemoteRequestLock lock(session);
        // Cleared before sending, so a request that fails leaves no entries of the old block
        // behind.
        BlockPosition = BlockTotal = 0;
        StartRemoteRequest(code);
        WriteRemotePosition();
        session.WriteRequestInt32(RemoteReadAhead);
        session.PackRequest();
        SendAndServe();
        session.CheckReplyStatus();
        CacheReplyBlock();
    }
    try {
        std::uint8_t value[2];
        if (ReadBlockValue(value, 2) != 2) RaiseEngineError(VOVIDA_UNCOMPRESS);
        const auto status = static_cast<std::uint16_t>(GetLE16(value));
        // The position is read whatever the status, so Bof and Eof are up to date when a step
        // finds no record.
        ReadBlockPosition();
        if (status != 0 || !Buffer) {
            // An entry holds a record item even when its status is not 0, and it must be passed
            // for the next step to start at the next entry.
            SkipBlockValue();
            if (Buffer) ClearRecordBuffer(Buffer);
            return status;
        }
        if (ReadBlockValue(Buffer, RecordSize) != RecordSize) RaiseEngineError(VOVIDA_UNCOMPRESS);
        return 0;
    } catch (...) {
        // A damaged block serves nothing more.
        BlockPosition = BlockTotal = 0;
        throw;
    }
}

std::uint16_t TDataCursor::RemoteGetCurrentRecord(std::uint8_t* Buffer, bool Lock) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_GETCURRECORD);
    // The request includes a record item as well: the caller's buffer, or the cursor's work record
    // when none was given.
    WriteRemotePosition();
    if (Buffer)
        session.WriteRequestValue(Buffer, RecordSize);
    else
        session.WriteRequestValue(WorkRecord.data(), RecordSize);
    session.WriteRequestBool(Lock);
    SendRemoteRequest();
    const auto status = static_cast<std::uint16_t>(session.ReadReplyInt16());
    // Comes before the lock bookkeeping, which asks for the physical record number and needs the
    // one this reply brings.
    ReadPositionReply();
    ReadRemoteRecord(Buffer);
    // The server locked the record; the client keeps the lock's bookkeeping.
    if (status == 0 && Lock && session.GetLockProtocol() == lpPessimistic)
        LockRecord(GetPhysicalRecordNumber());
    return status;
}

// With no buffer the record item is left unread, which is harmless to the order since it is the
// last one read here.
std::uint16_t TDataCursor::RemoteCloneCurrentRecord(std::uint8_t* Buffer) {
    TDataSession& session = GetSession();
    std::uint16_t status = 0;
    {
        // The inner scope gives the request lock back before the BLOBs are opened further down.
        TRemoteRequestLock lock(session);
        StartRemoteRequest(REQUEST_CLONECURRECORD);
        WriteRemotePosition();
        SendRemoteRequest();
        status = static_cast<std::uint16_t>(session.ReadReplyInt16());
        ReadPositionReply();
        if (Buffer) ReadRemoteRecord(Buffer);
    }
    if (!Buffer) return status;
    // The copy's BLOBs come from the server as their own open BLOBs.
    for (const TCursorFieldDef& field : FieldDefs)
        if (field.FieldType == kTypeBlob && !field.Calculated && Buffer[field.NullFlagOffset] != 0)
            OpenBlob(field.FieldNumber, Buffer, false, false, bmReadWrite);
    return status;
}

// ---------------------------------------------------------------------------
// Record changes

void TDataCursor::RemoteRecordChange(std::uint16_t Code, const std::uint8_t* Record,
                                     bool UnlockAfter, bool Reposition) {
    // Serves append, modify and delete; Code decides which items are sent, and the server expects
    // them in exactly this order.
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    WriteRemotePosition();
    session.WriteRequestValue(RecordForServer(Record).data(), RecordSize);
    // Only a modify carries this flag, and it comes ahead of Reposition.
    if (Code == REQUEST_MODIFYRECORD) session.WriteRequestBool(UnlockAfter);
    session.WriteRequestBool(Reposition);
    // The changed BLOBs travel with the change.
    if (Code != REQUEST_DELETERECORD) WriteChangedBlobItems();
    SendRemoteRequest();
    // Reached only if the server took the change; after an error the BLOBs still count as changed
    // and can be sent again.
    if (Code != REQUEST_DELETERECORD) MarkBlobsWritten();
    if (Code == REQUEST_APPENDRECORD && Table->GetBlobFieldCount() > 0) FreeAllBlobs(false, true);
    if (Code == REQUEST_MODIFYRECORD && UnlockAfter &&
        session.GetLockProtocol() == lpPessimistic) {
        // The slot is noted before the position reply is read, as the reply may place the cursor
        // on another record and the lock to drop is that of the record just changed.
        const std::int32_t slot = GetPhysicalRecordNumber();
        if (slot > 0 && Table->IsRecordLocked(slot)) Table->UnlockRecord(slot);
    }
    ReadPositionReply();
}

// ---------------------------------------------------------------------------
// Index, find, locate, ranges and bookmarks

void TDataCursor::RemoteSetIndex(std::uint8_t Slot, std::string_view Name) {
    // The position goes out with the old index's key. The switch here follows the server's
    // acceptance, so a refused name leaves the cursor on its old index and range.
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SETINDEXNAME);
    WriteRemotePosition();
    session.WriteRequestText(Name);
    SendRemoteRequest();
    RangeActive = false;
    // Must precede ReadPositionReply, which limits the key to the active index's size; the reply's
    // key is already one of the new index.
    SetActiveIndex(Slot);
    UpdateFiltersActive();
    ReadPositionReply();
}

// The common end of RemoteFind and RemoteLocate, which hold the lock and have written their own
// items. The second flag tells the server whether to send the record, and the reply is read to
// match.
bool TDataCursor::SendFindRequest(std::uint16_t PartialLength, std::uint8_t* OutRecord) {
    TDataSession& session = GetSession();
    session.WriteRequestInt16(static_cast<std::int16_t>(PartialLength));
    session.WriteRequestBool(OutRecord != nullptr);
    SendRemoteRequest();
    const bool found = session.ReadReplyBool();
    ReadPositionReply();
    if (OutRecord) ReadRemoteRecord(OutRecord);
    return found;
}

// Key is sent at the active index's full size whatever FieldCount says, so the caller's buffer
// must be that long.
bool TDataCursor::RemoteFind(const std::uint8_t* Key, std::int32_t FieldCount, bool Nearest,
                             std::uint16_t PartialLength, std::uint8_t* OutRecord) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_FIND);
    WriteRemotePosition();
    session.WriteRequestValue(Key, GetKeySize());
    session.WriteRequestInt32(FieldCount);
    session.WriteRequestBool(Nearest);
    return SendFindRequest(PartialLength, OutRecord);
}

bool TDataCursor::RemoteLocate(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                               std::uint8_t* OutRecord, std::uint16_t PartialLength, bool NoCase,
                               const std::uint8_t* Values) {
    TDataSession& session = GetSession();
    // The request carries room for 128 field numbers.
    constexpr std::int32_t kLocateFields = 128;
    // Checked before the numbers are copied into the fixed array and before any lock is taken.
    if (FieldCount > kLocateFields) RaiseCursorError(VOVIDA_OUTOFRANGE);
    std::uint8_t numbers[kLocateFields * 2]{};
    // Two bytes a field, low byte first: fields 2, 5 and 7 fill the first six bytes as 2, 0, 5, 0,
    // 7, 0. The item is sent at its full 256 bytes with zeros after them, and the count tells how
    // many matter.
    for (std::int32_t i = 0; i < FieldCount; ++i)
        PutLE16(numbers + 2 * i, static_cast<std::uint16_t>(FieldNumbers[i]));
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_LOCATE);
    WriteRemotePosition();
    session.WriteRequestInt16(static_cast<std::int16_t>(FieldCount));
    session.WriteRequestValue(numbers, sizeof numbers);
    // Values is a whole record image of RecordSize bytes, not a list of the searched values.
    session.WriteRequestValue(Values, RecordSize);
    session.WriteRequestBool(NoCase);
    return SendFindRequest(PartialLength, OutRecord);
}

// Both keys are sent at the active index's full key size, each with its own field count, so the
// two ends may use different numbers of fields.
void TDataCursor::RemoteSetRange(const std::uint8_t* StartKey, std::int32_t StartFieldCount,
                                 const std::uint8_t* EndKey, std::int32_t EndFieldCount) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SETRANGE);
    WriteRemotePosition();
    session.WriteRequestValue(StartKey, GetKeySize());
    session.WriteRequestInt32(StartFieldCount);
    session.WriteRequestValue(EndKey, GetKeySize());
    session.WriteRequestInt32(EndFieldCount);
    SendRemoteRequest();
    ReadPositionReply();
    // Set last, so a refused range leaves the flag as it was.
    RangeActive = true;
}

// A bookmark is one key of the active index's size, so one taken under an index of another key
// size does not fit. The position reply is read even when the bookmark was not found.
bool TDataCursor::RemoteSetToBookmark(const std::uint8_t* Bookmark, bool Nearest,
                                      bool NoReadLock) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SETTOBOOKMARK);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestValue(Bookmark, GetKeySize());
    session.WriteRequestBool(Nearest);
    session.WriteRequestBool(NoReadLock);
    SendRemoteRequest();
    const bool found = session.ReadReplyBool();
    ReadPositionReply();
    return found;
}

// Sends the position of both cursors: Other may also have stepped through its own block, leaving
// the server's mirror behind. Its key is measured by its own active index.
void TDataCursor::RemoteSetToCursor(const TDataCursor& Other) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SETTOCURSOR);
    WriteRemotePosition();
    session.WriteRequestInt32(Other.RemoteHandle);
    session.WriteRequestValue(Other.CurrentKey.data(), Other.GetKeySize());
    session.WriteRequestBool(Other.Bof);
    session.WriteRequestBool(Other.Eof);
    SendRemoteRequest();
    ReadPositionReply();
}

// ---------------------------------------------------------------------------
// Record blocks: records and bookmarks each travel as one item of Count of them

void TDataCursor::ReadRecordBlockItems(std::int32_t Count, std::uint8_t* Records,
                                       std::uint8_t* Bookmarks, bool WithBookmarks) {
    // The items must have exactly the size Count implies: 20 records of 100 bytes with keys of 16
    // mean 2000 and 320 bytes. Both are held in local vectors until checked.
    TDataSession& session = GetSession();
    const auto recordBytes = static_cast<std::size_t>(Count) * static_cast<std::size_t>(RecordSize);
    const std::vector<std::uint8_t> records = session.ReadReplyBytes();
    if (records.size() != recordBytes) RaiseDamagedReply();
    std::vector<std::uint8_t> bookmarks;
    const auto keyBytes = static_cast<std::size_t>(Count) * static_cast<std::size_t>(GetKeySize());
    if (WithBookmarks) {
        bookmarks = session.ReadReplyBytes();
        if (bookmarks.size() != keyBytes) RaiseDamagedReply();
    }
    // The caller's arrays change only once the whole reply is known sound.
    if (recordBytes > 0) std::memcpy(Records, records.data(), recordBytes);
    // The zero test lets a caller with nothing to receive pass a null array.
    if (WithBookmarks && keyBytes > 0) std::memcpy(Bookmarks, bookmarks.data(), keyBytes);
}

// Limit is the room in the caller's arrays, so a count from the server is bounded before it sizes
// a copy.
std::int32_t TDataCursor::ReadReplyBlockCount(std::int32_t Limit) {
    TDataSession& session = GetSession();
    const std::int32_t count = session.ReadReplyInt32();
    if (count < 0 || count > Limit) RaiseDamagedReply();
    return count;
}

// Count goes in as the room in Records and Bookmarks and comes out as the number received.
// WriteItems adds a request's own items between the handle and the count.
std::uint16_t TDataCursor::RemoteReadRecordBlock(std::uint16_t Code,
                                                 const std::function<void()>& WriteItems,
                                                 std::int32_t& Count, std::uint8_t* Records,
                                                 std::uint8_t* Bookmarks) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    if (WriteItems) WriteItems();
    session.WriteRequestInt32(Count);
    SendRemoteRequest();
    const auto status = static_cast<std::uint16_t>(session.ReadReplyInt16());
    ReadPositionReply();
    // A negative Count is taken as no room, so the server may then answer only 0.
    const std::int32_t count = ReadReplyBlockCount(std::max(Count, 0));
    ReadRecordBlockItems(count, Records, Bookmarks, true);
    // Changed last; if the reply turns out damaged the caller's Count still holds its old value.
    Count = count;
    return status;
}

void TDataCursor::RemoteChangeRecordBlock(std::uint16_t Code, std::int32_t& Count,
                                          std::uint8_t* Records, std::uint8_t* Bookmarks) {
    TDataSession& session = GetSession();
    const std::int32_t count = std::max(Count, 0);
    // Multiplied in 64 bits because 100000 records of 50000 bytes make 5000000000, more than an
    // int32 holds. Taking the larger of the record and key sizes covers both items with one test.
    if (std::int64_t{count} * std::max(RecordSize, GetKeySize()) > kMaxFrameSize)
        RaiseCursorError(VOVIDA_OUTOFRANGE);
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestInt32(count);
    session.WriteRequestValue(Records, count * RecordSize);
    session.WriteRequestValue(Bookmarks, count * GetKeySize());
    SendRemoteRequest();
    ReadPositionReply();
    // A refresh brings back as many records and bookmarks as were sent, so Count keeps its value.
    if (Code == REQUEST_REFRESHRECORDBLOCK) {
        ReadRecordBlockItems(count, Records, Bookmarks, true);
        return;
    }
    // A delete answers the number deleted, then every record with its status.
    const std::int32_t deleted = ReadReplyBlockCount(count);
    ReadRecordBlockItems(count, Records, Bookmarks, false);
    // Count turns from the number offered into the number deleted: with 20 sent and 18 deleted it
    // becomes 18, though all 20 records were rewritten.
    Count = deleted;
}

// Walks Values in step with FieldDefs, so the caller must have packed one entry for each field
// that is not calculated, in the same order. The length of Values is not passed and cannot be
// checked here.
void TDataCursor::RemotePackedRecordBlock(std::uint16_t Code, const std::uint8_t* Values,
                                          const std::vector<std::vector<std::uint8_t>>& Blobs,
                                          std::uint8_t* Record, std::uint8_t* Bookmark) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestValue(Record, RecordSize);
    session.WriteRequestValue(Bookmark, GetKeySize());
    // Each field's packed value; a BLOB's 9 bytes are followed by its bytes.
    const std::uint8_t* at = Values;
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.Calculated) continue;
        if (field.FieldType != kTypeBlob) {
            // A value takes its physical size and one byte more: a field of 4 bytes takes 5, and a
            // BLOB entry after it 9, so the next field starts at offset 14.
            session.WriteRequestValue(at, field.PhysicalSize + 1);
            at += field.PhysicalSize + 1;
            continue;
        }
        const bool hasValue = at[0] != 0;
        // The 9 bytes of a BLOB entry are the value flag, a 4-byte length and a 4-byte index into
        // Blobs.
        const auto length = static_cast<std::int32_t>(GetLE32(at + 1));
        const auto index = GetLE32(at + 5);
        session.WriteRequestValue(at, 9);
        at += 9;
        if (!hasValue || length <= 0) {
            // An empty item stands in for the missing bytes, so that each BLOB field sends two
            // items and the server stays in step.
            session.WriteRequestValue(nullptr, 0);
            continue;
        }
        // Raises while the request is still being written, so the server has seen nothing of it.
        if (index >= Blobs.size() || static_cast<std::size_t>(length) > Blobs[index].size())
            RaiseCursorError(VOVIDA_INVALIDBLOBLEN, field.Name);
        session.WriteRequestValue(Blobs[index].data(), length);
    }
    SendRemoteRequest();
    ReadPositionReply();
    ReadReplyBlockCount(1);
    // Record and bookmark are read into local copies; the caller's buffers change only after both
    // have arrived at full length.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    ReadRemoteRecord(record.data());
    TKeyBuffer bookmark{};
    if (session.ReadReplyValue(bookmark.data(), GetKeySize()) != GetKeySize())
        RaiseDamagedReply();
    std::memcpy(Record, record.data(), record.size());
    std::memcpy(Bookmark, bookmark.data(), static_cast<std::size_t>(GetKeySize()));
}

// ---------------------------------------------------------------------------
// Filters: the server keeps them and builds their bitmaps

void TDataCursor::RemoteAddFilter(TFilter& Filter, bool EstimateCosts) {
    // The tree is prepared before the lock is taken. A callback filter has none, since its
    // function stays with the client and the server asks for each verdict through callback kind 1.
    TDataSession& session = GetSession();
    const std::int64_t version = session.GetRemoteEngineVersion();
    std::vector<std::uint8_t> tree;
    if (!Filter.IsCallback) {
        if (version <= kServerVersionLegacyNodeKinds) {
            // Converts a copy, because the filter goes on using its own tree with the present node
            // kinds.
            TExpressionTree legacy = CopyExpression(Filter.Expression);
            ConvertExpressionToLegacyKinds(legacy.get());
            SerializeExpression(legacy.get(), tree);
        } else {
            SerializeExpression(Filter.Expression, tree);
        }
    }
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Filter.IsCallback ? REQUEST_ADDCALLBACKFILTER : REQUEST_ADDEXPRFILTER);
    session.WriteRequestInt32(RemoteHandle);
    if (!Filter.IsCallback) {
        session.WriteRequestInt32(static_cast<std::int32_t>(tree.size()));
        session.WriteRequestValue(tree.data(), static_cast<std::int32_t>(tree.size()));
        session.WriteRequestBool(Filter.OwnsExpression);
    }
    session.WriteRequestBool(Filter.AfterPriorFilters);
    // Servers such as 41099 expect the byte exactly here, between the two flags; 41100 does not,
    // and would take it for EstimateCosts.
    if (version < kServerVersionFilterFlags) session.WriteRequestByte(0);
    session.WriteRequestBool(EstimateCosts);
    SendRemoteRequest();
    // Later requests about this filter name it by this handle; see RemoteFilterRequest.
    Filter.ServerHandle = session.ReadReplyInt32();
    if (!Filter.IsCallback) Filter.OptimizeLevel = session.ReadReplyByte();
}

void TDataCursor::RemoteFilterRequest(std::uint16_t Code, std::int32_t ServerHandle) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    WriteRemotePosition();
    session.WriteRequestInt32(ServerHandle);
    SendRemoteRequest();
    // The seconds come ahead of the position, so skipping them where they are sent would put the
    // following reads one item off. From older servers FilterActivationSeconds keeps its last
    // value.
    if (Code == REQUEST_ACTIVATEFILTER &&
        session.GetRemoteEngineVersion() >= kServerVersionActivationSeconds) {
        std::uint8_t seconds[8];
        if (session.ReadReplyValue(seconds, 8) != 8) RaiseDamagedReply();
        FilterActivationSeconds = GetLEDouble(seconds);
    }
    ReadPositionReply();
}

// ---------------------------------------------------------------------------
// Locks, flushes and the table's size

void TDataCursor::RemoteRequest(std::uint16_t Code, std::initializer_list<std::uint8_t> Flags,
                                bool WithPosition) {
    // For requests made of the handle and one-byte flags, sent in list order. WithPosition has to
    // agree with what the server answers to Code.
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    for (const std::uint8_t flag : Flags) session.WriteRequestByte(flag);
    SendRemoteRequest();
    if (WithPosition) ReadPositionReply();
}

// Reads no position back, and its code leaves the kept header alone, so stepping through a block
// goes on undisturbed after an unlock.
void TDataCursor::RemoteUnlockRecord(std::int32_t Slot) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_UNLOCKRECORD);
    WriteRemotePosition();
    session.WriteRequestInt32(Slot);
    SendRemoteRequest();
}

// Locking and unlocking differ only in Code; the result is the server's answer. Neither request
// moves the cursor or retires its record block.
bool TDataCursor::RemoteSemaphore(std::uint16_t Code, std::int32_t Semaphore) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(Code);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestInt32(Semaphore);
    SendRemoteRequest();
    return session.ReadReplyBool();
}

// The size comes as a 64-bit value, and the cursor's own position is neither sent nor changed.
std::int64_t TDataCursor::RemoteTableSize() {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_TABLESIZE);
    session.WriteRequestInt32(RemoteHandle);
    SendRemoteRequest();
    return session.ReadReplyInt64();
}

}  // namespace vovida
