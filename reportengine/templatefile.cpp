/*
 * Turns report layouts into JSON text and back. Writing walks the layout recursively and wraps the
 * result with a format marker and a version. Reading goes from a size-limited file through the
 * JSON parser and the wrapper checks to one TReader, which builds the layout and throws
 * TReportError at the first fault. The word tables for enums serve both directions. TReader keeps
 * the room on the page, the current layout and the names seen so far between calls, so sub-reports
 * must be read before the bands that refer to them.
 */
#include "reportengine/templatefile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/base/formatmask.h"
#include "reportengine/fonts.h"
#include "reportengine/reporterror.h"
#include "reportengine/safefile.h"
#include "reportengine/textformat.h"

namespace lumen::report {

namespace {

using nlohmann::json;

// Written by TemplateText and compared by ParseTemplate, so a changed value makes every template
// saved before it unreadable.
constexpr const char* FormatName = "lumen-report-template";

// Ties the word stored in a file to its enum value. NameOf searches a table by value and
// TReader::Enum by word, so a new enum value needs its entry here to survive a save and load.
template <typename E>
struct TNamedValue {
  const char* Name;
  E Value;
};

constexpr TNamedValue<TElementKind> Kinds[] = {{"label", TElementKind::Label},
                                               {"dbText", TElementKind::DBText},
                                               {"variable", TElementKind::Variable},
                                               {"printDate", TElementKind::PrintDate},
                                               {"pageNumber", TElementKind::PageNumber},
                                               {"pageCount", TElementKind::PageCount},
                                               {"pageNofN", TElementKind::PageNofN},
                                               {"dbCalc", TElementKind::DBCalc},
                                               {"memo", TElementKind::Memo},
                                               {"line", TElementKind::Line},
                                               {"box", TElementKind::Box},
                                               {"subReport", TElementKind::SubReport}};
constexpr TNamedValue<TAlign> Aligns[] = {
    {"left", TAlign::Left}, {"center", TAlign::Center}, {"right", TAlign::Right}};
constexpr TNamedValue<TCalcKind> Calcs[] = {{"sum", TCalcKind::Sum}, {"count", TCalcKind::Count}};
constexpr TNamedValue<TLineStyle> LineStyles[] = {{"single", TLineStyle::Single},
                                                  {"double", TLineStyle::Double}};
constexpr TNamedValue<TOrientation> Orientations[] = {{"portrait", TOrientation::Portrait},
                                                      {"landscape", TOrientation::Landscape}};

// The array is taken by reference so that its size N is deduced. A value without an entry is
// written as the first word of the table, not reported.
template <typename E, size_t N>
const char* NameOf(const TNamedValue<E> (&table)[N], E value) {
  for (const auto& entry : table)
    if (entry.Value == value) return entry.Name;
  return table[0].Name;
}

// ---- writing ----

json FontJson(const TReportFont& f) {
  return {{"name", f.Name}, {"size", f.Size}, {"bold", f.Bold}, {"italic", f.Italic}};
}

// The keys here must match the list that TReader::Element passes to Keys: a key added only here
// makes saved templates fail to load as having an unknown key.
json ElementJson(const TReportElement& e) {
  return {{"name", e.Name},
          {"kind", NameOf(Kinds, e.Kind)},
          {"left", e.Left},
          {"top", e.Top},
          {"width", e.Width},
          {"height", e.Height},
          {"visible", e.Visible},
          {"text", e.Text},
          {"font", FontJson(e.Font)},
          {"align", NameOf(Aligns, e.Align)},
          {"pipeline", e.Pipeline},
          {"field", e.Field},
          {"mask", e.Mask},
          {"blankWhenZero", e.BlankWhenZero},
          {"calc", NameOf(Calcs, e.Calc)},
          {"resetGroup", e.ResetGroup},
          {"lineStyle", NameOf(LineStyles, e.LineStyle)},
          {"vertical", e.Vertical},
          {"subReport", e.SubLayout},
          {"onGetText", e.OnGetText},
          {"onPrint", e.OnPrint}};
}

// A band holds elements in two places: nested as stacks, rows and elements, and directly in its
// overlays. Both go through ElementJson, so they look the same in the file.
json BandJson(const TReportBand& b) {
  json stacks = json::array();
  for (const auto& stack : b.Stacks) {
    json rows = json::array();
    for (const auto& row : stack.Rows) {
      json elements = json::array();
      for (const auto& e : row.Elements) elements.push_back(ElementJson(e));
      rows.push_back({{"name", row.Name},
                      {"height", row.Height},
                      {"visible", row.Visible},
                      {"elements", elements}});
    }
    // The doubled braces make an object with one key; a single pair would be stored as a two-item
    // list, which the reader refuses.
    stacks.push_back({{"rows", rows}});
  }
  json overlays = json::array();
  for (const auto& e : b.Overlays) overlays.push_back(ElementJson(e));
  return {{"name", b.Name},
          {"visible", b.Visible},
          {"height", b.Height},
          {"stacks", stacks},
          {"overlays", overlays},
          {"beforeGenerate", b.BeforeGenerate},
          {"beforePrint", b.BeforePrint},
          {"afterPrint", b.AfterPrint}};
}

// Calls itself for each sub-layout, so a sub-report is stored in the same shape as the outer
// layout. The JSON library sorts object keys, so the order of the entries here does not affect the
// saved text.
json LayoutJson(const TReportLayout& l) {
  json groups = json::array();
  for (const auto& g : l.Groups)
    groups.push_back({{"name", g.Name},
                      {"pipeline", g.Pipeline},
                      {"field", g.Field},
                      {"newPage", g.NewPage},
                      {"keepTogether", g.KeepTogether},
                      {"header", BandJson(g.Header)},
                      {"footer", BandJson(g.Footer)}});
  json subs = json::array();
  for (const auto& sub : l.SubLayouts) subs.push_back(LayoutJson(sub));
  const TPaper& p = l.Paper;
  return {{"name", l.Name},
          {"paper",
           {{"width", p.Width},
            {"height", p.Height},
            {"orientation", NameOf(Orientations, p.Orientation)},
            {"marginLeft", p.MarginLeft},
            {"marginTop", p.MarginTop},
            {"marginRight", p.MarginRight},
            {"marginBottom", p.MarginBottom}}},
          {"pipeline", l.Pipeline},
          {"beforeGenerate", l.BeforeGenerate},
          {"previewFormCreate", l.PreviewFormCreate},
          {"outlineAndSearch", l.OutlineAndSearch},
          {"pageHeader", BandJson(l.PageHeader)},
          {"detail", BandJson(l.Detail)},
          {"summary", BandJson(l.Summary)},
          {"pageFooter", BandJson(l.PageFooter)},
          {"groups", groups},
          {"subReports", subs}};
}

// ---- reading, every value checked ----

class TReader {
 public:
  explicit TReader(const TTemplateNames& names) : Names_(names) {}

