/*
 * Turns a date-time into text by walking a format string from left to right, one run of equal
 * characters at a time, and appending to a single output string. The date, time of day and weekday
 * are decoded once when the writer is built, and the walk only reads them. A specifier that stands
 * for a whole built-in form makes the walk call itself on that form. Two letters depend on their
 * surroundings: M means minutes after an hour, and H looks ahead for an am/pm marker.
 */
#include "engine/expressions/valueconvert_datetimeformat.h"

#include <algorithm>

#include "engine/base/dateutils.h"
#include "engine/base/valuechecks.h"

namespace tolvan {

namespace {

const char* const kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
const char* const kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

constexpr std::string_view kLongDateFormat = "dddd, d mmmm yyyy";
constexpr std::string_view kShortTimeFormat = "hh:nn";
constexpr std::string_view kLongTimeFormat = "hh:nn:ss";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k)
    if (Upper(text[at + k]) != Upper(prefix[k])) return false;
  return true;
}

// Gives only the order of the parts; the slashes become the workstation's separator when Append
// walks the result.
std::string ShortDateFormat() {
  const TLocalDateFormat local = LocalDateFormat();
  switch (local.Order) {
    case TDateOrder::MDY: return "mm/dd/yyyy";
    case TDateOrder::YMD: return "yyyy/mm/dd";
    default: return "dd/mm/yyyy";
  }
}

class TDateTimeWriter {
 public:
  explicit TDateTimeWriter(double dateTime)
      : Date_(DecodeDate(dateTime)),
        Time_(DecodeTime(dateTime)),
        WeekDay_(DayOfWeekOf(dateTime) - 1) {}

  std::string Write(std::string_view format) {
    Append(format.empty() ? std::string_view("c") : format, 0);
    // Moves the text out, so a writer is good for one call.
    return std::move(Out_);
  }

 private:
  // Pads with zeros but never cuts: 7 in two digits gives "07", while 123 in one digit stays
  // "123".
  void Number(int value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits)
      s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    Out_ += s;
  }

  // Whether an am/pm marker follows before the next hour specifier.
  static bool TwelveHourAhead(std::string_view format, size_t from) {
    bool quoted = false;
    for (size_t k = from; k < format.size(); ++k) {
      const char c = Upper(format[k]);
      if (c == '\'' || c == '"')
        quoted = !quoted;
      else if (c == 'H')
        return false;
      else if (c == 'A' && !quoted)
        return StartsWithNoCase(format, k, "AM/PM") || StartsWithNoCase(format, k, "A/P") ||
               StartsWithNoCase(format, k, "AMPM");
    }
    return false;
  }

  // Writes an "a" specifier at `at`; answers how many characters it used.
  size_t AmPm(std::string_view format, size_t at) {
    const bool afternoon = Time_.Hour >= 12;
    if (StartsWithNoCase(format, at, "AM/PM")) {
      // Copied out of the format to keep its case: in "am/pm" the afternoon half starts three
      // characters on.
      Out_ += format.substr(afternoon ? at + 3 : at, 2);
      return 5;
    }
    if (StartsWithNoCase(format, at, "A/P")) {
      Out_ += format[afternoon ? at + 2 : at];
      return 3;
    }
    if (StartsWithNoCase(format, at, "AMPM")) {
      Out_ += afternoon ? "PM" : "AM";
      return 4;
    }
    // Tested before AAA, which would also match the first three letters of this one.
    if (StartsWithNoCase(format, at, "AAAA")) {
      Out_ += kLongDayNames[WeekDay_];
      return 4;
    }
    if (StartsWithNoCase(format, at, "AAA")) {
      Out_ += kShortDayNames[WeekDay_];
      return 3;
    }
    Out_ += format[at];
    return 1;
  }

  void Append(std::string_view format, int level) {
    if (level >= 2) return;  // the built-in forms nest once at most
    char lastToken = 0;
    size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        // Only letters change lastToken, so the colon in "hh:mm" leaves the H in place and mm
        // writes minutes. The token then becomes N, so a later mm is the month again.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Case counts here: "dD" is two runs of one, and writes the day twice.
      size_t count = 1;
      while (i + count < format.size() && format[i + count] == starter) ++count;
      const int n = static_cast<int>(count);
      switch (token) {
        case 'Y': Number(n <= 2 ? Date_.Year % 100 : Date_.Year, n <= 2 ? 2 : 4); break;
        case 'M':
          if (n <= 2)
            Number(Date_.Month, n);
          else
            Out_ += (n == 3 ? kShortMonthNames : kLongMonthNames)[Date_.Month - 1];
          break;
        case 'D':
          // The short form's temporary string lives until Append returns, as the call is part of
          // the same expression.
          if (n <= 2)
            Number(Date_.Day, n);
          else if (n == 3)
            Out_ += kShortDayNames[WeekDay_];
          else if (n == 4)
            Out_ += kLongDayNames[WeekDay_];
          else
            Append(n == 5 ? std::string_view(ShortDateFormat()) : kLongDateFormat, level + 1);
          break;
        case 'H': {
          int hour = Time_.Hour;
          if (TwelveHourAhead(format, i + count))
            hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
          Number(hour, std::min(n, 2));
          break;
        }
        case 'N': Number(Time_.Minute, std::min(n, 2)); break;
        case 'S': Number(Time_.Second, std::min(n, 2)); break;
        case 'Z': Number(Time_.MSec, std::min(n, 3)); break;
        case 'T': Append(n == 1 ? kShortTimeFormat : kLongTimeFormat, level + 1); break;
        case 'C':
          Append(ShortDateFormat(), level + 1);
          // Milliseconds do not count here, so half a second past midnight writes the date alone.
          if (Time_.Hour != 0 || Time_.Minute != 0 || Time_.Second != 0) {
            Out_ += ' ';
            Append(kLongTimeFormat, level + 1);
          }
          break;
        // A marker mixes letters, so the run length does not fit: "am/pm" starts with a run of one
        // but takes five characters.
        case 'A': count = AmPm(format, i); break;
        case '/':
          // Uses up one slash of the run, so "//" writes the separator twice.
          count = 1;
          Out_ += LocalDateFormat().Separator;
          break;
        case ':':
          count = 1;
          Out_ += ':';
          break;
        case '\'':
        case '"': {
          // An unclosed quote runs to the end of the format. For 'at' at position 0, close is 3,
          // two characters are written and count becomes 4, past both quotes.
          const size_t close = format.find(starter, i + 1);
          const size_t end = close == std::string_view::npos ? format.size() : close;
          Out_ += format.substr(i + 1, end - i - 1);
          count = end - i + (close == std::string_view::npos ? 0 : 1);
          break;
        }
        default:
          count = 1;
          Out_ += starter;
          break;
      }
      i += count;
    }
  }

  TDateParts Date_;
  TTimeParts Time_;
  int WeekDay_;  // 0 = Sunday
  std::string Out_;
};

}  // namespace

std::string FormatDateTimeText(std::string_view format, double dateTime) {
  return TDateTimeWriter(dateTime).Write(format);
}

}  // namespace tolvan
