// Verify and repair: the check of a BLOB value's block chain, of the free
// chain, and the recovery of an undeleted record's freed chain.
#include <algorithm>
#include <unordered_set>

#include "engine/base/engineerror.h"
#include "engine/storage/blobfile.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tableverify.h"

namespace tolvan {

namespace {

// A BLOB block pinned for a scope.
class TPinnedBlob {
 public:
  explicit TPinnedBlob(TDataCursor& cursor) : Cursor_(cursor) {}
  ~TPinnedBlob() { Release(); }
  TPinnedBlob(const TPinnedBlob&) = delete;
  TPinnedBlob& operator=(const TPinnedBlob&) = delete;

  TBlock* operator->() const { return Block_; }
  TBlock* Get() const { return Block_; }
  void Release() {
    if (Block_) Cursor_.ReleaseBlobBlock(Block_);
    Block_ = nullptr;
  }
  // Pins block `n`; false when the files changed on disk (start over).
  bool Read(uint32_t n) {
    Release();
    return Cursor_.GetBlobBlock(n, false, Block_);
  }
  void Swap(TPinnedBlob& other) { std::swap(Block_, other.Block_); }

 private:
  TDataCursor& Cursor_;
  TBlock* Block_ = nullptr;
};

}  // namespace

bool TTableVerifier::VerifyBlobChain(uint32_t& firstBlock, uint32_t recordID, uint32_t physical,
                                     uint32_t stamp) {
  if (firstBlock == 0) return true;
  const uint32_t blocks = BlobBlocks_;
  const uint32_t dataSize = Cursor_.GetBlobBlockDataSize();
  bool sound = true;
  auto finding = [&](const char* text) {
    sound = false;
    Finding(text + RecordText(physical, recordID));
  };
  auto pin = [&](TPinnedBlob& block, uint32_t n) { Cursor_.Retry([&] { return block.Read(n); }); };
  TPinnedBlob current(Cursor_);
  pin(current, firstBlock);
  if (current->GetBlobStamp() != stamp) {
    if (!AcceptStamps_) {
      finding("Invalid BLOB offset in BLOB file for physical record # ");
      if (!VerifyOnly_) firstBlock = 0;
      return false;
    }
    if (!VerifyOnly_) current->SetBlobStamp(stamp);
  }
  const uint64_t total = current->GetBlobSize();
  if (total == 0) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    if (!VerifyOnly_) firstBlock = 0;
    return false;
  }
  if (!VerifyOnly_) current->SetPriorBlock(0);
  std::unordered_set<uint32_t> held{firstBlock};
  uint32_t at = firstBlock;
  uint64_t sum = 0;
  for (;;) {
    const uint64_t remaining = total > sum ? total - sum : 0;
    const uint32_t next = current->GetNextBlock();
    if (next == 0) {
      sum += current->GetUsedBytes();
      break;
    }
    // A chain holds at most every block of the file; each step below either
    // takes a block not yet held or ends the chain.
    auto endHere = [&](const char* text) {
      finding(text);
      if (!VerifyOnly_) current->SetNextBlock(0);
    };
    // A block with a successor is full. A full block where the total says
    // fewer bytes remain means a wrong total, which the end of the walk
    // mends; ending the chain there would throw the rest of the value away.
    const uint64_t used = current->GetUsedBytes();
    if (used != std::min<uint64_t>(dataSize, remaining) && used != dataSize) {
      endHere("Invalid block size in BLOB file for physical record # ");
      sum += current->GetUsedBytes();
      break;
    }
    if (next > blocks) {
      endHere("Invalid intra-block pointer in BLOB file for physical record # ");
      sum += current->GetUsedBytes();
      break;
    }
    if (held.count(next) != 0) {
      endHere("Recursive intra-block pointer in BLOB file for physical record # ");
      sum += current->GetUsedBytes();
      break;
    }
    TPinnedBlob following(Cursor_);
    pin(following, next);
    if (following->GetBlobStamp() != stamp) {
      if (!AcceptStamps_) {
        endHere("Invalid intra-block pointer in BLOB file for physical record # ");
        sum += current->GetUsedBytes();
        break;
      }
      if (!VerifyOnly_) following->SetBlobStamp(stamp);
    }
    if (!VerifyOnly_) following->SetPriorBlock(at);
    sum += current->GetUsedBytes();
    held.insert(next);
    at = next;
    current.Swap(following);
  }
  current.Release();
  if (firstBlock != 0) {
    if (UsedBlobBlocks_.size() <= blocks) UsedBlobBlocks_.resize(size_t{blocks} + 1, false);
    for (const uint32_t n : held) UsedBlobBlocks_[n] = true;
  }
  if (sum != total) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    if (!VerifyOnly_) {
      if (sum == 0) {
        // No bytes were found: a total of 0 is no value, as above.
        firstBlock = 0;
      } else {
        TPinnedBlob first(Cursor_);
        pin(first, firstBlock);
        first->SetBlobSize(static_cast<uint32_t>(sum));
      }
    }
  }
  return sound;
}

