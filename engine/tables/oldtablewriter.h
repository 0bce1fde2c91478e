// Test-side writer of tables in the old formats (versions 0..5, layouts in
// tableupgrade.h): the old header, the 265- or 768-byte field descriptors,
// records, the index file's head with 76- or 120-byte index descriptors and
// parameter pages, and BLOB chains linked by byte offset (or by block number
// in version 5), scrambled when encrypted. Tests corrupt the bytes it makes
// before writing them out.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/scrambler.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

// One field as its descriptor will state it. Its number and its offset in a record are not kept
// here, since MakeOldTable derives both from the field's place in the Fields list.
struct TOldFixtureField {
  std::string Name;
  uint8_t Type = fldINTEGER;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Scale = 0;
  bool Required = false;
  std::string Min, Max, Default;
};

inline TOldFixtureField OldField(const std::string& name, uint8_t type, uint8_t subType = 0,
                                 uint8_t size = 0, uint8_t scale = 0) {
  TOldFixtureField field;
  field.Name = name;
  field.Type = type;
  field.SubType = subType;
  field.Size = size;
  field.Scale = scale;
  return field;
}

struct TOldFixtureIndex {
  std::string Name;
  // Field numbers, written as given. Descriptors number fields from 1, so 1 means the first entry
  // of Fields.
  std::vector<uint16_t> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
};

// One record: per field its value bytes (nullopt for NULL). A BLOB field
// holds the BLOB's bytes, a BCD field of versions 0..4 the 8-byte scaled
// number, any other field its stored value.
struct TOldFixtureRecord {
  uint32_t RecordID = 0;
  bool Deleted = false;
  std::vector<std::optional<std::vector<uint8_t>>> Values;
};

// Everything MakeOldTable needs for one table. The last record ID and BLOB stamp go into the
// header as set here; they are not worked out from Records, so a test that needs them to agree
// must set them.
struct TOldFixture {
  uint8_t Version = 3;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t Language = 0x0409;
  uint16_t Sort = 0;
  uint16_t UserMajor = 0, UserMinor = 0;
  // Whole size of a block, its 18-byte header included: 100 leaves 82 bytes for data.
  uint32_t BlobBlockSize = 100;
  uint32_t LastRecordID = 0;
  uint32_t LastBlobStamp = 0;
  std::vector<TOldFixtureField> Fields;
  TOldFixtureIndex Primary;  // no fields: the no-primary-index flag (3..5)
  std::vector<TOldFixtureIndex> Secondary;
  std::vector<TOldFixtureRecord> Records;
  // Version 5: text-index parameter pages (their next links as written).
  std::vector<uint32_t> ParamPageLinks;
  // Version 5: the text index's fields, and its stop words and characters
  // written as the item stream of the parameter pages (taken in file order;
  // one page linking nowhere when no links are given).
  std::vector<uint16_t> TextFields;
  struct TParams {
    std::vector<std::string> StopWords;
    std::array<uint32_t, 8> SpaceChars{}, IncludeChars{};
  };
  std::optional<TParams> TextParams;
};

// The bytes of the three files.
struct TOldFiles {
  std::vector<uint8_t> Data, Index, Blob;
  // Each offset is that of the field's not-null byte; the value starts one byte later.
  std::vector<uint16_t> Offsets;  // each field's offset in a record
  uint16_t RecordLength = 0;
  // Start of the records in Data: record k, counted from 0, lies at RecordsStart + k *
  // RecordLength.
  size_t RecordsStart = 0;
};

// Width of a stored value without the not-null byte before it. It depends on the version for BLOB
// and BCD fields, so record offsets differ between versions for the same field list.
inline uint16_t OldValueWidth(const TOldFixture& t, const TOldFixtureField& f) {
  switch (f.Type) {
    case fldSTRING: return static_cast<uint16_t>(f.Size + 1);
    case fldBLOB: return t.Version <= 3 ? 4 : 8;
    case fldBCD: return t.Version <= 4 ? 8 : 34;
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD: return 2;
    case fldINTEGER:
    case fldDATE:
    case fldTIME: return 4;
    default: return 8;
  }
}

