// Path and name helpers of databases and tables. Paths use '/' as the folder
// separator; the functions named after the backslash work on that separator.
// Names given in Windows form are taken apart too: a backslash counts as a
// separator wherever one is looked for, but only '/' is ever added. Folder
// paths are never case-mapped; extensions compare ignoring case.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

constexpr char kPathDelimiter = '/';

// Every '/' becomes '\\' (texts shown in Windows form, never paths to open).
std::string SlashesToBackslashes(std::string_view s);
// Removes the extension (from the last dot) when that dot stands after the
// last separator and `ext` is empty or equals the extension (dot included),
// ignoring case; otherwise the name is unchanged.
std::string StripFileExt(std::string_view name, std::string_view ext);
// Trims the name; an extension equal to `ext` (ignoring case) is replaced by
// `newExt`, otherwise `newExt` is appended.
std::string ChangeOrAddFileExt(std::string_view name, std::string_view ext,
                               std::string_view newExt);
// Trims; appends a separator unless the result is empty or ends with one.
std::string AddTrailingBackslash(std::string_view path);
// Trims; removes one separator at the end / at the start.
std::string RemoveTrailingBackslash(std::string_view path);
std::string RemoveLeadingBackslash(std::string_view path);
// Trims; removes every separator at the end / the start / both ends.
std::string TrimTrailingBackslashes(std::string_view path);
std::string TrimLeadingBackslashes(std::string_view path);
std::string TrimBackslashes(std::string_view path);
// The database name is a folder (holds a colon or a separator) rather than a
// named database.
bool IsPathName(std::string_view databaseName);
// The name with its separators trimmed is "Memory", ignoring case.
bool IsMemoryDatabase(std::string_view databaseName);
// The file name without folder, then StripFileExt with `ext`.
std::string ExtractBareFileName(std::string_view path, std::string_view ext);

std::string BackslashStr();
std::string SlashStr();
std::string ColonStr();
std::string DotStr();

}  // namespace tolvan
