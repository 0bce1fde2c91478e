/*
 * Turns a layout and its pipelines into a paged document by walking the main dataset once per
 * pass. A row starts the groups whose keys changed, is added to the calcs, and is generated
 * through the hooks as a TBandImage. Emit then places that image on the current page, or holds it
 * while a kept-together group is open. Pages open only when a band with something to print needs
 * one, and close when the next band does not fit. Hooks change Layout_, a copy of the caller's
 * layout, through the TReportContext methods.
 */
#include "reportengine/generator.h"

#include <algorithm>
#include <map>
#include <optional>

#include "engine/base/formatmask.h"
#include "reportengine/fonts.h"
#include "reportengine/reporterror.h"
#include "reportengine/textformat.h"

namespace lumen::report {

namespace {

using tolvan::Currency;
using tolvan::TDataSet;
using tolvan::TField;

// Decides with IsDateField how FieldValue prints a field: number types go through a number mask,
// date types through a date mask, and a type named in neither test prints as its AsString text.
bool IsNumberField(tolvan::TFieldType type) {
  switch (type) {
    case tolvan::ftSmallint:
    case tolvan::ftInteger:
    case tolvan::ftWord:
    case tolvan::ftFloat:
    case tolvan::ftCurrency:
    case tolvan::ftBCD:
    case tolvan::ftAutoInc:
    case tolvan::ftLargeint: return true;
    default: return false;
  }
}

bool IsDateField(tolvan::TFieldType type) {
  return type == tolvan::ftDate || type == tolvan::ftDateTime;
}

// AccumulateCalcs and FieldValue both read amounts through here, so a printed column and its total
// are built from the same Currency values. Both test for null first.
Currency NumberOf(const TField& field) {
  if (field.DataType() == tolvan::ftFloat) return Currency(field.AsFloat());
  return field.AsCurrency();
}

// Who an error names ("element \"x\"", "the report"), put together only
// when there is an error: the walk asks for it for every element it prints.
struct TWho {
  // Ends in an opening quote when Name is set, and Text() adds the closing one. Name is only
  // borrowed, so the string must outlive the TWho.
  const char* Prefix;                 // the whole text when there is no name
  const std::string* Name = nullptr;  // quoted after the prefix
  std::string Text() const { return Name ? Prefix + *Name + "\"" : Prefix; }
};

// A generated band, positions relative to its own top-left corner.
struct TBandImage {
  TBandKind Kind = TBandKind::Detail;
  std::string Name;
  int32_t Left = 0;  // sub-report rows are shifted right
  int32_t Height = 0;
  std::vector<TPageText> Texts;
  std::vector<TPageLine> Lines;
  std::vector<TPageRect> Rects;
  // Pairs an index into Texts with the kind of page field. PutImage adds the number of texts
  // already on the page to get the final index.
  std::vector<std::pair<size_t, TElementKind>> PageFields;  // texts filled when placed
  std::string Outline;
  // Copied from the band so that Place can run the hook once the image is on its page, which for a
  // kept group is some rows after it was generated.
  std::string AfterPrint;
  tolvan::TBookmark Row;  // main row it was generated at (kept-together bands)
};

class TGenerator final : public TReportContext {
 public:
  TGenerator(const TReportLayout& layout, const TReportPipelines& pipelines,
             const TReportHooks& hooks, const TGenerateOptions& options)
      : Source_(layout), Pipelines_(pipelines), Hooks_(hooks), Options_(options) {}

  // Passes outside 1 to 2 are clamped. Doc_ is rebuilt in each pass; what a first pass leaves for
  // the hooks of a second is its page total, so PageCount() answers 0 in pass 1 and the total of
  // pass 1 in pass 2.
  TReportDocument Run() {
    int passes = std::clamp(Options_.Passes, 1, 2);
    for (Pass_ = 1; Pass_ <= passes; ++Pass_) RunPass();
    return std::move(Doc_);
  }

