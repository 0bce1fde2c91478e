/*
 * Checks that index keys sort records in the order of their values, and that range ends,
 * neighbouring keys and extreme keys enclose the right records. In the ordering and range tests
 * raw value bytes go into a record, BuildKey turns the record into a key, and CompareKeys places
 * that key; the expected answer is worked out from the values, not from the keys. OneField
 * supplies the table, layouts and records for one field type, while LE and Bcd supply value bytes.
 * The two IndexKey tests call the number conversions directly, without a layout. Random input
 * comes from generators with fixed seeds.
 */
#include "engine/storage/keylayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexkey.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that byte literals above 0x7F need no casts; a number above 0xFF would silently
// lose its high bits.
Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// Flipping the sign bit lets unsigned byte order stand for signed order: -1 is FF FF FF FF and
// becomes 7F FF FF FF, just below 0 at 80 00 00 00.
TEST(IndexKey, NumberFormsAreBigEndianWithSignFlipped) {
  Bytes k(8);
  IntegerToKeyBytes(-1, k.data());
  EXPECT_EQ(Bytes(k.begin(), k.begin() + 4), Hex({0x7F, 0xFF, 0xFF, 0xFF}));
  IntegerToKeyBytes(0, k.data());
  EXPECT_EQ(Bytes(k.begin(), k.begin() + 4), Hex({0x80, 0, 0, 0}));
  IntegerToKeyBytes(1, k.data());
  EXPECT_EQ(Bytes(k.begin(), k.begin() + 4), Hex({0x80, 0, 0, 1}));
  Bytes plus(8), minus(8);
  FloatToKeyBytes(0.0, plus.data());
  // The two zeros differ in their sign bit but are equal as numbers, so they must share one key;
  // otherwise an equality search for 0.0 would miss rows holding -0.0.
  FloatToKeyBytes(-0.0, minus.data());
  EXPECT_EQ(plus, Hex({0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(minus, plus);
}

// One-field table with the field at offset 25.
struct OneField {
  std::vector<TFieldDescriptor> fields;
  uint32_t recordLength;
  // For a string, size counts characters; the stored value has one more byte for the terminating
  // zero, so size 10 goes with 11 value bytes.
  OneField(uint8_t type, uint8_t subType = 0, uint16_t size = 0) {
    TFieldDescriptor f;
    f.FieldNo = 1;
    f.Name = "f";
    f.FieldType = type;
    f.SubType = subType;
    f.Size = size;
    fields.push_back(f);
    AssignFieldOffsets(fields);
    recordLength = CalcRecordLength(fields);
  }
  // Sets the descending flag of the field but leaves the flag of the index as a whole alone;
  // RangeKeysOfAnIntegerField builds its own descriptor to set both. A unique index has no record
  // ID in its keys, so pass unique as false to get the suffix.
  TKeyLayout Layout(bool descending, uint32_t locale, bool unique = true,
                    bool caseInsensitive = false) const {
    TIndexDescriptor d;
    d.Name = "ix";
    d.Unique = unique;
    d.CaseInsensitive = caseInsensitive;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    d.DescendingFields[0] = descending;
    return TKeyLayout(d, 1, fields, locale);
  }
  // A null pointer leaves the field zeroed, and a zero NULL byte means NULL. PutRawValue is given
  // no length for the value, so the vector must hold the field's full stored width.
  Bytes Record(const Bytes* value, uint32_t id = 1) const {
    Bytes r(recordLength, 0);
    SetRecordID(r.data(), id);
    if (value) PutRawValue(fields[0], r.data(), r.size(), value->data());
    return r;
  }
};

// The low n bytes of v, lowest first: LE(7, 4) is 07 00 00 00. n must not exceed 8, since a shift
// by 64 bits or more is undefined.
Bytes LE(uint64_t v, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Packs an amount counted in ten-thousandths: digit count, then sign bit and scale 4, then two
// digits a byte with the high half first. For -125000 (-12.5) the bytes are 06 84 12 50 00. Zero
// is the all-zero value, with a digit count of 0.
Bytes Bcd(int64_t raw) {
  Bytes b(34, 0);
  if (raw == 0) return b;
  // Negating after the cast keeps the arithmetic unsigned, so even INT64_MIN has a magnitude;
  // negating it as a signed number would overflow.
  uint64_t mag = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string digits = std::to_string(mag);
  b[0] = static_cast<uint8_t>(digits.size());
  b[1] = static_cast<uint8_t>((raw < 0 ? 0x80 : 0) | 4);
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t d = static_cast<uint8_t>(digits[i] - '0');
    b[2 + i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
  }
  return b;
}

// One field type with its own value generator and its own idea of order. A new type needs both:
// make must return the full stored width of the field in table.
struct TypeCase {
  const char* name;
  OneField table;
  // Random value bytes and a comparison of two value byte strings.
  std::function<Bytes(std::mt19937&)> make;
  // Must return exactly -1, 0 or 1: the order test negates the result for descending fields and
  // checks it for equality with CompareKeys.
  std::function<int(const Bytes&, const Bytes&)> compare;
};

// Values that are neither less nor greater give 0, so 0.0 and -0.0 count as equal here, as they do
// in the keys.
template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The locale affects the string case alone; the other comparisons are the same for each locale.
std::vector<TypeCase> TypeCases(uint32_t locale) {
  // Takes whole 32-bit patterns, so about half of the values are negative when read as signed and
  // the sign flip in the key gets exercised.
  auto i32 = [](std::mt19937& r) { return LE(static_cast<uint32_t>(r()), 4); };
  auto cmpI32 = [](const Bytes& a, const Bytes& b) {
    return Cmp(static_cast<int32_t>(GetLE32(a.data())), static_cast<int32_t>(GetLE32(b.data())));
  };
  auto dbl = [](std::mt19937& r) {
    double d = std::uniform_real_distribution<double>(-1e6, 1e6)(r);
    // A continuous range practically never yields zero, so about one value in ten is forced to a
    // zero of either sign.
    if (r() % 10 == 0) d = (r() % 2) ? 0.0 : -0.0;
    Bytes b(8);
    PutLEDouble(b.data(), d);
    return b;
  };
  auto cmpDbl = [](const Bytes& a, const Bytes& b) {
    return Cmp(GetLEDouble(a.data()), GetLEDouble(b.data()));
  };
  // At most 10 characters go into 11 zeroed bytes, so a terminating zero always remains. Both
  // cases, accented letters, a space and a digit make byte order and locale order disagree; the
  // remainder by 10 keeps the array's own final zero out.
  auto str = [](std::mt19937& r) {
    Bytes b(11, 0);
    size_t n = r() % 11;
    const char alphabet[] = "aAbBzZ\xe9\xc9 1";
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(alphabet[r() % 10]);
    return b;
  };
  auto cmpStr = [locale](const Bytes& a, const Bytes& b) {
    return LocaleCompareStr(locale, std::string_view(reinterpret_cast<const char*>(a.data()), 11),
                            std::string_view(reinterpret_cast<const char*>(b.data()), 11), false);
  };
  // Shifting the first number by 16 bits makes it reach bit 47, so all 6 bytes vary.
  auto bytes6 = [](std::mt19937& r) { return LE((uint64_t{r()} << 16) ^ r(), 6); };
  // Both values have the same size: plain byte order.
  auto cmpBytes = [](const Bytes& a, const Bytes& b) {
    // memcmp promises only a sign, so Cmp reduces its result to -1, 0 or 1.
    return Cmp(std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())), 0);
  };
  return {
      {"string", OneField(fldSTRING, 0, 10), str, cmpStr},
      {"date", OneField(fldDATE), i32, cmpI32},
      {"integer", OneField(fldINTEGER), i32, cmpI32},
      {"time", OneField(fldTIME), i32, cmpI32},
      {"smallint", OneField(fldSMALLINT), [](std::mt19937& r) { return LE(r(), 2); },
       [](const Bytes& a, const Bytes& b) {
         // The signed cast matters: the bytes FF FF are -1 here and sort below 0, while in the
         // word case below they are 65535 and sort highest.
         return Cmp(static_cast<int16_t>(GetLE16(a.data())),
                    static_cast<int16_t>(GetLE16(b.data())));
       }},
      {"word", OneField(fldWORD), [](std::mt19937& r) { return LE(r(), 2); },
       [](const Bytes& a, const Bytes& b) { return Cmp(GetLE16(a.data()), GetLE16(b.data())); }},
      {"boolean", OneField(fldBOOLEAN), [](std::mt19937& r) { return LE(r() % 2, 2); },
       [](const Bytes& a, const Bytes& b) { return Cmp(GetLE16(a.data()), GetLE16(b.data())); }},
      {"float", OneField(fldFLOAT), dbl, cmpDbl},
      {"timestamp", OneField(fldTIMESTAMP), dbl, cmpDbl},
      {"largeint", OneField(fldLARGEINT),
       [](std::mt19937& r) { return LE((uint64_t{r()} << 32) | r(), 8); },
       [](const Bytes& a, const Bytes& b) {
         return Cmp(static_cast<int64_t>(GetLE64(a.data())),
                    static_cast<int64_t>(GetLE64(b.data())));
       }},
      {"bcd", OneField(fldBCD),
       [](std::mt19937& r) {
         // In ten-thousandths this spans -9999999.9999 to 9999999.9999, well inside the Currency
         // range, so no value is clamped and distinct values keep distinct keys.
         return Bcd(std::uniform_int_distribution<int64_t>(-99999999999, 99999999999)(r));
       },
       [](const Bytes& a, const Bytes& b) {
         return Cmp(BcdBytesToCurrency(a.data()), BcdBytesToCurrency(b.data()));
       }},
      {"bytes", OneField(fldBYTES, 0, 6), bytes6, cmpBytes},
      {"varbytes", OneField(fldVARBYTES, 0, 6), bytes6, cmpBytes},
  };
}

// Compares neighbours in a random list, 199 pairs for each combination of type, locale and
// direction.
TEST(KeyLayout, KeyOrderEqualsValueOrderForEveryType) {
  std::mt19937 rng(5);
  for (uint32_t locale : {0u, 2057u}) {
    for (auto& c : TypeCases(locale)) {
      for (bool descending : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " locale " << locale << " desc " << descending);
        TKeyLayout layout = c.table.Layout(descending, locale);
        std::vector<Bytes> values;
        for (int i = 0; i < 200; ++i) values.push_back(c.make(rng));
        Bytes nullRecord = c.table.Record(nullptr);
        Bytes nullKey(layout.KeySize()), ka(layout.KeySize()), kb(layout.KeySize());
        layout.BuildKey(nullRecord.data(), nullRecord.size(), nullKey.data());
        for (size_t i = 0; i + 1 < values.size(); ++i) {
          Bytes ra = c.table.Record(&values[i]), rb = c.table.Record(&values[i + 1]);
          layout.BuildKey(ra.data(), ra.size(), ka.data());
          layout.BuildKey(rb.data(), rb.size(), kb.data());
          // A descending field mirrors the order of values, and equal values stay equal because
          // negating 0 gives 0.
          int expected = c.compare(values[i], values[i + 1]) * (descending ? -1 : 1);
          ASSERT_EQ(layout.CompareKeys(ka.data(), kb.data(), ka.size()), expected) << i;
          // Descending order is made by the comparison, not by inverting key bytes, so memcmp
          // still sees ascending order. For 5 and 6 descending, expected is 1 while memcmp is
          // negative; negating expected undoes the mirroring. With a locale, text is ranked by
          // collation and raw bytes prove nothing.
          if (locale == 0) {
            int bytes = std::memcmp(ka.data(), kb.data(), ka.size());
            ASSERT_EQ((bytes > 0) - (bytes < 0), descending ? -expected : expected);
          }
          // The NULL byte follows the field's direction too: NULL comes before the values when
          // ascending and after them when descending.
          ASSERT_EQ(layout.CompareKeys(nullKey.data(), ka.data(), ka.size()), descending ? 1 : -1);
        }
      }
    }
  }
}

// Without locale strings or descending fields a key compares as one byte
// string: over every prefix length, whichever byte first differs decides.
TEST(KeyLayout, PlainKeysCompareAsBytesOverEveryLength) {
  // NULL byte, 20 value bytes and a 4-byte record ID make 25 bytes. That is three 8-byte words and
  // one byte over, so a full comparison ends with a word at 17 that overlaps the one at 16;
  // shorter lengths reach the 4-byte and single-byte paths.
  OneField t(fldBYTES, 0, 20);
  const TKeyLayout layout = t.Layout(false, 0, false);
  ASSERT_EQ(layout.KeySize(), 25u);
  std::mt19937 rng(11);
  for (size_t differ = 0; differ < layout.KeySize(); ++differ) {
    Bytes a(layout.KeySize()), b;
    for (uint8_t& byte : a) byte = static_cast<uint8_t>(rng());
    b = a;
    // Flipping one bit makes exactly one byte differ. As a is random, b may land above or below
    // it, so both signs are covered.
    b[differ] = static_cast<uint8_t>(a[differ] ^ (1u << (differ % 8)));
    // While length does not exceed differ, the changed byte lies outside the prefix and the answer
    // must be 0.
    for (size_t length = 0; length <= layout.KeySize(); ++length) {
      const int bytes = length ? std::memcmp(a.data(), b.data(), length) : 0;
      ASSERT_EQ(layout.CompareKeys(a.data(), b.data(), length), (bytes > 0) - (bytes < 0))
          << differ << " " << length;
    }
  }
}

TEST(KeyLayout, NullIntegerKeyAndRecordIdSuffix) {
  OneField t(fldINTEGER);
  TKeyLayout unique = t.Layout(false, 0);
  Bytes key(unique.KeySize());
  Bytes r = t.Record(nullptr);
  unique.BuildKey(r.data(), r.size(), key.data());
  // A NULL integer is keyed as NULL byte 0 followed by the key form of 0, not by four zero bytes.
  EXPECT_EQ(key, Hex({0, 0x80, 0, 0, 0}));

  TKeyLayout nonUnique = t.Layout(false, 0, false);
  EXPECT_EQ(nonUnique.KeySize(), 9u);
  Bytes v = LE(7, 4), a(9), b(9);
  Bytes r1 = t.Record(&v, 1), r2 = t.Record(&v, 2);
  nonUnique.BuildKey(r1.data(), r1.size(), a.data());
  nonUnique.BuildKey(r2.data(), r2.size(), b.data());
  // Both records hold 7, so the record ID breaks the tie over 9 bytes. Over the first 5 the keys
  // are equal, which lets a search by value match entries whatever their record ID.
  EXPECT_EQ(nonUnique.CompareKeys(a.data(), b.data(), 9), -1);
  EXPECT_EQ(nonUnique.CompareKeys(a.data(), b.data(), 5), 0);
}

// ReadsSameBytes over a table of two integer fields indexed on the first:
// a record against a changed copy of it. Wherever it answers true the keys
// must come out equal, or a write would keep an index key that is stale.
struct SameBytesCase {
  const char* Name;
  bool Unique;
  // Gets the record copy to alter, with the field descriptors for finding offsets.
  std::function<void(Bytes&, const std::vector<TFieldDescriptor>&)> Change;
  // Expected both from ReadsSameBytes and from comparing the built keys. A change that gets false
  // although the keys are equal is allowed by the contract but does not fit this table.
  bool Same;
};

class KeyLayoutSameBytes : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(KeyLayoutSameBytes, AnswersTrueOnlyForEqualKeys) {
  std::vector<TFieldDescriptor> fields(2);
  for (uint16_t i = 0; i < 2; ++i) {
    fields[i].FieldNo = static_cast<uint16_t>(i + 1);
    fields[i].Name = i == 0 ? "k" : "v";
    fields[i].FieldType = fldINTEGER;
  }
  AssignFieldOffsets(fields);
  TIndexDescriptor d;
  d.Name = "ix";
  d.Unique = GetParam().Unique;
  // Only the first field is indexed, so a change to the second must go unnoticed.
  d.FieldCount = 1;
  d.FieldNumbers[0] = 1;
  const TKeyLayout layout(d, 1, fields, 0);
  Bytes a(CalcRecordLength(fields), 0);
  SetRecordID(a.data(), 1);
  const Bytes seven = LE(7, 4), nine = LE(9, 4);
  PutRawValue(fields[0], a.data(), a.size(), seven.data());
  PutRawValue(fields[1], a.data(), a.size(), nine.data());
  Bytes b = a;
  GetParam().Change(b, fields);
  // Asked before any key is built: the answer comes from the two records alone, and the keys built
  // below confirm it.
  EXPECT_EQ(layout.ReadsSameBytes(a.data(), b.data()), GetParam().Same);
  Bytes keyA(layout.KeySize()), keyB(layout.KeySize());
  layout.BuildKey(a.data(), a.size(), keyA.data());
  layout.BuildKey(b.data(), b.size(), keyB.data());
  EXPECT_EQ(keyA == keyB, GetParam().Same);
}

void PutInt(Bytes& r, const TFieldDescriptor& f, uint64_t v) {
  const Bytes bytes = LE(v, 4);
  PutRawValue(f, r.data(), r.size(), bytes.data());
}

// A NULL first field whose value bytes still hold `stale`.
void NullWithStale(Bytes& r, const TFieldDescriptor& f, uint8_t stale) {
  // Offset is the position of the NULL byte and the value follows it. The count of 4 below suits
  // integer fields; a wider field would keep part of its old value.
  r[f.Offset] = 0;
  std::fill_n(r.begin() + f.Offset + 1, 4, stale);
}

// The two record ID cases make the same change and differ only in uniqueness: the ID is a key
// suffix in the non-unique index alone. The names become test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLayoutSameBytes,
    ::testing::Values(
        SameBytesCase{"Unchanged", true, [](Bytes&, const auto&) {}, true},
        SameBytesCase{"OtherFieldChanged", true,
                      [](Bytes& r, const auto& f) { PutInt(r, f[1], 10); }, true},
        SameBytesCase{"KeyFieldChanged", true,
                      [](Bytes& r, const auto& f) { PutInt(r, f[0], 8); }, false},
        SameBytesCase{"KeyFieldMadeNull", true,
                      [](Bytes& r, const auto& f) { NullWithStale(r, f[0], 7); }, false},
        SameBytesCase{"RecordIdChangedInUniqueIndex", true,
                      [](Bytes& r, const auto&) { SetRecordID(r.data(), 2); }, true},
        SameBytesCase{"RecordIdChangedInNonUniqueIndex", false,
                      [](Bytes& r, const auto&) { SetRecordID(r.data(), 2); }, false}),
    [](const ::testing::TestParamInfo<SameBytesCase>& info) { return info.param.Name; });

