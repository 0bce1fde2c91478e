/*
 * Tests template lookup, loading and start-up writing against real files. Each test gets its own
 * temporary folder, one registered pipeline and a recorder in place of the message display, all
 * set up and removed by the fixture. Layouts are told apart by name: "builtin" is what a component
 * starts with, "saved" is what a good file on disk holds, so the name after a load shows whether
 * the layout was replaced. Write failures are forced through the fault switches in the storage
 * engine.
 */
#include "reports/reporttemplates.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/feedback.h"
#include "engine/storage/filefaults.h"
#include "reportengine/report_fixture.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace report;
using namespace report::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The one header band matters: without it the layout would count as empty and
// WriteMissingTemplates would skip it. The pipeline is the one SetUp registers, so a saved copy
// can be loaded again.
TReportLayout NamedLayout(const std::string& name) {
  TReportLayout layout = Layout("pEmp");
  layout.Name = name;
  layout.PageHeader = Band("header", {Row(10, {Label("title", "Salary list", 0)})});
  return layout;
}

class ReportTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGuiApplication();
    std::string pattern = ::testing::TempDir() + "reptemplXXXXXX";
    // mkdtemp replaces the X characters inside `pattern` itself, so Folder can be set only after
    // the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    Pipelines.Add("pEmp", nullptr);
    auto recording = std::make_unique<TRecordingFeedback>();
    // The plain pointer has to be taken before the move below empties `recording`.
    Shown = recording.get();
    SetFeedback(std::move(recording));
  }
  void TearDown() override {
    SetFeedback(nullptr);
    // Faults are global to the process; without this a test that stops early would pass its fault
    // on to the next one.
    tolvan::TFileFaults::Reset();
    fs::remove_all(Folder);
  }
  // Components differ only in their template file; name and starting layout are the same for each.
  std::unique_ptr<TReportComponent> Component(const std::string& templateFile) {
    return std::make_unique<TReportComponent>("ppPaylst", NamedLayout("builtin"), templateFile,
                                              Pipelines, Hooks);
  }
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder))
      names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order. Names with a leading dot are listed too, so a
    // temporary file left behind would make a comparison fail.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Folder;
  TReportPipelines Pipelines;
  TReportHooks Hooks;
  TRecordingFeedback* Shown = nullptr;
};

// One row of the load table: what lies on disk, how the load is called, and the answer, message
// and layout expected from it.
struct TLoadCase {
  const char* Name;
  const char* OnDisk;    // file written into the folder ("x/" a folder), "" for none
  const char* Contents;  // nullptr: a good template
  const char* FileName;  // as the caller passes it; "@" stands for the folder
  bool Load;
  bool Answer;
  const char* Message;  // start of the message shown, "@" for the folder; "" for none
  const char* LayoutAfter;
};

// An empty string and nullptr differ in Contents: "" writes a file of no bytes, while nullptr
// saves a valid template. The rows that pass false for Load expect true and no message even when
// the file is missing or damaged, since nothing is read then.
const TLoadCase LoadCases[] = {
    {"FoundInAnyCase", "reppayls.rtm", nullptr, "REPPAYLS.RTM", true, true, "", "saved"},
    {"FolderWithBackslash", "repPayls.rtm", nullptr, "@\\REPPAYLS.RTM", true, true, "", "saved"},
    {"Missing", "", nullptr, "REPPAYLS.RTM", true, false,
     "3 0 Report file @/REPPAYLS.RTM not found", "builtin"},
    {"MissingNotLoaded", "", nullptr, "REPPAYLS.RTM", false, true, "", "builtin"},
    {"DamagedNotLoaded", "repPayls.rtm", "", "REPPAYLS.RTM", false, true, "", "builtin"},
    {"Empty", "repPayls.rtm", "", "REPPAYLS.RTM", true, false,
     "3 0 Report file @/REPPAYLS.RTM cannot be used: ", "builtin"},
    {"NotJson", "repPayls.rtm", "PK\x03\x04 not a template", "REPPAYLS.RTM", true, false,
     "3 0 Report file @/REPPAYLS.RTM cannot be used: ", "builtin"},
    {"UnknownPipeline", "repPayls.rtm", R"({"format":"lumen-report-template","version":1,
     "layout":{"name":"x","pipeline":"pNone"}})",
     "REPPAYLS.RTM", true, false, "3 0 Report file @/REPPAYLS.RTM cannot be used: ", "builtin"},
    {"AFolderIsNoFile", "RepPayls.rtm/", nullptr, "REPPAYLS.RTM", true, false,
     "3 0 Report file @/REPPAYLS.RTM not found", "builtin"},
};