  // TReportContext
  TReportElement* Element(std::string_view name) override { return FindElement(Layout_, name); }
  TReportBand* Band(std::string_view name) override {
    for (TBandRef ref : BandsOf(Layout_))
      if (!name.empty() && ref.Band->Name == name) return ref.Band;
    return nullptr;
  }
  TReportGroup* Group(std::string_view name) override {
    for (auto& group : Layout_.Groups)
      if (group.Name == name) return &group;
    return nullptr;
  }
  TReportElement* Self() override { return Self_; }
  // Hooks get null for an unknown pipeline, a missing or closed dataset, or an unknown field.
  // Unlike DataSetOf, this neither opens the dataset nor raises an error.
  TField* Field(std::string_view pipeline, std::string_view field) override {
    TReportPipeline* pipe = Pipelines_.Find(pipeline);
    TDataSet* data = pipe ? pipe->DataSet() : nullptr;
    return data && data->Active() ? data->FindField(field) : nullptr;
  }
  std::string FieldText(std::string_view pipeline, std::string_view field) override {
    TField* f = Field(pipeline, field);
    return f && !f->IsNull() ? Cp1252ToUtf8(f->AsString()) : std::string();
  }
  // The running sum so far. While a main detail band is generated it already includes that row,
  // because AccumulateCalcs runs first. An unknown name, or an element without a sum, gives zero.
  Currency CalcValue(std::string_view element) override {
    TReportElement* e = Element(element);
    auto it = e ? Calcs_.find(e) : Calcs_.end();
    return it == Calcs_.end() ? Currency() : it->second;
  }
  // Counts the pages begun, so it is 0 before the first one opens. A band is generated before it
  // is placed: the row that overflows page 1 still sees 1 here although it prints on page 2. Page
  // number elements are filled in PutImage and do not have this lag.
  int PageNo() const override { return static_cast<int>(Doc_.Pages.size()); }
  int PageCount() const override { return PageCount_; }
  int Pass() const override { return Pass_; }

 private:
  // Looks in the layout's own bands first, then in its sub-layouts, depth first. The first match
  // wins when a name repeats, and an empty name finds nothing, so unnamed elements cannot be
  // reached.
  static TReportElement* FindElement(TReportLayout& layout, std::string_view name) {
    if (name.empty()) return nullptr;
    TReportElement* found = nullptr;
    for (TBandRef ref : BandsOf(layout))
      ForEachElement(*ref.Band, [&](TReportElement& e) {
        if (!found && e.Name == name) found = &e;
      });
    for (auto& sub : layout.SubLayouts)
      if (!found) found = FindElement(sub, name);
    return found;
  }

  void CheckCancel() {
    if (Options_.Cancelled && Options_.Cancelled()) throw TReportCancelled();
  }

  // Opens a closed dataset on first use, so a pipeline need not be open before the run.
  TDataSet& DataSetOf(const std::string& pipeline, const TWho& who) {
    TReportPipeline* pipe = Pipelines_.Find(pipeline);
    if (!pipe) throw TReportError(who.Text() + ": no pipeline named \"" + pipeline + "\"");
    TDataSet* data = pipe->DataSet();
    if (!data) throw TReportError(who.Text() + ": pipeline \"" + pipeline + "\" has no dataset");
    if (!data->Active()) data->Open();
    return *data;
  }

  TField& FieldOf(const TReportElement& e) {
    const TWho who{"Element \"", &e.Name};
    TField* field = DataSetOf(e.Pipeline, who).FindField(e.Field);
    if (!field)
      throw TReportError(who.Text() + ": no field \"" + e.Field + "\" in pipeline \"" + e.Pipeline +
                         "\"");
    return *field;
  }

  // An empty hook name means no hook, but a name that is not registered is an error. What a hook
  // throws is raised again with the hook and its owner named, except a cancel, which has to reach
  // the caller as TReportCancelled.
  void RunEvent(const std::string& hook, const TWho& owner) {
    if (hook.empty()) return;
    const TEventHook* fn = Hooks_.FindEvent(hook);
    if (!fn) throw TReportError("Hook \"" + hook + "\" of " + owner.Text() + " is not registered");
    try {
      (*fn)(*this);
    } catch (const TReportCancelled&) {
      throw;
    } catch (const std::exception& error) {
      throw TReportError("Hook \"" + hook + "\" of " + owner.Text() + " failed: " + error.what());
    }
  }

  // Follows the error rules of RunEvent, but the hook may rewrite the text in place.
  void RunText(const TReportElement& e, std::string& text) {
    if (e.OnGetText.empty()) return;
    const TTextHook* fn = Hooks_.FindText(e.OnGetText);
    const TWho owner{"element \"", &e.Name};
    if (!fn)
      throw TReportError("Hook \"" + e.OnGetText + "\" of " + owner.Text() + " is not registered");
    try {
      (*fn)(*this, text);
    } catch (const TReportCancelled&) {
      throw;
    } catch (const std::exception& error) {
      throw TReportError("Hook \"" + e.OnGetText + "\" of " + owner.Text() +
                         " failed: " + error.what());
    }
  }

  // ---- passes and the walk of the main pipeline ----