  // Reads one layout and, through recursion, its sub-reports. The order matters: the paper gives
  // the room for every later size check, sub-reports and group names come next because elements
  // refer to them, then the bands and groups. `ancestors` holds the names of the layouts being
  // read, outermost first, and is left as it was found on a normal return.
  TReportLayout Layout(const json& j, const std::string& where, int depth,
                       std::vector<std::string>& ancestors) {
    Keys(j, where,
         {"name", "paper", "pipeline", "beforeGenerate", "previewFormCreate", "outlineAndSearch",
          "pageHeader", "detail", "summary", "pageFooter", "groups", "subReports"});
    TReportLayout l;
    l.Name = Name(j, "name", where);
    ancestors.push_back(l.Name);
    std::string at = where + " \"" + l.Name + "\"";
    if (j.contains("paper")) Paper(j["paper"], at + " paper", l.Paper);
    // The room between the margins, which bounds the bands, rows and elements. A page width of
    // 200000 with side margins of 10000 and 15000 leaves 175000. Margins are checked only by this
    // result, since each one alone may be within its limit.
    Width_ = l.Paper.PageWidth() - l.Paper.MarginLeft - l.Paper.MarginRight;
    Height_ = l.Paper.PageHeight() - l.Paper.MarginTop - l.Paper.MarginBottom;
    if (Width_ <= 0 || Height_ <= 0) Fail(at + ": the margins leave no room on the paper");
    l.Pipeline = Pipeline(j, "pipeline", at);
    if (l.Pipeline.empty()) Fail(at + ": no pipeline");
    l.BeforeGenerate = Hook(j, "beforeGenerate", at);
    l.PreviewFormCreate = Hook(j, "previewFormCreate", at);
    l.OutlineAndSearch = Bool(j, "outlineAndSearch", at);
    if (j.contains("subReports")) {
      const json& subs = Array(j["subReports"], at + " subReports");
      // The outermost layout has depth 0. With a limit of 3, layouts at depths 0 to 3 are
      // accepted, and one at depth 3 may still carry an empty list.
      if (!subs.empty() && depth >= TTemplateLimits::SubReportDepth)
        Fail(at + ": sub-reports nested deeper than " +
             std::to_string(TTemplateLimits::SubReportDepth));
      std::set<std::string> subNames;
      for (const json& sub : subs) {
        // The nested call sets Width_ and Height_ from its own paper, so they are put back for
        // this layout's bands and for the next sub-report.
        int32_t width = Width_, height = Height_;
        l.SubLayouts.push_back(Layout(sub, "sub-report", depth + 1, ancestors));
        Width_ = width, Height_ = height;
        // Elements find a sub-report by name, so two in the same list would be ambiguous. The
        // check covers only this list; the same name may occur in another layout.
        if (!subNames.insert(l.SubLayouts.back().Name).second)
          Fail(at + ": two sub-reports named \"" + l.SubLayouts.back().Name + "\"");
      }
    }
    // Set only after the sub-reports are read, because each nested call leaves these members
    // describing its own layout. Current_ points to a local variable and may be used only while
    // this call runs.
    Current_ = &l;
    Ancestors_ = &ancestors;
    GroupsHere_.clear();  // the groups a calc of this layout may restart with
    // Bands come before groups in the reading order, yet a calc in a band may name a group, so the
    // names are collected ahead from the raw JSON. Entries of the wrong type are passed over here
    // and refused when Array and Group read them below.
    if (j.contains("groups") && j["groups"].is_array())
      for (const json& g : j["groups"])
        if (g.is_object() && g.contains("name") && g["name"].is_string())
          GroupsHere_.insert(g["name"].get<std::string>());
    l.PageHeader = Band(j, "pageHeader", at);
    l.Detail = Band(j, "detail", at);
    l.Summary = Band(j, "summary", at);
    l.PageFooter = Band(j, "pageFooter", at);
    if (j.contains("groups")) {
      const json& groups = Array(j["groups"], at + " groups");
      if (groups.size() > TTemplateLimits::Groups)
        Fail(at + ": more than " + std::to_string(TTemplateLimits::Groups) + " groups");
      for (const json& g : groups) l.Groups.push_back(Group(g, at));
    }
    // Bands were read with this layout current; names resolve inside it.
    ancestors.pop_back();
    return l;
  }

