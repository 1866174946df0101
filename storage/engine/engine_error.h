// Engine errors: the codes, the error context that a raise records, the exception
// that carries an engine failure to the application, and the routines that raise it.
//
// Every failure from the engine file handles upward is raised once, through
// RaiseEngineError, as EVOVIDAEngineError. The message text of a code is built from
// the table in engine_messages.cpp: each "%s" and "%u" of a message is filled from the
// context field that the words before it name ("table '%s'" the table name, "index
// '%s'" the index name, " - %s" the detail text, "error %u" the operating-system error,
// "line %u, column %u" the position of a filter or SQL error, and so on).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "storage/lib/database_error.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Error codes, named by their status names (StatusName gives the same names as text).
// Codes 11299 to 11307 (server procedure and event names) have no status name.

constexpr std::uint16_t VOVIDA_NONE = 0;
constexpr std::uint16_t VOVIDA_BOF = 8705;
constexpr std::uint16_t VOVIDA_EOF = 8706;
constexpr std::uint16_t VOVIDA_KEYORRECDELETED = 8708;
constexpr std::uint16_t VOVIDA_NOCURRREC = 8709;
constexpr std::uint16_t VOVIDA_RECNOTFOUND = 8710;
constexpr std::uint16_t VOVIDA_ENDOFBLOB = 8711;
constexpr std::uint16_t VOVIDA_HEADERCORRUPT = 8961;
constexpr std::uint16_t VOVIDA_FILECORRUPT = 8962;
constexpr std::uint16_t VOVIDA_MEMOCORRUPT = 8963;
constexpr std::uint16_t VOVIDA_INDEXCORRUPT = 8965;
constexpr std::uint16_t VOVIDA_READERR = 9217;
constexpr std::uint16_t VOVIDA_WRITEERR = 9218;
constexpr std::uint16_t VOVIDA_RECTOOBIG = 9477;
constexpr std::uint16_t VOVIDA_TABLEFULL = 9479;
constexpr std::uint16_t VOVIDA_DATABASEFULL = 9480;
constexpr std::uint16_t VOVIDA_INTERNALLIMIT = 9482;
constexpr std::uint16_t VOVIDA_INDEXLIMIT = 9487;
constexpr std::uint16_t VOVIDA_FLDLIMIT = 9492;
constexpr std::uint16_t VOVIDA_OPENBLOBLIMIT = 9494;
constexpr std::uint16_t VOVIDA_BLOBLIMIT = 9498;
constexpr std::uint16_t VOVIDA_KEYVIOL = 9729;
constexpr std::uint16_t VOVIDA_MINVALERR = 9730;
constexpr std::uint16_t VOVIDA_MAXVALERR = 9731;
constexpr std::uint16_t VOVIDA_REQDERR = 9732;
constexpr std::uint16_t VOVIDA_OUTOFRANGE = 9985;
constexpr std::uint16_t VOVIDA_PRIMARYKEYREDEFINE = 9993;
constexpr std::uint16_t VOVIDA_INVALIDBLOBOFFSET = 9998;
constexpr std::uint16_t VOVIDA_INVALIDFLDTYPE = 10000;
constexpr std::uint16_t VOVIDA_INVALIDVCHKSTRUCT = 10006;
constexpr std::uint16_t VOVIDA_INDEXNAMEREQUIRED = 10010;
constexpr std::uint16_t VOVIDA_INVALIDPASSWORD = 10015;
constexpr std::uint16_t VOVIDA_INVALIDINDEXNAME = 10022;
constexpr std::uint16_t VOVIDA_INVALIDIDXDESC = 10023;
constexpr std::uint16_t VOVIDA_INVALIDKEY = 10026;
constexpr std::uint16_t VOVIDA_INDEXEXISTS = 10027;
constexpr std::uint16_t VOVIDA_INVALIDBLOBLEN = 10029;
constexpr std::uint16_t VOVIDA_INVALIDBLOBHANDLE = 10030;
constexpr std::uint16_t VOVIDA_TABLEOPEN = 10031;
constexpr std::uint16_t VOVIDA_INVALIDFIELDNAME = 10038;
constexpr std::uint16_t VOVIDA_NOSUCHFILTER = 10050;
constexpr std::uint16_t VOVIDA_INVALIDFILTER = 10051;
constexpr std::uint16_t VOVIDA_LOCKREADLOCK = 10221;
constexpr std::uint16_t VOVIDA_LOCKREADUNLOCK = 10222;
constexpr std::uint16_t VOVIDA_LOCKWRITELOCK = 10223;
constexpr std::uint16_t VOVIDA_LOCKWRITEUNLOCK = 10224;
constexpr std::uint16_t VOVIDA_READLOCK = 10225;
constexpr std::uint16_t VOVIDA_READUNLOCK = 10226;
constexpr std::uint16_t VOVIDA_WRITELOCK = 10227;
constexpr std::uint16_t VOVIDA_WRITEUNLOCK = 10228;
constexpr std::uint16_t VOVIDA_TRANSLOCK = 10229;
constexpr std::uint16_t VOVIDA_TRANSUNLOCK = 10230;
constexpr std::uint16_t VOVIDA_LOCKED = 10241;
constexpr std::uint16_t VOVIDA_UNLOCKFAILED = 10242;
constexpr std::uint16_t VOVIDA_NEEDEXCLACCESS = 10253;
constexpr std::uint16_t VOVIDA_RECLOCKFAILED = 10258;
constexpr std::uint16_t VOVIDA_NOTSUFFTABLERIGHTS = 10498;
constexpr std::uint16_t VOVIDA_NOTABLOB = 10753;
constexpr std::uint16_t VOVIDA_OSENOENT = 11010;
constexpr std::uint16_t VOVIDA_OSEMFILE = 11012;
constexpr std::uint16_t VOVIDA_OSEACCES = 11013;
constexpr std::uint16_t VOVIDA_OSEBADF = 11014;
constexpr std::uint16_t VOVIDA_OSENOMEM = 11016;
constexpr std::uint16_t VOVIDA_OSENODEV = 11023;
constexpr std::uint16_t VOVIDA_OSENOTSAM = 11025;
constexpr std::uint16_t VOVIDA_OSUNKNOWN = 11047;
constexpr std::uint16_t VOVIDA_REMOTECOMMLOST = 11276;
constexpr std::uint16_t VOVIDA_REMOTEENCRYPTREQ = 11277;
constexpr std::uint16_t VOVIDA_REMOTEUNKNOWN = 11279;
constexpr std::uint16_t VOVIDA_REMOTECONNECT = 11280;
constexpr std::uint16_t VOVIDA_REMOTENOLOGIN = 11281;
constexpr std::uint16_t VOVIDA_REMOTEMAXCONNECT = 11282;
constexpr std::uint16_t VOVIDA_REMOTEADDRESSBLOCK = 11283;
constexpr std::uint16_t VOVIDA_REMOTECALLBACKERR = 11285;
constexpr std::uint16_t VOVIDA_REMOTEVERSION = 11286;
constexpr std::uint16_t VOVIDA_REMOTEINVLOGIN = 11287;
constexpr std::uint16_t VOVIDA_REMOTENOTAUTH = 11288;
constexpr std::uint16_t VOVIDA_REMOTENOTADMIN = 11289;
constexpr std::uint16_t VOVIDA_REMOTEINVUSER = 11290;
constexpr std::uint16_t VOVIDA_REMOTENOUSER = 11291;
constexpr std::uint16_t VOVIDA_REMOTEDUPUSER = 11292;
constexpr std::uint16_t VOVIDA_REMOTEINVDB = 11293;
constexpr std::uint16_t VOVIDA_REMOTENODB = 11294;
constexpr std::uint16_t VOVIDA_REMOTEDUPDB = 11295;
constexpr std::uint16_t VOVIDA_REMOTEINVDBUSER = 11296;
constexpr std::uint16_t VOVIDA_REMOTENODBUSER = 11297;
constexpr std::uint16_t VOVIDA_REMOTEDUPDBUSER = 11298;
constexpr std::uint16_t VOVIDA_REMOTEINVREQUEST = 11308;
constexpr std::uint16_t VOVIDA_IMPORTERROR = 11309;
constexpr std::uint16_t VOVIDA_EXPORTERROR = 11310;
constexpr std::uint16_t VOVIDA_LOADSTREAMERROR = 11312;
constexpr std::uint16_t VOVIDA_SAVESTREAMERROR = 11313;
constexpr std::uint16_t VOVIDA_TRIGGERERROR = 11314;
constexpr std::uint16_t VOVIDA_SQLPARSE = 11949;
constexpr std::uint16_t VOVIDA_SQLEXEC = 11950;
constexpr std::uint16_t VOVIDA_OLDVERSION = 12035;
constexpr std::uint16_t VOVIDA_BADSIGNATURE = 12036;
constexpr std::uint16_t VOVIDA_SEARCHCOLREQD = 12292;
constexpr std::uint16_t VOVIDA_TABLEEXISTS = 13060;
constexpr std::uint16_t VOVIDA_COMPRESS = 15001;
constexpr std::uint16_t VOVIDA_UNCOMPRESS = 15002;
constexpr std::uint16_t VOVIDA_CANNOTLOADLDDRV = 15878;
constexpr std::uint16_t VOVIDA_REMOTECALLBACK = 11284;  // a server callback inside a reply

