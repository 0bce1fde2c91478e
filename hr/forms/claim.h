// The claims browser ("Manage Claims"): every claim of the company by date
// and number, the starting point for adding, changing and showing claims
// in the entry form, deleting, cancelling and un-cancelling, verifying,
// approving and printing the claims list. Its writes are TClaimMarks': a
// mark another user set since the list was read is never overwritten;
// the notice names that user and the row is read again.
#pragma once

#include <cstdint>
#include <string>

#include "hr/claimstore.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TfrmClaim : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmClaim(QWidget* parent = nullptr);
  ~TfrmClaim() override;

  ui::TDBGrid* tblView = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdCanclm = new ui::TButton("Canc&el", this);
  ui::TButton* cmdVerify = new ui::TButton("Ve&rify", this);
  ui::TButton* cmdApprove = new ui::TButton("A&pprove", this);
  ui::TButton* cmdList = new ui::TButton("Li&st", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  enum class TOpen { Add, Change, Display };
  void cmdAddClick(TOpen which);
  void cmdDeleteClick();
  void cmdCanclmClick();
  void cmdVerifyClick();
  void cmdApproveClick();
  void cmdListClick();
  // The current claim's record (0 with none) and a field of it.
  int32_t Current() const;
  int32_t Int(const char* field) const;
  bool Bool(const char* field) const;
  std::string Text(const char* field) const;
  // Reads the list again and stands on `record` (or the last row).
  void Reread(int32_t record);
  // What a mark or delete came to: the list follows what is stored.
  void Follow(int32_t record, const TMarkResult& result, const QString& failure);
};

}  // namespace lumen
