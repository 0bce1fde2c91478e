// The ZIP archive of a company's data files: written from the data folder
// (every table, index, BLOB and report template file directly in it) and
// read back into a folder after checking every entry, so that a damaged or
// hostile archive is refused before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumen {

// Why an archive was refused or could not be written: one line naming the
// archive, the entry or the file at fault.
class EArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Progress of one member: its name, then 0 .. 100 as its bytes pass.
using TArchiveProgress = std::function<void(const std::string& member, int percent)>;

class TDataArchive {
 public:
  static constexpr int kMaxEntries = 2000;
  static constexpr uint64_t kMaxEntrySize = uint64_t{4} << 30;

  // The files of `folder` that go into an archive: regular, not hidden, a
  // name fitting *.dat, *.idx, *.rtm or *.blb in any case and not beginning
  // with "nc" (a workstation's temporary table). Sorted.
  static std::vector<std::string> MembersOf(const std::string& folder);
  // Whether a bare name fits the four masks.
  static bool FitsMasks(const std::string& name);

  // Writes `members` (bare names in `folder`) into `archive`, deflated at
  // level 6 under their bare names. The archive is built under a temporary
  // name beside it, flushed and renamed over it, so a failure leaves an
  // older archive of that name whole. `beforeRead`, when given, runs once
  // just before the members' bytes are read (the caller takes its locks).
  void Write(const std::string& folder, const std::vector<std::string>& members,
             const std::string& archive, const std::function<void()>& beforeRead = nullptr);

  // Checks every entry of `archive`, then extracts the members fitting the
  // masks into the existing folder `into` under their lower-case names.
  // Answers the names extracted, in the archive's order. Raises
  // EArchiveError for a damaged or refused archive; the files already
  // extracted into `into` are the caller's to discard.
  std::vector<std::string> Extract(const std::string& archive, const std::string& into);
  // The same checks and a full read of every member, writing nothing.
  std::vector<std::string> Test(const std::string& archive) { return Extract(archive, {}); }

  TArchiveProgress OnProgress;
};

}  // namespace lumen
