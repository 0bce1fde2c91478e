// Writes a set of text files so that each appears whole or not at all: every
// file goes to a temporary file in its own folder (created exclusively),
// line by line, is flushed and synced, and only when all of them are
// complete are they renamed over their names. Before a file is renamed over
// an earlier one that a later rename could still leave behind, the earlier
// one is kept under a second name (a hard link), so that a failed rename of
// a later file can put every earlier file back. On a failure every
// temporary file is removed, the earlier files stay as they were (a file
// that had none is removed again), and EInOutError names the file that
// failed.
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
    std::string KeptPath;  // the earlier file's second name, while kept
    bool Renamed = false;
  };
  void WriteTemp(TFile& file);
  void KeepEarlier(TFile& file);
  void RemoveTemps();
  void PutBackEarlier();
  std::vector<TFile> Files_;
};

}  // namespace lumen
