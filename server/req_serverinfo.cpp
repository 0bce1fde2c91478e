// Server information requests of a logged-in session: its own password,
// the databases and procedures it may use, its own rights entry on a
// database, and calls of the server's procedures.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/hooks.h"
#include "engine/storage/requestcodes.h"
#include "server/configuration.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr uint16_t kSetPassword = 840;

// Sends the count and then the names. Each is cut to 255 bytes, so a name of 300 arrives as its
// first 255.
void ReplyNames(TDataRequest& r, const std::vector<std::string>& names) {
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) r.Reply.WriteText(name.substr(0, 255));
}

void SetPassword(TDataRequest& r) {
  const std::string user = r.Items.ReadShortText();
  const std::string password = r.Items.ReadShortText();
  // Only the session's own password.
  if (!AnsiSameText(user, r.User) || !r.Config.SetUserPassword(user, password)) {
    TErrorContext context;
    context.User = user;
    RaiseError(TOLVAN_REMOTENOUSER, context);
  }
  r.Begin();
}

void GetDatabaseNames(TDataRequest& r) {
  std::vector<std::string> names;
  // The user is the session's own and not taken from the request, so a client cannot ask for
  // another user's list.
  r.Config.GetDatabaseNames(r.User, true, names);
  ReplyNames(r, names);
}

void GetProcedureNames(TDataRequest& r) {
  std::vector<std::string> names;
  r.Config.GetProcedureNames(r.User, true, names);
  ReplyNames(r, names);
}

// Checks in a fixed order: the user must be the session's own, then the database must exist, then
// it must have an entry for that user. Another user's name is therefore refused before the
// database is looked up.
void GetDatabaseUser(TDataRequest& r) {
  const std::string database = r.Items.ReadShortText();
  const std::string user = r.Items.ReadShortText();
  TErrorContext context;
  context.User = user;
  context.Database = database;
  if (!AnsiSameText(user, r.User)) RaiseError(TOLVAN_REMOTENODBUSER, context);
  std::string description;
  std::string path;
  // Called only to learn whether the database exists; the description and the path are not sent.
  if (!r.Config.GetDatabase(database, description, path)) RaiseError(TOLVAN_REMOTENODB, context);
  uint32_t rights = 0;
  if (!r.Config.GetDatabaseUser(database, user, rights)) RaiseError(TOLVAN_REMOTENODBUSER, context);
  r.Begin();
  r.Reply.WriteU32(rights);
}

// Limits the lists in both directions: a longer input is refused, a longer output is cut.
constexpr uint16_t kMaxParams = 1024;
// One byte that is 0 for null, four bytes of length, and four more that are written as zero.
constexpr size_t kBlobValueItem = 9;

// The input parameter list of a procedure: count, descriptors, then one
// value item per parameter (a BLOB's 9-byte item followed by its bytes).
// Counts and lengths are checked against the limit and the payload before
// anything is sized from them.
std::vector<TEngineParam> ReadProcedureParams(TDataRequest& r) {
  const uint16_t count = r.Items.ReadU16();
  // A count of 1025 is refused here, before any memory is reserved for it.
  if (count > kMaxParams) RaiseError(TOLVAN_UNCOMPRESS);
  std::vector<TFieldDescriptor> descriptors;
  descriptors.reserve(count);
  std::array<uint8_t, FieldDescriptorSize> bytes{};
  for (uint16_t i = 0; i < count; ++i) {
    r.Items.ReadExact(bytes.data(), bytes.size());
    descriptors.push_back(DecodeFieldDescriptor(bytes.data()));
  }
  // All the descriptors come before the first value, so they are kept from the first loop and
  // matched by index in this one.
  std::vector<TEngineParam> params(count);
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDescriptor& desc = descriptors[i];
    TEngineParam& param = params[i];
    param.Type = {desc.FieldType, desc.SubType};
    auto item = r.Items.Next();
    if (desc.FieldType == fldBLOB) {
      if (item.size() != kBlobValueItem) RaiseError(TOLVAN_UNCOMPRESS);
      // The bytes item is read for a null BLOB too. A sender that left it out would have the next
      // parameter taken in its place.
      auto blob = r.Items.Next();
      // The length stands after the null byte, at offset 1, and must agree with the item that
      // follows.
      if (blob.size() != GetLE32(item.data() + 1)) RaiseError(TOLVAN_UNCOMPRESS);
      param.IsNull = item[0] == 0;
      param.Value.assign(blob.begin(), blob.end());
    } else {
      // The extra byte is the null marker: a value of 4 bytes must arrive as an item of 5.
      if (item.size() != size_t{desc.PhysicalSize} + 1) RaiseError(TOLVAN_UNCOMPRESS);
      param.IsNull = item[0] == 0;
      param.Value.assign(item.begin() + 1, item.end());
    }
  }
  return params;
}

