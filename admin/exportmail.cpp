/*
 * Builds the mail link by encoding each part by itself, so the link's own "?", "&" and "=" stay as
 * they are.
 */
#include "admin/exportmail.h"

#include <cctype>
#include <cstdio>

namespace lumen {

std::string PercentEncode(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Unsigned, since isalnum must not get a negative value; a space becomes %20 and a line feed
    // %0A.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out += hex;
    }
  }
  return out;
}

std::string ExportMailLink(const std::string& address, const std::string& archiveName) {
  return "mailto:" + PercentEncode(address) +
         "?subject=" + PercentEncode("Exported LUMEN Payroll+ File From Branch") +
         "&body=" + PercentEncode("The file (" + archiveName + ") is attached.\r\n");
}

}  // namespace lumen
