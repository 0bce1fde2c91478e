/*
 * Converts an expression tree to a flat run of bytes and back. TNodeWriter and TNodeReader walk
 * the tree recursively in the same order, so an item added, removed or moved in SaveNode needs the
 * same change in LoadNode. Loading runs in three steps: read the records, translate old kind
 * numbers if asked, then check that the nodes have their operands. The caller's tree is replaced
 * only after all three succeed, and problems found here are raised through RaiseBadForm with one
 * error code.
 */
#include "engine/expressions/expsave.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

namespace {

[[noreturn]] void RaiseBadForm(const std::string& what) {
  TErrorContext context;
  context.Message = "Invalid expression image: " + what;
  RaiseError(TOLVAN_REMOTEINVREQUEST, context);
}

// ---- writing ----

class TNodeWriter {
 public:
  explicit TNodeWriter(std::vector<uint8_t>& out) : Out_(out) {}

  // Reserves the node's record, appends the sub-trees behind it, then returns to fill the record
  // in. The record thus precedes its children although their offsets are known only afterwards.
  // The root has depth 1, so a tree may be MaxExpressionDepth levels deep.
  void SaveNode(const TExpToken& node, int32_t depth) {
    if (depth > MaxExpressionDepth) RaiseBadForm("tree too deep");
    if (node.Text.size() > MaxSavedTextLength || node.Name.size() > MaxSavedNameLength)
      RaiseBadForm("text too long");
    // A negative size is saved as 0, with an empty value.
    const uint32_t valueSize = node.Size > 0 ? static_cast<uint32_t>(node.Size) : 0;
    if (valueSize > MaxSavedValueSize) RaiseBadForm("value too large");
    const size_t start = Out_.size();
    // The fixed part is 19 length words (76 bytes) plus 35 bytes of fixed-width items, 111 in all.
    // A node with a one-byte text, no name and a four-byte value takes 111 + 1 + 4 = 116.
    Grow(SavedNodeFixedSize + node.Text.size() + node.Name.size() + valueSize);

    uint32_t leftOffset = 0, rightOffset = 0, argOffset = 0;
    if (node.Left) {
      // The record's space is already reserved, so an offset is at least 111 and 0 is free to mean
      // that there is no such part.
      leftOffset = Offset();
      SaveNode(*node.Left, depth + 1);
    }
    if (node.Right) {
      rightOffset = Offset();
      SaveNode(*node.Right, depth + 1);
    }
    for (size_t i = 0; i < node.Args.size(); ++i) {
      if (!node.Args[i]) RaiseBadForm("empty argument");
      // Only the first argument's position is kept, because the others follow it back to back.
      if (i == 0) argOffset = Offset();
      SaveNode(*node.Args[i], depth + 1);
    }

    // The record goes last into its reserved space, now that offsets are known.
    Pos_ = start;
    // From here to the end the items must fill exactly the space reserved above. The recursive
    // calls moved Pos_, which is why it is set back only after them.
    PutBytes(node.Text.data(), node.Text.size());
    PutFixed<uint8_t>(node.Kind);
    PutFixed<uint8_t>(node.Code);
    PutFixed<uint8_t>(node.OptimizeLevel);
    PutBytes(node.Name.data(), node.Name.size());
    PutFixed<uint16_t>(node.FieldNo);
    PutFixed<int32_t>(static_cast<int32_t>(valueSize));
    std::vector<uint8_t> value(valueSize, 0);
    // The node's buffer may be shorter than its size. With a size of 20 and a capacity of 8, 8
    // bytes are copied and the other 12 stay zero, so nothing is read past the buffer.
    const size_t held = std::min<size_t>(valueSize, static_cast<size_t>(node.ValueCapacity()));
    if (held) std::memcpy(value.data(), node.Value(), held);
    PutBytes(value.data(), value.size());
    PutFixed<uint8_t>(node.IsNull ? 1 : 0);
    PutFixed<int32_t>(node.PartialLength);
    PutFixed<uint8_t>(node.CaseInsensitive ? 1 : 0);
    PutFixed<uint8_t>(node.Reserved ? 1 : 0);
    PutFixed<uint8_t>(node.DataType);
    PutFixed<uint8_t>(node.SubType);
    PutFixed<uint8_t>(node.Scale);
    PutFixed<uint32_t>(leftOffset);
    PutFixed<uint32_t>(rightOffset);
    PutFixed<uint32_t>(static_cast<uint32_t>(node.Args.size()));
    PutFixed<uint32_t>(argOffset);
  }

