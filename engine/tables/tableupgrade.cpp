// Upgrading a table of an old format to version 6. The old files are read
// with checks (TOldTableReader) into a work table made with the new
// definition; every record is converted and appended, which also builds its
// keys. Only when all three work files are complete do they take the place
// of the old files, together, through the crash-safe swap; the old files stay
// under the upgrade extensions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/valuetexts.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tablemaintenance.h"
#include "engine/tables/tableswap.h"
#include "engine/tables/tableswaphold.h"
#include "engine/tables/tableupgrade.h"
#include "engine/tables/worktable.h"

namespace tolvan {

namespace {

const char kNewVersionText[] = "4.00";
const char kLatest[] = "latest table version ";

std::string Now() { return DateTimeToSqlText(kClock24, LocalNow()); }

// Converts the old record into the work table's record buffer and appends
// it. BLOB values are read from the old chains and written anew, so that
// each gets its block numbers and stamp in the work table.
void AppendOldRecord(TOldTableReader& old, std::span<const uint8_t> from, TDataCursor& work,
                     std::span<uint8_t> to) {
  const uint8_t version = old.Header().Version;
  work.InitRecord(to);
  const std::vector<TOldField>& fields = old.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TOldField& field = fields[i];
    const TFieldDescriptor& desc = field.Desc;
    const int32_t number = static_cast<int32_t>(i + 1);
    const uint8_t* slot = from.data() + field.OldOffset;
    // An auto-increment value is taken whatever its not-null byte says.
    if (slot[0] == 0 && !desc.IsAutoInc()) {
      work.SetFieldData(number, to, nullptr, 0);
      continue;
    }
    const uint8_t* value = slot + 1;
    if (desc.IsBlob()) {
      const uint32_t reference = GetLE32(value);
      work.SetFieldData(number, to, nullptr, 0);
      if (reference == 0) continue;
      const std::vector<uint8_t> bytes = old.ReadBlobValue(reference);
      work.OpenBlob(number, to, false, BlobReadWrite, true);
      work.PutBlob(number, to, false, 0, static_cast<int64_t>(bytes.size()), bytes.data());
    } else if (desc.FieldType == fldBCD && version <= 4) {
      Currency amount;
      try {
        amount = UnpackScaledNumber(static_cast<int64_t>(GetLE64(value)));
      } catch (const ETOLVANEngineError&) {
        old.Fail();  // a stored number beyond every amount is damage
      }
      const TBcd bcd = CurrencyToBcd(field.OldBcdScale, amount);
      work.SetFieldData(number, to, bcd.data(), bcd.size());
    } else {
      work.SetFieldData(number, to, value, desc.PhysicalSize, true);
    }
  }
  work.SetBufferRecordID(to, GetLE32(from.data() + 5));
  work.AppendRecord(to, false, false, true, false, true);
}

// The definition the records are converted into: the old table's fields
// without required flags and limits, and only the record ID index (and the
// text index), so that every old record comes over as it is.
TTableDefinition RawDefinition(TTableDefinition definition) {
  for (TFieldDescriptor& field : definition.Fields) {
    field.Required = 0;
    field.MinValue.clear();
    field.MaxValue.clear();
  }
  definition.IndexCount = 0;
  for (uint8_t slot = 0; slot < TextIndexSlot; ++slot) definition.Indexes[slot] = {};
  definition.Indexes[0] = DefaultPrimaryIndex();
  return definition;
}

// Puts the table's own fields and indexes (checked and completed) in place of
// those of RawDefinition; the indexes are empty until the repair fills them.
void PutTableDefinition(TDataTable& table, const TTableDefinition& definition) {
  TDataFile& data = table.DataFile();
  TIndexFile& index = *table.IndexFile();
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    data.UpdateFieldDescriptor(static_cast<int32_t>(i + 1), definition.Fields[i]);
  }
  index.SetIndexCount(definition.IndexCount);
  for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot) {
    index.SetIndexDescriptor(slot, definition.Indexes[slot]);
  }
}

}  // namespace

