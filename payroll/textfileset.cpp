/*
 * Commit drives the private steps in a fixed order: WriteTemp for every file, KeepEarlier for
 * every file but the last, then the renames. The per-file fields TempPath, KeptPath and Renamed
 * record how far each file got, and the cleanup in RemoveTemps and PutBackEarlier works from them
 * alone, so a step must set its field as soon as its effect on disk exists. Errors travel as
 * exceptions from Fail, and Commit catches them once, undoes the work and rethrows.
 */
#include "payroll/textfileset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/filehelpers.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

// The part before the last slash: "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt"
// gives "." so that the result can always be opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error code is a parameter because callers often have to close a descriptor first, which may
// overwrite errno.
[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw EInOutError(
      "Unable to " + std::string(what) + " the file " + path + ": " + std::strerror(error), error);
}

// Writes all of `data`, failing as the OS would when a fault is injected.
bool WriteAll(int fd, const std::string& data) {
  if (tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Write)) {
    errno = EIO;
    return false;
  }
  // A write may accept only part of the data, so the loop goes on from `done`; an interrupted call
  // is simply repeated.
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void TTextFileSet::Add(const std::string& path, std::vector<std::string> lines) {
  Files_.push_back({path, std::move(lines), {}, {}, false});
}

void TTextFileSet::WriteTemp(TFile& file) {
  const std::string folder = FolderOf(file.Path);
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", static_cast<long>(::getpid()), attempt);
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    file.TempPath = JoinFolder(folder, "." + NameOf(file.Path) + suffix);
    fd = ::open(file.TempPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Only a name already taken leads to another attempt, with the next number in the suffix;
    // names 0 to 100 are tried before giving up.
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      const int error = errno;
      // The name was not created here, so it is forgotten; otherwise RemoveTemps would delete a
      // file belonging to someone else.
      file.TempPath.clear();
      Fail(file.Path, "create", error);
    }
  }
  for (const std::string& line : file.Lines) {
    if (!WriteAll(fd, line + "\r\n")) {
      const int error = errno;
      ::close(fd);
      Fail(file.Path, "write", error);
    }
  }
  const bool flushFault = tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Flush);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (flushFault || ::fsync(fd) != 0) {
    const int error = flushFault ? EIO : errno;
    ::close(fd);
    Fail(file.Path, "write", error);
  }
  if (::close(fd) != 0) Fail(file.Path, "write", errno);
}

void TTextFileSet::KeepEarlier(TFile& file) {
  struct stat info;
  if (::lstat(file.Path.c_str(), &info) != 0) return;  // no earlier file
  for (int attempt = 0;; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%d.old", static_cast<long>(::getpid()), attempt);
    const std::string kept = JoinFolder(FolderOf(file.Path), "." + NameOf(file.Path) + suffix);
    if (::link(file.Path.c_str(), kept.c_str()) == 0) {
      file.KeptPath = kept;
      return;
    }
    // The link's error is saved before the copy is tried, and it is the one reported if the copy
    // fails too.
    const int error = errno;
    if (error == EEXIST && attempt < 100) continue;
    // A folder without hard links (a FAT memory stick, some network
    // shares) gets a copy instead.
    std::error_code copyError;
    if (error != EEXIST && std::filesystem::copy_file(
                               file.Path, kept, std::filesystem::copy_options::none, copyError)) {
      file.KeptPath = kept;
      return;
    }
    Fail(file.Path, "keep the earlier version of", error);
  }
}

void TTextFileSet::RemoveTemps() {
  for (TFile& file : Files_) {
    if (!file.TempPath.empty()) ::unlink(file.TempPath.c_str());
    file.TempPath.clear();
  }
}

// After a failed rename: every file already renamed gets its earlier
// version back (or is removed when it had none); unused second names go.
void TTextFileSet::PutBackEarlier() {
  for (TFile& file : Files_) {
    if (file.Renamed) {
      if (!file.KeptPath.empty())
        ::rename(file.KeptPath.c_str(), file.Path.c_str());
      else
        ::unlink(file.Path.c_str());
    } else if (!file.KeptPath.empty()) {
      ::unlink(file.KeptPath.c_str());
    }
    file.KeptPath.clear();
    file.Renamed = false;
  }
}

void TTextFileSet::Commit() {
  try {
    for (TFile& file : Files_) WriteTemp(file);
    // The last file's rename either replaces its earlier file or leaves it.
    for (size_t i = 0; i + 1 < Files_.size(); ++i) KeepEarlier(Files_[i]);
    for (TFile& file : Files_) {
      if (tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Rename)) Fail(file.Path, "write", EIO);
      if (::rename(file.TempPath.c_str(), file.Path.c_str()) != 0) Fail(file.Path, "write", errno);
      // The temporary name is gone after the rename, so nothing is left for RemoveTemps; Renamed
      // tells PutBackEarlier to undo this file.
      file.TempPath.clear();
      file.Renamed = true;
    }
  } catch (...) {
    RemoveTemps();
    PutBackEarlier();
    throw;
  }
  for (TFile& file : Files_) {
    if (!file.KeptPath.empty()) ::unlink(file.KeptPath.c_str());
  }
  // Make the renames durable; a folder that cannot be synced loses nothing
  // written, so this is not reported.
  const int dir =
      ::open(FolderOf(Files_.empty() ? "." : Files_.front().Path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  // The list is emptied only on success. After a failure the files and their lines remain, with
  // the progress fields reset.
  Files_.clear();
}

}  // namespace lumen
