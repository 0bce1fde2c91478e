/*
 * Takes file and database names apart and builds new ones purely as text; nothing here looks at
 * the disk. The extension functions share one search for the dot, which disregards dots in folder
 * names, and the separator functions trim blanks before they look at either end. Arguments are
 * views that are left unchanged, and the string results are copies of their own.
 */
#include "engine/base/pathutils.h"

#include "engine/base/locales.h"
#include "engine/base/textutils.h"

namespace tolvan {

namespace {

// Trim as the platform does: every control character and blank at both ends.
std::string Trimmed(std::string_view s) { return std::string(TrimView(s)); }

// SQL texts and clients still write folders with backslashes: both count as
// separators when a name is taken apart; names made here use '/'.
constexpr std::string_view kSeparators = "/\\";
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Position of the extension's dot, or npos when the last dot is in a folder
// part or there is none.
size_t ExtensionDot(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const size_t slash = name.find_last_of(kSeparators);
  // In "data.v2/empdata" the dot is at 4 and the slash at 7, so the dot belongs to the folder and
  // the file has no extension.
  if (slash != std::string_view::npos && slash > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string SlashesToBackslashes(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string StripFileExt(std::string_view name, std::string_view ext) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string_view::npos) return std::string(name);
  if (!ext.empty() && !AnsiSameText(ext, name.substr(dot))) return std::string(name);
  // A name whose only dot comes first, such as ".dat", becomes empty. Blanks are not trimmed here,
  // unlike in ChangeOrAddFileExt.
  return std::string(name.substr(0, dot));
}

std::string ChangeOrAddFileExt(std::string_view name, std::string_view ext,
                               std::string_view newExt) {
  std::string s = Trimmed(name);
  const size_t dot = ExtensionDot(s);
  // The dot is erased with the extension, so `newExt` must bring its own: "bak" would turn
  // "paye.dat" into "payebak".
  if (dot != std::string::npos && AnsiSameText(std::string_view(s).substr(dot), ext)) s.erase(dot);
  return s + std::string(newExt);
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string s = Trimmed(path);
  // An empty path stays empty; adding a separator would turn it into the root folder.
  if (!s.empty() && !IsSeparator(s.back())) s.push_back(kPathDelimiter);
  return s;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string s = Trimmed(path);
  // A path that is just "/" becomes empty.
  if (!s.empty() && IsSeparator(s.back())) s.pop_back();
  return s;
}

std::string RemoveLeadingBackslash(std::string_view path) {
  std::string s = Trimmed(path);
  if (!s.empty() && IsSeparator(s.front())) s.erase(0, 1);
  return s;
}

std::string TrimTrailingBackslashes(std::string_view path) {
  std::string s = Trimmed(path);
  while (!s.empty() && IsSeparator(s.back())) s.pop_back();
  return s;
}

std::string TrimLeadingBackslashes(std::string_view path) {
  std::string s = Trimmed(path);
  const size_t first = s.find_first_not_of(kSeparators);
  // A text made of separators alone has no first other character, and substr would throw on npos.
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string TrimBackslashes(std::string_view path) {
  return TrimLeadingBackslashes(TrimTrailingBackslashes(path));
}

bool IsPathName(std::string_view databaseName) {
  // "/memory/" passes this test as well as IsMemoryDatabase, so a caller that tells the two apart
  // has to ask for the memory database first.
  return databaseName.find(':') != std::string_view::npos ||
         databaseName.find_first_of(kSeparators) != std::string_view::npos;
}

bool IsMemoryDatabase(std::string_view databaseName) {
  return AnsiSameText(TrimBackslashes(databaseName), "Memory");
}

std::string ExtractBareFileName(std::string_view path, std::string_view ext) {
  const size_t slash = path.find_last_of(kSeparators);
  // A path ending in a separator leaves an empty file name. A colon does not separate here:
  // "c:tbl.dat" keeps its "c:".
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return StripFileExt(file, ext);
}

std::string BackslashStr() { return "\\"; }
std::string SlashStr() { return "/"; }
std::string ColonStr() { return ":"; }
std::string DotStr() { return "."; }

}  // namespace tolvan