 private:
  void Grow(size_t bytes) {
    // The limit keeps any offset well within 32 bits.
    if (Out_.size() + bytes > static_cast<size_t>(INT32_MAX)) RaiseBadForm("tree too large");
    Out_.resize(Out_.size() + bytes, 0);
  }
  uint32_t Offset() const { return static_cast<uint32_t>(Out_.size()); }

  // Writes one item into space that Grow has already reserved. An empty item still takes its
  // four-byte length word.
  void PutBytes(const void* data, size_t length) {
    const uint32_t l = static_cast<uint32_t>(length);
    std::memcpy(&Out_[Pos_], &l, 4);
    if (length) std::memcpy(&Out_[Pos_ + 4], data, length);
    Pos_ += 4 + length;
  }
  // Callers name T explicitly because sizeof(T) becomes the item's length word, which GetFixed
  // compares with the width it expects.
  template <typename T>
  void PutFixed(T value) {
    PutBytes(&value, sizeof(T));
  }

  std::vector<uint8_t>& Out_;
  size_t Pos_ = 0;
};

// ---- reading ----

class TNodeReader {
 public:
  // The buffer is borrowed and must outlive the reader. Loaded nodes hold copies, so it may be
  // released afterwards.
  TNodeReader(const uint8_t* buffer, size_t length) : Buf_(buffer), Len_(length) {}

  size_t Position() const { return Pos_; }

  // Reads one record and then its sub-trees. A node under construction is owned by its unique_ptr,
  // so an error at any depth frees what was built so far.
  TExpTree LoadNode(int32_t depth) {
    if (depth > MaxExpressionDepth) RaiseBadForm("tree too deep");
    auto node = std::make_unique<TExpToken>();
    node->Text = GetText(MaxSavedTextLength);
    node->Kind = GetFixed<uint8_t>();
    node->Code = GetFixed<uint8_t>();
    node->OptimizeLevel = GetFixed<uint8_t>();
    node->Name = GetText(MaxSavedNameLength);
    node->FieldNo = GetFixed<uint16_t>();
    const int32_t size = GetFixed<int32_t>();
    // The cap also keeps size + 1 below from overflowing.
    if (size < 0 || static_cast<uint32_t>(size) > MaxSavedValueSize) RaiseBadForm("bad value size");
    const uint32_t valueLength = GetLength();
    // The size is stored twice, as an item and as the value's length word. They must agree, since
    // one sizes the buffer and the other the copy.
    if (valueLength != static_cast<uint32_t>(size)) RaiseBadForm("value length differs from size");
    // The bytes must be there before a buffer is reserved for them. One spare
    // zero byte keeps every loaded text terminated, and a size of 0 still
    // leaves the node a buffer to evaluate into.
    const uint8_t* value = Take(valueLength);
    node->AllocValueBuffer(size + 1);
    node->Size = size;
    if (valueLength) std::memcpy(node->Value(), value, valueLength);
    node->IsNull = GetFixed<uint8_t>() != 0;
    node->PartialLength = GetFixed<int32_t>();
    node->CaseInsensitive = GetFixed<uint8_t>() != 0;
    node->Reserved = GetFixed<uint8_t>() != 0;
    node->DataType = GetFixed<uint8_t>();
    node->SubType = GetFixed<uint8_t>();
    node->Scale = GetFixed<uint8_t>();
    const uint32_t leftOffset = GetFixed<uint32_t>();
    const uint32_t rightOffset = GetFixed<uint32_t>();
    const uint32_t argCount = GetFixed<uint32_t>();
    const uint32_t argOffset = GetFixed<uint32_t>();
    // The two must be both zero or both set, as SaveNode writes them.
    if ((argCount == 0) != (argOffset == 0)) RaiseBadForm("argument count and offset disagree");
    // Every argument needs at least one fixed record: refuse counts the
    // remaining bytes cannot hold before reserving anything for them.
    if (argCount > (Len_ - Pos_) / SavedNodeFixedSize) RaiseBadForm("argument count too large");

    // Offsets are tested only against 0. The sub-trees are taken from the current position, so the
    // order left, right, arguments is fixed.
    if (leftOffset != 0) node->Left = LoadNode(depth + 1);
    if (rightOffset != 0) node->Right = LoadNode(depth + 1);
    node->Args.reserve(argCount);
    for (uint32_t i = 0; i < argCount; ++i) node->Args.push_back(LoadNode(depth + 1));
    return node;
  }

