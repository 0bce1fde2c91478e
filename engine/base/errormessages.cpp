/*
 * Turns a numeric engine error code into its message or its symbolic name. Both public functions
 * look the code up by binary search in one constant table, which therefore has to stay sorted. For
 * a message, the pattern of the entry is copied character by character, and each placeholder is
 * replaced by the context item that the next letter of the entry's Args selects. A code that isn't
 * in the table is an ordinary case, answered with a general text or an empty name. The table is
 * never written to, so calls share no changing state.
 */
#include "engine/base/errormessages.h"

#include <algorithm>
#include <iterator>

namespace tolvan {

namespace {

// One entry per known code, sorted by code. Args names the context item of
// each placeholder in order: S server, U user, D database, T table, F field,
// I index, M message, P procedure, E event, O OS error code, L line, C column.
struct TErrorEntry {
  // This is the search key. FindEntry compares nothing else, so it has to be unique: of two
  // entries with the same code, only the first would ever be found.
  uint16_t Code;
  // GetErrorName builds a std::string straight from this pointer, so it must never be nullptr. A
  // code without a public name has to hold "" instead.
  const char* Name;     // "" when the code has no public name
  // Only %s and %u count as placeholders, and both are handled alike, since the letter in Args
  // decides what is inserted. There are no widths, no other conversions and no %% escape: any
  // other percent sign is copied as it stands.
  const char* Pattern;  // nullptr when the code has no message of its own
  // The letters are used from left to right, one for each placeholder. "FIT" for code 10023 puts
  // the field into the first %s, the index into the second and the table into the third, so
  // rewording a pattern in a different order means reordering its letters too.
  const char* Args;
};

// A new entry has to go in at its place by code, not at the end, because the binary search in
// FindEntry would otherwise miss it or its neighbours. Nothing in this file checks the order, nor
// that the number of letters in Args matches the number of placeholders. The entries are constants
// fixed at compile time, so the table can be used even while other static objects are still being
// set up.
constexpr TErrorEntry kErrors[] = {
    {0, "TOLVAN_NONE", nullptr, ""},
    {8705, "TOLVAN_BOF", "Beginning of table '%s' unexpectedly encountered", "T"},
    {8706, "TOLVAN_EOF", "End of table '%s' unexpectedly encountered", "T"},
    {8708, "TOLVAN_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     "T"},
    {8709, "TOLVAN_NOCURRREC", "No current record in the table '%s'", "T"},
    {8710, "TOLVAN_RECNOTFOUND", "Record not found in the table '%s'", "T"},
    {8711, "TOLVAN_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", "T"},
    {8961, "TOLVAN_HEADERCORRUPT", "Header information corrupt in the table '%s'", "T"},
    {8962, "TOLVAN_FILECORRUPT", "Data record buffers corrupt in the table '%s'", "T"},
    {8963, "TOLVAN_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", "T"},
    {8965, "TOLVAN_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", "T"},
    {9217, "TOLVAN_READERR", "Error reading from the table or backup file '%s'", "T"},
    {9218, "TOLVAN_WRITEERR", "Error writing to the table or backup file '%s'", "T"},
    {9477, "TOLVAN_RECTOOBIG", "Maximum record size exceeded in the table '%s'", "T"},
    {9479, "TOLVAN_TABLEFULL", "The table '%s' is full and cannot contain any more data", "T"},
    {9480, "TOLVAN_DATABASEFULL", "The database '%s' is full and cannot contain any more tables",
     "D"},
    {9482, "TOLVAN_INTERNALLIMIT", "Too many filters defined for the table '%s'", "T"},
    {9487, "TOLVAN_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     "T"},
    {9492, "TOLVAN_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'", "T"},
    {9494, "TOLVAN_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", "T"},
    {9498, "TOLVAN_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", "T"},
    {9729, "TOLVAN_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", "IT"},
    {9730, "TOLVAN_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value", "FT"},
    {9731, "TOLVAN_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value", "FT"},
    {9732, "TOLVAN_REQDERR", "A value must be provided for the field '%s' in the table '%s'", "FT"},
    {9985, "TOLVAN_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'",
     "FT"},
    {9993, "TOLVAN_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again", "T"},
    {9998, "TOLVAN_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", "T"},
    {10000, "TOLVAN_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'", "FT"},
    {10006, "TOLVAN_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     "FT"},
    {10010, "TOLVAN_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'", "T"},
    {10015, "TOLVAN_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", "T"},
    {10022, "TOLVAN_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'", "IT"},
    {10023, "TOLVAN_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'", "FIT"},
    {10026, "TOLVAN_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'",
     "IT"},
    {10027, "TOLVAN_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'",
     "IT"},
    {10029, "TOLVAN_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", "T"},
    {10030, "TOLVAN_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", "T"},
    {10031, "TOLVAN_TABLEOPEN", "The table '%s' is already in use", "T"},
    {10038, "TOLVAN_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'", "FT"},
    // The name comes last: the whole message is cut to 254 characters, and a
    // name this long would otherwise push out what is wrong with it.
    {10039, "TOLVAN_TABLENAMETOOLONG", "The table name is longer than 60 characters: '%s'", "T"},
    {10050, "TOLVAN_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", "T"},
    {10051, "TOLVAN_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u",
     "TMLC"},
    {10221, "TOLVAN_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", "D"},
    {10222, "TOLVAN_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", "D"},
    {10223, "TOLVAN_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", "D"},
    {10224, "TOLVAN_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'",
     "D"},
    {10225, "TOLVAN_READLOCK", "Cannot read lock the table '%s'", "T"},
    {10226, "TOLVAN_READUNLOCK", "Cannot read unlock the table '%s'", "T"},
    {10227, "TOLVAN_WRITELOCK", "Cannot write lock the table '%s'", "T"},
    {10228, "TOLVAN_WRITEUNLOCK", "Cannot write unlock the table '%s'", "T"},
    {10229, "TOLVAN_TRANSLOCK", "Transaction cannot lock the database '%s'", "D"},
    {10230, "TOLVAN_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", "D"},
    {10241, "TOLVAN_LOCKED", "Cannot lock the table '%s'", "T"},
    {10242, "TOLVAN_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", "T"},
    {10253, "TOLVAN_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", "T"},
    {10258, "TOLVAN_RECLOCKFAILED", "Cannot lock record in the table '%s'", "T"},
    {10498, "TOLVAN_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required", "T"},
    {10753, "TOLVAN_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", "FT"},
    {11010, "TOLVAN_OSENOENT", "Table or backup file '%s' does not exist", "T"},
    {11012, "TOLVAN_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'", "T"},
    {11013, "TOLVAN_OSEACCES", "Access denied to table or backup file '%s'", "T"},
    {11014, "TOLVAN_OSEBADF", "Invalid operating system file handle for the table '%s'", "T"},
    {11016, "TOLVAN_OSENOMEM",
     "There is insufficient operating system memory available for the current operation", ""},
    {11023, "TOLVAN_OSENODEV",
     "Access denied to logical operating system device for the table '%s'", "T"},
    {11025, "TOLVAN_OSENOTSAM", "The table or backup file '%s' has been moved", "T"},
    {11047, "TOLVAN_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'", "OT"},
    {11276, "TOLVAN_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost",
     "S"},
    {11277, "TOLVAN_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection", "S"},
    {11279, "TOLVAN_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     "MS"},
    {11280, "TOLVAN_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established", "S"},
    {11281, "TOLVAN_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     "S"},
    {11282, "TOLVAN_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     "S"},
    {11283, "TOLVAN_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     "S"},
    {11284, "TOLVAN_REMOTECALLBACK", nullptr, ""},
    {11285, "TOLVAN_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'", "S"},
    {11286, "TOLVAN_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     "S"},
    {11287, "TOLVAN_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     "S"},
    {11288, "TOLVAN_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     "UDS"},
    {11289, "TOLVAN_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     "US"},
    {11290, "TOLVAN_REMOTEINVUSER", "The user name is either invalid or blank", ""},
    {11291, "TOLVAN_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'",
     "US"},
    {11292, "TOLVAN_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'",
     "US"},
    {11293, "TOLVAN_REMOTEINVDB", "The database name or directory is either invalid or blank", ""},
    {11294, "TOLVAN_REMOTENODB", "The database '%s' does not exist on the database server at '%s'",
     "DS"},
    {11295, "TOLVAN_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'",
     "DS"},
    {11296, "TOLVAN_REMOTEINVDBUSER", "The database user name is either invalid or blank", ""},
    {11297, "TOLVAN_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     "UDS"},
    {11298, "TOLVAN_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     "UDS"},
    {11299, "", "The procedure name is either invalid or blank", ""},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", "PS"},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", "PS"},
    {11302, "", "The procedure user name is either invalid or blank", ""},
    {11303, "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     "UPS"},
    {11304, "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     "UPS"},
    {11305, "", "The event name is either invalid or blank", ""},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", "ES"},
    {11307, "", "The event '%s' already exists on the database server at '%s'", "ES"},
    {11308, "TOLVAN_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'", "S"},
    {11309, "TOLVAN_IMPORTERROR", "An error occurred during the import into the table '%s' - %s",
     "TM"},
    {11310, "TOLVAN_EXPORTERROR", "An error occurred during the export from the table '%s' - %s",
     "TM"},
    {11312, "TOLVAN_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s", "TM"},
    {11313, "TOLVAN_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s", "TM"},
    {11314, "TOLVAN_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s",
     "TM"},
    {11949, "TOLVAN_SQLPARSE", "SQL parsing error - %s at line %u, column %u", "MLC"},
    {11950, "TOLVAN_SQLEXEC", "SQL execution error - %s", "M"},
    {12035, "TOLVAN_OLDVERSION", "The table '%s' is not the correct version", "T"},
    {12036, "TOLVAN_BADSIGNATURE", "The table or backup file '%s' is not valid", "T"},
    {12292, "TOLVAN_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'", "FIT"},
    {13060, "TOLVAN_TABLEEXISTS", "The table '%s' already exists", "T"},
    {15001, "TOLVAN_COMPRESS", "Error compressing data", ""},
    {15002, "TOLVAN_UNCOMPRESS", "Error uncompressing data", ""},
    {15878, "TOLVAN_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed", "T"},
};

// Serves two cases: a code that isn't in the table, and a code that is there with no pattern,
// namely 0 and 11284.
constexpr const char* kUnknownError = "An unknown error occurred";
// A message is handed on as a zero-terminated text of at most 254 characters.
constexpr size_t kMaxMessage = 254;

// The returned pointer refers into the constant table, so it stays valid for the whole run and the
// caller must not free it. nullptr means that the code is unknown, and both callers test for it
// before they read the entry.
const TErrorEntry* FindEntry(uint16_t code) {
  const auto* end = std::end(kErrors);
  // The search stops at the first entry whose code is not below the wanted one, which need not be
  // an exact hit. For 11311 it stops at 11312, for 1 at 8705, and for 65535 it runs through to the
  // end.
  const auto* at = std::lower_bound(std::begin(kErrors), end, code,
                                    [](const TErrorEntry& e, uint16_t c) { return e.Code < c; });
  // The end has to be ruled out before the code is read, since no entry lies there. The comparison
  // then rejects a near hit, such as 11312 when 11311 was asked for.
  return at != end && at->Code == code ? at : nullptr;
}

// Maps one letter of Args to its text. osErrorCode is passed separately because it comes from the
// argument of GetErrorMessage and not from the context. A new letter needs a case here and a
// mention in the comment above TErrorEntry.
std::string ArgumentText(char which, const TErrorContext& context, int32_t osErrorCode) {
  switch (which) {
    case 'S': return context.Server;
    case 'U': return context.User;
    case 'D': return context.Database;
    case 'T': return context.Table;
    case 'F': return context.Field;
    case 'I': return context.Index;
    case 'M': return context.Message;
    case 'P': return context.Procedure;
    case 'E': return context.Event;
    // The numbers are shown unsigned, as the 32-bit values they are.
    case 'O': return std::to_string(static_cast<uint32_t>(osErrorCode));
    // The conversion to unsigned shows a negative value as a large number instead of with a minus
    // sign: -1 would appear as 4294967295.
    case 'L': return std::to_string(static_cast<uint32_t>(context.Line));
    case 'C': return std::to_string(static_cast<uint32_t>(context.Column));
    // A letter without a case gives the empty text. The placeholder still disappears from the
    // message, so a mistyped letter in Args shows up as a gap and not as an error.
    default: return {};
  }
}

}  // namespace

// Fills the pattern by hand instead of handing it to a printf-style function, so the number and
// type of the arguments never have to match the conversions in the pattern. For code 9729 with
// Index "ByName" and Table "people", the letters "IT" give "Duplicate key found in the index
// 'ByName' of the table 'people'".
std::string GetErrorMessage(uint16_t code, const TErrorContext& context, int32_t osErrorCode) {
  const TErrorEntry* entry = FindEntry(code);
  // The null check on the entry must come first, because the second test reads through it. The
  // pattern test catches codes that have a name but no text.
  if (entry == nullptr || entry->Pattern == nullptr) return kUnknownError;
  std::string text;
  // Moves on by one letter for each placeholder filled, independently of the position in the
  // pattern.
  const char* args = entry->Args;
  for (const char* p = entry->Pattern; *p != '\0'; ++p) {
    // Reading p[1] stays within the text, because p[0] is a percent sign here and at worst the
    // terminating zero follows. Once the letters are used up, a further placeholder fails the last
    // test and is copied as it is written, so args never moves past its own end.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && *args != '\0') {
      // The inserted text goes straight to the result and is not scanned again, so a table name
      // that itself contains %s appears unchanged and uses up no letter.
      text += ArgumentText(*args++, context, osErrorCode);
      // Skips the s or u of the placeholder. The loop's own step only passes the percent sign, so
      // without this the letter would be left standing behind the inserted text.
      ++p;
    } else {
      text += *p;
    }
  }
  // The cut applies to the finished message, so a long name costs the words behind it. With a
  // table name of 300 characters, the text of code 10031 comes to 330 characters; the first 254
  // remain, which are 11 of fixed text and 243 of the name, and "is already in use" is lost.
  if (text.size() > kMaxMessage) text.resize(kMaxMessage);
  return text;
}

// An empty result has two meanings that a caller can't tell apart: the code is unknown, or it is
// one of 11299 to 11307. Code 0 does have a name, although it has no message.
std::string GetErrorName(uint16_t code) {
  const TErrorEntry* entry = FindEntry(code);
  // The name is copied into a new string, so the caller holds no pointer into the table.
  return entry == nullptr ? std::string() : std::string(entry->Name);
}

}  // namespace tolvan
