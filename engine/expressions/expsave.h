// Saved form of an expression tree: the bytes in which a client sends a filter
// to a server and a server returns the computed-field expressions of a result.
//
// All numbers little-endian. The form is a sequence of node records in
// pre-order: a node's record, its left sub-tree, its right sub-tree, then its
// arguments' sub-trees in list order. A record is 19 items; an item is a
// 32-bit length L followed by L bytes:
//
//   #  item                L                 bytes
//   1  text                text length       characters, no terminator
//   2  kind                1                 in-memory or old numbering
//   3  code                1                 operator or function code
//   4  optimise level      1
//   5  name                0..255            characters, no length byte
//   6  field number        2                 uint16
//   7  size                4                 int32, bytes of the value
//   8  value               = size            first size bytes of the value
//   9  NULL flag           1
//  10  partial length      4                 int32
//  11  case-insensitive    1
//  12  reserved flag       1
//  13  data type           1
//  14  subtype             1
//  15  scale               1
//  16  left offset         4                 start of the left sub-tree; 0 none
//  17  right offset        4                 start of the right sub-tree; 0 none
//  18  argument count      4                 entries of the argument list
//  19  argument offset     4                 start of the first argument; 0 none
//
// A record takes 111 bytes plus its text, name and value. Offsets only mark a
// part as present; reading is sequential. Qualifier, optimiser estimates,
// overflow flag, links, line and column are not saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/expressions/exptree.h"

namespace tolvan {

// Fixed part of one node record: 19 length words and the fixed-width items.
constexpr size_t SavedNodeFixedSize = 111;
// Caps on what a loaded form may hold; a form beyond them is refused.
constexpr uint32_t MaxSavedTextLength = 65535;
constexpr uint32_t MaxSavedNameLength = 255;
constexpr uint32_t MaxSavedValueSize = 1 << 20;

// Writes the saved form of the tree; nil gives an empty form. Raises
// TOLVAN_REMOTEINVREQUEST for a tree the form cannot hold (an empty argument
// entry, a text beyond the caps, a tree deeper than MaxExpressionDepth).
std::vector<uint8_t> SaveExpressionTree(const TExpToken* tree);

// Rebuilds a tree from `length` bytes at `buffer` into `tree` and answers the
// bytes read. A nil buffer answers 0 and leaves `tree` unchanged. Every item
// is checked against the buffer's end and its fixed width, texts, names,
// values and nesting depth are capped, and every node must have the operands
// its kind needs (kinds read in the old numbering when `oldKinds` is set);
// a form that fails is refused with TOLVAN_REMOTEINVREQUEST.
size_t LoadExpressionTree(const uint8_t* buffer, size_t length, TExpTree& tree,
                          bool oldKinds = false);

}  // namespace tolvan
