// The company control string and the main-office marker: their plain texts,
// how they are built, read and shown, and where they are kept (conames.ctrl
// of the data database; the first line of "ismain.ini" in the program
// folder). Both are enciphered as core/ctrlcipher.h describes.
#pragma once

#include <array>
#include <string>

namespace lumen {

// The key texts of the control string, in the order they are written.
// " remoteip=" begins with a blank: its item must follow ", ".
inline constexpr std::array<const char*, 6> kControlKeys = {
    "sessiontype=", "remotedb=", "remotedbctrl=", " remoteip=", "remoteuser=", "remotepass="};

// The traffic password of a server that enciphers its connections: an item
// after the six, written only when set, so that a string without it stays
// as it always was.
inline constexpr const char* kTrafficPassKey = ", trafficpass=";

// conames.ctrl holds at most this many characters.
inline constexpr size_t kControlStringMaxLength = 300;

// The connection settings of the control string; sessiontype "R" is the
// remote installation, anything else local.
struct TControlSettings {
  std::string sessiontype;
  std::string remotedb;
  std::string remotedbctrl;
  std::string remoteip;
  std::string remoteuser;
  std::string remotepass;
  std::string trafficpass;  // empty: the connection is not enciphered
};

// The plain text "sessiontype=[R], remotedb=[..], remotedbctrl=[..],
// remoteip=[..], remoteuser=[..], remotepass=[..]" with ", trafficpass=[..]"
// after it when that is set. A value holding "[" or
// "]" (it could not be read back) or a key text (the reader would find the
// key inside the value first) is refused: `error` says which, and the
// answer is "".
std::string BuildControlPlainText(const TControlSettings& settings, std::string& error);

// The enciphered control string of the settings with `passPhrase`, or ""
// with `error` set when a value is refused or the result would not fit into
// conames.ctrl (kControlStringMaxLength characters).
std::string BuildControlString(const TControlSettings& settings, const std::string& passPhrase,
                               std::string& error);

// The settings read from a plain text with ParseKeyValue, key by key.
TControlSettings ParseControlPlainText(const std::string& plain);

// The settings one per line ("sessiontype=R", ...), the passwords shown as
// "*" for each character (the traffic password only when set).
std::string ShowControlSettings(const TControlSettings& settings);

// The marker file's name in the program folder.
inline constexpr const char* kMarkerFileName = "ismain.ini";

// True when `folder` holds the marker file (its name in any case) and its
// first line deciphers with `passPhrase` to exactly `markerText`.
bool IsMainOfficeIn(const std::string& folder, const std::string& passPhrase,
                    const std::string& markerText);

// IsMainOfficeIn on the globals' program folder, marker phrase and text.
bool IsMainOffice();

// Writes the marker file into `folder`: one line, the enciphered marker
// text, ended by CR LF. Raises std::runtime_error with the reason when the
// file cannot be written.
void WriteMainOfficeMarker(const std::string& folder, const std::string& passPhrase,
                           const std::string& markerText);

}  // namespace lumen
