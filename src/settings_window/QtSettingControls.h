#pragma once
// Qt widgets as the change handlers see them: a check box and a pop-up whose
// items carry the value to store. A user's click or choice runs the action
// given; changes made in code run nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingControl.h"

#include <QCheckBox>
#include <QComboBox>

namespace velkor {

class CheckBoxControl final : public SettingControl {
 public:
  // `box` belongs to its parent widget and outlives the control.
  CheckBoxControl(QCheckBox* box, std::function<void(SettingControl&)> action);
  ControlState state() const override;
  void setState(ControlState state) override;
  int selectedIndex() const override { return -1; }
  std::optional<SettingItem> selectedItem() const override { return std::nullopt; }
  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  QCheckBox* widget() const { return box_; }

 private:
  QCheckBox* box_;
};

class PopUpControl final : public SettingControl {
 public:
  PopUpControl(QComboBox* combo, std::function<void(SettingControl&)> action);
  void addItem(const std::string& title, std::optional<PreferenceValue> represented = std::nullopt);
  void clear();
  void select(int index);
  int count() const;
  const std::optional<PreferenceValue>& represented(int index) const { return values_.at(static_cast<size_t>(index)); }

  ControlState state() const override { return ControlState::off; }
  void setState(ControlState) override {}
  int selectedIndex() const override;
  std::optional<SettingItem> selectedItem() const override;
  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  QComboBox* widget() const { return combo_; }

 private:
  QComboBox* combo_;
  std::vector<std::optional<PreferenceValue>> values_;
};

}  // namespace velkor