 private:
  // Marked as not returning, which lets Enum end in a call to it without a return value.
  [[noreturn]] static void Fail(const std::string& reason) { throw TReportError(reason); }

  // Refuses unknown keys so that a misspelt one is reported instead of silently leaving a default.
  // It also proves that the value is an object before its keys are looked up.
  void Keys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) Fail(where + " is not an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* key : allowed) known = known || it.key() == key;
      if (!known) Fail(where + ": unknown key \"" + it.key() + "\"");
    }
  }

  // Returns a reference into the parsed document, so a caller can loop over the result directly;
  // the message text passed in is not needed after the call.
  static const json& Array(const json& j, const std::string& where) {
    if (!j.is_array()) Fail(where + " is not a list");
    return j;
  }

  // A missing key gives an empty text, and the callers decide whether that is allowed. The key is
  // tested first because [] on a const JSON object must not be used with a missing key. The limit
  // counts bytes, so an accented letter such as é in its two-byte form counts as two.
  static std::string Text(const json& j, const char* key, const std::string& where,
                          size_t limit = TTemplateLimits::TextBytes) {
    if (!j.contains(key)) return {};
    const json& v = j[key];
    if (!v.is_string()) Fail(where + ": \"" + key + "\" is not a text");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > limit)
      Fail(where + ": \"" + key + "\" is longer than " + std::to_string(limit) + " bytes");
    if (!IsValidUtf8(s)) Fail(where + ": \"" + key + "\" is not UTF-8");
    return s;
  }

  static std::string Name(const json& j, const char* key, const std::string& where) {
    return Text(j, key, where, TTemplateLimits::NameBytes);
  }

  // A missing key means false. Callers whose default is true, as for "visible", must test for the
  // key themselves.
  static bool Bool(const json& j, const char* key, const std::string& where) {
    if (!j.contains(key)) return false;
    if (!j[key].is_boolean()) Fail(where + ": \"" + key + "\" is not true or false");
    return j[key].get<bool>();
  }

  // Accepts 12 but not 12.0. The range is checked in 64 bits before narrowing, as 4294967297 would
  // otherwise turn into 1. The fallback is returned without a range check.
  static int32_t Length(const json& j, const char* key, const std::string& where, int32_t fallback,
                        int32_t least = 0, int32_t most = TTemplateLimits::Length) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    if (!v.is_number_integer()) Fail(where + ": \"" + key + "\" is not a whole number");
    int64_t n = v.get<int64_t>();
    if (n < least || n > most)
      Fail(where + ": \"" + key + "\" is outside " + std::to_string(least) + ".." +
           std::to_string(most));
    return static_cast<int32_t>(n);
  }

  // Only a missing key gives the fallback; a word that is not in the table is an error, so a
  // misspelt kind cannot turn into the default one.
  template <typename E, size_t N>
  static E Enum(const json& j, const char* key, const std::string& where,
                const TNamedValue<E> (&table)[N], E fallback) {
    if (!j.contains(key)) return fallback;
    std::string name = Text(j, key, where, 32);
    for (const auto& entry : table)
      if (name == entry.Name) return entry.Value;
    Fail(where + ": unknown " + key + " \"" + name + "\"");
  }

  // The name is looked up only if the caller supplied a check, so templates can also be read
  // without a list of known pipelines. An empty name passes here; Layout and Element refuse it
  // where a pipeline is required.
  std::string Pipeline(const json& j, const char* key, const std::string& where) {
    std::string name = Name(j, key, where);
    if (!name.empty() && Names_.Pipeline && !Names_.Pipeline(name))
      Fail(where + ": unknown pipeline \"" + name + "\"");
    return name;
  }

  // Follows the same rule as Pipeline, except that an empty name is accepted by all callers.
  std::string Hook(const json& j, const char* key, const std::string& where) {
    std::string name = Name(j, key, where);
    if (!name.empty() && Names_.Hook && !Names_.Hook(name))
      Fail(where + ": unknown hook \"" + name + "\"");
    return name;
  }

  // `p` arrives holding its defaults, and each missing key keeps the value already there. Whether
  // the margins fit the page is left to Layout, which knows all the values by then.
  void Paper(const json& j, const std::string& where, TPaper& p) {
    Keys(j, where,
         {"width", "height", "orientation", "marginLeft", "marginTop", "marginRight",
          "marginBottom"});
    p.Width = Length(j, "width", where, p.Width, 10000);
    p.Height = Length(j, "height", where, p.Height, 10000);
    p.Orientation = Enum(j, "orientation", where, Orientations, p.Orientation);
    p.MarginLeft = Length(j, "marginLeft", where, p.MarginLeft);
    p.MarginTop = Length(j, "marginTop", where, p.MarginTop);
    p.MarginRight = Length(j, "marginRight", where, p.MarginRight);
    p.MarginBottom = Length(j, "marginBottom", where, p.MarginBottom);
  }

  // A missing band gives a default one, while a band that is present without a height gets 0.
  // Relies on Width_, Height_, Current_ and Ancestors_ having been set by Layout for the layout
  // that owns the band.
  TReportBand Band(const json& parent, const char* key, const std::string& where) {
    if (!parent.contains(key)) return {};
    const json& j = parent[key];
    std::string at = where + " " + key;
    Keys(j, at,
         {"name", "visible", "height", "stacks", "overlays", "beforeGenerate", "beforePrint",
          "afterPrint"});
    TReportBand b;
    b.Name = Name(j, "name", at);
    // From here on, messages name the band itself instead of its place in the layout; rows and
    // elements inherit this text.
    if (!b.Name.empty()) at = "band \"" + b.Name + "\"";
    b.Visible = j.contains("visible") ? Bool(j, "visible", at) : true;
    b.Height = Length(j, "height", at, 0, 0, Height_);
    b.BeforeGenerate = Hook(j, "beforeGenerate", at);
    b.BeforePrint = Hook(j, "beforePrint", at);
    b.AfterPrint = Hook(j, "afterPrint", at);
    if (j.contains("stacks"))
      for (const json& s : Array(j["stacks"], at + " stacks")) {
        Keys(s, at + " stack", {"rows"});
        TReportStack stack;
        if (s.contains("rows"))
          for (const json& r : Array(s["rows"], at + " rows")) stack.Rows.push_back(Row(r, at));
        b.Stacks.push_back(std::move(stack));
      }
    if (j.contains("overlays"))
      for (const json& e : Array(j["overlays"], at + " overlays"))
        b.Overlays.push_back(Element(e, at));
    return b;
  }

  // Shares the element reader with the overlays, so the limits and the unique names apply to both
  // alike.
  TReportRow Row(const json& j, const std::string& where) {
    std::string at = where + " row";
    Keys(j, at, {"name", "height", "visible", "elements"});
    TReportRow row;
    row.Name = Name(j, "name", at);
    row.Height = Length(j, "height", at, 0, 0, Height_);
    row.Visible = j.contains("visible") ? Bool(j, "visible", at) : true;
    if (j.contains("elements"))
      for (const json& e : Array(j["elements"], at + " elements"))
        row.Elements.push_back(Element(e, at));
    return row;
  }

  // Reads one element in two stages: first each value by itself, then the rules that depend on its
  // kind. The values for other kinds are kept even when this kind has no use for them.
  TReportElement Element(const json& j, const std::string& where) {
    Keys(j, where + " element",
         {"name", "kind",       "left",      "top",      "width",     "height",    "visible",
          "text", "font",       "align",     "pipeline", "field",     "mask",      "blankWhenZero",
          "calc", "resetGroup", "lineStyle", "vertical", "subReport", "onGetText", "onPrint"});
    // One reader handles the whole template, so the count runs on through all bands and
    // sub-reports and does not restart for each layout.
    if (++ElementCount_ > TTemplateLimits::Elements)
      Fail("more than " + std::to_string(TTemplateLimits::Elements) + " elements");
    TReportElement e;
    e.Name = Name(j, "name", where + " element");
    std::string at = "element \"" + e.Name + "\"";
    // Names must be unique across the whole template, sub-reports included. Unnamed elements are
    // exempt and may repeat.
    if (!e.Name.empty() && !ElementNames_.insert(e.Name).second)
      Fail("two elements named \"" + e.Name + "\"");
    e.Kind = Enum(j, "kind", at, Kinds, e.Kind);
    e.Left = Length(j, "left", at, 0);
    e.Top = Length(j, "top", at, 0);
    e.Width = Length(j, "width", at, 0);
    e.Height = Length(j, "height", at, 0);
    // Touching the edge is allowed: with a Width_ of 175000, a left of 100000 and a width of 75000
    // pass, and a width of 75001 fails. The vertical test uses the room on the page, not the
    // height of the band.
    if (e.Left + e.Width > Width_) Fail(at + " lies off the page");
    if (e.Top + e.Height > Height_) Fail(at + " lies off the page");
    e.Visible = j.contains("visible") ? Bool(j, "visible", at) : true;
    e.Text = Text(j, "text", at);
    if (j.contains("font")) {
      const json& f = j["font"];
      Keys(f, at + " font", {"name", "size", "bold", "italic"});
      // The known-font check also covers the default name when the font object gives none. A
      // missing size keeps its default too, but a missing bold or italic becomes false.
      e.Font.Name = f.contains("name") ? Name(f, "name", at + " font") : e.Font.Name;
      if (!IsKnownFont(e.Font.Name)) Fail(at + ": unknown font \"" + e.Font.Name + "\"");
      e.Font.Size = Length(f, "size", at + " font", e.Font.Size, 1, TTemplateLimits::FontSize);
      e.Font.Bold = Bool(f, "bold", at + " font");
      e.Font.Italic = Bool(f, "italic", at + " font");
    }
    e.Align = Enum(j, "align", at, Aligns, e.Align);
    e.Pipeline = Pipeline(j, "pipeline", at);
    e.Field = Name(j, "field", at);
    e.Mask = Name(j, "mask", at);
    // NumberMaskFault returns an empty text for a mask it accepts. Masks that are not number masks
    // are stored without this check.
    if (!e.Mask.empty() && tolvan::IsNumberMask(e.Mask)) {
      const std::string fault = tolvan::NumberMaskFault(e.Mask);
      if (!fault.empty()) Fail(at + ": " + fault);
    }
    e.BlankWhenZero = Bool(j, "blankWhenZero", at);
    e.Calc = Enum(j, "calc", at, Calcs, e.Calc);
    e.ResetGroup = Name(j, "resetGroup", at);
    e.LineStyle = Enum(j, "lineStyle", at, LineStyles, e.LineStyle);
    e.Vertical = Bool(j, "vertical", at);
    e.SubLayout = Name(j, "subReport", at);
    e.OnGetText = Hook(j, "onGetText", at);
    e.OnPrint = Hook(j, "onPrint", at);
    // Both kinds need a pipeline, but the field may be left out when calc is count: a dbCalc with
    // a pipeline and no field passes as a count and is refused as a sum.
    bool needsField = e.Kind == TElementKind::DBText || e.Kind == TElementKind::DBCalc;
    if (needsField && (e.Pipeline.empty() || (e.Field.empty() && e.Calc == TCalcKind::Sum)))
      Fail(at + ": no pipeline or field");
    // Looks only among the groups of the current layout, so a calc in a sub-report cannot restart
    // with a group of the layout around it.
    if (e.Kind == TElementKind::DBCalc && !e.ResetGroup.empty() && !GroupsHere_.count(e.ResetGroup))
      Fail(at + ": no group named \"" + e.ResetGroup + "\"");
    if (e.Kind == TElementKind::SubReport) {
      // The list includes the current layout as well as those around it. If A contains B, an
      // element in B naming A or B is refused here, even where B has a sub-report of that name.
      for (const std::string& name : *Ancestors_)
        if (name == e.SubLayout) Fail(at + ": sub-report \"" + name + "\" inside itself");
      bool found = false;
      // Only the direct sub-reports of the current layout count, and they are complete by now
      // because Layout reads them before any band.
      for (const auto& sub : Current_->SubLayouts) found = found || sub.Name == e.SubLayout;
      if (!found) Fail(at + ": no sub-report named \"" + e.SubLayout + "\"");
    }
    return e;
  }

  TReportGroup Group(const json& j, const std::string& where) {
    std::string at = where + " group";
    Keys(j, at, {"name", "pipeline", "field", "newPage", "keepTogether", "header", "footer"});
    TReportGroup g;
    g.Name = Name(j, "name", at);
    // GroupNames_ covers the whole template, unlike GroupsHere_, so two sub-reports cannot each
    // have a group of the same name. An empty name counts as a name, so at most one group may go
    // without.
    if (!GroupNames_.insert(g.Name).second) Fail("two groups named \"" + g.Name + "\"");
    at = "group \"" + g.Name + "\"";
    g.Pipeline = Pipeline(j, "pipeline", at);
    g.Field = Name(j, "field", at);
    if (g.Field.empty()) Fail(at + ": no field");
    g.NewPage = Bool(j, "newPage", at);
    g.KeepTogether = Bool(j, "keepTogether", at);
    g.Header = Band(j, "header", at);
    g.Footer = Band(j, "footer", at);
    return g;
  }

  // Held by reference, so the caller's names must outlive the reader.
  const TTemplateNames& Names_;
  // The room of the layout being read; Layout saves and restores both around each sub-report.
  int32_t Width_ = 0, Height_ = 0;
  size_t ElementCount_ = 0;
  // The first two sets grow over the whole template, while GroupsHere_ is refilled for each
  // layout.
  std::set<std::string> ElementNames_, GroupNames_, GroupsHere_;
  // Both pointers are borrowed from the running Layout call and own nothing.
  const TReportLayout* Current_ = nullptr;
  const std::vector<std::string>* Ancestors_ = nullptr;
};

}  // namespace

