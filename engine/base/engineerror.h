// Engine errors: the exception every engine operation raises, its context
// texts, and the per-thread saved OS and socket errors it reports.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "engine/base/errorcodes.h"

namespace tolvan {

// Where an error happened. Each text holds at most 255 characters (longer ones
// are cut when the exception is made); an absent context is the empty text.
struct TErrorContext {
  std::string Server;
  std::string User;
  std::string Database;
  std::string Table;
  std::string Field;
  std::string Index;
  std::string Message;
  std::string Procedure;
  std::string Event;
  int32_t Line = 0;
  int32_t Column = 0;
};

// The data-access error of the dataset layer: a message text, usually prefixed
// with the name of the component that failed ("tblEmp: Field 'x' not found").
// Declared here so that the engine error can descend from it without a lower
// layer reaching up to the datasets.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The silent abort: an exception the application's handler passes over
// without showing anything. The engine raises it where an operation ends on
// the user's word (a remote session told not to reconnect).
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The engine exception: a numeric engine error code with its context. Its
// what() is "TOLVAN Engine Error # <code> <message text>".
class ETOLVANEngineError : public EDatabaseError {
 public:
  // osErrorCode is the engine code of the failed OS call (11010 ...), or 0;
  // nativeOSError the errno behind it, or 0.
  ETOLVANEngineError(uint16_t code, TErrorContext context, int32_t osErrorCode = 0,
                     int32_t socketErrorCode = 0, int32_t nativeOSError = 0);

  uint16_t ErrorCode() const { return Code_; }
  int32_t OSErrorCode() const { return OSErrorCode_; }
  int32_t SocketErrorCode() const { return SocketErrorCode_; }
  int32_t NativeOSError() const { return NativeOSError_; }
  const TErrorContext& Context() const { return Context_; }
  // The message text alone, without the "TOLVAN Engine Error # n" prefix.
  const std::string& ErrorMessage() const { return Message_; }
  const char* what() const noexcept override { return What_.c_str(); }

 private:
  uint16_t Code_;
  int32_t OSErrorCode_;
  int32_t SocketErrorCode_;
  int32_t NativeOSError_;
  TErrorContext Context_;
  std::string Message_;
  std::string What_;
};

// Raises engine error `code` with the given context. The calling thread's
// saved OS and socket errors go into the exception and are reset to 0. When
// the saved OS error is 11047 (an errno without an engine code of its own) and
// the context has no message, the message context becomes the OS's own text
// for that errno.
[[noreturn]] void RaiseError(uint16_t code, TErrorContext context = {});

// While one lives on a thread, an error there about a table's damaged
// contents (8962, 8963, 8965) raised without a table name gets the names the
// scope's owner gives: the code that finds the damage (a record or key
// decoder, a packed-decimal reader) knows no table, the operation that runs
// it does. Scopes nest; the innermost names.
class TErrorTableScope {
 public:
  using TNamer = void (*)(const void* owner, TErrorContext& context);
  TErrorTableScope(const void* owner, TNamer namer);
  ~TErrorTableScope();
  TErrorTableScope(const TErrorTableScope&) = delete;
  TErrorTableScope& operator=(const TErrorTableScope&) = delete;

 private:
  friend void RaiseError(uint16_t code, TErrorContext context);
  const void* Owner_;
  TNamer Namer_;
  TErrorTableScope* Outer_;
};

// The code of an engine error; 11047 for any other exception.
uint16_t GetErrorCode(const std::exception& error);

// The calling thread's saved errors. Each thread keeps its own, so a raise on
// one thread never reports or consumes another thread's failed call.
struct TSavedOSError {
  int32_t EngineCode = 0;  // 11010 ... 11047, 0 when none
  int32_t Native = 0;      // the errno behind it
};
void SetSavedOSError(int32_t engineCode, int32_t nativeError);
TSavedOSError GetSavedOSError();
void SetSavedSocketError(int32_t socketError);
int32_t GetSavedSocketError();

}  // namespace tolvan
