/*
 * Carries preference changes to the switcher on the main loop. The observer only posts the changed
 * key; the posted task then finds the shared target, which refreshes profiles or reports the menu
 * switcher's state, and ignores the key once the switcher has gone.
 */
#include "core/SettingsWatch.h"

#include "core/Switcher.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

SettingsWatch::SettingsWatch(Preferences& preferences, MainLoop& loop, std::weak_ptr<Switcher> switcher,
                             std::function<void(bool)> menuSwitcherChanged)
    : preferences_(preferences),
      target_(std::make_shared<Target>(Target{std::move(switcher), std::move(menuSwitcherChanged)})) {
  // Queued tasks hold the target weakly, so one that runs after destruction does nothing. The loop
  // is a raw pointer and must outlive the registration.
  std::weak_ptr<Target> weak = target_;
  MainLoop* main = &loop;
  token_ = preferences_.addObserver([weak, main](const std::string& key) {
    main->post([weak, key] {
      if (auto target = weak.lock()) target->changed(key);
    });
  });
}

SettingsWatch::~SettingsWatch() {
  preferences_.removeObserver(token_);
  target_.reset();
}

bool SettingsWatch::changesProfiles(const std::string& key) {
  return key == SettingsKey::switcherProfiles || key == SettingsKey::featureEnabled(FeatureId::hotkeys);
}

bool SettingsWatch::changesTrackpad(const std::string& key) {
  return key == SettingsKey::trackpadMode || key == SettingsKey::trackpadProfile ||
         key == SettingsKey::featureEnabled(FeatureId::gestures);
}

void SettingsWatch::Target::changed(const std::string& key) const {
  auto s = switcher.lock();
  if (!s) return;
  // The profile rebuild ends by bringing the trackpad input in line.
  if (changesProfiles(key) || changesTrackpad(key)) s->refreshProfiles();
  // The flag is read when the task runs, not when the key changed.
  if (key == SettingsKey::featureEnabled(FeatureId::menuSwitcher) && menuSwitcherChanged)
    menuSwitcherChanged(s->settings().featureEnabled(FeatureId::menuSwitcher));
}

}  // namespace velkor