// ---------------------------------------------------------------------------
// Error context

// What one raise recorded: the code, the pending operating-system and socket errors
// of the raising thread, and the names that say where the failure happened. Names
// are Windows-1252 texts of at most 255 characters.
struct TErrorContext {
    std::uint16_t Code = 0;    // the error code being raised
    std::int32_t OSError = 0;  // platform error number of the last failed file call, 0 when none
    std::int32_t SocketError =
        0;                      // platform error number of the last failed socket call, 0 when none
    std::string ServerName;     // database server (address or host) of a remote session
    std::string UserName;       // a user name on the database server
    std::string DatabaseName;   // a database (directory or server database) name
    std::string TableName;      // a table name
    std::string FieldName;      // a field name (or a field number as text)
    std::string IndexName;      // an index name
    std::string Detail;         // free text: a parser's message, a nested failure, a server's text
    std::string ProcedureName;  // a server procedure name
    std::string EventName;      // a server scheduled-event name
    std::int32_t Line = 0;      // line of a SQL or filter text error
    std::int32_t Column = 0;    // column of a SQL or filter text error
};

// The message text of Code filled from Context, at most 254 characters. A code
// without a message gives "An unknown error occurred".
std::string BuildErrorMessage(std::uint16_t Code, const TErrorContext& Context);