 private:
  const uint8_t* Take(size_t bytes) {
    // Pos_ never exceeds Len_, so the subtraction cannot wrap, whereas adding a huge length to
    // Pos_ could.
    if (bytes > Len_ - Pos_) RaiseBadForm("form ends early");
    const uint8_t* at = Buf_ + Pos_;
    Pos_ += bytes;
    return at;
  }
  uint32_t GetLength() {
    uint32_t length;
    // Items start at arbitrary addresses, so numbers are copied out and not read through a cast
    // pointer.
    std::memcpy(&length, Take(4), 4);
    return length;
  }
  std::string GetText(uint32_t cap) {
    const uint32_t length = GetLength();
    if (length > cap) RaiseBadForm("text too long");
    const uint8_t* at = Take(length);
    return std::string(reinterpret_cast<const char*>(at), length);
  }
  template <typename T>
  T GetFixed() {
    if (GetLength() != sizeof(T)) RaiseBadForm("item of the wrong width");
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }

  const uint8_t* Buf_;
  size_t Len_;
  size_t Pos_ = 0;
};

// Every node must carry the operands its kind is evaluated with.
void CheckStructure(const TExpToken& node) {
  const bool hasLeft = node.Left != nullptr, hasRight = node.Right != nullptr;
  const size_t args = node.Args.size();
  bool ok = false;
  switch (node.Kind) {
    case ekUnary: ok = hasLeft && !hasRight && args == 0; break;
    case ekBinary:
    case ekCompare: ok = hasLeft && hasRight && args == 0; break;
    case ekExtended:
      // Extended operators keep all their operands in Args. For an IN list that is the tested
      // value and at least one member, hence two or more.
      ok = !hasLeft && !hasRight;
      switch (node.Code) {
        case eoLike:
        case eoNotLike: ok = ok && (args == 2 || args == 3); break;
        case eoBetween:
        case eoNotBetween: ok = ok && args == 3; break;
        case eoInSelect:
        case eoNotInSelect: ok = ok && args == 2; break;
        case eoInList:
        case eoNotInList: ok = ok && args >= 2; break;
        default: ok = false; break;
      }
      break;
    // The number of a function's arguments is left open here; none at all is accepted too.
    case ekFunction: ok = !hasLeft && !hasRight; break;
    case ekColumn:
    case ekConstant: ok = !hasLeft && !hasRight && args == 0; break;
    default: ok = false; break;
  }
  if (!ok) RaiseBadForm("node without the operands of its kind");
  // LoadNode has already limited the depth, which bounds this recursion, and it leaves no empty
  // entry in Args.
  if (node.Left) CheckStructure(*node.Left);
  if (node.Right) CheckStructure(*node.Right);
  for (const auto& arg : node.Args) CheckStructure(*arg);
}

}  // namespace

std::vector<uint8_t> SaveExpressionTree(const TExpToken* tree) {
  std::vector<uint8_t> out;
  if (!tree) return out;
  TNodeWriter writer(out);
  writer.SaveNode(*tree, 1);
  return out;
}

size_t LoadExpressionTree(const uint8_t* buffer, size_t length, TExpTree& tree, bool oldKinds) {
  if (!buffer) return 0;
  TNodeReader reader(buffer, length);
  TExpTree loaded = reader.LoadNode(1);
  // Kinds must be translated before the check, which switches on the in-memory numbering.
  if (oldKinds) DecodeExpressionKinds(loaded.get());
  CheckStructure(*loaded);
  tree = std::move(loaded);
  // Bytes after the root's last sub-tree are not an error. The caller can compare this count with
  // the length it passed.
  return reader.Position();
}

}  // namespace tolvan
