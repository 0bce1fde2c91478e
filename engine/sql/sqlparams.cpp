// Binding the engine form of parameter values (engine/datasets/tolvanparams.h)
// to the statement's "?" nodes. The descriptors may come from a client of a
// server, so nothing in them is trusted: every entry is checked before any
// node changes.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/fielddesc.h"

namespace tolvan {

namespace {

// One checked value, ready to be stored in its node; each entry starts
// from TCheckedParam{} (all zeros) when its value is checked.
struct TCheckedParam {
  uint8_t Type, SubType, Scale;
  bool IsNull;
  int32_t Size;
  const uint8_t* Data;
  size_t DataLength;  // bytes at Data
};

bool IsBindableType(uint8_t type, uint8_t subType) {
  switch (type) {
    case fldSTRING:
      return subType == fldstVARCHAR || subType == fldstCHAR || subType == fldstWIDECHAR ||
             subType == fldstGUID;
    case fldBLOB: return subType == fldstNONE || subType == fldstMEMO || subType == fldstGRAPHIC;
    case fldFLOAT: return subType == fldstNONE || subType == fldstMONEY;
    case fldINTEGER: return subType == fldstNONE || subType == fldstAUTOINC;
    case fldDATE:
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldBCD:
    case fldBYTES:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    case fldVARBYTES:
    case fldLARGEINT: return subType == fldstNONE;
    default: return false;
  }
}

// Strings, BYTES and VARBYTES take 1 .. the type's value buffer; the other
// types exactly their fixed size.
bool IsValidValueSize(uint8_t type, uint8_t subType, uint32_t size) {
  if (type == fldSTRING || type == fldBYTES || type == fldVARBYTES)
    return size >= 1 && size <= GetMaxFieldSizeForType(type, subType);
  return size == CalcFieldPhysicalSize(type, subType, 0);
}

uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) | static_cast<uint16_t>(p[1]) << 8);
}

// The descriptor entries a value is bound by (the layout is in
// engine/datasets/tolvanparams.h); the names and texts of a descriptor are
// never read here, so they are not decoded.
struct TParamEntries {
  uint8_t FieldType, SubType;
  uint16_t PhysicalSize;
  uint8_t PhysicalDecimals;
  uint16_t Offset;
};

TParamEntries ReadParamEntries(const uint8_t* in) {
  return {in[164], in[165], ReadLE16(in + 169), in[171], ReadLE16(in + 172)};
}

// Stores a checked value in its node. The node's buffer is sized for the
// value first, so the copy never runs past it; zeros follow the value's
// bytes to its size (a memo's terminating zero, a text's trimmed blanks;
// nothing after a value of fixed size).
void StoreInNode(const TCheckedParam& value, TExpToken& node) {
  node.DataType = value.Type;
  node.SubType = value.SubType;
  node.IsNull = value.IsNull;
  node.Scale = value.Scale;
  node.SetDataSize(value.Size);
  if (value.Size > 0 && node.ValueCapacity() < value.Size) node.AllocValueBuffer(value.Size);
  if (value.DataLength > 0) std::memcpy(node.Value(), value.Data, value.DataLength);
  if (static_cast<size_t>(value.Size) > value.DataLength)
    std::memset(node.Value() + value.DataLength, 0,
                static_cast<size_t>(value.Size) - value.DataLength);
}

}  // namespace

bool TQueryStatement::BindParamValues(const TTOLVANParams& params) {
  constexpr size_t MaxViewed = 16;
  const size_t count = static_cast<size_t>(params.Count());
  if (Remote_ || count < Params.size() || count > MaxViewed) return false;
  std::array<TTOLVANParams::TEngineValue, MaxViewed> values;
  if (!params.ViewEngineValues(std::span(values).first(count))) return false;
  // The checks BindParams makes of a descriptor, here of values that come
  // from the collection rather than from a client; one that fails leaves
  // the refusal to BindParams.
  const size_t n = Params.size();
  for (size_t i = 0; i < n; ++i) {
    const TTOLVANParams::TEngineValue& value = values[i];
    if (!IsBindableType(value.Type, value.SubType) ||
        !IsValidValueSize(value.Type, value.SubType, value.Size))
      return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const TTOLVANParams::TEngineValue& value = values[i];
    TCheckedParam checked{};
    checked.Type = value.Type;
    checked.SubType = value.SubType;
    checked.IsNull = value.IsNull;
    checked.Size = static_cast<int32_t>(value.Size);
    checked.Data = value.Data;
    checked.DataLength = value.Length;
    StoreInNode(checked, *Params[i]);
  }
  ParamsBound = true;
  return true;
}

