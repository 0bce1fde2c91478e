/*
 * Picks between values, tests and trims texts, and searches or fills lists. The functions keep no
 * state between calls, and apart from the two fills they leave their arguments alone and return a
 * new value. Several are thin names over another helper here or over the engine's text routines,
 * so a change to IfInt, IfFloat, RightChars or IsAlphabeticOrEmpty also changes the function built
 * on it.
 */
#include "core/smallhelpers.h"

#include "core/asciitext.h"
#include "engine/base/charset.h"
#include "engine/base/os.h"
#include "engine/base/textutils.h"

namespace lumen {

// Both choices are worked out before the call, here and in the numeric forms: IfInt(flag, a / b,
// 0) divides by b even when flag is 0.
std::string IfStr(int32_t flag, const std::string& first, const std::string& second) {
  return flag == 1 ? first : second;
}
int32_t IfInt(int32_t flag, int32_t first, int32_t second) { return flag == 1 ? first : second; }
double IfFloat(int32_t flag, double first, double second) { return flag == 1 ? first : second; }
int32_t IfInt2(int32_t flag, int32_t first, int32_t second) { return IfInt(flag, first, second); }
double IfFloat2(int32_t flag, double first, double second) { return IfFloat(flag, first, second); }

bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!tolvan::IsDigitChar(c)) return false;
  }
  return true;
}

bool IsAlphabetic(const std::string& text) { return !text.empty() && IsAlphabeticOrEmpty(text); }

bool IsAlphabeticOrEmpty(const std::string& text) {
  for (char c : text) {
    if (!IsAsciiLetter(c)) return false;
  }
  return true;
}

// Signs and decimal points go too: "-1,234.50" becomes "123450".
std::string DigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (tolvan::IsDigitChar(c)) out.push_back(c);
  }
  return out;
}

std::string RemoveCommas(const std::string& text) { return tolvan::ReplaceAllP(text, ",", ""); }

std::string RightChars(const std::string& text, int32_t n) { return tolvan::TakeRight(text, n); }

std::string RightCharsUnchecked(const std::string& text, int32_t n) { return RightChars(text, n); }

std::string RepeatText(const std::string& text, int32_t n) { return tolvan::RepeatStr(text, n); }

std::string DefaultIfEmpty(const std::string& text, const std::string& defaultText) {
  return text.empty() ? defaultText : text;
}

double DefaultIfZero(double number, double defaultValue, bool keep) {
  if (keep) return number;
  // The comparison is exact: 0.001 is kept, while -0.0 counts as zero.
  return number == 0 ? defaultValue : number;
}

int32_t IndexOfText(const std::string& text, const std::vector<std::string>& list,
                    bool caseInsensitive) {
  const std::string wanted = caseInsensitive ? AsciiLower(text) : text;
  for (size_t i = 0; i < list.size(); ++i) {
    if ((caseInsensitive ? AsciiLower(list[i]) : list[i]) == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

// Overwrites the existing elements only; the length stays, and an empty array stays empty.
void FillFloatArray(std::vector<double>& array, double value) {
  for (double& element : array) element = value;
}

void FillTextArray(std::vector<std::string>& array, const std::string& value) {
  for (std::string& element : array) element = value;
}

std::string FileBaseNameUpper(const std::string& fileName) {
  // Upper case comes first so that the extension is found in any case: "a.rtm.RTM" gives "A".
  std::string name = AsciiUpper(fileName);
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "/data.d/rep" has no extension to remove.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  const std::string extension = name.substr(dot);
  // Searches from the start after each removal, because the joined ends can form the extension
  // again: "A.R.RTMTM.RTM" becomes "A.RTM.RTM" and finally "A". Folder names lose it as well. Each
  // pass shortens the name, so the loop ends.
  for (size_t at = name.find(extension); at != std::string::npos; at = name.find(extension)) {
    name.erase(at, extension.size());
  }
  return name;
}

std::string GetTempFolder() { return tolvan::GetOSTempFolder(); }

}  // namespace lumen
