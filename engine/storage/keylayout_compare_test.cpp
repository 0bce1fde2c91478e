// CompareKeys takes shortcuts by key shape (whole keys as bytes, locale
// ranks looked up once); CompareKeysByField works each field out through the
// locale functions. Both must give the same answer for every pair of keys
// and every prefix length, over keys with NULLs, negative numbers, shared
// prefixes, descending fields, record-ID ties and bytes left after a
// string's end (as range keys carry).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

using Bytes = std::vector<uint8_t>;

struct FieldSpec {
  uint8_t Type;
  uint16_t Size;
  bool Descending;
};

struct ShapeCase {
  const char* Name;
  std::vector<FieldSpec> Fields;
  uint32_t Locale;
  bool Unique;
};

constexpr uint16_t kTextSize = 8;

// Values of a field as record bytes; an empty entry stands for NULL.
std::vector<Bytes> ValuesOf(const FieldSpec& spec) {
  if (spec.Type == fldINTEGER) {
    std::vector<Bytes> values = {{}};
    for (int32_t v : {INT32_MIN, -5, -1, 0, 1, 256, INT32_MAX}) {
      Bytes b(4);
      PutLE32(b.data(), static_cast<uint32_t>(v));
      values.push_back(b);
    }
    return values;
  }
  std::vector<Bytes> values = {{}};
  for (const char* text : {"", "a", "A", "ab", "aB", "ab\xe9", "b", "\xe9", "abcdefgh"}) {
    Bytes b(spec.Size + 1u, 0);
    std::memcpy(b.data(), text, std::strlen(text));
    values.push_back(b);
  }
  return values;
}

class CompareKeysShape : public testing::TestWithParam<ShapeCase> {
 protected:
  void SetUp() override {
    const ShapeCase& shape = GetParam();
    TIndexDescriptor d;
    d.Name = "ix";
    d.Unique = shape.Unique;
    d.FieldCount = static_cast<uint8_t>(shape.Fields.size());
    for (size_t i = 0; i < shape.Fields.size(); ++i) {
      TFieldDescriptor f;
      f.FieldNo = static_cast<uint16_t>(i + 1);
      f.Name = "f" + std::to_string(i + 1);
      f.FieldType = shape.Fields[i].Type;
      f.Size = shape.Fields[i].Size;
      Fields.push_back(f);
      d.FieldNumbers[i] = f.FieldNo;
      d.DescendingFields[i] = shape.Fields[i].Descending;
    }
    AssignFieldOffsets(Fields);
    Layout.emplace(d, 1, Fields, shape.Locale);
  }

  // Keys of every combination of field values (in a non-unique index each
  // with record IDs 1 and 256), a copy with the bytes after each string's
  // end set high, and the lowest and highest keys.
  std::vector<Bytes> Keys() const {
    const ShapeCase& shape = GetParam();
    const size_t length = CalcRecordLength(Fields);
    std::vector<std::vector<Bytes>> values;
    for (const FieldSpec& spec : shape.Fields) values.push_back(ValuesOf(spec));
    std::vector<size_t> at(values.size(), 0);
    std::vector<Bytes> keys;
    for (bool more = true; more;) {
      for (uint32_t id : {1u, 256u}) {
        if (shape.Unique && id != 1) break;
        Bytes record(length, 0);
        SetRecordID(record.data(), id);
        for (size_t i = 0; i < values.size(); ++i) {
          const Bytes& v = values[i][at[i]];
          if (!v.empty()) PutRawValue(Fields[i], record.data(), record.size(), v.data());
        }
        Bytes key(Layout->KeySize());
        Layout->BuildKey(record.data(), record.size(), key.data());
        keys.push_back(key);
      }
      // A zero after a zero lies past a string's end.
      const Bytes& key = keys.back();
      Bytes tail = key;
      for (size_t p = 1; p < key.size(); ++p) {
        const bool text = Layout->GetKeyFieldTypeAt(p - 1) == fldSTRING &&
                          Layout->GetKeyFieldTypeAt(p) == fldSTRING;
        if (text && key[p - 1] == 0 && key[p] == 0) tail[p] = 0xFF;
      }
      keys.push_back(tail);
      more = false;
      for (size_t i = 0; i < at.size() && !more; ++i) {
        if (++at[i] < values[i].size()) {
          more = true;
        } else {
          at[i] = 0;
        }
      }
    }
    Bytes lowest(Layout->KeySize()), highest(Layout->KeySize());
    Layout->SetLowestKey(lowest.data());
    Layout->SetHighestKey(highest.data());
    keys.push_back(lowest);
    keys.push_back(highest);
    return keys;
  }

  std::vector<TFieldDescriptor> Fields;
  std::optional<TKeyLayout> Layout;
};

TEST_P(CompareKeysShape, AgreesWithTheFieldByFieldOrderOverEveryPrefix) {
  const std::vector<Bytes> keys = Keys();
  const size_t size = Layout->KeySize();
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      for (size_t length = 0; length <= size + 1; ++length) {
        const int expected = Layout->CompareKeysByField(keys[i].data(), keys[j].data(), length);
        ASSERT_EQ(Layout->CompareKeys(keys[i].data(), keys[j].data(), length), expected)
            << "keys " << i << " and " << j << " over " << length << " bytes";
      }
    }
  }
}

const ShapeCase kShapes[] = {
    {"OneInteger", {{fldINTEGER, 0, false}}, 0, true},
    {"IntegerAndRecordId", {{fldINTEGER, 0, false}}, 0, false},
    {"DescendingInteger", {{fldINTEGER, 0, true}}, 0, false},
    {"PlainText", {{fldSTRING, kTextSize, false}}, 0, false},
    {"TextUnderLocale", {{fldSTRING, kTextSize, false}}, 2057, false},
    {"TextUnderUnknownLocale", {{fldSTRING, kTextSize, false}}, 1, true},
    {"DescendingTextThenInteger",
     {{fldSTRING, kTextSize, true}, {fldINTEGER, 0, false}},
     2057,
     true},
    {"IntegerThenDescendingText",
     {{fldINTEGER, 0, false}, {fldSTRING, kTextSize, true}},
     2057,
     false},
};

INSTANTIATE_TEST_SUITE_P(KeyShapes, CompareKeysShape, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.Name);
                         });

// Text-index keys: NULL byte and field number, the word under the locale,
// the record ID.
TEST(CompareKeysTextIndex, AgreesWithTheFieldByFieldOrderOverEveryPrefix) {
  std::vector<TFieldDescriptor> fields;
  TIndexDescriptor d;
  const TKeyLayout layout(d, TextIndexSlot, fields, 2057);
  ASSERT_EQ(layout.KeySize(), TextIndexKeySize);
  std::vector<Bytes> keys;
  for (uint8_t field : {1, 2}) {
    for (const char* word : {"", "A", "AB", "AB\xc9", "B", "\xc9"}) {
      for (uint32_t id : {1u, 256u}) {
        Bytes key(TextIndexKeySize, 0);
        key[0] = 1;
        key[2] = field;
        std::memcpy(key.data() + 3, word, std::strlen(word));
        PutLE32(key.data() + 64, id);
        keys.push_back(key);
        key[3 + std::strlen(word) + 1] = 'Z';  // a byte after the word's end
        keys.push_back(key);
      }
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      for (size_t length = 0; length <= TextIndexKeySize; ++length) {
        ASSERT_EQ(layout.CompareKeys(keys[i].data(), keys[j].data(), length),
                  layout.CompareKeysByField(keys[i].data(), keys[j].data(), length))
            << "keys " << i << " and " << j << " over " << length << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace tolvan