void TQueryStatement::BindParams(TEngineParams&& params, size_t count) {
  if (!Remote_) return BindParams(static_cast<const TEngineParams&>(params), count);
  // The server binds them when the statement runs.
  RemoteParams_ = std::make_unique<TEngineParams>(std::move(params));
  RemoteParamCount_ = count;
  ParamsBound = true;
}

void TQueryStatement::BindParams(const TEngineParams& params, size_t count) {
  if (Remote_) return BindParams(TEngineParams(params), count);
  const size_t n = std::min(count, Params.size());
  auto refuse = [&](size_t index, const std::string& what) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "Invalid value of parameter " + std::to_string(index + 1) + ": " + what;
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  };
  // Every "?" of the statement takes a value: one left out would run with
  // whatever its node held from an earlier execution.
  if (count < Params.size()) refuse(count, "no value given");
  if (n > params.Descriptors.size()) refuse(params.Descriptors.size(), "no descriptor");

  // A statement's few values are checked on the stack, only the entries
  // used being set.
  std::array<TCheckedParam, 16> inlineChecked;
  std::vector<TCheckedParam> moreChecked(n > inlineChecked.size() ? n : 0);
  const std::span<TCheckedParam> checked = n > inlineChecked.size()
                                               ? std::span<TCheckedParam>(moreChecked)
                                               : std::span(inlineChecked).first(n);
  for (size_t i = 0; i < n; ++i) {
    const TParamEntries desc = ReadParamEntries(params.Descriptors[i].data());
    TCheckedParam& value = checked[i] = TCheckedParam{};
    value.Type = desc.FieldType;
    value.SubType = desc.SubType;
    if (!IsBindableType(desc.FieldType, desc.SubType)) refuse(i, "unknown type or subtype");
    const bool isBlob = desc.FieldType == fldBLOB;
    const uint32_t size = desc.PhysicalSize;
    if (isBlob ? size != ParamBlobSlotSize : !IsValidValueSize(desc.FieldType, desc.SubType, size))
      refuse(i, "size does not fit the type");
    if (desc.FieldType == fldBCD ? desc.PhysicalDecimals > MAX_BCD_SCALE
                                 : desc.PhysicalDecimals != 0)
      refuse(i, "scale does not fit the type");
    const size_t offset = desc.Offset;
    if (offset + 1 + size > params.Buffer.size()) refuse(i, "value outside the buffer");
    const uint8_t* slot = params.Buffer.data() + offset;
    if (slot[0] > 1) refuse(i, "bad presence flag");
    value.IsNull = slot[0] == 0;
    if (!isBlob) {
      value.Size = static_cast<int32_t>(size);
      value.Scale = desc.PhysicalDecimals;
      value.Data = slot + 1;
      value.DataLength = size;
      continue;
    }
    // A BLOB: its length and the index of its copy.
    const uint32_t length = ReadLE32(slot + 1);
    const uint32_t copy = ReadLE32(slot + 5);
    if (value.IsNull) continue;
    if (copy >= params.BlobCopies.size() || params.BlobCopies[copy].size() != length)
      refuse(i, "BLOB copy missing or of another length");
    const bool memo = desc.SubType == fldstMEMO;
    if (length > static_cast<uint32_t>(INT32_MAX) - 1) refuse(i, "BLOB too large");
    value.Size = static_cast<int32_t>(length + (memo ? 1 : 0));
    value.Data = params.BlobCopies[copy].data();
    value.DataLength = length;
  }

  for (size_t i = 0; i < n; ++i) StoreInNode(checked[i], *Params[i]);
  ParamsBound = true;
}

}  // namespace tolvan
