// The dictionary order of Windows-1252 text.
//
// Index files store string keys in this order, so it must never change once
// tables exist. It is a single-level order: two strings compare character by
// character by the rank of each character (the end of a string, like the
// character 0, ranks lowest). A single level keeps the order total and
// prefix-consistent, so that a key can be stepped to its successor by replacing
// one character with the next entry of the collation table.
//
// Sort positions (cp1252 codes in brackets):
//
// | positions | characters                                                        |
// |-----------|-------------------------------------------------------------------|
// | 0-30      | the control characters 0-30, in place                             |
// | 31-38     | ignorable: 31, DEL (127), the unassigned codes 129, 141, 143,     |
// |           | 144, 157, soft hyphen (173)                                       |
// | 39-40     | space (32), no-break space (160)                                  |
// | 41-72     | ASCII punctuation and symbols in byte order: 33-47, 58-64, 91-96, |
// |           | 123-126                                                           |
// | 73-118    | the other symbols in byte order: 128, 130, 132-137, 139, 145-153, |
// |           | 155, 161-169, 171, 172, 174-177, 180-184, 187-191, 215, 247       |
// | 119-131   | digits, each superscript after its digit: 0 1 ¹ 2 ² 3 ³ 4 5 6 7 8 9 |
// | 132-255   | letters, below                                                    |
//
// Letters run from a to z; each base letter comes lower case first, then its
// upper case, then its variants, each lower case before its upper case:
//   a A ª á Á à À â Â ä Ä ã Ã å Å æ Æ | b B | c C ç Ç | d D ð Ð |
//   e E é É è È ê Ê ë Ë | f F ƒ | g G | h H | i I í Í ì Ì î Î ï Ï | j J | k K |
//   l L | m M | n N ñ Ñ | o O º ó Ó ò Ò ô Ô ö Ö õ Õ ø Ø œ Œ | p P | q Q | r R |
//   s S š Š ß | t T | u U ú Ú ù Ù û Û ü Ü | v V | w W | x X |
//   y Y ý Ý ÿ Ÿ | z Z ž Ž | þ Þ
// Because every upper-case letter directly follows its lower case, upper-casing
// (locales.h) never reverses the order of two strings, and a case-insensitive
// comparison (both sides upper-cased) agrees with the order of upper-cased keys.
#include "engine/base/collation.h"

#include <initializer_list>

namespace tolvan {
namespace {

constexpr std::initializer_list<uint8_t> kDictionarySequence = {
    // ignorable
    31, 127, 129, 141, 143, 144, 157, 173,
    // spaces
    32, 160,
    // ASCII punctuation and symbols
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 58, 59, 60, 61, 62, 63, 64, 91, 92,
    93, 94, 95, 96, 123, 124, 125, 126,
    // other symbols
    128, 130, 132, 133, 134, 135, 136, 137, 139, 145, 146, 147, 148, 149, 150, 151, 152, 153, 155,
    161, 162, 163, 164, 165, 166, 167, 168, 169, 171, 172, 174, 175, 176, 177, 180, 181, 182, 183,
    184, 187, 188, 189, 190, 191, 215, 247,
    // digits
    '0', '1', 185, '2', 178, '3', 179, '4', '5', '6', '7', '8', '9',
    // letters
    'a', 'A', 170, 225, 193, 224, 192, 226, 194, 228, 196, 227, 195, 229, 197, 230, 198,  //
    'b', 'B',                                                                             //
    'c', 'C', 231, 199,                                                                   //
    'd', 'D', 240, 208,                                                                   //
    'e', 'E', 233, 201, 232, 200, 234, 202, 235, 203,                                     //
    'f', 'F', 131,                                                                        //
    'g', 'G', 'h', 'H',                                                                   //
    'i', 'I', 237, 205, 236, 204, 238, 206, 239, 207,                                     //
    'j', 'J', 'k', 'K', 'l', 'L', 'm', 'M',                                               //
    'n', 'N', 241, 209,                                                                   //
    'o', 'O', 186, 243, 211, 242, 210, 244, 212, 246, 214, 245, 213, 248, 216, 156, 140,  //
    'p', 'P', 'q', 'Q', 'r', 'R',                                                         //
    's', 'S', 154, 138, 223,                                                              //
    't', 'T',                                                                             //
    'u', 'U', 250, 218, 249, 217, 251, 219, 252, 220,                                     //
    'v', 'V', 'w', 'W', 'x', 'X',                                                         //
    'y', 'Y', 253, 221, 255, 159,                                                         //
    'z', 'Z', 158, 142,                                                                   //
    254, 222};

static_assert(kDictionarySequence.size() == 225, "characters 31 to 255, each once");

struct TOrders {
  TCollationTable Tables[2];
  TCollationRanks Ranks[2];

  TOrders() {
    for (int c = 0; c < 256; ++c) Tables[0][c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 31; ++c) Tables[1][c] = static_cast<uint8_t>(c);
    int position = 31;
    for (uint8_t c : kDictionarySequence) Tables[1][position++] = c;
    for (int kind = 0; kind < 2; ++kind)
      for (int rank = 0; rank < 256; ++rank)
        Ranks[kind][Tables[kind][rank]] = static_cast<uint8_t>(rank);
  }
};

const TOrders& Orders() {
  static const TOrders orders;  // thread-safe initialisation
  return orders;
}

}  // namespace

const TCollationTable& CollationTableOf(TCollationKind kind) {
  return Orders().Tables[kind == TCollationKind::Dictionary ? 1 : 0];
}

const TCollationRanks& CollationRanksOf(TCollationKind kind) {
  return Orders().Ranks[kind == TCollationKind::Dictionary ? 1 : 0];
}

}  // namespace tolvan
