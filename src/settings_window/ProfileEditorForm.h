#pragma once
// The form that edits one switcher profile inside the profile dialog. It
// validates nothing: the profile parser does, and the dialog shows the form
// again with the user's entries after a refusal.
#include <array>
#include <optional>
#include <string>

#include "platform/Workspace.h"
#include "settings/SwitcherProfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace velkor {

class RunningAppPicker;

class ProfileEditorForm final : public QWidget {
 public:
  // `original` absent: a new profile with the defaults.
  ProfileEditorForm(const std::optional<SwitcherProfile>& original, const Workspace& workspace);

  // The entries as a profile definition for the parser.
  SwitcherProfileDefinition definition() const;

  QLineEdit* name = nullptr;
  QLineEdit* key = nullptr;
  std::array<QCheckBox*, 4> modifiers{};  // Alt, Super, Control, Shift
  QComboBox* layout = nullptr;
  QComboBox* sort = nullptr;
  QCheckBox* frontmostOnly = nullptr;
  QCheckBox* visibleFirst = nullptr;
  QComboBox* windowSort = nullptr;
  QCheckBox* searchOnOpen = nullptr;
  QComboBox* filter = nullptr;
  QLineEdit* disabled = nullptr;
  QLineEdit* excluded = nullptr;
  RunningAppPicker* disabledPicker = nullptr;
  RunningAppPicker* excludedPicker = nullptr;

 private:
  std::optional<std::string> originalID_;
};

}  // namespace velkor
