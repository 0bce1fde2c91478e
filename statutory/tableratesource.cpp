/*
 * Answers the rate lookups from database tables and copies each row found into a plain struct.
 * Keyed rows are read through indexed tables (Table), and wage bands through prepared statements
 * (TopBand). Both helpers create their component in a member slot on first use and bring it up to
 * date on each later call, so the reference they return stands on the row of the latest lookup for
 * that slot. A lookup without a row gives an empty optional or vector, while an absent column
 * raises the error of FieldOf.
 */
#include "statutory/tableratesource.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TDataSet;
using tolvan::TField;

// The field of that name (any case), or the engine's invalid-field error
// naming the table and the field.
TField& FieldOf(TDataSet& data, const std::string& name, const std::string& table) {
  TField* field = data.FindField(name);
  if (field == nullptr) {
    tolvan::TErrorContext context;
    context.Table = table;
    context.Field = name;
    tolvan::RaiseError(tolvan::TOLVAN_INVALIDFIELDNAME, context);
  }
  return *field;
}

}  // namespace

// Defined here, like the destructor, because the header only forward-declares the query and table
// types and the unique_ptr members need them complete.
TTableRateSource::TTableRateSource() = default;

TTableRateSource::~TTableRateSource() {
  // A slot whose lookup was never used is still null and is skipped. Tables and queries take a
  // loop each because their slot types differ.
  for (auto* slot : {&Epfctrl_, &Socsch_, &Socsch22_, &Socsch24_}) {
    if (*slot) (*slot)->Close();
  }
  for (auto* slot : {&Epfsch19_, &Epfsch21_, &Pcbtbl_}) {
    if (*slot) (*slot)->Close();
  }
}

tolvan::TTOLVANQuery& TTableRateSource::TopBand(std::unique_ptr<tolvan::TTOLVANQuery>& slot,
                                                const std::string& table, const std::string& column,
                                                Currency wage) {
  // The first call fixes the statement for the slot, so each slot must keep one table and column;
  // afterwards only the wage varies.
  if (!slot) {
    slot = std::make_unique<tolvan::TTOLVANQuery>();
    slot->SetSessionName("Default");
    slot->SetDatabaseName("MyControl");
    // Descending order with "top 1" picks the highest start not above the wage: with starts 0.01
    // and 2980.01, a wage of 3000 gets 2980.01. The band's upper end is not tested, so a wage
    // above the last band still gets that band.
    slot->SetSQLText("select * from " + table + " where " + column + "<=:nWage order by " + column +
                     " desc top 1");
    slot->ParamByName("nWage")->SetDataType(tolvan::ftBCD);
    slot->Prepare();
  }
  // The query is left open by the previous lookup, so it is closed before the new wage is set and
  // the statement run again.
  slot->Close();
  slot->ParamByName("nWage")->SetAsBCD(wage);
  slot->Open();
  return *slot;
}

tolvan::TTOLVANTable& TTableRateSource::Table(std::unique_ptr<tolvan::TTOLVANTable>& slot,
                                              const char* name, const char* database,
                                              const char* index) {
  if (!slot) {
    slot = std::make_unique<tolvan::TTOLVANTable>();
    slot->SetSessionName("Default");
    slot->SetDatabaseName(database);
    slot->SetTableName(name);
  }
  // The index is chosen only when the table is opened. A table already open is refreshed instead,
  // before the caller searches it.
  if (!slot->Active()) {
    slot->Open();
    slot->SetIndexName(index);
  } else {
    slot->Refresh();
  }
  return *slot;
}

