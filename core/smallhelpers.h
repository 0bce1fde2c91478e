// Small choice, text and list helpers shared by the forms and reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumen {

// first when flag is exactly 1, else second.
std::string IfStr(int32_t flag, const std::string& first, const std::string& second);
int32_t IfInt(int32_t flag, int32_t first, int32_t second);
double IfFloat(int32_t flag, double first, double second);
int32_t IfInt2(int32_t flag, int32_t first, int32_t second);
double IfFloat2(int32_t flag, double first, double second);

// Not empty and every character "0".."9".
bool IsAllDigits(const std::string& text);
// Not empty and every character A..Z or a..z.
bool IsAlphabetic(const std::string& text);
// Every character A..Z or a..z; true for the empty text.
bool IsAlphabeticOrEmpty(const std::string& text);
std::string DigitsOnly(const std::string& text);
std::string RemoveCommas(const std::string& text);
// The last n characters; the whole text when it is not longer than n.
std::string RightChars(const std::string& text, int32_t n);
// The characters from position length - n + 1 on. Callers rely on it for
// texts at least n long; a shorter text gives the whole text and n <= 0 the
// empty text, instead of reading outside the text.
std::string RightCharsUnchecked(const std::string& text, int32_t n);
std::string RepeatText(const std::string& text, int32_t n);
std::string DefaultIfEmpty(const std::string& text, const std::string& defaultText);
// keep: number; otherwise defaultValue when number is 0, else number.
double DefaultIfZero(double number, double defaultValue, bool keep);
// 0-based index of the first element equal to text (both lower-cased when
// caseInsensitive), -1 when none.
int32_t IndexOfText(const std::string& text, const std::vector<std::string>& list,
                    bool caseInsensitive);
void FillFloatArray(std::vector<double>& array, double value);
void FillTextArray(std::vector<std::string>& array, const std::string& value);
// The name in upper case with every occurrence of its extension (from the
// last "." of its last path part) removed: "rep.rtm" -> "REP".
std::string FileBaseNameUpper(const std::string& fileName);
// The operating system's temporary folder with a trailing "/".
std::string GetTempFolder();

}  // namespace lumen
