// Data-aware choices: a check box (a Boolean field, or a field whose
// checked and unchecked values are given), a combo whose items map shown
// texts to stored values, and a lookup combo that lists the rows of
// another dataset and stores the key of the row picked; a typed text that is
// not in the list goes back to the last listed value.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

class TDBCheckBox : public QCheckBox, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  // For a text field: the values stored when checked and unchecked.
  void SetValues(const std::string& checked, const std::string& unchecked);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::string Checked_ = "T";
  std::string Unchecked_ = "F";
};

class TDBComboBox : public QComboBox, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  // Shown text and stored value of each item.
  void SetItems(const std::vector<std::pair<QString, std::string>>& items);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::vector<std::string> Values_;
};

class TDBLookupComboBox : public QComboBox, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  // The rows listed: `keyField` is stored, `listFields` ("code;name") shown.
  // The list dataset is walked when the list is filled (Refill).
  void SetListSource(tolvan::TDataSet* list, const std::string& keyField,
                     const std::string& listFields);
  void Refill();
  // The key of the row shown; empty when none.
  std::string KeyValue() const;
  // Asked for a typed text that is not in the list; the text goes back to
  // the last listed value whatever it answers.
  std::function<void(const QString& text)> OnNotInList;

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int FindKeyText(const QString& text) const;

  tolvan::TDataSet* List_ = nullptr;
  std::string KeyField_;
  std::string ListFields_;
  QStringList Keys_;
  int LastListed_ = -1;
};

}  // namespace lumen::ui
