// A read operation of a cursor as a scope: begun on entry (unless the
// caller runs inside one already) and ended on every path out, errors of
// the end dropped so that the operation's own error goes on.
#pragma once

#include "engine/base/engineerror.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

class TCursorReadScope {
 public:
  // Without `begin` only the read lock the cache took on demand is let go.
  TCursorReadScope(TDataCursor& cursor, bool begin)
      : Cursor_(cursor), Active_(begin), Names_(cursor.TableErrorScope()) {
    if (Active_) Cursor_.BeginRead();
  }
  ~TCursorReadScope() {
    try {
      if (Active_) {
        Cursor_.ReleaseReadLock();
      } else if (Cursor_.Table()) {
        Cursor_.Table()->ReleaseOnDemandReadLock();
      }
    } catch (const ETOLVANEngineError&) {
    }
  }
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

 private:
  TDataCursor& Cursor_;
  bool Active_;
  const TErrorTableScope Names_;
};

// The end of a read the caller began itself, on every path out, errors of
// the end dropped.
class TCursorReadEnd {
 public:
  explicit TCursorReadEnd(TDataCursor& cursor) : Cursor_(cursor) {}
  ~TCursorReadEnd() {
    try {
      Cursor_.ReleaseReadLock();
    } catch (const ETOLVANEngineError&) {
    }
  }
  TCursorReadEnd(const TCursorReadEnd&) = delete;
  TCursorReadEnd& operator=(const TCursorReadEnd&) = delete;

 private:
  TDataCursor& Cursor_;
};

}  // namespace tolvan