  void RunPass() {
    // Start from the caller's layout again, because hooks may have hidden, moved or changed
    // elements in the pass before.
    Layout_ = Source_;
    // The sums are keyed by element address, and the copy above may reuse the same addresses.
    // Entries left here would carry the first pass's totals into the second.
    Calcs_.clear();
    Doc_ = TReportDocument{};
    Doc_.PaperWidth = Layout_.Paper.PageWidth();
    Doc_.PaperHeight = Layout_.Paper.PageHeight();
    Doc_.OutlineAndSearch = Layout_.OutlineAndSearch;
    PageFixups_.clear();
    PageOpen_ = false;
    Buffering_ = false;
    Buffer_.clear();
    PageHasBody_ = false;
    PendingOutline_.clear();
    RunEvent(Layout_.BeforeGenerate, {"the report"});

    const size_t groups = Layout_.Groups.size();
    TDataSet& main = DataSetOf(Layout_.Pipeline, {"The report"});
    main.First();
    std::vector<std::string> keys;
    bool first = true;
    while (!main.Eof()) {
      CheckCancel();
      std::vector<std::string> now = GroupKeys();
      // The outermost changed group starts together with the groups inside it; level == groups
      // means that none starts. If the keys go from (D01, A) to (D02, A), level is 0 and both
      // groups start, although the inner key is the same.
      size_t level = first ? 0 : groups;
      for (size_t g = 0; g < groups && !first; ++g)
        if (now[g] != keys[g]) {
          level = g;
          break;
        }
      for (size_t g = level; g < groups; ++g) StartGroup(g, first);
      keys = now;
      first = false;
      // Must come after StartGroup, which resets the group's sums, and before the band is
      // generated, so that a calc printed in the detail includes its own row.
      AccumulateCalcs(Layout_);
      Emit(GenerateBand(Layout_.Detail, TBandKind::Detail, Layout_));
      main.Next();
      // Look one row ahead to learn whether groups end here, since their footers must print before
      // the next row touches the sums. At the end of the data end is 0, so every group closes and
      // a kept group still in the buffer is flushed.
      size_t end = groups;
      if (main.Eof()) {
        end = 0;
      } else {
        std::vector<std::string> next = GroupKeys();
        for (size_t g = 0; g < groups; ++g)
          if (next[g] != keys[g]) {
            end = g;
            break;
          }
      }
      if (end < groups) {
        bool atEnd = main.Eof();
        if (!atEnd) main.Prior();  // a footer sees its group's last row
        // Footers print innermost first, the reverse of the headers.
        for (size_t g = groups; g-- > end;) EndGroup(g);
        if (atEnd) break;
        // Undoes the Prior above and returns to the first row of the next group.
        main.Next();
      }
    }
    if (!Layout_.Summary.Empty()) Emit(GenerateBand(Layout_.Summary, TBandKind::Summary, Layout_));
    // A report with nothing to print still gets one page, with its page header and footer if it
    // has them.
    if (!PageOpen_ && Doc_.Pages.empty()) StartPage();
    if (PageOpen_) FinishPage();
    PageCount_ = static_cast<int>(Doc_.Pages.size());
    // The page total is known only now, so the texts that show it are completed here.
    for (auto [page, text, kind] : PageFixups_) FillPageField(page, text, kind);
  }

  std::vector<std::string> GroupKeys() {
    std::vector<std::string> keys;
    for (auto& group : Layout_.Groups) {
      const TWho who{"Group \"", &group.Name};
      const std::string& pipeline = group.Pipeline.empty() ? Layout_.Pipeline : group.Pipeline;
      TField* field = DataSetOf(pipeline, who).FindField(group.Field);
      if (!field)
        throw TReportError(who.Text() + ": no field \"" + group.Field + "\" in pipeline \"" +
                           pipeline + "\"");
      // A null key gets a value of its own, so that rows with a null and rows with an empty text
      // form separate groups.
      keys.push_back(field->IsNull() ? std::string("\x01null") : field->AsString());
    }
    return keys;
  }

  void StartGroup(size_t g, bool firstRow) {
    TReportGroup& group = Layout_.Groups[g];
    // A new page before each group but the first, never leaving an empty page.
    if (group.NewPage && !firstRow && PageOpen_ && PageHasBody_ && !Buffering_) FinishPage();
    ResetCalcs(Layout_, group.Name);
    // The outermost kept group owns the buffer. A kept group inside it leaves KeptGroup_ alone, so
    // only the outer group's footer releases the bands.
    if (group.KeepTogether && !Buffering_) {
      Buffering_ = true;
      KeptGroup_ = g;
    }
    TBandImage image = GenerateBand(group.Header, TBandKind::GroupHeader, Layout_);
    const std::string& pipeline = group.Pipeline.empty() ? Layout_.Pipeline : group.Pipeline;
    // Only the outermost group feeds the outline. The entry travels with the header image because
    // its page is not known before Place.
    if (TField* key = DataSetOf(pipeline, {"Group \"", &group.Name}).FindField(group.Field);
        key && g == 0)
      image.Outline = key->IsNull() ? std::string() : Cp1252ToUtf8(key->AsString());
    Emit(std::move(image));
  }

