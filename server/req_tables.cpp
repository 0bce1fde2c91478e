// Table maintenance requests: a closed table's header, existence and size,
// creating, emptying, deleting and renaming tables. The operations that
// need the table alone open it exclusively.
#include <array>
#include <string>
#include <vector>

#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/datafile.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/rawchain.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/tabledefinition.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr uint8_t kTextIndexSlot = 31;
// Stop words are texts of their own: the payload bounds their count.
constexpr uint32_t kMaxStopWords = 1u << 20;

// Sets the table name and makes the cursor exclusive and writable, as the
// operations on a whole table need.
void PrepareExclusive(TDataRequest& r, TDataCursor& cursor, const std::string& table) {
  r.Objects.CheckNotBusy(&cursor);
  r.Objects.ForgetFilters(cursor);
  cursor.Close();
  cursor.SetTableName(table);
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
}

TFieldDescriptor ReadFieldDescriptor(TDataRequest& r) {
  std::array<uint8_t, FieldDescriptorSize> bytes{};
  r.Items.ReadExact(bytes.data(), bytes.size());
  return DecodeFieldDescriptor(bytes.data());
}

TIndexDescriptor ReadIndexDescriptor(TDataRequest& r) {
  std::array<uint8_t, IndexDescriptorSize> bytes{};
  r.Items.ReadExact(bytes.data(), bytes.size());
  return DecodeIndexDescriptor(bytes.data());
}

// The definition items after the name (the creating form, with its
// temporary-table flag first and its replace flag).
void ReadDefinition(TDataRequest& r, TTableDefinition& definition, TTextIndexParams& text,
                    bool& temporary, bool& replace) {
  temporary = r.ReadFlag();
  definition.LocaleID = r.Items.ReadU32();
  definition.UserMajorVersion = r.Items.ReadU16();
  definition.UserMinorVersion = r.Items.ReadU16();
  definition.Encrypted = r.ReadFlag();
  definition.Password = r.Items.ReadShortText();
  definition.Description = r.Items.ReadShortText();
  definition.IndexPageSize = r.Items.ReadU32();
  definition.BlobBlockSize = r.Items.ReadU32();
  definition.LastAutoInc = static_cast<int32_t>(r.Items.ReadU32());
  // Stop words: -1 keeps the engine's defaults.
  TReplyReader peek = r.Items;
  if (static_cast<int32_t>(peek.ReadU32()) == -1) {
    r.Items.ReadU32();
  } else {
    text.StopWords = r.ReadTexts(r.ReadCount(0, kMaxStopWords));
  }
  text.SpaceChars = CharsToCharSet(r.Items.ReadShortText());
  text.IncludeChars = CharsToCharSet(r.Items.ReadShortText());
  replace = r.ReadFlag();
  const uint16_t fields = r.Items.ReadU16();
  if (fields > MaxTableFields) RaiseError(TOLVAN_OUTOFRANGE);
  definition.Fields.reserve(fields);
  for (uint16_t i = 0; i < fields; ++i) definition.Fields.push_back(ReadFieldDescriptor(r));
  definition.IndexCount = r.Items.ReadByte();
  if (definition.IndexCount > MaxSecondaryIndexes) RaiseError(TOLVAN_OUTOFRANGE);
  for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot)
    definition.Indexes[slot] = ReadIndexDescriptor(r);
  definition.Indexes[kTextIndexSlot] = ReadIndexDescriptor(r);
}

void GetDataHeader(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  const std::string table = r.Items.ReadShortText();
  r.Objects.CheckNotBusy(&cursor);
  r.Objects.ForgetFilters(cursor);
  if (cursor.IsOpen()) cursor.Close();
  cursor.SetTableName(table);
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  cursor.GetDataHeader(header, password, 0);
  const std::string description = cursor.GetTableDescription();
  r.Begin();
  r.Reply.WriteItem(header.data(), header.size());
  r.Reply.WriteText(description.substr(0, 255));
}

void TableExists(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  const bool exists = database.TableExists(r.Items.ReadShortText(), false);
  r.Begin();
  r.Reply.WriteByte(exists ? 1 : 0);
}

void TableSize(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  const int64_t size = cursor.GetTableSize();
  r.Begin();
  r.Reply.WriteI64(size);
}

void CreateTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drCreate);
  const std::string table = r.Items.ReadShortText();
  TTableDefinition definition;
  TTextIndexParams text;
  bool temporary = false;
  bool replace = false;
  ReadDefinition(r, definition, text, temporary, replace);
  PrepareExclusive(r, cursor, table);
  cursor.Temporary = temporary;
  cursor.CreateTable(std::move(definition), text, replace);
  r.Begin();
}

void EmptyTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDelete);
  cursor.EmptyTable();
  r.Begin();
  r.WriteCursorState(cursor);
}

void DeleteTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drDrop);
  PrepareExclusive(r, cursor, r.Items.ReadShortText());
  cursor.DeleteTable();
  r.Begin();
}

void RenameTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.CheckRight(r.Objects.DatabaseOf(cursor), drRename);
  const std::string table = r.Items.ReadShortText();
  const std::string newName = r.Items.ReadShortText();
  PrepareExclusive(r, cursor, table);
  cursor.RenameTable(newName);
  r.Begin();
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_GETDATAHEADER, GetDataHeader}, {REQUEST_TABLEEXISTS, TableExists},
    {REQUEST_TABLESIZE, TableSize},         {REQUEST_CREATETABLE, CreateTable},
    {REQUEST_EMPTYTABLE, EmptyTable},       {REQUEST_DELETETABLE, DeleteTable},
    {REQUEST_RENAMETABLE, RenameTable},
};

}  // namespace

std::span<const TDataRoute> TableRoutes() { return kRoutes; }

}  // namespace tolvan
