#pragma once
// The three dialogs of the settings window: application filters, switcher
// profiles (with the profile form) and gestures. Each is an alert on the
// switcher's display; nothing is stored before the user confirms, and a
// refused entry is reported in a second alert before the same dialog comes
// back with the user's entries.
#include <functional>

#include "platform/Workspace.h"
#include "settings/SwitcherSettings.h"
#include "settings_window/SwitcherAlerts.h"

class QComboBox;
class QString;

namespace velkor {

struct SettingsSheetHooks {
  // Rebuilds the configured profiles (and grabs their shortcuts).
  std::function<void()> refreshProfiles;
  std::function<void()> refreshPluginSettings;
  std::function<void()> configureTrackpadInput;
  std::function<void()> syncSidebarAppFilters;
  // Forgets the remembered search choices (search switched off).
  std::function<void()> clearSearchChoices;
};

class SettingsSheets {
 public:
  SettingsSheets(SwitcherSettings& settings, SwitcherAlerts& alerts, const Workspace& workspace,
                 SettingsSheetHooks hooks);

  void configureAppFilters();
  void configureProfiles();
  void configureScrollGesture();

  // The profiles were read again (the settings file was edited while the
  // program runs): an open profile list shows them at once.
  void profilesChangedElsewhere();

 private:
  // One "Add…" pass, or "Edit…" of `original`; returns when saved or given up.
  void editProfile(std::optional<SwitcherProfile> original);
  void refreshAfterProfileChange();
  // The profiles as the settings file has them this moment: an edit its
  // watch has not read yet is taken first.
  std::vector<SwitcherProfile> profilesNow();
  void fillProfileList(const std::vector<SwitcherProfile>& profiles, const QString& selected);
  std::vector<SwitcherProfileDefinition> profileDefinitions() const;

  SwitcherSettings& settings_;
  SwitcherAlerts& alerts_;
  const Workspace& workspace_;
  SettingsSheetHooks hooks_;
  // The profile list's pop-up while its alert is up.
  QComboBox* openList_ = nullptr;
  // The profiles as the profile dialog last showed or saw them, while it runs.
  std::optional<std::vector<SwitcherProfileDefinition>> seenProfiles_;
};

}  // namespace velkor
