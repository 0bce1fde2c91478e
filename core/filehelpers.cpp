/*
 * Builds names for backup, temporary and report files, moves the process to the data folder and
 * deletes files by mask. Paths are plain text with "/" as the separator; MakeTempFileName and
 * DeleteFolderFiles both join theirs through JoinFolder. The shorter overloads take the clock, the
 * random source or the data folder from the environment and the globals and pass them to the full
 * versions, which tests can call with values of their own. DeleteFolderFiles works from the list
 * FolderEntries returns and picks files with FitsMask.
 */
#include "core/filehelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/environment.h"
#include "core/globals.h"
#include "engine/base/os.h"

namespace lumen {

namespace {

// Zeros fill the left side, so 5 at width 2 gives "05" and stamps of one name sort by time.
std::string Digits(int32_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" any run, "?" one character, letters in any case.
bool FitsMask(const std::string& name, const std::string& mask) {
  // starMask is the place of the last "*" met, npos while there is none; starName is the first
  // name character that "*" has not yet taken.
  size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string::npos) {
      // A mismatch after a "*" lets it take one more character and tries again: with "nc*.dat" and
      // "nc12.dat" it takes "1", then "2", before ".dat" fits.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The entries of a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder) {
  // The names are gathered before the caller deletes anything, so no entry is removed while the
  // folder is being read.
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be opened looks the same as an empty one.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string TimestampedZipName(const std::string& name, TDateTime now) {
  const size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(now, year, month, day);
  // Whole seconds of the day; a time that rounds to the next day's
  // midnight is kept on the last second of this one.
  const double fraction = now - std::floor(now);
  // 14:30:12 is second 52212, but the fraction held in a double may come out just below it; the
  // added millionth keeps floor from giving 52211.
  int32_t seconds = static_cast<int32_t>(std::floor(fraction * 86400.0 + 1e-6));
  if (seconds > 86399) seconds = 86399;
  return base + "_" + Digits(year, 4) + Digits(month, 2) + Digits(day, 2) + "_" +
         Digits(seconds / 3600, 2) + Digits(seconds / 60 % 60, 2) + Digits(seconds % 60, 2) +
         ".ZIP";
}

std::string TimestampedZipName(const std::string& name) {
  return TimestampedZipName(name, Environment().Now());
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool bareName,
                             IEnvironment& random) {
  // 4 hex digits give 65,535 names; a folder crowded with them is full long
  // before the draws run out.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char hex[8];
    // The + 1 keeps 0 out of the names: a draw of 0 gives "1" and a draw of 0xFFFE gives "FFFF".
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(random.Random(0xFFFF) + 1));
    const std::string name = prefix + hex + ".tmp";
    const std::string path = JoinFolder(folder, name);
    // O_EXCL makes the test for a free name and its creation one step, and refuses a name held by
    // a link too.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // Only a taken name is worth another draw; a missing or unwritable folder would refuse the
      // next name as well.
      if (errno == EEXIST) continue;
      return "";
    }
    ::close(fd);
    ::unlink(path.c_str());
    return bareName ? name : path;
  }
  return "";
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool bareName) {
  return MakeTempFileName(folder, prefix, bareName, Environment());
}

void EnsureDataFolderCurrent(const std::string& dataFolder) {
  if (tolvan::GetOSCurrentFolder() == dataFolder) return;
  if (::chdir(dataFolder.c_str()) != 0) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    throw EInOutError(
        "Unable to change to the data folder " + dataFolder + ": " + std::strerror(error), error);
  }
}

void EnsureDataFolderCurrent() { EnsureDataFolderCurrent(Globals().gDataFolderVar); }

std::string ReportOutputFileName(const std::string& name, int32_t kind) {
  const size_t slash = name.find_last_of('/');
  // Splitting off the folder first protects its dots and letter case: "rep.v1/pay" becomes
  // "rep.v1/PAY.PDF", as the only dot belongs to the folder.
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string file = UpperAscii(name.substr(start));
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos) file.erase(dot);
  return name.substr(0, start) + file + (kind == 2 ? ".XLSX" : ".PDF");
}

void DeleteFolderFiles(const std::string& folder, const std::string& mask, bool recurse) {
  for (const std::string& name : FolderEntries(folder)) {
    const std::string path = JoinFolder(folder, name);
    struct stat info {};
    // An entry may have gone since the listing. lstat describes a link itself, so a link to a
    // folder does not enter the branch below.
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // Sub-folders are not matched against the mask; with recurse each one is entered, whatever
      // its name.
      if (!recurse) continue;
      // A folder we may not write keeps its files: open it up first, as
      // the owner would.
      ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
      DeleteFolderFiles(path, mask, true);
      ::rmdir(path.c_str());  // fails, as intended, while other files remain
      continue;
    }
    if (!FitsMask(name, mask)) continue;
    // Links are left out of the retry because chmod would change the file they point to.
    if (::unlink(path.c_str()) != 0 && !S_ISLNK(info.st_mode)) {
      ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
      ::unlink(path.c_str());
    }
  }
}

}  // namespace lumen
