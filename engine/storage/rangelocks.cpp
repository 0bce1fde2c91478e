#include "engine/storage/rangelocks.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tolvan {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// A positive length from a position that the last byte does not carry past
// the largest one.
bool ValidSpan(int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && offset <= kLargest - (length - 1);
}

}  // namespace

// The runs in rising order, in chunks of fewer than 2 x kChunk runs each (a
// chunk a new run would fill splits in two first; an emptied one goes). A
// transaction's record locks are a few runs or a few hundred: one chunk,
// where a search is a binary search over adjacent memory and a new run an
// insert that moves the runs after it. Many thousands of scattered runs
// cost a search among the chunks first, and an insert or erase moves no
// more than one chunk's runs (and, at a split, the chunks' handles).
// Record locks come one after the other, each next to the last (record N's
// byte lies just below record N - 1's), and a commit lets them go in rising
// order: the place of the last search is tried first, and the one after it.
// Searches of the const calls move that place too (every call runs under
// the base file's range lock).
struct TRangeList::TRuns {
  struct TRun {
    int64_t First;  // the run's first byte
    int64_t Last;   // and its last
    bool Bytes;     // a span of one-byte ranges, else one range
  };
  // A run's place: chunk C, run I of it. The end is {chunks, 0}.
  struct TPlace {
    size_t C = 0;
    size_t I = 0;
    bool operator==(const TPlace&) const = default;
  };
  static constexpr size_t kChunk = 256;

  std::vector<std::vector<TRun>> Chunks;  // none empty
  std::vector<TRun> Spare;                // empty; the array of a chunk gone
  TPlace Hint;

  TPlace End() const { return {Chunks.size(), 0}; }
  TRun& At(TPlace p) { return Chunks[p.C][p.I]; }
  // The run at `p`, or null at the end.
  TRun* RunAt(TPlace p) { return p.C < Chunks.size() ? &Chunks[p.C][p.I] : nullptr; }
  // The run before `p`, or null before the first.
  TRun* RunBefore(TPlace p) {
    if (p.I > 0) return &Chunks[p.C][p.I - 1];
    return p.C > 0 ? &Chunks[p.C - 1].back() : nullptr;
  }
  TPlace Next(TPlace p) const { return ++p.I < Chunks[p.C].size() ? p : TPlace{p.C + 1, 0}; }

