/*
 * Builds and throws engine errors, combining the caller's context with state kept per thread. A
 * failed OS or socket call leaves its code in the saved errors; the next RaiseError on that thread
 * fills in a missing table name from the innermost scope, takes and clears the saved errors, and
 * throws.
 */
#include "engine/base/engineerror.h"

#include <system_error>
#include <utility>

#include "engine/base/errorcodes.h"
#include "engine/base/errormessages.h"

namespace tolvan {

namespace {

constexpr size_t kMaxContextText = 255;

// Saved errors of the calling thread: written by the thread whose OS or
// socket call failed, consumed by that same thread's next raise.
thread_local TSavedOSError tSavedOSError;
thread_local int32_t tSavedSocketError = 0;
// Top of a stack of scopes linked through Outer_; null when none is open.
thread_local TErrorTableScope* tTableScope = nullptr;

bool NamesATable(uint16_t code) {
  return code == TOLVAN_FILECORRUPT || code == TOLVAN_MEMOCORRUPT || code == TOLVAN_INDEXCORRUPT;
}

void CutText(std::string& text) {
  if (text.size() > kMaxContextText) text.resize(kMaxContextText);
}

TErrorContext CutContext(TErrorContext c) {
  for (std::string* text : {&c.Server, &c.User, &c.Database, &c.Table, &c.Field, &c.Index,
                            &c.Message, &c.Procedure, &c.Event})
    CutText(*text);
  return c;
}

}  // namespace

// Members are initialized in declaration order, which this relies on: Message_ is built from the
// already cut Context_, not the moved-from parameter, and What_ from Message_.
ETOLVANEngineError::ETOLVANEngineError(uint16_t code, TErrorContext context, int32_t osErrorCode,
                                       int32_t socketErrorCode, int32_t nativeOSError)
    : EDatabaseError("TOLVAN Engine Error"),
      Code_(code),
      OSErrorCode_(osErrorCode),
      SocketErrorCode_(socketErrorCode),
      NativeOSError_(nativeOSError),
      Context_(CutContext(std::move(context))),
      Message_(GetErrorMessage(code, Context_, osErrorCode)),
      What_("TOLVAN Engine Error # " + std::to_string(code) + " " + Message_) {}

TErrorTableScope::TErrorTableScope(const void* owner, TNamer namer)
    : Owner_(owner), Namer_(namer), Outer_(tTableScope) {
  tTableScope = this;
}

// Correct only when scopes end in reverse order on the thread that opened them, as local variables
// do.
TErrorTableScope::~TErrorTableScope() { tTableScope = Outer_; }

void RaiseError(uint16_t code, TErrorContext context) {
  if (tTableScope && context.Table.empty() && NamesATable(code))
    tTableScope->Namer_(tTableScope->Owner_, context);
  // Copied and cleared before the throw, so a later raise cannot report the same failed call
  // again.
  const TSavedOSError os = tSavedOSError;
  const int32_t socket = tSavedSocketError;
  tSavedOSError = {};
  tSavedSocketError = 0;
  // A message the caller supplied is kept; the system's text only fills an empty one.
  if (os.EngineCode == TOLVAN_OSUNKNOWN && os.Native != 0 && context.Message.empty())
    context.Message = std::system_category().message(os.Native);
  throw ETOLVANEngineError(code, std::move(context), os.EngineCode, socket, os.Native);
}

uint16_t GetErrorCode(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const ETOLVANEngineError*>(&error))
    return engineError->ErrorCode();
  return TOLVAN_OSUNKNOWN;
}

void SetSavedOSError(int32_t engineCode, int32_t nativeError) {
  tSavedOSError = {engineCode, nativeError};
}

TSavedOSError GetSavedOSError() { return tSavedOSError; }

void SetSavedSocketError(int32_t socketError) { tSavedSocketError = socketError; }

int32_t GetSavedSocketError() { return tSavedSocketError; }

}  // namespace tolvan
