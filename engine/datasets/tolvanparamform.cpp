// The engine form of parameters: each value's native and engine form, the
// descriptors and value buffer of a whole collection, and the stored form of
// older versions.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldtypemap.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

namespace {

// The kinds sent to the engine as a BLOB whatever their length.
bool IsParamBlobType(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

// The text up to the first zero byte within `size` bytes.
std::string ZeroTerminated(const uint8_t* p, size_t size) {
  // Without a zero byte the whole buffer is the text: the bytes A, B, 0, 0 give AB, while A, B, C,
  // D give all four characters.
  const void* zero = std::memchr(p, 0, size);
  const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : size;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string Num(size_t n) { return std::to_string(n); }

}  // namespace

// Reads this item's own fields, so it has to run on the item that holds the data, which is why
// callers of EngineKind go through Ref() first. A text of exactly MaxParamStringLength bytes still
// counts as short, and ftGuid is not considered.
bool TTOLVANParam::IsLongText() const {
  const TFieldType type = DataType_;
  if (type != ftString && type != ftFixedChar && type != ftWideString) return false;
  return !HasNoValue() && TextSize() > MaxParamStringLength;
}

// A long text changes both codes together, to fldBLOB and fldstMEMO, while a BLOB kind keeps the
// subtype that EngineFieldType gives it. The answer depends on the current value as well as the
// type, so a kind worked out earlier is stale once the value changes.
TTOLVANParam::TEngineKind TTOLVANParam::EngineKind() const {
  const bool longText = IsLongText();
  const TEngineFieldType engine = EngineFieldType(DataType_);
  const bool blob = IsParamBlobType(DataType_) || longText;
  return {blob ? uint8_t{fldBLOB} : engine.Type, longText ? uint8_t{fldstMEMO} : engine.SubType,
          blob};
}

uint8_t TTOLVANParam::GetEngineType() const { return Ref().EngineKind().Type; }

uint8_t TTOLVANParam::GetEngineSubtype() const { return Ref().EngineKind().SubType; }

// For a BLOB this is the size of the fixed slot, not of the content, which travels in blobCopies.
// The item itself is passed along so that an error names the parameter the caller asked about, not
// the one holding its data.
size_t TTOLVANParam::GetEngineDataSize() const {
  const TTOLVANParam& ref = Ref();
  return ref.EngineKind().Blob ? ParamBlobSlotSize : ref.DataSize(*this);
}

TTOLVANParam::TEngineKind TTOLVANParam::GetEngineKind() const { return Ref().EngineKind(); }

void TTOLVANParam::GetEngineData(uint8_t* dest,
                                 std::vector<std::vector<uint8_t>>& blobCopies) const {
  const TTOLVANParam& ref = Ref();
  const TEngineKind kind = ref.EngineKind();
  ref.WriteEngineData(dest, kind, kind.Blob ? ParamBlobSlotSize : ref.DataSize(*this),
                      blobCopies, *this);
}

// For callers that have already worked out kind and size. Both must belong to the referenced
// item's present value, because nothing here checks them again and size bytes are written to dest.
void TTOLVANParam::GetEngineData(uint8_t* dest, const TEngineKind& kind, size_t size,
                                 std::vector<std::vector<uint8_t>>& blobCopies) const {
  Ref().WriteEngineData(dest, kind, size, blobCopies, *this);
}

// A plain value goes straight into dest. A BLOB leaves 8 bytes there, its length and its index in
// blobCopies, and its content is appended to that list. If two copies are present already, a BLOB
// of 5 bytes writes 5 and then 2. A NULL BLOB also appends an empty copy, so that its index is one
// SetEngineData can find.
void TTOLVANParam::WriteEngineData(uint8_t* dest, const TEngineKind& kind, size_t size,
                                   std::vector<std::vector<uint8_t>>& blobCopies,
                                   const TTOLVANParam& asked) const {
  if (!kind.Blob) {
    WriteData(dest, size);
    return;
  }
  const std::string bytes = HasNoValue() ? std::string() : Value_.AsString();
  // Length and index are each stored in 32 bits, so larger numbers are refused before the cast
  // could cut them.
  if (bytes.size() > UINT32_MAX || blobCopies.size() >= UINT32_MAX)
    asked.TypeError(dbmsg::FieldTypeNotSupported);
  PutLE32(dest, static_cast<uint32_t>(bytes.size()));
  // The index is the list's size before the append below; written after it, it would point one
  // past the copy.
  PutLE32(dest + 4, static_cast<uint32_t>(blobCopies.size()));
  blobCopies.emplace_back(bytes.begin(), bytes.end());
}

// Native form by DataType:
//
// | DataType                              | Size          | Value                       |
// |---------------------------------------|---------------|-----------------------------|
// | ftSmallint, ftWord, ftBoolean         | 2             | 16-bit integer; 1 or 0      |
// | ftInteger, ftAutoInc                  | 4             | 32-bit signed               |
// | ftDate                                | 4             | day number of the time stamp|
// | ftTime                                | 4             | milliseconds since midnight |
// | ftFloat, ftCurrency                   | 8             | 8-byte float                |
// | ftDateTime                            | 8             | float: time stamp in ms     |
// | ftLargeint                            | 8             | 64-bit signed               |
// | ftBCD                                 | 34            | BCD, precision 32, scale 4  |
// | ftBytes, ftVarBytes                   | byte count    | the bytes                   |
// | ftBlob .. ftTypedBinary               | text length   | the bytes, no terminator    |
// | ftString, ftFixedChar, ftWideString, ftGuid | length + 1 | text and a zero        |
//
// A NULL value writes zeros of the type's size.
size_t TTOLVANParam::GetDataSize() const { return Ref().DataSize(*this); }

// Works on this item's own type and value; asked serves only to name the parameter in an error.
// WriteData relies on the same sizes, so a change to a case here needs the matching change there.
size_t TTOLVANParam::DataSize(const TTOLVANParam& asked) const {
  switch (DataType_) {
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return BCD_SIZE;
    case ftBytes:
    // A value that does not hold bytes has size 0, which also keeps WriteData from asking it for
    // bytes.
    case ftVarBytes: return Value_.Type() == TVarType::Bytes ? Value_.AsBytes().size() : 0;
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
    // The extra byte is the closing zero, so a NULL text still takes 1 byte. ftMemo is counted
    // here too: a memo of 3 bytes has a native size of 4, unlike the BLOB kinds under default.
    case ftGuid: return (HasNoValue() ? 0 : TextSize()) + 1;
    case ftUnknown: asked.TypeError(parammsg::UnknownFieldType);
    default:
      if (IsParamBlobType(DataType_)) return HasNoValue() ? 0 : TextSize();
      asked.TypeError(dbmsg::FieldTypeNotSupported);
  }
}

// The caller provides dest with at least GetDataSize() bytes, taken from the same value.
void TTOLVANParam::GetData(uint8_t* dest) const {
  const TTOLVANParam& ref = Ref();
  ref.WriteData(dest, ref.DataSize(*this));
}

void TTOLVANParam::WriteData(uint8_t* dest, size_t size) const {
  // Zeroing first gives a NULL value its form and puts the closing zero after a text, so the cases
  // below write nothing but content.
  std::memset(dest, 0, size);
  if (HasNoValue()) return;
  const TVariant& v = Value_;
  switch (DataType_) {
    case ftSmallint: {
      const int32_t n = v.AsInteger();
      // The range is tested before the narrowing cast, which would otherwise wrap without notice:
      // 40000 is refused here but accepted by ftWord below.
      if (n < INT16_MIN || n > INT16_MAX) DatabaseError(dbmsg::InvalidVariantType);
      PutLE16(dest, static_cast<uint16_t>(static_cast<int16_t>(n)));
      break;
    }
    case ftWord: {
      const int32_t n = v.AsInteger();
      if (n < 0 || n > UINT16_MAX) DatabaseError(dbmsg::InvalidVariantType);
      PutLE16(dest, static_cast<uint16_t>(n));
      break;
    }
    case ftBoolean: PutLE16(dest, v.AsBoolean() ? 1 : 0); break;
    case ftInteger:
    case ftAutoInc: PutLE32(dest, static_cast<uint32_t>(v.AsInteger())); break;
    case ftDate: PutLE32(dest, static_cast<uint32_t>(DateTimeToTimeStamp(v.AsDate()).Date)); break;
    case ftTime: PutLE32(dest, static_cast<uint32_t>(DateTimeToTimeStamp(v.AsDate()).Time)); break;
    case ftFloat:
    case ftCurrency: PutLEDouble(dest, v.AsDouble()); break;
    case ftDateTime: {
      const TTimeStamp ts = DateTimeToTimeStamp(v.AsDate());
      // The day number becomes a double before the multiplication, as the product outgrows 32 bits
      // after 24 days. Day 2 at 1000 ms gives 2 * 86400000 + 1000 = 172801000.
      PutLEDouble(dest, static_cast<double>(ts.Date) * MSECS_PER_DAY + ts.Time);
      break;
    }
    case ftLargeint: PutLE64(dest, static_cast<uint64_t>(v.AsInt64())); break;
    case ftBCD: {
      const TBcd bcd = CurrencyToBcd(4, v.AsCurrency());
      std::memcpy(dest, bcd.data(), bcd.size());
      break;
    }
    case ftBytes:
    case ftVarBytes:
      // With size 0 the value may not hold bytes at all, so it must not be asked for them.
      if (size > 0) std::memcpy(dest, v.AsBytes().data(), size);
      break;
    default: {
      // Texts (size includes the zero already in place) and BLOB kinds.
      const std::string text = v.AsString();
      // For a text, size is one more than its length, so the copy stops before the closing zero;
      // the smaller of the two also keeps the copy inside dest.
      std::memcpy(dest, text.data(), std::min(text.size(), size));
      break;
    }
  }
}

// Turns the engine's type and subtype back into a field type: the type code picks a row of the
// table and the subtype then refines it. Codes of 24 and above become ftUnknown. The way back is
// not exact: a text sent as a BLOB because of its length returns as ftMemo.
void TTOLVANParam::SetTypeFromEngine(uint8_t type, uint8_t subtype) {
  static constexpr TFieldType kTypes[24] = {
      ftUnknown, ftString,  ftDate,     ftBlob,     ftBoolean, ftSmallint, ftInteger,   ftFloat,
      ftBCD,     ftBytes,   ftTime,     ftDateTime, ftWord,    ftInteger,  ftUnknown,   ftVarBytes,
      ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,     ftArray,    ftReference, ftDataSet};
  TFieldType t = type < 24 ? kTypes[type] : ftUnknown;
  if (type == fldSTRING) {
    if (subtype == fldstCHAR) t = ftFixedChar;
    if (subtype == fldstWIDECHAR) t = ftWideString;
    if (subtype == fldstGUID) t = ftGuid;
  } else if (type == fldINTEGER && subtype == fldstAUTOINC) {
    t = ftAutoInc;
  } else if (type == fldFLOAT && subtype == fldstMONEY) {
    t = ftCurrency;
  } else if (type == fldBLOB) {
    // Subtypes 24 and 33 also lie in the range 23 to 36 tested last, so they have to be picked out
    // before it.
    if (subtype == fldstMEMO || subtype == 24 || subtype == 33)
      t = ftMemo;
    else if (subtype == fldstGRAPHIC)
      t = ftGraphic;
    else if (subtype >= 23 && subtype <= 36)
      t = ftBlob;
  }
  // This also clears the value, so the type must be set before the data is loaded.
  SetDataType(t);
}

// The reverse of WriteEngineData. The current DataType decides how source is read, so
// SetTypeFromEngine has to run first.
void TTOLVANParam::SetEngineData(const uint8_t* source, size_t size,
                                 const std::vector<std::vector<uint8_t>>& blobCopies) {
  if (!IsParamBlobType(DataType())) {
    SetData(source, size);
    return;
  }
  if (size < ParamBlobSlotSize)
    DatabaseErrorFmt(parammsg::BadEngineParams, {"BLOB slot too small"});
  const uint32_t length = GetLE32(source);
  const uint32_t index = GetLE32(source + 4);
  // The index must name an existing copy and the length must agree with it. The bounds test comes
  // first because the second test reads that copy.
  if (index >= blobCopies.size() || length != blobCopies[index].size())
    DatabaseErrorFmt(parammsg::BadEngineParams, {"BLOB value without its copy"});
  const auto& bytes = blobCopies[index];
  SetTyped(DataType(), TVariant(std::string(bytes.begin(), bytes.end())));
}

// Reads the native form that WriteData writes, according to the type already set. Numeric and date
// cases check the slot size before reading, while texts accept a slot of 0 bytes and become empty.
// ftBytes, ftVarBytes and BLOB kinds other than ftMemo end in an error here; ReadBinaryData stores
// those without this method.
void TTOLVANParam::SetData(const uint8_t* source, size_t size) {
  const TFieldType type = DataType();
  auto need = [&](size_t n) {
    if (size < n) DatabaseErrorFmt(parammsg::BadEngineParams, {"value slot too small"});
  };
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo: SetTyped(type, TVariant(ZeroTerminated(source, size))); break;
    case ftSmallint:
      need(2);
      SetTyped(type, TVariant(int32_t{static_cast<int16_t>(GetLE16(source))}));
      break;
    case ftWord:
      need(2);
      SetTyped(type, TVariant(int32_t{GetLE16(source)}));
      break;
    case ftInteger:
    case ftAutoInc:
      need(4);
      SetTyped(type, TVariant(static_cast<int32_t>(GetLE32(source))));
      break;
    case ftLargeint:
      need(8);
      SetTyped(type, TVariant(static_cast<int64_t>(GetLE64(source))));
      break;
    case ftBoolean:
      need(2);
      // WriteData stores 1 for true, but a number other than 0 is accepted as true as well.
      SetTyped(type, TVariant(GetLE16(source) != 0));
      break;
    case ftFloat:
      need(8);
      SetTyped(type, TVariant(GetLEDouble(source)));
      break;
    case ftCurrency: {
      need(8);
      int64_t raw = 0;
      // The slot holds a double while Currency holds a scaled whole number, so the product is
      // rounded, and a result that cannot be taken is an error.
      if (!RoundHalfEven(GetLEDouble(source) * Currency::Scale, raw))
        DatabaseError(dbmsg::InvalidVariantType);
      SetTyped(type, TVariant(Currency::FromRaw(raw)));
      break;
    }
    case ftBCD: {
      need(BCD_SIZE);
      Currency c;
      try {
        c = BcdToCurrency(std::span<const uint8_t, 34>(source, 34));
      } catch (const EDatabaseError&) {
        // A BCD that cannot be converted becomes a default Currency, so it does not stop the
        // loading of the other parameters.
        c = Currency();
      }
      SetTyped(type, TVariant(c));
      break;
    }
    case ftDate: {
      need(4);
      // The time stamp takes its milliseconds first and its day second, so a plain date has 0 in
      // front.
      SetTyped(type,
               TVariant::FromDate(TimeStampToDateTime({0, static_cast<int32_t>(GetLE32(source))})));
      break;
    }
    case ftTime: {
      need(4);
      // A bare time still needs a day to form a time stamp, and DATE_DELTA supplies it.
      SetTyped(type, TVariant::FromDate(
                         TimeStampToDateTime({static_cast<int32_t>(GetLE32(source)), DATE_DELTA})));
      break;
    }
    case ftDateTime: {
      need(8);
      int64_t ms = 0;
      // The limits are checked on the 64-bit number before it is split into two 32-bit parts.
      // 172801000 passes and splits into day 2 and 1000 ms.
      if (!RoundHalfEven(GetLEDouble(source), ms) || ms < 0 ||
          ms / MSECS_PER_DAY > MaxTimeStampDate)
        DatabaseError(dbmsg::InvalidVariantType);
      const TTimeStamp ts{static_cast<int32_t>(ms % MSECS_PER_DAY),
                          static_cast<int32_t>(ms / MSECS_PER_DAY)};
      SetTyped(type, TVariant::FromDate(TimeStampToDateTime(ts)));
      break;
    }
    case ftUnknown: TypeError(parammsg::UnknownFieldType);
    default: TypeError(dbmsg::FieldTypeNotSupported);
  }
}

uint16_t TTOLVANParams::BuildEngineValues(TEngineParams& form) const {
  // Written over the spare storage and exchanged with `form`, whose storage
  // is the spare one next time; its BLOB copies go now. The descriptors are
  // zeroed first: the spare ones may be a caller's, with bytes of its own.
  SpareForm_.Descriptors.clear();
  // Runs before the exchange, so an error leaves the caller's form as it was. The spare form
  // belongs to the collection, so two calls on the same collection must not overlap.
  const uint16_t count = WriteEngineValues(SpareForm_);
  std::swap(form, SpareForm_);
  SpareForm_.BlobCopies.clear();
  return count;
}

// Works in two passes. The first settles kind and size of each value and checks the limits; the
// second writes into a buffer allocated once at its final size. A slot is one indicator byte
// followed by the value. An integer and the text abc need 1 + 4 bytes each, so the total is 10 and
// the offsets are 0 and 5.
uint16_t TTOLVANParams::WriteEngineValues(TEngineParams& out) const {
  const size_t count = static_cast<size_t>(Count());
  if (count > MaxEngineParams)
    DatabaseErrorFmt(parammsg::TooManyParams, {Num(count), Num(MaxEngineParams)}, Owner());
  // What each item sends, worked out once: the item holding its data, the
  // engine type and the size of its value.
  struct TSlot {
    const TTOLVANParam* Item;
    const TTOLVANParam* Ref;
    TTOLVANParam::TEngineKind Kind;
    size_t Size;
  };
  // A statement's few parameters are worked out on the stack.
  std::array<TSlot, 16> inlineSlots;
  std::vector<TSlot> moreSlots;
  if (count > inlineSlots.size()) moreSlots.resize(count);
  // Exactly 16 parameters still fit on the stack; from 17 on the vector holds the slots.
  const std::span<TSlot> slots = count > inlineSlots.size() ? std::span<TSlot>(moreSlots)
                                                            : std::span(inlineSlots).first(count);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    TSlot& slot = slots[i];
    slot.Item = static_cast<const TTOLVANParam*>(Item(static_cast<int>(i)));
    // A later item of a repeated name takes type and value from the first one, but keeps its own
    // descriptor and slot.
    slot.Ref = &slot.Item->Ref();
    slot.Kind = slot.Ref->EngineKind();
    if (slot.Kind.Type == 0) DatabaseErrorFmt(parammsg::NoParamType, {slot.Item->Name()}, Owner());
    slot.Size = slot.Kind.Blob ? ParamBlobSlotSize : slot.Ref->DataSize(*slot.Ref);
    // The extra byte is the indicator in front of the value.
    total += slot.Size + 1;
    // Tested inside the loop, so an oversized form is refused before its buffer is allocated. This
    // limit also bounds the sizes and offsets that go into 16-bit descriptor entries.
    if (total > MaxEngineParamBuffer)
      DatabaseErrorFmt(parammsg::ParamValuesTooLarge, {Num(total), Num(MaxEngineParamBuffer)},
                       Owner());
  }
  // A zero indicator means NULL, so a NULL value needs no further mark.
  out.Buffer.assign(total, 0);
  out.BlobCopies.clear();
  // A descriptor's bytes are zero but for the entries below, which are
  // written whole each time (the name's bytes zeroed first): descriptors
  // kept from an earlier form come out as new ones would.
  out.Descriptors.resize(count);
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const TSlot& s = slots[i];
    const TTOLVANParam& param = *s.Ref;
    const uint8_t type = s.Kind.Type;
    const uint8_t subType = s.Kind.SubType;
    uint8_t* desc = out.Descriptors[i].data();
    // Parameters are numbered from 1 in the descriptor.
    PutLE16(desc + 0, static_cast<uint16_t>(i + 1));
    const std::string& name = s.Item->Name();
    // A longer name is cut to what the descriptor holds, and byte 2 carries the cut length, with
    // the characters from byte 3.
    const size_t nameLength = std::min(name.size(), MaxFieldNameLength);
    std::memset(desc + 2, 0, 1 + MaxFieldNameLength);
    desc[2] = static_cast<uint8_t>(nameLength);
    std::memcpy(desc + 3, name.data(), nameLength);
    desc[164] = type;
    desc[165] = subType;
    PutLE16(desc + 169, static_cast<uint16_t>(s.Size));
    // Matches the scale that WriteData passes to CurrencyToBcd for ftBCD.
    desc[171] = type == fldBCD ? 4 : 0;
    PutLE16(desc + 172, static_cast<uint16_t>(offset));
    uint8_t* slot = out.Buffer.data() + offset;
    param.WriteEngineData(slot + 1, s.Kind, s.Size, out.BlobCopies, param);
    if (!param.HasNoValue()) {
      if (type == fldSTRING && subType != fldstCHAR) {
        // Trailing blanks never reach the engine; a text of blanks is NULL.
        const void* zero = std::memchr(slot + 1, 0, s.Size);
        size_t len =
            zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (slot + 1)) : s.Size;
        while (len > 0 && slot[len] == ' ') slot[len--] = 0;
        slot[0] = len > 0 ? 1 : 0;
      } else {
        // An empty BLOB or an empty fixed text is a value here, not NULL.
        slot[0] = 1;
      }
    }
    offset += s.Size + 1;
  }
  return static_cast<uint16_t>(count);
}

