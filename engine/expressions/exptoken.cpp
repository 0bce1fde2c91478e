/*
 * Stores, copies, compares and releases the nodes of an expression tree. Size says how many bytes
 * of a value are in use, while the buffer behind it is usually larger; SetDataSize and
 * SetStringValue change both, and AllocValueBuffer changes the buffer alone. AssignFields copies a
 * node's description and hands its value to AssignValue, leaving the children to the caller. The
 * GetParam methods show the same value in the form a custom function receives.
 */
#include "engine/expressions/exptoken.h"

#include <algorithm>
#include <cstring>

#include "engine/base/fieldtypes.h"

namespace tolvan {

namespace {

// Only ASCII letters are folded; bytes from 128 up must match exactly.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The four GetParam methods share this test so that type, subtype, size and value agree. Size
// counts the terminator: 512 characters give 513 and stay a string, 513 characters give 514 and
// become a BLOB.
bool IsLongParam(const TExpToken& node) {
  return node.DataType == fldBLOB || (node.DataType == fldSTRING && node.Size > MaxParamStringSize);
}

}  // namespace

// Every node starts with one zero-filled value block.
TExpToken::TExpToken() { AllocValueBuffer(ValueBlockSize); }

TExpToken::~TExpToken() {
  // Children go first so that a long chain is released level by level
  // without recursing through unique_ptr destructors of distant nodes.
  std::vector<std::unique_ptr<TExpToken>> pending;
  // Empties a node of its children, so its own destructor later finds nothing to release and the
  // call depth stays constant.
  auto take = [&pending](TExpToken& node) {
    if (node.Left) pending.push_back(std::move(node.Left));
    if (node.Right) pending.push_back(std::move(node.Right));
    for (auto& arg : node.Args)
      if (arg) pending.push_back(std::move(arg));
    node.Args.clear();
  };
  take(*this);
  while (!pending.empty()) {
    // Moved out before the pop, because take() pushes onto the same vector.
    std::unique_ptr<TExpToken> node = std::move(pending.back());
    pending.pop_back();
    take(*node);
  }
}

// Leaves Size alone. A call that rebuilds or grows the buffer invalidates pointers obtained from
// Value().
void TExpToken::AllocValueBuffer(int32_t size) {
  if (size <= 0) {
    Value_.clear();
    Value_.shrink_to_fit();
  } else if (size <= ValueBlockSize) {
    // Exactly one block, keeping what the buffer held; built anew rather
    // than resized and shrunk, so that a larger buffer is given back.
    if (Value_.size() != static_cast<size_t>(ValueBlockSize) ||
        Value_.capacity() != Value_.size()) {
      std::vector<uint8_t> block(ValueBlockSize, 0);
      std::copy_n(Value_.begin(), std::min(Value_.size(), block.size()), block.begin());
      Value_.swap(block);
    }
  } else if (static_cast<size_t>(size) > Value_.size()) {
    // Large buffers only grow here: going from 5000 to 3000 bytes keeps 5000, while going to 100
    // returns to the single block.
    Value_.resize(static_cast<size_t>(size), 0);
  }
}

// An equal size skips the buffer entirely, so SetDataSize(0) on a new node keeps its first block.
void TExpToken::SetDataSize(int32_t size) {
  if (size != Size) {
    AllocValueBuffer(size);
    Size = size;
  }
}

// "abc" gives Size 4. DataType and IsNull stay as they were.
void TExpToken::SetStringValue(const std::string& text) {
  int32_t size = static_cast<int32_t>(text.size()) + 1;
  AllocValueBuffer(size);
  std::memcpy(Value_.data(), text.data(), text.size());
  Value_[text.size()] = 0;
  Size = size;
}

std::string TExpToken::StringValue() const {
  const auto end = std::find(Value_.begin(), Value_.end(), uint8_t{0});
  return std::string(Value_.begin(), end);
}

// Parent is copied too, so the copy points at the source's parent until it is relinked.
void TExpToken::AssignFields(const TExpToken& source) {
  Text = source.Text;
  Kind = source.Kind;
  Code = source.Code;
  OptimizeLevel = source.OptimizeLevel;
  EstimatedRecords = source.EstimatedRecords;
  EstimatedBytes = source.EstimatedBytes;
  Depth = source.Depth;
  Name = source.Name;
  FieldNo = source.FieldNo;
  Qualifier = source.Qualifier;
  SourceLink = source.SourceLink;
  QueryLink = source.QueryLink;
  PartialLength = source.PartialLength;
  CaseInsensitive = source.CaseInsensitive;
  Reserved = source.Reserved;
  Parent = source.Parent;
  AssignValue(source);
}

void TExpToken::AssignValue(const TExpToken& source) {
  if (&source == this) return;
  Value_ = source.Value_;
  IsNull = source.IsNull;
  Overflow = source.Overflow;
  DataType = source.DataType;
  SubType = source.SubType;
  Size = source.Size;
  Scale = source.Scale;
}

// A node already at the index is destroyed.
void TExpToken::SetArgument(size_t index, std::unique_ptr<TExpToken> node) {
  if (index >= Args.size()) Args.resize(index + 1);
  Args[index] = std::move(node);
}

uint8_t TExpToken::GetParamType() const { return IsLongParam(*this) ? fldBLOB : DataType; }

uint8_t TExpToken::GetParamSubType() const { return IsLongParam(*this) ? fldstMEMO : SubType; }

int32_t TExpToken::GetParamSize() const { return IsLongParam(*this) ? 8 : Size; }

// The destination needs room for GetParamSize() bytes.
void TExpToken::GetParamValue(uint8_t* destination) const {
  if (IsLongParam(*this)) {
    uint32_t length = Size > 0 ? static_cast<uint32_t>(Size - 1) : 0;
    std::memset(destination, 0, 8);
    std::memcpy(destination, &length, 4);
    return;
  }
  size_t count = std::min(static_cast<size_t>(std::max(Size, 0)), Value_.size());
  std::memcpy(destination, Value_.data(), count);
}

// Names match regardless of case, but constants are compared byte by byte, so 'Ab' and 'AB'
// differ. FieldNo and SourceLink are not compared.
bool TExpToken::SameNode(const TExpToken& other) const {
  if (Kind != other.Kind || Code != other.Code) return false;
  if (!SameTextIgnoringCase(Name, other.Name) || !SameTextIgnoringCase(Qualifier, other.Qualifier))
    return false;
  if (PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
      Reserved != other.Reserved || DataType != other.DataType || SubType != other.SubType ||
      Size != other.Size || Scale != other.Scale)
    return false;
  if (Kind == ekConstant) {
    if (IsNull != other.IsNull) return false;
    size_t count = static_cast<size_t>(std::max(Size, 0));
    // A Size beyond either buffer counts as a difference, which keeps memcmp within both.
    if (count > Value_.size() || count > other.Value_.size()) return false;
    if (std::memcmp(Value_.data(), other.Value_.data(), count) != 0) return false;
  }
  return true;
}

}  // namespace tolvan
