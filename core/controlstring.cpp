#include "core/controlstring.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/ctrlcipher.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "engine/base/os.h"

namespace lumen {

namespace {

std::array<const std::string*, 6> Values(const TControlSettings& s) {
  return {&s.sessiontype, &s.remotedb, &s.remotedbctrl, &s.remoteip, &s.remoteuser, &s.remotepass};
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

}  // namespace

std::string BuildControlPlainText(const TControlSettings& settings, std::string& error) {
  error.clear();
  const auto values = Values(settings);
  std::string plain;
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    const std::string key = TrimBlanks(kControlKeys[i]);
    const std::string& value = *values[i];
    if (value.find_first_of("[]") != std::string::npos) {
      error = "The value of " + key + " may not hold \"[\" or \"]\"";
      return "";
    }
    for (const char* other : kControlKeys) {
      if (value.find(TrimBlanks(other)) != std::string::npos) {
        error = "The value of " + key + " may not hold the key " + TrimBlanks(other);
        return "";
      }
    }
    if (i > 0) plain += ", ";
    plain += key + "[" + value + "]";
  }
  return plain;
}

std::string BuildControlString(const TControlSettings& settings, const std::string& passPhrase,
                               std::string& error) {
  const std::string plain = BuildControlPlainText(settings, error);
  if (!error.empty()) return "";
  std::string text = EncryptWithPassPhrase(plain, passPhrase);
  if (text.size() > kControlStringMaxLength) {
    error = "The control string would be " + std::to_string(text.size()) +
            " characters long; the company table holds at most " +
            std::to_string(kControlStringMaxLength) + ". Shorten the values.";
    return "";
  }
  return text;
}

TControlSettings ParseControlPlainText(const std::string& plain) {
  TControlSettings settings;
  std::array<std::string*, 6> values = {&settings.sessiontype,  &settings.remotedb,
                                        &settings.remotedbctrl, &settings.remoteip,
                                        &settings.remoteuser,   &settings.remotepass};
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    *values[i] = ParseKeyValue(plain, kControlKeys[i]);
  }
  return settings;
}

std::string ShowControlSettings(const TControlSettings& settings) {
  const auto values = Values(settings);
  std::string text;
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    const bool password = i + 1 == kControlKeys.size();
    text += TrimBlanks(kControlKeys[i]) +
            (password ? std::string(values[i]->size(), '*') : *values[i]) + "\n";
  }
  return text;
}

bool IsMainOfficeIn(const std::string& folder, const std::string& passPhrase,
                    const std::string& markerText) {
  std::vector<std::string> names;
  tolvan::ListFilesByMask(names, JoinFolder(folder, kMarkerFileName), true);
  if (names.empty()) return false;
  // An exact name wins over another spelling of it.
  std::string name = names.front();
  for (const std::string& candidate : names) {
    if (candidate == kMarkerFileName) name = candidate;
  }
  std::ifstream file(JoinFolder(folder, name), std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return false;
  return DecryptWithPassPhrase(line, passPhrase) == markerText;
}

bool IsMainOffice() {
  const TGlobals& g = Globals();
  return IsMainOfficeIn(g.gProgramFolder, g.gMarkerPassPhrase, g.gMarkerText);
}

void WriteMainOfficeMarker(const std::string& folder, const std::string& passPhrase,
                           const std::string& markerText) {
  const std::string path = JoinFolder(folder, kMarkerFileName);
  const std::string line = EncryptWithPassPhrase(markerText, passPhrase) + "\r\n";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file || !file.write(line.data(), static_cast<std::streamsize>(line.size())) ||
      !file.flush()) {
    throw std::runtime_error("Unable to write " + path + ": " + std::strerror(errno));
  }
}

}  // namespace lumen