// Gives the values without building a buffer, and returns false as soon as one of them cannot be
// shown this way. Entries before that one are already overwritten, so the output counts only when
// the result is true. Data points either into the parameter's own text or into the entry's own
// Bytes: it is valid while the parameter keeps its value, and a copied entry still points at the
// bytes of the one it was copied from.
bool TTOLVANParams::ViewEngineValues(std::span<TEngineValue> values) const {
  if (values.size() != static_cast<size_t>(Count())) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    const TTOLVANParam& param = static_cast<const TTOLVANParam*>(Item(static_cast<int>(i)))->Ref();
    // The reset leaves Bytes and the flags clean of an earlier use, and the cases below rely on
    // that for NULL values.
    TEngineValue& out = values[i] = TEngineValue{};
    const TFieldType type = param.DataType_;
    const TEngineFieldType engine = EngineFieldType(type);
    out.Type = engine.Type;
    out.SubType = engine.SubType;
    const TVariant& v = param.Value_;
    const bool null = param.HasNoValue();
    out.IsNull = null;
    const TVarType kind = v.Type();
    const bool whole = kind == TVarType::Smallint || kind == TVarType::Integer ||
                       kind == TVarType::Word || kind == TVarType::Int64;
    // A whole number within [low, high] as WriteData writes it.
    auto wholeIn = [&](int64_t low, int64_t high, uint32_t size) {
      out.Size = size;
      if (null) return true;
      // A number held as text or as a double is not converted here; the whole view is refused.
      if (!whole) return false;
      const int64_t n = v.AsInt64();
      if (n < low || n > high) return false;
      if (size == 2)
        PutLE16(out.Bytes, static_cast<uint16_t>(n));
      else if (size == 4)
        PutLE32(out.Bytes, static_cast<uint32_t>(n));
      else
        PutLE64(out.Bytes, static_cast<uint64_t>(n));
      return true;
    };
    bool taken = false;
    switch (type) {
      case ftSmallint: taken = wholeIn(INT16_MIN, INT16_MAX, 2); break;
      case ftWord: taken = wholeIn(0, UINT16_MAX, 2); break;
      case ftInteger:
      case ftAutoInc: taken = wholeIn(INT32_MIN, INT32_MAX, 4); break;
      case ftLargeint: taken = wholeIn(INT64_MIN, INT64_MAX, 8); break;
      case ftFloat:
      case ftCurrency:
        out.Size = 8;
        // A Currency value is not taken, even for ftCurrency, although WriteData would convert it.
        taken = null || whole || kind == TVarType::Double;
        if (!null && taken) PutLEDouble(out.Bytes, v.AsDouble());
        break;
      case ftBoolean:
        out.Size = 2;
        taken = null || kind == TVarType::Boolean;
        if (!null && taken) PutLE16(out.Bytes, v.AsBoolean() ? 1 : 0);
        break;
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftGuid: {
        // A NULL text has the size that DataSize gives it, the closing zero alone.
        out.Size = 1;
        if (null) {
          taken = true;
          break;
        }
        const std::string* text = v.HeldText();
        // A text over the limit would travel as a BLOB, and one with a zero byte inside would end
        // early for a reader that stops at zero, so neither is shown.
        if (!text || text->size() > MaxParamStringLength ||
            std::memchr(text->data(), 0, text->size()) != nullptr)
          break;
        out.Size = static_cast<uint32_t>(text->size() + 1);
        out.Data = reinterpret_cast<const uint8_t*>(text->data());
        size_t length = text->size();
        // Trailing blanks never reach the engine; a text of blanks is NULL
        // (as WriteEngineValues writes them).
        if (out.SubType != fldstCHAR)
          while (length > 0 && out.Data[length - 1] == ' ') --length;
        // Size still counts the blanks and the closing zero, while Length does not: ab and two
        // blanks give Size 5 and Length 2.
        out.Length = length;
        out.IsNull = out.SubType != fldstCHAR && length == 0;
        taken = true;
        break;
      }
      // Dates, BCD, byte and BLOB kinds stay untaken even when their value is NULL.
      default: break;
    }
    if (!taken) return false;
    if (!null && out.Type != fldSTRING) {
      out.Data = out.Bytes;
      out.Length = out.Size;
    }
  }
  return true;
}