void TTableVerifier::CheckBlobFreeChain() {
  TDataTable& table = *Cursor_.Table();
  TBlobFile* file = table.BlobFile();
  if (!file) return;
  const uint32_t blocks = BlobBlocks_;
  if (UsedBlobBlocks_.size() <= blocks) UsedBlobBlocks_.resize(size_t{blocks} + 1, false);
  std::vector<bool> reached(size_t{blocks} + 1, false);
  std::vector<uint32_t> chain;  // the free blocks met, in chain order
  bool broken = false;
  bool crossed = false;
  TPinnedBlob block(Cursor_);
  for (uint32_t n = file->GetFreeHead(); n != 0;) {
    if (n > blocks) {
      Finding("Invalid free block pointer in BLOB file");
      broken = true;
      break;
    }
    if (reached[n]) {
      Finding("Recursive free block pointer in BLOB file");
      broken = true;
      break;
    }
    reached[n] = true;
    if (UsedBlobBlocks_[n]) {
      // Taken for a new value, the block would overwrite the one that holds
      // it. The walk goes on along that value's links: free blocks beyond
      // are kept, and those it never reaches are found below.
      if (!crossed) {
        Finding("Free block chain in BLOB file reaches block # " + std::to_string(n) +
                ", which is in use");
      }
      crossed = true;
      broken = true;
    } else {
      chain.push_back(n);
    }
    Cursor_.Retry([&] { return block.Read(n); });
    n = block->GetNextBlock();
  }
  block.Release();
  if (!broken || VerifyOnly_) return;
  // The blocks a broken chain lost, lowest first, join after those it kept
  // (a kept run of a deleted value stays in order, for an undelete).
  for (uint32_t n = 1; n <= blocks; ++n) {
    if (!UsedBlobBlocks_[n] && !reached[n]) chain.push_back(n);
  }
  file->SetFreeBlock(chain.empty() ? 0 : chain.front());
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
    Cursor_.Retry([&] { return block.Read(chain[i]); });
    if (block->GetNextBlock() != next) block->SetNextBlock(next);
    if (block->GetBlobSize() != 0) block->SetBlobSize(0);
  }
  block.Release();
  table.MarkHeadersDirty(false, false, true);
}

bool TTableVerifier::RecoverBlobChain(uint32_t& firstBlock, uint32_t stamp) {
  TDataTable& table = *Cursor_.Table();
  TBlobFile* file = table.BlobFile();
  if (!file) return false;
  const uint32_t blocks = BlobBlocks_;
  const uint32_t dataSize = Cursor_.GetBlobBlockDataSize();
  // A value's blocks are freed first to last, so the free chain holds them
  // last block first: a run of blocks with the value's stamp, each one's
  // prior link naming the next in the run, ending at the first block, whose
  // prior link is 0. Freeing clears the first block's total size; the run's
  // used bytes give it back.
  std::vector<uint32_t> run;  // last block first
  uint32_t before = 0;        // the free block before the run
  uint32_t after = 0;         // the free block after the run
  uint32_t n = file->GetFreeBlock();
  TPinnedBlob block(Cursor_);
  for (uint32_t steps = 0; n != 0 && n <= blocks && steps <= blocks; ++steps) {
    Cursor_.Retry([&] { return block.Read(n); });
    const bool ours = block->GetBlobStamp() == stamp;
    if (ours) {
      const bool continues = run.empty() || [&] {
        TPinnedBlob last(Cursor_);
        Cursor_.Retry([&] { return last.Read(run.back()); });
        return last->GetPriorBlock() == n;
      }();
      if (continues) {
        run.push_back(n);
        if (block->GetPriorBlock() == 0) {
          after = block->GetNextBlock();
          break;
        }
        n = block->GetNextBlock();
        continue;
      }
    }
    if (!run.empty()) return false;  // the run broke off before its first block
    before = n;
    n = block->GetNextBlock();
  }
  block.Release();
  if (run.empty()) return false;
  // The whole value: every block but the last one full, the total (when the
  // first block still has one) the sum of the used bytes.
  uint64_t sum = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    Cursor_.Retry([&] { return block.Read(run[i]); });
    const uint32_t used = block->GetUsedBytes();
    if (used == 0 || used > dataSize || (i != 0 && used != dataSize)) return false;
    if (i + 1 == run.size() && block->GetPriorBlock() != 0) return false;
    sum += used;
  }
  Cursor_.Retry([&] { return block.Read(run.back()); });
  if (block->GetBlobSize() != 0 && block->GetBlobSize() != sum) return false;
  // Out of the free chain.
  if (before == 0) {
    file->SetFreeBlock(after);
  } else {
    TPinnedBlob previous(Cursor_);
    Cursor_.Retry([&] { return previous.Read(before); });
    previous->SetNextBlock(after);
  }
  // Linked first to last again.
  for (size_t i = run.size(); i-- > 0;) {
    Cursor_.Retry([&] { return block.Read(run[i]); });
    block->SetNextBlock(i == 0 ? 0 : run[i - 1]);
    block->SetPriorBlock(i + 1 == run.size() ? 0 : run[i + 1]);
    if (i + 1 == run.size()) block->SetBlobSize(static_cast<uint32_t>(sum));
  }
  block.Release();
  table.MarkHeadersDirty(false, false, true);
  firstBlock = run.back();
  return true;
}

}  // namespace tolvan
