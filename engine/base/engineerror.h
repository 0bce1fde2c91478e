// Engine errors: the exception every engine operation raises, its context
// texts, and the per-thread error state from which it is built.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvan {

// Where an error happened. Each text holds at most 255 characters; an absent
// context is the empty text.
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

// The engine exception: a numeric engine error code with its context. Its
// what() is "TOLVAN Engine Error # <code> <message text>".
class ETOLVANEngineError : public std::runtime_error {
 public:
  ETOLVANEngineError(uint16_t code, TErrorContext context, int32_t osErrorCode = 0,
                     int32_t socketErrorCode = 0);

  uint16_t ErrorCode() const { return Code_; }
  int32_t OSErrorCode() const { return OSErrorCode_; }
  int32_t SocketErrorCode() const { return SocketErrorCode_; }
  const TErrorContext& Context() const { return Context_; }
  // The message text alone, without the "TOLVAN Engine Error # n" prefix.
  const std::string& ErrorMessage() const { return Message_; }

 private:
  uint16_t Code_;
  int32_t OSErrorCode_;
  int32_t SocketErrorCode_;
  TErrorContext Context_;
  std::string Message_;
};

// Raises engine error `code` with the given context. The calling thread's
// saved OS and socket errors go into the exception and are reset to 0.
[[noreturn]] void RaiseError(uint16_t code, TErrorContext context = {});

}  // namespace tolvan
