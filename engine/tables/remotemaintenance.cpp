// Remote branches of whole-table operations: create, alter, delete, rename,
// empty, copy, optimize, verify and repair, upgrade, the data header of a
// closed table, index builds and drops, text import and export and stream
// images. The server runs each on its cursor (opening the table
// exclusively where the operation needs the table alone); progress, steps,
// log lines and data-lost questions come back as callbacks while the client
// waits.
#include <algorithm>
#include <array>

#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

void TDataCursor::RemoteTableRequest(uint16_t code, const std::function<void(TFrameWriter&)>& items,
                                     bool withPosition,
                                     const std::function<void(TReplyReader&)>& reply) {
  TCursorRequest request(*this, code, withPosition);
  if (items) items(request.Items());
  TReplyReader& answer = request.Run(false);
  if (reply) reply(answer);
}

// The definition items after the table name; the creating form (`alter`
// false) has the temporary flag first and the replace flag after the text
// parameters, the altering form the no-backup, progress and data-lost flags.
static void WriteDefinitionItems(TFrameWriter& w, const TTableDefinition& definition,
                                 const TTextIndexParams* text, bool alter, bool temporary,
                                 bool replaceOrNoBackup, bool progress, bool dataLost) {
  if (!alter) w.WriteByte(temporary ? 1 : 0);
  w.WriteU32(definition.LocaleID);
  w.WriteU16(definition.UserMajorVersion);
  w.WriteU16(definition.UserMinorVersion);
  w.WriteByte(definition.Encrypted ? 1 : 0);
  w.WriteText(definition.Password.substr(0, 255));
  w.WriteText(definition.Description.substr(0, 255));
  w.WriteU32(definition.IndexPageSize);
  w.WriteU32(definition.BlobBlockSize);
  w.WriteU32(static_cast<uint32_t>(definition.LastAutoInc));
  // No stop words given keeps the engine's defaults.
  if (!text || text->StopWords.empty()) {
    w.WriteU32(0xFFFFFFFFu);
  } else {
    w.WriteU32(static_cast<uint32_t>(text->StopWords.size()));
    for (const std::string& word : text->StopWords) w.WriteText(word.substr(0, 255));
  }
  w.WriteText(text ? CharSetToChars(text->SpaceChars).substr(0, 255) : std::string());
  w.WriteText(text ? CharSetToChars(text->IncludeChars).substr(0, 255) : std::string());
  if (alter) {
    w.WriteByte(replaceOrNoBackup ? 1 : 0);
    w.WriteByte(progress ? 1 : 0);
    w.WriteByte(dataLost ? 1 : 0);
  } else {
    w.WriteByte(replaceOrNoBackup ? 1 : 0);
  }
  std::array<uint8_t, FieldDescriptorSize> field{};
  w.WriteU16(static_cast<uint16_t>(definition.Fields.size()));
  for (const TFieldDescriptor& desc : definition.Fields) {
    field.fill(0);
    EncodeFieldDescriptor(desc, field.data());
    w.WriteItem(field.data(), field.size());
  }
  std::array<uint8_t, IndexDescriptorSize> index{};
  auto writeIndex = [&](const TIndexDescriptor& desc) {
    index.fill(0);
    EncodeIndexDescriptor(desc, index.data());
    w.WriteItem(index.data(), index.size());
  };
  w.WriteByte(definition.IndexCount);
  for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot)
    writeIndex(definition.Indexes[slot]);
  writeIndex(definition.Indexes[TextIndexSlot]);
}

void TDataCursor::RemoteCreateTable(const TTableDefinition& definition,
                                    const TTextIndexParams& textParams, bool overwrite) {
  Close();
  RemoteTableRequest(REQUEST_CREATETABLE,
                     [&](TFrameWriter& w) {
                       w.WriteText(TableName_);
                       WriteDefinitionItems(w, definition, &textParams, false, Temporary, overwrite,
                                            false, false);
                     },
                     false, {});
}