// The library raises its own exception, not a TReportError, if a text in the layout is not valid
// UTF-8.
std::string TemplateText(const TReportLayout& layout) {
  json root = {{"format", FormatName},
               {"version", TTemplateLimits::Version},
               {"layout", LayoutJson(layout)}};
  return root.dump(2) + "\n";
}

// Checks the size before parsing and the wrapper before the layout, so TReader sees only a known
// format and version. Messages leave out the file's path, which LoadTemplate adds.
TReportLayout ParseTemplate(std::string_view text, const TTemplateNames& names) {
  if (text.empty()) throw TReportError("the file is empty");
  if (text.size() > TTemplateLimits::FileBytes)
    throw TReportError("the file is larger than " + std::to_string(TTemplateLimits::FileBytes) +
                       " bytes");
  json root;
  try {
    // Throws instead of returning false, because false would only drop the value and let the parse
    // go on. TReportError is not a json::exception, so it passes the catch below unchanged.
    auto depthCheck = [](int depth, json::parse_event_t, json&) {
      if (depth >= TTemplateLimits::Depth)  // the outermost value is at 0
        throw TReportError("nested deeper than " + std::to_string(TTemplateLimits::Depth));
      return true;
    };
    root = json::parse(text.begin(), text.end(), depthCheck);
  } catch (const json::exception& error) {
    throw TReportError(std::string("not a template: ") + error.what());
  }
  // The order of the tests matters: [] would throw the library's own error on a value that is not
  // an object, and would add a missing key to one that is.
  if (!root.is_object() || !root.contains("format") || root["format"] != FormatName)
    throw TReportError("not a report template");
  for (auto it = root.begin(); it != root.end(); ++it)
    if (it.key() != "format" && it.key() != "version" && it.key() != "layout")
      throw TReportError("unknown key \"" + it.key() + "\"");
  if (!root.contains("version") || !root["version"].is_number_integer())
    throw TReportError("no version");
  int64_t version = root["version"].get<int64_t>();
  // A newer file is refused as a whole instead of being read in part. Versions from 1 up to the
  // current one go through the same reader.
  if (version > TTemplateLimits::Version)
    throw TReportError("version " + std::to_string(version) +
                       " is newer than this program reads (" +
                       std::to_string(TTemplateLimits::Version) + ")");
  if (version < 1) throw TReportError("unknown version " + std::to_string(version));
  if (!root.contains("layout")) throw TReportError("no layout");
  std::vector<std::string> ancestors;
  return TReader(names).Layout(root["layout"], "layout", 0, ancestors);
}

