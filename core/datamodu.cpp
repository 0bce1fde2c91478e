/*
 * Wires every table component of the module to its session, database, table and data source, and
 * supplies the fields that no table stores. Before each open, the tables with such fields rebuild
 * their field list from the columns present and then add the lookup or calculated ones; the
 * OnCalcFields handlers write the wage range text. The constructor publishes the module in dtaMod;
 * the destructor withdraws it and closes the tables.
 */
#include "core/datamodu.h"

#include <cmath>
#include <cstdio>

#include "engine/datasets/field.h"
#include "engine/datasets/fieldclasses.h"

namespace lumen {

namespace {

// Inserts from the right, so the positions still to come do not shift: 1234567 gets a comma at 4,
// then at 1. The condition i > 0 keeps "123" from starting with one.
std::string WithSeparators(int64_t whole) {
  std::string digits = std::to_string(whole < 0 ? -whole : whole);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return (whole < 0 ? "-" : "") + digits;
}

// Rounds to whole cents before splitting, so 0.999 carries over to "1.00". The sign is written
// apart because the whole part of -0.50 is 0 and would lose it.
std::string AmountText(double value) {
  const long long cents = std::llround(value * 100.0);
  const long long magnitude = cents < 0 ? -cents : cents;
  char decimals[4];
  std::snprintf(decimals, sizeof decimals, "%02lld", magnitude % 100);
  return (cents < 0 ? "-" : "") + WithSeparators(magnitude / 100) + "." + decimals;
}

void AmountRange(tolvan::TDataSet& table) {
  table.FieldByName("Salrange")
      ->SetAsString(AmountRangeText(table.FieldByName("fromamt")->AsFloat(),
                                    table.FieldByName("toamt")->AsFloat()));
}

}  // namespace

TdtaMod* dtaMod = nullptr;

std::string WholeRangeText(double from, double to) {
  return std::to_string(std::llround(from)) + " - " + std::to_string(std::llround(to));
}

std::string AmountRangeText(double from, double to) {
  return AmountText(from) + " - " + AmountText(to);
}

void AddCalculatedField(tolvan::TDataSet& dataSet, const std::string& name, int size) {
  auto* field = new tolvan::TStringField(&dataSet);
  field->SetFieldName(name);
  field->SetSize(size);
  field->SetFieldKind(tolvan::fkCalculated);
  field->SetDataSet(&dataSet);
}

// A row's erecno is matched with `record` in the lookup data set, and `resultField` of the row
// found becomes the value. The lookup data set is passed on by address and must outlive the field.
void AddLookupField(tolvan::TDataSet& dataSet, const std::string& name, int size,
                    tolvan::TDataSet& lookupDataSet, const std::string& resultField) {
  auto* field = new tolvan::TStringField(&dataSet);
  field->SetFieldName(name);
  field->SetSize(size);
  field->SetFieldKind(tolvan::fkLookup);
  field->SetLookupDataSet(&lookupDataSet);
  field->SetKeyFields("erecno");
  field->SetLookupKeyFields("record");
  field->SetLookupResultField(resultField);
  field->SetDataSet(&dataSet);
}

void DeclareFieldsAtOpen(tolvan::TDataSet& dataSet,
                         std::function<void(tolvan::TDataSet&)> declare) {
  // `declare` is copied into the handler, which outlives this call and replaces any BeforeOpen set
  // earlier.
  dataSet.BeforeOpen = [declare](tolvan::TDataSet& d) {
    // Without this emptying, a second open would add each field again. The loop ends because
    // deleting a field also takes it out of Fields().
    tolvan::TFields& fields = d.Fields();
    while (fields.Count() > 0) delete fields[fields.Count() - 1];
    d.FieldDefs().Clear();
    d.InitFieldDefs();
    for (int i = 0; i < d.FieldDefs().Count(); ++i) {
      tolvan::TFieldDef* def = d.FieldDefs().Items(i);
      if (def->DataType() != tolvan::ftUnknown) def->CreateField(&d);
    }
    declare(d);
  };
}

void TdtaMod::tblPcbtblCalcFields(tolvan::TDataSet& table) {
  table.FieldByName("Salrange")
      ->SetAsString(WholeRangeText(table.FieldByName("salfrom")->AsFloat(),
                                   table.FieldByName("salto")->AsFloat()));
}
void TdtaMod::tblEpfschCalcFields(tolvan::TDataSet& table) { AmountRange(table); }
void TdtaMod::tblSocschCalcFields(tolvan::TDataSet& table) { AmountRange(table); }
void TdtaMod::tblSocsch22CalcFields(tolvan::TDataSet& table) { AmountRange(table); }
void TdtaMod::tblSocsch24CalcFields(tolvan::TDataSet& table) { AmountRange(table); }

TdtaMod::TdtaMod() {
#define LUMEN_DTAMOD_SETUP(subject, table, database) \
  tbl##subject.SetSessionName("Default");            \
  tbl##subject.SetDatabaseName(database);            \
  tbl##subject.SetTableName(table);                  \
  dts##subject.SetDataSet(&tbl##subject);
  LUMEN_DTAMOD_TABLES(LUMEN_DTAMOD_SETUP)
#undef LUMEN_DTAMOD_SETUP

  for (tolvan::TTOLVANTable* table : {&tblPayin, &tblEaben}) {
    const int enoSize = table == &tblPayin ? 20 : 10;
    // The handler runs at open, after this loop has ended, so enoSize is captured by value.
    DeclareFieldsAtOpen(*table, [this, enoSize](tolvan::TDataSet& t) {
      AddLookupField(t, "Ename", 50, tblEmpdataref, "ename");
      AddLookupField(t, "Eno", enoSize, tblEmpdataref, "eno");
    });
  }
  DeclareFieldsAtOpen(tblPcbtbl,
                      [](tolvan::TDataSet& t) { AddCalculatedField(t, "Salrange", 13); });
  // An amount range such as "1,000.01 - 1,100.00" takes 19 of the 22 characters; "2001 - 2050" in
  // tblPcbtbl takes 11 of 13.
  for (tolvan::TTOLVANTable* table : {&tblEpfsch, &tblSocsch, &tblSocsch22, &tblSocsch24}) {
    DeclareFieldsAtOpen(*table, [](tolvan::TDataSet& t) { AddCalculatedField(t, "Salrange", 22); });
  }
  tblPcbtbl.OnCalcFields = &TdtaMod::tblPcbtblCalcFields;
  tblEpfsch.OnCalcFields = &TdtaMod::tblEpfschCalcFields;
  tblSocsch.OnCalcFields = &TdtaMod::tblSocschCalcFields;
  tblSocsch22.OnCalcFields = &TdtaMod::tblSocsch22CalcFields;
  tblSocsch24.OnCalcFields = &TdtaMod::tblSocsch24CalcFields;
  dtaMod = this;
}

TdtaMod::~TdtaMod() {
  // A module created later has put itself in dtaMod, and that pointer must survive this
  // destructor.
  if (dtaMod == this) dtaMod = nullptr;
  // The lookups read tblEmpdataref: close their tables first.
  tblPayin.Close();
  tblEaben.Close();
// The list reaches tblEmpdataref before tblPayin and tblEaben, hence the two closes above. Each
// source lets go of its table before the table closes.
#define LUMEN_DTAMOD_CLOSE(subject, table, database) \
  dts##subject.SetDataSet(nullptr);                  \
  tbl##subject.Close();
  LUMEN_DTAMOD_TABLES(LUMEN_DTAMOD_CLOSE)
#undef LUMEN_DTAMOD_CLOSE
}

std::vector<std::pair<std::string, tolvan::TTOLVANTable*>> TdtaMod::AllTables() {
  return {
#define LUMEN_DTAMOD_ENTRY(subject, table, database) {"tbl" #subject, &tbl##subject},
      LUMEN_DTAMOD_TABLES(LUMEN_DTAMOD_ENTRY)
#undef LUMEN_DTAMOD_ENTRY
  };
}

// The comparison is exact, case included: "tblBranch" is found, "tblbranch" gives null.
tolvan::TTOLVANTable* TdtaMod::FindTable(std::string_view componentName) {
#define LUMEN_DTAMOD_FIND(subject, table, database) \
  if (componentName == "tbl" #subject) return &tbl##subject;
  LUMEN_DTAMOD_TABLES(LUMEN_DTAMOD_FIND)
#undef LUMEN_DTAMOD_FIND
  return nullptr;
}

}  // namespace lumen
