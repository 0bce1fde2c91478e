#include "engine/base/os.h"

#include <dirent.h>
#include <fnmatch.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include "engine/base/engineerror.h"
#include "engine/base/pathutils.h"

namespace tolvan {

namespace {

constexpr size_t kMaxNameText = 255;
constexpr size_t kMaxMachineName = 15;
constexpr double kUnixEpochDays = 25569.0;  // 1/1/1970 as a TDateTime

// Replaceable sources of time and identity, guarded because any thread may
// ask while a test swaps them.
std::mutex gSourceLock;
std::function<double()> gUtcNowSource;
std::function<std::string()> gMachineNameSource;

}  // namespace

int LastOSError() { return errno; }

uint16_t OSErrorToEngineError(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR: return TOLVAN_OSENOENT;
    case EMFILE:
    case ENFILE: return TOLVAN_OSEMFILE;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case ETXTBSY: return TOLVAN_OSEACCES;
    case EBADF: return TOLVAN_OSEBADF;
    case ENOMEM: return TOLVAN_OSENOMEM;
    case ENODEV:
    case ENXIO: return TOLVAN_OSENODEV;
    case EXDEV: return TOLVAN_OSENOTSAM;
    default: return TOLVAN_OSUNKNOWN;
  }
}

uint16_t SaveOSError(int osError) {
  const uint16_t code = OSErrorToEngineError(osError);
  SetSavedOSError(code, osError);
  return code;
}

uint16_t SaveOSError() { return SaveOSError(errno); }

uint32_t GetTickCountMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SetUtcNowSource(std::function<double()> source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  gUtcNowSource = std::move(source);
}

double UtcNow() {
  std::function<double()> source;
  {
    std::lock_guard<std::mutex> guard(gSourceLock);
    source = gUtcNowSource;
  }
  if (source) return source();
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return kUnixEpochDays + static_cast<double>(ms) / 86400000.0;
}

double LocalNow() {
  const double utc = UtcNow();
  const double seconds = (utc - kUnixEpochDays) * 86400.0;
  tm local{};
  // Outside what time_t and the zone tables cover the UTC time stands.
  if (!(std::fabs(seconds) < 1e15)) return utc;
  const time_t when = static_cast<time_t>(seconds);
  if (localtime_r(&when, &local) == nullptr) return utc;
  return utc + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t GetProcessNumber() { return static_cast<uint32_t>(getpid()); }

uint32_t GetThreadNumber() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void SetMachineNameSource(std::function<std::string()> source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  gMachineNameSource = std::move(source);
}

std::string GetMachineName() {
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> guard(gSourceLock);
    source = gMachineNameSource;
  }
  std::string text;
  if (source) {
    text = source();
  } else {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    text = name;
  }
  if (text.size() > kMaxMachineName) text.resize(kMaxMachineName);
  return text;
}

std::string GetOSCurrentFolder() {
  char buffer[kMaxNameText + 1] = {};
  // A longer folder is refused rather than cut: a cut path names another
  // folder, where temporary files would land.
  if (getcwd(buffer, sizeof(buffer)) == nullptr) return {};
  return buffer;
}

std::string GetOSTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env != nullptr ? env : "";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // An empty TMPDIR, or one too long to hold (a cut one would name another
  // folder), leaves the system's own.
  if (folder.empty() || folder.size() > kMaxNameText) folder = "/tmp/";
  return folder;
}

std::string NewGuidText() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // The OS random source failed: fall back to the standard generator
    // rather than hand out a fixed GUID.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The first three groups are little-endian numbers in a Windows GUID; with
  // random bytes only the printed form matters, so the bytes print in order.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

uint8_t FileReadOnlyState(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    errno = ENOENT;
    return 255;
  }
  return access(name.c_str(), W_OK) == 0 ? 0 : 1;
}

int32_t FileDosDateTime(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  tm local{};
  const time_t when = info.st_mtime;
  if (localtime_r(&when, &local) == nullptr) return -1;
  // A DOS date holds the years 1980 to 2107 in 7 bits. A time outside them
  // becomes the first or the last moment the form can hold, rather than a
  // date whose year alone is cut (15 June 1975 is not 15 June 1980).
  int year = local.tm_year + 1900 - 1980, month = local.tm_mon + 1, day = local.tm_mday;
  int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
  if (year < 0) {
    year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 127) {
    year = 127, month = 12, day = 31, hour = 23, minute = 59, second = 59;
  }
  const uint32_t date = (static_cast<uint32_t>(year) << 9) | (static_cast<uint32_t>(month) << 5) |
                        static_cast<uint32_t>(day);
  const uint32_t time = (static_cast<uint32_t>(hour) << 11) | (static_cast<uint32_t>(minute) << 5) |
                        static_cast<uint32_t>(second / 2);
  return static_cast<int32_t>((date << 16) | time);
}

bool FileExistsOS(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void ListFilesByMask(std::vector<std::string>& names, const std::string& pathMask,
                     bool withExtension) {
  names.clear();
  const size_t slash = pathMask.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pathMask.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pathMask : pathMask.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    struct stat info {};
    const std::string full = slash == std::string::npos ? name : folder + name;
    if (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(withExtension ? name : StripFileExt(name, ""));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
}

void TOSEvent::Signal() {
  {
    std::lock_guard<std::mutex> guard(Mutex_);
    Signaled_ = true;
  }
  Changed_.notify_all();
}

void TOSEvent::Reset() {
  std::lock_guard<std::mutex> guard(Mutex_);
  Signaled_ = false;
}

TOSEvent::TWaitResult TOSEvent::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(Mutex_);
  if (milliseconds == INFINITE_WAIT) {
    Changed_.wait(lock, [this] { return Signaled_; });
    return wrSignaled;
  }
  const bool signaled = Changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [this] { return Signaled_; });
  return signaled ? wrSignaled : wrTimeout;
}

}  // namespace tolvan
