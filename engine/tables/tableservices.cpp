/*
 * Gives the table layer its password objects and the default behaviour of sessions and databases.
 * A password turns its text into an MD5 digest, and that digest both keys the cipher context and
 * serves as the plaintext of the check block, so MakeCheckBlock and MatchesDigest are inverse
 * operations. The database base keeps plain pointers to its registered cursors and cuts them loose
 * when destroyed. Defaults that need local files end in RaiseRemoteUnavailable.
 */
#include "engine/tables/tableservices.h"

#include <algorithm>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// ---- TDataPassword ----------------------------------------------------------

void TDataPassword::SetPassword(const std::string& text) {
  // Digest and context are built in locals first, so if InitCrypto throws, the old text, digest
  // and context still belong together.
  TDigest digest = MD5OfString(text);
  std::unique_ptr<TCryptoContext> context = Engine_->InitCrypto(digest.data(), digest.size());
  Text_ = text;
  Digest_ = digest;
  // Destroys any context owned before; copies that Assign took from this entry must not use theirs
  // afterwards.
  Owned_ = std::move(context);
  Context_ = Owned_.get();
}

void TDataPassword::Assign(const TDataPassword& other) {
  // Without this check, self-assignment would free the owned context and then keep pointing to it.
  if (&other == this) return;
  Text_ = other.Text_;
  Digest_ = other.Digest_;
  Owned_.reset();
  Context_ = other.Context_;
}

void TDataPassword::Clear() {
  Text_.clear();
  Digest_ = {};
  Owned_.reset();
  Context_ = nullptr;
}

bool TDataPassword::MatchesDigest(const TDigest& block) const {
  if (!Context_) return false;
  // Decryption works in place, hence the copy.
  TDigest copy = block;
  Engine_->DecryptBuffer(*Context_, copy.data(), copy.size());
  return SameDigest(copy, Digest_);
}

TDigest TDataPassword::MakeCheckBlock() const {
  TDigest block = Digest_;
  // With no context the digest is returned unenciphered.
  if (Context_) Engine_->EncryptBuffer(*Context_, block.data(), block.size());
  return block;
}

// ---- TTableSessionBase ------------------------------------------------------

void TTableSessionBase::RaiseRemoteUnavailable() const {
  TErrorContext context;
  context.Server = GetRemoteLocation();
  RaiseError(TOLVAN_REMOTECONNECT, std::move(context));
}

TDataDirectoryBase& TTableSessionBase::AcquireDatabase(const std::string&) {
  RaiseRemoteUnavailable();
}

// Nothing to give back, since the default AcquireDatabase always raises.
void TTableSessionBase::ReleaseDatabase(TDataDirectoryBase&) {}

void TTableSessionBase::LockWait() const {
  if (SleepHook) {
    SleepHook(LockWaitTime);
  } else {
    Sleep(LockWaitTime);
  }
}

// ---- TDataDirectoryBase -----------------------------------------------------

TDataDirectoryBase::~TDataDirectoryBase() { DetachCursors(); }

// Does nothing for a cursor no longer listed, such as one DetachCursors has already popped.
void TDataDirectoryBase::RemoveCursor(TDataCursor& cursor) { std::erase(Cursors_, &cursor); }

// From the base destructor, virtual calls no longer reach the derived class; one whose overrides
// detaching cursors need must call this in its own destructor.
void TDataDirectoryBase::DetachCursors() {
  while (!Cursors_.empty()) {
    TDataCursor* cursor = Cursors_.back();
    // Popped before detaching, and the list is read afresh each round, so a cursor may call
    // RemoveCursor meanwhile.
    Cursors_.pop_back();
    cursor->DetachFromDatabase();
  }
}

bool TDataDirectoryBase::HoldsTable(const TDataTable& table) const {
  // Compares addresses, not table names.
  return std::any_of(Cursors_.begin(), Cursors_.end(),
                     [&](const TDataCursor* cursor) { return cursor->Table() == &table; });
}

bool TDataDirectoryBase::IsInMemory() const { return IsMemoryDatabase(Name); }

const TEngineSettings& TDataDirectoryBase::Settings() const { return Session.Engine.Settings(); }

void TDataDirectoryBase::DeleteTable(const std::string&) { Session.RaiseRemoteUnavailable(); }

void TDataDirectoryBase::RenameTable(const std::string&, TDataDirectoryBase&, bool,
                                     const std::string&) {
  Session.RaiseRemoteUnavailable();
}

std::string TDataDirectoryBase::GetTempTableName() { Session.RaiseRemoteUnavailable(); }

void TDataDirectoryBase::ForgetClosedTable(const std::string&) {}

}  // namespace tolvan
