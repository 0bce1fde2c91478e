/*
 * Runs a writer against a uniquely named temporary file, flushes the result and moves it into
 * place with one rename. Creating that file first shows an unwritable folder early, and each later
 * failure goes through the same cleanup before the exception leaves.
 */
#include "reportengine/safefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/storage/filefaults.h"
#include "reportengine/reporterror.h"

namespace lumen::report {

namespace {

// The name stays in the target's folder because rename works only within one file system. In
// process 812 a first call for out/a.xlsx gives out/.a.xlsx.tmp-812-1; the counter keeps threads
// apart.
std::string TemporaryPath(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  std::filesystem::path target(path);
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                     std::to_string(++serial);
  return (target.parent_path() / name).string();
}

bool FlushToDisk(const std::string& path) {
  if (tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Flush)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void WriteFileWhole(const std::string& path, const std::function<void(const std::string&)>& write) {
  std::string temporary = TemporaryPath(path);
  // The folder must take a new file: a missing or read-only one is told
  // with the system's reason before anything is drawn.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw TReportError("File " + path + " could not be written: " + std::strerror(errno));
  ::close(fd);
  // Takes an error code so that a failed removal cannot throw and hide the error being reported.
  auto discard = [&] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  };
  try {
    write(temporary);
  } catch (...) {
    discard();
    throw;
  }
  if (!std::filesystem::exists(temporary) || !FlushToDisk(temporary)) {
    discard();
    throw TReportError("File " + path + " could not be written");
  }
  bool failed = tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Rename);
  if (failed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Read before discard, whose removal may change errno.
    std::string reason = failed ? std::strerror(EIO) : std::strerror(errno);
    discard();
    throw TReportError("File " + path + " could not be written: " + reason);
  }
}

}  // namespace lumen::report
