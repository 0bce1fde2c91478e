/*
 * Packs a folder's data files into a ZIP archive through libzip and unpacks one again, checking it
 * first. Write registers one TMemberSource per file; libzip pulls the bytes through MemberCallback
 * only while zip_close runs, so those sources and the progress callback must outlive the close.
 * The result is built under a temporary name, flushed and renamed into place. Extract makes a
 * first pass over the entries' names, modes, sizes and methods, and a second that inflates each
 * wanted entry, counting its bytes and computing its CRC. Refusals are thrown as EArchiveError,
 * with the handle closers releasing libzip's objects during unwinding.
 */
#include "admin/dataarchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

namespace lumen {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ZipErrorText(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown error";
}

std::string ArchiveErrorText(zip_t* zip) { return ZipErrorText(zip_get_error(zip)); }

// Flushes a written file or folder to the disk.
bool SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The bytes of one member file as libzip reads them at the archive's close,
// reporting the member's progress as they pass.
struct TMemberSource {
  std::string Path;
  std::string Name;
  const TArchiveProgress* Progress = nullptr;
  std::FILE* File = nullptr;
  uint64_t Size = 0;
  uint64_t Done = 0;
  int LastPercent = -1;
  // Kept here because libzip asks for it later with ZIP_SOURCE_ERROR, and Write reads it again
  // after a failed close to name the member.
  zip_error_t Error;

  TMemberSource() { zip_error_init(&Error); }
  ~TMemberSource() { zip_error_fini(&Error); }
  // libzip holds this object's address as the callback state, so it must not be copied or moved.
  TMemberSource(const TMemberSource&) = delete;
  TMemberSource& operator=(const TMemberSource&) = delete;

  void Report() {
    if (!Progress || !*Progress) return;
    // An empty file counts as complete, which also avoids a division by zero. With Size 300000 and
    // Done 65536 the integer division gives 21.
    const int percent = Size == 0 ? 100 : static_cast<int>(Done * 100 / Size);
    if (percent == LastPercent) return;
    LastPercent = percent;
    (*Progress)(Name, percent);
  }
};

// Serves libzip's requests for one member; state is the TMemberSource registered by Write. A
// failing command stores its cause in Error and returns -1, after which libzip fetches the cause
// through ZIP_SOURCE_ERROR. The object itself is not freed here, since Write's vector owns it.
zip_int64_t MemberCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<TMemberSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: {
      source->File = std::fopen(source->Path.c_str(), "rb");
      if (!source->File) {
        zip_error_set(&source->Error, ZIP_ER_OPEN, errno);
        return -1;
      }
      struct stat info {};
      if (::fstat(::fileno(source->File), &info) != 0) {
        zip_error_set(&source->Error, ZIP_ER_READ, errno);
        return -1;
      }
      source->Size = static_cast<uint64_t>(info.st_size);
      source->Done = 0;
      source->LastPercent = -1;
      if (source->Progress && *source->Progress) (*source->Progress)(source->Name, 0);
      source->LastPercent = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      const size_t got = std::fread(data, 1, length, source->File);
      if (got < length && std::ferror(source->File)) {
        zip_error_set(&source->Error, ZIP_ER_READ, errno);
        return -1;
      }
      source->Done += got;
      if (got == 0) {
        // The end of the file forces 100 percent, also for a file that turned out shorter than its
        // size at opening.
        source->Done = source->Size;
      }
      source->Report();
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      if (source->File) std::fclose(source->File);
      source->File = nullptr;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      struct stat info {};
      // Only the modification time is offered. A file that has vanished is no error here; opening
      // it reports that.
      if (::stat(source->Path.c_str(), &info) == 0) {
        st->mtime = info.st_mtime;
        st->valid |= ZIP_STAT_MTIME;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->Error, data, length);
    case ZIP_SOURCE_FREE:
      if (source->File) std::fclose(source->File);
      source->File = nullptr;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. Seeking is not offered, so libzip has to read the member from front
      // to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&source->Error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

struct TZipCloser {
  void operator()(zip_t* zip) const {
    // Discarding drops pending changes without writing them, so a handle abandoned by an exception
    // produces no archive.
    if (zip) zip_discard(zip);
  }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

struct TEntryCloser {
  void operator()(zip_file_t* file) const {
    if (file) zip_fclose(file);
  }
};

// Opens `path` with libzip's `flags`; a failure names `shown` (the path by
// default) and says what could not be done with it.
TZipHandle OpenArchive(const std::string& path, int flags, const char* doing,
                       const std::string& shown = {}) {
  int code = 0;
  TZipHandle zip(zip_open(path.c_str(), flags, &code));
  if (zip) return zip;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const std::string text = ZipErrorText(&error);
  zip_error_fini(&error);
  throw EArchiveError("The archive " + (shown.empty() ? path : shown) + " cannot be " + doing +
                      ": " + text);
}

std::string EntryText(const std::string& name) {
  return "The entry \"" + name + "\" of the archive ";
}

}  // namespace

bool TDataArchive::FitsMasks(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* mask : {".dat", ".idx", ".rtm", ".blb"}) {
    // Each mask is four characters long, so the length test refuses a bare ".dat"; "claim.BLB"
    // fits and "payin.dat.bak" does not.
    if (EndsWith(lower, mask) && lower.size() > 4) return true;
  }
  return false;
}

std::vector<std::string> TDataArchive::MembersOf(const std::string& folder) {
  std::vector<std::string> members;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // is_regular_file follows links, so a link to a regular file needs the separate test to be
    // left out.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    // rfind from position 0 can match only at the start, so this is a prefix test: "NCX.idx" is
    // left out, "func.dat" stays.
    if (!FitsMasks(name) || Lower(name).rfind("nc", 0) == 0) continue;
    members.push_back(name);
  }
  if (error)
    throw EArchiveError("The data folder " + folder + " cannot be read: " + error.message());
  std::sort(members.begin(), members.end());
  return members;
}

