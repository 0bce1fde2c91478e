// Key ranges of the active index.
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TDataCursor::SetRangeKeys(const uint8_t* startKey, const uint8_t* endKey) {
  if (IsRemote()) GetSession().RaiseRemoteUnavailable();
  // Physical order and the text index have no key order to cut.
  if (!Navigator_) Raise(TOLVAN_INDEXCORRUPT);
  std::vector<uint8_t> low(KeySize_), high(KeySize_);
  if (startKey) {
    std::copy_n(startKey, KeySize_, low.begin());
  } else {
    KeyLayout_->SetLowestKey(low.data());
  }
  if (endKey) {
    std::copy_n(endKey, KeySize_, high.begin());
  } else {
    KeyLayout_->SetHighestKey(high.data());
  }
  BeginRead();
  try {
    Navigator_->SetRange(low.data(), high.data());
    SetToBegin();
  } catch (...) {
    ReleaseReadLock();
    throw;
  }
  ReleaseReadLock();
}

void TDataCursor::ResetRange() {
  if (IsRemote()) GetSession().RaiseRemoteUnavailable();
  if (!Navigator_) return;
  BeginRead();
  try {
    Navigator_->ClearRange();
    ResyncPosition();
  } catch (...) {
    ReleaseReadLock();
    throw;
  }
  ReleaseReadLock();
}

}  // namespace tolvan
