// The claim entry form: adds, changes or shows one claim, the current row
// of the claims list. Each claim is held to the employee's entitlement to
// the claim type and to the employee's five limits for it; these are
// checked when the date, claim type, employee or amount is left and again
// at Save, where TClaimSave checks them once more inside its transaction.
// An empty number of a new claim is assigned at Save. The source documents
// are picture files, one path per line, shown by the viewer form when one
// is registered.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <string>

#include "core/forms/recordform.h"
#include "hr/claimstore.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

namespace lumen {

inline constexpr const char* kNumberAssignedText = "Transaction number successfully assigned";
inline constexpr const char* kSourceErrorsText =
    "Source documents cannot be viewed if the field has one or more errors";
inline constexpr const char* kEmployeeListRefusedText =
    "The employee list cannot be displayed if the claim type is not valid";

class TfrmClmdet : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmClmdet(QWidget* parent = nullptr);
  ~TfrmClmdet() override;

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblDate = new QLabel("&Date:", grpData);
  ui::TDBDateEdit* datDate = new ui::TDBDateEdit(grpData);
  QLabel* lblTranno = new QLabel("&Tran. No.:", grpData);
  ui::TDBEdit* edtTranno = new ui::TDBEdit(grpData);
  QLabel* lblAuto = new QLabel("Leave blank for auto assignment", grpData);
  QLabel* lblCode = new QLabel("Claim T&ype (F2):", grpData);
  ui::TDBEdit* edtCode = new ui::TDBEdit(grpData);
  ui::TDBText* dbtName = new ui::TDBText(grpData);
  QLabel* lblEno = new QLabel("E&mp. No. (F2):", grpData);
  ui::TDBEdit* edtEno = new ui::TDBEdit(grpData);
  ui::TDBText* dbtEname = new ui::TDBText(grpData);
  QLabel* lblDesc = new QLabel("D&escription:", grpData);
  ui::TDBEdit* edtDesc = new ui::TDBEdit(grpData);
  QLabel* lblAmt = new QLabel("&Amount:", grpData);
  ui::TDBEdit* edtAmt = new ui::TDBEdit(grpData);
  QCheckBox* chkSrcdoc = new QCheckBox("Src. D&oc.", grpData);
  QLabel* lblTabsrcdoc = new QLabel("(Tab to exit. One file per line. F2 to select.)", grpData);
  ui::TDBMemo* memSrcdoc = new ui::TDBMemo(grpData);
  QCheckBox* chkRemarks = new QCheckBox("&Remarks", grpData);
  QLabel* lblTabremarks = new QLabel("(Tab to exit)", grpData);
  ui::TDBMemo* memRemarks = new ui::TDBMemo(grpData);
  QLabel* lblVerifyname = new QLabel("Verified By:", grpData);
  ui::TDBText* dbtVerifyname = new ui::TDBText(grpData);
  QLabel* lblApprovename = new QLabel("Approved By:", grpData);
  ui::TDBText* dbtApprovename = new ui::TDBText(grpData);

  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdView = new ui::TButton("Disp. Src.", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void ShowMode() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "Claims"; }
  QWidget* FirstField() const override { return datDate; }
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  void RowSaved(const TSaveResult& result) override;
  void SaveFailed() override;
  QString SaveFailedText() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void CloseExtra() override;

 private:
  void datDateExit();
  void edtTrannoExit();
  void edtCodeExit();
  void edtEnoExit();
  void edtDescExit();
  void edtAmtExit();
  void memSrcdocExit();
  void memRemarksExit();
  void cmdViewClick();
  void PickSourceFile();
  void PickEmployee();
  // F2's pick list `listTag` from the field's text; a key chosen there
  // goes into the field, which is then checked as when left.
  void PickFromList(ui::TDBEdit* edit, int listTag);
  // Each check marks its field (or clears the mark) from the pending row.
  void CheckDate();
  void CheckCode();
  void CheckEmployee();
  void CheckAmount();
  // The claim as the pending row holds it.
  TClaimEntry Entry() const;

  TClaimEntry Before_;  // the claim as read, when changing
  TClaimSaveResult LastSave_;
  bool OwnsList_ = false;  // the form opened the claims list itself
};

}  // namespace lumen