void TDataArchive::Write(const std::string& folder, const std::vector<std::string>& members,
                         const std::string& archive, const std::function<void()>& beforeRead) {
  // The process id keeps two processes writing the same archive apart; the removal clears what an
  // earlier process with the same id left.
  const std::string temporary = archive + ".part" + std::to_string(::getpid());
  std::error_code ignored;
  fs::remove(temporary, ignored);
  TZipHandle zip = OpenArchive(temporary, ZIP_CREATE | ZIP_EXCL, "created", archive);
  // The sources live until the archive is closed, which reads them.
  std::vector<std::unique_ptr<TMemberSource>> sources;
  // Discards the handle before the throw, while the sources it refers to are still alive, and
  // removes the temporary file. The message argument is built before the call, so it can still
  // read the error from zip.
  auto failed = [&](const std::string& line) {
    zip.reset();
    fs::remove(temporary, ignored);
    throw EArchiveError(line);
  };
  for (const std::string& name : members) {
    auto source = std::make_unique<TMemberSource>();
    source->Path = (fs::path(folder) / name).string();
    source->Name = name;
    source->Progress = &OnProgress;
    zip_source_t* zs = zip_source_function(zip.get(), MemberCallback, source.get());
    if (!zs)
      failed("The file " + source->Path + " cannot be added: " + ArchiveErrorText(zip.get()));
    // Once added, zs belongs to the archive; when adding fails it stays with the caller and has to
    // be freed here.
    const zip_int64_t index = zip_file_add(zip.get(), name.c_str(), zs, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(zs);
      failed("The file " + source->Path + " cannot be added: " + ArchiveErrorText(zip.get()));
    }
    if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) !=
        0) {
      failed("The file " + source->Path + " cannot be added: " + ArchiveErrorText(zip.get()));
    }
    sources.push_back(std::move(source));
  }
  // Up to here the members are only registered; none has been opened, so a lock taken now still
  // covers all of the reading.
  if (beforeRead) beforeRead();
  if (members.empty()) {
    // libzip writes no file for an archive without entries: an empty
    // central directory is written by hand.
    zip.reset();
    static const unsigned char kEmpty[22] = {0x50, 0x4b, 0x05, 0x06};
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file || std::fwrite(kEmpty, 1, sizeof kEmpty, file) != sizeof kEmpty ||
        std::fclose(file) != 0) {
      fs::remove(temporary, ignored);
      throw EArchiveError("The archive " + archive + " cannot be written: " + std::strerror(errno));
    }
  } else if (zip_close(zip.get()) != 0) {
    // A failed zip_close leaves the handle usable, so its error can be read. A member's own error
    // is preferred because it names the file, as when one vanished after listing.
    std::string text = ArchiveErrorText(zip.get());
    for (const auto& source : sources) {
      if (zip_error_code_zip(&source->Error) != ZIP_ER_OK) {
        text = source->Name + ": " + ZipErrorText(&source->Error);
      }
    }
    failed("The archive " + archive + " cannot be written: " + text);
  } else {
    zip.release();  // closed and freed by zip_close
  }
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete archive.
  if (!SyncPath(temporary, false)) {
    fs::remove(temporary, ignored);
    throw EArchiveError("The archive " + archive + " cannot be flushed: " + std::strerror(errno));
  }
  if (std::rename(temporary.c_str(), archive.c_str()) != 0) {
    // Copied first, since the removal may change errno.
    const std::string text = std::strerror(errno);
    fs::remove(temporary, ignored);
    throw EArchiveError("The archive " + archive + " cannot take its name: " + text);
  }
  SyncPath(FolderOf(archive), true);
}