// Catches the errors of reading and parsing alike and raises them again with the path in front, so
// each one names the file.
TReportLayout LoadTemplate(const std::string& path, const TTemplateNames& names) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TReportError("it cannot be read");
    std::string text;
    char buffer[65536];
    // The last block is usually short and makes read fail, so gcount decides whether bytes remain.
    // A file of 70000 bytes comes as 65536, then 4464, and the next turn ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<size_t>(in.gcount()));
      // Tested after each block, so an oversized file is given up at most one buffer past the
      // limit instead of being loaded whole.
      if (text.size() > TTemplateLimits::FileBytes)
        throw TReportError("the file is larger than " + std::to_string(TTemplateLimits::FileBytes) +
                           " bytes");
    }
    return ParseTemplate(text, names);
  } catch (const TReportError& error) {
    throw TReportError("Report file " + path + " cannot be used: " + error.what());
  }
}

void SaveTemplate(const TReportLayout& layout, const std::string& path) {
  // Built before any file is opened, so a failure here leaves the disk untouched.
  std::string text = TemplateText(layout);
  WriteFileWhole(path, [&](const std::string& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing writes out what is still buffered, so the stream is tested only afterwards; a full
    // disk may show up no earlier. The one test also covers a failed open or write, and the
    // exception makes WriteFileWhole remove the temporary file.
    out.close();
    if (!out) throw TReportError("File " + path + " could not be written");
  });
}

}  // namespace lumen::report
