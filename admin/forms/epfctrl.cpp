/*
 * Shows the EPF parts in a read-only grid bound to the data module's table and opens the part
 * editor for the current row. The grid's selection and the Change button both end in
 * cmdChangeClick, so neither gets round the access check there. The editor receives no row: it
 * works on the same table, whose position tells it which part to change.
 */
#include "admin/forms/epfctrl.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/forms/epfctrld.h"
#include "core/datamodu.h"
#include "core/moduleaccess.h"
#include "engine/datasets/field.h"
#include "ui/entermoveson.h"

namespace lumen {

TfrmEpfctrl::TfrmEpfctrl(QWidget* parent) : TForm(parent) {
  setWindowTitle("Manage EPF Schedule Part Settings");
  QPalette red = lblCaution->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lblCaution->setPalette(red);
  grdEpfctrl->setMinimumSize(620, 170);
  if (dtaMod != nullptr) grdEpfctrl->SetDataSource(&dtaMod->dtsEpfctrl);
  // Only the maximum amount has a display format, which shows 20000 as 20,000.00.
  grdEpfctrl->SetColumns({{"epfpart", "Part", 40, true, "", false},
                          {"maxamt", "Max. Amt.", 90, true, "#,##0.00", false},
                          {"eerate4max", "Ee' Rate For Max", 110, true, "", false},
                          {"errate4max", "Er' Rate For Max", 110, true, "", false},
                          {"wagecutoff", "Wage Cut Off", 100, true, "", false},
                          {"errate4bonuswage", "Er' Rate For Cut-Off", 130, true, "", false}});
  // Cells cannot be edited in place; a change has to go through cmdChangeClick.
  grdEpfctrl->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdEpfctrl->OnSelect = [this] { cmdChangeClick(); };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdChange);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblCaution);
  layout->addWidget(grdEpfctrl);
  layout->addLayout(buttons);
  ui::TEnterMovesOn::Install(this);
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdChangeClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmEpfctrl::FormShow() { grdEpfctrl->setFocus(); }

void TfrmEpfctrl::cmdChangeClick() {
  tolvan::TTOLVANTable& parts = dtaMod->tblEpfctrl;
  // The order matters: the field is read only once the table is known to be open and to hold a
  // row. A record number of 0 or less counts as no row.
  const bool row =
      parts.Active() && !parts.IsEmpty() && parts.FieldByName("record")->AsInteger() > 0;
  if (row && ModuleAccess().CheckModuleAccess(kChangeEpfParts)) {
    TfrmEpfctrld editor(this);
    ui::ShowModal(editor);
    // Done whether the editor was saved or cancelled, so the grid shows what the table holds now.
    grdEpfctrl->Model().Reload();
  }
  grdEpfctrl->setFocus();
}

}  // namespace lumen
