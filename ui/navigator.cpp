/*
 * Turns button clicks into calls on the linked dataset and keeps the buttons in step with its
 * state. The link reports changes of activity, data and editing, and each report leads to
 * UpdateButtons, which works out all ten enabled flags afresh. BtnClick relies on those flags to
 * refuse a move that does not fit the state, and refreshes them once the call is over.
 */
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <exception>

#include "engine/datasets/dataset.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen::ui {

class TDBNavigator::TLink : public tolvan::TDataLink {
 public:
  explicit TLink(TDBNavigator& owner) : Owner_(owner) {}

 protected:
  void ActiveChanged() override { Owner_.UpdateButtons(); }
  void DataSetChanged() override { Owner_.UpdateButtons(); }
  void EditingChanged() override { Owner_.UpdateButtons(); }

 private:
  TDBNavigator& Owner_;
};

namespace {

// Both tables are indexed by TNavigateBtn, so their order must follow the enum; a new button
// without an entry would get a null pointer here.
constexpr const char* Glyphs[NavigateBtnCount] = {"|<", "<", ">",      ">|", "+",
                                                  "-",  "^", "\u2713", "x",  "\u21BB"};
constexpr const char* Hints[NavigateBtnCount] = {
    "First record",  "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), Link_(std::make_unique<TLink>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < NavigateBtnCount; ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(Glyphs[i]));
    button->setToolTip(Hints[i]);
    // Without focus of their own, the buttons leave the focus in the control being edited when
    // clicked.
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, i] { BtnClick(TNavigateBtn(i)); });
    Buttons_[static_cast<size_t>(i)] = button;
  }
  // No source is linked yet, so this disables every button.
  UpdateButtons();
}

// Detaches while the buttons still exist, so a notification sent during the detaching finds them
// intact.
TDBNavigator::~TDBNavigator() { Link_->SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(tolvan::TDataSource* source) {
  Link_->SetDataSource(source);
  UpdateButtons();
}

// An empty list hides all buttons. Hiding does not disable: BtnClick still works for a hidden
// button.
void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  for (QToolButton* b : Buttons_) b->setVisible(false);
  for (TNavigateBtn b : buttons) Buttons_[b]->setVisible(true);
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
  tolvan::TDataSet* data = Link_->DataSet();
  // BtnClick can be called directly, without a click, so the enabled flag is tested here as well.
  if (data == nullptr || !Buttons_[which]->isEnabled()) return;
  try {
    switch (which) {
      case nbFirst: data->First(); break;
      case nbPrior: data->Prior(); break;
      case nbNext: data->Next(); break;
      case nbLast: data->Last(); break;
      case nbInsert: data->Insert(); break;
      case nbDelete:
        if (Confirm(this, "Delete record?")) data->Delete();
        break;
      case nbEdit: data->Edit(); break;
      case nbPost: data->Post(); break;
      case nbCancel: data->Cancel(); break;
      case nbRefresh: data->Refresh(); break;
    }
  } catch (const std::exception& error) {
    // Errors from the dataset end here as a message; the buttons are then updated after a failure
    // too.
    ShowError(this, ToQt(error.what()));
  }
  UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  // An inactive link counts as no dataset, which makes browsing and editing false and so disables
  // everything.
  tolvan::TDataSet* data = Link_->Active() ? Link_->DataSet() : nullptr;
  const bool browsing = data != nullptr && data->State() == tolvan::dsBrowse;
  const bool editing =
      data != nullptr && (data->State() == tolvan::dsEdit || data->State() == tolvan::dsInsert);
  const bool canModify = data != nullptr && data->CanModify();
  const bool empty = data == nullptr || data->IsEmpty();
  const bool atStart = data == nullptr || data->Bof();
  const bool atEnd = data == nullptr || data->Eof();
  // Moves need browsing: during an insert only Post and Cancel are enabled. In a modifiable set
  // without rows, where Bof and Eof both hold, only Insert and Refresh are.
  Buttons_[nbFirst]->setEnabled(browsing && !atStart);
  Buttons_[nbPrior]->setEnabled(browsing && !atStart);
  Buttons_[nbNext]->setEnabled(browsing && !atEnd);
  Buttons_[nbLast]->setEnabled(browsing && !atEnd);
  Buttons_[nbInsert]->setEnabled(browsing && canModify);
  Buttons_[nbDelete]->setEnabled(browsing && canModify && !empty);
  Buttons_[nbEdit]->setEnabled(browsing && canModify && !empty);
  Buttons_[nbPost]->setEnabled(editing);
  Buttons_[nbCancel]->setEnabled(editing);
  Buttons_[nbRefresh]->setEnabled(browsing);
}

}  // namespace lumen::ui
