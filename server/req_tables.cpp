// Table maintenance requests: a closed table's header, existence and size,
// creating, emptying, deleting, renaming, repairing, optimizing and copying
// tables, text import and export (files inside the database's folder),
// stream images and indexes. The operations that need the table alone open
// it exclusively.
#include <array>
#include <string>
#include <vector>

#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/datafile.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/rawchain.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/streamimage.h"
#include "engine/tables/tabledefinition.h"
#include "server/configuration.h"
#include "server/confinedpath.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

// The text index has a fixed slot of its own and its descriptor comes last in a definition, after
// the primary and secondary ones.
constexpr uint8_t kTextIndexSlot = 31;
// Clients from this version on send a stream mode, and when loading an errors flag too. For older
// ones the mode is 0 and neither item may be read.
constexpr int64_t kStreamModeVersion = 41700;
// Clients from this version on send the data-lost flag when they add an index; for older ones it
// counts as clear.
constexpr int64_t kDataLostVersion = 42500;
// Stop words are texts of their own: the payload bounds their count.
constexpr uint32_t kMaxStopWords = 1u << 20;

// Sets the table name and makes the cursor exclusive and writable, as the
// operations on a whole table need. A name leading out of the database's
// folder is refused before its header is read.
void PrepareExclusive(TDataRequest& r, TDataCursor& cursor, const std::string& table) {
  r.Objects.DatabaseOf(cursor).CheckNameInFolder(table);
  // A busy cursor is refused here, before its filters are dropped and its table is closed, so the
  // refusal changes nothing.
  r.Objects.CheckNotBusy(&cursor);
  // The client's filters belong to the table that is about to be closed. They go first, so that no
  // filter handle outlasts it.
  r.Objects.ForgetFilters(cursor);
  cursor.Close();
  cursor.SetTableName(table);
  // These two are set while the cursor is closed, so they hold for the next open. Nothing here
  // sets them back after the operation.
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
}

TFieldDescriptor ReadFieldDescriptor(TDataRequest& r) {
  std::array<uint8_t, FieldDescriptorSize> bytes{};
  // A descriptor has a fixed size, so exactly that many bytes are asked for before anything is
  // decoded.
  r.Items.ReadExact(bytes.data(), bytes.size());
  return DecodeFieldDescriptor(bytes.data());
}

TIndexDescriptor ReadIndexDescriptor(TDataRequest& r) {
  std::array<uint8_t, IndexDescriptorSize> bytes{};
  r.Items.ReadExact(bytes.data(), bytes.size());
  return DecodeIndexDescriptor(bytes.data());
}

// The flags that only the altering form of a definition carries.
struct TAlterFlags {
  // Passed on to the cursor's AlterTable; the other two flags decide which handlers are installed
  // before it runs.
  bool NoBackup = false;
  bool Progress = false;
  bool DataLost = false;
};

