// Verification and repair of a data file's header and field descriptors.
#include <algorithm>
#include <string>

#include "engine/base/charset.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/localeslist.h"
#include "engine/base/textutils.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fieldvaluetext.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

namespace {

// The repair keeps its own size rules rather than IsValidFieldSize: it must
// tell a size above the maximum (mended) from a zero one (not mended), and it
// holds GUID strings to the plain string maximum, not to their exact size.
bool IsSizedType(uint8_t type) {
  return type == fldSTRING || type == fldBYTES || type == fldVARBYTES;
}

uint16_t MaxSizeOf(const TFieldDescriptor& f) {
  return f.FieldType == fldSTRING && f.SubType == fldstWIDECHAR ? MAX_WIDECHAR_SIZE
                                                                : MAX_STRING_SIZE;
}

// One pass over the header and descriptors. Each problem reports its line in
// the checking or the mending form; Verify raises at the first one.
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

// What the checks look at and mend: a copy that Repair installs at the end.
struct THeaderState {
  std::vector<TFieldDescriptor> Fields;
  uint16_t RecordLength;
  uint32_t NextRecord;
  uint32_t FreeHead;
  int16_t BlobFields;
  int64_t CutAt = 0;  // where to truncate a partial record (0: nothing to cut)
};

// A name is not blank, starts with a letter, underscore or character
// 128..254, has at most 60 characters and differs from the names before it.
void CheckFieldName(std::vector<TFieldDescriptor>& fields, size_t i, TCheckPass& pass) {
  TFieldDescriptor& f = fields[i];
  std::string number = std::to_string(i + 1);
  std::string name(TrimCharView(f.Name, ' '));
  if (name.empty()) {
    if (pass.Problem("Invalid field name (blank) for field # " + number)) {
      f.Name = "Repaired_Fld" + number;
    }
  } else if (!IsIdentStartChar(name[0])) {
    if (pass.Problem("Invalid field name (first character) for field " + f.Name)) {
      f.Name = std::string(1, '_').append(f.Name, 0, MaxFieldNameLength - 1);
    }
  }
  if (f.Name.size() > MaxFieldNameLength) {
    if (pass.Problem("Invalid field name (too long) for field " + f.Name)) {
      f.Name.resize(MaxFieldNameLength);
    }
  }
  for (size_t j = 0; j < i; ++j) {
    if (AnsiSameText(TrimCharView(fields[j].Name, ' '), TrimCharView(f.Name, ' '))) {
      if (pass.Problem("Invalid field name (duplicate) for field " + f.Name)) {
        // The number in front alone would leave a name that starts with a
        // digit, which the next verification refuses again.
        f.Name = ("_" + number + f.Name).substr(0, MaxFieldNameLength);
      }
      break;
    }
  }
}

// Type and declared size: sized types 1..512 (WIDECHAR 256), others 0.
void CheckFieldSize(TFieldDescriptor& f, TCheckPass& pass) {
  // A code that names no field type gives the field no known size: nothing
  // after it could be placed.
  if (GetMaxFieldSizeForType(f.FieldType, f.SubType) == 0) {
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
  } else if (f.Size != 0 && GetMaxFieldSizeForType(f.FieldType, f.SubType) != 0) {
    if (pass.Problem("Invalid field length for field " + f.Name)) {
      f.Size = 0;
      CalcPhysicalSize(f);
    }
  }
}

// Field i (0-based) after its name and size: value texts, decimals, record
// offset and field number.
void CheckFieldRest(TFieldDescriptor& f, size_t i, uint32_t expectedOffset, TCheckPass& pass) {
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
  // A data file never marks a field computed: the mark is damage, and the
  // field keeps its place in the record.
  if (f.Computed != 0) {
    if (pass.Problem("Invalid computed flag for field " + f.Name)) f.Computed = 0;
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
}

// Walks the fields, then the record length, the file length, the record
// count, the free-chain head and the BLOB field count, in the order of the
// log lines. Answers true when nothing was found.
bool CheckHeader(THeaderState& state, TCheckPass& pass, int64_t fileSize) {
  std::vector<TFieldDescriptor>& fields = state.Fields;
  uint16_t& recordLength = state.RecordLength;
  uint32_t expectedOffset = RecordHeaderSize;
  int16_t blobs = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& f = fields[i];
    CalcPhysicalSize(f);
    CheckFieldName(fields, i, pass);
    CheckFieldSize(f, pass);
    CheckFieldRest(f, i, expectedOffset, pass);
    if (f.FieldType == fldBLOB) ++blobs;
    expectedOffset += f.PhysicalSize + 1u;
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
      if (pass.Problem(
              "Physical records not aligned on even record size boundaries",
              "Physical records not aligned on even record size boundaries, error fixed")) {
        state.CutAt = fileSize - rest;
      }
    }
  }
  if (state.NextRecord != records + 1) {
    if (pass.Problem("Physical record count not correct",
                     "Physical record count not correct, error fixed")) {
      state.NextRecord = static_cast<uint32_t>(records + 1);
    }
  }
  if (state.FreeHead > records) {
    if (pass.Problem("Invalid next free record pointer",
                     "Invalid next free record pointer, error fixed")) {
      state.FreeHead = 0;
    }
  }
  if (state.BlobFields != blobs) {
    if (pass.Problem("Invalid BLOB field count in table header",
                     "Invalid BLOB field count in table header, error fixed")) {
      state.BlobFields = blobs;
    }
  }
  return !pass.Found;
}

}  // namespace

void TDataFile::Verify() {
  uint32_t locale = GetLocaleID();
  if (locale != 0 && !IsLocaleInstalled(locale)) Table_.Raise(TOLVAN_CANNOTLOADLDDRV);
  TCheckPass pass{true, true, Table_};
  THeaderState state{Fields_, GetRecordLength(), GetNextPhysicalRecord(), GetFreeHead(),
                     GetBlobFieldCount()};
  CheckHeader(state, pass, GetFileSize());
}

bool TDataFile::Repair(bool checkOnly) {
  TCheckPass pass{checkOnly, false, Table_};
  THeaderState state{Fields_, GetRecordLength(), GetNextPhysicalRecord(), GetFreeHead(),
                     GetBlobFieldCount()};
  bool clean = CheckHeader(state, pass, GetFileSize());
  if (checkOnly) return clean;
  FreeAllBuffers();
  if (state.CutAt > 0) TruncateAt(state.CutAt);
  Fields_ = std::move(state.Fields);
  NoteFieldKinds();
  PutLE16(&Header_[hRecordLength], state.RecordLength);
  PutLE32(&Header_[HeaderNextBlock], state.NextRecord);
  PutLE16(&Header_[hBlobFields], static_cast<uint16_t>(state.BlobFields));
  // The table-level repair rebuilds the free chain.
  Header_[HeaderVersion] = TableFileVersion;
  PutLE32(&Header_[HeaderFreeHead], 0);
  SetHeaderChanged();
  DescriptorsChanged_ = true;
  return clean;
}

}  // namespace tolvan
