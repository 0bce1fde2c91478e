// Writes a set of text files so that each appears whole or not at all: every
// file goes to a temporary file in its own folder (created exclusively),
// line by line, is flushed and synced, and only when all of them are
// complete are they renamed over their names. On a failure every temporary
// file is removed, the earlier files stay as they were, and EInOutError
// names the file that failed.
#pragma once

#include <string>
#include <vector>

namespace lumen {

class TTextFileSet {
 public:
  // Adds a file: its full path and its lines, each already in the file's
  // 8-bit encoding; every line is written with CR LF after it.
  void Add(const std::string& path, std::vector<std::string> lines);
  // Writes and renames every file added; raises EInOutError on a failure.
  void Commit();

 private:
  struct TFile {
    std::string Path;
    std::vector<std::string> Lines;
    std::string TempPath;
  };
  void WriteTemp(TFile& file);
  void RemoveTemps();
  std::vector<TFile> Files_;
};

}  // namespace lumen
