/*
 * Claims a key for the running process, fills gTempTables with the names reserved under it, and
 * clears the tables away at the end. TempTablePool passes control to Start or End; Start claims
 * first, then reads the key's names and reserves more until there are enough. The claim sits in
 * one process-wide state, which End and TWorkTableClaimPause also use. The semaphore is held
 * through an open table component, so that component has to live as long as the claim.
 */
#include "core/temptables.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/datatemp.h"
#include "core/environment.h"
#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/statements.h"
#include "core/workqueries.h"
#include "engine/base/os.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "engine/storage/enginesettings.h"

namespace lumen {

namespace {

// Start writes this many entries, so gTempTables must have room for them.
constexpr int kPoolSize = 10;
constexpr int kMaxKeys = 9;
// ClaimSemaphore begins at 2, so a claim never blocks the reserving of names.
constexpr int kReserveSemaphore = 1;

// The three fields are set together once a semaphore is locked; an empty key means that no claim
// is held.
struct TPoolState {
  std::unique_ptr<tolvan::TTOLVANTable> table;  // holds the claim
  std::string key;
  int semaphore = 0;
};

TPoolState& State() {
  static TPoolState state;
  return state;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The claim semaphore of a key: 2 .. MAX_SEMAPHORES by an FNV-1a hash. Two
// keys that meet on one semaphore only make the later run take its next key.
int ClaimSemaphore(const std::string& key) {
  // Every workstation must get the same number for the same key, so the hash is spelled out here.
  // The remainder runs from 0 to MAX_SEMAPHORES - 2, and adding 2 keeps it off the reserving
  // semaphore.
  uint32_t hash = 2166136261u;
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  return 2 + static_cast<int>(hash % static_cast<uint32_t>(tolvan::MAX_SEMAPHORES - 1));
}

// The valid names of a key, in the table's order.
std::vector<std::string> NamesOf(const std::string& key) {
  // Runs on the shared work query, so a caller's open result there is lost.
  OpenWorkQuery(WorkTableNamesSql(key), "MyData");
  std::vector<std::string> names;
  tolvan::TTOLVANQuery& query = gWorkQuery();
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string name = query.FieldByName("filename")->AsString();
    if (IsWorkTableName(name)) names.push_back(name);
  }
  query.Close();
  return names;
}

bool NameIsFree(const std::string& name) {
  const int32_t rows = QueryInt(WorkTableNameCountSql(Lower(name)), "nCount", "Default", "MyData");
  if (rows != 0) return false;
  if (Globals().gRemoteSession) return true;
  const std::string base = name.substr(0, name.size() - 4);
  // Leftover files of any of these kinds make a name taken even when no row lists it. A remote
  // session has returned by now, as its tables are not in this folder.
  for (const char* extension : {".dat", ".idx", ".blb", ".tmp"}) {
    std::vector<std::string> files;
    tolvan::ListFilesByMask(files, base + extension, true);
    if (!files.empty()) return false;
  }
  return true;
}

// Needs the open tfilelst component of the claim. The semaphore covers both the check and the
// insert, so two workstations cannot pick the same name in between.
void ReserveName(tolvan::TTOLVANTable& table, const std::string& key) {
  for (int attempt = 0; !table.LockSemaphore(kReserveSemaphore); ++attempt) {
    if (attempt >= 200) throw std::runtime_error("tfilelst is busy: names cannot be reserved");
    tolvan::Sleep(50);
  }
  try {
    for (int attempt = 0;; ++attempt) {
      if (attempt >= 100) throw std::runtime_error("No free work table name in the data folder");
      std::string name = MakeTempFileName(".", "nc", true);
      if (name.empty()) throw std::runtime_error("Unable to create temporary files");
      name.replace(name.size() - 4, 4, ".dat");
      if (!NameIsFree(name)) continue;
      OpenWorkQuery(ReserveWorkTableSql(key, name), "MyData");
      break;
    }
  } catch (...) {
    // Without this, a failed query would leave the semaphore locked and keep other workstations
    // from reserving.
    table.UnlockSemaphore(kReserveSemaphore);
    throw;
  }
  table.UnlockSemaphore(kReserveSemaphore);
}

void ReleaseClaim() {
  TPoolState& state = State();
  if (state.table) {
    if (state.semaphore != 0 && state.table->Active())
      state.table->UnlockSemaphore(state.semaphore);
    state.table->Close();
    state.table.reset();
  }
  state.key.clear();
  state.semaphore = 0;
}

void Claim(const std::string& address) {
  TPoolState& state = State();
  if (!state.key.empty()) ReleaseClaim();
  auto table = std::make_unique<tolvan::TTOLVANTable>();
  table->SetSessionName("Default");
  table->SetDatabaseName("MyData");
  table->SetTableName("tfilelst");
  table->Open();
  for (int k = 1; k <= kMaxKeys; ++k) {
    const std::string key = k == 1 ? address : address + "#" + std::to_string(k);
    const int semaphore = ClaimSemaphore(key);
    if (table->LockSemaphore(semaphore)) {
      state.table = std::move(table);
      state.key = key;
      state.semaphore = semaphore;
      return;
    }
  }
  throw std::runtime_error("Every work table set of address " + address + " is in use");
}

bool Start(const std::string& address) {
  Claim(address);
  TPoolState& state = State();
  std::vector<std::string> names = NamesOf(state.key);
  // The names are read again after each reservation, so the table's order decides which ten are
  // used; seven valid rows lead to three reservations.
  while (static_cast<int>(names.size()) < kPoolSize) {
    ReserveName(*state.table, state.key);
    names = NamesOf(state.key);
  }
  TGlobals& g = Globals();
  for (int i = 0; i < kPoolSize; ++i)
    g.gTempTables[static_cast<size_t>(i)] = names[static_cast<size_t>(i)];
  return true;
}

bool End(const std::string& address) {
  TPoolState& state = State();
  const std::string key = state.key.empty() ? address : state.key;
  TGlobals& g = Globals();
  if (g.gRemoteSession) {
    for (const std::string& name : g.gTempTables) {
      if (!IsWorkTableName(name)) continue;
      OpenWorkQuery(DropWorkTableSql(name), "MyData");
    }
  } else {
    for (const std::string& name : NamesOf(key)) DeleteTableFiles(name);
  }
  // Comes after the removal, since a new run could take the key and its names as soon as the claim
  // is gone.
  ReleaseClaim();
  return true;
}

}  // namespace

bool IsWorkTableName(const std::string& name) {
  const std::string lower = Lower(name);
  // Two letters, one to four digits and the extension make 7 to 10 characters: nc1F.dat has 8,
  // while nc.dat has 6 and is refused.
  if (lower.size() < 7 || lower.size() > 10) return false;
  if (lower.compare(0, 2, "nc") != 0 || lower.compare(lower.size() - 4, 4, ".dat") != 0) {
    return false;
  }
  for (size_t i = 2; i < lower.size() - 4; ++i) {
    const char c = lower[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool TempTablePool(const std::string& mode, const std::string& address) {
  if (address.empty()) return false;
  if (mode != "start" && mode != "end") return false;
  THourglass hourglass(Feedback());
  return mode == "start" ? Start(address) : End(address);
}

std::string GetLocalIpAddress() { return Environment().WorkstationAddress(); }

bool TempTablePool(const std::string& mode) { return TempTablePool(mode, GetLocalIpAddress()); }

std::string TempTablePoolKey() { return State().key; }

std::string WorkTableDatabase() {
  const TGlobals& g = Globals();
  if (g.gRemoteSession && dtaTemp != nullptr) return dtaTemp->dbaData.RemoteDatabase();
  return g.gDataFolderVar;
}

TWorkTableClaimPause::TWorkTableClaimPause() {
  const std::string key = State().key;
  if (key.empty()) return;
  address_ = key.substr(0, key.find('#'));
  ReleaseClaim();
}

TWorkTableClaimPause::~TWorkTableClaimPause() {
  if (address_.empty()) return;
  try {
    Start(address_);
  } catch (const std::exception&) {
    // Start can fail after its claim succeeded, so the claim is dropped here; the exception must
    // not leave a destructor.
    ReleaseClaim();
  }
}

}  // namespace lumen
