/*
 * Adapts a Qt check box and combo box to the interface the change handlers work with. A user's
 * click or choice arrives as a Qt signal and is passed on as the control itself, so the handler
 * reads the new state or item back from it. The pop-up keeps the values to store in a vector
 * beside the widget, matched to its rows by index.
 */
#include "settings_window/QtSettingControls.h"

namespace velkor {

CheckBoxControl::CheckBoxControl(QCheckBox* box, std::function<void(SettingControl&)> action) : box_(box) {
  if (action) QObject::connect(box_, &QCheckBox::clicked, box_, [this, action](bool) { action(*this); });
}

ControlState CheckBoxControl::state() const {
  switch (box_->checkState()) {
    case Qt::Checked: return ControlState::on;
    case Qt::PartiallyChecked: return ControlState::mixed;
    default: return ControlState::off;
  }
}

void CheckBoxControl::setState(ControlState state) {
  box_->setCheckState(state == ControlState::on      ? Qt::Checked
                      : state == ControlState::mixed ? Qt::PartiallyChecked
                                                     : Qt::Unchecked);
}

bool CheckBoxControl::isEnabled() const { return box_->isEnabled(); }
void CheckBoxControl::setEnabled(bool enabled) { box_->setEnabled(enabled); }

PopUpControl::PopUpControl(QComboBox* combo, std::function<void(SettingControl&)> action) : combo_(combo) {
  // `activated` also fires when the user picks the row already chosen, so the action can run
  // without a change.
  if (action) QObject::connect(combo_, &QComboBox::activated, combo_, [this, action](int) { action(*this); });
}

void PopUpControl::addItem(const std::string& title, std::optional<PreferenceValue> represented) {
  combo_->addItem(QString::fromStdString(title));
  // A row without a value still gets an entry: skipping it would shift the values of the rows
  // after it.
  values_.push_back(std::move(represented));
}

void PopUpControl::clear() {
  combo_->clear();
  values_.clear();
}

void PopUpControl::select(int index) { combo_->setCurrentIndex(index); }
int PopUpControl::count() const { return combo_->count(); }
int PopUpControl::selectedIndex() const { return combo_->currentIndex(); }

std::optional<SettingItem> PopUpControl::selectedItem() const {
  const int i = combo_->currentIndex();
  // With nothing chosen the index is -1. A chosen row without a value still gives a SettingItem,
  // an empty one.
  if (i < 0 || i >= static_cast<int>(values_.size())) return std::nullopt;
  return SettingItem{values_[static_cast<size_t>(i)]};
}

bool PopUpControl::isEnabled() const { return combo_->isEnabled(); }
void PopUpControl::setEnabled(bool enabled) { combo_->setEnabled(enabled); }

}  // namespace velkor
