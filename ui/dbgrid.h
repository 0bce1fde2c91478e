// The data grid: a QTableView over TGridModel for a data source's dataset.
// The grid reads its rows through its own second dataset; the form's
// dataset moves only when the user moves the current row (click, arrows,
// pages, incremental search) and the grid follows the dataset when code
// moves it. Typing letters searches the current column's field for the
// first row beginning with them (Locate, any case; the shown texts where
// the field cannot be searched so, as a calculated one); a pause starts
// afresh.
#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "engine/datasets/datasource.h"
#include "ui/gridmodel.h"

namespace lumen::ui {

class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(tolvan::TDataSource* source);
  void SetColumns(std::vector<TGridColumn> columns);
  void SetRowStyle(TRowStyleEvent event) { Model_->SetRowStyle(std::move(event)); }
  TGridModel& Model() { return *Model_; }
  // The first row shown, and scrolling so that `row` is first.
  int TopRow() const;
  void SetTopRow(int row);
  // The field the letters typed search; empty: the current column's.
  void SetSearchField(const std::string& name) { SearchField_ = name; }
  const QString& SearchText() const { return Search_; }
  // The pause after which typing starts a new search (1.5 s).
  void SetSearchPause(int milliseconds) { SearchPauseMs_ = milliseconds; }

  // Enter or a double click on a row.
  std::function<void()> OnSelect;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class TLink;
  void Attach();
  void Follow();
  void ApplyColumns();
  bool Search(const QString& text);
  // The first row whose text in the current column begins with `text`.
  bool SearchShown(const QString& text);

  TGridModel* Model_;
  std::unique_ptr<TLink> Link_;
  bool Following_ = false;
  int LastColumn_ = 0;
  std::string SearchField_;
  QString Search_;
  QElapsedTimer LastKey_;
  int SearchPauseMs_ = 1500;
};

}  // namespace lumen::ui
