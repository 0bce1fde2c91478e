/*
 * Checks that a report layout survives being saved as a template and read back, and that spoilt
 * templates are refused with the right reason. RichLayout feeds nearly all of it: the round trip
 * compares bytes and printed pages, the damage table spoils its JSON case by case, and the random
 * test edits its text. The table reaches elements by index and by name, so a change to the order,
 * names or title in RichLayout must be carried into Damages. The damage cases load through a
 * TReportComponent, the other tests through the free functions with the pipelines and hooks that
 * Names accepts.
 */
#include "reportengine/templatefile.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "reportengine/component.h"
#include "reportengine/report_fixture.h"
#include "reportengine/reporterror.h"

namespace lumen::report::testing {
namespace {

using nlohmann::json;

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on disk, which the byte comparison needs. A file that
  // cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The stream closes when the function ends, so the bytes are written out before the caller loads
  // the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A layout that uses every part of the model.
TReportLayout RichLayout() {
  TReportLayout layout = Layout("pEmp");
  layout.Paper.Orientation = TOrientation::Landscape;
  layout.BeforeGenerate = "Start";
  layout.OutlineAndSearch = true;
  TReportElement nofn = Kind(TElementKind::PageNofN, "nofn", 100);
  nofn.Align = TAlign::Right;
  nofn.Font = {"Courier New", 8, true, true};
  layout.PageHeader = Band("header", {Row(10, {Label("title", "Payroll \xC3\xA9 register", 0),
                                               Kind(TElementKind::PrintDate, "date", 50), nofn})});
  TReportElement amount = DBText("amount", "pEmp", "amount", 60, "#,0.00;-#,0.00; ");
  amount.BlankWhenZero = true;
  amount.OnGetText = "Text";
  TReportElement memo = Kind(TElementKind::Memo, "memo", 100, 50);
  memo.Text = "a memo";
  layout.Detail = Band("detail", {Row(5, {DBText("eno", "pEmp", "eno", 0), amount}, "row1"),
                                  Row(5, {memo}, "row2")});
  // A second stack next to the first, so that the stacks array is saved with more than one entry.
  layout.Detail.Stacks.push_back({{Row(5, {Label("right", "R", 200, 10)})}});
  TReportElement box = Kind(TElementKind::Box, "box", 0, 250);
  box.Height = 0;
  TReportElement rule = Kind(TElementKind::Line, "rule", 0, 250);
  rule.LineStyle = TLineStyle::Double;
  layout.Detail.Overlays = {box, rule};
  layout.Detail.BeforeGenerate = "Start";
  TReportElement sub = Kind(TElementKind::SubReport, "sub", 10);
  // Refers by name to the layout pushed into SubLayouts below; the two names must stay equal.
  sub.SubLayout = "lines";
  layout.Summary = Band("summary", {Row(5, {Calc("total", "pEmp", "amount", 60, "#,0.00"), sub})});
  TReportGroup group;
  group.Name = "grpDept";
  group.Field = "dept";
  group.NewPage = true;
  group.KeepTogether = true;
  group.Header = Band("deptHeader", {Row(5, {DBText("dept", "pEmp", "dept", 0)})});
  // The last argument is the reset group and must match group.Name, as a name that no group has is
  // refused on loading.
  TReportElement count = Calc("count", "pEmp", "", 60, "0", "grpDept");
  count.Calc = TCalcKind::Count;
  group.Footer = Band("deptFooter", {Row(5, {count})});
  layout.Groups.push_back(group);
  TReportLayout lines = Layout("pEmp");
  lines.Name = "lines";
  lines.Detail = Band("lineDetail", {Row(5, {DBText("lineEno", "pEmp", "eno", 0)})});
  layout.SubLayouts.push_back(lines);
  return layout;
}

// RichLayout's pipeline and both its hooks must be accepted here, or its round trip would be
// refused for an unknown name.
TTemplateNames Names() {
  return {[](std::string_view p) { return p == "pEmp" || p == "pPay"; },
          [](std::string_view h) { return h == "Start" || h == "Text"; }};
}

class TemplateTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // The layout names these hooks, so they are registered before it is printed. Their empty
    // bodies leave the pages to the layout and the data alone.
    Hooks.RegisterEvent("Start", [](TReportContext&) {});
    Hooks.RegisterText("Text", [](TReportContext&, std::string&) {});
  }
  std::filesystem::path File(const std::string& name) { return Dir.Path() / name; }
};

