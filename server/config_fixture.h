// Shared fixture of the configuration tests: an engine, a scratch folder with
// the configuration file's name in it, the log records heard, and writers of
// files in each generation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/scrambler.h"
#include "engine/base/testsupport.h"
#include "engine/storage/cipher.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "server/configfile.h"
#include "server/configuration.h"

namespace tolvan {

// A configuration with one of everything, fixed so that its file is too.
inline TConfigData SampleConfig() {
  TConfigData data;
  TConfigSettings& s = data.Settings;
  s.AllowedAddresses = {"10.0.*", "*"};
  s.BlockedAddresses = {"10.0.0.66"};
  s.LoginsDenied = true;
  s.MaxConnections = 50;
  s.ConnectionTimeout = 120;
  s.DeadSessionCheckInterval = 15;
  s.DeadSessionLifetime = 3600;
  s.MaxDeadSessions = 8;
  s.TempFolder = "/var/tmp/lumen/";
  TConfigUser bob;
  bob.FullName = "Bob Clerk";
  bob.Password = "Secret1";
  bob.Description = "payroll clerk";
  bob.MaxUserConnections = 7;
  // The list sorts by name without regard to case, so "Admin" comes before "bob" in the image
  // although it is added after it.
  data.Users.emplace("bob", bob);
  TConfigUser root;
  root.Password = "Root!";
  root.IsAdmin = true;
  data.Users.emplace("Admin", root);
  TConfigDatabase pay;
  pay.Description = "company data";
  pay.Path = "/srv/pay";
  pay.Users.emplace("*", 1);
  // The two entries span the rights: 1 is the read right alone, 2047 has bits 0 to 10 all set.
  pay.Users.emplace("bob", 2047);
  data.Databases.emplace("Payroll", pay);
  TConfigProcedure proc;
  proc.Description = "month end";
  proc.Users.emplace("b*", 1);
  data.Procedures.emplace("MonthEnd", proc);
  TConfigEvent nightly;
  nightly.Description = "nightly backup";
  nightly.RunType = 3;
  nightly.StartDate = 46000;
  nightly.EndDate = 47000;
  // Times are fractions of a day: 0.75 is 18:00 and 0.875 is 21:00, so LastRun 46100.75 is 18:00
  // on day 46100.
  nightly.StartTime = 0.75;
  nightly.EndTime = 0.875;
  nightly.Interval = 5;
  // Sunday and Monday differ here, so the pair of flags the image repeats after Interval is 1, 0
  // and shows a swapped order.
  nightly.Days = {1, 0, 1, 0, 1, 0, 1};
  nightly.DayOfMonth = 32;
  nightly.DayOfWeek = 2;
  nightly.Months = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1};
  nightly.LastRun = 46100.75;
  data.Events.emplace("Nightly", nightly);
  return data;
}

class ConfigTest : public ::testing::Test {
 protected:
  // Both names are built from Dir, and members are constructed in the order of their declaration,
  // so Dir must stay declared above them.
  ConfigTest() : FileName(Dir.File("dbsrvr.scf")), BackupName(Dir.File("dbsrvr.scb")) {}

  // The callback keeps a pointer to this fixture, so the configuration must not outlive the test.
  // Only the name is set; nothing is loaded yet.
  std::unique_ptr<TConfiguration> MakeConfiguration() {
    auto config = std::make_unique<TConfiguration>(
        Engine, [this](const std::string& text) { Records.push_back(text); });
    config->SetFileName(FileName);
    return config;
  }

  // The file of `data` as a writer of `version` (40000 and above) made it,
  // keyed with `password`.
  std::vector<uint8_t> FileOf(const TConfigData& data, int64_t version,
                              const std::string& password = TConfiguration::kDefaultPassword) {
    return Wrap(EncodeConfigImage(data, version), version, password);
  }

  // Takes the image as bytes, so a test can wrap one that EncodeConfigImage would not produce. The
  // version goes into the plain header unchecked and need not match the image.
  std::vector<uint8_t> Wrap(const std::vector<uint8_t>& image, int64_t version,
                            const std::string& password = TConfiguration::kDefaultPassword) {
    const TDigest key = MD5OfString(password);
    auto cipher = Engine.InitCrypto(key.data(), key.size());
    std::vector<uint8_t> stream = Engine.CompressBuffer(image.data(), image.size(), 9);
    // Enciphers in place after compression, the reverse of the order in which ParseConfigFile
    // undoes the two.
    Engine.EncryptBuffer(*cipher, stream.data(), stream.size());
    std::vector<uint8_t> file(8);
    PutLE64(file.data(), static_cast<uint64_t>(version));
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
  }

  TDataEngine Engine;
  ScratchDir Dir{"lumen_config"};
  std::string FileName;
  std::string BackupName;
  std::vector<std::string> Records;
};

// A writer of the oldest generation: plain, texts scrambled.
class OldConfigWriter {
 public:
  // Starts with the eight header bytes, so the caller only appends the fields, in the order
  // DecodeOldGeneration reads them.
  explicit OldConfigWriter(int64_t version) : Out(8) {
    PutLE64(Out.data(), static_cast<uint64_t>(version));
  }
  void U8(uint8_t v) { Out.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void Count(uint32_t n) {
    U16(static_cast<uint16_t>(n));
    U16(static_cast<uint16_t>(n >> 16));
  }
  // Takes a copy because the scrambling works in place. The length stays plain; the reader runs
  // the same ScrambleBuffer call with the same seeds to get the text back.
  void Text(std::string s) {
    Count(static_cast<uint32_t>(s.size()));
    ScrambleBuffer(std::span(reinterpret_cast<uint8_t*>(s.data()), s.size()), kConfigScrambleLow,
                   kConfigScrambleHigh);
    Out.insert(Out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> Out;
};

}  // namespace tolvan
