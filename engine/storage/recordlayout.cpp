// Record layout, value rules and record hash.
#include "engine/storage/recordlayout.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

uint32_t CalcRecordLength(const std::vector<TFieldDescriptor>& fields) {
  uint32_t length = RecordHeaderSize;
  for (const auto& f : fields) {
    if (!f.Computed) length += f.PhysicalSize + 1u;
  }
  return (length + 7u) & ~7u;
}

void AssignFieldOffsets(std::vector<TFieldDescriptor>& fields) {
  uint32_t offset = RecordHeaderSize;
  for (auto& f : fields) {
    CalcPhysicalSize(f);
    f.Offset = static_cast<uint16_t>(offset);
    if (!f.Computed) offset += f.PhysicalSize + 1u;
  }
}

TDigest GetRecordHash(const uint8_t* record) {
  TDigest d;
  std::memcpy(d.data(), record + 9, d.size());
  return d;
}
void SetRecordHash(uint8_t* record, const TDigest& hash) {
  std::memcpy(record + 9, hash.data(), hash.size());
}

static void CheckSlot(const TFieldDescriptor& f, size_t recordLength) {
  if (f.Offset < RecordHeaderSize || f.Offset + 1u + f.PhysicalSize > recordLength) {
    RaiseError(TOLVAN_FILECORRUPT, {});
  }
}

bool IsFieldNull(const TFieldDescriptor& f, const uint8_t* record, size_t recordLength) {
  CheckSlot(f, recordLength);
  return record[f.Offset] == 0;
}

const uint8_t* FieldValue(const TFieldDescriptor& f, const uint8_t* record, size_t recordLength) {
  CheckSlot(f, recordLength);
  return record + f.Offset + 1;
}

void PutFieldNull(const TFieldDescriptor& f, uint8_t* record, size_t recordLength) {
  CheckSlot(f, recordLength);
  std::memset(record + f.Offset, 0, f.PhysicalSize + 1u);
}

// WIDECHAR values are two-byte units (little-endian): the string rules apply
// to units, never to bytes, so a character whose low byte is zero does not
// end the value.
static void PutWideStringValue(const TFieldDescriptor& f, uint8_t* record, std::string_view text,
                               uint32_t localeId) {
  const size_t maxUnits = f.PhysicalSize / 2;
  std::vector<uint16_t> units;
  for (size_t i = 0; i + 1 < text.size() && units.size() < maxUnits; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(static_cast<uint8_t>(text[i]) |
                                                (static_cast<uint8_t>(text[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  while (!units.empty() && units.back() == 0x0020) units.pop_back();
  for (uint16_t& unit : units) {
    if (unit >= 256) continue;
    char c = static_cast<char>(unit);
    if (f.CharCase == 2) {
      LocaleUpperCase(localeId, &c, 1);
    } else if (f.CharCase == 1) {
      LocaleLowerCase(localeId, &c, 1);
    }
    unit = static_cast<uint8_t>(c);
  }
  for (size_t i = 0; i < units.size(); ++i) PutLE16(record + f.Offset + 1 + 2 * i, units[i]);
  record[f.Offset] = units.empty() ? 0 : 1;
}

void PutStringValue(const TFieldDescriptor& f, uint8_t* record, size_t recordLength,
                    std::string_view text, uint32_t localeId) {
  CheckSlot(f, recordLength);
  std::memset(record + f.Offset, 0, f.PhysicalSize + 1u);
  if (f.PhysicalSize == 0) return;
  if (f.SubType == fldstWIDECHAR) {
    PutWideStringValue(f, record, text, localeId);
    return;
  }
  std::string_view value = text.substr(0, f.PhysicalSize - 1u);
  // A text stops at its first zero, as the zero-terminated value would.
  if (auto zero = value.find('\0'); zero != std::string_view::npos) value = value.substr(0, zero);
  if (f.SubType != fldstCHAR) {
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  }
  // Only a field that keeps its texts in one case needs a copy to change;
  // any other takes the caller's bytes as they are.
  std::string cased;
  if (f.CharCase == 2) {
    cased.assign(value);
    LocaleUpperCase(localeId, cased);
    value = cased;
  } else if (f.CharCase == 1) {
    cased.assign(value);
    LocaleLowerCase(localeId, cased);
    value = cased;
  }
  // The text is not copied aside first: should it lie in the record, it is
  // moved.
  std::memmove(record + f.Offset + 1, value.data(), value.size());
  record[f.Offset] = value.empty() ? 0 : 1;
}

void PutBooleanValue(const TFieldDescriptor& f, uint8_t* record, size_t recordLength, bool value) {
  CheckSlot(f, recordLength);
  std::memset(record + f.Offset, 0, f.PhysicalSize + 1u);
  record[f.Offset] = 1;
  if (f.PhysicalSize >= 2) PutLE16(record + f.Offset + 1, value ? 1 : 0);
}

void PutRawValue(const TFieldDescriptor& f, uint8_t* record, size_t recordLength,
                 const uint8_t* value) {
  CheckSlot(f, recordLength);
  record[f.Offset] = 1;
  std::memcpy(record + f.Offset + 1, value, f.PhysicalSize);
}

namespace {

// The digest of the bytes from offset 25 on with the slots of the BLOB
// fields `eachField` hands over (each field to `clear`) taken as zeros. A
// record with such slots is digested from a copy with them cleared, in one
// pass (the copy costs a fraction of digesting the record in pieces around
// each slot); a record without them where it lies. The copy's storage is
// kept for the thread's next record.
template <typename EachField>
TDigest DigestWithoutBlobSlots(const uint8_t* record, size_t recordLength, EachField eachField) {
  if (recordLength < RecordHeaderSize) RaiseError(TOLVAN_FILECORRUPT, {});
  const uint8_t* body = record + RecordHeaderSize;
  const size_t length = recordLength - RecordHeaderSize;
  thread_local std::vector<uint8_t> copy;
  bool copied = false;
  eachField([&](const TFieldDescriptor& f) {
    if (f.FieldType != fldBLOB || f.Computed) return;
    CheckSlot(f, recordLength);
    if (!copied) copy.assign(body, body + length);
    copied = true;
    std::memset(copy.data() + (f.Offset - RecordHeaderSize), 0, 1u + f.PhysicalSize);
  });
  return MD5OfBuffer(copied ? copy.data() : body, length);
}

}  // namespace

TDigest CalcRecordHash(const uint8_t* record, size_t recordLength,
                       const std::vector<TFieldDescriptor>& fields) {
  return DigestWithoutBlobSlots(record, recordLength, [&](const auto& clear) {
    for (const auto& f : fields) clear(f);
  });
}

TDigest CalcRecordHash(const uint8_t* record, size_t recordLength,
                       const std::vector<TFieldDescriptor>& fields,
                       std::span<const uint16_t> blobPositions) {
  return DigestWithoutBlobSlots(record, recordLength, [&](const auto& clear) {
    for (const uint16_t i : blobPositions) clear(fields[i]);
  });
}

}  // namespace tolvan