void TDataCursor::RemoteAlterTable(const TTableDefinition& definition,
                                   const TTextIndexParams* textParams, bool noBackup, bool dataLost,
                                   bool progress) {
  CheckClosed();
  RemoteTableRequest(REQUEST_ALTERTABLE,
                     [&](TFrameWriter& w) {
                       w.WriteText(TableName_);
                       WriteDefinitionItems(w, definition, textParams, true, false, noBackup,
                                            progress, dataLost);
                     },
                     false, {});
}

bool TDataCursor::RemoteNamedTableRequest(uint16_t code,
                                          const std::function<void(TFrameWriter&)>& items) {
  CheckClosed();
  bool answer = true;
  RemoteTableRequest(
      code,
      [&](TFrameWriter& w) {
        w.WriteText(TableName_);
        if (items) items(w);
      },
      false,
      [&](TReplyReader& reply) {
        if (code == REQUEST_REPAIRTABLE) answer = reply.ReadByte() != 0;
      });
  return answer;
}

void TDataCursor::RemoteGetDataHeader(std::array<uint8_t, TableHeaderSize>& header) {
  if (Table_ && Table_->IsMirrored()) {
    header = Table_->DataFile().GetHeader();
    return;
  }
  TCursorRequest request(*this, REQUEST_GETDATAHEADER);
  request.Items().WriteText(TableName_);
  TReplyReader& reply = request.Run(true);
  reply.ReadExact(header.data(), header.size());
  reply.ReadShortText();  // the description, also inside the header
}

// ---- Indexes: the server changes them; the client's mirror of the index
// descriptors follows the same way, so that its names and keys stay right.

bool TDataCursor::RemoteAddIndex(bool primary, const TIndexDescriptor& definition) {
  TIndexFile* index = Table_ ? Table_->IndexFile() : nullptr;
  if (!index) Raise(TOLVAN_INDEXCORRUPT);
  TIndexDescriptor desc = definition;
  uint8_t fields = 0;
  while (fields < MaxIndexKeyFields && desc.FieldNumbers[fields] != 0) ++fields;
  desc.FieldCount = fields;
  if (primary) desc.Name = "Primary";
  RemoteTableRequest(
      primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
      [&](TFrameWriter& w) {
        std::array<uint8_t, IndexDescriptorSize> bytes{};
        EncodeIndexDescriptor(definition, bytes.data());
        w.WriteItem(bytes.data(), bytes.size());
        w.WriteByte(ProgressHandler_ ? 1 : 0);
        w.WriteByte(IndexErrorHandler_ ? 1 : 0);
      },
      true, [&](TReplyReader& reply) { ReadCursorState(reply); });
  // The mirror completes the descriptor (key size, field count) as the
  // server's index file did.
  if (primary) {
    index->SetPrimaryIndex(desc, Table_->DataFile().Fields());
  } else {
    index->AddSecondaryIndex(desc, Table_->DataFile().Fields());
  }
  if (IndexSlot_ != PhysicalOrderSlot) RemoteSelectIndex(IndexSlot_);
  return true;
}

void TDataCursor::RemoteDeleteIndex(const std::string* name) {
  TIndexFile* index = Table_ ? Table_->IndexFile() : nullptr;
  if (!index) Raise(TOLVAN_INDEXCORRUPT);
  // The slot is found first: the server would refuse a name the client
  // cannot find either.
  int found = -1;
  if (name) {
    const std::string wanted(TrimView(*name));
    for (int slot = 0; slot <= index->GetIndexCount() && found < 0; ++slot) {
      if (wanted.empty()
              ? slot == 0
              : AnsiSameText(index->GetIndexDescriptor(static_cast<uint8_t>(slot)).Name, wanted)) {
        found = slot;
      }
    }
    if (found < 0) RaiseForIndex(TOLVAN_INVALIDINDEXNAME, *name);
  }
  RemoteTableRequest(
      name ? REQUEST_DELETEINDEX : REQUEST_DELETEALLINDEXES,
      [&](TFrameWriter& w) {
        if (name) w.WriteText(TrimView(*name).substr(0, 255));
      },
      true, [&](TReplyReader& reply) { ReadCursorState(reply); });
  // The mirror drops the descriptors as the server's index file did.
  if (!name) {
    for (int slot = index->GetIndexCount(); slot >= 1; --slot) {
      index->DeleteIndexDescriptor(static_cast<uint8_t>(slot), true);
    }
    if (!index->IsDefaultPrimaryIndex()) index->DeleteIndexDescriptor(0, true);
  } else if (found != 0 || !index->IsDefaultPrimaryIndex()) {
    index->DeleteIndexDescriptor(static_cast<uint8_t>(found), true);
  }
  // The active index may have moved; its key size goes with it.
  if (IndexSlot_ != PhysicalOrderSlot && IndexSlot_ > index->GetIndexCount()) IndexSlot_ = 0;
  if (IndexSlot_ != PhysicalOrderSlot) RemoteSelectIndex(IndexSlot_);
}

