// The fixture of the report engine tests: real engine tables in a scratch
// database, data sources and pipelines over them, small layout builders, the
// offscreen Qt application the font metrics need, and reading the pages back
// as lines of text. Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "reportengine/generator.h"
#include "reportengine/hooks.h"
#include "reportengine/layout.h"
#include "reportengine/pipeline.h"

extern char** environ;

namespace lumen::report::testing {

inline void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "reportengine_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);  // lives for the process
  (void)app;
}

// Runs a program by argument vector; answers its exit code and output.
struct TProgramRun {
  int Exit = -1;
  std::string Output;
};
inline TProgramRun RunProgram(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  TProgramRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.Output.append(buffer, size_t(n));
  close(out[0]);
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// ---- layout builders (lengths in millimetres) ----

constexpr int32_t Mm(double mm) { return static_cast<int32_t>(mm * 1000 + (mm < 0 ? -0.5 : 0.5)); }

inline TReportElement Label(const std::string& name, const std::string& text, double left,
                            double width = 40) {
  TReportElement e;
  e.Name = name;
  e.Kind = TElementKind::Label;
  e.Text = text;
  e.Left = Mm(left);
  e.Width = Mm(width);
  e.Height = Mm(5);
  return e;
}

inline TReportElement Kind(TElementKind kind, const std::string& name, double left,
                           double width = 40) {
  TReportElement e = Label(name, "", left, width);
  e.Kind = kind;
  return e;
}

inline TReportElement DBText(const std::string& name, const std::string& pipeline,
                             const std::string& field, double left, const std::string& mask = "") {
  TReportElement e = Kind(TElementKind::DBText, name, left);
  e.Pipeline = pipeline;
  e.Field = field;
  e.Mask = mask;
  return e;
}

inline TReportElement Calc(const std::string& name, const std::string& pipeline,
                           const std::string& field, double left, const std::string& mask,
                           const std::string& resetGroup = "") {
  TReportElement e = DBText(name, pipeline, field, left, mask);
  e.Kind = TElementKind::DBCalc;
  e.ResetGroup = resetGroup;
  return e;
}

inline TReportRow Row(double height, std::vector<TReportElement> elements,
                      const std::string& name = "") {
  return TReportRow{name, Mm(height), true, std::move(elements)};
}

// A band of one stack of rows.
inline TReportBand Band(const std::string& name, std::vector<TReportRow> rows) {
  TReportBand band;
  band.Name = name;
  band.Stacks.push_back(TReportStack{std::move(rows)});
  return band;
}

// Letter paper, margins 10 mm: the body is 259.4 mm high.
inline TReportLayout Layout(const std::string& pipeline) {
  TReportLayout layout;
  layout.Name = "test";
  layout.Pipeline = pipeline;
  layout.Paper.MarginLeft = layout.Paper.MarginTop = Mm(10);
  layout.Paper.MarginRight = layout.Paper.MarginBottom = Mm(10);
  return layout;
}

// Page header "Date: 13/12/2026" and "Page: n" (10 mm), detail rows of
// 5 mm: 49 rows fill the 249.4 mm under the header.
inline TReportLayout ListLayout() {
  TReportLayout layout = Layout("pEmp");
  TReportElement page = Kind(TElementKind::PageNumber, "pageNo", 120, 20);
  page.Text = "Page: ";
  layout.PageHeader =
      Band("header", {Row(10, {Label("lblDate", "Date:", 0, 12),
                               Kind(TElementKind::PrintDate, "date", 12, 30), page})});
  layout.Detail = Band("detail", {Row(5, {DBText("eno", "pEmp", "eno", 0),
                                          DBText("amount", "pEmp", "amount", 60, "#,0.00")})});
  return layout;
}

// The texts of a page as lines: texts of one band row (same band, same top)
// joined by " " in order of their left edge.
inline std::vector<std::string> PageLines(const TReportPage& page) {
  std::map<std::pair<int32_t, int>, std::vector<const TPageText*>> rows;
  for (const auto& t : page.Texts) rows[{t.Top, t.Band}].push_back(&t);
  std::vector<std::string> lines;
  for (auto& [key, texts] : rows) {
    std::stable_sort(texts.begin(), texts.end(),
                     [](const TPageText* a, const TPageText* b) { return a->Left < b->Left; });
    std::string line;
    for (const TPageText* t : texts) {
      if (t->Text.empty()) continue;
      line += (line.empty() ? "" : " ") + t->Text;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::vector<std::string>> DocumentLines(const TReportDocument& doc) {
  std::vector<std::vector<std::string>> pages;
  for (const auto& page : doc.Pages) pages.push_back(PageLines(page));
  return pages;
}

inline const TPageText* FindText(const TReportPage& page, const std::string& element) {
  for (const auto& t : page.Texts)
    if (t.Element == element) return &t;
  return nullptr;
}

// Employees with a department, an amount (two decimals) and a joining date,
// in the scratch database; "dtsEmp" is the pipeline "pEmp" over it.
class ReportTest : public tolvan::TableComponentTest {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }

 public:
  struct TEmp {
    std::string Eno, Name, Dept;
    double Amount;
    bool NullAmount = false;
  };

 protected:
  tolvan::TTOLVANTable& EmpTable(const std::vector<TEmp>& rows) {
    tolvan::TTOLVANTable& emp = Table("emp");
    emp.FieldDefs().Add("eno", tolvan::ftString, 10, true);
    emp.FieldDefs().Add("name", tolvan::ftString, 30, false);
    emp.FieldDefs().Add("dept", tolvan::ftString, 10, false);
    emp.FieldDefs().Add("amount", tolvan::ftBCD, 2, false);
    emp.FieldDefs().Add("joined", tolvan::ftDate, 0, false);
    emp.IndexDefs().Add("", "eno", tolvan::ixPrimary | tolvan::ixUnique, "", tolvan::icNone);
    emp.CreateTable();
    emp.Open();
    double joined = 0;
    tolvan::TryEncodeDate(2026, 3, 9, joined);
    for (const TEmp& r : rows) {
      emp.Append();
      emp.FieldByName("eno")->SetAsString(r.Eno);
      emp.FieldByName("name")->SetAsString(r.Name);
      emp.FieldByName("dept")->SetAsString(r.Dept);
      if (!r.NullAmount) emp.FieldByName("amount")->SetAsFloat(r.Amount);
      emp.FieldByName("joined")->SetAsDateTime(joined);
      emp.Post();
    }
    EmpSource.SetDataSet(&emp);
    Pipelines.Add("pEmp", &EmpSource);
    return emp;
  }

  // `count` employees E0001.. in departments of `perDept` each (D01, D02, ..).
  tolvan::TTOLVANTable& Employees(int count, int perDept = 1000000, double amount = 0.10) {
    std::vector<TEmp> rows;
    for (int i = 1; i <= count; ++i) {
      char eno[16], dept[16];
      std::snprintf(eno, sizeof eno, "E%04d", i);
      std::snprintf(dept, sizeof dept, "D%02d", (i - 1) / perDept + 1);
      rows.push_back({eno, "Name " + std::to_string(i), dept, amount});
    }
    return EmpTable(rows);
  }

  TReportDocument Run(const TReportLayout& layout, int passes = 1) {
    TGenerateOptions options;
    options.Passes = passes;
    tolvan::TryEncodeDate(2026, 12, 13, options.PrintDate);
    return Generate(layout, Pipelines, Hooks, options);
  }

  tolvan::TDataSource EmpSource;
  TReportPipelines Pipelines;
  TReportHooks Hooks;
};

}  // namespace lumen::report::testing
