#pragma once
// Follows the user defaults the running program was set up from. A change of
// the stored switcher profiles (or of the switch of the feature that supplies
// profiles) rebuilds the controller's profiles, whose hook then grabs the new
// shortcuts; a change of the "menu-switcher" switch shows or hides Open
// Windows; a change of the trackpad gesture's settings applies them. Stores
// tell their observers on whatever thread made the change; the work always
// runs later on the main loop, and never once the watch is gone.
#include <functional>
#include <memory>
#include <string>

#include "foundation/MainLoop.h"
#include "platform/Preferences.h"

namespace velkor {

class Switcher;

class SettingsWatch {
 public:
  // `preferences` and `loop` outlive the watch. `menuSwitcherChanged` gets
  // whether the feature is on now.
  SettingsWatch(Preferences& preferences, MainLoop& loop, std::weak_ptr<Switcher> switcher,
                std::function<void(bool enabled)> menuSwitcherChanged);
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

  static bool changesProfiles(const std::string& key);
  // The trackpad gesture's settings, applied through the same rebuild.
  static bool changesTrackpad(const std::string& key);

 private:
  struct Target {
    std::weak_ptr<Switcher> switcher;
    std::function<void(bool)> menuSwitcherChanged;
    void changed(const std::string& key) const;
  };

  Preferences& preferences_;
  Preferences::ObserverToken token_ = 0;
  // Dropped when the watch goes, so changes already posted do nothing.
  std::shared_ptr<Target> target_;
};

}  // namespace velkor