// Rebuilds the collection from a form such as WriteEngineValues makes. The items are gathered in a
// separate collection, so a damaged form raises its error before this one changes.
void TTOLVANParams::LoadEngineValues(const TEngineParams& form) {
  const size_t count = form.Descriptors.size();
  if (count > MaxEngineParams)
    DatabaseErrorFmt(parammsg::TooManyParams, {Num(count), Num(MaxEngineParams)}, Owner());
  TTOLVANParams loaded(Owner());
  for (size_t i = 0; i < count; ++i) {
    const TFieldDescriptor desc = DecodeFieldDescriptor(form.Descriptors[i].data());
    const size_t offset = desc.Offset;
    const size_t size = desc.PhysicalSize;
    // The slot ends at offset + 1 + size, the 1 being the indicator: offset 5 with size 4 needs a
    // buffer of at least 10 bytes.
    if (offset + 1 + size > form.Buffer.size())
      DatabaseErrorFmt(parammsg::BadEngineParams, {"value slot past the buffer"}, Owner());
    // Named last: until then the item writes into itself, even when an
    // earlier item has the same name.
    TTOLVANParam* param = loaded.AddParam();
    // The type has to be known before SetEngineData, which chooses its reading by it.
    param->SetTypeFromEngine(desc.FieldType, desc.SubType);
    if (form.Buffer[offset] != 0)
      param->SetEngineData(form.Buffer.data() + offset + 1, size, form.BlobCopies);
    else
      param->Clear();
    param->SetName(desc.Name);
  }
  Assign(loaded);
}

