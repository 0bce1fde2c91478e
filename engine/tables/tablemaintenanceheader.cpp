// The data header of a table, open or closed, with the password the session
// knows for it.
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/enginefile.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablemaintenance.h"
#include "engine/tables/tableswaphold.h"

namespace tolvan {

namespace {

// Places in the version-6 data header (engine/storage/datafile.h).
constexpr size_t kVersion = 8, kSignature = 9, kDescription = 71, kDescriptionCapacity = 100,
                 kEncrypted = 172, kPasswordCheck = 173, kWriterChanged = 197;

// Fills in the table and database by hand, because the reader below is a free function without a
// cursor.
[[noreturn]] void RaiseForTable(TDataDirectoryBase& database, const std::string& displayName,
                                uint16_t code) {
  TErrorContext context;
  context.Database = database.GetDisplayLocation();
  context.Table = displayName;
  RaiseError(code, std::move(context));
}

}  // namespace

// Returns the encryption facts and fills the header in the current layout, whatever older version
// the file has. The header is written only after a current file has passed its checks.
TClosedHeaderInfo ReadClosedDataHeader(TDataDirectoryBase& database, const std::string& table,
                                       const std::string& displayName,
                                       std::array<uint8_t, TableHeaderSize>& header) {
  if (database.IsRemote()) database.Session.RaiseRemoteUnavailable();
  // Created before the file is opened and kept until the function returns, so it also spans the
  // mapping of an old header.
  const TTableOpenGuard guard(database, table);
  std::array<uint8_t, TableHeaderSize> bytes{};
  int32_t got = 0;
  {
    TEngineFile file(database.Engine().Files());
    file.SetFileName(database.Folder + ExtractBareFileName(table, "") +
                     database.Settings().TableDataExtension);
    file.InMemory = database.IsInMemory();
    file.ReadOnly = true;
    file.Open();
    got = file.ReadBufferAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), true);
    file.Close();
  }
  // The version is byte 8, so at least 9 bytes are needed; an empty file stops here.
  if (got <= static_cast<int32_t>(kVersion))
    RaiseForTable(database, displayName, TOLVAN_BADSIGNATURE);
  const uint8_t version = bytes[kVersion];
  if (version > CurrentTableVersion) RaiseForTable(database, displayName, TOLVAN_BADSIGNATURE);
  if (version < CurrentTableVersion) {
    if (got < static_cast<int32_t>(OldDataHeaderSize)) {
      RaiseForTable(database, displayName, TOLVAN_BADSIGNATURE);
    }
    // An old header is mapped to the current layout, and the returned version is the one found in
    // the file.
    TClosedHeaderInfo info = MapOldDataHeader(database, displayName, bytes.data(), header);
    info.Version = version;
    return info;
  }
  // The length is tested first, because bytes that were not read are still zero. The description
  // has a length byte at 71 and up to 100 characters, which ends right before the encryption flag
  // at 172.
  if (got < static_cast<int32_t>(TableHeaderSize) ||
      !database.Engine().AcceptsSignatureDigest(
          *reinterpret_cast<const TDigest*>(bytes.data() + kSignature)) ||
      bytes[kDescription] > kDescriptionCapacity) {
    RaiseForTable(database, displayName, TOLVAN_BADSIGNATURE);
  }
  header = bytes;
  // The writer's changed flag is its own state, cleared as an open does.
  header[kWriterChanged] = 0;
  TClosedHeaderInfo info;
  info.Encrypted = bytes[kEncrypted] != 0;
  std::memcpy(info.PasswordCheck.data(), bytes.data() + kPasswordCheck, info.PasswordCheck.size());
  return info;
}

// Drops the encryption facts, so no password is asked for here.
void TDataCursor::LoadHeaderOfClosedTable(std::array<uint8_t, TableHeaderSize>& header) {
  if (IsRemote()) return RemoteGetDataHeader(header);
  ReadClosedDataHeader(Database(), TableName_, GetDisplayName(), header);
}

// The password comes back empty for a remote or unencrypted table, and also when the search below
// raises, since it is cleared first. The header is already filled by then.
void TDataCursor::GetDataHeader(std::array<uint8_t, TableHeaderSize>& header, std::string& password,
                                size_t maxPassword) {
  password.clear();
  // The server checks the table password; the client knows the header.
  if (IsRemote()) return RemoteGetDataHeader(header);
  TClosedHeaderInfo info;
  if (Table_) {
    header = Table_->DataFile().GetHeader();
    info.Encrypted = Table_->DataFile().IsEncrypted();
    info.PasswordCheck = Table_->DataFile().GetPasswordDigest();
  } else {
    info = ReadClosedDataHeader(Database(), TableName_, GetDisplayName(), header);
  }
  if (!info.Encrypted) return;
  TTableSessionBase& session = GetSession();
  // An old table is matched by its mapped old password, a current one by digest.
  auto find = [&]() -> TDataPassword* {
    return info.OldVersion ? session.FindPassword(info.OldPassword)
                           : session.FindPasswordByDigest(info.PasswordCheck);
  };
  TDataPassword* found = find();
  // Each time the handler returns true the lookup runs again, so a wrong password leads to another
  // request; false ends it with an error.
  while (!found) {
    if (!session.DoPassword()) Raise(TOLVAN_NOTSUFFTABLERIGHTS);
    found = find();
  }
  // A limit of 0 yields an empty string, as DeleteTable and RenameTable want.
  password = found->Text().substr(0, maxPassword);
}

}  // namespace tolvan
