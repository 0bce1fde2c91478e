// The dataset navigator: buttons that move a data source's dataset (first,
// prior, next, last), add, delete, edit, post, cancel and refresh its rows,
// enabled as the dataset's state and position allow.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>

#include "engine/datasets/datasource.h"

namespace lumen::ui {

enum TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};
constexpr int NavigateBtnCount = nbRefresh + 1;

class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;
  void SetDataSource(tolvan::TDataSource* source);
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  QToolButton* Button(TNavigateBtn which) const { return Buttons_[which]; }
  void BtnClick(TNavigateBtn which);

 private:
  class TLink;
  void UpdateButtons();

  std::array<QToolButton*, NavigateBtnCount> Buttons_{};
  std::unique_ptr<TLink> Link_;
};

}  // namespace lumen::ui