  void EndGroup(size_t g) {
    Emit(GenerateBand(Layout_.Groups[g].Footer, TBandKind::GroupFooter, Layout_));
    // Comes after the footer is buffered, so that the height FlushKept adds up covers the whole
    // group.
    if (Buffering_ && KeptGroup_ == g) FlushKept();
  }

  // ---- calcs ----

  void AccumulateCalcs(TReportLayout& layout) {
    // Visibility is not looked at: a calc in a hidden band or element goes on summing and still
    // answers through CalcValue.
    for (TBandRef ref : BandsOf(layout))
      ForEachElement(*ref.Band, [&](TReportElement& e) {
        if (e.Kind != TElementKind::DBCalc) return;
        Currency& sum = Calcs_[&e];
        // Counts rows, whether or not a field is null, and so needs no field.
        if (e.Calc == TCalcKind::Count) {
          sum += Currency(int32_t{1});
          return;
        }
        TField& field = FieldOf(e);
        if (!field.IsNull()) sum += NumberOf(field);
      });
  }

  // Called with a group's name when that group starts, and with an empty name by GenerateSub for
  // calcs that run over a whole sub-report. Calcs of the main layout without a reset group sum to
  // the end of the pass.
  void ResetCalcs(TReportLayout& layout, const std::string& group) {
    for (TBandRef ref : BandsOf(layout))
      ForEachElement(*ref.Band, [&](TReportElement& e) {
        if (e.Kind == TElementKind::DBCalc && e.ResetGroup == group) Calcs_[&e] = Currency();
      });
  }

  // ---- one band ----

  // Texts of an element; empty optional when it prints nothing.
  std::optional<TPageText> TextOf(TReportElement& e) {
    TPageText t;
    t.Left = e.Left, t.Width = e.Width, t.Height = e.Height;
    t.Text = e.Text, t.Font = e.Font, t.Align = e.Align, t.Element = e.Name;
    switch (e.Kind) {
      case TElementKind::Label:
      case TElementKind::Variable: break;
      case TElementKind::DBText:
      case TElementKind::Memo:
        if (e.Kind == TElementKind::Memo && e.Field.empty()) break;
        FieldValue(FieldOf(e), e, t);
        break;
      case TElementKind::DBCalc: NumberValue(Calcs_[&e], e, t); break;
      case TElementKind::PrintDate:
        t.Kind = TValueKind::Date;
        t.Date = Options_.PrintDate;
        t.Mask = e.Mask.empty() ? "dd/mm/yyyy" : e.Mask;
        t.Text = tolvan::FormatDateMask(t.Mask, t.Date);
        break;
      default: break;
    }
    // Kept to tell whether the hook changed anything. An unchanged text keeps its kind even where
    // the mask rounded it, as with 1234.4 printed as "1,234".
    const std::string before = t.Text;
    RunText(e, t.Text);
    // A hook that makes a number or date into other words ("4 claims
    // listed.") leaves a text: devices that keep values would otherwise
    // write the bare value.
    if (t.Text != before && t.Kind != TValueKind::None && !ReadsAsItsNumber(t))
      t.Kind = TValueKind::None;
    return t;
  }

  // The text still reads as the number it holds, separators aside.
  static bool ReadsAsItsNumber(const TPageText& t) {
    // A date that a hook changed loses its kind here. Of numbers, "0.1" still counts as 0.10,
    // while "0.10 listed." does not parse.
    if (t.Kind != TValueKind::Number) return false;
    std::string plain;
    for (char c : t.Text)
      if (c != ',' && c != ' ') plain += c;
    Currency value;
    return Currency::TryParse(plain, value) && value == t.Number;
  }

  // Kind, Number and Mask are set even when the text stays blank, so a blank zero still carries
  // its value. The zero test is on the stored value: a small amount that the mask rounds to 0.00
  // still prints.
  void NumberValue(Currency value, const TReportElement& e, TPageText& t) {
    t.Kind = TValueKind::Number;
    t.Number = value;
    t.Mask = e.Mask;
    if (e.BlankWhenZero && value.Raw() == 0)
      t.Text.clear();
    else
      t.Text = e.Mask.empty() ? value.ToString() : tolvan::FormatNumberMask(e.Mask, value);
  }

  void FieldValue(TField& field, const TReportElement& e, TPageText& t) {
    if (field.IsNull()) {
      t.Text.clear();
    } else if (IsNumberField(field.DataType())) {
      NumberValue(NumberOf(field), e, t);
    } else if (IsDateField(field.DataType())) {
      t.Kind = TValueKind::Date;
      t.Date = field.AsDateTime();
      t.Mask = e.Mask.empty() ? "dd/mm/yyyy" : e.Mask;
      t.Text = tolvan::FormatDateMask(t.Mask, t.Date);
    } else {
      t.Text = Cp1252ToUtf8(field.AsString());
    }
  }

