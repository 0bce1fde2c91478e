// Verification and repair of an index file's header and index descriptors.
#include <algorithm>
#include <string>

#include "engine/base/charset.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/storage/indexfile.h"

namespace tolvan {

namespace {

std::string Underscored(const std::string& name) {
  return ("_" + name).substr(0, MaxIndexNameLength);
}

// One pass over the descriptors. Problem() reports a line and answers whether
// the caller mends it; in Verify the first problem raises 8965.
struct TIndexCheck {
  bool CheckOnly;
  bool Raise;
  const TTableFileContext& Table;
  bool Found = false;

  bool Problem(const std::string& line, const std::string& fixEnding = ", error fixed") {
    Found = true;
    if (Raise) Table.Raise(TOLVAN_INDEXCORRUPT);
    if (Table.Log) Table.Log(CheckOnly ? line : line + fixEnding);
    return !CheckOnly;
  }
};

// Whether a key field number is acceptable in a slot: slots 0..30 take table
// fields that are not BLOBs and the two system fields; the text index takes
// string and memo fields of the table. Repair removes what Verify refuses, so
// that a mended file passes Verify.
bool IsValidKeyField(uint16_t number, const std::vector<TFieldDescriptor>& fields, bool text) {
  const TFieldDescriptor* f = FindKeyField(number, fields);
  if (!f) return false;
  if (text) {
    if (number == RECORDID_FIELDNO || number == RECORDHASH_FIELDNO) return false;
    return f->FieldType == fldSTRING || (f->FieldType == fldBLOB && f->SubType == fldstMEMO);
  }
  return !f->IsBlob() && !f->Computed;
}

// The key field list: entries up to the last non-zero one. Invalid entries
// are reported and, when mending, removed (later entries move down). Answers
// the list length and sums the key bytes of the valid entries.
size_t CheckFieldList(TIndexDescriptor& d, const std::vector<TFieldDescriptor>& fields, bool text,
                      TIndexCheck& pass, uint32_t& keyBytes) {
  size_t length = MaxIndexKeyFields;
  while (length > 0 && d.FieldNumbers[length - 1] == 0) --length;
  keyBytes = 0;
  size_t i = 0;
  while (i < length) {
    uint16_t number = d.FieldNumbers[i];
    if (IsValidKeyField(number, fields, text)) {
      if (!text) keyBytes += KeyFieldBytes(*FindKeyField(number, fields));
      ++i;
      continue;
    }
    if (pass.Problem("Invalid field number " + std::to_string(number) + " in index " + d.Name,
                     ", error fixed and field removed from index")) {
      for (size_t j = i; j + 1 < MaxIndexKeyFields; ++j) {
        d.FieldNumbers[j] = d.FieldNumbers[j + 1];
        d.DescendingFields[j] = d.DescendingFields[j + 1];
      }
      d.FieldNumbers[MaxIndexKeyFields - 1] = 0;
      d.DescendingFields[MaxIndexKeyFields - 1] = 0;
      --length;
    } else {
      ++i;
    }
  }
  return length;
}

using TDescriptors = std::array<TIndexDescriptor, IndexSlotCount>;

// A secondary name starts with a letter, underscore or character 128..254,
// has at most 60 characters and differs from every other secondary name.
void CheckSecondaryName(TDescriptors& descs, uint8_t s, uint8_t count, TIndexCheck& pass) {
  TIndexDescriptor& d = descs[s];
  std::string name(TrimCharView(d.Name, ' '));
  if (name.empty() || !IsIdentStartChar(name[0])) {
    if (pass.Problem("Invalid index name for index " + d.Name)) d.Name = Underscored(d.Name);
  }
  if (d.Name.size() > MaxIndexNameLength) {
    if (pass.Problem("Invalid index name (too long) for index " + d.Name)) {
      d.Name.resize(MaxIndexNameLength);
    }
  }
  auto taken = [&](const std::string& candidate) {
    for (uint8_t t = 1; t <= count; ++t) {
      if (t != s && AnsiSameText(TrimCharView(descs[t].Name, ' '), TrimCharView(candidate, ' '))) {
        return true;
      }
    }
    return false;
  };
  if (taken(d.Name) && pass.Problem("Duplicate index name for index " + d.Name)) {
    // Numbered in front until no other slot carries the name, so that the
    // mended names stay apart from each other too.
    const std::string base = d.Name;
    d.Name = Underscored(base);
    for (int n = 2; taken(d.Name); ++n) {
      d.Name = ("_" + std::to_string(n) + base).substr(0, MaxIndexNameLength);
    }
  }
}

// The primary index has no name, is unique and has a first key field; one
// without a field becomes the default primary index.
void CheckPrimary(TIndexDescriptor& d, TIndexCheck& pass) {
  if (d.Name.empty() && d.Unique && d.FieldNumbers[0] != 0) return;
  if (!pass.Problem("Invalid primary index definition")) return;
  if (d.FieldNumbers[0] == 0) {
    d = DefaultPrimaryIndex();
  } else {
    d.Name.clear();
    d.Unique = 1;
  }
}

// The key size the valid key fields give must fit the limits (else the index
// is marked for removal) and match the stored one.
void CheckKeySize(TIndexDescriptor& d, uint32_t keyBytes, uint32_t pageSize, TIndexCheck& pass) {
  if (keyBytes == 0 || keyBytes > MaxKeyFieldBytesFor(pageSize)) {
    if (pass.Problem("Invalid key size of " + std::to_string(keyBytes) + " for index " + d.Name,
                     ", error fixed and index removed")) {
      d.RemoveMark = 1;
    }
  } else if (d.KeySize != keyBytes + (d.Unique ? 0 : 4)) {
    if (pass.Problem("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.Name)) {
      d.KeySize = static_cast<uint16_t>(keyBytes + (d.Unique ? 0 : 4));
    }
  }
}

void CheckFieldCount(TIndexDescriptor& d, size_t length, TIndexCheck& pass) {
  if (d.FieldCount == length) return;
  if (pass.Problem("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " +
                   d.Name)) {
    d.FieldCount = static_cast<uint8_t>(length);
  }
}

void CheckPointers(const TIndexFile& file, uint8_t s, const std::string& name, TIndexCheck& pass) {
  if (!file.IsValidPagePointer(file.GetRootPage(s))) {
    pass.Problem("Invalid root page pointer for index " + name);
  }
  if (!file.IsValidPagePointer(file.GetDataRootPage(s))) {
    pass.Problem("Invalid data root page pointer for index " + name);
  }
}

// Walks the rules over a copy of the descriptors, in the order of the log
// lines; Repair installs the copy.
void CheckIndexFile(const TIndexFile& file, uint32_t pageSize, TDescriptors& descs,
                    const std::vector<TFieldDescriptor>& fields, TIndexCheck& pass) {
  if (!file.IsValidPagePointer(file.GetFreeHead())) {
    pass.Problem("Invalid free index page pointer");
  }
  uint8_t count = std::min<uint8_t>(file.GetIndexCount(), MaxSecondaryIndexes);
  for (uint8_t s = 0; s <= count; ++s) {
    TIndexDescriptor& d = descs[s];
    if (!pass.CheckOnly) d.RemoveMark = 0;
    if (s > 0) {
      CheckSecondaryName(descs, s, count, pass);
    } else {
      CheckPrimary(d, pass);
    }
    uint32_t keyBytes = 0;
    size_t length = CheckFieldList(d, fields, false, pass, keyBytes);
    CheckKeySize(d, keyBytes, pageSize, pass);
    CheckFieldCount(d, length, pass);
    CheckPointers(file, s, d.Name, pass);
  }

  TIndexDescriptor& text = descs[TextIndexSlot];
  if (text.Name != TextIndexName || text.KeySize != TextIndexKeySize || text.Compression != 3 ||
      !text.NoCounts) {
    if (pass.Problem("Invalid index definition for index " + text.Name)) {
      text.Name = TextIndexName;
      text.KeySize = TextIndexKeySize;
      text.Compression = 3;
      text.NoCounts = 1;
    }
  }
  uint32_t unused = 0;
  size_t length = CheckFieldList(text, fields, true, pass, unused);
  CheckFieldCount(text, length, pass);
  CheckPointers(file, TextIndexSlot, text.Name, pass);
}

}  // namespace

void TIndexFile::Verify(const std::vector<TFieldDescriptor>& fields) {
  TIndexCheck pass{true, true, Table_};
  auto descs = Descriptors_;
  CheckIndexFile(*this, PageSize_, descs, fields, pass);
}

bool TIndexFile::Repair(const std::vector<TFieldDescriptor>& fields, bool checkOnly) {
  TIndexCheck pass{checkOnly, false, Table_};
  auto descs = Descriptors_;
  CheckIndexFile(*this, PageSize_, descs, fields, pass);
  if (checkOnly) return !pass.Found;
  Descriptors_ = descs;
  NewDescriptorStamp();
  for (int s = std::min<int>(GetIndexCount(), MaxSecondaryIndexes); s >= 0; --s) {
    if (Descriptors_[static_cast<size_t>(s)].RemoveMark) {
      DeleteIndexDescriptor(static_cast<uint8_t>(s), true);
    }
  }
  for (auto& d : Descriptors_) d.RemoveMark = 0;
  // Page pointers outside the file are cleared, as their lines promise: the
  // free chain starts empty and an index without a root is rebuilt.
  if (!IsValidPagePointer(GetFreeHead())) SetFreePage(0);
  const uint8_t count = std::min<uint8_t>(GetIndexCount(), MaxSecondaryIndexes);
  for (uint8_t s = 0; s < IndexSlotCount; ++s) {
    if (s > count && s != TextIndexSlot) continue;
    if (!IsValidPagePointer(GetRootPage(s))) SetRootPage(s, 0);
    if (!IsValidPagePointer(GetDataRootPage(s))) SetDataRootPage(s, 0);
  }
  Header_[HeaderVersion] = TableFileVersion;
  MarkDescriptorsChanged();
  return !pass.Found;
}

}  // namespace tolvan
