// The "mailto:" link that opens the user's mail program with the message to
// the main office about an exported archive. Address, subject and body are
// percent-encoded, so that no character of the address can change the link.
#pragma once

#include <string>

namespace lumen {

// Every byte but the unreserved characters of RFC 3986 and "@" as %XX.
std::string PercentEncode(const std::string& text);

// "mailto:<address>?subject=Exported LUMEN Payroll+ File From Branch&body=
// The file (<archive name>) is attached.<CR LF>", each part encoded.
std::string ExportMailLink(const std::string& address, const std::string& archiveName);

}  // namespace lumen
