// A file made read-only on disk for a test's lifetime. Included by tests
// only.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tolvan {

// Marks a file read-only on disk for the test's lifetime: by its mode, and
// where the process may write anyway (root) by the immutable flag.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& path) : Path_(path) {
    ::chmod(path.c_str(), 0444);
    if (::access(path.c_str(), W_OK) == 0) SetImmutable(true);
    Ok_ = ::access(path.c_str(), W_OK) != 0;
  }
  ~TReadOnlyFile() {
    if (Immutable_) SetImmutable(false);
    ::chmod(Path_.c_str(), 0644);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
  bool Ok() const { return Ok_; }

 private:
  void SetImmutable(bool on) {
    int fd = ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) Immutable_ = on;
    }
    ::close(fd);
  }

  std::string Path_;
  bool Immutable_ = false;
  bool Ok_ = false;
};

}  // namespace tolvan
