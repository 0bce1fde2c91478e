// The SQL LIKE matcher: "%" matches any run of characters, "_" any one
// character, and an optional escape character makes the next one literal.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

// SQL LIKE of `text` against `pattern` under a locale, case-sensitive. The
// texts end at their first zero byte, as the C strings they stand for.
// `escape` 0 means none. A rest of the pattern made only of "%" matches
// whatever text is left, the empty rest included, so '' LIKE '%%' is true as
// in SQL (not only a rest of exactly one "%").
bool MatchLikeP(uint32_t localeId, std::string_view text, std::string_view pattern,
                char escape = 0);

}  // namespace tolvan