// Two NULL key values whose stale value bytes differ give the same key.
TEST(KeyLayout, ReadsSameBytesPassesOverStaleBytesOfNull) {
  OneField t(fldINTEGER);
  const TKeyLayout layout = t.Layout(false, 0);
  Bytes a = t.Record(nullptr), b = t.Record(nullptr);
  NullWithStale(a, t.fields[0], 0x11);
  NullWithStale(b, t.fields[0], 0x22);
  // Comparing the value bytes regardless of the NULL byte would answer false here, since 11 and 22
  // differ although neither gets into a key.
  EXPECT_TRUE(layout.ReadsSameBytes(a.data(), b.data()));
}

TEST(KeyLayout, CaseInsensitiveKeysAreEqual) {
  OneField t(fldSTRING, 0, 10);
  for (uint32_t locale : {0u, 2057u}) {
    TKeyLayout ci = t.Layout(false, locale, true, true);
    Bytes a(11, 0), b(11, 0), ka(ci.KeySize()), kb(ci.KeySize());
    std::memcpy(a.data(), "Abc\xe9", 4);
    std::memcpy(b.data(), "aBC\xc9", 4);
    Bytes ra = t.Record(&a), rb = t.Record(&b);
    ci.BuildKey(ra.data(), ra.size(), ka.data());
    ci.BuildKey(rb.data(), rb.size(), kb.data());
    // The key bytes themselves must match, so case is folded while the key is built and not left
    // to CompareKeys. The accented pair has to fold without a locale as well.
    EXPECT_EQ(ka, kb);
  }
}

