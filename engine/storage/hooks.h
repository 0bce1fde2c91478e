// The engine's call-outs to the application: codec replacements, text-index
// filters, custom functions, triggers, record errors and server events. Each
// hook is a callable that captures its owner; an empty one means the built-in
// behaviour or nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/textwords.h"
#include "engine/storage/cipher.h"
#include "engine/storage/services.h"

namespace tolvan {

// ---- Custom functions -----------------------------------------------------

constexpr size_t MAX_CUSTOM_FUNCTIONS = 1023;
constexpr size_t MAX_CUSTOM_FUNCTION_NAME = 128;
constexpr size_t MAX_CUSTOM_FUNCTION_PARAMS = 64;

struct TParamType {
  uint8_t Type = 0;  // field type codes (engine/base/fieldtypes.h)
  uint8_t SubType = 0;
};

// One custom function as the application declares it.
struct TCustomFunctionEntry {
  std::string Name;  // at most 128 characters
  TParamType Result;
  std::vector<TParamType> Params;  // at most 64
};

// A parameter or result value: its type and its bytes in record form.
struct TEngineParam {
  TParamType Type;
  bool IsNull = true;
  std::vector<uint8_t> Value;
};

// Fills the table (at most `capacity` entries).
using TFunctionListHook =
    std::function<void(std::vector<TCustomFunctionEntry>& table, size_t capacity)>;
// Evaluates a function; leaves `result` empty when the function gave no value.
using TCustomFunctionHook =
    std::function<void(const std::string& upperName, const std::vector<TEngineParam>& params,
                       TParamType resultType, std::optional<std::vector<uint8_t>>& result)>;

// ---- Codecs ---------------------------------------------------------------

using TCryptoInitHook =
    std::function<std::unique_ptr<TCryptoContext>(const uint8_t* key, size_t keyLength)>;
using TCryptoBlockHook = std::function<void(TCryptoContext& context, uint8_t* block8)>;
using TCryptoResetHook = std::function<void(TCryptoContext& context)>;
using TCompressHook =
    std::function<std::vector<uint8_t>(const uint8_t* input, size_t length, int level)>;
using TDecompressHook = std::function<std::vector<uint8_t>(const uint8_t* input, size_t length)>;

// ---- Text-index words -----------------------------------------------------

// May rewrite a field's text before it is cut into words; answers whether a
// word is indexed (engine/base/textwords.h).
using TTextIndexFilterHook = TTextIndexTextFilter;
using TTextIndexTokenFilterHook = TTextIndexTokenFilter;

// ---- Triggers and record errors -------------------------------------------

enum TTriggerKind : uint8_t {
  tkBeforeInsert = 0,
  tkAfterInsert = 1,
  tkBeforeUpdate = 2,
  tkAfterUpdate = 3,
  tkBeforeDelete = 4,
  tkAfterDelete = 5,
};

// The numbers are those the application's handlers know; 2 is not a kind.
enum TRecordErrorKind : uint8_t { ekInsert = 0, ekUpdate = 1, ekDelete = 3 };

enum TDataAction : uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };

// recordNo is the physical record number, or -1 before an insert.
using TTriggerHook = std::function<void(
    TTriggerKind kind, TDataSessionBase& session, TDataDirectory* database, TDataCursor* cursor,
    int32_t recordNo, std::span<const uint8_t> beforeImage, std::span<uint8_t> record)>;
// Whether the trigger hook has anything to run. A write asks before each
// trigger call, so that an application with no trigger handler costs its
// writes no call of the hook; without it the trigger hook is always called.
using TTriggerWantedHook = std::function<bool()>;
using TRecordErrorHook = std::function<void(
    TRecordErrorKind kind, TDataSessionBase& session, TDataDirectory* database, TDataCursor* cursor,
    int32_t recordNo, std::span<uint8_t> record, const std::exception& error, TDataAction& action)>;

// ---- Server events --------------------------------------------------------

constexpr size_t SERVER_LOG_RECORD_SIZE = 416;
using TServerLogRecord = std::array<uint8_t, SERVER_LOG_RECORD_SIZE>;
// What the application keeps with a server session.
using TServerUserData = std::shared_ptr<void>;

using TServerEventHook = std::function<void()>;
using TServerLogEventHook = std::function<void(const TServerLogRecord& record)>;
using TServerLogCountHook = std::function<int32_t()>;
using TServerLogRecordHook = std::function<void(int32_t number, TServerLogRecord& record)>;
using TServerConnectHook =
    std::function<TServerUserData(bool encrypted, const std::string& address)>;
using TServerReconnectHook =
    std::function<void(bool encrypted, const std::string& address, TServerUserData& userData)>;
using TServerLoginHook = std::function<void(const std::string& user, TServerUserData& userData)>;
using TServerLogoutHook = std::function<void(TServerUserData& userData)>;
using TServerDisconnectHook =
    std::function<void(TServerUserData& userData, const std::string& lastAddress)>;
using TServerScheduledEventHook = std::function<void(const std::string& event, bool& completed)>;
using TServerProcedureHook =
    std::function<void(TDataSessionBase& session, const std::string& procedure,
                       const std::vector<TEngineParam>& input, std::vector<TEngineParam>& output)>;

// Every hook of the engine object, all empty after creation. Hooks are read
// without a lock on every call (a cipher hook once per 8-byte block), so one
// is installed or removed only while no other thread uses the engine.
struct TEngineHooks {
  TCryptoInitHook CryptoInit;
  TCryptoBlockHook EncryptBlock;
  TCryptoBlockHook DecryptBlock;
  TCryptoResetHook CryptoReset;
  TCompressHook Compress;
  TDecompressHook Decompress;
  TTextIndexFilterHook TextIndexFilter;
  TTextIndexTokenFilterHook TextIndexTokenFilter;
  TCustomFunctionHook CustomFunction;
  TFunctionListHook FunctionList;
  TTriggerHook Trigger;
  TTriggerWantedHook TriggerWanted;
  TRecordErrorHook RecordError;
  TServerEventHook ServerStart;
  TServerEventHook ServerStop;
  TServerLogEventHook ServerLogEvent;
  TServerLogCountHook ServerLogCount;
  TServerLogRecordHook ServerLogRecord;
  TServerConnectHook ServerConnect;
  TServerReconnectHook ServerReconnect;
  TServerLoginHook ServerLogin;
  TServerLogoutHook ServerLogout;
  TServerDisconnectHook ServerDisconnect;
  TServerScheduledEventHook ServerScheduledEvent;
  TServerProcedureHook ServerProcedure;
};

}  // namespace tolvan
