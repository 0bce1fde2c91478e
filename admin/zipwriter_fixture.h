// A small ZIP writer of the tests, on zlib alone, that can write what a sound
// writer never would: names with folders, links, wrong CRCs and sizes,
// encryption flags, other methods. Included by tests only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumen::testing {

// One archive member together with what its headers say about it. The optional fields and Flags
// change the headers alone, never the data, so a test can make the two disagree. The With... calls
// return changed copies and can be chained on Entry().
struct TZipEntry {
  std::string Name;
  std::string Data;
  uint16_t Method = 8;                   // 0 stored, 8 deflated, else written as is
  std::optional<uint32_t> DeclaredSize;  // the uncompressed size the headers claim
  std::optional<uint32_t> Crc;           // the CRC the headers claim
  uint32_t UnixMode = 0100644;           // 0120777 a link, 040755 a folder
  uint16_t Flags = 0;                    // 1: encrypted

  TZipEntry WithMethod(uint16_t method) const { return Set(&TZipEntry::Method, method); }
  TZipEntry Declaring(uint32_t size) const { return Set(&TZipEntry::DeclaredSize, size); }
  TZipEntry WithCrc(uint32_t crc) const { return Set(&TZipEntry::Crc, crc); }
  TZipEntry WithMode(uint32_t mode) const { return Set(&TZipEntry::UnixMode, mode); }
  // Sets the flag bit in both headers and replaces other flags; the data itself is written
  // unencrypted.
  TZipEntry Encrypted() const { return Set(&TZipEntry::Flags, uint16_t{1}); }

 private:
  // M and V are separate types because an optional member takes a plain value: DeclaredSize is a
  // std::optional<uint32_t> but is given a uint32_t.
  template <class M, class V>
  TZipEntry Set(M TZipEntry::*member, V value) const {
    TZipEntry copy = *this;
    copy.*member = value;
    return copy;
  }
};

inline TZipEntry Entry(std::string name, std::string data = {}) {
  TZipEntry entry;
  entry.Name = std::move(name);
  entry.Data = std::move(data);
  return entry;
}

// The window bits of -15 give raw deflate data without the zlib header and trailer, which is the
// form ZIP stores. The buffer has the size of deflateBound, so a single Z_FINISH call is enough;
// it is then cut to the bytes produced.
inline std::string Deflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// ZIP numbers are little-endian: 0x0314 is written as the bytes 14 03.
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// The bytes of an archive holding `entries`.
inline std::string ZipBytes(const std::vector<TZipEntry>& entries) {
  std::string body, central;
  for (const TZipEntry& e : entries) {
    // Method 8 alone compresses. Any other number is written to the headers over the plain data.
    const std::string packed = e.Method == 8 ? Deflate(e.Data) : e.Data;
    const uint32_t crc = e.Crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size()))));
    const uint32_t size = e.DeclaredSize.value_or(static_cast<uint32_t>(e.Data.size()));
    // Taken before the local header is added, since the central directory must point at the start
    // of that header.
    const uint32_t offset = static_cast<uint32_t>(body.size());
    Put32(body, 0x04034b50);
    Put16(body, 20);
    Put16(body, e.Flags);
    Put16(body, e.Method);
    Put32(body, 0);
    Put32(body, crc);
    // The packed size is always the true one, so a reader can step to the next entry even when the
    // declared size or CRC is wrong.
    Put32(body, static_cast<uint32_t>(packed.size()));
    Put32(body, size);
    Put16(body, static_cast<uint32_t>(e.Name.size()));
    Put16(body, 0);
    body += e.Name;
    body += packed;
    Put32(central, 0x02014b50);
    Put16(central, 0x0314);  // made on Unix
    Put16(central, 20);
    Put16(central, e.Flags);
    Put16(central, e.Method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(packed.size()));
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.Name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    // The Unix mode sits in the upper half of the external attributes: 0100644 is 0x81a4 and
    // becomes 0x81a40000.
    Put32(central, e.UnixMode << 16);
    Put32(central, offset);
    central += e.Name;
  }
  std::string out = body + central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  // The central directory follows the body directly, so the body's length is the directory's
  // offset.
  Put32(out, static_cast<uint32_t>(body.size()));
  Put16(out, 0);
  return out;
}

inline void WriteZip(const std::string& path, const std::vector<TZipEntry>& entries) {
  std::ofstream(path, std::ios::binary) << ZipBytes(entries);
}

}  // namespace lumen::testing
