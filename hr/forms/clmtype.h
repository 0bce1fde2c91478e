// The claim types browser: the claim types by code and, beside them, the
// employees entitled to the selected type. Types are added and changed
// through TfrmClmtyped, entitlements through TfrmClmempd; Get All, Remove
// All, Allow and the deletes are TClaimTypeStore's, each in one transaction
// that changes nothing when it fails.
#pragma once

#include <QLabel>
#include <cstdint>
#include <memory>

#include "hr/claimtypes.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TfrmClmtype : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmClmtype(QWidget* parent = nullptr);
  ~TfrmClmtype() override;

  QLabel* lblClmtype = new QLabel("Clai&m Types:", this);
  ui::TDBGrid* tblViewclmtype = new ui::TDBGrid(this);
  QLabel* lblClmemp = new QLabel("Eligi&ble Employees:", this);
  ui::TDBGrid* tblViewclmemp = new ui::TDBGrid(this);
  ui::TButton* cmdAddclmtype = new ui::TButton("&Add", this);
  ui::TButton* cmdChangeclmtype = new ui::TButton("&Change", this);
  ui::TButton* cmdDeleteclmtype = new ui::TButton("De&lete", this);
  ui::TButton* cmdGetemp = new ui::TButton("&Get All", this);
  ui::TButton* cmdAddemp = new ui::TButton("A&dd", this);
  ui::TButton* cmdChangeemp = new ui::TButton("C&hange", this);
  ui::TButton* cmdDispemp = new ui::TButton("Displa&y", this);
  ui::TButton* cmdDeleteemp = new ui::TButton("Dele&te", this);
  ui::TButton* cmdAllowemp = new ui::TButton("Allo&w", this);
  ui::TButton* cmdRememp = new ui::TButton("&Remove All", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cmdAddclmtypeClick(int code);
  void cmdDeleteclmtypeClick();
  void cmdGetempClick();
  void cmdAddempClick(int code);
  void cmdDeleteempClick();
  void cmdAllowempClick();
  void cmdRemempClick();

  // The current claim type's record, 0 when there is none.
  int32_t CurrentType() const;
  // The current entitlement's record (0 when none) and whether it is a
  // branch employee's.
  int32_t CurrentEntitlement() const;
  bool CurrentIsBranch() const;
  // Reads the claim types again, standing on `record` (else the first).
  void ReloadTypes(int32_t record);
  // Whether a move in the claim types reads their employees again.
  void FollowTypes(bool follow);
  // Reads the current type's employees again, standing on `record` when
  // listed; the list's controls are enabled again whatever happens.
  void ReloadEmployees(int32_t record = 0);
  void SetEmployeeControlsEnabled(bool enabled);
  // The warning of a failed write: the rule's message, else `text`.
  void WarnFailed(const TClaimTypeResult& result, const char* text);
  // A question ending with the caution line when `branch`.
  QString WithCaution(const QString& question, bool branch) const;

  std::unique_ptr<TClaimTypeStore> Store_;
  bool Opened_ = false;
};

}  // namespace lumen