  // The first run whose last byte lies at or after `byte`: the run that
  // holds it, if any does, else the next one (or the end).
  [[gnu::always_inline]] TPlace From(int64_t byte) {
    // The last search's place, or the one after it in its chunk.
    if (Hint.C < Chunks.size()) {
      const std::vector<TRun>& runs = Chunks[Hint.C];
      const size_t n = runs.size();
      size_t i = Hint.I;
      if (i < n && runs[i].Last < byte) ++i;
      if (i < n && runs[i].Last >= byte &&
          (i > 0 ? runs[i - 1].Last < byte
                 : Hint.C == 0 || Chunks[Hint.C - 1].back().Last < byte)) {
        Hint.I = i;
        return Hint;
      }
    }
    return Search(byte);
  }
  // From by a binary search among the chunks' last runs, then in the chunk.
  [[gnu::noinline]] TPlace Search(int64_t byte) {
    const auto chunk = std::partition_point(
        Chunks.begin(), Chunks.end(),
        [byte](const std::vector<TRun>& runs) { return runs.back().Last < byte; });
    if (chunk == Chunks.end()) return Hint = End();
    // Halves without a branch on the comparison: `run` to `run + n` holds
    // the answer.
    const TRun* run = chunk->data();
    for (size_t n = chunk->size(); n > 1;) {
      const size_t half = n / 2;
      run = run[half].Last < byte ? run + half : run;
      n -= half;
    }
    const size_t i = static_cast<size_t>(run - chunk->data()) + (run->Last < byte ? 1 : 0);
    return Hint = {static_cast<size_t>(chunk - Chunks.begin()), i};
  }
  // The run holding `byte`, or the end.
  TPlace Holding(int64_t byte) {
    const TPlace p = From(byte);
    return p != End() && At(p).First <= byte ? p : End();
  }
  // Puts `run` before the one at `p` (at the end: after the last).
  void Insert(TPlace p, TRun run) {
    if (Chunks.empty()) {
      Chunks.push_back(std::move(Spare));
      Spare = {};
      Chunks.back().push_back(run);
      return;
    }
    if (p == End()) p = {Chunks.size() - 1, Chunks.back().size()};
    if (Chunks[p.C].size() + 1 >= 2 * kChunk) {
      // A chunk that the run would fill splits first, its upper part put in
      // the list before the chunk shrinks: a failed allocation leaves every
      // run where it was.
      const std::vector<TRun>& full = Chunks[p.C];
      std::vector<TRun> upper(full.begin() + static_cast<std::ptrdiff_t>(kChunk), full.end());
      Chunks.insert(Chunks.begin() + static_cast<std::ptrdiff_t>(p.C + 1), std::move(upper));
      Chunks[p.C].resize(kChunk);
      if (p.I > kChunk) p = {p.C + 1, p.I - kChunk};
    }
    std::vector<TRun>& runs = Chunks[p.C];
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(p.I), run);
  }
  // Erases the runs from `from` up to `to` (a later place, or the end).
  void Erase(TPlace from, TPlace to) {
    if (from == to) return;
    if (from.C == to.C) {
      std::vector<TRun>& runs = Chunks[from.C];
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(from.I),
                 runs.begin() + static_cast<std::ptrdiff_t>(to.I));
      if (runs.empty()) Drop(from.C, from.C + 1);
      return;
    }
    // The head of the last chunk, the tail of the first, and every chunk
    // between them (the first one too when it goes whole).
    if (to.I > 0) {
      std::vector<TRun>& runs = Chunks[to.C];
      runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(to.I));
    }
    Chunks[from.C].resize(from.I);
    const size_t firstGone = from.I == 0 ? from.C : from.C + 1;
    Drop(firstGone, to.C);
  }
  // Erases chunks from..to - 1; the first one's array is kept for the next
  // chunk made (a transaction's locks, let go together, are mostly followed
  // by as many of the next one's).
  void Drop(size_t from, size_t to) {
    if (from == to) return;
    Spare = std::move(Chunks[from]);
    Spare.clear();
    Chunks.erase(Chunks.begin() + static_cast<std::ptrdiff_t>(from),
                 Chunks.begin() + static_cast<std::ptrdiff_t>(to));
  }
};

TRangeList::TRangeList() : Runs_(std::make_unique<TRuns>()) {}

TRangeList::~TRangeList() = default;

void TRangeList::Clear() {
  Runs_->Chunks.clear();
  Runs_->Hint = {};
  Count_ = 0;
}

bool TRangeList::CanAdd(int64_t offset, int64_t length) const {
  if (!ValidSpan(offset, length)) return false;
  const TRuns::TRun* next = Runs_->RunAt(Runs_->From(offset));
  return !next || next->First > offset + (length - 1);
}

bool TRangeList::Add(int64_t offset, int64_t length) {
  // A range of one byte is a byte: it may join the spans beside it.
  if (length == 1) return AddBytes(offset, 1);
  if (!CanAdd(offset, length)) return false;
  Runs_->Insert(Runs_->From(offset), {offset, offset + (length - 1), false});
  ++Count_;
  return true;
}

