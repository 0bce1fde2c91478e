/*
 * Checks how TempTablePool reserves ten work-table names for an address as rows in tfilelst,
 * publishes them in Globals().gTempTables and clears their files at the end. A test calls start,
 * copies the names from the global, then calls end and looks at the rows and files left behind.
 * The last test talks to helper processes instead, since it needs runs that hold one address at
 * the same time.
 */
#include "core/temptables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/coredata_fixture.h"
#include "engine/base/helperprocess.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

using TempTablePoolTest = CoreDataTest;

// A set drops duplicates, so a size of 10 shows that the ten names all differ.
std::set<std::string> AsSet(const std::array<std::string, 10>& names) {
  return std::set<std::string>(names.begin(), names.end());
}

// Counts through a query of its own, so the shared work queries stay as they were. The key goes
// into the SQL unescaped and must hold no quote.
int32_t RowsOf(const std::string& key) {
  return QueryInt("select count(*) as nCount from tfilelst where ipadd='" + key + "'", "nCount",
                  "Default", "MyData");
}

TEST(WorkTableNameTest, OnlyNcHexDat) {
  for (const char* good : {"nc1.dat", "NCFFFF.DAT", "ncA0b.Dat"}) {
    EXPECT_TRUE(IsWorkTableName(good)) << good;
  }
  // Each name breaks the pattern in its own way: another stem, no hex digit, five digits, a G,
  // another extension, a folder in front, a trailing blank, a letter in front, nothing at all.
  for (const char* bad : {"empdata.dat", "nc.dat", "nc12345.dat", "ncG1.dat", "nc12.idx",
                          "../nc1.dat", "nc1.dat ", "xnc1.dat", ""}) {
    EXPECT_FALSE(IsWorkTableName(bad)) << bad;
  }
}

TEST_F(TempTablePoolTest, ReservesTenNamesOnceAndReusesThem) {
  Env->Address = "";
  EXPECT_EQ(GetLocalIpAddress(), "");
  EXPECT_FALSE(TempTablePool("start")) << "an empty injected address";
  EXPECT_FALSE(TempTablePool("start", ""));
  EXPECT_FALSE(TempTablePool("begin", "10.0.0.7"));

  ASSERT_TRUE(TempTablePool("start", "10.0.0.7"));
  // This is a copy, because the next start writes its own names into the same global.
  const auto first = Globals().gTempTables;
  EXPECT_EQ(AsSet(first).size(), 10u);
  for (const std::string& name : first) EXPECT_TRUE(IsWorkTableName(name)) << name;
  EXPECT_EQ(RowsOf("10.0.0.7"), 10);
  ASSERT_TRUE(TempTablePool("end", "10.0.0.7"));

  ASSERT_TRUE(TempTablePool("start", "10.0.0.8"));
  const auto other = Globals().gTempTables;
  ASSERT_TRUE(TempTablePool("end", "10.0.0.8"));
  std::set<std::string> both = AsSet(first);
  both.insert(other.begin(), other.end());
  // Ten names for each address; a shared name would make the set smaller than 20.
  EXPECT_EQ(both.size(), 20u) << "two addresses, different names";

  ASSERT_TRUE(TempTablePool("start", "10.0.0.7"));
  EXPECT_EQ(Globals().gTempTables, first) << "the next run reuses them";
  EXPECT_EQ(RowsOf("10.0.0.7"), 10) << "ten rows insert nothing";
  ASSERT_TRUE(TempTablePool("end", "10.0.0.7"));
}

