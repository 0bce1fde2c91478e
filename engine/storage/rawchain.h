// The raw-page chain of the text-index slot of an index file: the stored
// full-text parameters (stop words, space and include characters).
//
// The chain starts at the data root page of slot 31; each raw page (kind 4)
// links the next through its next-page field. Its usable area (page size - 13
// bytes per page) holds a stream of items:
//
// | Item                       | Width | Content                                 |
// |----------------------------|-------|-----------------------------------------|
// | stop-word count            | u32   | at byte 0 of the first page             |
// | per stop word: length n    | u32   | 0..255                                  |
// | per stop word: characters  | n     |                                         |
// | space set length           | u32   | 32                                      |
// | space characters           | 32    | bit c (byte c / 8, bit c % 8): character c |
// | include set length         | u32   | 32                                      |
// | include characters         | 32    | same form                               |
//
// Each length word and each byte string lies whole on one page: when it does
// not fit in the rest of a page it starts at byte 0 of the next page of the
// chain. Pages of an older, longer chain stay linked and unused.
#pragma once

#include <string>
#include <vector>

#include "engine/base/charset.h"
#include "engine/storage/indexfile.h"

namespace tolvan {

struct TTextIndexParams {
  std::vector<std::string> StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};

  bool operator==(const TTextIndexParams&) const = default;
};

// Reads the chain into `params`; `present` is false when slot 31 has no chain.
// A chain page that is not raw, a negative count, an item that cannot fit a
// page, or a chain that ends early or loops raises 8965. Answers false when
// the files changed and the caller must start over.
bool ReadRawParamChain(TIndexFile& file, TDataCursor* cursor, TTextIndexParams& params,
                       bool& present);

// Writes `params` over the existing chain, taking new raw pages when it runs
// out (the first one becomes slot 31's data root page). Stop words longer than
// 255 characters are cut. Answers false when the files changed.
bool WriteRawParamChain(TIndexFile& file, TDataCursor* cursor, const TTextIndexParams& params);

}  // namespace tolvan