// The definition items after the name: the creating form has the
// temporary-table flag first and the replace flag; the altering form has
// neither, but the no-backup, progress and data-lost flags.
bool ReadDefinition(TDataRequest& r, TTableDefinition& definition, TTextIndexParams& text,
                    bool& temporary, bool& replace, TAlterFlags* alter = nullptr) {
  // In the altering form the short circuit reads no item and leaves the flag false. Reading one
  // there would shift every item after it.
  temporary = !alter && r.ReadFlag();
  definition.LocaleID = r.Items.ReadU32();
  definition.UserMajorVersion = r.Items.ReadU16();
  definition.UserMinorVersion = r.Items.ReadU16();
  definition.Encrypted = r.ReadFlag();
  definition.Password = r.Items.ReadShortText();
  definition.Description = r.Items.ReadShortText();
  definition.IndexPageSize = r.Items.ReadU32();
  definition.BlobBlockSize = r.Items.ReadU32();
  // The number is signed on the server's side: 0xFFFFFFFF arrives as -1.
  definition.LastAutoInc = static_cast<int32_t>(r.Items.ReadU32());
  // Stop words: -1 keeps the engine's defaults; a count (0 too) gives them.
  TReplyReader peek = r.Items;
  // The look ahead works on a copy of the reader, so r.Items has not moved yet. Either branch
  // below then reads the same item itself, as the -1 or as the count. A count of 0 makes this true
  // with an empty list.
  const bool wordsGiven = static_cast<int32_t>(peek.ReadU32()) != -1;
  if (!wordsGiven) {
    r.Items.ReadU32();
  } else {
    text.StopWords = r.ReadTexts(r.ReadCount(0, kMaxStopWords));
  }
  text.SpaceChars = CharsToCharSet(r.Items.ReadShortText());
  text.IncludeChars = CharsToCharSet(r.Items.ReadShortText());
  // One form carries three flags here and the other one, so replace stays as the caller set it
  // when altering.
  if (alter) {
    alter->NoBackup = r.ReadFlag();
    alter->Progress = r.ReadFlag();
    alter->DataLost = r.ReadFlag();
  } else {
    replace = r.ReadFlag();
  }
  const uint16_t fields = r.Items.ReadU16();
  // The count comes from the client, so it is checked before room is reserved for it.
  if (fields > MaxTableFields) RaiseError(TOLVAN_OUTOFRANGE);
  definition.Fields.reserve(fields);
  for (uint16_t i = 0; i < fields; ++i) definition.Fields.push_back(ReadFieldDescriptor(r));
  definition.IndexCount = r.Items.ReadByte();
  // The loop below uses the count as an index into Indexes, so it must be within the limit first.
  if (definition.IndexCount > MaxSecondaryIndexes) RaiseError(TOLVAN_OUTOFRANGE);
  // Slot 0 is the primary index and is not counted, hence the <=. An IndexCount of 2 reads three
  // descriptors, for slots 0, 1 and 2, and the text index follows.
  for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot)
    definition.Indexes[slot] = ReadIndexDescriptor(r);
  definition.Indexes[kTextIndexSlot] = ReadIndexDescriptor(r);
  // Tells the caller whether the client sent a word count. The list alone cannot, as it is empty
  // both for -1 and for a count of 0.
  return wordsGiven;
}

void GetDataHeader(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  const std::string table = r.Items.ReadShortText();
  // The name is checked before the cursor is touched, so a refused name leaves its open table and
  // its filters alone.
  r.Objects.DatabaseOf(cursor).CheckNameInFolder(table);
  r.Objects.CheckNotBusy(&cursor);
  r.Objects.ForgetFilters(cursor);
  if (cursor.IsOpen()) cursor.Close();
  cursor.SetTableName(table);
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  // The header is read from the closed table named just above. The password comes back in a local
  // variable that is not written to the reply.
  cursor.GetDataHeader(header, password, 0);
  const std::string description = cursor.GetTableDescription();
  r.Begin();
  r.Reply.WriteItem(header.data(), header.size());
  // The description is cut to 255 bytes, the most that a short text can hold.
  r.Reply.WriteText(description.substr(0, 255));
}

void TableExists(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  // Asks the database itself and needs no cursor, so whatever the session has open is left alone.
  const bool exists = database.TableExists(r.Items.ReadShortText(), false);
  r.Begin();
  r.Reply.WriteByte(exists ? 1 : 0);
}

void TableSize(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // As in the other handlers, the work comes before Begin: the reply is started once the operation
  // has succeeded.
  const int64_t size = cursor.GetTableSize();
  r.Begin();
  r.Reply.WriteI64(size);
}

void CreateTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // The right is checked first, then the whole definition is read, and the cursor is closed last.
  // A refused user or a malformed request therefore leaves the cursor's table open as it was.
  r.CheckRight(r.Objects.DatabaseOf(cursor), drCreate);
  const std::string table = r.Items.ReadShortText();
  TTableDefinition definition;
  TTextIndexParams text;
  bool temporary = false;
  bool replace = false;
  const bool wordsGiven = ReadDefinition(r, definition, text, temporary, replace);
  PrepareExclusive(r, cursor, table);
  // Set after the cursor was closed and before the table is made, as CreateTable is given no such
  // flag.
  cursor.Temporary = temporary;
  cursor.CreateTable(std::move(definition), text, replace);
  if (wordsGiven && text.StopWords.empty()) {
    // The engine takes an empty list for its default stop words; a count
    // of 0 asks for none.
    cursor.Open();
    // The cursor's own space and include characters are handed back unchanged, so this replaces
    // the stop words alone. The write after it stores them before the table is closed.
    cursor.SetTextIndexParams(&text.StopWords, cursor.GetTextIndexSpaceChars(),
                              cursor.GetTextIndexIncludeChars());
    cursor.WriteTextIndexParams();
    cursor.Close();
  }
  r.Begin();
}

void AlterTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drAlter);
  const std::string table = r.Items.ReadShortText();
  TTableDefinition definition;
  TTextIndexParams text;
  bool temporary = false;
  bool replace = false;
  TAlterFlags flags;
  // The flags argument selects the altering form: temporary comes back false, and replace is not
  // read.
  ReadDefinition(r, definition, text, temporary, replace, &flags);
  PrepareExclusive(r, cursor, table);
  // A clear flag leaves what an earlier request installed.
  if (flags.Progress) cursor.SetProgressHandler(r.ProgressCallback());
  if (flags.DataLost) cursor.SetDataLostHandler(r.CursorDataLostCallback());
  cursor.AlterTable(std::move(definition), &text, flags.NoBackup);
  r.Begin();
}

void UpgradeTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drMaintain);
  const std::string table = r.Items.ReadShortText();
  // Both flags are read before the cursor is closed, but the handlers they ask for are installed
  // after it, right before the upgrade. A clear flag leaves an earlier handler in place.
  const bool steps = r.ReadFlag();
  const bool log = r.ReadFlag();
  PrepareExclusive(r, cursor, table);
  if (steps) cursor.SetStepProgressHandler(r.StepCallback());
  if (log) cursor.SetLogHandler(r.LogCallback());
  cursor.UpgradeTable();
  r.Begin();
}

void EmptyTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // Emptying removes rows and keeps the table, so it takes the delete right and not the drop
  // right.
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDelete);
  // The request names no table: the cursor's current one is emptied without being closed, which is
  // why its state goes back to the client.
  cursor.EmptyTable();
  r.Begin();
  r.WriteCursorState(cursor);
}

void DeleteTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDrop);
  // The name is an argument, so it is read before the cursor is closed.
  PrepareExclusive(r, cursor, r.Items.ReadShortText());
  cursor.DeleteTable();
  r.Begin();
}

void RenameTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drRename);
  const std::string table = r.Items.ReadShortText();
  // Both names are read before the cursor is closed, so a request cut short after the first
  // changes nothing.
  const std::string newName = r.Items.ReadShortText();
  PrepareExclusive(r, cursor, table);
  cursor.RenameTable(newName);
  r.Begin();
}

void RepairTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // Verifying and repairing share this handler, so a mere check needs the maintenance right too.
  r.CheckRight(r.Objects.DatabaseOf(cursor), drMaintain);
  const std::string table = r.Items.ReadShortText();
  const bool verifyOnly = r.ReadFlag();
  const bool blobStamps = r.ReadFlag();
  const bool steps = r.ReadFlag();
  const bool log = r.ReadFlag();
  const bool rebuild = r.ReadFlag();
  PrepareExclusive(r, cursor, table);
  if (steps) cursor.SetStepProgressHandler(r.StepCallback());
  if (log) cursor.SetLogHandler(r.LogCallback());
  // The result goes to the client as a byte: false is an answer here and not an error. The third
  // argument is fixed and does not come from the client.
  const bool done = cursor.RepairTable(verifyOnly, blobStamps, false, rebuild);
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
}

void OptimizeTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drMaintain);
  const std::string table = r.Items.ReadShortText();
  const std::string index = r.Items.ReadShortText();
  const bool noBackup = r.ReadFlag();
  const bool progress = r.ReadFlag();
  PrepareExclusive(r, cursor, table);
  // Installed after the cursor was prepared and before the work starts; a clear flag leaves the
  // handler of an earlier request.
  if (progress) cursor.SetProgressHandler(r.ProgressCallback());
  cursor.OptimizeTable(index, noBackup, false);
  r.Begin();
}

void CopyTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  const std::string database = r.Items.ReadShortText();
  const std::string table = r.Items.ReadShortText();
  const bool indexes = r.ReadFlag();
  // Here a clear flag removes an earlier handler, unlike in the handlers that install one only
  // when asked.
  cursor.SetProgressHandler(r.ReadFlag() ? r.ProgressCallback() : nullptr);
  // The copy is a table made in the destination: the create right there,
  // and the destination named by the server's names only, never a folder.
  std::string folder = "Memory";
  // The memory database is not looked up in the configuration, so it starts with all rights; any
  // other name gets its rights from there.
  uint32_t rights = TConfiguration::AllRights();
  if (!IsMemoryDatabase(database)) {
    // The lookup fills in the folder. When it fails, the client learns that there is no such
    // database, before any question of rights comes up.
    if (!r.Config.GetDatabasePath(r.User, database, folder)) {
      TErrorContext context;
      context.Database = database;
      RaiseError(TOLVAN_REMOTENODB, context);
    }
    rights = r.Config.GetDatabaseRights(r.User, database);
  }
  // The shift comes before the &, so this tests the single bit at position drCreate. Rights with
  // just that bit cleared give 0 and are refused, whatever else is set.
  if (!(rights >> drCreate & 1u)) {
    TErrorContext context;
    context.User = r.User;
    context.Database = database;
    RaiseError(TOLVAN_REMOTENOTAUTH, context);
  }
  // The engine gets the folder found above and not the name the client sent.
  cursor.CopyTable(folder, table, false, indexes);
  r.Begin();
  r.WriteCursorState(cursor);
}