bool TRangeList::AddBytes(int64_t offset, int64_t length) {
  if (!ValidSpan(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  TRuns& runs = *Runs_;
  const TRuns::TPlace at = runs.From(offset);
  TRuns::TRun* next = runs.RunAt(at);
  if (next && next->First <= last) return false;
  Count_ += static_cast<size_t>(length);
  // Record locks come one below the other: the new bytes mostly lie just
  // below a span, which then only moves its first byte.
  TRuns::TRun* prev = runs.RunBefore(at);
  const bool joinsNext = next && next->Bytes && next->First == last + 1;
  const bool joinsPrev = prev && prev->Bytes && prev->Last == offset - 1;
  if (joinsNext && joinsPrev) {
    prev->Last = next->Last;
    runs.Erase(at, runs.Next(at));
  } else if (joinsNext) {
    next->First = offset;
  } else if (joinsPrev) {
    prev->Last = last;
  } else {
    runs.Insert(at, {offset, last, true});
  }
  return true;
}

int64_t TRangeList::LengthAt(int64_t offset) const {
  const TRuns::TPlace at = Runs_->Holding(offset);
  if (at == Runs_->End()) return 0;
  const TRuns::TRun& run = Runs_->At(at);
  if (run.Bytes) return 1;
  return run.First == offset ? run.Last - offset + 1 : 0;
}

bool TRangeList::Remove(int64_t offset, int64_t* length) {
  const TRuns::TPlace at = Runs_->Holding(offset);
  if (at == Runs_->End()) return false;
  TRuns::TRun& held = Runs_->At(at);
  if (!held.Bytes && held.First != offset) return false;
  if (length) *length = held.Bytes ? 1 : held.Last - offset + 1;
  --Count_;
  if (!held.Bytes || held.First == held.Last) {
    Runs_->Erase(at, Runs_->Next(at));
  } else if (offset == held.First) {
    held.First = offset + 1;
  } else if (offset == held.Last) {
    held.Last = offset - 1;
  } else {
    // A byte inside a span splits it in two.
    const int64_t first = held.First;
    held.First = offset + 1;
    Runs_->Insert(at, {first, offset - 1, true});
  }
  return true;
}

bool TRangeList::Tiles(int64_t offset, int64_t length) const {
  if (offset < 0 || length <= 0 || offset > kLargest - length) return false;
  const int64_t last = offset + (length - 1);
  TRuns& runs = *Runs_;
  TRuns::TPlace at = runs.Holding(offset);
  if (at == runs.End() || (!runs.At(at).Bytes && runs.At(at).First != offset)) return false;
  // Each run from here on must start where the one before it ended; a span
  // of bytes ends a range at each of its bytes, a range only at its last.
  for (;;) {
    const TRuns::TRun& run = runs.At(at);
    if (run.Last >= last) return run.Bytes || run.Last == last;
    at = runs.Next(at);
    if (at == runs.End() || runs.At(at).First != run.Last + 1) return false;
  }
}

bool TRangeList::OnlyWithin(int64_t offset, int64_t length, size_t count) const {
  if (!ValidSpan(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  TRuns& runs = *Runs_;
  size_t inside = 0;
  for (TRuns::TPlace at = runs.From(offset); at != runs.End(); at = runs.Next(at)) {
    const TRuns::TRun& run = runs.At(at);
    if (run.First > last) break;
    // A run across an end would be cut by the range that replaces them.
    if (run.First < offset || run.Last > last) return false;
    inside += run.Bytes ? static_cast<size_t>(run.Last - run.First + 1) : 1;
    if (inside > count) return false;
  }
  return inside == count;
}

void TRangeList::RemoveWithin(int64_t offset, int64_t length) {
  if (length <= 0) return;
  const int64_t last = offset > kLargest - length ? kLargest : offset + (length - 1);
  TRuns& runs = *Runs_;
  TRuns::TPlace from = runs.From(offset);
  // A run that starts before the span: a range stays whole, a span of bytes
  // keeps the bytes before it (and after it, when it reaches past it).
  if (from != runs.End() && runs.At(from).First < offset) {
    TRuns::TRun& run = runs.At(from);
    if (!run.Bytes) {
      from = runs.Next(from);
    } else if (run.Last > last) {
      Count_ -= static_cast<size_t>(last - offset + 1);
      const int64_t first = run.First;
      run.First = last + 1;
      runs.Insert(from, {first, offset - 1, true});
      return;
    } else {
      Count_ -= static_cast<size_t>(run.Last - offset + 1);
      run.Last = offset - 1;
      from = runs.Next(from);
    }
  }
  // The runs that start inside the span go together; a span of bytes that
  // reaches past it keeps the bytes after it.
  TRuns::TPlace to = from;
  for (; to != runs.End() && runs.At(to).First <= last; to = runs.Next(to)) {
    TRuns::TRun& run = runs.At(to);
    if (run.Bytes && run.Last > last) {
      Count_ -= static_cast<size_t>(last - run.First + 1);
      run.First = last + 1;
      break;
    }
    Count_ -= run.Bytes ? static_cast<size_t>(run.Last - run.First + 1) : 1;
  }
  runs.Erase(from, to);
}

}  // namespace tolvan
