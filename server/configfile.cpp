// The configuration file: image codec of the three generations, the
// enciphered file around it and the safe replacement of the file.
#include "server/configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/scrambler.h"
#include "engine/storage/cipher.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles.h"

namespace tolvan {

// Two names that compare equal here are one key: with "Bob" present, emplacing "bob" changes
// nothing. The order also fixes the order of records in the file.
bool TNameLess::operator()(const std::string& a, const std::string& b) const {
  return AnsiCompareText(a, b) < 0;
}

namespace {

// The limit in bytes on both sides: the writer cuts a longer text to it, the reader refuses one.
constexpr size_t kMaxText = 255;

[[noreturn]] void Damaged() { RaiseError(TOLVAN_BADSIGNATURE); }

// ---- Writing the image ----------------------------------------------------------

class TImageWriter {
 public:
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    Out.insert(Out.end(), p, p + n);
  }
  void U8(uint8_t v) { Out.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    Bytes(b, 4);
  }
  void Count(size_t n) { U32(static_cast<uint32_t>(n)); }
  void Double(double v) {
    uint8_t b[8];
    PutLEDouble(b, v);
    Bytes(b, 8);
  }
  // A text of 300 bytes is stored as length 255 and its first 255 bytes. The count must be that of
  // the cut text, or the reader would take the following fields for characters.
  void Text(const std::string& s) {
    const size_t n = std::min(s.size(), kMaxText);
    Count(n);
    Bytes(s.data(), n);
  }
  void Patterns(const TNameList<uint32_t>& users) {
    Count(users.size());
    for (const auto& [pattern, rights] : users) {
      Text(pattern);
      U32(rights);
    }
  }
  std::vector<uint8_t> Out;
};

// ---- Reading the image ----------------------------------------------------------

// Every read checks what is left first; a short image, a negative count or
// a text longer than 255 characters is a damaged file.
class TImageReader {
 public:
  // Keeps only the pointer, so the buffer must outlive the reader. Texts are copied out, which
  // lets the decoded configuration outlive both.
  TImageReader(const uint8_t* data, size_t size, bool scrambledTexts)
      : Data_(data), Size_(size), Scrambled_(scrambledTexts) {}
  const uint8_t* Take(size_t n) {
    // Pos_ never exceeds Size_, so the subtraction cannot wrap, whereas Pos_ + n could for a huge
    // n. With Size_ 10 and Pos_ 8, taking 4 bytes finds 2 left and is refused.
    if (Size_ - Pos_ < n) Damaged();
    const uint8_t* p = Data_ + Pos_;
    Pos_ += n;
    return p;
  }
  uint8_t U8() { return *Take(1); }
  bool Flag() { return U8() != 0; }
  uint16_t U16() { return GetLE16(Take(2)); }
  uint32_t U32() { return GetLE32(Take(4)); }
  double Double() { return GetLEDouble(Take(8)); }
  size_t Count() {
    const int32_t n = static_cast<int32_t>(U32());
    // Four bytes of FF read as -1 and are refused. A large positive count passes here and fails
    // later, when the records it promises run out.
    if (n < 0) Damaged();
    return static_cast<size_t>(n);
  }
  std::string Text() {
    const size_t n = Count();
    if (n > kMaxText) Damaged();
    const uint8_t* p = Take(n);
    std::string s(reinterpret_cast<const char*>(p), n);
    // Scrambling the scrambled characters again with the same seeds restores them. Only the oldest
    // generation asks for it.
    if (Scrambled_ && n) {
      ScrambleBuffer(std::span(reinterpret_cast<uint8_t*>(s.data()), n), kConfigScrambleLow,
                     kConfigScrambleHigh);
    }
    return s;
  }
  std::vector<std::string> TextList() {
    std::vector<std::string> list;
    // Nothing is reserved from the count, which may be damaged. Each text uses up at least its
    // four length bytes, so a false count of two billion ends in Take once the image is used up.
    for (size_t n = Count(); n > 0; --n) list.push_back(Text());
    return list;
  }
  void Patterns(TNameList<uint32_t>& users, bool oneByteRights) {
    for (size_t n = Count(); n > 0; --n) {
      std::string pattern = Text();
      const uint32_t rights = oneByteRights ? U8() : U32();
      // A repeated pattern keeps the rights read first. Its bytes are consumed all the same, so
      // the next record still starts in the right place.
      users.emplace(std::move(pattern), rights);
    }
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t Pos_ = 0;
  bool Scrambled_;
};

void ReadSettings(TImageReader& in, TConfigSettings& s) {
  s.AllowedAddresses = in.TextList();
  s.BlockedAddresses = in.TextList();
  s.LoginsDenied = in.Flag();
  s.MaxConnections = in.U16();
  s.ConnectionTimeout = in.U16();
  // A stored 0 becomes 1 on reading, so writing the loaded settings again stores 1.
  s.DeadSessionCheckInterval = SaneCheckInterval(in.U16());
  s.DeadSessionLifetime = in.U16();
  s.MaxDeadSessions = in.U16();
  s.TempFolder = in.Text();
}

void ReadUser(TImageReader& in, TConfigUser& user, int64_t version) {
  user.FullName = in.Text();
  user.Password = in.Text();
  user.Description = in.Text();
  user.IsAdmin = in.Flag();
  // Without the field in the file, the user keeps the structure's default of 100.
  if (version >= 40900) user.MaxUserConnections = in.U16();
}

void ReadEvent(TImageReader& in, TConfigEvent& event) {
  event.Description = in.Text();
  event.RunType = in.U8();
  event.StartDate = in.Double();
  event.EndDate = in.Double();
  event.StartTime = in.Double();
  event.EndTime = in.Double();
  event.Interval = in.U16();
  // These two bytes must be skipped, or Days would start two flags early and every later field
  // would shift. Interval 5 with Sunday set and Monday clear is stored as 05 00 01 00, and the
  // seven flags follow.
  in.Take(2);  // the Sunday and Monday flags again
  std::memcpy(event.Days.data(), in.Take(7), 7);
  event.DayOfMonth = in.U8();
  event.DayOfWeek = in.U8();
  std::memcpy(event.Months.data(), in.Take(12), 12);
  event.LastRun = in.Double();
}

void DecodeOldGeneration(const uint8_t* data, size_t size, TConfigData& config) {
  TImageReader in(data, size, true);
  ReadSettings(in, config.Settings);
  for (size_t n = in.Count(); n > 0; --n) {
    std::string name = in.Text();
    TConfigUser user;
    // Version 0 selects the user record without MaxUserConnections, the only field ReadUser makes
    // depend on the version.
    ReadUser(in, user, 0);
    config.Users.emplace(std::move(name), std::move(user));
  }
  for (size_t n = in.Count(); n > 0; --n) {
    std::string name = in.Text();
    TConfigDatabase database;
    database.Path = in.Text();
    // Rights take one byte in this generation, so only bits 0 to 7 can be set. Description keeps
    // its empty default, and procedures and events are left untouched.
    in.Patterns(database.Users, true);
    config.Databases.emplace(std::move(name), std::move(database));
  }
}

}  // namespace

// Fields have no tags, so the order and each version test here must match DecodeConfigImage
// exactly. A change on one side alone makes the reader take one field's bytes for another's.
std::vector<uint8_t> EncodeConfigImage(const TConfigData& data, int64_t version) {
  TImageWriter out;
  const TConfigSettings& s = data.Settings;
  out.Count(s.AllowedAddresses.size());
  for (const auto& pattern : s.AllowedAddresses) out.Text(pattern);
  out.Count(s.BlockedAddresses.size());
  for (const auto& pattern : s.BlockedAddresses) out.Text(pattern);
  out.U8(s.LoginsDenied ? 1 : 0);
  out.U16(s.MaxConnections);
  out.U16(s.ConnectionTimeout);
  out.U16(s.DeadSessionCheckInterval);
  out.U16(s.DeadSessionLifetime);
  out.U16(s.MaxDeadSessions);
  out.Text(s.TempFolder);
  out.Count(data.Users.size());
  for (const auto& [name, user] : data.Users) {
    out.Text(name);
    out.Text(user.FullName);
    out.Text(user.Password);
    out.Text(user.Description);
    out.U8(user.IsAdmin ? 1 : 0);
    if (version >= 40900) out.U16(user.MaxUserConnections);
  }
  out.Count(data.Databases.size());
  for (const auto& [name, database] : data.Databases) {
    out.Text(name);
    if (version >= 42200) out.Text(database.Description);
    out.Text(database.Path);
    out.Patterns(database.Users);
  }
  // This test is strict while the others include their version: at 40400 the event count follows
  // the last database directly, and from 40401 on a procedure count stands between them, even when
  // it is 0.
  if (version > 40400) {
    out.Count(data.Procedures.size());
    for (const auto& [name, procedure] : data.Procedures) {
      out.Text(name);
      if (version >= 42300) out.Text(procedure.Description);
      out.Patterns(procedure.Users);
    }
  }
  out.Count(data.Events.size());
  for (const auto& [name, event] : data.Events) {
    out.Text(name);
    out.Text(event.Description);
    out.U8(event.RunType);
    out.Double(event.StartDate);
    out.Double(event.EndDate);
    out.Double(event.StartTime);
    out.Double(event.EndTime);
    out.U16(event.Interval);
    // Fills the two bytes after Interval with the Sunday and Monday flags; ReadEvent skips them
    // and takes all seven from the array that follows.
    out.U8(event.Days[0]);
    out.U8(event.Days[1]);
    out.Bytes(event.Days.data(), 7);
    out.U8(event.DayOfMonth);
    out.U8(event.DayOfWeek);
    out.Bytes(event.Months.data(), 12);
    out.Double(event.LastRun);
  }
  // Out is a member of a local object, which return would copy, so the move has to be spelled out.
  return std::move(out.Out);
}

// Records are added to `data` as they are read, so a refusal halfway leaves the earlier ones in
// it. Bytes left after the last event are ignored.
void DecodeConfigImage(const uint8_t* image, size_t size, int64_t version, TConfigData& data) {
  TImageReader in(image, size, false);
  ReadSettings(in, data.Settings);
  for (size_t n = in.Count(); n > 0; --n) {
    std::string name = in.Text();
    TConfigUser user;
    ReadUser(in, user, version);
    data.Users.emplace(std::move(name), std::move(user));
  }
  for (size_t n = in.Count(); n > 0; --n) {
    std::string name = in.Text();
    TConfigDatabase database;
    if (version >= 42200) database.Description = in.Text();
    database.Path = in.Text();
    in.Patterns(database.Users, false);
    data.Databases.emplace(std::move(name), std::move(database));
  }
  if (version > 40400) {
    for (size_t n = in.Count(); n > 0; --n) {
      std::string name = in.Text();
      TConfigProcedure procedure;
      if (version >= 42300) procedure.Description = in.Text();
      in.Patterns(procedure.Users, false);
      data.Procedures.emplace(std::move(name), std::move(procedure));
    }
  }
  for (size_t n = in.Count(); n > 0; --n) {
    std::string name = in.Text();
    TConfigEvent event;
    ReadEvent(in, event);
    data.Events.emplace(std::move(name), std::move(event));
  }
}

std::vector<uint8_t> BuildConfigFile(const TDataEngine& engine, TCryptoContext& cipher,
                                     const TConfigData& data) {
  const std::vector<uint8_t> image = EncodeConfigImage(data, kConfigFileVersion);
  // Compression has to come first, since enciphered bytes hardly shrink.
  std::vector<uint8_t> compressed = engine.CompressBuffer(image.data(), image.size(), 9);
  engine.EncryptBuffer(cipher, compressed.data(), compressed.size());
  std::vector<uint8_t> file(8);
  PutLE64(file.data(), static_cast<uint64_t>(kConfigFileVersion));
  file.insert(file.end(), compressed.begin(), compressed.end());
  return file;
}

TConfigData ParseConfigFile(const TDataEngine& engine, TCryptoContext& cipher,
                            const std::vector<uint8_t>& file) {
  // The lower bound makes the version readable below: a file of exactly 8 bytes gets past this
  // line, an empty one does not.
  if (file.size() < 8 || file.size() > kMaxConfigFileSize) Damaged();
  const int64_t version = static_cast<int64_t>(GetLE64(file.data()));
  // Without this test a negative version would count as below 40000 and be read as the oldest
  // generation.
  if (version < 0) Damaged();
  TConfigData data;
  if (version < 40000) {
    DecodeOldGeneration(file.data() + 8, file.size() - 8, data);
    return data;
  }
  // Deciphering works in place and `file` is constant, so the part after the header is copied.
  std::vector<uint8_t> stream(file.begin() + 8, file.end());
  engine.DecryptBuffer(cipher, stream.data(), stream.size());
  std::vector<uint8_t> image;
  // The file carries no mark of its key. A wrong password shows up here, as deciphered bytes that
  // do not inflate, and so raises the same error as damage. The size limit keeps a small stream
  // from inflating without bound.
  try {
    image = engine.DecompressBuffer(stream.data(), stream.size(), kMaxConfigFileSize);
  } catch (const ETOLVANEngineError&) {
    Damaged();
  }
  DecodeConfigImage(image.data(), image.size(), version, data);
  return data;
}

std::string ConfigBackupName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // A dot counts only after the last slash: "/srv/my.dir/conf" has no extension and gets ".scb"
  // appended. "/srv/db.SCF" becomes "/srv/db.scb", while "db.ini" becomes "db.ini.scb".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExt && AnsiSameText(fileName.substr(dot), ".scf")) return fileName.substr(0, dot) + ".scb";
  return fileName + ".scb";
}

