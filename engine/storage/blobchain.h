// Block chains of BLOB values in a BLOB file: reading a whole value, writing it
// back (reusing, growing or shrinking the old chain) and freeing it. A cursor's
// open BLOB buffers call these with the value's first block and stamp;
// compression of the value is the caller's (it happens before a write and
// after a read).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blobfile.h"

namespace tolvan {

enum class TChainRead {
  Done,     // the value was read
  Changed,  // a stamp differs or the files changed: re-read the record and retry
};

// Reads the chain starting at `firstBlock` whose blocks carry `stamp`. The total
// size is checked against what the file's blocks can hold (8963 otherwise); a
// chain that ends early raises 8711; a link outside the file raises 8963.
TChainRead ReadBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t firstBlock,
                         uint32_t stamp, std::vector<uint8_t>& data);

// Writes `data` (at least one byte) as the chain of `firstBlock` (0: a new chain,
// whose first block is stored back), giving every block `stamp`. A longer old
// chain's tail is freed. Answers false when the files changed (start over).
bool WriteBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp,
                    const std::vector<uint8_t>& data);

// Frees the whole chain, stamping its blocks first; `firstBlock` becomes 0.
bool FreeBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp);

// Frees `block` (pinned, released here) and its successors, giving each the
// stamp before its predecessor is freed.
bool FreeChainTail(TBlobFile& file, TDataCursor* cursor, TBlock* block, uint32_t stamp);

}  // namespace tolvan
