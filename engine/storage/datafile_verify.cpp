// Verification and repair of a data file's header and field descriptors.
#include <algorithm>
#include <string>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/localeslist.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fieldvaluetext.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

namespace {

bool IsNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool IsSizedType(uint8_t type) {
  return type == fldSTRING || type == fldBYTES || type == fldVARBYTES;
}

uint16_t MaxSizeOf(const TFieldDescriptor& f) {
  return f.FieldType == fldSTRING && f.SubType == fldstWIDECHAR ? MAX_WIDECHAR_SIZE
                                                                 : MAX_STRING_SIZE;
}

}  // namespace

// One pass over the header and descriptors. Each problem calls `report` with the
// line's two forms; when it answers true the caller mends it.
namespace {

struct TCheckPass {
  bool CheckOnly;
  bool Raise;  // Verify: stop at the first problem
  const TTableFileContext& Table;
  bool Found = false;

  // Answers whether the problem is to be mended.
  bool Problem(const std::string& checkLine, const std::string& fixLine) {
    Found = true;
    if (Raise) Table.Raise(TOLVAN_HEADERCORRUPT);
    if (Table.Log) Table.Log(CheckOnly ? checkLine : fixLine);
    return !CheckOnly;
  }
  bool Problem(const std::string& line) {
    return Problem(line + " in table header", line + " in table header, error fixed");
  }
};

}  // namespace

static bool CheckHeader(TDataFile& file, std::vector<TFieldDescriptor>& fields, TCheckPass& pass,
                        uint16_t& recordLength, uint32_t& nextRecord, uint32_t& freeHead,
                        int16_t& blobFields, int64_t fileSize, bool& cutFile, int64_t& cutAt) {
  uint32_t expectedOffset = RecordHeaderSize;
  int16_t blobs = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& f = fields[i];
    std::string number = std::to_string(i + 1);
    CalcPhysicalSize(f);
    std::string name = Trimmed(f.Name);
    if (name.empty()) {
      if (pass.Problem("Invalid field name (blank) for field # " + number)) {
        f.Name = "Repaired_Fld" + number;
      }
    } else if (!IsNameStart(static_cast<uint8_t>(name[0]))) {
      if (pass.Problem("Invalid field name (first character) for field " + f.Name)) {
        f.Name = ("_" + f.Name.substr(0, MaxFieldNameLength)).substr(0, MaxFieldNameLength);
      }
    }
    if (f.Name.size() > MaxFieldNameLength) {
      if (pass.Problem("Invalid field name (too long) for field " + f.Name)) {
        f.Name.resize(MaxFieldNameLength);
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (AnsiSameText(Trimmed(fields[j].Name), Trimmed(f.Name))) {
        if (pass.Problem("Invalid field name (duplicate) for field " + f.Name)) {
          f.Name = (number + f.Name).substr(0, MaxFieldNameLength);
        }
        break;
      }
    }
    if (f.FieldType == fldUNKNOWN) {
      std::string line = "Invalid field data type (Unknown) for field " + f.Name;
      pass.Problem(line + " in table header", line + " in table header, error cannot be fixed");
    }
    if (IsSizedType(f.FieldType)) {
      std::string line = "Invalid field length for field " + f.Name + " in table header (";
      if (f.Size > MaxSizeOf(f)) {
        if (pass.Problem(line + std::to_string(f.Size) + ")",
                         line + std::to_string(f.Size) + "), error fixed")) {
          f.Size = MaxSizeOf(f);
          CalcPhysicalSize(f);
        }
      } else if (f.Size == 0) {
        pass.Problem(line + "0)", line + "0), error cannot be fixed");
      }
    } else if (f.Size != 0 && f.FieldType != fldUNKNOWN) {
      if (pass.Problem("Invalid field length for field " + f.Name)) {
        f.Size = 0;
        CalcPhysicalSize(f);
      }
    }
    struct TValueText {
      std::string* Text;
      const char* Line;
    };
    for (TValueText v : {TValueText{&f.DefaultValue, "Invalid default value for field "},
                         TValueText{&f.MinValue, "Invalid minimum value for field "},
                         TValueText{&f.MaxValue, "Invalid maximum value for field "}}) {
      if (!IsValidFieldValueText(*v.Text, f.FieldType)) {
        if (pass.Problem(v.Line + f.Name)) v.Text->clear();
      }
    }
    if (f.Decimals != 0 && f.FieldType != fldBCD) {
      if (pass.Problem("Invalid field decimals for field " + f.Name)) {
        f.Decimals = 0;
        CalcPhysicalSize(f);
      }
    }
    if (f.Offset != expectedOffset) {
      if (pass.Problem("Invalid field offset for field " + f.Name)) {
        f.Offset = static_cast<uint16_t>(expectedOffset);
      }
    }
    if (f.FieldNo != i + 1) {
      if (pass.Problem("Invalid field number for field " + f.Name)) {
        f.FieldNo = static_cast<uint16_t>(i + 1);
      }
    }
    if (f.FieldType == fldBLOB) ++blobs;
    if (!f.Computed) expectedOffset += f.PhysicalSize + 1u;
  }
  uint32_t length = (expectedOffset + 7u) & ~7u;
  if (length != recordLength) {
    if (pass.Problem("Invalid physical record length in table header",
                     "Invalid physical record length in table header, error fixed")) {
      recordLength = static_cast<uint16_t>(std::min<uint32_t>(length, MaxRecordLength));
    }
  }
  int64_t dataOffset = static_cast<int64_t>(TableHeaderSize + FieldDescriptorSize * fields.size());
  int64_t records = 0;
  if (fileSize > dataOffset && recordLength > 0) {
    int64_t rest = (fileSize - dataOffset) % recordLength;
    records = (fileSize - dataOffset) / recordLength;
    if (rest != 0) {
      if (pass.Problem("Physical records not aligned on even record size boundaries",
                       "Physical records not aligned on even record size boundaries, error fixed")) {
        cutFile = true;
        cutAt = fileSize - rest;
      }
    }
  }
  if (nextRecord != records + 1) {
    if (pass.Problem("Physical record count not correct",
                     "Physical record count not correct, error fixed")) {
      nextRecord = static_cast<uint32_t>(records + 1);
    }
  }
  if (freeHead > records) {
    if (pass.Problem("Invalid next free record pointer",
                     "Invalid next free record pointer, error fixed")) {
      freeHead = 0;
    }
  }
  if (blobFields != blobs) {
    if (pass.Problem("Invalid BLOB field count in table header",
                     "Invalid BLOB field count in table header, error fixed")) {
      blobFields = blobs;
    }
  }
  (void)file;
  return !pass.Found;
}

