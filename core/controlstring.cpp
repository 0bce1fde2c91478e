/*
 * Turns the settings into one line of key=[value] items, enciphers it for storage and reads such a
 * line back; it also writes and tests the marker file. BuildControlString goes through
 * BuildControlPlainText, which puts each value it writes through ValueFits first, so that the
 * reader can take the line apart again. Keys and values are paired by position alone:
 * kControlKeys, Values and the list in ParseControlPlainText must keep the same order.
 */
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

// The pointers refer into `s`, which must outlive the array.
std::array<const std::string*, 6> Values(const TControlSettings& s) {
  return {&s.sessiontype, &s.remotedb, &s.remotedbctrl, &s.remoteip, &s.remoteuser, &s.remotepass};
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// The key text without its leading ", " or blank.
std::string BareKey(const char* key) {
  // Both stored forms come down to the plain key: ", trafficpass=" gives "trafficpass=" and "
  // remoteip=" gives "remoteip=".
  const std::string text = key;
  return TrimBlanks(text.rfind(", ", 0) == 0 ? text.substr(2) : text);
}

// Whether `value` can stand as the value of `key`; else `error` says why.
bool ValueFits(const std::string& key, const std::string& value, std::string& error) {
  if (value.find_first_of("[]") != std::string::npos) {
    error = "The value of " + key + " may not hold \"[\" or \"]\"";
    return false;
  }
  // Bare keys make this test stricter than the reader: "remoteip=1" is refused even without the
  // blank that the reader's key begins with.
  std::vector<std::string> keys;
  for (const char* other : kControlKeys) keys.push_back(BareKey(other));
  keys.push_back(BareKey(kTrafficPassKey));
  for (const std::string& other : keys) {
    if (value.find(other) != std::string::npos) {
      error = "The value of " + key + " may not hold the key " + other;
      return false;
    }
  }
  return true;
}

}  // namespace

std::string BuildControlPlainText(const TControlSettings& settings, std::string& error) {
  // BuildControlString takes a non-empty `error` as the sign of a refusal, so a message left from
  // an earlier call has to go first.
  error.clear();
  const auto values = Values(settings);
  std::string plain;
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    const std::string key = BareKey(kControlKeys[i]);
    if (!ValueFits(key, *values[i], error)) return "";
    // The blank here also stands in for the one BareKey took from " remoteip="; without it the
    // reader would not find that item.
    if (i > 0) plain += ", ";
    plain += key + "[" + *values[i] + "]";
  }
  if (settings.trafficpass.empty()) return plain;
  if (!ValueFits(BareKey(kTrafficPassKey), settings.trafficpass, error)) return "";
  // kTrafficPassKey brings its own ", ", so no separator is added.
  return plain + kTrafficPassKey + "[" + settings.trafficpass + "]";
}

std::string BuildControlString(const TControlSettings& settings, const std::string& passPhrase,
                               std::string& error) {
  const std::string plain = BuildControlPlainText(settings, error);
  if (!error.empty()) return "";
  std::string text = EncryptWithPassPhrase(plain, passPhrase);
  // Padding, salt, check and Base64 lengthen the text: 191 plain bytes become 192 + 32 = 224,
  // written as exactly 300 characters, while 192 bytes become 208 + 32 = 240 and so 320
  // characters.
  if (text.size() > kControlStringMaxLength) {
    error = "The control string would be " + std::to_string(text.size()) +
            " characters long; the company table holds at most " +
            std::to_string(kControlStringMaxLength) + ". Shorten the values.";
    return "";
  }
  return text;
}

// A key that is not found leaves its field empty and raises no error.
TControlSettings ParseControlPlainText(const std::string& plain) {
  TControlSettings settings;
  std::array<std::string*, 6> values = {&settings.sessiontype,  &settings.remotedb,
                                        &settings.remotedbctrl, &settings.remoteip,
                                        &settings.remoteuser,   &settings.remotepass};
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    *values[i] = ParseKeyValue(plain, kControlKeys[i]);
  }
  settings.trafficpass = ParseKeyValue(plain, kTrafficPassKey);
  return settings;
}

std::string ShowControlSettings(const TControlSettings& settings) {
  const auto values = Values(settings);
  std::string text;
  for (size_t i = 0; i < kControlKeys.size(); ++i) {
    // The password is known by its place: remotepass must stay last in kControlKeys, or it would
    // be shown in clear.
    const bool password = i + 1 == kControlKeys.size();
    text += TrimBlanks(kControlKeys[i]) +
            (password ? std::string(values[i]->size(), '*') : *values[i]) + "\n";
  }
  if (!settings.trafficpass.empty())
    text += BareKey(kTrafficPassKey) + std::string(settings.trafficpass.size(), '*') + "\n";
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
  // An empty file fails at getline. The "\r" that getline leaves from a CR LF ending is dropped by
  // DecryptWithPassPhrase.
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
  // Flushing inside the condition lets a late write error, such as a full disk, be reported; the
  // stream's destructor would swallow it.
  if (!file || !file.write(line.data(), static_cast<std::streamsize>(line.size())) ||
      !file.flush()) {
    throw std::runtime_error("Unable to write " + path + ": " + std::strerror(errno));
  }
}

}  // namespace lumen
