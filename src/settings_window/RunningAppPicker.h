#pragma once
// A field of comma-separated bundle identifiers next to an "Add Running App…"
// pull-down that appends a running application's identifier.
#include <string>
#include <vector>

#include "platform/Workspace.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace velkor {

class RunningAppPicker final : public QWidget {
 public:
  // Takes `field` into the picker, `fieldWidth` points wide where there is room.
  RunningAppPicker(QLineEdit* field, int fieldWidth, const Workspace& workspace, QWidget* parent = nullptr);

  QSize sizeHint() const override;

  QLineEdit* field() const { return field_; }
  QPushButton* picker() const { return picker_; }
  // The action of each application item.
  void addApp(const std::string& bundleIdentifier);

  // Split at commas, trimmed, empty pieces dropped; order and case kept.
  static std::vector<std::string> commaList(const std::string& text);
  static std::string joined(const std::vector<std::string>& list);

 private:
  static constexpr int kSpacing = 8;
  QLineEdit* field_;
  // A pull-down: a push button with a menu, its arrow clear of its text.
  QPushButton* picker_;
  int fieldWidth_;
};

}  // namespace velkor
