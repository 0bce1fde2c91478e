/*
 * Tests the message table together with the raising of engine errors. A list of expected names and
 * messages is run through both lookup functions with a context whose items all differ. The other
 * tests raise an error and look at what the caught exception carries: its code, its texts, its
 * context and the operating system or socket error saved beforehand. Saved errors are state that
 * outlives a single call, so those tests depend on the order of saving and raising, and one of
 * them uses a second thread to show that this state is kept per thread.
 */
#include "engine/base/errormessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "engine/base/os.h"

namespace tolvan {
namespace {

// One expected result. The cases hold complete messages written out by hand, not patterns, so a
// change to any text in kErrors has to be repeated here. The four cases at the end of the list
// cover codes that don't exist: one far below the first real code after 0, one just below it, one
// in a gap and the highest possible value.
struct TMessageCase {
  // The cases give the number itself instead of the constant, so they check the table's numbers
  // without relying on errorcodes.h.
  uint16_t Code;
  // Empty both for unknown codes and for 11299 to 11307, which do have a message; for those the
  // two expectations differ.
  const char* Name;
  const char* Message;
};

// Every known code and a few unknown ones, with a context whose texts all
// differ, so a placeholder filled from the wrong item shows.
const TMessageCase kCases[] = {
    {0, "TOLVAN_NONE", "An unknown error occurred"},
    {8705, "TOLVAN_BOF", "Beginning of table 'Tbl' unexpectedly encountered"},
    {8706, "TOLVAN_EOF", "End of table 'Tbl' unexpectedly encountered"},
    {8708, "TOLVAN_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'Tbl'"},
    {8709, "TOLVAN_NOCURRREC", "No current record in the table 'Tbl'"},
    {8710, "TOLVAN_RECNOTFOUND", "Record not found in the table 'Tbl'"},
    {8711, "TOLVAN_ENDOFBLOB", "End of BLOB field in the table 'Tbl' reached prematurely"},
    {8961, "TOLVAN_HEADERCORRUPT", "Header information corrupt in the table 'Tbl'"},
    {8962, "TOLVAN_FILECORRUPT", "Data record buffers corrupt in the table 'Tbl'"},
    {8963, "TOLVAN_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'Tbl'"},
    {8965, "TOLVAN_INDEXCORRUPT", "Index page buffers corrupt in the table 'Tbl'"},
    {9217, "TOLVAN_READERR", "Error reading from the table or backup file 'Tbl'"},
    {9218, "TOLVAN_WRITEERR", "Error writing to the table or backup file 'Tbl'"},
    {9477, "TOLVAN_RECTOOBIG", "Maximum record size exceeded in the table 'Tbl'"},
    {9479, "TOLVAN_TABLEFULL", "The table 'Tbl' is full and cannot contain any more data"},
    {9480, "TOLVAN_DATABASEFULL", "The database 'Db' is full and cannot contain any more tables"},
    {9482, "TOLVAN_INTERNALLIMIT", "Too many filters defined for the table 'Tbl'"},
    {9487, "TOLVAN_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table 'Tbl'"},
    {9492, "TOLVAN_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table 'Tbl'"},
    {9494, "TOLVAN_OPENBLOBLIMIT", "Too many BLOBs opened in the table 'Tbl'"},
    {9498, "TOLVAN_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table 'Tbl'"},
    {9729, "TOLVAN_KEYVIOL", "Duplicate key found in the index 'Idx' of the table 'Tbl'"},
    {9730, "TOLVAN_MINVALERR",
     "The value for the field 'Fld' in the table 'Tbl' is below the minimum allowable value"},
    {9731, "TOLVAN_MAXVALERR",
     "The value for the field 'Fld' in the table 'Tbl' is above the maximum allowable value"},
    {9732, "TOLVAN_REQDERR", "A value must be provided for the field 'Fld' in the table 'Tbl'"},
    {9985, "TOLVAN_OUTOFRANGE", "Invalid field number or name 'Fld' specified for the table 'Tbl'"},
    {9993, "TOLVAN_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table 'Tbl' and cannot be added again"},
    {9998, "TOLVAN_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table 'Tbl' specified"},
    {10000, "TOLVAN_INVALIDFLDTYPE",
     "Invalid field definition specified for the field 'Fld' in the table 'Tbl'"},
    {10006, "TOLVAN_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field 'Fld' in the table "
     "'Tbl'"},
    {10010, "TOLVAN_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table 'Tbl'"},
    {10015, "TOLVAN_INVALIDPASSWORD", "Password provided for the table 'Tbl' is invalid"},
    {10022, "TOLVAN_INVALIDINDEXNAME",
     "Invalid secondary index name 'Idx' specified for the table 'Tbl'"},
    {10023, "TOLVAN_INVALIDIDXDESC",
     "Invalid field number 'Fld' specified in the index 'Idx' for the table 'Tbl'"},
    {10026, "TOLVAN_INVALIDKEY",
     "Invalid key size specified in the index 'Idx' for the table 'Tbl'"},
    {10027, "TOLVAN_INDEXEXISTS", "The secondary index 'Idx' already exists for the table 'Tbl'"},
    {10029, "TOLVAN_INVALIDBLOBLEN", "Invalid BLOB length in the table 'Tbl'"},
    {10030, "TOLVAN_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table 'Tbl' specified"},
    {10031, "TOLVAN_TABLEOPEN", "The table 'Tbl' is already in use"},
    {10038, "TOLVAN_INVALIDFIELDNAME",
     "Invalid or duplicate field name 'Fld' specified for the table 'Tbl'"},
    {10039, "TOLVAN_TABLENAMETOOLONG", "The table name is longer than 60 characters: 'Tbl'"},
    {10050, "TOLVAN_NOSUCHFILTER", "Invalid filter handle specified for the table 'Tbl'"},
    {10051, "TOLVAN_INVALIDFILTER", "Filter error for the table 'Tbl' - Msg at line 7, column 9"},
    {10221, "TOLVAN_LOCKREADLOCK", "Cannot read lock the lock file for the database 'Db'"},
    {10222, "TOLVAN_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database 'Db'"},
    {10223, "TOLVAN_LOCKWRITELOCK", "Cannot write lock the lock file for the database 'Db'"},
    {10224, "TOLVAN_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database 'Db'"},
    {10225, "TOLVAN_READLOCK", "Cannot read lock the table 'Tbl'"},
    {10226, "TOLVAN_READUNLOCK", "Cannot read unlock the table 'Tbl'"},
    {10227, "TOLVAN_WRITELOCK", "Cannot write lock the table 'Tbl'"},
    {10228, "TOLVAN_WRITEUNLOCK", "Cannot write unlock the table 'Tbl'"},
    {10229, "TOLVAN_TRANSLOCK", "Transaction cannot lock the database 'Db'"},
    {10230, "TOLVAN_TRANSUNLOCK", "Transaction cannot unlock the database 'Db'"},
    {10241, "TOLVAN_LOCKED", "Cannot lock the table 'Tbl'"},
    {10242, "TOLVAN_UNLOCKFAILED", "Cannot unlock the table or record in the table 'Tbl'"},
    {10253, "TOLVAN_NEEDEXCLACCESS", "The table 'Tbl' must be opened exclusively"},
    {10258, "TOLVAN_RECLOCKFAILED", "Cannot lock record in the table 'Tbl'"},
    {10498, "TOLVAN_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table 'Tbl', a password is required"},
    {10753, "TOLVAN_NOTABLOB", "Invalid BLOB field 'Fld' specified for the table 'Tbl'"},
    {11010, "TOLVAN_OSENOENT", "Table or backup file 'Tbl' does not exist"},
    {11012, "TOLVAN_OSEMFILE",
     "Too many operating system files open while attempting to open the table 'Tbl'"},
    {11013, "TOLVAN_OSEACCES", "Access denied to table or backup file 'Tbl'"},
    {11014, "TOLVAN_OSEBADF", "Invalid operating system file handle for the table 'Tbl'"},
    {11016, "TOLVAN_OSENOMEM",
     "There is insufficient operating system memory available for the current operation"},
    {11023, "TOLVAN_OSENODEV",
     "Access denied to logical operating system device for the table 'Tbl'"},
    {11025, "TOLVAN_OSENOTSAM", "The table or backup file 'Tbl' has been moved"},
    {11047, "TOLVAN_OSUNKNOWN",
     "An unknown operating system error 11047 occurred with the table or backup file 'Tbl'"},
    {11276, "TOLVAN_REMOTECOMMLOST",
     "The connection to the database server at 'Srv' has been lost"},
    {11277, "TOLVAN_REMOTEENCRYPTREQ",
     "The database server at 'Srv' requires an encrypted connection"},
    {11279, "TOLVAN_REMOTEUNKNOWN",
     "An unknown error ('Msg') occurred with the connection to the database server at 'Srv', "
     "please check the server log"},
    {11280, "TOLVAN_REMOTECONNECT",
     "A connection to the database server at 'Srv' cannot be established"},
    {11281, "TOLVAN_REMOTENOLOGIN",
     "A connection to the database server at 'Srv' cannot be established, the server is not "
     "accepting new logins"},
    {11282, "TOLVAN_REMOTEMAXCONNECT",
     "A connection to the database server at 'Srv' cannot be established, the maximum number of "
     "server or user connections has been reached"},
    {11283, "TOLVAN_REMOTEADDRESSBLOCK",
     "A connection to the database server at 'Srv' cannot be established, the client address is "
     "blocked"},
    {11284, "TOLVAN_REMOTECALLBACK", "An unknown error occurred"},
    {11285, "TOLVAN_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at 'Srv'"},
    {11286, "TOLVAN_REMOTEVERSION",
     "A call to the database server at 'Srv' failed, the client engine version does not match the "
     "server"},
    {11287, "TOLVAN_REMOTEINVLOGIN",
     "A connection to the database server at 'Srv' cannot be established, the login information "
     "provided is invalid"},
    {11288, "TOLVAN_REMOTENOTAUTH",
     "The user 'Usr' is not authorized to perform this operation with the database 'Db' on the "
     "database server at 'Srv'"},
    {11289, "TOLVAN_REMOTENOTADMIN",
     "The user 'Usr' is not authorized to perform administration functions on the database server "
     "at 'Srv'"},
    {11290, "TOLVAN_REMOTEINVUSER", "The user name is either invalid or blank"},
    {11291, "TOLVAN_REMOTENOUSER", "The user 'Usr' does not exist on the database server at 'Srv'"},
    {11292, "TOLVAN_REMOTEDUPUSER",
     "The user 'Usr' already exists on the database server at 'Srv'"},
    {11293, "TOLVAN_REMOTEINVDB", "The database name or directory is either invalid or blank"},
    {11294, "TOLVAN_REMOTENODB",
     "The database 'Db' does not exist on the database server at 'Srv'"},
    {11295, "TOLVAN_REMOTEDUPDB",
     "The database 'Db' already exists on the database server at 'Srv'"},
    {11296, "TOLVAN_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
    {11297, "TOLVAN_REMOTENODBUSER",
     "The database user 'Usr' does not exist for the database 'Db' on the database server at "
     "'Srv'"},
    {11298, "TOLVAN_REMOTEDUPDBUSER",
     "The database user 'Usr' already exists for the database 'Db' on the database server at "
     "'Srv'"},
    {11299, "", "The procedure name is either invalid or blank"},
    {11300, "", "The procedure 'Proc' does not exist on the database server at 'Srv'"},
    {11301, "", "The procedure 'Proc' already exists on the database server at 'Srv'"},
    {11302, "", "The procedure user name is either invalid or blank"},
    {11303, "",
     "The procedure user 'Usr' does not exist for the database 'Proc' on the database server at "
     "'Srv'"},
    {11304, "",
     "The procedure user 'Usr' already exists for the database 'Proc' on the database server at "
     "'Srv'"},
    {11305, "", "The event name is either invalid or blank"},
    {11306, "", "The event 'Evt' does not exist on the database server at 'Srv'"},
    {11307, "", "The event 'Evt' already exists on the database server at 'Srv'"},
    {11308, "TOLVAN_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at 'Srv'"},
    {11309, "TOLVAN_IMPORTERROR", "An error occurred during the import into the table 'Tbl' - Msg"},
    {11310, "TOLVAN_EXPORTERROR", "An error occurred during the export from the table 'Tbl' - Msg"},
    {11312, "TOLVAN_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table 'Tbl' - Msg"},
    {11313, "TOLVAN_SAVESTREAMERROR",
     "An error occurred during the saving of the table 'Tbl' to a stream - Msg"},
    {11314, "TOLVAN_TRIGGERERROR", "An error occurred during a trigger on the table 'Tbl' - Msg"},
    {11949, "TOLVAN_SQLPARSE", "SQL parsing error - Msg at line 7, column 9"},
    {11950, "TOLVAN_SQLEXEC", "SQL execution error - Msg"},
    {12035, "TOLVAN_OLDVERSION", "The table 'Tbl' is not the correct version"},
    {12036, "TOLVAN_BADSIGNATURE", "The table or backup file 'Tbl' is not valid"},
    {12292, "TOLVAN_SEARCHCOLREQD",
     "Invalid field 'Fld' specified for the index 'Idx' in the table 'Tbl'"},
    {13060, "TOLVAN_TABLEEXISTS", "The table 'Tbl' already exists"},
    {15001, "TOLVAN_COMPRESS", "Error compressing data"},
    {15002, "TOLVAN_UNCOMPRESS", "Error uncompressing data"},
    {15878, "TOLVAN_CANNOTLOADLDDRV",
     "The locale support for the table 'Tbl' is not available or installed"},
    {1, "", "An unknown error occurred"},
    {8704, "", "An unknown error occurred"},
    {11311, "", "An unknown error occurred"},
    {65535, "", "An unknown error occurred"},
};

// Each item gets a value that no other item has, so a wrong letter in an Args string changes the
// message and fails the case. A new context item that messages can show needs its own distinct
// value here.
TErrorContext DistinctContext() {
  TErrorContext c;
  c.Server = "Srv";
  c.User = "Usr";
  c.Database = "Db";
  c.Table = "Tbl";
  c.Field = "Fld";
  c.Index = "Idx";
  c.Message = "Msg";
  c.Procedure = "Proc";
  c.Event = "Evt";
  c.Line = 7;
  c.Column = 9;
  return c;
}

// Runs over the whole list in one test. A code added to kErrors isn't covered until it also gets a
// case, because the loop follows kCases and not the table.
TEST(ErrorMessages, EveryCodeHasItsNameAndMessage) {
  const TErrorContext context = DistinctContext();
  for (const TMessageCase& c : kCases) {
    // EXPECT_EQ compares the contents here, since one side is a std::string. A mismatch doesn't
    // end the loop, and the code printed with it tells which case failed.
    EXPECT_EQ(GetErrorName(c.Code), c.Name) << c.Code;
    // The third argument matters for code 11047 alone, whose text then reads "operating system
    // error 11047". In the other cases it must leave no trace in the message.
    EXPECT_EQ(GetErrorMessage(c.Code, context, TOLVAN_OSUNKNOWN), c.Message) << c.Code;
  }
}

// Covers the cut made by GetErrorMessage itself. No error is raised here, so the separate limit on
// context texts, tested further down, plays no part.
TEST(ErrorMessages, LongContextIsCutTo254Characters) {
  TErrorContext context;
  // The name alone is already longer than the limit. With the 30 fixed characters of this message
  // the full text would have 330.
  context.Table = std::string(300, 'x');
  EXPECT_EQ(GetErrorMessage(TOLVAN_TABLEOPEN, context).size(), 254u);
}

// Follows one error from RaiseError to the catch block and checks each way of reading it: the
// separate accessors, the combined what() text and GetErrorCode.
TEST(RaiseError, ExceptionCarriesCodeContextAndFullMessage) {
  TErrorContext context;
  // The index is set before the table, as the message names them, but only the letters "IT" of the
  // entry decide the order in the text.
  context.Index = "ByName";
  context.Table = "people";
  try {
    RaiseError(TOLVAN_KEYVIOL, context);
    // Reached only if RaiseError returns instead of throwing. Without it the test would pass with
    // none of the expectations checked.
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    // Written as a number, so the test also pins the value of TOLVAN_KEYVIOL.
    EXPECT_EQ(e.ErrorCode(), 9729);
    // This is the text without the prefix; what() below adds the product name and the code in
    // front of the same sentence.
    EXPECT_EQ(e.ErrorMessage(), "Duplicate key found in the index 'ByName' of the table 'people'");
    // what() returns a plain character pointer, so the comparison has to be the one for C strings.
    // EXPECT_EQ would compare the two addresses.
    EXPECT_STREQ(e.what(),
                 "TOLVAN Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
                 "table 'people'");
    // The context travels with the exception, so a handler can read single items without taking
    // the message apart.
    EXPECT_EQ(e.Context().Index, "ByName");
    // For an engine error GetErrorCode gives the error's own code. The last test of the file
    // covers the other branch.
    EXPECT_EQ(GetErrorCode(e), 9729);
  }
}

// The limit for a context text is 255 characters, one more than the 254 for a finished message.
// The two cuts are separate: this one shortens the stored item, the other the text built from it.
TEST(RaiseError, ContextTextsAreCutTo255Characters) {
  TErrorContext context;
  // 400 characters are well above the limit, so a stored size of 255 can only come from the cut.
  context.Database = std::string(400, 'd');
  try {
    RaiseError(TOLVAN_DATABASEFULL, context);
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.Context().Database.size(), 255u);
  }
}

// A saved operating system error belongs to the next error raised and to that one only. If it
// stayed behind, a later unrelated failure would report a cause that isn't its own.
TEST(RaiseError, SavedOSErrorIsReportedOnceThenCleared) {
  // The error has to be saved before the raise, since RaiseError picks up what is stored at that
  // moment.
  SaveOSError(ENOENT);
  try {
    RaiseError(TOLVAN_READERR);
  } catch (const ETOLVANEngineError& e) {
    // The same cause is kept in two forms: the engine's own code, here 11010, and the system's
    // number, which the next line checks.
    EXPECT_EQ(e.OSErrorCode(), TOLVAN_OSENOENT);
    EXPECT_EQ(e.NativeOSError(), ENOENT);
  }
  // Raises the same code again with nothing saved in between. The first raise must have emptied
  // the stored value, so only a zero is correct here.
  try {
    RaiseError(TOLVAN_READERR);
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.OSErrorCode(), 0);
  }
}

// The two errors are saved on the main thread, and a second thread raises first. With storage
// shared by all threads, that raise would report the errors of the main thread and could also
// clear them before their owner raises.
TEST(RaiseError, SavedErrorsBelongToTheirThread) {
  SaveOSError(EACCES);
  // The socket error has its own place beside the operating system error. Both are set here, and
  // the final expectations want both back from a single exception.
  SetSavedSocketError(10054);
  // The lambda catches the engine error itself, because an exception that leaves a thread's
  // function ends the whole program.
  std::thread other([] {
    try {
      RaiseError(TOLVAN_WRITEERR);
    } catch (const ETOLVANEngineError& e) {
      // Both values must be zero here, although they are still waiting on the main thread.
      EXPECT_EQ(e.OSErrorCode(), 0);
      EXPECT_EQ(e.SocketErrorCode(), 0);
    }
  });
  // Joining here makes the order certain: the other thread has finished its raise before the main
  // thread starts its own. It is also required before the std::thread object goes away, since
  // destroying one that is still joinable ends the program.
  other.join();
  try {
    RaiseError(TOLVAN_WRITEERR);
  } catch (const ETOLVANEngineError& e) {
    // The values saved before the thread was started are still there, so the raise on the other
    // thread has neither used nor cleared them.
    EXPECT_EQ(e.OSErrorCode(), TOLVAN_OSEACCES);
    EXPECT_EQ(e.SocketErrorCode(), 10054);
  }
}

// For an error raised as TOLVAN_OSUNKNOWN, the engine's message can't tell what went wrong in the
// system. The test shows where the detail is kept instead.
TEST(RaiseError, UnknownOSErrorKeepsTheSystemText) {
  // EIO stands for a system error that ends up as the general code 11047, unlike ENOENT and EACCES
  // in the tests above, which have engine codes of their own.
  SaveOSError(EIO);
  TErrorContext context;
  context.Table = "pay";
  try {
    RaiseError(TOLVAN_OSUNKNOWN, context);
  } catch (const ETOLVANEngineError& e) {
    // The number in the text is the engine's code 11047 and not the value of EIO. The system's own
    // number has to be read from NativeOSError().
    EXPECT_EQ(
        e.ErrorMessage(),
        "An unknown operating system error 11047 occurred with the table or backup file 'pay'");
    // The test sets no Message, so this text was filled in on the way. The message of code 11047
    // uses only the letters "OT" and doesn't show it, which leaves the context as the place to
    // read it. The expected text is asked from the system category because its wording differs
    // between platforms.
    EXPECT_EQ(e.Context().Message, std::system_category().message(EIO));
    EXPECT_EQ(e.NativeOSError(), EIO);
  }
}

// GetErrorCode accepts any standard exception, so a handler can use it without first finding out
// whether the engine raised the error.
TEST(GetErrorCode, OtherExceptionsAreUnknownOSErrors) {
  // The text of the exception plays no part in the result; what counts is that it isn't an engine
  // error.
  EXPECT_EQ(GetErrorCode(std::runtime_error("x")), TOLVAN_OSUNKNOWN);
}

}  // namespace
}  // namespace tolvan
