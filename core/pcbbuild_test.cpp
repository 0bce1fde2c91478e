// The PCB table built from a small script on a scratch data folder: when it
// is built, what a failing or incomplete script leaves, and a process killed
// at each step of the build.
#include "core/pcbbuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/payfolder_fixture.h"
#include "engine/base/currency.h"
#include "engine/base/helperprocess.h"
#include "statutory/schedules/pcbschedule.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// The first twelve bands of the shipped schedule as a script: lines 1-3
// create the table and its indexes, lines 4-15 insert the rows.
std::string FixtureScript() {
  // The rows stay in a local vector because the span points into it; it has to live until
  // PcbTableScript has written the text, and to hold at least 12 rows.
  const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  return PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts a line end back after each line, the last included, since a statement ends with ";" at the
// end of a line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Adds a scratch program folder to the pay folder of the base fixture, so the build without
// arguments finds its script there. A test decides itself whether a script and a table exist
// beforehand.
class PcbBuildTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    Program = ProgramDir.Path().string();
    Globals().gProgramFolder = Program;
    // This sets the path alone. The file is missing until WriteScript runs, which the test without
    // a script relies on.
    Script = ProgramDir.File("pcbtbl.sql");
  }
  // Binary mode keeps the line ends as given. The stream is a temporary, closed at the end of the
  // statement, so the file is complete before a build reads it; a second call replaces the earlier
  // script.
  void WriteScript(const std::string& text) { std::ofstream(Script, std::ios::binary) << text; }
  std::string Rows() { return Value("SELECT count(*) FROM pcbtbl"); }
  bool PcbExists() {
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    table.SetDatabaseName("MyData");
    table.SetTableName("pcbtbl");
    return table.Exists();
  }
  // Only the tables the test made, and no work folder, are left.
  void ExpectNoLeftovers() {
    // Looks for both kinds of build remains in the data folder: work folders (pcbwork_) and tables
    // under a work name (pcbtbl_w).
    for (const auto& entry : fs::directory_iterator(Folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("pcbwork_"), std::string::npos) << name;
      EXPECT_EQ(name.find("pcbtbl_w"), std::string::npos) << name;
    }
  }

  tolvan::ScratchDir ProgramDir{"payprogram"};
  std::string Program;
  std::string Script;
};

TEST_F(PcbBuildTest, TheScriptGivesTheTableWithItsRowsAndIndexes) {
  WriteScript(FixtureScript());
  EXPECT_TRUE(BuildPcbTableFromSql());
  EXPECT_EQ(Rows(), "12");
  EXPECT_EQ(Value("SELECT min(record) FROM pcbtbl"), "1");
  EXPECT_EQ(Value("SELECT max(record) FROM pcbtbl"), "12");
  tolvan::TTOLVANTable table;
  table.SetSessionName("Default");
  table.SetDatabaseName("MyData");
  table.SetTableName("pcbtbl");
  table.SetIndexName("salfrom");
  table.Open();
  EXPECT_NE(table.FieldByName("cat3k20"), nullptr);
  table.SetIndexName("record");
  // FindKey searches the index selected just before, so "record" must replace "salfrom" first. The
  // cell loop below depends on the same index.
  ASSERT_TRUE(table.FindKey({tolvan::TVariant(int32_t{12})}));
  EXPECT_EQ(Shown->Texts("pleasewait"),
            (std::vector<std::string>{"Building PCB Table...Please Wait", "closed"}));
  // Every cell of every row as the schedule has it, to the sen.
  const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  // The column names and the cells of a row are both read by the index c, so they must stand in
  // the same order.
  const auto columns = PcbCellColumns();
  for (size_t r = 0; r < 12; ++r) {
    ASSERT_TRUE(table.FindKey({tolvan::TVariant(rows[r].record)}));
    EXPECT_EQ(table.FieldByName("salfrom")->AsInteger(), rows[r].salfrom);
    EXPECT_EQ(table.FieldByName("salto")->AsInteger(), rows[r].salto);
    for (size_t c = 0; c < columns.size(); ++c) {
      const tolvan::Currency cell = table.FieldByName(columns[c])->AsCurrency();
      // Cells are whole sen. The two decimals are written digit by digit so that a leading zero is
      // kept: 1205 gives "12", "0" and "5", hence 12.05.
      EXPECT_EQ(cell, tolvan::Currency::Parse(std::to_string(rows[r].cells[c] / 100) + "." +
                                              std::to_string(rows[r].cells[c] % 100 / 10) +
                                              std::to_string(rows[r].cells[c] % 10)))
          << rows[r].record << " " << columns[c];
    }
  }
  ExpectNoLeftovers();
}