// ---- Files ----------------------------------------------------------------------

namespace {

// A bare name gives ".", "/x" gives "/" and "/srv/x" gives "/srv". The root case is apart because
// cutting at position 0 would leave an empty name.
std::string FolderOfFile(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

[[noreturn]] void RaiseOSFileError(int osError, const std::string& fileName) {
  TErrorContext context;
  context.Table = fileName;
  RaiseError(SaveOSError(osError), std::move(context));
}

// The folder entry of a rename reaches the disk only with the folder
// flushed. The content is already on the disk, so a failure here costs at
// most the rename after a power loss, which leaves the old file.
void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(TOpenFileRegistry& files, const std::string& fileName) {
  TEngineFile file(files);
  file.SetFileName(fileName);
  file.Exclusive = true;
  file.ReadOnly = true;
  file.Open();
  // Declared after Open has succeeded, so the file is closed on every later way out, including a
  // failed read or the size error, but not after a failed Open.
  struct TCloser {
    TEngineFile& File;
    ~TCloser() { File.Close(); }
  } closer{file};
  const int64_t size = file.GetFileSize();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxConfigFileSize)
    file.RaiseFileError(TOLVAN_BADSIGNATURE);
  std::vector<uint8_t> content(static_cast<size_t>(size));
  // The limit of 64 MiB checked above keeps the size within an int32. An empty file gives an empty
  // vector, which ParseConfigFile refuses.
  if (size > 0) file.ReadBuffer(content.data(), static_cast<int32_t>(size));
  return content;
}

void ReplaceFileContent(TOpenFileRegistry& files, const std::string& fileName,
                        const std::vector<uint8_t>& content) {
  // The temporary file must share the folder, since a rename replaces in one step only within one
  // file system.
  const std::string folder = FolderOfFile(fileName);
  const std::string temporary = files.MakeTempFileName(folder, ".tmp", false);
  TEngineFile file(files);
  file.SetFileName(temporary);
  file.NoReplace = true;
  try {
    file.CreateFile();
    // The mode is narrowed before any content is written, and the rename carries it over to the
    // final name.
    if (::chmod(temporary.c_str(), S_IRUSR | S_IWUSR) != 0) RaiseOSFileError(errno, temporary);
    if (!content.empty()) file.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    // The content must be on the disk before the rename, or a power loss could leave the final
    // name on an incomplete file.
    file.Flush();
    file.Close();
    // The file layer's own rename never replaces a file; this one must, in
    // one step, so that the name always holds a whole file.
    if (TFileFaults::ShouldFail(TFileOp::Rename)) RaiseOSFileError(EIO, fileName);
    if (::rename(temporary.c_str(), fileName.c_str()) != 0) RaiseOSFileError(errno, fileName);
  } catch (const ETOLVANEngineError& error) {
    // The failure may come before, during or after the time the file is open, so this is tested
    // before closing.
    if (file.IsOpen()) file.Close();
    ::unlink(temporary.c_str());
    // The temporary name means nothing to whoever reads the message.
    TErrorContext context = error.Context();
    context.Table = fileName;
    // Raised anew with the same codes, so a caller can still tell the causes apart; only the file
    // named in the context differs.
    throw ETOLVANEngineError(error.ErrorCode(), std::move(context), error.OSErrorCode(),
                             error.SocketErrorCode(), error.NativeOSError());
  } catch (...) {
    if (file.IsOpen()) file.Close();
    ::unlink(temporary.c_str());
    // Errors of other kinds, such as a lack of memory, get the same cleanup and pass on unchanged.
    throw;
  }
  // Stands outside the try block because the rename is done by now and there is no temporary file
  // left to remove.
  FlushFolder(folder);
}

}  // namespace tolvan