void TDataCursor::UpgradeTable(bool /*progressToClient*/, bool /*logToClient*/) {
  CommitBeforeDefinitionChange();
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  if (IsRemote()) {
    RemoteNamedTableRequest(REQUEST_UPGRADETABLE, [&](TFrameWriter& w) {
      w.WriteByte(StepProgressHandler_ ? 1 : 0);
      w.WriteByte(LogHandler_ ? 1 : 0);
    });
    return;
  }
  TDataDirectoryBase& database = Database();
  const std::string name = GetDisplayName();
  const TEngineSettings& settings = database.Settings();
  { const TTableOpenGuard guard(database, TableName_); }

  auto reader = std::make_unique<TOldTableReader>(database, TableName_, name);
  const uint8_t version = reader->ReadVersion();
  if (version == CurrentTableVersion) {
    DoLog(name + " is already at the highest " + "table version of " + kNewVersionText +
          ", upgrade aborted");
    return;
  }
  if (version > CurrentTableVersion) {
    DoLog(name + " is already at a higher " + "table version then the current engine version" +
          ", upgrade aborted");
    return;
  }
  DoLog("Upgrade of table " + name + " to version " + kNewVersionText + " started at " + Now());
  reader->ReadDefinition([&](const std::string& line) { DoLog(line); });
  const TOldDataHeader header = reader->Header();

  std::string password;
  if (header.Encrypted) {
    TTableSessionBase& session = GetSession();
    while (!session.FindPassword(header.Password)) {
      if (!session.DoPassword()) Raise(TOLVAN_NOTSUFFTABLERIGHTS);
    }
    password = header.Password;
  }
  TTableDefinition definition = reader->MakeDefinition(password);
  reader->ReadIndexes(definition);
  // The old files' definition must be one a table can have.
  try {
    ValidateTableDefinition(database.Engine(), definition, {database.GetDisplayLocation(), name});
  } catch (const ETOLVANEngineError&) {
    reader->Fail();
  }
  const bool hasBlobs = reader->HasBlobFile();
  if (hasBlobs) reader->BlobBlockCount();  // checks the BLOB header

  const std::string work =
      ExtractBareFileName(database.GetTempTableName(), settings.TableDataTempExtension);
  std::unique_ptr<TDataCursor> target;
  TTableFileSwap swap(database, TableName_);
  try {
    CreateTableIn(database, work, name, RawDefinition(definition), false);
    DoStepProgress("Upgrading field definitions for " + name, 100);
    DoLog("Field definitions of " + name + " upgraded to " + kLatest + kNewVersionText);
    target = OpenWorkTable(database, work);
    // The old stop words and characters are in place before the first
    // record's words go into the text index; the close writes them.
    if (const auto& params = reader->TextParams()) {
      target->SetTextIndexParams(&params->StopWords, params->SpaceChars, params->IncludeChars);
    }
    std::vector<uint8_t> from;
    std::vector<uint8_t> to(target->GetRecordBufferLength());
    const uint32_t count = header.RecordCount();
    // Every live record needs a RecordID of its own from 1 to 2147483647;
    // one without (none, too large, or another's) gets the next one after
    // the highest in use, as a repair gives it.
    uint32_t highest = 0;
    for (uint32_t n = 1; n <= count; ++n) {
      if (!reader->ReadRecord(n, from)) continue;
      const uint32_t id = GetLE32(from.data() + 5);
      if (id <= static_cast<uint32_t>(INT32_MAX)) highest = std::max(highest, id);
    }
    uint32_t converted = 0;
    std::unordered_set<uint32_t> ids;
    int reported = -1;
    for (uint32_t n = 1; n <= count; ++n) {
      if (reader->ReadRecord(n, from)) {
        const uint32_t id = GetLE32(from.data() + 5);
        if (id == 0 || id > static_cast<uint32_t>(INT32_MAX) || !ids.insert(id).second) {
          if (highest >= static_cast<uint32_t>(INT32_MAX)) reader->Fail();
          PutLE32(from.data() + 5, ++highest);
          ids.insert(highest);
          DoLog("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
                " is invalid, error fixed");
        }
        AppendOldRecord(*reader, from, *target, to);
        target->FreeAllBlobs(true, true);
      }
      ++converted;
      const int percent = static_cast<int>(uint64_t{n} * 100 / count);
      if (percent != reported) {
        DoStepProgress("Upgrading records for " + name, percent);
        reported = percent;
      }
    }
    DoLog(std::to_string(converted) + " records of " + name + " upgraded to " + kLatest +
          kNewVersionText);
    // A damaged old header may count fewer IDs than its records carry (the
    // appends have moved the counter past those, and it never goes back), or
    // count beyond the largest ID (ignored: the IDs in use decide).
    const uint32_t lastID =
        header.LastRecordID <= static_cast<uint32_t>(INT32_MAX) ? header.LastRecordID : 0;
    target->SetLastAutoIncValue(std::max(target->GetLastAutoIncValue(), CarriedAutoInc(lastID, 0)));
    target->SetNextRecordIDValue(std::max(target->GetNextRecordIDValue(), lastID + 1));
    PutTableDefinition(*target->Table(), definition);
    target->FlushBuffers(true, false, true, true, true);
    target->Close();
    target.reset();
    DoStepProgress("Upgrading index definitions for " + name, 100);
    DoLog("Index definitions of " + name + " upgraded to " + kLatest + kNewVersionText);
    {
      // The records came over as they were: the repair builds every index,
      // gives each BLOB block its record's stamp and keeps a record that
      // collides with another on a unique index aside, in a side table named
      // after this table.
      TDataCursor repair(database);
      repair.SetTableName(work);
      repair.SetDisplayName(name);
      repair.CollidedTableBase = TableName_;
      repair.Exclusive = true;
      repair.SetLogHandler([this](const std::string& line) { DoLog(line); });
      repair.RepairTable(false, true, false, true);
    }
    if (hasBlobs) {
      DoLog("BLOB header of " + name + " upgraded to " + kLatest + kNewVersionText);
      DoStepProgress("Upgrading BLOB blocks for " + name, 100);
      DoLog(std::to_string(reader->BlobBlockCount()) + " BLOB blocks of " + name + " upgraded to " +
            kLatest + kNewVersionText);
    }
    reader.reset();
    swap.SetExpectedChangeCount(header.ChangeCounter);
    // All three new files are complete: they replace the old ones together.
    const std::string workPath = database.Folder + work;
    const std::string table = ExtractBareFileName(TableName_, "");
    TOpenFileRegistry& files = database.Engine().Files();
    const std::pair<const std::string*, const std::string*> kinds[] = {
        {&settings.TableDataExtension, &settings.TableDataUpgradeExtension},
        {&settings.TableIndexExtension, &settings.TableIndexUpgradeExtension},
        {&settings.TableBlobExtension, &settings.TableBlobUpgradeExtension}};
    for (const auto& [ext, upgradeExt] : kinds) {
      const bool present = files.FileExists(workPath + *ext, database.IsInMemory());
      const bool live = files.FileExists(database.Folder + table + *ext, database.IsInMemory());
      if (present || live)
        swap.Add(table + *ext, present ? workPath + *ext : "", table + *upgradeExt);
    }
    swap.Run(false);
    database.ForgetClosedTable(work);
  } catch (...) {
    target.reset();
    reader.reset();
    try {
      if (!swap.Committed() && database.TableExists(work, true)) database.DeleteTable(work);
    } catch (const ETOLVANEngineError&) {
    }
    database.ForgetClosedTable(work);
    throw;
  }
  DoLog("Upgrade of table " + name + " to version " + kNewVersionText + " completed at " + Now());
  LogHandler_ = nullptr;
  StepProgressHandler_ = nullptr;
}

}  // namespace tolvan
