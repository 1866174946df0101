/*
 * Turns an engine error code and its context into readable text, and a code into its status name.
 * BuildErrorMessage finds the code's template by binary search in a constant table and copies it,
 * replacing each placeholder as it meets one. Templates carry no argument list: PlaceholderValue
 * reads the words just before a placeholder and picks the matching context field, so the wording
 * of a template decides what is filled in. StatusName uses the same table first and then a small
 * second one for codes that have a name but no message. The tables are constant and the functions
 * keep no state between calls.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/engine/engine_error.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Counts bytes, not characters, and applies to the finished text after the placeholders have been
// filled in.
constexpr std::size_t kMessageMax = 254;  // a message is copied out with one byte less

// One row of the two tables below. BuildErrorMessage makes a string view of Message without
// testing it, so each row of kMessages needs a message. Rows with a null message belong in
// kStatusOnly, which that function does not search.
struct TErrorMessage {
    std::uint16_t Code;      // the error code
    // The rows 11299 to 11307 have none, and StatusName returns an empty string for them.
    const char* StatusName;  // its status name, nullptr for the codes without one
    // The word before a quoted placeholder selects its value, so rewording a message can change or
    // empty what is filled in. A new message needs one of the words that PlaceholderValue knows in
    // that place.
    const char* Message;     // its message; placeholders as described in engine_error.h
};

// In ascending order of codes.
// clang-format off
constexpr TErrorMessage kMessages[] = {
    {VOVIDA_BOF, "VOVIDA_BOF",
     "Beginning of table '%s' unexpectedly encountered"},
    {VOVIDA_EOF, "VOVIDA_EOF",
     "End of table '%s' unexpectedly encountered"},
    {VOVIDA_KEYORRECDELETED, "VOVIDA_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table '%s'"},
    {VOVIDA_NOCURRREC, "VOVIDA_NOCURRREC",
     "No current record in the table '%s'"},
    {VOVIDA_RECNOTFOUND, "VOVIDA_RECNOTFOUND",
     "Record not found in the table '%s'"},
    {VOVIDA_ENDOFBLOB, "VOVIDA_ENDOFBLOB",
     "End of BLOB field in the table '%s' reached prematurely"},
    {VOVIDA_HEADERCORRUPT, "VOVIDA_HEADERCORRUPT",
     "Header information corrupt in the table '%s'"},
    {VOVIDA_FILECORRUPT, "VOVIDA_FILECORRUPT",
     "Data record buffers corrupt in the table '%s'"},
    {VOVIDA_MEMOCORRUPT, "VOVIDA_MEMOCORRUPT",
     "BLOB block buffers corrupt in the table '%s'"},
    {VOVIDA_INDEXCORRUPT, "VOVIDA_INDEXCORRUPT",
     "Index page buffers corrupt in the table '%s'"},
    {VOVIDA_READERR, "VOVIDA_READERR",
     "Error reading from the table or backup file '%s'"},
    {VOVIDA_WRITEERR, "VOVIDA_WRITEERR",
     "Error writing to the table or backup file '%s'"},
    {VOVIDA_RECTOOBIG, "VOVIDA_RECTOOBIG",
     "Maximum record size exceeded in the table '%s'"},
    {VOVIDA_TABLEFULL, "VOVIDA_TABLEFULL",
     "The table '%s' is full and cannot contain any more data"},
    {VOVIDA_DATABASEFULL, "VOVIDA_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables"},
    {VOVIDA_INTERNALLIMIT, "VOVIDA_INTERNALLIMIT",
     "Too many filters defined for the table '%s'"},
    {VOVIDA_INDEXLIMIT, "VOVIDA_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'"},
    {VOVIDA_FLDLIMIT, "VOVIDA_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'"},
    {VOVIDA_OPENBLOBLIMIT, "VOVIDA_OPENBLOBLIMIT",
     "Too many BLOBs opened in the table '%s'"},
    {VOVIDA_BLOBLIMIT, "VOVIDA_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'"},
    {VOVIDA_KEYVIOL, "VOVIDA_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'"},
    {VOVIDA_MINVALERR, "VOVIDA_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value"},
    {VOVIDA_MAXVALERR, "VOVIDA_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value"},
    {VOVIDA_REQDERR, "VOVIDA_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'"},
    {VOVIDA_OUTOFRANGE, "VOVIDA_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'"},
    {VOVIDA_PRIMARYKEYREDEFINE, "VOVIDA_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again"},
    {VOVIDA_INVALIDBLOBOFFSET, "VOVIDA_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table '%s' specified"},
    {VOVIDA_INVALIDFLDTYPE, "VOVIDA_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'"},
    {VOVIDA_INVALIDVCHKSTRUCT, "VOVIDA_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'"},
    {VOVIDA_INDEXNAMEREQUIRED, "VOVIDA_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'"},
    {VOVIDA_INVALIDPASSWORD, "VOVIDA_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid"},
    {VOVIDA_INVALIDINDEXNAME, "VOVIDA_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'"},
    {VOVIDA_INVALIDIDXDESC, "VOVIDA_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'"},
    {VOVIDA_INVALIDKEY, "VOVIDA_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'"},
    {VOVIDA_INDEXEXISTS, "VOVIDA_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'"},
    {VOVIDA_INVALIDBLOBLEN, "VOVIDA_INVALIDBLOBLEN",
     "Invalid BLOB length in the table '%s'"},
    {VOVIDA_INVALIDBLOBHANDLE, "VOVIDA_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table '%s' specified"},
    {VOVIDA_TABLEOPEN, "VOVIDA_TABLEOPEN",
     "The table '%s' is already in use"},
    {VOVIDA_INVALIDFIELDNAME, "VOVIDA_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'"},
    {VOVIDA_NOSUCHFILTER, "VOVIDA_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'"},
    {VOVIDA_INVALIDFILTER, "VOVIDA_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u"},
    {VOVIDA_LOCKREADLOCK, "VOVIDA_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'"},
    {VOVIDA_LOCKREADUNLOCK, "VOVIDA_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'"},
    {VOVIDA_LOCKWRITELOCK, "VOVIDA_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'"},
    {VOVIDA_LOCKWRITEUNLOCK, "VOVIDA_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'"},
    {VOVIDA_READLOCK, "VOVIDA_READLOCK",
     "Cannot read lock the table '%s'"},
    {VOVIDA_READUNLOCK, "VOVIDA_READUNLOCK",
     "Cannot read unlock the table '%s'"},
    {VOVIDA_WRITELOCK, "VOVIDA_WRITELOCK",
     "Cannot write lock the table '%s'"},
    {VOVIDA_WRITEUNLOCK, "VOVIDA_WRITEUNLOCK",
     "Cannot write unlock the table '%s'"},
    {VOVIDA_TRANSLOCK, "VOVIDA_TRANSLOCK",
     "Transaction cannot lock the database '%s'"},
    {VOVIDA_TRANSUNLOCK, "VOVIDA_TRANSUNLOCK",
     "Transaction cannot unlock the database '%s'"},
    {VOVIDA_LOCKED, "VOVIDA_LOCKED",
     "Cannot lock the table '%s'"},
    {VOVIDA_UNLOCKFAILED, "VOVIDA_UNLOCKFAILED",
     "Cannot unlock the table or record in the table '%s'"},
    {VOVIDA_NEEDEXCLACCESS, "VOVIDA_NEEDEXCLACCESS",
     "The table '%s' must be opened exclusively"},
    {VOVIDA_RECLOCKFAILED, "VOVIDA_RECLOCKFAILED",
     "Cannot lock record in the table '%s'"},
    {VOVIDA_NOTSUFFTABLERIGHTS, "VOVIDA_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required"},
    {VOVIDA_NOTABLOB, "VOVIDA_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'"},
    {VOVIDA_OSENOENT, "VOVIDA_OSENOENT",
     "Table or backup file '%s' does not exist"},
    {VOVIDA_OSEMFILE, "VOVIDA_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'"},
    {VOVIDA_OSEACCES, "VOVIDA_OSEACCES",
     "Access denied to table or backup file '%s'"},
    {VOVIDA_OSEBADF, "VOVIDA_OSEBADF",
     "Invalid operating system file handle for the table '%s'"},
    {VOVIDA_OSENOMEM, "VOVIDA_OSENOMEM",
     "There is insufficient operating system memory available for the current operation"},
    {VOVIDA_OSENODEV, "VOVIDA_OSENODEV",
     "Access denied to logical operating system device for the table '%s'"},
    {VOVIDA_OSENOTSAM, "VOVIDA_OSENOTSAM",
     "The table or backup file '%s' has been moved"},
    {VOVIDA_OSUNKNOWN, "VOVIDA_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'"},
    {VOVIDA_REMOTECOMMLOST, "VOVIDA_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost"},
    {VOVIDA_REMOTEENCRYPTREQ, "VOVIDA_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection"},
    {VOVIDA_REMOTEUNKNOWN, "VOVIDA_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log"},
    {VOVIDA_REMOTECONNECT, "VOVIDA_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established"},
    {VOVIDA_REMOTENOLOGIN, "VOVIDA_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not accepting new logins"},
    {VOVIDA_REMOTEMAXCONNECT, "VOVIDA_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached"},
    {VOVIDA_REMOTEADDRESSBLOCK, "VOVIDA_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is blocked"},
    {VOVIDA_REMOTECALLBACKERR, "VOVIDA_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'"},
    {VOVIDA_REMOTEVERSION, "VOVIDA_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the server"},
    {VOVIDA_REMOTEINVLOGIN, "VOVIDA_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information provided is invalid"},
    {VOVIDA_REMOTENOTAUTH, "VOVIDA_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'"},
    {VOVIDA_REMOTENOTADMIN, "VOVIDA_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server at '%s'"},
    {VOVIDA_REMOTEINVUSER, "VOVIDA_REMOTEINVUSER",
     "The user name is either invalid or blank"},
    {VOVIDA_REMOTENOUSER, "VOVIDA_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'"},
    {VOVIDA_REMOTEDUPUSER, "VOVIDA_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'"},
    {VOVIDA_REMOTEINVDB, "VOVIDA_REMOTEINVDB",
     "The database name or directory is either invalid or blank"},
    {VOVIDA_REMOTENODB, "VOVIDA_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'"},
    {VOVIDA_REMOTEDUPDB, "VOVIDA_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'"},
    {VOVIDA_REMOTEINVDBUSER, "VOVIDA_REMOTEINVDBUSER",
     "The database user name is either invalid or blank"},
    {VOVIDA_REMOTENODBUSER, "VOVIDA_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'"},
    {VOVIDA_REMOTEDUPDBUSER, "VOVIDA_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'"},
    {11299, nullptr,
     "The procedure name is either invalid or blank"},
    {11300, nullptr,
     "The procedure '%s' does not exist on the database server at '%s'"},
    {11301, nullptr,
     "The procedure '%s' already exists on the database server at '%s'"},
    {11302, nullptr,
     "The procedure user name is either invalid or blank"},
    {11303, nullptr,
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'"},
    {11304, nullptr,
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'"},
    {11305, nullptr,
     "The event name is either invalid or blank"},
    {11306, nullptr,
     "The event '%s' does not exist on the database server at '%s'"},
    {11307, nullptr,
     "The event '%s' already exists on the database server at '%s'"},
    {VOVIDA_REMOTEINVREQUEST, "VOVIDA_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'"},
    {VOVIDA_IMPORTERROR, "VOVIDA_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s"},
    {VOVIDA_EXPORTERROR, "VOVIDA_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s"},
    {VOVIDA_LOADSTREAMERROR, "VOVIDA_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s"},
    {VOVIDA_SAVESTREAMERROR, "VOVIDA_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s"},
    {VOVIDA_TRIGGERERROR, "VOVIDA_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s"},
    {VOVIDA_SQLPARSE, "VOVIDA_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u"},
    {VOVIDA_SQLEXEC, "VOVIDA_SQLEXEC",
     "SQL execution error - %s"},
    {VOVIDA_OLDVERSION, "VOVIDA_OLDVERSION",
     "The table '%s' is not the correct version"},
    {VOVIDA_BADSIGNATURE, "VOVIDA_BADSIGNATURE",
     "The table or backup file '%s' is not valid"},
    {VOVIDA_SEARCHCOLREQD, "VOVIDA_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'"},
    {VOVIDA_TABLEEXISTS, "VOVIDA_TABLEEXISTS",
     "The table '%s' already exists"},
    {VOVIDA_COMPRESS, "VOVIDA_COMPRESS",
     "Error compressing data"},
    {VOVIDA_UNCOMPRESS, "VOVIDA_UNCOMPRESS",
     "Error uncompressing data"},
    {VOVIDA_CANNOTLOADLDDRV, "VOVIDA_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed"},
};
// clang-format on

// The two status codes that carry no message.
constexpr TErrorMessage kStatusOnly[] = {
    {VOVIDA_NONE, "VOVIDA_NONE", nullptr},
    {VOVIDA_REMOTECALLBACK, "VOVIDA_REMOTECALLBACK", nullptr},
};

// Binary search over kMessages, which works only while the rows stay in ascending order of their
// codes: a row in the wrong place can make its own code or others impossible to find. Returns
// nullptr for a code without a row, which includes the two codes of kStatusOnly.
const TErrorMessage* FindMessage(std::uint16_t Code) {
    // Gives the first row whose code is not below the one wanted. For a code that falls in a gap
    // this is the next higher row, and for a code above all rows it is the end of the table.
    const auto it =
        std::lower_bound(std::begin(kMessages), std::end(kMessages), Code,
                         [](const TErrorMessage& m, std::uint16_t code) { return m.Code < code; });
    // The end test comes first because the end position must not be read. The comparison then
    // rejects the neighbour found for a code in a gap.
    return it != std::end(kMessages) && it->Code == Code ? it : nullptr;
}

// The length test keeps the subtraction from wrapping around when s is shorter than the tail, for
// example when a placeholder stands near the start of a message.
bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The context value that fills the placeholder at position `at` of `message`: the
// words just before a placeholder say what it stands for.
std::string PlaceholderValue(std::string_view message, std::size_t at, const TErrorContext& c) {
    // The text before the percent sign, without the sign itself. The caller has already checked
    // that a letter follows at position at + 1, so that character can be read without another
    // test.
    const std::string_view before = message.substr(0, at);
    // Number placeholders are told apart by the word and the space before them. In "at line %u,
    // column %u" the first ends in "line " and takes Line, the second ends in "column " and takes
    // Column.
    if (message[at + 1] == 'u') {
        // Stays 0 when no known word comes before the placeholder, so the message then shows a 0.
        std::int32_t n = 0;
        // This matches "operating system error %u". The space is part of the test, so the word
        // must stand directly before the placeholder.
        if (EndsWith(before, "error "))
            n = c.OSError;
        else if (EndsWith(before, "line "))
            n = c.Line;
        else if (EndsWith(before, "column "))
            n = c.Column;
        // The context holds signed numbers but the placeholder is unsigned, so a negative value is
        // shown as its 32-bit unsigned equivalent: -1 gives 4294967295.
        return std::to_string(static_cast<std::uint32_t>(n));
    }
    // Free text follows a dash, as in "SQL execution error - %s", or an opening bracket and quote,
    // as in "An unknown error ('%s')". Both need to be handled before the quoted names, because
    // the next test would return an empty string for them.
    if (EndsWith(before, "- ") || EndsWith(before, "('")) return c.Detail;
    // A quoted name: the word before the opening quote names the context field.
    if (!EndsWith(before, " '")) return {};
    // Removes the space and the opening quote, so that the text ends with the deciding word. For
    // "Record not found in the table '%s'" this leaves "Record not found in the table", and the
    // word taken from it is "table".
    const std::string_view words = before.substr(0, before.size() - 2);
    // Without a space the remaining text is a single word and is used whole.
    const std::size_t space = words.rfind(' ');
    const std::string_view word = space == std::string_view::npos ? words : words.substr(space + 1);
    // "secondary index name '%s'" names an index; "field name" and "field number or
    // name" a field.
    if (word == "name" && EndsWith(words, "index name")) return c.IndexName;
    // Only the last word counts. "Lock file for the database '%s'" therefore does not get here
    // with "file", but goes on to the database name.
    if (word == "table" || word == "file") return c.TableName;  // "table or backup file '%s'"
    // An index name has already been returned above, so "name" stands for a field here. That order
    // matters: without it "secondary index name '%s'" would be filled with the field name.
    if (word == "field" || word == "number" || word == "name") return c.FieldName;
    // A message can mix several kinds. In "Invalid field number '%s' specified in the index '%s'
    // for the table '%s'" the three placeholders end in "number", "index" and "table", and so take
    // the field, index and table names in turn.
    if (word == "index") return c.IndexName;
    // Matches the plain "database '%s'". In "database server at '%s'" the last word is "at", which
    // selects the server name instead.
    if (word == "database") return c.DatabaseName;
    // "The user", "The database user" and "The procedure user" all end in this word, so the three
    // share the one UserName field of the context.
    if (word == "user") return c.UserName;
    // Reached for a procedure's own name only, since "procedure user '%s'" ends in "user" and has
    // been answered already.
    if (word == "procedure") return c.ProcedureName;
    if (word == "event") return c.EventName;
    if (word == "at") return c.ServerName;  // "database server at '%s'"
    // An unknown word gives an empty value and no error. The quotes around the placeholder are
    // part of the template, so they stay in the message with nothing between them.
    return {};
}

}  // namespace

// Builds the text in one pass over the template. Filled-in values are appended to the result and
// not scanned again, so a "%s" inside a table name stays as it is. With index "ByName" and table
// "orders", VOVIDA_KEYVIOL gives "Duplicate key found in the index 'ByName' of the table
// 'orders'".
std::string BuildErrorMessage(std::uint16_t Code, const TErrorContext& Context) {
    const TErrorMessage* entry = FindMessage(Code);
    // VOVIDA_NONE and VOVIDA_REMOTECALLBACK end here too, although StatusName knows them, because
    // they have no row in kMessages.
    if (!entry) return "An unknown error occurred";
    const std::string_view message(entry->Message);
    std::string text;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The length test comes before the next character is read, so a percent sign at the very
        // end is copied as plain text. A percent sign before a letter other than "s" or "u" is
        // copied as well.
        if (message[i] == '%' && i + 1 < message.size() &&
            (message[i + 1] == 's' || message[i + 1] == 'u')) {
            // The position in the template is passed, not the one in the result, because the
            // choice depends on the template's own words and not on values already filled in.
            text += PlaceholderValue(message, i, Context);
            // Steps over the placeholder's letter; the loop's own step then moves on to the
            // character after it.
            ++i;
        } else {
            text += message[i];
        }
    }
    text = ToShortString(text);
    // The smaller length is taken because resize with a larger one would pad a short text with
    // zero bytes. A longer text loses its end, so a very long name early in the message can push
    // the last words out.
    text.resize(std::min(text.size(), kMessageMax));
    return text;
}

// Looks in the message table first. A row without a status name does not end the search but falls
// through to the second table and from there to the empty result.
std::string StatusName(std::uint16_t Code) {
    if (const TErrorMessage* entry = FindMessage(Code); entry && entry->StatusName)
        return entry->StatusName;
    // A plain search is enough for two rows, and unlike kMessages this table needs no order.
    for (const TErrorMessage& m : kStatusOnly)
        if (m.Code == Code) return m.StatusName;
    // Empty both for an unknown code and for a known one without a name, such as 11300. A caller
    // cannot tell the two apart by this result, while BuildErrorMessage still has a message for
    // the latter.
    return {};
}

}  // namespace vovida
