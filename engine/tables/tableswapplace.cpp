// The folder, names and notes shared by the table and folder swaps.
#include "engine/tables/tableswapplace.h"

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/rollbackjournal.h"

namespace tolvan {

TOpenFileRegistry& TSwapPlace::Files() const { return Database.Engine().Files(); }

bool TSwapPlace::Exists(const std::string& relative) const {
  return Files().FileExists(Path(relative), InMemory());
}

void TSwapPlace::Fail(uint16_t code) const {
  TErrorContext context;
  context.Database = Database.GetDisplayLocation();
  context.Table = Table;
  RaiseError(code, std::move(context));
}

// A file that is already gone counts as deleted, so finishing a swap again after a crash passes
// over the backups and the note that an earlier run removed.
void TSwapPlace::Delete(const std::string& relative) const {
  if (Exists(relative)) Check(Files().DeleteFile(Path(relative), InMemory()));
}

void TSwapPlace::Rename(const std::string& from, const std::string& to) const {
  Check(Files().RenameFile(Path(from), InMemory(), Path(to)));
}

void TSwapPlace::SyncFolder() const {
  // The qualified name is needed: a bare SyncFolder here would find this member, which takes no
  // folder.
  if (!InMemory()) tolvan::SyncFolder(Database.Folder);
}

// The length is cast to 16 bits unchecked, so callers keep names within MaxSwapNameLength first.
// "ab" becomes the bytes 02 00 61 62.
void PutSwapName(std::vector<uint8_t>& out, const std::string& name) {
  uint8_t length[2];
  PutLE16(length, static_cast<uint16_t>(name.size()));
  out.insert(out.end(), length, length + 2);
  out.insert(out.end(), name.begin(), name.end());
}

bool GetSwapName(const std::vector<uint8_t>& bytes, size_t end, size_t& at, std::string& name) {
  // The order is tested before the subtraction because both values are unsigned and end - at would
  // wrap to a huge number.
  if (end < at || end - at < 2) return false;
  const size_t length = GetLE16(bytes.data() + at);
  at += 2;
  if (length > MaxSwapNameLength || end - at < length) return false;
  name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
  at += length;
  return true;
}

bool IsBareName(const std::string& name, bool allowEmpty) {
  if (name.empty()) return allowEmpty;
  if (name == "." || name == "..") return false;
  // A NUL would end the path early at the system call, so the file reached would differ from the
  // name that was checked.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void SealNote(std::vector<uint8_t>& body) {
  const TDigest digest = MD5OfBuffer(body.data(), body.size());
  body.insert(body.end(), digest.begin(), digest.end());
}

// With a 16-byte digest, a 40-byte note has a body of 24. A note no longer than the digest also
// gives 0, which DecodeNote refuses as shorter than its magic.
size_t UnsealNote(const std::vector<uint8_t>& bytes) {
  constexpr size_t kDigestSize = sizeof(TDigest);
  if (bytes.size() <= kDigestSize) return 0;
  const size_t body = bytes.size() - kDigestSize;
  const TDigest digest = MD5OfBuffer(bytes.data(), body);
  return std::memcmp(digest.data(), bytes.data() + body, kDigestSize) == 0 ? body : 0;
}

void WriteSwapNote(const TSwapPlace& place, const std::string& temp, const std::string& note,
                   const std::vector<uint8_t>& bytes) {
  // Written whole under another name and renamed: a note is either complete
  // or absent, never cut short.
  place.Delete(temp);
  TEngineFile file(place.Files());
  file.SetFileName(place.Path(temp));
  file.InMemory = place.InMemory();
  file.CreateFile();
  try {
    file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The contents are flushed before the rename, or the note's name could outlive a crash without
    // its bytes.
    file.Flush();
    file.Close();
    place.Rename(temp, note);
    // The note's name is the commit point: it goes to disk before any file
    // moves.
    place.SyncFolder();
  } catch (...) {
    if (file.IsOpen()) file.Close();
    try {
      // An engine error from this cleanup is dropped so that the caller gets the failure that led
      // here.
      place.Delete(temp);
    } catch (const ETOLVANEngineError&) {
    }
    throw;
  }
}

std::vector<uint8_t> ReadSwapNote(const TSwapPlace& place, const std::string& note,
                                  size_t maxSize) {
  std::vector<uint8_t> bytes;
  TEngineFile file(place.Files());
  file.SetFileName(place.Path(note));
  file.InMemory = place.InMemory();
  file.ReadOnly = true;
  file.Open();
  const int64_t size = file.GetFileSize();
  // Checked before the buffer is sized, so a damaged file cannot demand a huge allocation. The
  // folder swap's limit of 2105629 bytes also fits the int32_t cast below.
  if (size < 0 || static_cast<uint64_t>(size) > maxSize) place.Fail(TOLVAN_BADSIGNATURE);
  bytes.resize(static_cast<size_t>(size));
  // An empty file skips the read and comes back as no bytes, which UnsealNote answers with 0.
  if (size > 0 && file.ReadBufferAt(0, bytes.data(), static_cast<int32_t>(size)) != size) {
    place.Fail(TOLVAN_BADSIGNATURE);
  }
  file.Close();
  return bytes;
}

}  // namespace tolvan