std::optional<TEpfPartRow> TTableRateSource::FindEpfPart(const std::string& part) {
  tolvan::TTOLVANTable& table = Table(Epfctrl_, "epfctrl", "MyData", "epfpart");
  // FindKey also positions the table, and the fields below are read from that current row.
  if (!table.FindKey({tolvan::TVariant(part)})) return std::nullopt;
  TEpfPartRow row;
  row.epfpart = FieldOf(table, "epfpart", "epfctrl").AsString();
  row.maxamt = FieldOf(table, "maxamt", "epfctrl").AsCurrency();
  row.eerate4max = FieldOf(table, "eerate4max", "epfctrl").AsString();
  row.errate4max = FieldOf(table, "errate4max", "epfctrl").AsString();
  row.errate4bonuswage = FieldOf(table, "errate4bonuswage", "epfctrl").AsString();
  row.wagecutoff = FieldOf(table, "wagecutoff", "epfctrl").AsString();
  return row;
}

std::optional<TEpfScheduleBand> TTableRateSource::FindEpfScheduleBand(bool schedule21,
                                                                      Currency wage,
                                                                      const std::string& part) {
  const std::string table = schedule21 ? "epfsch21" : "epfsch19";
  // Each schedule has its own slot, since a prepared statement is tied to its table.
  tolvan::TTOLVANQuery& query = TopBand(schedule21 ? Epfsch21_ : Epfsch19_, table, "fromamt", wage);
  if (query.Eof()) return std::nullopt;
  TEpfScheduleBand band;
  band.record = FieldOf(query, "record", table).AsInteger();
  band.fromamt = FieldOf(query, "fromamt", table).AsCurrency();
  band.toamt = FieldOf(query, "toamt", table).AsCurrency();
  // The part completes the column name: "A" gives "eepA", which FieldOf matches to eepa in any
  // case. A part without such a column raises the error, but only once a band was found.
  band.ee = FieldOf(query, "eep" + part, table).AsInteger();
  band.er = FieldOf(query, "erp" + part, table).AsInteger();
  return band;
}

std::vector<TSocsoBand> TTableRateSource::SocsoCategoryBands(TSocsoSchedule schedule,
                                                             int32_t category) {
  std::unique_ptr<tolvan::TTOLVANTable>& slot = schedule == TSocsoSchedule::Socsch24   ? Socsch24_
                                                : schedule == TSocsoSchedule::Socsch22 ? Socsch22_
                                                                                       : Socsch_;
  const std::string name = SocsoScheduleTable(schedule);
  tolvan::TTOLVANTable& table = Table(slot, name.c_str(), "MyControl", "socsorate");
  std::vector<TSocsoBand> bands;
  // FindKey starts at a row of the category, and the index keeps equal categories together, so the
  // loop can stop at the first other one. Nothing here sorts the bands by fromamt.
  if (!table.FindKey({tolvan::TVariant(category)})) return bands;
  for (; !table.Eof() && FieldOf(table, "socsorate", name).AsInteger() == category; table.Next()) {
    bands.push_back(
        {FieldOf(table, "fromamt", name).AsCurrency(), FieldOf(table, "toamt", name).AsCurrency(),
         FieldOf(table, "ee", name).AsCurrency(), FieldOf(table, "er", name).AsCurrency(),
         FieldOf(table, "eisee", name).AsCurrency(), FieldOf(table, "eiser", name).AsCurrency()});
  }
  return bands;
}

std::optional<TPcbBand> TTableRateSource::FindPcbBand(int32_t wholeWage,
                                                      const std::string& column) {
  tolvan::TTOLVANQuery& query =
      TopBand(Pcbtbl_, "pcbtbl", "salfrom", Currency(static_cast<int64_t>(wholeWage)));
  if (query.Eof()) return std::nullopt;
  TPcbBand band;
  band.record = FieldOf(query, "record", "pcbtbl").AsInteger();
  band.salfrom = FieldOf(query, "salfrom", "pcbtbl").AsInteger();
  band.salto = FieldOf(query, "salto", "pcbtbl").AsInteger();
  // The caller names the column, and it is looked up after the band, so a wage below the first
  // band gives nullopt whatever the column.
  band.amount = FieldOf(query, column, "pcbtbl").AsCurrency();
  return band;
}

}  // namespace lumen
