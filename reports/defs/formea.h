// Form EA (Tag 800040), the yearly statement of remuneration each employee
// is handed: the report unit, and its data step as a plain class.
//
// The data step gathers one row per employee paid in the year (pay rows of
// the year's months, open or archived) into the first work table: the
// year's pay, bonus and deductions; the year's benefits in kind summed over
// the monthly benefits rows (their texts from the latest month that has
// them, the gratuity period from the earliest start to the latest end); the
// TP1 reliefs, the TP1 zakat and the tax-exempt amounts of the year; and a
// serial number in three groups, each in name order: (i) joined before the
// year and not left by its end, (ii) joined in the year (or later) and not
// left by its end, (iii) left by its end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/sql/tolvanquery.h"
#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition FormEaReport();

// Which forms print: every form, or one serial group.
enum class TEaCategory { All = 0, JoinedBefore = 1, JoinedDuring = 2, Left = 3 };

struct TFormEaCriteria {
  int32_t Year = 0;
  TEaCategory Category = TEaCategory::All;
  int32_t Cutoff = 0;                  // least gross pay of the year, whole ringgit
  std::string StartNumber, EndNumber;  // employee numbers; empty: the open range
};

// The work tables of the data step, in the data folder "MyData" names.
struct TFormEaTables {
  std::string
      Folder;  // the database of the work tables (the data folder, or the server's data database)
  std::string First;   // the forms: one row per employee
  std::string Second;  // each intermediate result
};

class TFormEaData {
 public:
  TFormEaData(TFormEaCriteria criteria, TFormEaTables tables)
      : Criteria_(std::move(criteria)), Tables_(std::move(tables)) {}

  // Fills the first work table and opens `main` on the forms the criteria
  // select, in name order. Status texts go through the feedback.
  void Gather(tolvan::TTOLVANQuery& main) const;

 private:
  void GatherPay() const;
  void GatherTp1() const;
  void GatherBenefits() const;
  void Number() const;
  void Select(tolvan::TTOLVANQuery& main) const;

  TFormEaCriteria Criteria_;
  TFormEaTables Tables_;
};

}  // namespace lumen
