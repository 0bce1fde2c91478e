// Block chains of BLOB values in a BLOB file: reading a whole value, writing it
// back (reusing, growing or shrinking the old chain) and freeing it, and the
// per-field compression of the stored value. A cursor's open BLOB buffers call
// these with the value's first block and stamp: compress, then write; read,
// then decompress.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blobfile.h"

namespace tolvan {

// The largest BLOB value, in bytes: cursors address values with 32-bit
// signed sizes.
constexpr int64_t MaxBlobValueSize = 2147483647;

enum class TChainRead {
  Done,     // the value was read
  Changed,  // a stamp differs or the files changed: re-read the record and retry
};

// Reads the chain starting at `firstBlock` whose blocks carry `stamp`. The total
// size is checked, before any memory is taken for it, against what the file's
// blocks can hold, counted both by the header and by the file's real size
// (8963 otherwise); memory is then taken as the blocks come. A chain that
// ends early raises 8711; a link outside the file raises 8963.
TChainRead ReadBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t firstBlock, uint32_t stamp,
                         std::vector<uint8_t>& data);

// Writes `data` (at least one byte) as the chain of `firstBlock` (0: a new chain,
// whose first block is stored back), giving every block `stamp`. A longer old
// chain's tail is freed. Answers false when the files changed (start over).
bool WriteBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp,
                    const std::vector<uint8_t>& data);

// Frees the whole chain, stamping its blocks first; `firstBlock` becomes 0.
bool FreeBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp);

// Frees `first` (pinned, released here) and its successors, giving each the
// stamp before its predecessor is freed. A chain longer than the file (a
// loop) raises 8963.
bool FreeChainTail(TBlobFile& file, TDataCursor* cursor, TBlock* first, uint32_t stamp);

// The stored form of a value of a field with compression level `level`
// (descriptor offset 479): compressed at that level when the level is not 0
// and the value not empty, else the value as it is. Failures raise 15001.
std::vector<uint8_t> CompressBlobValue(const TTableFileContext& table, uint8_t level,
                                       std::vector<uint8_t> value);
// The value back from its stored form; failures, and a value that would pass
// MaxBlobValueSize, raise 15002.
std::vector<uint8_t> DecompressBlobValue(const TTableFileContext& table, uint8_t level,
                                         std::vector<uint8_t> stored);

}  // namespace tolvan
