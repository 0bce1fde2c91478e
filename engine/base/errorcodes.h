// Numeric engine error codes. Every failure the engine raises carries one of
// these; errormessages.cpp holds the message text and symbolic name of each.
#pragma once

#include <cstdint>

namespace tolvan {

// Codes 11299 to 11307 have no public symbolic name (GetErrorName answers the
// empty text for them); the constant names are our own.
constexpr uint16_t TOLVAN_NONE = 0;
// The kErrors table in errormessages.cpp repeats these values as plain literals instead of using
// the constants, so the two are tied by number alone. Moving a constant to a value the table lacks
// makes GetErrorMessage answer "An unknown error occurred" and GetErrorName the empty text.
constexpr uint16_t TOLVAN_BOF = 8705;
constexpr uint16_t TOLVAN_EOF = 8706;
constexpr uint16_t TOLVAN_KEYORRECDELETED = 8708;
constexpr uint16_t TOLVAN_NOCURRREC = 8709;
constexpr uint16_t TOLVAN_RECNOTFOUND = 8710;
constexpr uint16_t TOLVAN_ENDOFBLOB = 8711;
constexpr uint16_t TOLVAN_HEADERCORRUPT = 8961;
constexpr uint16_t TOLVAN_FILECORRUPT = 8962;
constexpr uint16_t TOLVAN_MEMOCORRUPT = 8963;
constexpr uint16_t TOLVAN_INDEXCORRUPT = 8965;
constexpr uint16_t TOLVAN_READERR = 9217;
constexpr uint16_t TOLVAN_WRITEERR = 9218;
constexpr uint16_t TOLVAN_RECTOOBIG = 9477;
constexpr uint16_t TOLVAN_TABLEFULL = 9479;
// The message for this code is filled from the context's Database, while those of the size limits
// around it use Table. An error raised with only Table set therefore doesn't say which database is
// full.
constexpr uint16_t TOLVAN_DATABASEFULL = 9480;
constexpr uint16_t TOLVAN_INTERNALLIMIT = 9482;
constexpr uint16_t TOLVAN_INDEXLIMIT = 9487;
constexpr uint16_t TOLVAN_FLDLIMIT = 9492;
constexpr uint16_t TOLVAN_OPENBLOBLIMIT = 9494;
constexpr uint16_t TOLVAN_BLOBLIMIT = 9498;
constexpr uint16_t TOLVAN_KEYVIOL = 9729;
constexpr uint16_t TOLVAN_MINVALERR = 9730;
constexpr uint16_t TOLVAN_MAXVALERR = 9731;
constexpr uint16_t TOLVAN_REQDERR = 9732;
// The message speaks of a field number or name, but both travel in the context's Field text, so a
// caller that holds a number has to turn it into text first.
constexpr uint16_t TOLVAN_OUTOFRANGE = 9985;
constexpr uint16_t TOLVAN_PRIMARYKEYREDEFINE = 9993;
constexpr uint16_t TOLVAN_INVALIDBLOBOFFSET = 9998;
constexpr uint16_t TOLVAN_INVALIDFLDTYPE = 10000;
constexpr uint16_t TOLVAN_INVALIDVCHKSTRUCT = 10006;
constexpr uint16_t TOLVAN_INDEXNAMEREQUIRED = 10010;
constexpr uint16_t TOLVAN_INVALIDPASSWORD = 10015;
constexpr uint16_t TOLVAN_INVALIDINDEXNAME = 10022;
constexpr uint16_t TOLVAN_INVALIDIDXDESC = 10023;
constexpr uint16_t TOLVAN_INVALIDKEY = 10026;
constexpr uint16_t TOLVAN_INDEXEXISTS = 10027;
constexpr uint16_t TOLVAN_INVALIDBLOBLEN = 10029;
constexpr uint16_t TOLVAN_INVALIDBLOBHANDLE = 10030;
constexpr uint16_t TOLVAN_TABLEOPEN = 10031;
constexpr uint16_t TOLVAN_INVALIDFIELDNAME = 10038;
// The limit of 60 characters is spelled out inside the message text in kErrors, so a change of the
// limit has to be made there too.
constexpr uint16_t TOLVAN_TABLENAMETOOLONG = 10039;
constexpr uint16_t TOLVAN_NOSUCHFILTER = 10050;
constexpr uint16_t TOLVAN_INVALIDFILTER = 10051;
// Codes 10221 to 10224 concern the lock file of a database and fill their text from Database.
// 10225 to 10228 concern a table and use Table, and 10229 and 10230 go back to Database.
constexpr uint16_t TOLVAN_LOCKREADLOCK = 10221;
constexpr uint16_t TOLVAN_LOCKREADUNLOCK = 10222;
constexpr uint16_t TOLVAN_LOCKWRITELOCK = 10223;
constexpr uint16_t TOLVAN_LOCKWRITEUNLOCK = 10224;
constexpr uint16_t TOLVAN_READLOCK = 10225;
constexpr uint16_t TOLVAN_READUNLOCK = 10226;
constexpr uint16_t TOLVAN_WRITELOCK = 10227;
constexpr uint16_t TOLVAN_WRITEUNLOCK = 10228;
constexpr uint16_t TOLVAN_TRANSLOCK = 10229;
constexpr uint16_t TOLVAN_TRANSUNLOCK = 10230;
constexpr uint16_t TOLVAN_LOCKED = 10241;
constexpr uint16_t TOLVAN_UNLOCKFAILED = 10242;
constexpr uint16_t TOLVAN_NEEDEXCLACCESS = 10253;
constexpr uint16_t TOLVAN_RECLOCKFAILED = 10258;
constexpr uint16_t TOLVAN_NOTSUFFTABLERIGHTS = 10498;
constexpr uint16_t TOLVAN_NOTABLOB = 10753;
// Besides being raised itself, an operating system code can accompany another error: after
// SaveOSError(ENOENT), an error raised as TOLVAN_READERR answers this value from OSErrorCode().
constexpr uint16_t TOLVAN_OSENOENT = 11010;
constexpr uint16_t TOLVAN_OSEMFILE = 11012;
constexpr uint16_t TOLVAN_OSEACCES = 11013;
constexpr uint16_t TOLVAN_OSEBADF = 11014;
constexpr uint16_t TOLVAN_OSENOMEM = 11016;
constexpr uint16_t TOLVAN_OSENODEV = 11023;
constexpr uint16_t TOLVAN_OSENOTSAM = 11025;
// This code is also the fallback of GetErrorCode, which gives it for a std::runtime_error. Its
// message is the one place where the osErrorCode argument of GetErrorMessage is shown.
constexpr uint16_t TOLVAN_OSUNKNOWN = 11047;
constexpr uint16_t TOLVAN_REMOTECOMMLOST = 11276;
constexpr uint16_t TOLVAN_REMOTEENCRYPTREQ = 11277;
constexpr uint16_t TOLVAN_REMOTEUNKNOWN = 11279;
constexpr uint16_t TOLVAN_REMOTECONNECT = 11280;
constexpr uint16_t TOLVAN_REMOTENOLOGIN = 11281;
constexpr uint16_t TOLVAN_REMOTEMAXCONNECT = 11282;
constexpr uint16_t TOLVAN_REMOTEADDRESSBLOCK = 11283;
// This code has a symbolic name but no message of its own, like TOLVAN_NONE, so its text is the
// general unknown error.
constexpr uint16_t TOLVAN_REMOTECALLBACK = 11284;
constexpr uint16_t TOLVAN_REMOTECALLBACKERR = 11285;
constexpr uint16_t TOLVAN_REMOTEVERSION = 11286;
constexpr uint16_t TOLVAN_REMOTEINVLOGIN = 11287;
constexpr uint16_t TOLVAN_REMOTENOTAUTH = 11288;
constexpr uint16_t TOLVAN_REMOTENOTADMIN = 11289;
constexpr uint16_t TOLVAN_REMOTEINVUSER = 11290;
constexpr uint16_t TOLVAN_REMOTENOUSER = 11291;
constexpr uint16_t TOLVAN_REMOTEDUPUSER = 11292;
constexpr uint16_t TOLVAN_REMOTEINVDB = 11293;
constexpr uint16_t TOLVAN_REMOTENODB = 11294;
constexpr uint16_t TOLVAN_REMOTEDUPDB = 11295;
constexpr uint16_t TOLVAN_REMOTEINVDBUSER = 11296;
constexpr uint16_t TOLVAN_REMOTENODBUSER = 11297;
constexpr uint16_t TOLVAN_REMOTEDUPDBUSER = 11298;
constexpr uint16_t TOLVAN_REMOTEINVPROC = 11299;      // no public name
constexpr uint16_t TOLVAN_REMOTENOPROC = 11300;       // no public name
constexpr uint16_t TOLVAN_REMOTEDUPPROC = 11301;      // no public name
constexpr uint16_t TOLVAN_REMOTEINVPROCUSER = 11302;  // no public name
constexpr uint16_t TOLVAN_REMOTENOPROCUSER = 11303;   // no public name
constexpr uint16_t TOLVAN_REMOTEDUPPROCUSER = 11304;  // no public name
constexpr uint16_t TOLVAN_REMOTEINVEVENT = 11305;     // no public name
constexpr uint16_t TOLVAN_REMOTENOEVENT = 11306;      // no public name
constexpr uint16_t TOLVAN_REMOTEDUPEVENT = 11307;     // no public name
constexpr uint16_t TOLVAN_REMOTEINVREQUEST = 11308;
constexpr uint16_t TOLVAN_IMPORTERROR = 11309;
constexpr uint16_t TOLVAN_EXPORTERROR = 11310;
// The value 11311 just before this one is unassigned, and a test case expects it to be unknown.
// Giving it a meaning means changing that case as well.
constexpr uint16_t TOLVAN_LOADSTREAMERROR = 11312;
constexpr uint16_t TOLVAN_SAVESTREAMERROR = 11313;
constexpr uint16_t TOLVAN_TRIGGERERROR = 11314;
// The message takes Message, Line and Column and names no table. TOLVAN_SQLEXEC takes Message
// alone, so a position set for it isn't shown.
constexpr uint16_t TOLVAN_SQLPARSE = 11949;
constexpr uint16_t TOLVAN_SQLEXEC = 11950;
constexpr uint16_t TOLVAN_OLDVERSION = 12035;
constexpr uint16_t TOLVAN_BADSIGNATURE = 12036;
constexpr uint16_t TOLVAN_SEARCHCOLREQD = 12292;
constexpr uint16_t TOLVAN_TABLEEXISTS = 13060;
// This message and the next have no placeholders, so nothing set in the context reaches their
// text.
constexpr uint16_t TOLVAN_COMPRESS = 15001;
constexpr uint16_t TOLVAN_UNCOMPRESS = 15002;
constexpr uint16_t TOLVAN_CANNOTLOADLDDRV = 15878;

}  // namespace tolvan
