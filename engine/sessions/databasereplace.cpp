// The hold, the checks and the swap of a database's files (see
// databasereplace.h).
#include "engine/sessions/databasereplace.h"

#include <set>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/openfiles.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tableswapfolder.h"
#include "engine/tables/tableswaphold.h"

namespace tolvan {

namespace {

// The size must be strictly greater, so a name that is nothing but the extension does not count:
// with ".dat", "EMP.DAT" matches and ".dat" does not.
bool HasExtension(const std::string& name, const std::string& extension) {
  return name.size() > extension.size() &&
         AnsiSameText(name.substr(name.size() - extension.size()), extension);
}

std::string Stem(const std::string& name) { return ExtractBareFileName(name, ""); }

}  // namespace

std::string TDatabaseReplace::LiveName(const std::string& name) {
  std::vector<std::string> found;
  Database_.Engine().Files().GetFileNames(Database_.IsInMemory(), Database_.Folder + name, found,
                                          true);
  for (const std::string& existing : found) {
    // Answers the spelling on disk, since the paths built from it later must name the existing
    // file: a live "EMP.DAT" is found for a new "emp.dat".
    if (AnsiSameText(existing, name)) return existing;
  }
  return name;
}

bool TDatabaseReplace::IsFree(const std::string& live) {
  const TEngineSettings& s = Database_.Settings();
  for (const std::string* extension :
       {&s.TableDataExtension, &s.TableIndexExtension, &s.TableBlobExtension}) {
    // A template matches none of the three extensions and goes straight to the probe below.
    if (!HasExtension(live, *extension)) continue;
    if (TDataTable* listed = Database_.FindTable(Stem(live))) {
      if (listed->OpenCount() > 0 || listed->IsInTransaction()) return false;
      // Only listed: its cached headers would describe the old files.
      Database_.ForgetClosedTable(Stem(live));
    }
  }
  TEngineFile probe(Database_.Engine().Files());
  probe.SetFileName(Database_.Folder + live);
  probe.InMemory = Database_.IsInMemory();
  probe.Exclusive = true;
  try {
    probe.Open();
  } catch (const ETOLVANEngineError&) {
    // Every engine error counts as not free, whatever its code.
    return false;
  }
  probe.Close();
  return true;
}

std::vector<std::string> TDatabaseReplace::Run(const std::string& workFolder,
                                               const std::vector<std::string>& names) {
  const TEngineSettings& s = Database_.Settings();
  std::vector<std::pair<std::string, std::string>> entries;  // live, new
  std::set<std::string> newFiles;
  for (const std::string& name : names) {
    entries.emplace_back(LiveName(name), name);
    // Upper-cased so that the BLOB lookup below ignores case, as LiveName does.
    newFiles.insert(AnsiUpperCase(name));
  }
  // A table restored without BLOBs keeps no BLOB file of the old table.
  for (const std::string& name : names) {
    if (!HasExtension(name, s.TableDataExtension)) continue;
    const std::string blob = Stem(name) + s.TableBlobExtension;
    if (newFiles.count(AnsiUpperCase(blob)) > 0) continue;
    const std::string live = LiveName(blob);
    if (Database_.Engine().Files().FileExists(Database_.Folder + live, Database_.IsInMemory())) {
      // The empty second name marks a live file that goes without a successor.
      entries.emplace_back(live, "");
    }
  }

  TDatabaseHold hold(Database_);
  // Taken before the checks, so that no table can be opened between a successful probe and the
  // swap.
  if (!hold.Take()) {
    TErrorContext context;
    context.Database = Database_.GetDisplayLocation();
    RaiseError(TOLVAN_OSEACCES, std::move(context));
  }
  std::set<std::string> busy;
  for (const auto& [live, work] : entries) {
    const bool exists =
        Database_.Engine().Files().FileExists(Database_.Folder + live, Database_.IsInMemory());
    // A new file without a live counterpart has nothing to check. The loop goes on past a busy
    // file to collect them all; the set reports emp.dat and emp.idx once, as "emp".
    if (exists && !IsFree(live)) busy.insert(Stem(live));
  }
  if (!busy.empty()) return {busy.begin(), busy.end()};
  TFolderFileSwap swap(Database_, workFolder);
  for (const auto& [live, work] : entries) swap.Add(live, work);
  try {
    swap.Run();
  } catch (...) {
    // The swap object ends with this call, so its state is copied before the error leaves.
    Committed_ = swap.Committed();
    throw;
  }
  Committed_ = true;
  return {};
}

}  // namespace tolvan
