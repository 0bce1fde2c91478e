// Shared by the server benchmarks: the bench tables, the database server on
// 127.0.0.1 that serves them, and the session and database components of one
// side (the local folder, or the server with a compression level and with or
// without enciphered frames).
//
// The tables: item (id INTEGER primary, grp INTEGER with the index bygrp,
// name CHAR(20), amount INTEGER), kItems rows with id 1..kItems, grp
// id % kGroups and amount Amount(id); grp (grp INTEGER primary, title
// CHAR(20)), kGroups rows with grp 0..kGroups-1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/storage/dataengine.h"
#include "server/server.h"

namespace serverbench {

using namespace tolvan;

constexpr int32_t kItems = 20'000;
constexpr int32_t kGroups = 200;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "Bench#1";
constexpr const char* kFrameKey = "bench frame key";
constexpr const char* kServedName = "Bench";

inline int32_t Amount(int32_t id) { return static_cast<int32_t>((id * 2654435761u) % 100'003u); }
inline int32_t GroupOf(int32_t id) { return id % kGroups; }

// Creates and fills both tables in `folder` through the local default
// session.
inline void MakeBenchTables(const std::string& folder) {
  DefaultSession().Open();
  TTOLVANDatabase database;
  database.SetDatabaseName("serverbench_make");
  database.SetDirectory(folder);
  database.Open();
  TTOLVANTable item;
  item.SetDatabaseName("serverbench_make");
  item.SetTableName("item");
  item.FieldDefs().Add("id", ftInteger, 0, true);
  item.FieldDefs().Add("grp", ftInteger, 0, false);
  item.FieldDefs().Add("name", ftString, 20, false);
  item.FieldDefs().Add("amount", ftInteger, 0, false);
  item.IndexDefs().Add("", "id", ixPrimary | ixUnique, "", icNone);
  item.IndexDefs().Add("bygrp", "grp", TIndexOptions{}, "", icNone);
  item.CreateTable();
  TTOLVANTable grp;
  grp.SetDatabaseName("serverbench_make");
  grp.SetTableName("grp");
  grp.FieldDefs().Add("grp", ftInteger, 0, true);
  grp.FieldDefs().Add("title", ftString, 20, false);
  grp.IndexDefs().Add("", "grp", ixPrimary | ixUnique, "", icNone);
  grp.CreateTable();

  database.StartTransaction();
  item.Open();
  for (int32_t id = 1; id <= kItems; ++id) {
    item.Append();
    item.FieldByName("id")->SetAsInteger(id);
    item.FieldByName("grp")->SetAsInteger(GroupOf(id));
    item.FieldByName("name")->SetAsString("ITEM " + std::to_string(id));
    item.FieldByName("amount")->SetAsInteger(Amount(id));
    item.Post();
  }
  grp.Open();
  for (int32_t g = 0; g < kGroups; ++g) {
    grp.Append();
    grp.FieldByName("grp")->SetAsInteger(g);
    grp.FieldByName("title")->SetAsString("GROUP " + std::to_string(g));
    grp.Post();
  }
  database.Commit(true);
  item.Close();
  grp.Close();
  database.Close();
}

// A database server of its own engine on 127.0.0.1 (a port the system
// picks) serving `folder` as kServedName to kUser.
class TBenchServer {
 public:
  TBenchServer(const std::string& folder, const std::string& configFolder) {
    TServerSettings settings;
    settings.ServerName = "BENCHSRV";
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerMainThreadCacheSize = 64;
    settings.ServerEncryptionPassword = kFrameKey;
    settings.ServerConfigFileName = configFolder + "/server";
    // Every bench client comes from the loopback address.
    TServerOptions options;
    options.ConnectionsPerAddress = 256;
    Server_ = std::make_unique<TDataServer>(Engine_, settings, options);
    TConfigSettings config;
    Server_->Config().GetSettings(config);
    config.MaxConnections = 200;
    config.TempFolder = configFolder + "/temp";
    Server_->Config().SetSettings(config);
    Server_->Config().AddUser(kUser, kPassword, "", false, 200);
    bool folderFailed = false;
    Server_->Config().AddDatabase(kServedName, "bench data", folder, folderFailed);
    Server_->Config().AddDatabaseUser(kServedName, kUser, 0x7FF);
    Server_->StartServer();
  }
  ~TBenchServer() { Server_.reset(); }

  uint16_t Port() const { return Server_->MainPort(); }

 private:
  TDataEngine Engine_;
  std::unique_ptr<TDataServer> Server_;
};

// How one side reaches the tables.
struct TSideKind {
  bool Remote = false;
  uint8_t Compression = 0;
  bool Enciphered = false;
};

// A session component named `name` with its database component of the same
// name: on `folder` when local, else logged in to the server at `port`.
class TBenchSide {
 public:
  TBenchSide(const std::string& name, const TSideKind& kind, const std::string& folder,
             uint16_t port, const std::string& privateFolder)
      : Name_(name) {
    Session_.SetSessionName(name);
    Session_.SetPrivateDir(privateFolder);
    if (kind.Remote) {
      Session_.SetSessionType(stRemote);
      Session_.SetRemoteAddress("127.0.0.1");
      Session_.SetRemotePort(port);
      Session_.SetRemoteUser(kUser);
      Session_.SetRemotePassword(kPassword);
      Session_.SetRemoteEncryptionPassword(kFrameKey);
      Session_.SetRemoteEncryption(kind.Enciphered);
      Session_.SetRemoteCompression(kind.Compression);
    }
    Session_.Open();
    Database_.SetSessionName(name);
    Database_.SetDatabaseName(name);
    if (kind.Remote)
      Database_.SetRemoteDatabase(kServedName);
    else
      Database_.SetDirectory(folder);
    Database_.Open();
  }
  ~TBenchSide() {
    Database_.Close();
    Session_.Close();
  }
  TBenchSide(const TBenchSide&) = delete;
  TBenchSide& operator=(const TBenchSide&) = delete;

  // A dataset component of this side (table or query): session and database set.
  template <typename DataSet>
  void Attach(DataSet& dataSet) const {
    dataSet.SetSessionName(Name_);
    dataSet.SetDatabaseName(Name_);
  }
  TTOLVANDatabase& Database() { return Database_; }
  TTOLVANSession& Session() { return Session_; }

 private:
  std::string Name_;
  TTOLVANSession Session_;
  TTOLVANDatabase Database_;
};

}  // namespace serverbench