std::vector<std::string> TDataArchive::Extract(const std::string& archive,
                                               const std::string& into) {
  TZipHandle zip = OpenArchive(archive, ZIP_RDONLY | ZIP_CHECKCONS, "read");
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count > kMaxEntries) {
    throw EArchiveError("The archive " + archive + " has " + std::to_string(count) +
                        " entries, more than the " + std::to_string(kMaxEntries) + " allowed");
  }

  // Every entry is checked before the first byte is written.
  struct TEntry {
    zip_uint64_t Index;
    std::string Name;
    uint64_t Size;
    uint32_t Crc;
  };
  std::vector<TEntry> wanted;
  std::set<std::string> seen;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (!raw) {
      throw EArchiveError("The archive " + archive +
                          " cannot be read: " + ArchiveErrorText(zip.get()));
    }
    const std::string name = raw;
    const std::string entry = EntryText(name) + archive;
    if (name.empty()) throw EArchiveError(EntryText("") + archive + " has no name");
    // Any two dots in a row are refused, even in "a..b.dat". This test precedes the one for
    // separators, so "../payin.dat" is reported as leaving the folder.
    if (name.find("..") != std::string::npos)
      throw EArchiveError(entry + " leads out of its folder");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
      throw EArchiveError(entry + " names a folder");
    }
    if (name.find(':') != std::string::npos) throw EArchiveError(entry + " names a drive");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      // Unix keeps the file mode in the upper 16 bits. A mode of 0 says nothing about the type and
      // is accepted as a plain file.
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      if (S_ISLNK(mode)) throw EArchiveError(entry + " is a symbolic link");
      if (S_ISDIR(mode)) throw EArchiveError(entry + " is a folder");
      if (mode != 0 && !S_ISREG(mode)) throw EArchiveError(entry + " is not a plain file");
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, ZIP_FL_ENC_RAW, &stat) != 0) {
      throw EArchiveError(entry + " cannot be read: " + ArchiveErrorText(zip.get()));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      throw EArchiveError(entry + " is encrypted");
    }
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
      throw EArchiveError(entry + " is compressed by method " + std::to_string(stat.comp_method) +
                          ", neither stored nor deflated");
    }
    if (stat.size > kMaxEntrySize) throw EArchiveError(entry + " declares more than 4 GiB");
    // Extraction lowers the names, so PAYIN.DAT and payin.dat would land in one file.
    if (!seen.insert(Lower(name)).second) {
      throw EArchiveError(entry + " repeats the name of another entry");
    }
    // Entries outside the masks are skipped only after the checks, so a faulty one still refuses
    // the whole archive.
    if (!FitsMasks(name)) continue;
    total += stat.size;
    wanted.push_back({index, Lower(name), stat.size, stat.crc});
  }
  std::error_code error;
  const fs::space_info space = fs::space(into.empty() ? FolderOf(archive) : into, error);
  // When the free space cannot be determined the check is skipped, and a full disk shows up as a
  // failed write instead.
  if (!into.empty() && !error && total > space.available) {
    throw EArchiveError("The archive " + archive + " needs " + std::to_string(total) +
                        " bytes, more than the " + std::to_string(space.available) + " free in " +
                        into);
  }

  std::vector<std::string> extracted;
  std::vector<char> buffer(1 << 16);
  for (const TEntry& item : wanted) {
    const std::string entry = EntryText(item.Name) + archive;
    std::unique_ptr<zip_file_t, TEntryCloser> in(zip_fopen_index(zip.get(), item.Index, 0));
    if (!in) throw EArchiveError(entry + " cannot be read: " + ArchiveErrorText(zip.get()));
    // Without a folder the member is only read and checked.
    const std::string path = into.empty() ? std::string() : (fs::path(into) / item.Name).string();
    // O_EXCL refuses a file that already exists, so nothing in the folder is overwritten. Without
    // a folder fd stays -1, which turns off the writing and flushing below.
    const int fd =
        into.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (!into.empty() && fd < 0) {
      throw EArchiveError("The file " + path + " cannot be created: " + std::strerror(errno));
    }
    // Closes the descriptor on every way out of this pass, throws included; a partly written file
    // stays behind for the caller.
    struct TFd {
      int Fd;
      ~TFd() {
        if (Fd >= 0) ::close(Fd);
      }
    } closer{fd};
    if (OnProgress) OnProgress(item.Name, 0);
    int lastPercent = 0;
    uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
      // One byte past the declared size is asked for, to catch an entry that
      // inflates to more than it declares.
      const uint64_t left = item.Size - std::min(done, item.Size) + 1;
      const zip_int64_t got =
          zip_fread(in.get(), buffer.data(), std::min<uint64_t>(buffer.size(), left));
      if (got < 0) {
        throw EArchiveError(entry + " is damaged: " + ZipErrorText(zip_file_get_error(in.get())));
      }
      if (got == 0) break;
      done += static_cast<uint64_t>(got);
      // For a declared size of 10 the first request is for 11 bytes; receiving 11 ends here. After
      // exactly 10, one more byte is asked for and the end of the entry answers 0.
      if (done > item.Size) throw EArchiveError(entry + " holds more than its declared size");
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
      // write may take fewer bytes than offered, so the rest is sent again from where it stopped;
      // a call interrupted by a signal is repeated.
      for (zip_int64_t written = 0; fd >= 0 && written < got;) {
        const ssize_t n = ::write(fd, buffer.data() + written, static_cast<size_t>(got - written));
        if (n < 0) {
          if (errno == EINTR) continue;
          throw EArchiveError("The file " + path + " cannot be written: " + std::strerror(errno));
        }
        written += n;
      }
      const int percent = item.Size == 0 ? 100 : static_cast<int>(done * 100 / item.Size);
      if (percent != lastPercent && OnProgress) OnProgress(item.Name, percent);
      lastPercent = percent;
    }
    if (done != item.Size) throw EArchiveError(entry + " is shorter than its declared size");
    if (static_cast<uint32_t>(crc) != item.Crc) throw EArchiveError(entry + " fails its CRC check");
    if (fd >= 0 && ::fsync(fd) != 0) {
      throw EArchiveError("The file " + path + " cannot be flushed: " + std::strerror(errno));
    }
    // An empty entry leaves the loop at its first read, so its 100 percent is reported here.
    if (lastPercent != 100 && OnProgress) OnProgress(item.Name, 100);
    extracted.push_back(item.Name);
  }
  if (!into.empty()) SyncPath(into, true);
  return extracted;
}

}  // namespace lumen