// Replaces the first "@" only; text without one comes back unchanged, so plain file names pass
// through.
std::string WithFolder(std::string text, const std::string& folder) {
  if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder);
  return text;
}

class LoadReportTemplateTest : public ReportTemplatesTest,
                               public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(LoadReportTemplateTest, LoadsOrRefusesKeepingTheLayout) {
  const TLoadCase& c = GetParam();
  std::string onDisk = c.OnDisk;
  // A trailing slash in OnDisk asks for a folder of that name, to show that a folder is not taken
  // for a template.
  bool folderOnDisk = onDisk.ends_with('/');
  if (!onDisk.empty()) {
    fs::path file = fs::path(Folder) / onDisk;
    if (folderOnDisk)
      fs::create_directory(file);
    else if (c.Contents)
      WriteFile(file, c.Contents);
    else
      SaveTemplate(NamedLayout("saved"), file.string());
  }
  auto report = Component("repPayls.rtm");
  EXPECT_EQ(LoadReportTemplate(*report, WithFolder(c.FileName, Folder), c.Load, Folder), c.Answer);
  EXPECT_EQ(report->Layout().Name, c.LayoutAfter);
  std::vector<std::string> messages = Shown->Texts("message");
  if (*c.Message) {
    // A fatal check, because messages[0] is read next and must exist.
    ASSERT_EQ(messages.size(), 1u);
    std::string start = WithFolder(c.Message, Folder);
    EXPECT_THAT(messages[0], StartsWith(start));
    // Rows ending in ": " leave the reason open, so the test asks only that some text follows.
    if (start.ends_with(": ")) {
      EXPECT_GT(messages[0].size(), start.size()) << "a reason follows";
    }
  } else {
    EXPECT_THAT(messages, IsEmpty());
  }
  // The template file is set whether or not it loads: the real file when
  // there is one.
  std::string expected = onDisk.empty() || folderOnDisk ? Folder + "/REPPAYLS.RTM"
                                                        : (fs::path(Folder) / onDisk).string();
  // With reppayls.rtm on disk and REPPAYLS.RTM asked for, the report must point at reppayls.rtm;
  // with no usable file it keeps the name as asked.
  EXPECT_EQ(report->TemplateFile(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadReportTemplateTest, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Any slash, also one made from a backslash, keeps the name out of the data folder:
// "C:\PAY\repEa2.rtm" only has its separators changed.
TEST_F(ReportTemplatesTest, ANameWithoutFolderLiesInTheDataFolder) {
  EXPECT_EQ(ReportTemplatePath("/data", "repEa2.rtm"), "/data/repEa2.rtm");
  EXPECT_EQ(ReportTemplatePath("/data", "C:\\PAY\\repEa2.rtm"), "C:/PAY/repEa2.rtm");
  EXPECT_EQ(ReportTemplatePath("/data", "/x/repEa2.rtm"), "/x/repEa2.rtm");
}

TEST_F(ReportTemplatesTest, TheExactNameWinsThenTheFirstInNameOrder) {
  // Capitals sort before small letters in byte order, so "reppayls.rtm", which has no exact match,
  // finds REPPAYLS.RTM first. The .bak file and the wanted name "reppayls.rt" show that a longer
  // or shorter name does not match.
  for (const char* name : {"repPayls.rtm", "REPPAYLS.RTM", "RepPayls.rtm", "repPayls.rtm.bak"})
    WriteFile(fs::path(Folder) / name, name);
  // A folder whose name matches in another case must still give "".
  fs::create_directory(fs::path(Folder) / "REPEMPLS.RTM");
  struct TCase {
    const char* Wanted;
    const char* Found;  // "" for none
  } cases[] = {{"repPayls.rtm", "repPayls.rtm"},
               {"RepPayls.rtm", "RepPayls.rtm"},
               {"reppayls.rtm", "REPPAYLS.RTM"},
               {"reppayls.rt", ""},
               {"repEmpls.rtm", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wanted);
    std::string found = FindFileAnyCase(Folder + "/" + c.Wanted);
    EXPECT_EQ(found, *c.Found ? Folder + "/" + c.Found : "");
  }
  // A folder that does not exist gives no match and no exception.
  EXPECT_EQ(FindFileAnyCase(Folder + "/absent/x.rtm"), "");
}

TEST_F(ReportTemplatesTest, WritesOnlyTheMissingTemplatesAndKeepsExistingOnes) {
  WriteFile(fs::path(Folder) / "REPPAYLS.RTM", "kept as it is");
  auto paylst = Component("repPayls.rtm");
  // The old folder in this template name must be dropped, so the file is expected directly in
  // Folder.
  auto emplist = Component("C:\\old\\repEmpls.rtm");
  emplist->SetLayout(NamedLayout("employees"));
  EXPECT_THAT(WriteMissingTemplates(Folder, {paylst.get(), emplist.get()}), IsEmpty());
  EXPECT_THAT(FolderFiles(), ElementsAre("REPPAYLS.RTM", "repEmpls.rtm"));
  EXPECT_EQ(ReadFile(fs::path(Folder) / "REPPAYLS.RTM"), "kept as it is");
  EXPECT_EQ(ReadFile(fs::path(Folder) / "repEmpls.rtm"), TemplateText(emplist->Layout()));
  // What was written loads back as the same layout.
  auto reloaded = Component("repEmpls.rtm");
  EXPECT_TRUE(LoadReportTemplate(*reloaded, "repEmpls.rtm", true, Folder));
  EXPECT_EQ(reloaded->Layout().Name, "employees");
  // A second start-up writes nothing again.
  EXPECT_THAT(WriteMissingTemplates(Folder, {paylst.get(), emplist.get()}), IsEmpty());
  // The file's contents are not a valid template, yet they stay: for writing, only the presence of
  // the name counts.
  EXPECT_EQ(ReadFile(fs::path(Folder) / "REPPAYLS.RTM"), "kept as it is");
}

// Fails each of the three steps of a write in turn: writing, flushing and putting the file in
// place.
TEST_F(ReportTemplatesTest, AFailedWriteLeavesNoFileAndTheOthersAreWritten) {
  for (tolvan::TFileOp op :
       {tolvan::TFileOp::Write, tolvan::TFileOp::Flush, tolvan::TFileOp::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    // Each round starts with an empty folder, since repEmpls.rtm from the round before would no
    // longer be missing.
    fs::remove_all(Folder);
    fs::create_directory(Folder);
    auto first = Component("repPayls.rtm");
    auto second = Component("repEmpls.rtm");
    // The first operation of this kind belongs to the first component, so repPayls.rtm fails and
    // repEmpls.rtm goes through.
    tolvan::TFileFaults::FailNth(op, 1);
    std::vector<std::string> failures = WriteMissingTemplates(Folder, {first.get(), second.get()});
    tolvan::TFileFaults::Reset();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0],
                StartsWith("Report file " + Folder + "/repPayls.rtm could not be written: "));
    // The exact list also proves that the failed write removed its temporary file.
    EXPECT_THAT(FolderFiles(), ElementsAre("repEmpls.rtm"));
  }
}

// The folder is absent, so the search finds nothing and the temporary file cannot be opened. The
// result is one failure text, and the folder is not created.
TEST_F(ReportTemplatesTest, AnUnwritableFolderIsReportedNotRaised) {
  auto report = Component("repPayls.rtm");
  std::vector<std::string> failures = WriteMissingTemplates(Folder + "/absent", {report.get()});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0],
              StartsWith("Report file " + Folder + "/absent/repPayls.rtm could not be written: "));
}

}  // namespace
}  // namespace lumen