inline void ScrambleOld(uint8_t* p, size_t n) {
  ScrambleBuffer({p, n}, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
}

// Builds all three files in memory. Records come first, because storing their BLOBs fills the BLOB
// file and yields the links they hold. Each region is scrambled only after its last plain byte is
// written, so a new value must be put in before that region's ScrambleOld call.
inline TOldFiles MakeOldTable(const TOldFixture& t) {
  TOldFiles out;
  const bool wideDesc = t.Version >= 3;
  const size_t descSize = wideDesc ? 768 : 265;
  // Fields start after the deleted byte, four bytes left zero here and the record ID at 5. An
  // INTEGER followed by a STRING of size 10 gives offsets 9 and 14 (9 + 1 + 4) and a record length
  // of 26 (14 + 1 + 11).
  uint16_t at = 9;
  uint16_t blobFields = 0;
  for (const auto& f : t.Fields) {
    out.Offsets.push_back(at);
    at = static_cast<uint16_t>(at + 1 + OldValueWidth(t, f));
    if (f.Type == fldBLOB) ++blobFields;
  }
  out.RecordLength = at;
  // BLOB file: values in record order, each a chain of whole blocks.
  const uint32_t bs = t.BlobBlockSize;
  const uint32_t dataPerBlock = bs > 18 ? bs - 18 : 1;
  std::vector<uint8_t>& blob = out.Blob;
  blob.assign(512, 0);
  uint32_t blocks = 0;
  // Turns a block number, counted from 1, into the form the version stores. With 100-byte blocks,
  // block 3 is 712 (512 + 2 * 100) up to version 4 and plain 3 in version 5; 0 stays 0 and ends a
  // chain.
  auto link = [&](uint32_t block) -> uint32_t {
    if (block == 0) return 0;
    return t.Version <= 4 ? 512 + (block - 1) * bs : block;
  };
  // Appends one value as consecutive blocks and returns the link to its first. With 82 data bytes
  // a block, 200 bytes take three blocks holding 82, 82 and 36. An empty value still takes one
  // block, so its link is not 0.
  auto storeBlob = [&](const std::vector<uint8_t>& bytes) -> uint32_t {
    const uint32_t first = blocks + 1;
    const uint32_t count = std::max<uint32_t>(
        1, static_cast<uint32_t>((bytes.size() + dataPerBlock - 1) / dataPerBlock));
    for (uint32_t k = 0; k < count; ++k) {
      std::vector<uint8_t> block(bs, 0);
      const uint32_t n = first + k;
      // Block header: prior link at 0, next link at 4, bytes used at 8, and at 14 the whole
      // value's size, in the first block only.
      PutLE32(block.data(), k == 0 ? 0 : link(n - 1));
      PutLE32(block.data() + 4, k + 1 < count ? link(n + 1) : 0);
      const size_t from = size_t{k} * dataPerBlock;
      const size_t used =
          std::min<size_t>(dataPerBlock, bytes.size() - std::min(from, bytes.size()));
      PutLE16(block.data() + 8, static_cast<uint16_t>(used));
      if (k == 0) PutLE32(block.data() + 14, static_cast<uint32_t>(bytes.size()));
      if (used) std::memcpy(block.data() + 18, bytes.data() + from, used);
      if (t.Encrypted) {
        // Header and data are scrambled as two separate runs, not as one block.
        ScrambleOld(block.data(), 18);
        ScrambleOld(block.data() + 18, bs - 18);
      }
      blob.insert(blob.end(), block.begin(), block.end());
    }
    blocks += count;
    return link(first);
  };
  // Records.
  std::vector<uint8_t> records;
  for (const auto& r : t.Records) {
    std::vector<uint8_t> rec(out.RecordLength, 0);
    rec[0] = r.Deleted ? 1 : 0;
    PutLE32(rec.data() + 5, r.RecordID);
    for (size_t i = 0; i < t.Fields.size() && i < r.Values.size(); ++i) {
      // A NULL leaves both its not-null byte and its value zero.
      if (!r.Values[i]) continue;
      uint8_t* slot = rec.data() + out.Offsets[i];
      slot[0] = 1;
      const auto& v = *r.Values[i];
      if (t.Fields[i].Type == fldBLOB) {
        // Only the link is filled in; in the 8-byte slots of versions 4 and 5 the last four bytes
        // stay zero.
        PutLE32(slot + 1, storeBlob(v));
      } else {
        // A value shorter than its slot is padded with zeros, a longer one is cut.
        std::memcpy(slot + 1, v.data(), std::min<size_t>(v.size(), OldValueWidth(t, t.Fields[i])));
      }
    }
    if (t.Encrypted) ScrambleOld(rec.data(), rec.size());
    records.insert(records.end(), rec.begin(), rec.end());
  }
  // The link the next appended block would get. Without any BLOB that is 512 up to version 4 and 1
  // in version 5.
  PutLE32(blob.data() + 13, link(blocks + 1) == 0 ? 512 : link(blocks + 1));
  if (t.Encrypted) ScrambleOld(blob.data(), 512);
  // Data file.
  std::vector<uint8_t>& data = out.Data;
  data.assign(127, 0);
  PutLE32(data.data(), 7);
  PutLE32(data.data() + 4, bs);
  data[8] = t.Version;
  // One more than the number of records, deleted ones counted too.
  PutLE32(data.data() + 13, static_cast<uint32_t>(t.Records.size() + 1));
  PutLE32(data.data() + 17, t.LastRecordID);
  PutLE16(data.data() + 21, out.RecordLength);
  PutLE16(data.data() + 23, static_cast<uint16_t>(t.Fields.size()));
  PutLE16(data.data() + 25, blobFields);
  PutShortString(data.data() + 35, 51, t.Description);
  data[86] = t.Encrypted ? 1 : 0;
  PutShortString(data.data() + 87, 16, t.Password);
  if (t.Encrypted) {
    // Only the text of the description and password is scrambled, with keys of its own. The first
    // byte of each slot and the encrypted flag at 86 stay plain.
    ScrambleBuffer({data.data() + 36, 50}, kOldHeaderScrambleLow, kOldHeaderScrambleHigh);
    ScrambleBuffer({data.data() + 88, 15}, kOldHeaderScrambleLow, kOldHeaderScrambleHigh);
  }
  PutLE16(data.data() + 103, t.Language);
  PutLE16(data.data() + 105, t.Sort);
  PutLE16(data.data() + 107, t.UserMajor);
  PutLE16(data.data() + 109, t.UserMinor);
  PutLE32(data.data() + 112, t.LastBlobStamp);
  std::vector<uint8_t> descs(descSize * t.Fields.size(), 0);
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    const auto& f = t.Fields[i];
    uint8_t* d = descs.data() + i * descSize;
    PutLE16(d, static_cast<uint16_t>(i + 1));
    PutShortString(d + 2, 31, f.Name);
    d[84] = f.Type;
    d[85] = f.SubType;
    d[86] = f.Size;
    d[87] = f.Scale;
    if (wideDesc) d[89] = f.Scale;
    // Wide descriptors hold everything from the offset on two bytes later than narrow ones.
    PutLE16(d + (wideDesc ? 90 : 88), out.Offsets[i]);
    d[wideDesc ? 92 : 90] = f.Required ? 1 : 0;
    const size_t texts = wideDesc ? 94 : 92;
    PutShortString(d + texts, 51, f.Min);
    PutShortString(d + texts + 51, 51, f.Max);
    PutShortString(d + texts + 102, 51, f.Default);
  }
  if (t.Encrypted) {
    // Up to version 3 the scrambled length wraps at 16 bits: 86 fields of 768 bytes make 66048, so
    // only the first 512 bytes are scrambled and the rest stays plain.
    const size_t extent = t.Version <= 3 ? descs.size() % 65536 : descs.size();
    ScrambleOld(descs.data(), extent);
  }
  data.insert(data.end(), descs.begin(), descs.end());
  out.RecordsStart = data.size();
  data.insert(data.end(), records.begin(), records.end());
  // Index file head.
  const size_t head = t.Version <= 2 ? 2560 : 4096;
  const size_t idxSize = t.Version <= 2 ? 76 : 120;
  std::vector<uint8_t>& index = out.Index;
  index.assign(head, 0);
  // Counts the secondary indexes only; the primary always has entry 0.
  index[13] = static_cast<uint8_t>(t.Secondary.size());
  // Writes entry n of the index list: the primary at 0, secondary indexes from 1. Field numbers
  // start at 36 or 54, so more than 20 in a narrow entry or 33 in a wide one would run into the
  // next.
  auto putIndex = [&](size_t n, const TOldFixtureIndex& x) {
    uint8_t* d = index.data() + 14 + n * idxSize;
    PutShortString(d, 31, x.Name);
    const bool wide = idxSize == 120;
    d[wide ? 33 : 32] = x.Descending;
    d[wide ? 34 : 33] = x.CaseInsensitive;
    d[wide ? 35 : 34] = x.Unique;
    d[wide ? 37 : 35] = static_cast<uint8_t>(x.Fields.size());
    for (size_t k = 0; k < x.Fields.size(); ++k) PutLE16(d + (wide ? 54 : 36) + 2 * k, x.Fields[k]);
  };
  if (t.Primary.Fields.empty() && t.Version >= 3) {
    // Entry 0 is still filled when there is no primary index, with 0xFFFF as its only field.
    // Before version 3 there is no such flag, and an empty primary is written as it stands.
    index[3978] = 1;
    putIndex(0, {"", {0xFFFF}, true, false, false});
  } else {
    putIndex(0, t.Primary);
  }
  for (size_t n = 0; n < t.Secondary.size(); ++n) putIndex(n + 1, t.Secondary[n]);
  std::vector<uint32_t> links = t.ParamPageLinks;
  if (t.Version == 5) {
    index[3891] = static_cast<uint8_t>(t.TextFields.size());
    for (size_t k = 0; k < t.TextFields.size(); ++k)
      PutLE16(index.data() + 3908 + 2 * k, t.TextFields[k]);
    if (t.TextParams && links.empty()) links = {0};
    // Pages count from 1, the head being page 0, so page p starts at p * 4096.
    if (!links.empty()) PutLE32(index.data() + 3950, 1);
  }
  if (t.Encrypted) ScrambleOld(index.data(), head);
  // Also pads the 2560-byte head of versions 0..2 to a full page; the padding comes after
  // scrambling and stays plain.
  index.resize((links.size() + 1) * 4096, 0);
  if (t.TextParams) {
    // Each item lies whole on one page of the 4083 bytes after the page
    // header, else it starts on the next page.
    size_t page = 1, offset = 13;
    // Appends one item in page order, whatever the links say. At offset 4090 a 4-byte item still
    // fits, while a 10-byte one moves to offset 13 of the next page. Pages are already allocated
    // from the links, so a test with many stop words must give enough links to hold them.
    auto put = [&](const uint8_t* bytes, size_t n) {
      if (offset + n > 4096) {
        ++page;
        offset = 13;
      }
      std::memcpy(index.data() + page * 4096 + offset, bytes, n);
      offset += n;
    };
    auto put32 = [&](uint32_t value) {
      uint8_t bytes[4];
      PutLE32(bytes, value);
      put(bytes, 4);
    };
    auto putSet = [&](const std::array<uint32_t, 8>& set) {
      put32(32);
      uint8_t bytes[32];
      for (size_t w = 0; w < set.size(); ++w) PutLE32(bytes + 4 * w, set[w]);
      put(bytes, sizeof bytes);
    };
    put32(static_cast<uint32_t>(t.TextParams->StopWords.size()));
    for (const std::string& word : t.TextParams->StopWords) {
      // Length and word are separate items, so a word may start on the page after its length.
      put32(static_cast<uint32_t>(word.size()));
      put(reinterpret_cast<const uint8_t*>(word.data()), word.size());
    }
    putSet(t.TextParams->SpaceChars);
    putSet(t.TextParams->IncludeChars);
  }
  // Runs last, since scrambling covers the whole page, items and link together.
  for (size_t p = 0; p < links.size(); ++p) {
    uint8_t* page = index.data() + (p + 1) * 4096;
    PutLE32(page + 7, links[p]);
    if (t.Encrypted) ScrambleOld(page, 4096);
  }
  return out;
}

inline void WriteOldFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tolvan
