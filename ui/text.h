// Text across the Qt boundary: the engine and the tables keep
// Windows-1252 bytes, Qt keeps Unicode.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lumen::ui {

QString ToQt(std::string_view cp1252);
// Characters Windows-1252 lacks become "?".
std::string FromQt(const QString& text);

}  // namespace lumen::ui