TEST_F(TempTablePoolTest, LocalEndDeletesFourFilesOfEachNameAndNothingElse) {
  // A row naming a company table never reaches a delete.
  OpenWorkQuery("insert into tfilelst (ipadd, filename) values ('10.0.0.7', 'empdata.dat')",
                "MyData");
  // A name whose table files exist is not taken again.
  std::ofstream(Dir.File("nc8.dat")) << "x";
  ASSERT_TRUE(TempTablePool("start", "10.0.0.7"));
  const auto names = Globals().gTempTables;
  EXPECT_EQ(AsSet(names).count("nc8.dat"), 0u);
  for (const std::string& name : names) {
    // Cutting the four characters of ".dat" leaves the base to which the four extensions are
    // added.
    const std::string base = Dir.File(name.substr(0, name.size() - 4));
    for (const char* extension : {".dat", ".idx", ".blb", ".tmp"})
      std::ofstream(base + extension) << "x";
  }
  ASSERT_TRUE(TempTablePool("end", "10.0.0.7"));
  for (const std::string& name : names) {
    const std::string base = Dir.File(name.substr(0, name.size() - 4));
    for (const char* extension : {".dat", ".idx", ".blb", ".tmp"}) {
      EXPECT_FALSE(fs::exists(base + extension)) << base << extension;
    }
  }
  EXPECT_TRUE(fs::exists(Dir.File("empdata.dat")));
  // This file was there before the start, so its name was passed over and the end has no claim on
  // it.
  EXPECT_TRUE(fs::exists(Dir.File("nc8.dat")));
  // Ten reserved rows and the empdata.dat row inserted above under the same address.
  EXPECT_EQ(RowsOf("10.0.0.7"), 11) << "rows stay";
}

TEST_F(TempTablePoolTest, RemoteEndDropsAllTen) {
  ASSERT_TRUE(TempTablePool("start", "10.0.0.7"));
  const auto names = Globals().gTempTables;
  // Table files are made with lower-case names.
  const auto file = [&](std::string name) {
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Dir.File(name);
  };
  for (const std::string& name : names) {
    OpenWorkQuery("create table \"" + name + "\" (a integer)", "MyData");
    ASSERT_TRUE(fs::exists(file(name))) << name;
  }
  // Switched on just before the end, whose remote branch is under test; the names were reserved
  // earlier.
  Globals().gRemoteSession = true;
  ASSERT_TRUE(TempTablePool("end", "10.0.0.7"));
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(file(name))) << name;
}

TEST_F(TempTablePoolTest, TwoProcessesAtOneAddressGetDifferentNames) {
  tolvan::THelper a(LUMEN_HELPER_TEMPPOOL_HELPER);
  tolvan::THelper b(LUMEN_HELPER_TEMPPOOL_HELPER);
  ASSERT_TRUE(a.Started() && b.Started());
  ASSERT_EQ(a.Ask("open " + Folder), "ok");
  ASSERT_EQ(b.Ask("open " + Folder), "ok");
  const std::string first = a.Ask("start 10.0.0.7");
  const std::string second = b.Ask("start 10.0.0.7");
  ASSERT_EQ(first.substr(0, 9), "10.0.0.7 ") << first;
  ASSERT_EQ(second.substr(0, 11), "10.0.0.7#2 ") << second;
  std::set<std::string> all;
  for (const std::string& reply : {first, second}) {
    // Skips the key and its blank, then splits the rest at the commas.
    std::stringstream names(reply.substr(reply.find(' ') + 1));
    for (std::string name; std::getline(names, name, ',');) all.insert(name);
  }
  EXPECT_EQ(all.size(), 20u);
  EXPECT_EQ(a.Ask("end"), "ok");
  // Once the first run ended, a new run takes the plain address again.
  tolvan::THelper c(LUMEN_HELPER_TEMPPOOL_HELPER);
  ASSERT_EQ(c.Ask("open " + Folder), "ok");
  // b still holds the "#2" key here, so the plain one is free solely because a has ended.
  EXPECT_EQ(c.Ask("start 10.0.0.7").substr(0, 9), "10.0.0.7 ");
  EXPECT_EQ(b.Ask("end"), "ok");
  EXPECT_EQ(c.Ask("end"), "ok");
  a.Quit();
  b.Quit();
  c.Quit();
}

}  // namespace
}  // namespace lumen
