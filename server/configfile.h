// The database server's configuration file (.scf): reading all three
// generations, writing the newest, and replacing the file safely.
//
// File, as written (version 42600):
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | i64   | version (little-endian); the writer stores 42600          |
// | 8      | rest  | the image below as one zlib stream (level 9), enciphered  |
// |        |       | with Blowfish CBC from a zero vector over every whole     |
// |        |       | 8-byte block from offset 8; the last (size - 8) mod 8     |
// |        |       | bytes stay plain. Key: MD5 of the configuration password  |
//
// Image (no padding; integers little-endian; count = i32; text = i32 length
// 0..255 then the characters; flag = 1 byte, non-zero true; date-time = 8-byte
// double, days since 1899-12-30):
//
// | #  | Item                                   | Encoding    | Present         |
// |----|----------------------------------------|-------------|-----------------|
// | 1  | allowed address pattern count          | count       | always          |
// | 2  | each allowed pattern, in order         | text        | always          |
// | 3  | blocked address pattern count          | count       | always          |
// | 4  | each blocked pattern, in order         | text        | always          |
// | 5  | LoginsDenied                           | flag        | always          |
// | 6  | MaxConnections                         | u16         | always          |
// | 7  | ConnectionTimeout                      | u16         | always          |
// | 8  | DeadSessionCheckInterval               | u16         | always          |
// | 9  | DeadSessionLifetime                    | u16         | always          |
// | 10 | MaxDeadSessions                        | u16         | always          |
// | 11 | TempFolder                             | text        | always          |
// | 12 | user count, then each user record      | count       | always          |
// | 14 | database count, then each record       | count       | always          |
// | 16 | procedure count, then each record      | count       | version > 40400 |
// | 18 | event count, then each record          | count       | always          |
//
// Records, each after its name (text), in the sorted order of their list:
// - user: FullName, Password, Description (texts); IsAdmin (flag);
//   MaxUserConnections (u16, version >= 40900; older files give 100).
// - database: Description (text, version >= 42200; older: empty); Path
//   (text); pattern count; per pattern the pattern (text) and rights (u32).
// - procedure: Description (text, version >= 42300); pattern count; per
//   pattern the pattern (text) and rights (u32).
// - event: Description (text); RunType (u8); StartDate, EndDate, StartTime,
//   EndTime (date-times); Interval (u16 followed by the Sunday and Monday
//   flags again, 4 bytes in all; readers take the u16); Days (7 flags,
//   Sunday first); DayOfMonth (u8); DayOfWeek (u8); Months (12 flags,
//   January first); LastRun (date-time, 0 never run).
//
// Generations by version: 40000..40400 as above without procedures, users
// without MaxUserConnections, databases without Description; above 40400 the
// record gates above; below 40000 the oldest generation, neither compressed
// nor enciphered, read straight after the version: every text is an i32
// length and that many characters scrambled (ScrambleBuffer with the
// configuration seeds); allowed and blocked patterns; LoginsDenied (1 byte);
// the five u16 settings; TempFolder; users (name, FullName, Password,
// Description, IsAdmin byte); databases (name, Path, pattern count, per
// pattern the pattern and its rights as one byte); no procedures, no events.
//
// The backup (.scb) beside the file holds the file's previous content. Both
// are written under a temporary name in the same folder, flushed, renamed
// into place and the folder flushed, so a crash leaves the old or the new
// file, never a part; both have mode 0600.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/configdata.h"

namespace tolvan {

class TDataEngine;
class TCryptoContext;
class TOpenFileRegistry;

constexpr int64_t kConfigFileVersion = 42600;
// Neither the file nor its inflated image may be larger.
constexpr size_t kMaxConfigFileSize = 64u * 1024 * 1024;

// The image of `data` with the items that files of `version` hold.
std::vector<uint8_t> EncodeConfigImage(const TConfigData& data, int64_t version);
// Reads an image of `version` into `data` (which should start empty);
// a damaged image raises 12036.
void DecodeConfigImage(const uint8_t* image, size_t size, int64_t version, TConfigData& data);

// The whole file for `data` in the newest generation.
std::vector<uint8_t> BuildConfigFile(const TDataEngine& engine, TCryptoContext& cipher,
                                     const TConfigData& data);
// Reads a whole file of any generation; a damaged or wrongly keyed file
// raises 12036.
TConfigData ParseConfigFile(const TDataEngine& engine, TCryptoContext& cipher,
                            const std::vector<uint8_t>& file);

// The backup name: ".scf" replaced by ".scb", or ".scb" appended.
std::string ConfigBackupName(const std::string& fileName);

// Reads the whole file, opened exclusively. Raises the file layer's error
// (11010 when missing, 11013 when held elsewhere, 9217 on a failed read) or
// 12036 when the file is larger than kMaxConfigFileSize.
std::vector<uint8_t> ReadWholeFile(TOpenFileRegistry& files, const std::string& fileName);

// Puts `content` in place of `fileName` so that a crash at any point leaves
// the old or the new content: a temporary file beside it (mode 0600) is
// written, flushed, renamed over the file, and the folder flushed. A failure
// raises the file error and leaves the old file as it was.
void ReplaceFileContent(TOpenFileRegistry& files, const std::string& fileName,
                        const std::vector<uint8_t>& content);

}  // namespace tolvan
