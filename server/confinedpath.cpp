/*
 * Splits a name into its folder part and last part, opens the folder part as a descriptor beneath
 * the root, and reads that descriptor's real path back from /proc, so the folder part of the
 * result is already resolved. A failure at any step ends in Refuse, which raises one error
 * carrying the client's name. WalkBeneath serves kernels without openat2 and is stricter: it
 * refuses every link and every "..", even those that stay inside.
 */
#include "server/confinedpath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

namespace {

class TFd {
 public:
  explicit TFd(int fd = -1) : Fd_(fd) {}
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Swapping hands the old descriptor to the temporary, which closes it when it goes.
  TFd& operator=(TFd&& other) noexcept {
    std::swap(Fd_, other.Fd_);
    return *this;
  }
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

[[noreturn]] void Refuse(const std::string& name) {
  TErrorContext context;
  context.Message = name;
  RaiseError(TOLVAN_OSEACCES, context);
}

// Without openat2: one component at a time, refusing "..", links and
// anything that is not a folder.
int WalkBeneath(int dir, const std::string& path) {
  TFd current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return -1;
    // With O_PATH and O_NOFOLLOW alone a link would itself be opened; O_DIRECTORY makes that fail.
    int next = ::openat(current.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    current = TFd(next);
  }
  // A duplicate is returned because `current` closes its own descriptor on return.
  return ::fcntl(current.Get(), F_DUPFD_CLOEXEC, 0);
}

// A folder beneath `dir`, as a descriptor; -1 when it leaves `dir` or is
// missing.
int OpenFolderBeneath(int dir, const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno == ENOSYS) return WalkBeneath(dir, path);
  return -1;
}

std::string PathOfDescriptor(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string ConfinedPath(const std::string& folder, const std::string& name) {
  if (name.empty() || name.front() == '/' || folder.empty()) Refuse(name);
  TFd root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) Refuse(name);
  // "sub/a.bak" splits into "sub" and "a.bak", and "a.bak" into "." and itself; "sub/" has an
  // empty last part and is refused below.
  const size_t slash = name.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string(".") : name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") Refuse(name);
  TFd dir(OpenFolderBeneath(root.Get(), parent.empty() ? "." : parent));
  if (dir.Get() < 0) Refuse(name);
  struct stat st {};
  // A failed fstatat lets a missing file through. Whatever exists must be a regular file, and
  // since links are not followed here, a link does not count as one.
  if (::fstatat(dir.Get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    Refuse(name);
  const std::string path = PathOfDescriptor(dir.Get());
  if (path.empty()) Refuse(name);
  return path + "/" + base;
}

}  // namespace tolvan