// At the ends of the range a step runs into the NULL byte. After INT32_MAX, 01 FF FF FF FF becomes
// 02 00 00 00 00, above the key of any value; before INT32_MIN, 01 00 00 00 00 becomes 00 FF FF FF
// FF, below the values yet still above the NULL key 00 80 00 00 00.
TEST(KeyLayout, MakeKeyAfterCarriesIntoNullByte) {
  OneField t(fldINTEGER);
  TKeyLayout layout = t.Layout(false, 0);
  struct Case {
    int32_t value;
    Bytes after;
    Bytes before;
  } cases[] = {
      {5, Hex({1, 0x80, 0, 0, 6}), Hex({1, 0x80, 0, 0, 4})},
      {INT32_MAX, Hex({2, 0, 0, 0, 0}), Hex({1, 0xFF, 0xFF, 0xFF, 0xFE})},
      {INT32_MIN, Hex({1, 0, 0, 0, 1}), Hex({0, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    Bytes start(5), key(5);
    start[0] = 1;
    IntegerToKeyBytes(c.value, start.data() + 1);
    // The length 4 counts value bytes without the NULL byte, though start and key are 5 bytes
    // long.
    layout.MakeKeyAfter(key.data(), start.data(), 4, fldINTEGER);
    EXPECT_EQ(key, c.after) << c.value;
    layout.MakeKeyBefore(key.data(), start.data(), 4, fldINTEGER);
    EXPECT_EQ(key, c.before) << c.value;
  }
}

// Ranges of the prefix "ab" (partial length 2) and of the whole value "ab"
// (partial length 0): under a locale a key step past the string's end is
// invisible, so "> 'ab'" once kept "ab" itself.
TEST(KeyLayout, PartialAndWholeRangesCoverExactlyTheirValues) {
  OneField t(fldSTRING, 0, 10);
  const char* texts[] = {"a", "aa", "ab", "ab ", "abc", "abz", "ABx", "ac", "b", "aB", "ab\xe9"};
  for (uint32_t locale : {0u, 2057u})
    for (bool descending : {false, true}) {
      TKeyLayout layout = t.Layout(descending, locale);
      size_t ks = layout.KeySize();
      for (uint8_t op : {KEYOP_EQ, KEYOP_GT, KEYOP_GE, KEYOP_LT, KEYOP_LE})
        for (size_t partial : {2, 0}) {
          SCOPED_TRACE(testing::Message() << "locale " << locale << " descending " << descending
                                          << " op " << int(op) << " partial " << partial);
          Bytes low(MaxKeyBufferSize, 0), high(MaxKeyBufferSize, 0);
          // NULL byte 1 marks a value that is present; the zeros already in the buffer end the
          // string after "ab".
          low[0] = 1;
          std::memcpy(low.data() + 1, "ab", 2);
          layout.BuildRangeKeys(op, fldSTRING, 11, partial, low.data(), high.data(), false, false);
          for (const char* text : texts) {
            Bytes v(11, 0), k(ks);
            std::memcpy(v.data(), text, std::strlen(text));
            Bytes r = t.Record(&v);
            layout.BuildKey(r.data(), r.size(), k.data());
            // Both range ends are inclusive, so a strict comparison has to be expressed by moving
            // an end key past the value.
            bool inside = layout.CompareKeys(k.data(), low.data(), ks) >= 0 &&
                          layout.CompareKeys(k.data(), high.data(), ks) <= 0;
            // With partial 2 only the first two characters count: "abc" equals the prefix, so >
            // leaves it out. With partial 0 it is longer than "ab", so > takes it in.
            int prefix = partial ? LocaleCompareStr(locale, text, "ab", false, partial)
                                 : LocaleCompareStr(locale, text, "ab", false);
            bool expected = false;
            // The operator speaks of values, not of index order, so the same set is expected for
            // ascending and descending layouts.
            switch (op) {
              case KEYOP_EQ: expected = prefix == 0; break;
              case KEYOP_GT: expected = prefix > 0; break;
              case KEYOP_GE: expected = prefix >= 0; break;
              case KEYOP_LT: expected = prefix < 0; break;
              case KEYOP_LE: expected = prefix <= 0; break;
            }
            EXPECT_EQ(inside, expected) << text;
          }
        }
    }
}

TEST(KeyLayout, RangeKeysOfAnIntegerField) {
  OneField t(fldINTEGER);
  // The results below list their members in this order, since the scan walks this list whichever
  // way the index runs.
  const std::vector<std::optional<int32_t>> values = {std::nullopt, -5, 0, 5, 6, 10};
  using Set = std::vector<std::optional<int32_t>>;
  const std::optional<int32_t> null;
  struct Case {
    uint8_t op;
    std::optional<int32_t> constant;
    bool keepNulls;
    Set inside;
  } cases[] = {
      {KEYOP_EQ, 5, false, {5}},
      {KEYOP_GT, 5, false, {6, 10}},
      {KEYOP_GE, 5, false, {5, 6, 10}},
      {KEYOP_LT, 5, false, {-5, 0}},
      {KEYOP_LT, 5, true, {null, -5, 0}},
      {KEYOP_LE, 5, false, {-5, 0, 5}},
      {KEYOP_LE, 5, true, {null, -5, 0, 5}},
      {KEYOP_EQ, null, false, {null}},
      {KEYOP_GE, null, false, {null}},  // taken as =
      {KEYOP_GT, null, false, {-5, 0, 5, 6, 10}},
      // Past the largest or below the smallest value: nothing, also when the
      // NULL rows are left out.
      {KEYOP_GT, INT32_MAX, false, {}},
      {KEYOP_LT, INT32_MIN, false, {}},
      {KEYOP_GT, INT32_MAX, true, {}},
      {KEYOP_LT, INT32_MIN, true, {null}},
  };
  // An empty optional is stored as NULL; the 0 from value_or only fills a buffer that is then not
  // used.
  auto keyOf = [&](const TKeyLayout& layout, std::optional<int32_t> v) {
    Bytes value = LE(static_cast<uint32_t>(v.value_or(0)), 4);
    Bytes r = t.Record(v ? &value : nullptr), k(layout.KeySize());
    layout.BuildKey(r.data(), r.size(), k.data());
    return k;
  };
  // A descending index: its field and the index as a whole.
  auto layoutOf = [&](bool descending) {
    TIndexDescriptor d;
    d.Unique = 1;
    d.Descending = descending;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    d.DescendingFields[0] = descending;
    return TKeyLayout(d, 1, t.fields, 0);
  };
  for (bool descending : {false, true}) {
    TKeyLayout layout = layoutOf(descending);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " constant "
                                      << (c.constant ? std::to_string(*c.constant) : "NULL")
                                      << " keep " << c.keepNulls << " desc " << descending);
      Bytes low(MaxKeyBufferSize, 0), high(MaxKeyBufferSize, 0);
      // For a NULL constant lowKey stays zeroed, and the valueIsNull argument is what tells
      // BuildRangeKeys about it.
      if (c.constant) {
        Bytes k = keyOf(layout, c.constant);
        std::copy(k.begin(), k.end(), low.begin());
      }
      layout.BuildRangeKeys(c.op, fldINTEGER, 4, 0, low.data(), high.data(), !c.constant,
                            c.keepNulls);
      Set inside;
      for (auto v : values) {
        Bytes k = keyOf(layout, v);
        if (layout.CompareKeys(k.data(), low.data(), k.size()) >= 0 &&
            layout.CompareKeys(k.data(), high.data(), k.size()) <= 0) {
          inside.push_back(v);
        }
      }
      EXPECT_EQ(inside, c.inside);
    }
  }
  // BETWEEN takes both ends from the caller, exchanged on a descending index.
  for (bool descending : {false, true}) {
    TKeyLayout layout = layoutOf(descending);
    Bytes low(MaxKeyBufferSize, 0), high(MaxKeyBufferSize, 0);
    Bytes a = keyOf(layout, 0), b = keyOf(layout, 6);
    std::copy(a.begin(), a.end(), low.begin());
    std::copy(b.begin(), b.end(), high.begin());
    // On a descending index the key of 6 sorts before that of 0. Without the exchange the low end
    // would lie above the high end and the range would be empty.
    layout.BuildRangeKeys(KEYOP_BETWEEN, fldINTEGER, 4, 0, low.data(), high.data(), false, false);
    EXPECT_EQ(Bytes(low.begin(), low.begin() + 5), descending ? b : a);
    EXPECT_EQ(Bytes(high.begin(), high.begin() + 5), descending ? a : b);
  }
}

TEST(KeyLayout, StepsAndExtremesUnderLocale) {
  OneField t(fldSTRING, 0, 3);
  for (uint32_t locale : {0u, 2057u}) {
    TKeyLayout layout = t.Layout(false, locale);
    const auto& table = layout.Collation();
    EXPECT_TRUE(layout.IsFirstCollationChar(table.front()));
    EXPECT_TRUE(layout.IsLastCollationChar(table.back()));
    for (int c = 32; c < 255; ++c) {
      uint8_t ch = static_cast<uint8_t>(c);
      // The last character has no successor, so asking for the next one would make no sense here.
      if (layout.IsLastCollationChar(ch)) continue;
      uint8_t next = layout.NextCollationChar(ch);
      EXPECT_EQ(LocaleCompareChar(locale, static_cast<char>(next), static_cast<char>(ch)), 1);
      // Prior must undo Next exactly, which holds only if the steps follow one strict order
      // without ties or skipped characters.
      EXPECT_EQ(layout.PriorCollationChar(next), ch);
    }
    // Every key lies between the lowest and the highest key.
    Bytes lowest(layout.KeySize()), highest(layout.KeySize()), k(layout.KeySize());
    layout.SetLowestKey(lowest.data());
    layout.SetHighestKey(highest.data());
    // Three characters and the terminating zero, the full stored width for size 3.
    Bytes v = {'z', 0xFF, 0, 0};
    Bytes r = t.Record(&v);
    layout.BuildKey(r.data(), r.size(), k.data());
    EXPECT_LT(layout.CompareKeys(lowest.data(), k.data(), k.size()), 0);
    EXPECT_GT(layout.CompareKeys(highest.data(), k.data(), k.size()), 0);
    // Stepping the last character past the top carries into the one before.
    Bytes key = {1, 'a', table.back(), 0, 0};
    // The position is passed by reference and comes back as the byte that finally took the step.
    // Byte 2 is already the last character, so it wraps to the first one and byte 1 moves on from
    // 'a', with p ending at 1.
    size_t p = 2;
    layout.IncrementKeyAt(key.data(), p, 3);
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(key[1], layout.NextCollationChar('a'));
    EXPECT_EQ(key[2], table.front());
  }
}

// The table has just field 1, so number 9 cannot be resolved. An ordinary index with no key fields
// is refused as well.
TEST(KeyLayout, UnknownKeyFieldIsRefused) {
  OneField t(fldINTEGER);
  TIndexDescriptor d;
  d.FieldCount = 1;
  d.FieldNumbers[0] = 9;
  EXPECT_THROW(TKeyLayout(d, 1, t.fields, 0), ETOLVANEngineError);
  d.FieldCount = 0;
  EXPECT_THROW(TKeyLayout(d, 1, t.fields, 0), ETOLVANEngineError);
}

// Stored values outside what Currency can hold, or damaged ones, must still give some key: they
// are clamped to an end of the range instead of raising.
TEST(IndexKey, BcdKeysNeverRaiseOnStoredValues) {
  // 12.5 as precision 3, scale 1.
  Bytes inRange(34, 0);
  inRange[0] = 3;
  inRange[1] = 1;
  inRange[2] = 0x12;
  inRange[3] = 0x50;
  // Currency counts ten-thousandths, so 12.5 becomes 125000.
  EXPECT_EQ(BcdBytesToCurrency(inRange.data()), 125000);
  // 40 integer digits: beyond the Currency range, keyed at the end of its sign.
  Bytes huge(34, 0);
  huge[0] = 40;
  std::fill(huge.begin() + 2, huge.begin() + 22, 0x99);
  EXPECT_EQ(BcdBytesToCurrency(huge.data()), INT64_MAX);
  // Sets just the sign bit, leaving scale 0 and the digits as they were, so the clamp moves to the
  // negative end.
  huge[1] = 0x80;
  EXPECT_EQ(BcdBytesToCurrency(huge.data()), INT64_MIN);
  Bytes damaged = inRange;
  damaged[2] = 0xFA;  // a digit above 9
  EXPECT_EQ(BcdBytesToCurrency(damaged.data()), INT64_MAX);
}

}  // namespace
}  // namespace tolvan