void TDataFile::Verify() {
  uint32_t locale = GetLocaleID();
  if (locale != 0 && !IsLocaleInstalled(locale)) Table_.Raise(TOLVAN_CANNOTLOADLDDRV);
  TCheckPass pass{true, true, Table_};
  std::vector<TFieldDescriptor> fields = Fields_;
  uint16_t length = GetRecordLength();
  uint32_t next = GetNextPhysicalRecord(), head = GetLE32(&Header_[25]);
  int16_t blobs = GetBlobFieldCount();
  bool cut = false;
  int64_t cutAt = 0;
  CheckHeader(*this, fields, pass, length, next, head, blobs, GetFileSize(), cut, cutAt);
}

bool TDataFile::Repair(bool checkOnly) {
  TCheckPass pass{checkOnly, false, Table_};
  std::vector<TFieldDescriptor> fields = Fields_;
  uint16_t length = GetRecordLength();
  uint32_t next = GetNextPhysicalRecord(), head = GetLE32(&Header_[25]);
  int16_t blobs = GetBlobFieldCount();
  bool cut = false;
  int64_t cutAt = 0;
  bool clean =
      CheckHeader(*this, fields, pass, length, next, head, blobs, GetFileSize(), cut, cutAt);
  if (checkOnly) return clean;
  FreeAllBuffers();
  if (cut) {
    {
      TFileAccess access(*this);
      Seek(0, cutAt);
      WriteBuffer(nullptr, 0);
    }
    if (Table_.ForceFlush(Owner())) Flush();
  }
  Fields_ = fields;
  PutLE16(&Header_[45], length);
  PutLE32(&Header_[29], next);
  PutLE16(&Header_[49], static_cast<uint16_t>(blobs));
  // The table-level repair rebuilds the free chain.
  Header_[8] = TableFileVersion;
  PutLE32(&Header_[25], 0);
  SetHeaderChanged();
  DescriptorsChanged_ = true;
  (void)head;
  return clean;
}

}  // namespace tolvan