  // A text wider than its box is printed in a smaller type until it fits:
  // the devices clip at the box, and a cut amount or number would print a
  // different value.
  static void FitInBox(TPageText& t) {
    // Only this text's copy of the font shrinks, one size at a time and not below 1, so other rows
    // of the element keep the layout's size. Without a width there is nothing to fit.
    if (t.Width <= 0 || t.Text.empty()) return;
    while (t.Font.Size > 1 && TextWidth(t.Font, t.Text) > t.Width) --t.Font.Size;
  }

  // Words of `text` broken into lines no wider than `width`.
  static std::vector<std::string> Wrap(const TReportFont& font, const std::string& text,
                                       int32_t width) {
    // An empty text gives one empty line, and a newline at the end gives an empty last line. A
    // word wider than the width gets a line to itself and is not cut.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      std::string para = text.substr(start, end == std::string::npos ? end : end - start);
      std::string line;
      size_t pos = 0;
      while (pos < para.size()) {
        size_t space = para.find(' ', pos);
        std::string word = para.substr(pos, space == std::string::npos ? space : space - pos);
        std::string trial = line.empty() ? word : line + " " + word;
        if (!line.empty() && TextWidth(font, trial) > width) {
          lines.push_back(line);
          line = word;
        } else {
          line = trial;
        }
        // Two spaces in a row give an empty word, so double spaces inside a line survive. Spaces
        // at the start of a line are lost, because an empty line takes the next word alone.
        pos = space == std::string::npos ? para.size() : space + 1;
      }
      lines.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Runs the element's print hook, then adds what it prints at `top`;
  // answers the height it takes (a memo may grow past its own).
  // `span` replaces a zero height (overlays that cover the whole band).
  int32_t PrintElement(TReportElement& e, int32_t top, TBandImage& image, TReportLayout& layout,
                       std::vector<TBandImage>& subs, int32_t span = 0) {
    Self_ = &e;
    RunEvent(e.OnPrint, {"element \"", &e.Name});
    Self_ = nullptr;
    // Tested after the hook, which may hide its own element. The caller needs -1 and not 0,
    // because a visible sub-report element may have no height.
    if (!e.Visible) return -1;
    int32_t height = e.Height == 0 && span > 0 ? span : e.Height;
    int32_t bottom = top + height;
    switch (e.Kind) {
      case TElementKind::Line: {
        TPageLine line{e.Left, top, e.Left + e.Width, top, e.LineStyle};
        if (e.Vertical) line = {e.Left, top, e.Left, top + height, e.LineStyle};
        image.Lines.push_back(line);
        return height;
      }
      case TElementKind::Box: image.Rects.push_back({e.Left, top, e.Width, height}); return height;
      case TElementKind::SubReport: GenerateSub(e, layout, subs); return e.Height;
      default: break;
    }
    Self_ = &e;
    std::optional<TPageText> text = TextOf(e);
    Self_ = nullptr;
    if (!text) return e.Height;
    text->Top = top;
    if (e.Kind == TElementKind::Memo) {
      int32_t lineHeight = LineHeight(e.Font);
      // A memo is broken into lines instead of being shrunk, and each line becomes a text of its
      // own. In a box 5 high, three lines of 4 make the memo take 12, and its row grows with it.
      std::vector<std::string> lines = Wrap(e.Font, text->Text, e.Width);
      for (size_t i = 0; i < lines.size(); ++i) {
        TPageText part = *text;
        part.Text = lines[i];
        part.Top = top + static_cast<int32_t>(i) * lineHeight;
        part.Height = lineHeight;
        image.Texts.push_back(part);
      }
      bottom = std::max(bottom, top + static_cast<int32_t>(lines.size()) * lineHeight);
      return bottom - top;
    }
    // The value of a page field is added after the band is placed, so its final width cannot be
    // fitted here.
    if (e.Kind == TElementKind::PageNumber || e.Kind == TElementKind::PageCount ||
        e.Kind == TElementKind::PageNofN)
      image.PageFields.emplace_back(image.Texts.size(), e.Kind);
    else
      FitInBox(*text);
    image.Texts.push_back(std::move(*text));
    return e.Height;
  }

  // Leaves the sub-report bands in Pending_, where the next Emit picks them up. The image
  // therefore has to go to Emit before another band is generated this way, or the rows would
  // follow the wrong band.
  TBandImage GenerateBand(TReportBand& band, TBandKind kind, TReportLayout& layout) {
    std::vector<TBandImage> subs;
    TBandImage image = GenerateBand(band, kind, layout, subs);
    if (!subs.empty()) {
      // Sub-report rows follow their band; they are emitted by the caller.
      Pending_.insert(Pending_.end(), std::make_move_iterator(subs.begin()),
                      std::make_move_iterator(subs.end()));
    }
    return image;
  }

  TBandImage GenerateBand(TReportBand& band, TBandKind kind, TReportLayout& layout,
                          std::vector<TBandImage>& subs) {
    TBandImage image;
    image.Kind = kind;
    image.Name = band.Name;
    const std::string kindName = band.Name.empty() ? BandKindName(kind) : std::string();
    const TWho owner{"band \"", band.Name.empty() ? &kindName : &band.Name};
    // Both hooks run before Visible is read, so either can show or hide the band. A hidden band
    // returns an image without height that still carries its AfterPrint hook.
    RunEvent(band.BeforeGenerate, owner);
    RunEvent(band.BeforePrint, owner);
    image.AfterPrint = band.AfterPrint;
    if (!band.Visible) return image;
    int32_t height = band.Stacks.empty() ? band.Height : 0;
    // Stacks stand side by side, each with its own y, and the tallest sets the height: stacks of
    // 15 and 10 make a band of 15. The band's own Height counts only when it has no stacks.
    for (auto& stack : band.Stacks) {
      int32_t y = 0;
      for (auto& row : stack.Rows) {
        if (!row.Visible) continue;
        size_t texts = image.Texts.size(), lines = image.Lines.size(), rects = image.Rects.size();
        int32_t rowHeight = row.Height;
        // A row without elements is spacing and keeps its height. A row with elements needs at
        // least one visible one to take room.
        bool shown = row.Elements.empty();
        for (auto& e : row.Elements) {
          int32_t h = PrintElement(e, y + e.Top, image, layout, subs);
          if (h < 0) continue;
          shown = true;
          rowHeight = std::max(rowHeight, e.Top + h);
        }
        if (!shown) {  // every element hidden: the row closes up
          image.Texts.resize(texts);
          image.Lines.resize(lines);
          image.Rects.resize(rects);
          continue;
        }
        y += rowHeight;
      }
      height = std::max(height, y);
    }
    // Overlays come last because one of zero height is stretched over the finished band: with a
    // height of 15 and a Top of 5 it spans 10. The answer is dropped, so overlays never make the
    // band grow.
    for (auto& e : band.Overlays) PrintElement(e, e.Top, image, layout, subs, height - e.Top);
    image.Height = height;
    return image;
  }

  // Walks the child's dataset from its first row to its end. The rows belong to the current main
  // row only if that dataset is linked to the main one.
  void GenerateSub(const TReportElement& e, TReportLayout& layout, std::vector<TBandImage>& subs) {
    TReportLayout* child = nullptr;
    for (auto& sub : layout.SubLayouts)
      if (sub.Name == e.SubLayout) child = &sub;
    if (!child)
      throw TReportError("Element \"" + e.Name + "\": no sub-report \"" + e.SubLayout + "\"");
    TDataSet& data = DataSetOf(child->Pipeline, {"Element \"", &e.Name});
    data.First();
    if (data.Eof()) return;  // a sub-report without rows prints nothing
    ResetCalcs(*child, "");
    // Each child band, then what its own sub-reports print, shifted right.
    auto add = [&](TReportBand& band, TBandKind kind) {
      // Passing subs itself would put the rows of an inner sub-report before the band that holds
      // them, because GenerateBand returns the band's image only after they are added.
      std::vector<TBandImage> inner;
      subs.push_back(GenerateBand(band, kind, *child, inner));
      for (auto& image : inner) subs.push_back(std::move(image));
    };
    size_t from = subs.size();
    if (!child->PageHeader.Empty()) add(child->PageHeader, TBandKind::GroupHeader);
    while (!data.Eof()) {
      CheckCancel();
      AccumulateCalcs(*child);
      add(child->Detail, TBandKind::Detail);
      data.Next();
    }
    if (!child->Summary.Empty()) add(child->Summary, TBandKind::GroupFooter);
    // Shifts only what this call added. Nested images already have their inner offset, so offsets
    // add up: 10 inside 20 gives 30.
    for (size_t i = from; i < subs.size(); ++i) subs[i].Left += e.Left;
  }

  // ---- placing bands on pages ----

  int32_t BodyTop() const { return Layout_.Paper.MarginTop; }
  int32_t BodyBottom() const {
    return Layout_.Paper.PageHeight() - Layout_.Paper.MarginBottom - FooterHeight_;
  }

  void Emit(TBandImage image) {
    std::vector<TBandImage> pending = std::move(Pending_);
    Pending_.clear();
    if (Buffering_) {
      TReportPipeline* pipe = Pipelines_.Find(Layout_.Pipeline);
      // A kept band is placed after the walk has moved on, so its row is saved with it for
      // StartPage to go back to.
      if (pipe && pipe->DataSet() && !pipe->DataSet()->IsEmpty())
        image.Row = pipe->DataSet()->GetBookmark();
      Buffer_.push_back(std::move(image));
      for (auto& sub : pending) Buffer_.push_back(std::move(sub));
      return;
    }
    Place(image);
    for (auto& sub : pending) Place(sub);
  }

  // Moves the group to a new page when it does not fit under what is already there: with 19.4 mm
  // left, a group of 35 mm moves. One taller than a page is then broken between bands by Place.
  void FlushKept() {
    Buffering_ = false;
    std::vector<TBandImage> kept = std::move(Buffer_);
    Buffer_.clear();
    int32_t total = 0;
    for (auto& image : kept) total += image.Height;
    if (PageOpen_ && PageHasBody_ && Cursor_ + total > BodyBottom()) FinishPage();
    for (auto& image : kept) Place(image);
  }

  // A band is never split: it goes to the next page whole, or raises an error when a page cannot
  // hold it. Its AfterPrint hook runs last, when PageNo() answers the page it landed on.
  void Place(TBandImage& image) {
    if (image.Height == 0 && image.Texts.empty() && image.Lines.empty() && image.Rects.empty()) {
      // A hidden or empty band takes no room and opens no page.
      if (!image.Outline.empty()) PendingOutline_ = image.Outline;
      RunEvent(image.AfterPrint, {"band \"", &image.Name});
      return;
    }
    if (!PendingOutline_.empty() && image.Outline.empty()) image.Outline = PendingOutline_;
    PendingOutline_.clear();
    if (!PageOpen_) StartPage(&image);
    if (Cursor_ + image.Height > BodyBottom()) {
      // A new page does not help when only the page header stands above the band, or when the band
      // is taller than the body even without a header.
      if (!PageHasBody_ || image.Height > BodyBottom() - BodyTop())
        throw TReportError("Band \"" +
                           (image.Name.empty() ? BandKindName(image.Kind) : image.Name) +
                           "\" is taller than the page");
      FinishPage();
      StartPage(&image);
      // Only now is the new page's header in place, and it may leave less room than the band
      // needs.
      if (Cursor_ + image.Height > BodyBottom())
        throw TReportError("Band \"" +
                           (image.Name.empty() ? BandKindName(image.Kind) : image.Name) +
                           "\" is taller than the page");
    }
    PutImage(image, Cursor_);
    Cursor_ += image.Height;
    PageHasBody_ = true;
    if (!image.Outline.empty())
      Doc_.Outline.push_back({image.Outline, static_cast<int>(Doc_.Pages.size())});
    RunEvent(image.AfterPrint, {"band \"", &image.Name});
  }

  // Puts the image's texts, lines and rectangles on the last page; its
  // texts are moved there, not copied.
  void PutImage(TBandImage& image, int32_t top) {
    TReportPage& page = Doc_.Pages.back();
    int32_t left = Layout_.Paper.MarginLeft + image.Left;
    int id = ++BandIds_;
    page.Bands.push_back({id, image.Kind, top});
    // Page field indexes count from the band's first text, and base turns them into indexes on the
    // page.
    size_t base = page.Texts.size();
    for (TPageText& t : image.Texts) {
      t.Left += left;
      t.Top += top;
      t.Band = id;
      page.Texts.push_back(std::move(t));
    }
    for (TPageLine l : image.Lines) {
      l.X1 += left, l.X2 += left, l.Y1 += top, l.Y2 += top;
      page.Lines.push_back(l);
    }
    for (TPageRect r : image.Rects) {
      r.Left += left, r.Top += top;
      page.Rects.push_back(r);
    }
    size_t pageIndex = Doc_.Pages.size() - 1;
    for (auto [index, kind] : image.PageFields) {
      // The page's own number is known now, but a total waits in PageFixups_. Indexes are stored
      // and not pointers, because the lists of pages and texts reallocate.
      if (kind == TElementKind::PageNumber)
        FillPageField(pageIndex, base + index, kind);
      else
        PageFixups_.push_back({pageIndex, base + index, kind});
    }
  }

  void FillPageField(size_t page, size_t text, TElementKind kind) {
    TPageText& t = Doc_.Pages[page].Texts[text];
    std::string n = std::to_string(page + 1), count = std::to_string(Doc_.Pages.size());
    std::string value = kind == TElementKind::PageNumber  ? n
                        : kind == TElementKind::PageCount ? count
                                                          : "Page " + n + " of " + count;
    // The value goes after the element's own text, so "Page: " on the third page becomes "Page:
    // 3".
    t.Text = t.Text.empty() ? value : t.Text + value;
  }

  // The footer is generated only when its page is finished, yet its room must be kept free from
  // the start. Its height is therefore added up from the layout, without running hooks.
  int32_t NominalHeight(const TReportBand& band) const {
    if (!band.Visible) return 0;
    int32_t height = band.Stacks.empty() ? band.Height : 0;
    for (auto& stack : band.Stacks) {
      int32_t y = 0;
      for (auto& row : stack.Rows)
        if (row.Visible) y += row.Height;
      height = std::max(height, y);
    }
    return height;
  }

  void StartPage(const TBandImage* first = nullptr) {
    CheckCancel();
    // Tested before the page is added: with MaxPages 3, three pages are fine and opening a fourth
    // fails.
    if (Options_.MaxPages > 0 && static_cast<int>(Doc_.Pages.size()) >= Options_.MaxPages)
      throw TReportError("The report has more than " + std::to_string(Options_.MaxPages) +
                         " pages");
    Doc_.Pages.emplace_back();
    PageOpen_ = true;
    PageHasBody_ = false;
    FooterHeight_ = NominalHeight(Layout_.PageFooter);
    Cursor_ = BodyTop();
    if (!Layout_.PageHeader.Empty()) {
      // The page header sees the row of the page's first band.
      TDataSet* main = Pipelines_.Find(Layout_.Pipeline)
                           ? Pipelines_.Find(Layout_.Pipeline)->DataSet()
                           : nullptr;
      tolvan::TBookmark back;
      // Only kept bands carry a Row; for a band placed as soon as it is generated, the dataset
      // needs no move. The position is put back after the header so that the walk goes on from
      // where it was.
      if (first && main && !first->Row.empty()) {
        back = main->GetBookmark();
        main->GotoBookmark(first->Row);
      }
      std::vector<TBandImage> none;
      TBandImage header = GenerateBand(Layout_.PageHeader, TBandKind::PageHeader, Layout_, none);
      if (!back.empty()) main->GotoBookmark(back);
      if (BodyTop() + header.Height > BodyBottom())
        throw TReportError("Band \"" +
                           (header.Name.empty() ? std::string("page header") : header.Name) +
                           "\" is taller than the page");
      PutImage(header, Cursor_);
      Cursor_ += header.Height;
    }
    if (Options_.OnProgress) Options_.OnProgress(Pass_, static_cast<int>(Doc_.Pages.size()));
  }

  void FinishPage() {
    if (!Layout_.PageFooter.Empty()) {
      std::vector<TBandImage> none;
      TBandImage footer = GenerateBand(Layout_.PageFooter, TBandKind::PageFooter, Layout_, none);
      // The same place as BodyBottom(): the footer goes into the strip kept free since StartPage.
      PutImage(footer, Layout_.Paper.PageHeight() - Layout_.Paper.MarginBottom - FooterHeight_);
    }
    // A finished page keeps no spare room: the lists grew by doubling, and a
    // document of 10,000 pages would hold a third more than its texts.
    TReportPage& page = Doc_.Pages.back();
    page.Texts.shrink_to_fit();
    page.Lines.shrink_to_fit();
    page.Rects.shrink_to_fit();
    page.Bands.shrink_to_fit();
    PageOpen_ = false;
  }

  struct TFixup {
    size_t Page, Text;
    TElementKind Kind;
  };

  const TReportLayout& Source_;
  const TReportPipelines& Pipelines_;
  const TReportHooks& Hooks_;
  const TGenerateOptions& Options_;
  TReportLayout Layout_;
  TReportDocument Doc_;
  // The keys point into the bands of Layout_. A hook that added or removed elements could move the
  // others in memory and cut them off from their sums.
  std::map<const TReportElement*, Currency> Calcs_;
  std::vector<TFixup> PageFixups_;
  // Buffer_ holds the bands of an open kept group across rows. Pending_ holds sub-report bands
  // only between GenerateBand and the next Emit.
  std::vector<TBandImage> Buffer_, Pending_;
  std::string PendingOutline_;
  TReportElement* Self_ = nullptr;
  int Pass_ = 0, PageCount_ = 0, BandIds_ = 0;
  bool PageOpen_ = false, PageHasBody_ = false, Buffering_ = false;
  size_t KeptGroup_ = 0;
  // Cursor_ is the top of the next band, measured from the top edge of the paper and not from the
  // margin.
  int32_t Cursor_ = 0, FooterHeight_ = 0;
};

}  // namespace

TReportDocument Generate(const TReportLayout& layout, const TReportPipelines& pipelines,
                         const TReportHooks& hooks, const TGenerateOptions& options) {
  return TGenerator(layout, pipelines, hooks, options).Run();
}

}  // namespace lumen::report
