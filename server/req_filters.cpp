// Filter requests: expression filters sent as saved trees (verified against
// the cursor's fields before the engine takes them), callback filters that
// ask the client about each record, and dropping, activating and
// deactivating filters by handles of the session's own.
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expsave.h"
#include "engine/expressions/exptree.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursorfilter.h"
#include "server/connection.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr int64_t kFilterOptionsVersion = 41100;
constexpr int64_t kNewKindsVersion = 40500;
constexpr int64_t kActivationTimeVersion = 40600;
constexpr uint16_t kFilterCallback = 1;

// A tree loaded from the client's bytes; the loader renumbers the node
// kinds of an older client's tree (once: a second pass would turn columns
// into constants).
TExpTree LoadTree(std::span<const uint8_t> bytes, bool oldKinds) {
  TExpTree tree;
  LoadExpressionTree(bytes.data(), bytes.size(), tree, oldKinds);
  if (!tree) RaiseError(TOLVAN_INVALIDFILTER);
  return tree;
}

// The engine's verifier on the tree, with the cursor's fields: an unknown
// field, operands of the wrong types or a value that is not a condition
// refuse the filter with the verifier's error.
void VerifyFilterTree(TDataCursor& cursor, TExpTree& copy) {
  TExpressionVerifier verifier;
  verifier.ErrorCode = TOLVAN_INVALIDFILTER;
  verifier.ContextName1 = cursor.GetDatabaseName();
  verifier.ContextName2 = cursor.GetTableName();
  verifier.ContextPhrase = "filter expression";
  verifier.SetColumnResolver(
      [&cursor](TExpToken& column) { return cursor.ResolveFieldColumn(column, false); });
  verifier.Verify(*copy, true, true);
  if (copy->DataType != fldBOOLEAN)
    verifier.RaiseErrorAtToken(*copy, "filter expression must be a boolean expression");
}

void AddExpressionFilter(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const uint32_t size = r.Items.ReadU32();
  auto bytes = r.Items.Next();
  if (bytes.size() != size) RaiseError(TOLVAN_UNCOMPRESS);
  const bool third = r.ReadFlag();
  const bool second = r.ReadFlag();
  if (r.ClientVersion < kFilterOptionsVersion) r.Items.Next();
  const bool first = r.ReadFlag();
  const bool oldKinds = r.ClientVersion <= kNewKindsVersion;
  TExpTree loaded = LoadTree(bytes, oldKinds);
  VerifyFilterTree(cursor, loaded);
  // Prepared as the engine prepares the trees of filter texts: the record's
  // values reach the columns through the cursor.
  auto column = [](void* owner, const void* record, TExpToken& node) {
    auto& c = *static_cast<TDataCursor*>(owner);
    auto* data = static_cast<uint8_t*>(const_cast<void*>(record));
    c.GetFilterFieldValue(std::span<uint8_t>(data, c.GetRecordBufferLength()), node);
    return true;
  };
  TExpTree tree =
      PrepareExpressionTree(loaded.get(), &cursor, column, cursor.GetLocaleID(), third, false);
  TFilter* filter =
      cursor.AddFilter(nullptr, {}, tree.release(), true, nullptr, second, first, third, false);
  const uint32_t handle = r.Objects.AddFilter(cursor, filter);
  r.Begin();
  r.Reply.WriteU32(handle);
  r.Reply.WriteByte(filter->OptimizeLevel);
}

void AddCallbackFilter(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const bool second = r.ReadFlag();
  if (r.ClientVersion < kFilterOptionsVersion) r.Items.Next();
  const bool first = r.ReadFlag();
  TSessionObjects* objects = &r.Objects;
  // Asks the connection serving the session at the time; no answer (none
  // serving, a hang-up, a time-out) rejects the record.
  auto ask = [objects](void*, std::span<const uint8_t> data, uint32_t record) {
    TConnection* connection = objects->Connection;
    if (!connection) return false;
    bool passes = false;
    connection->Callback(
        kFilterCallback,
        [&](TFrameWriter& w) {
          w.WriteItem(data.data(), data.size());
          w.WriteU32(record);
        },
        [&](TReplyReader& items) { passes = items.ReadByte() != 0; });
    return passes;
  };
  TFilter* filter = cursor.AddFilter(nullptr, {}, nullptr, false, ask, second, first, false, false);
  const uint32_t handle = r.Objects.AddFilter(cursor, filter);
  r.Begin();
  r.Reply.WriteU32(handle);
}

template <typename Operation>
void FilterOperation(TDataRequest& r, Operation operation) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  const uint32_t handle = r.Items.ReadU32();
  TFilter* filter = r.Objects.Filter(cursor, handle);
  operation(cursor, filter, handle);
}

void DropFilter(TDataRequest& r) {
  FilterOperation(r, [&](TDataCursor& cursor, TFilter* filter, uint32_t handle) {
    cursor.DropFilter(filter);
    if (handle == 0)
      r.Objects.ForgetFilters(cursor);
    else
      r.Objects.ForgetFilter(handle);
    r.Begin();
    r.WriteCursorState(cursor);
  });
}

void ActivateFilter(TDataRequest& r) {
  FilterOperation(r, [&](TDataCursor& cursor, TFilter* filter, uint32_t) {
    cursor.ActivateFilter(filter);
    r.Begin();
    if (r.ClientVersion >= kActivationTimeVersion) r.Reply.WriteDouble(cursor.GetLastFilterTime());
    r.WriteCursorState(cursor);
  });
}

void DeactivateFilter(TDataRequest& r) {
  FilterOperation(r, [&](TDataCursor& cursor, TFilter* filter, uint32_t) {
    cursor.DeactivateFilter(filter);
    r.Begin();
    r.WriteCursorState(cursor);
  });
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_ADDEXPRFILTER, AddExpressionFilter},
    {REQUEST_ADDCALLBACKFILTER, AddCallbackFilter},
    {REQUEST_DROPFILTER, DropFilter},
    {REQUEST_ACTIVATEFILTER, ActivateFilter},
    {REQUEST_DEACTIVATEFILTER, DeactivateFilter},
};

}  // namespace

std::span<const TDataRoute> FilterRoutes() { return kRoutes; }

}  // namespace tolvan