// ---- Text files and stream images ----------------------------------------------

uint32_t TDataCursor::RemoteTextTransfer(bool import, const std::string& fileName, char delimiter,
                                         const std::vector<TFieldDescriptor>& fields,
                                         const std::string& dateFormat,
                                         const std::string& timeFormat, char decimalSeparator,
                                         bool fieldNames, bool progressWanted) {
  if (fields.size() > MaxTableFields) Raise(TOLVAN_OUTOFRANGE);
  const uint32_t before = Table_ ? Table_->DataFile().GetRecordCount() : 0;
  TCursorRequest request(*this, import ? REQUEST_IMPORTTABLE : REQUEST_EXPORTTABLE, true);
  TFrameWriter& w = request.Items();
  w.WriteText(fileName.substr(0, 255));
  w.WriteByte(static_cast<uint8_t>(delimiter));
  w.WriteU16(static_cast<uint16_t>(fields.size()));
  std::array<uint8_t, FieldDescriptorSize> bytes{};
  for (const TFieldDescriptor& desc : fields) {
    bytes.fill(0);
    EncodeFieldDescriptor(desc, bytes.data());
    w.WriteItem(bytes.data(), bytes.size());
  }
  w.WriteText(dateFormat.substr(0, 255));
  w.WriteText(timeFormat.substr(0, 255));
  w.WriteByte(static_cast<uint8_t>(decimalSeparator));
  w.WriteByte(fieldNames ? 1 : 0);
  w.WriteByte(progressWanted ? 1 : 0);
  ReadCursorState(request.Run(!import));
  if (!import) return RemoteRecordCount_;
  const uint32_t after = Table_ ? Table_->DataFile().GetRecordCount() : 0;
  return after > before ? after - before : 0;
}

std::vector<uint8_t> TDataCursor::RemoteSaveToStream(uint8_t mode, bool progressWanted) {
  TCursorRequest request(*this, REQUEST_SAVETOSTREAM, true);
  request.Items().WriteByte(mode);
  request.Items().WriteByte(progressWanted ? 1 : 0);
  TReplyReader& reply = request.Run(true);
  const uint32_t size = reply.ReadU32();
  auto image = reply.Next();
  if (image.size() != size) RaiseError(TOLVAN_UNCOMPRESS);
  std::vector<uint8_t> copy(image.begin(), image.end());
  ReadCursorState(reply);
  return copy;
}

void TDataCursor::RemoteLoadFromStream(std::span<const uint8_t> image, uint8_t mode,
                                       bool progressWanted, bool errorHandlerWanted) {
  TCursorRequest request(*this, REQUEST_LOADFROMSTREAM, true);
  request.Items().WriteU32(static_cast<uint32_t>(image.size()));
  request.Items().WriteItem(image.data(), image.size());
  request.Items().WriteByte(mode);
  request.Items().WriteByte(progressWanted ? 1 : 0);
  request.Items().WriteByte(errorHandlerWanted ? 1 : 0);
  ReadCursorState(request.Run(false));
}

}  // namespace tolvan