TEST_F(TemplateTest, SaveLoadSaveGivesTheSameBytesAndTheSamePages) {
  Employees(30, 10);
  TReportLayout layout = RichLayout();
  SaveTemplate(layout, File("a.rtm").string());
  TReportLayout loaded = LoadTemplate(File("a.rtm").string(), Names());
  SaveTemplate(loaded, File("b.rtm").string());
  // Equal bytes alone would miss a property that the writer leaves out, since it would be absent
  // from both files. The next check covers that by printing the layout that was never saved
  // against the loaded one.
  EXPECT_EQ(ReadFile(File("a.rtm")), ReadFile(File("b.rtm")));
  EXPECT_EQ(Run(layout, 2), Run(loaded, 2));
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A valid template as JSON, spoilt by `Spoil`.
struct TDamage {
  const char* Name;
  std::function<std::string(json&)> Spoil;  // answers the bytes to load
  // The text the reason must begin with; empty when the changed template must still load.
  const char* Reason;
};

// Elements anywhere in a template: the objects that have a "kind".
size_t ElementCount(const json& j) {
  // An object with a kind counts once, and its members are searched as well, so elements in
  // overlays, groups and sub-reports are found at whatever depth they sit.
  size_t n = j.is_object() && j.contains("kind") ? 1 : 0;
  if (j.is_structured())
    for (const auto& item : j) n += ElementCount(item);
  return n;
}

// The element "eno" of RichLayout's first detail row. It comes back by reference, so an assignment
// through it changes `j` itself.
json& FirstElement(json& j) { return j["layout"]["detail"]["stacks"][0]["rows"][0]["elements"][0]; }

std::vector<TDamage> Damages() {
  // Wraps a change to the parsed JSON as a damage that answers the new text. The change is
  // captured by copy because the result outlives this call inside the table.
  auto edit = [](std::function<void(json&)> change) {
    return [change](json& j) {
      change(j);
      return j.dump(1);
    };
  };
  // Adds a top-level key whose nested arrays bring the file to the given depth. The outer object
  // is level one, so depth 40 takes 39 opening brackets.
  auto nested = [](int depth) {
    return [depth](json& j) {
      std::string text = j.dump();
      std::string deep = std::string(size_t(depth - 1), '[') + std::string(size_t(depth - 1), ']');
      // The new key goes in just before the closing brace of the outer object; the comma operator
      // then returns the whole string.
      return text.insert(text.size() - 1, ",\"deep\":" + deep), text;
    };
  };
  // Where a limit has two cases, one sits exactly on it and must load, the other just past it and
  // must be refused. The nesting pair differs: at 40 the file is still refused, but for its
  // unknown key, which shows that the depth was accepted and that depth is checked before keys.
  return {
      {"Empty", [](json&) { return std::string(); }, "the file is empty"},
      {"Binary", [](json&) { return std::string("\x00\x01\xFF\xFE rtm", 8); }, "not a template: "},
      {"CutOff",
       [](json& j) {
         std::string t = j.dump();
         return t.substr(0, t.size() / 2);
       },
       "not a template: "},
      {"BadUtf8",
       [](json& j) {
         std::string t = j.dump();
         size_t at = t.find("Payroll");
         // 0xE9 opens a three-byte UTF-8 sequence, but the letter r follows where a continuation
         // byte must stand.
         return t.replace(at, 7, "Pay\xE9roll");
       },
       "not a template: "},
      {"NotATemplate", [](json&) { return std::string("{\"a\":1}"); }, "not a report template"},
      {"NewerVersion", edit([](json& j) { j["version"] = 2; }),
       "version 2 is newer than this program reads (1)"},
      {"UnknownTopKey", edit([](json& j) { j["script"] = "x"; }), "unknown key \"script\""},
      {"UnknownKey", edit([](json& j) { j["layout"]["detail"]["onScript"] = "x"; }),
       "layout \"test\" detail: unknown key \"onScript\""},
      {"UnknownKind", edit([](json& j) { FirstElement(j)["kind"] = "image"; }),
       "element \"eno\": unknown kind \"image\""},
      {"UnknownFont", edit([](json& j) { FirstElement(j)["font"]["name"] = "Comic Sans"; }),
       "element \"eno\": unknown font \"Comic Sans\""},
      {"UnknownPipeline", edit([](json& j) { FirstElement(j)["pipeline"] = "pNone"; }),
       "element \"eno\": unknown pipeline \"pNone\""},
      {"UnknownHook", edit([](json& j) { FirstElement(j)["onGetText"] = "RunScript"; }),
       "element \"eno\": unknown hook \"RunScript\""},
      {"DuplicateName", edit([](json& j) { FirstElement(j)["name"] = "amount"; }),
       "two elements named \"amount\""},
      {"OffThePage", edit([](json& j) { FirstElement(j)["left"] = 250000; }),
       "element \"eno\" lies off the page"},
      {"SubReportInItself", edit([](json& j) {
         json sub = j["layout"]["summary"]["stacks"][0]["rows"][0]["elements"][1];
         // With a new name the duplicate-name check cannot be what refuses the file. The copy
         // still points at "lines" and is put into "lines" itself, which closes the loop.
         sub["name"] = "again";
         j["layout"]["subReports"][0]["detail"]["stacks"][0]["rows"][0]["elements"].push_back(sub);
       }),
       "element \"again\": sub-report \"lines\" inside itself"},
      {"UnknownResetGroup", edit([](json& j) {
         j["layout"]["groups"][0]["footer"]["stacks"][0]["rows"][0]["elements"][0]["resetGroup"] =
             "grpNone";
       }),
       "element \"count\": no group named \"grpNone\""},
      {"MaskTooFine", edit([](json& j) { FirstElement(j)["mask"] = "#,0.00000"; }),
       "element \"eno\": mask has more than four decimals"},
      {"MaskOfFourSections", edit([](json& j) { FirstElement(j)["mask"] = "0;0;0;0"; }),
       "element \"eno\": mask has more than three sections"},
      {"DateMaskKept", edit([](json& j) { FirstElement(j)["mask"] = "dd/mm/yyyy"; }), ""},
      {"WrongType", edit([](json& j) { FirstElement(j)["left"] = "10"; }),
       "element \"eno\": \"left\" is not a whole number"},
      {"NegativeLength", edit([](json& j) { FirstElement(j)["top"] = -1; }),
       "element \"eno\": \"top\" is outside 0..2000000"},
      {"TextAtLimit", edit([](json& j) { FirstElement(j)["text"] = std::string(4096, 'x'); }), ""},
      {"TextPastLimit", edit([](json& j) { FirstElement(j)["text"] = std::string(4097, 'x'); }),
       "element \"eno\": \"text\" is longer than 4096 bytes"},
      {"NameAtLimit", edit([](json& j) { FirstElement(j)["name"] = std::string(64, 'n'); }), ""},
      {"NamePastLimit", edit([](json& j) { FirstElement(j)["name"] = std::string(65, 'n'); }),
       "band \"detail\" row element: \"name\" is longer than 64 bytes"},
      {"FontSizeAtLimit", edit([](json& j) { FirstElement(j)["font"]["size"] = 200; }), ""},
      {"FontSizePastLimit", edit([](json& j) { FirstElement(j)["font"]["size"] = 201; }),
       "element \"eno\" font: \"size\" is outside 1..200"},
      {"PaperAtLimit", edit([](json& j) { j["layout"]["paper"]["height"] = 2000000; }), ""},
      {"PaperPastLimit", edit([](json& j) { j["layout"]["paper"]["height"] = 2000001; }),
       "layout \"test\" paper: \"height\" is outside 10000..2000000"},
      {"GroupsAtLimit", edit([](json& j) {
         // One group is there already, so 15 copies make 16.
         for (int i = 1; i < 16; ++i) {
           json g = j["layout"]["groups"][0];
           g["name"] = "g" + std::to_string(i);
           // Copied rows would repeat the element names "dept" and "count", and duplicate names
           // are refused, so the copies carry no rows.
           g["header"]["stacks"] = json::array();
           g["footer"]["stacks"] = json::array();
           j["layout"]["groups"].push_back(g);
         }
       }),
       ""},
      {"GroupsPastLimit", edit([](json& j) {
         // Sixteen copies make 17 groups. They keep their elements, so names repeat too; the
         // expected reason shows that the group count is checked first.
         for (int i = 1; i < 17; ++i) {
           json g = j["layout"]["groups"][0];
           g["name"] = "g" + std::to_string(i);
           j["layout"]["groups"].push_back(g);
         }
       }),
       "layout \"test\": more than 16 groups"},
      {"ElementsAtLimit", edit([](json& j) {
         json one = FirstElement(j);
         json& list = j["layout"]["detail"]["stacks"][0]["rows"][0]["elements"];
         // Elements elsewhere in the template count towards the limit too. With 12 of them, for
         // example, this list may grow to 4988.
         size_t others = ElementCount(j) - list.size();
         for (size_t i = 0; list.size() + others < 5000; ++i) {
           // Each copy needs its own name, or the file would be refused for a duplicate.
           one["name"] = "e" + std::to_string(i);
           list.push_back(one);
         }
       }),
       ""},
      {"ElementsPastLimit", edit([](json& j) {
         json one = FirstElement(j);
         json& list = j["layout"]["detail"]["stacks"][0]["rows"][0]["elements"];
         size_t others = ElementCount(j) - list.size();
         // Stops one past the limit, when this list and the other elements make 5001.
         for (size_t i = 0; list.size() + others < 5001; ++i) {
           one["name"] = "e" + std::to_string(i);
           list.push_back(one);
         }
       }),
       "more than 5000 elements"},
      {"DepthAtLimit", nested(40), "unknown key \"deep\""},
      {"DepthPastLimit", nested(41), "nested deeper than 40"},
      {"SizePastLimit",
       [](json& j) {
         std::string t = j.dump();
         // Spaces before the last brace leave the JSON valid, so the size is the one thing wrong
         // with it.
         return t.insert(t.size() - 1, std::string(4 * 1024 * 1024, ' '));
       },
       "the file is larger than 4194304 bytes"},
  };
}

class TemplateDamageTest : public TemplateTest, public ::testing::WithParamInterface<TDamage> {};

TEST_P(TemplateDamageTest, IsRefusedNamingFileAndReasonAndTheLayoutIsKept) {
  json j = json::parse(TemplateText(RichLayout()));
  std::string path = File("damaged.rtm").string();
  WriteFile(path, GetParam().Spoil(j));
  // The component starts with a layout of its own, so the checks after a refusal can look for that
  // layout still in place.
  TReportComponent component("ppTest", RichLayout(), "", Pipelines, Hooks);
  // The layout names pEmp, so the name is added before the load. A null entry will do because
  // nothing is printed here.
  Pipelines.Add("pEmp", nullptr);
  try {
    component.LoadTemplate(path);
    // Reached only when the load raised nothing, which is right just for the cases with an empty
    // reason.
    EXPECT_STREQ(GetParam().Reason, "") << "loaded";
  } catch (const TReportError& error) {
    std::string expected = "Report file " + path + " cannot be used: " + GetParam().Reason;
    // Only the beginning is compared, so "not a template: " may be followed by whatever details
    // the error adds.
    EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected);
    // An empty reason matches the beginning of any refusal in the check above, so a case that
    // should have loaded is caught here.
    EXPECT_STRNE(GetParam().Reason, "") << error.what();
    EXPECT_EQ(component.Layout().PageHeader.Stacks[0].Rows[0].Elements[0].Text,
              "Payroll \xC3\xA9 register");
    EXPECT_EQ(component.TemplateFile(), "");
  }
}

