/*
 * Fills the table of form classes that the program opens by name. An entry pairs a class name with
 * a small function that builds a new form and hands over its ownership, so registering builds no
 * form. The month-end form differs in taking the pay row calculation as a constructor argument,
 * and the last step installs a function instead of a form.
 */
#include "payroll/forms/payrollforms.h"

#include <memory>

#include "payroll/forms/eaben.h"
#include "payroll/forms/eabenadd.h"
#include "payroll/forms/epfsch.h"
#include "payroll/forms/export.h"
#include "payroll/forms/monend.h"
#include "payroll/forms/paybrow.h"
#include "payroll/forms/paydet.h"
#include "payroll/forms/pcb2.h"
#include "payroll/forms/pcbtbl.h"
#include "payroll/forms/remarcpy.h"
#include "payroll/forms/socsch.h"
#include "payroll/forms/taxdednb.h"
#include "payroll/forms/taxtblb.h"
#include "payroll/forms/tp1d.h"
#include "payroll/forms/tp3b.h"
#include "payroll/forms/tp3d.h"
#include "payroll/payrowcalc.h"
#include "ui/forms.h"

namespace lumen {

void RegisterPayrollForms() {
  ui::RegisterFormClass("TfrmExport", [] { return std::make_unique<TfrmExport>(); });
  ui::RegisterFormClass("TfrmPcbtbl", [] { return std::make_unique<TfrmPcbtbl>(); });
  ui::RegisterFormClass("TfrmSocsch", [] { return std::make_unique<TfrmSocsch>(); });
  ui::RegisterFormClass("TfrmEpfsch", [] { return std::make_unique<TfrmEpfsch>(); });
  ui::RegisterFormClass("TfrmTaxtbl", [] { return std::make_unique<TfrmTaxtbl>(); });
  // Wraps MakePayRowCalculation in the factory type, so that the month-end form receives its
  // calculation from outside.
  const TRowCalculationFactory calculation =
      [](tolvan::TTOLVANDatabase& data, const TPayTables& tables, TDateTime unpaidFrom,
         TDateTime unpaidTo) { return MakePayRowCalculation(data, tables, unpaidFrom, unpaidTo); };
  // The factory is captured by value because the registered function runs after this one has
  // returned; a reference to the local would dangle by then.
  ui::RegisterFormClass("TfrmMonend",
                        [calculation] { return std::make_unique<TfrmMonend>(calculation); });
  ui::RegisterFormClass("TfrmPaydet", [] { return std::make_unique<TfrmPaydet>(); });
  ui::RegisterFormClass("TfrmPaybrow", [] { return std::make_unique<TfrmPaybrow>(); });
  ui::RegisterFormClass("TfrmRemarcpay", [] { return std::make_unique<TfrmRemarcpay>(); });
  ui::RegisterFormClass("TfrmTp3b", [] { return std::make_unique<TfrmTp3b>(); });
  ui::RegisterFormClass("TfrmTp3d", [] { return std::make_unique<TfrmTp3d>(); });
  ui::RegisterFormClass("TfrmTp1d", [] { return std::make_unique<TfrmTp1d>(); });
  ui::RegisterFormClass("TfrmPcb2", [] { return std::make_unique<TfrmPcb2>(); });
  ui::RegisterFormClass("TfrmEaben", [] { return std::make_unique<TfrmEaben>(); });
  ui::RegisterFormClass("TfrmEabenadd", [] { return std::make_unique<TfrmEabenadd>(); });
  ui::RegisterFormClass("TfrmTaxdedn", [] { return std::make_unique<TfrmTaxdedn>(); });
  SetPayrollUnarchive(ShowUnarchivePayroll);
}

}  // namespace lumen
