// The writes of one commit over several files, kept in memory so that a
// commit that fails part-way can be taken back and tried again: Undo puts
// every file back as it was when attached (the bytes each write replaced,
// then the sizes), Redo writes the same bytes again in the same order.
// Together they make a commit of many tables all-or-nothing on disk against
// failures the file layer reports; a crash of the process in the middle of
// the writes is not covered, as nothing of this reaches the disk.
//
// An attached engine file hands every write to Record before making it
// (enginefile.h); the buffered files also note the cached blocks a write
// saved, so that after a failure they are made dirty again and the cache
// never drops (and re-reads from the undone disk) a block of the commit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/enginefile.h"
#include "engine/storage/rawbytes.h"

namespace tolvan {

class TBuffer;

// Large byte buffers given back after use, kept (up to a bound) for the
// next taker: a commit's block images made afresh each time would be
// faulted in by the OS page by page. Small ones are left to the heap.
class TSpareBytes {
 public:
  static constexpr size_t kMinKeptBytes = size_t{64} << 10;
  static constexpr size_t kMaxKeptBytes = size_t{32} << 20;
  static constexpr size_t kMaxKept = 64;

  // `size` bytes, unset: in the smallest kept buffer that holds them (of
  // at most twice their size), or new.
  TRawBytes Take(size_t size);
  // Keeps `bytes`' memory while the bound allows, else frees it.
  void Give(TRawBytes&& bytes);
  size_t KeptBytes() const { return KeptBytes_; }

 private:
  std::vector<TRawBytes> Kept_;
  size_t KeptBytes_ = 0;
};

class TWriteJournal {
 public:
  TWriteJournal() = default;
  // Detaches from every file.
  ~TWriteJournal();
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

  // Records the writes of `file` from now on. The size of a file attached
  // the first time is the size Undo gives it back. `writeLocked`: the caller
  // holds the file's write lock already and keeps it to the commit's end,
  // so that no other process changes the file meanwhile.
  void Attach(TEngineFile& file, bool writeLocked = false);
  void DetachAll();
  // Forgets every file and write, for the next commit; the memory of the
  // writes' new bytes is kept for the images of its writes (Image).
  void Clear();
  // Before `count` bytes at `offset` are written (count 0: the file is cut
  // at `offset`): keeps the bytes that the write replaces, read from the
  // file, and the new ones: copied from `data`, or taken from `owned` (which
  // holds them, at the same address) without a copy.
  void Record(TEngineFile& file, int64_t offset, const void* data, int32_t count,
              TRawBytes* owned = nullptr);
  // The size of `file` when it was attached under its write lock, while
  // that is still its size: attached since, and nothing written to it
  // (every write of an attached file is recorded first; Undo and Redo
  // write only files whose writes were recorded). False for a file
  // attached without the lock, or attached before (its size was not asked
  // for again).
  bool SizeUnchanged(const TEngineFile& file, int64_t& size) const;
  // `size` bytes, unset, for an image that a write will hand over as
  // `owned`: memory that writes recorded before a Clear held, when it fits.
  TRawBytes Image(size_t size) { return Spares_.Take(size); }
  // A cached block the last recorded write saved (clean now).
  void NoteSaved(TBuffer& buffer) { Saved_.push_back(&buffer); }

  // Makes every noted block dirty again (and forgets them), then writes
  // back what each recorded write replaced, last first, and gives every
  // file its first size. Raises the file error when a write fails; may be
  // run again.
  void Undo();
  bool Undone() const { return Undone_; }
  // Writes every recorded write again, in order (without recording it
  // twice), and forces the files to disk when `flush`.
  void Redo(bool flush);
  bool Empty() const { return Entries_.empty(); }

 private:
  struct TEntry {
    TEngineFile* File;
    int64_t Offset;
    TSharedBytes Old;  // the bytes the write replaced
    TRawBytes New;     // empty for a cut
    bool Cut;
  };
  struct TFile {
    TEngineFile* File;
    int64_t Size;  // when first attached
    // Size is the file's size now (SizeUnchanged).
    bool SizeNow;
  };
  // Writes `bytes` at `offset` (a cut when `cut`) past the journal.
  static void WriteAt(TEngineFile& file, int64_t offset, const uint8_t* bytes, size_t count,
                      bool cut);

  TSpareBytes Spares_;
  std::vector<TFile> Files_;
  std::vector<TEntry> Entries_;
  std::vector<TBuffer*> Saved_;
  bool Undone_ = false;
};

}  // namespace tolvan
