// Hooks: C++ functions that layouts name (GetText, OnPrint, BeforeGenerate,
// BeforePrint, AfterPrint, preview created). Layouts and templates hold only
// the names; the program registers the functions, so a template carries data
// and never code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/base/currency.h"
#include "engine/datasets/field.h"
#include "reportengine/layout.h"

namespace lumen::report {

// What a hook sees while the report generates.
class TReportContext {
 public:
  virtual ~TReportContext() = default;
  // Elements, bands and groups of the report by name; nullptr when the
  // layout has none of that name (a replaced layout may lack one).
  virtual TReportElement* Element(std::string_view name) = 0;
  virtual TReportBand* Band(std::string_view name) = 0;
  virtual TReportGroup* Group(std::string_view name) = 0;
  // The element whose hook runs; nullptr for band and report hooks.
  virtual TReportElement* Self() = 0;
  // A field of a pipeline at its current row; nullptr when either is missing.
  virtual tolvan::TField* Field(std::string_view pipeline, std::string_view field) = 0;
  // The field's text made UTF-8; empty when missing or NULL.
  virtual std::string FieldText(std::string_view pipeline, std::string_view field) = 0;
  // The value a DBCalc element holds now (zero when there is no such element).
  virtual tolvan::Currency CalcValue(std::string_view element) = 0;
  virtual int PageNo() const = 0;
  virtual int PageCount() const = 0;  // 0 while unknown (first pass)
  virtual int Pass() const = 0;       // 1-based
};

using TTextHook = std::function<void(TReportContext&, std::string& text)>;
using TEventHook = std::function<void(TReportContext&)>;

class TReportHooks {
 public:
  void RegisterText(const std::string& name, TTextHook hook) { Text_[name] = std::move(hook); }
  void RegisterEvent(const std::string& name, TEventHook hook) { Event_[name] = std::move(hook); }
  const TTextHook* FindText(std::string_view name) const;
  const TEventHook* FindEvent(std::string_view name) const;
  bool Has(std::string_view name) const { return FindText(name) || FindEvent(name); }

 private:
  std::map<std::string, TTextHook, std::less<>> Text_;
  std::map<std::string, TEventHook, std::less<>> Event_;
};

}  // namespace lumen::report
