// Operating-system layer: the thin POSIX wrappers the engine uses for errors,
// time, process identity, folders, GUIDs and events. Opening, locking,
// renaming and deleting files belong to the engine's base files; case mapping
// and comparison of text to the locales (engine/base/locales.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan {

// ---- Errors ---------------------------------------------------------------

// The calling thread's last OS error number (errno).
int LastOSError();

// Maps an errno value to an engine code: 11010 missing file or folder, 11012
// too many open files, 11013 access refused or name taken, 11014 bad handle,
// 11016 out of memory, 11023 no such device, 11025 cross-device move, anything
// else 11047.
uint16_t OSErrorToEngineError(int osError);

// Maps `osError` (by default the calling thread's errno), stores the engine
// code and the native number as this thread's saved OS error, which the
// thread's next RaiseError reports, and returns the engine code.
uint16_t SaveOSError(int osError);
uint16_t SaveOSError();

// ---- Time -----------------------------------------------------------------

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t GetTickCountMs();

// now - start in 32-bit arithmetic: one wrap of the tick counter is absorbed.
inline uint32_t TicksElapsed(uint32_t start, uint32_t now) { return now - start; }

// The current UTC time as a TDateTime (days since 30/12/1899).
double UtcNow();

// Replaces the clock behind UtcNow (an empty function restores the system
// clock), so that tests see fixed times.
void SetUtcNowSource(std::function<double()> source);

// The local date-time now: UtcNow moved by the machine's offset from UTC at
// that moment (so a replaced UtcNow clock moves it too).
double LocalNow();

// Suspends the calling thread for `milliseconds`.
void Sleep(uint32_t milliseconds);

// ---- Process and machine --------------------------------------------------

uint32_t GetProcessNumber();
uint32_t GetThreadNumber();  // the kernel thread id

// The host name cut to 15 characters.
std::string GetMachineName();

// Replaces the workstation identity behind GetMachineName (an empty function
// restores the host name); the answer is still cut to 15 characters.
void SetMachineNameSource(std::function<std::string()> source);

// The current folder, at most 255 characters, without a trailing '/'; the
// empty text when it cannot be read or is longer.
std::string GetOSCurrentFolder();

// The folder for temporary files: $TMPDIR when set, not empty and at most 255
// characters with its trailing '/', else /tmp; always with a trailing '/'.
std::string GetOSTempFolder();

// A new random GUID in the braced upper-case form (38 characters),
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", from OpenSSL's random bytes.
std::string NewGuidText();

// ---- Locale identifiers ---------------------------------------------------
// A locale id is sort id << 16 | language id; a language id holds the primary
// language in bits 0..9 and the sub-language in bits 10..15. Locale 0 is the
// locale-free byte order.

inline uint32_t MakeLocaleID(uint16_t languageID, uint16_t sortID) {
  return (static_cast<uint32_t>(sortID) << 16) | languageID;
}
inline uint32_t MakeLanguageID(uint8_t primaryLanguage, uint16_t subLanguage) {
  return ((static_cast<uint32_t>(subLanguage) << 10) & 0x3FFFFu) | primaryLanguage;
}
inline uint16_t PrimaryLanguageOf(uint32_t languageID) { return languageID & 0x3FFu; }
inline uint16_t SubLanguageOf(uint32_t languageID) { return (languageID >> 10) & 0x3Fu; }

// ---- File status and folder listing ---------------------------------------

// 1 read-only (no write permission for this process), 0 writable, 255 missing;
// a missing name leaves errno at ENOENT so that a following SaveOSError gives
// 11010.
uint8_t FileReadOnlyState(const std::string& name);

// The local DOS date-time (date in the high word, time in the low word) of the
// file's last write; -1 when the name is missing or is a folder. A time before
// 1980 or after 2107 gives the first or the last moment of the DOS range.
int32_t FileDosDateTime(const std::string& name);

// Whether the name is an existing file (a folder does not count).
bool FileExistsOS(const std::string& name);

// Replaces `names` by the names (without folder) of the regular files that
// match `pathMask` ("folder/*.dat"): '*' and '?' wildcards, letters matched
// without regard to case; a leading '.' is matched only by a '.' in the mask,
// so wildcards never list hidden names.
// Without `withExtension` each name loses its extension. The names come
// sorted. A missing folder gives an empty list.
void ListFilesByMask(std::vector<std::string>& names, const std::string& pathMask,
                     bool withExtension);

// ---- Events ---------------------------------------------------------------

// A manual-reset event, created not signalled: once signalled it stays so for
// every waiter until Reset.
class TOSEvent {
 public:
  enum TWaitResult : int { wrAbandoned = 0, wrSignaled = 1, wrTimeout = 2, wrFailed = 3 };
  static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

  void Signal();
  void Reset();
  // Waits up to `milliseconds` (INFINITE_WAIT: no limit).
  TWaitResult Wait(uint32_t milliseconds);

 private:
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool Signaled_ = false;
};

}  // namespace tolvan
