// Built folders kept for the tests that need them again. Every test case
// runs in a process of its own, and building a company database (every
// table with its seed rows) takes seconds under the sanitizers: the first
// test to build one keeps a copy beside the test program, and later tests
// copy that copy into their own scratch folder.
//
// The copies live in `.folder-templates/<program>-<stamp>/<name>/` next to
// the test program, where the stamp is the program file's size and time:
// a rebuilt program never reads a copy an older build made, and the first
// copy a new build keeps removes the older builds' copies. A copy is made
// under a work name and renamed into place whole, so a test that runs at
// the same time either finds it complete or builds its own. Included by
// tests only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lumen {

namespace foldertemplate {

namespace fs = std::filesystem;

// The folder holding this program's copies.
inline fs::path ProgramTemplates() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  struct stat info {};
  if (error || ::stat(program.c_str(), &info) != 0) return {};
  return program.parent_path() / ".folder-templates" /
         (program.filename().string() + "-" + std::to_string(info.st_size) + "-" +
          std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec));
}

// Files that belong to a session, not to the data: the lock file and
// rollback journals.
inline bool Kept(const fs::directory_entry& entry) {
  if (!entry.is_regular_file()) return false;
  const std::string name = entry.path().filename().string();
  const std::string extension = entry.path().extension().string();
  return name != "tolvan.lck" && extension != ".tjl" && extension != ".tjg";
}

inline bool CopyFiles(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
    if (!Kept(entry)) continue;
    fs::copy_file(entry.path(), to / entry.path().filename(),
                  fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  return !error;
}

}  // namespace foldertemplate

// Copies the kept folder `name` into `folder`; false when there is none yet
// (the caller builds `folder` and keeps it with KeepFolderTemplate).
inline bool CopyFolderTemplate(const std::string& name, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path templates = foldertemplate::ProgramTemplates();
  std::error_code error;
  if (templates.empty() || !fs::is_directory(templates / name, error)) return false;
  return foldertemplate::CopyFiles(templates / name, folder);
}

// Keeps the files of `folder` as the folder `name`, unless another test kept
// one first. Failing to keep it only costs later tests time.
inline void KeepFolderTemplate(const std::string& name, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path templates = foldertemplate::ProgramTemplates();
  std::error_code error;
  if (templates.empty() || fs::exists(templates / name, error)) return;
  // Older builds' copies of this program go first.
  const std::string program = fs::read_symlink("/proc/self/exe", error).filename().string() + "-";
  for (const fs::directory_entry& entry : fs::directory_iterator(templates.parent_path(), error)) {
    const std::string other = entry.path().filename().string();
    if (entry.path() != templates && other.rfind(program, 0) == 0) fs::remove_all(entry.path(), error);
  }
  const fs::path work = templates / (name + ".work-" + std::to_string(::getpid()));
  if (foldertemplate::CopyFiles(folder, work)) fs::rename(work, templates / name, error);
  fs::remove_all(work, error);
}

}  // namespace lumen