TEST_F(PcbBuildTest, AnEmptyTableIsRebuilt) {
  // The script's name is found in any case.
  Script = ProgramDir.File("PCBTBL.SQL");
  WriteScript(FixtureScript());
  // The table exists here but has no rows, which counts as not built; the build has to replace it.
  MakeTables({"pcbtbl"});
  ASSERT_EQ(Rows(), "0");
  EXPECT_TRUE(BuildPcbTableFromSql());
  EXPECT_EQ(Rows(), "12");
  ExpectNoLeftovers();
}

TEST_F(PcbBuildTest, ATableWithRowsOrNoScriptIsLeftAlone) {
  EXPECT_FALSE(BuildPcbTableFromSql());
  EXPECT_FALSE(PcbExists());
  EXPECT_TRUE(Shown->Events.empty());

  // Second half: the script is now there, but a single row in the table is enough to stop the
  // build. Its cat1 of 9.99 shows afterwards that the row was not replaced.
  WriteScript(FixtureScript());
  MakeTables({"pcbtbl"});
  Sql("INSERT INTO pcbtbl (record, salfrom, salto, cat1) VALUES (1, 1, 5, 9.99)");
  EXPECT_FALSE(BuildPcbTableFromSql());
  // Nothing to build: no please-wait window either.
  EXPECT_TRUE(Shown->Texts("pleasewait").empty());
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(Value("SELECT cat1 FROM pcbtbl"), "9.99");
}

// One way to spoil the good script. breakIt changes the split lines in place, before they are
// joined and written.
struct TBrokenScript {
  const char* name;
  std::function<void(std::vector<std::string>&)> breakIt;
  int32_t line;  // of the error; 0: the result is refused
  bool emptyTableBefore;
};

class PcbBrokenScriptTest : public PcbBuildTest,
                            public ::testing::WithParamInterface<TBrokenScript> {};

// Checks the error, then the state left behind, then that a good script builds in the same
// process. Another type of exception is not caught here and fails the test.
TEST_P(PcbBrokenScriptTest, LeavesTheTableAsItWasAndTheNextStartBuildsItWhole) {
  const TBrokenScript& c = GetParam();
  if (c.emptyTableBefore) MakeTables({"pcbtbl"});
  std::vector<std::string> lines = Lines(FixtureScript());
  c.breakIt(lines);
  WriteScript(Joined(lines));
  try {
    BuildPcbTableFromSql();
    ADD_FAILURE() << "no error";
  } catch (const EPcbScriptError& error) {
    EXPECT_EQ(error.Line, c.line);
    if (c.line > 0) {
      EXPECT_NE(std::string(error.what()).find("line " + std::to_string(c.line)), std::string::npos)
          << error.what();
    }
  }
  // The table must be there afterwards exactly when it was there before: a failed build neither
  // creates it nor drops the empty one.
  EXPECT_EQ(PcbExists(), c.emptyTableBefore);
  if (c.emptyTableBefore) {
    EXPECT_EQ(Rows(), "0");
  }
  // The please-wait window has to close on the error path too.
  EXPECT_EQ(Shown->Events.back(), "pleasewait closed");
  ExpectNoLeftovers();

  WriteScript(FixtureScript());
  EXPECT_TRUE(BuildPcbTableFromSql());
  EXPECT_EQ(Rows(), "12");
}

