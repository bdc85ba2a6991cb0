#pragma once
// A settings control as the change handlers see it: a checkbox state, a pop-up
// selection with the selected item's represented value, and an enabled flag.
// The settings window binds its widgets to this; nothing here knows a toolkit.
#include <optional>

#include "platform/Preferences.h"

namespace velkor {

enum class ControlState { off, on, mixed };

// The selected item of a pop-up; `represented` is absent for an item that
// carries no value (the "Plugin default" item).
struct SettingItem {
  std::optional<PreferenceValue> represented;
  friend bool operator==(const SettingItem&, const SettingItem&) = default;
};

class SettingControl {
 public:
  virtual ~SettingControl() = default;
  virtual ControlState state() const = 0;
  virtual void setState(ControlState state) = 0;
  // -1 when nothing is selected.
  virtual int selectedIndex() const = 0;
  // Absent when nothing is selected.
  virtual std::optional<SettingItem> selectedItem() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

// A control that only holds its values: the model behind a widget, and what
// headless callers pass.
class PlainSettingControl : public SettingControl {
 public:
  PlainSettingControl() = default;
  static PlainSettingControl checkbox(ControlState state) {
    PlainSettingControl c;
    c.state_ = state;
    return c;
  }
  static PlainSettingControl popUpAt(int index) {
    PlainSettingControl c;
    c.index_ = index;
    return c;
  }
  static PlainSettingControl popUpWith(std::optional<SettingItem> item) {
    PlainSettingControl c;
    c.index_ = item ? 0 : -1;
    c.item_ = std::move(item);
    return c;
  }

  ControlState state() const override { return state_; }
  void setState(ControlState state) override { state_ = state; }
  int selectedIndex() const override { return index_; }
  std::optional<SettingItem> selectedItem() const override { return item_; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  ControlState state_ = ControlState::off;
  int index_ = -1;
  std::optional<SettingItem> item_;
  bool enabled_ = true;
};

}  // namespace velkor
