// Remote branches of filters. An expression filter is parsed and checked
// here against the cursor's fields and sent to the server as a saved tree;
// a callback filter stays with the client, and the server asks it about
// each record while it builds the filter's set (the cursor's request answers
// those questions). The client keeps each filter with the handle the server
// gave it; the server keeps the sets.
#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/expressions/expsave.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

TFilter* TDataCursor::RemoteAddFilter(void* userData, const std::string& text, TExpToken* tree,
                                      bool ownsExpression, TFilterRecordCallback callback,
                                      bool deferred, bool useCosts, bool caseInsensitive,
                                      bool noPartialCompare) {
  TExpTree owned(ownsExpression ? tree : nullptr);
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  if (Filters_.size() >= MaxCursorFilters) Raise(TOLVAN_INTERNALLIMIT);
  auto filter = std::make_shared<TFilter>();
  filter->Cursor = this;
  filter->UserData = userData;
  filter->Deferred = deferred;
  if (!text.empty()) {
    owned.reset();
    filter->OwnedExpression = ParseFilterExpression(text, caseInsensitive, noPartialCompare);
    filter->Expression = filter->OwnedExpression.get();
  } else if (tree) {
    filter->OwnedExpression = std::move(owned);
    filter->Expression = tree;
  } else if (callback) {
    filter->IsCallback = true;
    filter->Callback = std::move(callback);
  } else {
    TExpressionVerifier verifier;
    verifier.ErrorCode = TOLVAN_INVALIDFILTER;
    verifier.ContextName1 = GetDatabaseName();
    verifier.ContextName2 = TableName_;
    verifier.ContextPhrase = "filter expression";
    verifier.RaiseErrorAt(1, 1, "invalid filter specified");
  }
  if (filter->IsCallback) {
    TCursorRequest request(*this, REQUEST_ADDCALLBACKFILTER);
    request.Items().WriteByte(deferred ? 1 : 0);
    request.Items().WriteByte(useCosts ? 1 : 0);
    filter->RemoteHandle = request.Run(false).ReadU32();
  } else {
    const std::vector<uint8_t> saved = SaveExpressionTree(filter->Expression);
    TCursorRequest request(*this, REQUEST_ADDEXPRFILTER);
    request.Items().WriteU32(static_cast<uint32_t>(saved.size()));
    request.Items().WriteItem(saved.data(), saved.size());
    request.Items().WriteByte(caseInsensitive ? 1 : 0);
    request.Items().WriteByte(deferred ? 1 : 0);
    request.Items().WriteByte(useCosts ? 1 : 0);
    TReplyReader& reply = request.Run(false);
    filter->RemoteHandle = reply.ReadU32();
    filter->OptimizeLevel = reply.ReadByte();
  }
  Filters_.push_back(filter);
  return filter.get();
}

// Drop, activate or deactivate one filter (null: every filter) on the
// server, then the same in the client's list.
void TDataCursor::RemoteFilterRequest(uint16_t code, TFilter* filter) {
  // A filter not in the list is never touched (it may be gone).
  if (filter) FilterIndexOf(filter);
  TCursorRequest request(*this, code, true);
  request.Items().WriteU32(filter ? filter->RemoteHandle : 0);
  TReplyReader& reply = request.Run(false);
  if (code == REQUEST_ACTIVATEFILTER && GetServerVersion() >= 40600) {
    LastFilterTime_ = reply.ReadDouble();
  }
  ReadCursorState(reply);
  auto chosen = [&](const std::shared_ptr<TFilter>& f) { return !filter || f.get() == filter; };
  if (code == REQUEST_DROPFILTER) {
    Filters_.erase(std::remove_if(Filters_.begin(), Filters_.end(), chosen), Filters_.end());
    return;
  }
  for (auto& f : Filters_) {
    if (chosen(f)) f->Active = code == REQUEST_ACTIVATEFILTER;
  }
}

}  // namespace tolvan