// Removes the first occurrence of the part; a line that does not hold it comes back unchanged.
std::string Without(const std::string& line, const std::string& part) {
  std::string text = line;
  const size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PcbBrokenScriptTest,
    ::testing::Values(
        TBrokenScript{"TenthInsertFails",
                      [](auto& lines) { lines[12] = "INSERT INTO pcbtbl VALUES (10, 'x');"; }, 13,
                      false},
        TBrokenScript{"TenthInsertFailsOverAnEmptyTable",
                      [](auto& lines) { lines[12] = "INSERT INTO pcbtbl VALUES (10, 'x');"; }, 13,
                      true},
        TBrokenScript{"NoColumnCat3k20",
                      [](auto& lines) {
                        lines[0] = Without(lines[0], ", cat3k20 DECIMAL(12,2)");
                        for (size_t i = 3; i < lines.size(); ++i) {
                          lines[i] = lines[i].substr(0, lines[i].rfind(',')) + ");";
                        }
                      },
                      0, false},
        TBrokenScript{"NoRecordIndex", [](auto& lines) { lines.erase(lines.begin() + 2); }, 0,
                      true},
        TBrokenScript{"RecordNotUnique",
                      [](auto& lines) {
                        // The second insert gets record 1 in place of its own number, the text
                        // from the first comma on being kept, so two rows share a record.
                        lines[4] =
                            "INSERT INTO pcbtbl VALUES (1" + lines[4].substr(lines[4].find(','));
                      },
                      0, false},
        TBrokenScript{"NoRows", [](auto& lines) { lines.resize(3); }, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A build killed at each of its steps leaves the table missing or empty,
// never partly filled, and the next start builds it whole.
class PcbKilledBuildTest : public PcbBuildTest,
                           public ::testing::WithParamInterface<const char*> {};

// The kill comes from outside at a known step, so no cleanup code of the building process gets to
// run.
TEST_P(PcbKilledBuildTest, LeavesNoPartTableAndTheNextStartBuildsIt) {
  WriteScript(FixtureScript());
  MakeTables({"pcbtbl"});
  // Closes this process's database before the helper opens the same folder.
  Data.Close();
  tolvan::THelper other(LUMEN_HELPER_PCBBUILD_HELPER);
  ASSERT_TRUE(other.Started());
  // The answer "at <step>" means that the helper now waits inside the step callback, so the kill
  // hits that very point. The helper splits the command at blanks, so neither path may contain
  // one.
  ASSERT_EQ(other.Ask("build " + Folder + " " + Script + " " + GetParam()),
            std::string("at ") + GetParam());
  other.Kill();
  // After "dropped" the table is missing; at the earlier steps the empty one still stands. Both
  // are accepted, rows are not.
  if (PcbExists()) {
    EXPECT_EQ(Rows(), "0");
  }
  // What the killed build left is removed once it is an hour old.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    // The remains are dated two hours back instead of waiting, which puts them past the one-hour
    // limit for the build that follows.
    if (name.starts_with("pcbwork_") || name.starts_with("pcbtbl_w"))
      fs::last_write_time(entry.path(), old);
  }
  EXPECT_TRUE(BuildPcbTableFromSql());
  EXPECT_EQ(Rows(), "12");
  ExpectNoLeftovers();
}

// The folder made here is new, so it is under the hour after which a build removes such work, and
// must survive with its file.
TEST_F(PcbBuildTest, WorkOfABuildStillRunningIsLeftAlone) {
  WriteScript(FixtureScript());
  fs::create_directory(Dir.File("pcbwork_live01"));
  std::ofstream(Dir.File("pcbwork_live01/pcbtbl.dat")) << "being written";
  EXPECT_TRUE(BuildPcbTableFromSql());
  EXPECT_TRUE(fs::exists(Dir.File("pcbwork_live01/pcbtbl.dat")));
}

// Each value is both the step sent to the helper and the name of the test case.
INSTANTIATE_TEST_SUITE_P(Steps, PcbKilledBuildTest, ::testing::Values("script", "moved", "dropped"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace lumen
