// Tests whether a text is a valid value of a type: used by table upgrade and
// by the checks of default, minimum and maximum texts. Every test answers
// false instead of raising.
#pragma once

#include <optional>
#include <string_view>

namespace tolvan {

bool IsWordText(std::string_view text);      // an integer 0..65535
bool IsIntegerText(std::string_view text);   // a 32-bit integer
bool IsSmallIntText(std::string_view text);  // an integer -32768..32767
bool IsLargeIntText(std::string_view text);  // a 64-bit integer
// Accepted by the engine's fixed value texts (valuetexts.h).
bool IsBooleanText(std::string_view text);
bool IsFloatText(std::string_view text);
bool IsBcdText(std::string_view text);
bool IsDateText(std::string_view text);
bool IsTimestampText(std::string_view text);
bool IsTimeText(std::string_view text);

// The workstation's short date form: day, month and year in the given order,
// separated by one character. Times use ':' and an optional AM/PM.
enum class TDateOrder { DMY, MDY, YMD };
struct TLocalDateFormat {
  TDateOrder Order = TDateOrder::DMY;
  char Separator = '/';
};
TLocalDateFormat LocalDateFormat();
void SetLocalDateFormat(TLocalDateFormat format);

// Accepted by the local short date, date-and-time and time forms. A year of
// one or two digits counts in the 2000s.
bool IsLocalDateText(std::string_view text);
// The date of a local short date text, or nullopt when it is none.
std::optional<double> ReadLocalDateText(std::string_view text);
bool IsLocalDateTimeText(std::string_view text);
bool IsLocalTimeText(std::string_view text);

}  // namespace tolvan