// The same, filled from the engine object's current error context (an empty context
// when no engine object exists).
std::string BuildErrorMessage(std::uint16_t Code);

// The status name of a code ("VOVIDA_KEYVIOL"), empty for a code without one.
std::string StatusName(std::uint16_t Code);

// ---------------------------------------------------------------------------
// The exception

// An engine failure: the code, a copy of the error context of its raise and the
// message "VOVIDA Engine Error # <code> <message text>".
class EVOVIDAEngineError : public EDatabaseError {
  public:
    // Copies the engine object's current error context (taking its error lock) and
    // builds the message from it.
    explicit EVOVIDAEngineError(std::uint16_t Code);
    // Builds the error from the given context (its Code field is ignored).
    EVOVIDAEngineError(std::uint16_t Code, const TErrorContext& Context);

    std::uint16_t ErrorCode = 0;   // the engine error code
    std::int32_t OSError = 0;      // platform error number behind a file failure, 0 when none
    std::int32_t SocketError = 0;  // platform error number behind a socket failure, 0 when none
    std::string ServerName;        // the context names of the raise, empty when not concerned
    std::string UserName;
    std::string DatabaseName;
    std::string TableName;
    std::string FieldName;
    std::string IndexName;
    std::string Detail;
    std::string ProcedureName;
    std::string EventName;
    std::int32_t Line = 0;  // position of a filter or SQL error, 0 when not concerned
    std::int32_t Column = 0;
};

// ---------------------------------------------------------------------------
// Raising

// Records the context in the engine object's error context and raises
// EVOVIDAEngineError for Code; never returns. Each name is cut to 255 characters;
// pass empty names for what does not apply. The raising thread's pending
// operating-system and socket errors go into the context and are cleared. The
// exception is built while the error lock is held and thrown after it is released,
// so two threads that fail at once never mix their contexts.
[[noreturn]] void RaiseEngineError(std::uint16_t Code, std::string_view ServerName = {},
                                   std::string_view UserName = {},
                                   std::string_view DatabaseName = {},
                                   std::string_view TableName = {}, std::string_view FieldName = {},
                                   std::string_view IndexName = {}, std::string_view Detail = {},
                                   std::string_view ProcedureName = {},
                                   std::string_view EventName = {}, std::int32_t Line = 0,
                                   std::int32_t Column = 0);

// Raises a new EVOVIDAEngineError for Code from the engine's current error context;
// never returns. RaiseEngineError is the routine to call: it records the context first.
[[noreturn]] void RaiseEngineException(std::uint16_t Code);

// Raises the error of a text that code below the engine scans (the import tokenizer's
// TTextErrorRaiser, storage/lib/text_error_raiser.h): Code with the database and table
// names, Detail, Line and Column; never returns.
[[noreturn]] void RaiseTextError(std::uint16_t Code, const std::string& DatabaseName,
                                 const std::string& TableName, const std::string& Detail,
                                 std::int32_t Line, std::int32_t Column);

// ---------------------------------------------------------------------------
// Pending platform errors of the calling thread

// Maps the calling thread's last platform error (MapOSError) to an engine code,
// keeps its number as the thread's pending OS error and returns the engine code. The
// file layer returns that code negated.
std::uint16_t RecordOSError();
// Keeps Error as the calling thread's pending socket error; the remote connection
// calls it just before it raises a socket failure.
void RecordSocketError(std::int32_t Error);
// The calling thread's pending errors (0 when none); the next raise on this thread
// copies them into its context and clears them.
std::int32_t PendingOSError();
std::int32_t PendingSocketError();
// Clears the calling thread's pending OS error: a failure reported by its own code
// carries no platform error number.
void ForgetOSError();

}  // namespace vovida