// The output list in the same form: each value laid out after the one
// before in the value area the descriptors describe.
void WriteProcedureParams(TDataRequest& r, const std::vector<TEngineParam>& params) {
  // The count sent and both loops use this capped number, so with 1100 parameters the client gets
  // 1024 descriptors and 1024 values.
  const size_t count = std::min<size_t>(params.size(), kMaxParams);
  r.Reply.WriteU16(static_cast<uint16_t>(count));
  std::array<uint8_t, FieldDescriptorSize> bytes{};
  uint32_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const TEngineParam& p = params[i];
    TFieldDescriptor desc;
    desc.FieldNo = static_cast<uint16_t>(i + 1);
    desc.FieldType = p.Type.Type;
    desc.SubType = p.Type.SubType;
    const bool blob = p.Type.Type == fldBLOB;
    // A BLOB's value takes 8 bytes here, the 9-byte item without its null marker; its contents
    // travel apart.
    desc.PhysicalSize = static_cast<uint16_t>(blob ? kBlobValueItem - 1 : p.Value.size());
    desc.Size = desc.PhysicalSize;
    desc.Offset = static_cast<uint16_t>(offset);
    // The extra 1 leaves room for the null marker: values of 4 and 8 bytes start at 0 and 5, and a
    // third would start at 14.
    offset += desc.PhysicalSize + 1u;
    // The array is reused for each descriptor, so it is cleared to keep bytes of the one before
    // from remaining.
    bytes.fill(0);
    EncodeFieldDescriptor(desc, bytes.data());
    r.Reply.WriteItem(bytes.data(), bytes.size());
  }
  for (size_t i = 0; i < count; ++i) {
    const TEngineParam& p = params[i];
    std::vector<uint8_t> item;
    item.push_back(p.IsNull ? 0 : 1);
    if (p.Type.Type == fldBLOB) {
      // Resizing keeps the null marker already stored and adds eight zero bytes, the first four of
      // which then take the length.
      item.resize(kBlobValueItem, 0);
      PutLE32(item.data() + 1, static_cast<uint32_t>(p.Value.size()));
      r.Reply.WriteItem(item.data(), item.size());
      // Sent even when empty, because the form has a bytes item after every BLOB value.
      r.Reply.WriteItem(p.Value.data(), p.Value.size());
    } else {
      item.insert(item.end(), p.Value.begin(), p.Value.end());
      r.Reply.WriteItem(item.data(), item.size());
    }
  }
}

void CallProcedure(TDataRequest& r) {
  const std::string name = r.Items.ReadShortText();
  // The right to run the procedure is checked before the parameters are read, so a refused call
  // decodes none of them.
  if (!r.Config.CanExecuteProcedure(r.User, name)) {
    TErrorContext context;
    context.Procedure = name;
    RaiseError(TOLVAN_REMOTENOPROC, context);
  }
  const std::vector<TEngineParam> input = ReadProcedureParams(r);
  std::vector<TEngineParam> output;
  r.Objects.Engine().DoServerProcedure(r.Objects.Session(), name, input, output);
  // The reply begins after the procedure has returned, so an error it raises does not follow a
  // reply already begun.
  r.Begin();
  WriteProcedureParams(r, output);
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_PROCEDURE, CallProcedure},     {kSetPassword, SetPassword},
    {REQUEST_GETDBNAMES, GetDatabaseNames}, {REQUEST_GETPROCNAMES, GetProcedureNames},
    {REQUEST_GETDBUSER, GetDatabaseUser},
};

}  // namespace

std::span<const TDataRoute> ServerInfoRoutes() { return kRoutes; }

}  // namespace tolvan