// The damage names become part of the test names, so they must be unique and hold only characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Damages, TemplateDamageTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TemplateTest, AMissingFileIsRefused) {
  std::string path = File("none.rtm").string();
  try {
    LoadTemplate(path, Names());
    ADD_FAILURE() << "loaded";
  } catch (const TReportError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Report file " + path + " cannot be used: it cannot be read");
  }
}

TEST_F(TemplateTest, SeededRandomMutationsAreRefusedOrLoadedNeverWorse) {
  std::string valid = TemplateText(RichLayout());
  // The fixed seed repeats the same edits on each run of a build, so a failing round can be
  // reproduced.
  std::mt19937 random(20261213);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = valid;
    int edits = 1 + int(random() % 4);
    // Erasing could leave no bytes, and the remainder by a size of zero below would be undefined.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = char(random() % 256); break;
        case 1: bytes.erase(at, 1 + random() % 16); break;
        // Copies 1 to 32 bytes of the text to another place, which can repeat keys or unbalance
        // brackets while still looking like template text.
        case 2: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 32)); break;
        case 3: bytes.insert(at, 1, "{}[]\",:0-e"[random() % 10]); break;
      }
    }
    try {
      // Only TReportError counts as a refusal. Any other exception leaves the loop and fails the
      // test.
      ParseTemplate(bytes, Names());
    } catch (const TReportError&) {
      ++refused;
    }
  }
  // Some edits, such as a changed letter inside a text, may leave a valid template, so not all 400
  // rounds need to be refused. The bound catches a parser that starts letting most damage through.
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace lumen::report::testing