// Import and export: the file is inside the database's folder (the
// session's private folder for "Memory").
void TextTransfer(TDataRequest& r, bool import) {
  TDataCursor& cursor = r.ReadCursor();
  TDataDirectory& database = r.Objects.DatabaseOf(cursor);
  if (import) r.CheckRight(database, drInsert);
  // This takes the client's position from the items right after the cursor handle, so it must run
  // before the file name is read.
  r.SyncPosition(cursor);
  const std::string file = r.Items.ReadShortText();
  const char delimiter = static_cast<char>(r.Items.ReadByte());
  const uint16_t count = r.Items.ReadU16();
  // The count is checked before it sizes the list; a count of 0 passes and hands on an empty one.
  if (count > MaxTableFields) RaiseError(TOLVAN_OUTOFRANGE);
  std::vector<TFieldDescriptor> fields;
  fields.reserve(count);
  for (uint16_t i = 0; i < count; ++i) fields.push_back(ReadFieldDescriptor(r));
  const std::string dateFormat = r.Items.ReadShortText();
  const std::string timeFormat = r.Items.ReadShortText();
  const char decimal = static_cast<char>(r.Items.ReadByte());
  const bool headers = r.ReadFlag();
  // The flag is read in any case, to keep the items in step; a clear one leaves an earlier
  // handler.
  if (r.ReadFlag()) cursor.SetProgressHandler(r.ProgressCallback());
  const std::string path =
      ConfinedPath(database.IsInMemory() ? r.Objects.PrivateFolder() : database.Folder, file);
  if (import)
    cursor.ImportTable(path, delimiter, fields, dateFormat, timeFormat, decimal, headers, false);
  else
    cursor.ExportTable(path, delimiter, fields, dateFormat, timeFormat, decimal, headers, false);
  r.Begin();
  r.WriteCursorState(cursor);
}

// A route takes a handler with the request as its one argument, so these two fix the direction.
void ImportTable(TDataRequest& r) { TextTransfer(r, true); }
void ExportTable(TDataRequest& r) { TextTransfer(r, false); }

void LoadFromStream(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drInsert);
  r.SyncPosition(cursor);
  const uint32_t size = r.Items.ReadU32();
  auto image = r.Items.Next();
  // The size is sent apart from the image, and the two must agree before the image is used.
  if (image.size() != size) RaiseError(TOLVAN_UNCOMPRESS);
  // The version decides whether the item exists. Reading a mode from an older client would take
  // its progress flag for one.
  const uint8_t mode = r.ClientVersion >= kStreamModeVersion ? r.Items.ReadByte() : 0;
  const bool progress = r.ReadFlag();
  // The version is tested first, so the flag is not read from a client that sends none.
  const bool errors = r.ClientVersion >= kStreamModeVersion && r.ReadFlag();
  if (progress) cursor.SetProgressHandler(r.ProgressCallback());
  // Only a change image has changes that can fail one by one.
  if (errors && mode == StreamChanges) cursor.SetServerCallback(r.StreamErrorCallback());
  cursor.LoadFromStream(image, mode, false, false);
  r.Begin();
  r.WriteCursorState(cursor);
}

void SaveToStream(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.SyncPosition(cursor);
  const uint8_t mode = r.ClientVersion >= kStreamModeVersion ? r.Items.ReadByte() : 0;
  if (r.ReadFlag()) cursor.SetProgressHandler(r.ProgressCallback());
  // The mode byte and the progress flag are read before the image is built. Its size then goes
  // ahead of the bytes, the same order in which LoadFromStream expects them.
  const std::vector<uint8_t> image = cursor.SaveToStream(mode, false);
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(image.size()));
  r.Reply.WriteItem(image.data(), image.size());
  r.WriteCursorState(cursor);
}

