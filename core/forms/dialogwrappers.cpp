/*
 * Opens each shared dialog through ui::ShowModalForm, which takes the form's type and its Tag; the
 * format dialog gets 0.
 */
#include "core/forms/dialogwrappers.h"

#include "core/forms/frmformat.h"
#include "core/forms/frmhelpform.h"
#include "core/forms/frmpaydate.h"
#include "ui/forms.h"

namespace lumen {

void ShowHelpForm(int tag) { ui::ShowModalForm<TfrmHelpform>(tag); }

void ShowPayrollDateDialog(int tag) { ui::ShowModalForm<TfrmPaydate>(tag); }

void ShowReportFormatAccess() { ui::ShowModalForm<TfrmFormat>(0); }

}  // namespace lumen
