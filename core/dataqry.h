// The query module: one query component for each stored query (its SQL,
// database, live flag and typed parameters from schema/queries.h), each with
// a data source named "dtsQry" + its subject in lower case. qryEpfsch and
// qryPcbtbl add the calculated wage range Salrange.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

// X(subject): component qry<subject>.
#define LUMEN_DTAQRY_QUERIES(X) \
  X(Srcdoc)                     \
  X(Process)                    \
  X(Paylst)                     \
  X(Emplist)                    \
  X(Epfsocpcb)                  \
  X(Otvr)                       \
  X(Advvr)                      \
  X(Payvr)                      \
  X(Temp)                       \
  X(Leaveadv)                   \
  X(Leavebal)                   \
  X(Paybrow)                    \
  X(Payvr2)                     \
  X(Loanvr)                     \
  X(Allowvr)                    \
  X(Lvrep)                      \
  X(Lndet)                      \
  X(Ea)                         \
  X(Otcalc)                     \
  X(Otallow)                    \
  X(Module)                     \
  X(Users)                      \
  X(Eaben)                      \
  X(Clmtype)                    \
  X(Clmemp)                     \
  X(Claim)                      \
  X(Prefer)                     \
  X(Clmlst)                     \
  X(Empanly)                    \
  X(Race)                       \
  X(Country)                    \
  X(Statrule)                   \
  X(Religion)                   \
  X(Empdata4clmtype)            \
  X(Denom)                      \
  X(Bankpay)                    \
  X(Tfilelst)                   \
  X(Empdata)                    \
  X(Epfsch)                     \
  X(Pcbtbl)                     \
  X(Branch)                     \
  X(Bruser)                     \
  X(Hrdf)                       \
  X(Recuremp)                   \
  X(Recur)                      \
  X(Ecp8d)                      \
  X(Planner)                    \
  X(Paylve)                     \
  X(Empmove)                    \
  X(Taxtbl)                     \
  X(Taxallow)                   \
  X(Tp3)                        \
  X(Tp1)                        \
  X(Tp1d)                       \
  X(Helptaxallow)               \
  X(Pcb2)                       \
  X(Inctype)                    \
  X(Payin2)                     \
  X(Helpinctype)                \
  X(Frmpcb2)                    \
  X(Todo)                       \
  X(Payvrotinc)                 \
  X(Paylstotinc)                \
  X(Work)                       \
  X(Taxtbl2)

class TdtaQry {
 public:
  TdtaQry();
  ~TdtaQry();
  TdtaQry(const TdtaQry&) = delete;
  TdtaQry& operator=(const TdtaQry&) = delete;

  // The component of that name ("qryBranch") or its data source
  // ("dtsQrybranch"), or null.
  tolvan::TTOLVANQuery* FindQuery(std::string_view componentName);
  tolvan::TDataSource* FindDataSource(std::string_view name);
  // Every component with its name, in the module's order.
  std::vector<std::pair<std::string, tolvan::TTOLVANQuery*>> AllQueries();

  static void qryEpfschCalcFields(tolvan::TDataSet& query);
  static void qryPcbtblCalcFields(tolvan::TDataSet& query);

#define LUMEN_DTAQRY_MEMBER(subject) tolvan::TTOLVANQuery qry##subject;
  LUMEN_DTAQRY_QUERIES(LUMEN_DTAQRY_MEMBER)
#undef LUMEN_DTAQRY_MEMBER

 private:
  std::map<std::string, std::unique_ptr<tolvan::TDataSource>, std::less<>> DataSources_;
};

// The program's query module while one exists (set by its constructor).
extern TdtaQry* dtaQry;

}  // namespace lumen