void AddIndex(TDataRequest& r, bool primary) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drCreate);
  // The position comes between the cursor handle and the index descriptor, so it has to be read
  // here.
  r.SyncPosition(cursor);
  const TIndexDescriptor index = ReadIndexDescriptor(r);
  const bool progress = r.ReadFlag();
  const bool dataLost = r.ClientVersion >= kDataLostVersion && r.ReadFlag();
  // Both handlers are set on every call, to null when not wanted, so none from an earlier request
  // can answer for this build.
  cursor.SetProgressHandler(progress ? r.ProgressCallback() : nullptr);
  // A duplicate key is the question of data loss an index build asks.
  TDataRequest::TDataLostAnswer ask = dataLost ? r.DataLostCallback() : nullptr;
  // The cursor keeps this handler beyond the call, so ask is captured by value; a reference would
  // dangle once AddIndex returns.
  cursor.SetIndexErrorHandler(
      ask ? TCursorIndexErrorHandler(
                [ask](uint8_t kind, const std::string& name, bool& stopAsking, bool& keepGoing) {
                  // The two answers change places: the handler gets stopAsking first, ask takes
                  // keepGoing first. Both are bool references, so the compiler would accept a
                  // mix-up that turns a stop into a go-on.
                  ask(kind, name, keepGoing, stopAsking);
                  return true;
                })
          : nullptr);
  const bool built = primary ? cursor.AddPrimaryIndex(index) : cursor.AddSecondaryIndex(index);
  // The client stopped the build at a duplicate: the table is as it was,
  // and the client learns so by the duplicate's error.
  if (!built) {
    TErrorContext context;
    context.Table = cursor.GetTableName();
    // An empty index name in the error stands for the primary index; a secondary one is given by
    // its own name.
    context.Index = primary ? std::string() : index.Name;
    RaiseError(TOLVAN_KEYVIOL, context);
  }
  r.Begin();
  r.WriteCursorState(cursor);
}

void AddPrimaryIndex(TDataRequest& r) { AddIndex(r, true); }
void AddSecondaryIndex(TDataRequest& r) { AddIndex(r, false); }

void DeleteIndex(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDrop);
  // The position must be read before the index name, which follows it in the request.
  r.SyncPosition(cursor);
  cursor.DeleteIndex(r.Items.ReadShortText());
  r.Begin();
  r.WriteCursorState(cursor);
}

void DeleteAllIndexes(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // Removing indexes takes the drop right, although the rows stay; adding one takes the create
  // right.
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDrop);
  r.SyncPosition(cursor);
  cursor.DeleteAllIndexes();
  r.Begin();
  r.WriteCursorState(cursor);
}

// Pairs each request code with its handler. A new handler is not reached until it has a line here.
constexpr TDataRoute kRoutes[] = {
    {REQUEST_ALTERTABLE, AlterTable},
    {REQUEST_UPGRADETABLE, UpgradeTable},
    {REQUEST_REPAIRTABLE, RepairTable},
    {REQUEST_OPTIMIZETABLE, OptimizeTable},
    {REQUEST_COPYTABLE, CopyTable},
    {REQUEST_IMPORTTABLE, ImportTable},
    {REQUEST_EXPORTTABLE, ExportTable},
    {REQUEST_LOADFROMSTREAM, LoadFromStream},
    {REQUEST_SAVETOSTREAM, SaveToStream},
    {REQUEST_ADDPRIMARYINDEX, AddPrimaryIndex},
    {REQUEST_ADDSECONDARYINDEX, AddSecondaryIndex},
    {REQUEST_DELETEINDEX, DeleteIndex},
    {REQUEST_DELETEALLINDEXES, DeleteAllIndexes},
    {REQUEST_GETDATAHEADER, GetDataHeader},
    {REQUEST_TABLEEXISTS, TableExists},
    {REQUEST_TABLESIZE, TableSize},
    {REQUEST_CREATETABLE, CreateTable},
    {REQUEST_EMPTYTABLE, EmptyTable},
    {REQUEST_DELETETABLE, DeleteTable},
    {REQUEST_RENAMETABLE, RenameTable},
};

}  // namespace

// The span only points at kRoutes, which has static storage, so it stays valid for the caller.
std::span<const TDataRoute> TableRoutes() { return kRoutes; }

}  // namespace tolvan