// The "Data" property older versions stored (read only, never written):
//
// | Width    | Entry                                                        |
// |----------|--------------------------------------------------------------|
// | u32      | item count                                                   |
// | per item:                                                               |
// | u32 + n  | name length and name bytes                                   |
// | u8       | DataType                                                     |
// | u32 + n  | when DataType is not 0: value size and value (native form;   |
// |          | a BLOB kind as its raw bytes, byte kinds as the bytes)       |
// | u8       | not 0: the value is Null                                     |
// | u8       | Bound                                                        |
//
// Every count is checked against the bytes left; a damaged property is
// refused before the collection changes.
void TTOLVANParams::ReadBinaryData(const std::vector<uint8_t>& data) {
  size_t at = 0;
  auto take = [&](size_t n) -> const uint8_t* {
    // The position never passes the end, so the subtraction cannot wrap, whereas at + n could for
    // a huge n.
    if (n > data.size() - at) DatabaseError(parammsg::BadParamData, Owner());
    const uint8_t* p = data.data() + at;
    at += n;
    return p;
  };
  TTOLVANParams loaded(Owner());
  const uint32_t count = GetLE32(take(4));
  // An item takes at least 4 + 1 + 2 = 7 bytes, so a false count runs out of data and is refused
  // instead of looping on.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameLength = GetLE32(take(4));
    const uint8_t* name = take(nameLength);
    const uint8_t type = *take(1);
    // Checked before the cast, so that no number outside the enumeration becomes a field type.
    if (type >= kFieldTypeCount) DatabaseError(parammsg::BadParamData, Owner());
    TTOLVANParam* param = loaded.AddParam();
    param->SetDataType(static_cast<TFieldType>(type));
    if (type != ftUnknown) {
      const uint32_t size = GetLE32(take(4));
      const uint8_t* value = take(size);
      const auto ft = static_cast<TFieldType>(type);
      if (IsParamBlobType(ft))
        param->SetValue(TVariant(std::string(reinterpret_cast<const char*>(value), size)));
      else if (ft == ftBytes || ft == ftVarBytes)
        param->SetValue(TVariant(std::vector<uint8_t>(value, value + size)));
      else
        param->SetData(value, size);
    }
    // The value is read even when the flag says NULL, to keep the position right. Clear then drops
    // it but leaves the type.
    if (*take(1) != 0) param->Clear();
    // Follows the value because storing one sets the bound flag by itself.
    param->SetBound(*take(1) != 0);
    param->SetName(std::string(reinterpret_cast<const char*>(name), nameLength));
  }
  Assign(loaded);
}

}  // namespace tolvan
