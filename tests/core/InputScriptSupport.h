#pragma once
// A controller wired to the real input handling over a simulated input filter,
// driven by small event scripts:
//   "down cmd; down tab; repeat tab; up tab; up cmd"
// Words: down/up/repeat KEY (modifier keys send flags-changed events), type
// TEXT (down and up of each character), scroll DY [DX], click, move X Y,
// wait SECONDS (virtual time), settle (runs the background list job).
// run() answers one "pass" or "swallow" per event sent.
#include <memory>
#include <string>
#include <vector>

#include "SwitcherRigSupport.h"
#include "core/SessionSearch.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherInputTap.h"
#include "platform/sim/SimInputEventSource.h"

namespace velkor::testing {

class RecordingInputHost : public SwitcherInputHost {
 public:
  Point pointerLocation() const override { return pointer; }
  std::optional<Rect> switcherPanel(const Point& p) const override {
    if (panelFrame && panelFrame->contains(p)) return panelFrame;
    return std::nullopt;
  }
  bool activationInFlight() const override { return inFlight; }
  void cancelTrackpadSession() override { calls.push_back("cancelTrackpad"); }
  void closeSelected() override { calls.push_back("closeSelected"); }
  void toggleQuickLook() override { calls.push_back("quickLook"); }
  void performWindowAction(WindowAction action) override {
    static constexpr const char* names[] = {
        "close", "minimize", "toggleMinimized", "toggleFullScreen", "zoom", "hide", "toggleHidden", "quit", "reopen"};
    calls.push_back(std::string("action:") + names[static_cast<int>(action)]);
  }
  void manageWindowGroups(bool save) override { calls.push_back(save ? "groups:save" : "groups:restore"); }
  std::optional<PluginAction> pluginAction(char letter) const override {
    auto it = plugins.find(letter);
    if (it == plugins.end()) return std::nullopt;
    return it->second;
  }
  void runPlugin(const PluginAction& action) override { calls.push_back("plugin:" + action.file); }
  SidebarMode sidebarMode() const override { return mode; }
  bool sidebarVisible() const override { return visible; }
  bool sidebarPanelVisible() const override { return visible; }
  std::optional<Rect> sidebarFrame() const override { return sidebar; }
  std::optional<Rect> sidebarTargetScreen(const Point&) const override { return screen; }
  bool sidebarDisplayed(const Rect&) const override { return displayed; }
  void sidebarClickOutside() override {
    calls.push_back("sidebarClickOutside");
    visible = false;
  }
  void sidebarPointerChanged(bool atEdge, bool inside, double) override {
    calls.push_back(std::string("pointer:") + (atEdge ? "edge" : "-") + (inside ? ",inside" : ""));
    if (atEdge) visible = true;
  }
  void syncSidebarVisibility() override { calls.push_back("syncSidebar"); }
  void showSidebar() override { calls.push_back("showSidebar"); }

  Point pointer{100, 100};
  std::optional<Rect> panelFrame = Rect{{0, 0}, {800, 600}};
  bool inFlight = false;
  std::map<char, PluginAction> plugins;
  SidebarMode mode = SidebarMode::disabled;
  bool visible = false;
  bool displayed = false;
  std::optional<Rect> sidebar;
  std::optional<Rect> screen = Rect{{0, 0}, {1440, 900}};
  std::vector<std::string> calls;
};

class InputRig {
 public:
  // Applications App0.. with `windowsPerApp` windows each; `profiles` become
  // the configured profiles (the "hotkeys" feature is turned on for them).
  InputRig(int apps, int windowsPerApp, const std::vector<SwitcherProfile>& profiles,
           const std::vector<std::string>& features = {});
  explicit InputRig(const nlohmann::json& scenario, const std::vector<SwitcherProfile>& profiles,
                    const std::vector<std::string>& features = {});
  ~InputRig();

  void enable(const std::string& feature) { rig->plugins.features[feature] = {}; }
  void setPreference(const std::string& key, PreferenceValue value) { rig->preferences.set(key, std::move(value)); }

  // Runs the script; one "pass"/"swallow" per event, space separated.
  std::string run(const std::string& script);
  // One event, straight into the filter.
  InputDisposition send(InputEvent event);

  Switcher& switcher() { return *rig->switcher; }
  std::string selected() const { return rig->selectedTitle(); }
  // The commits so far: "commit" (release) or "commit!" (explicit), space separated.
  std::string commits() const;

  std::unique_ptr<SwitcherRig> rig;
  RecordingInputHost host;
  SimInputEventSource source;
  std::unique_ptr<SwitcherInputTap> tap;
  std::unique_ptr<SessionSearch> search;
  std::shared_ptr<SwitcherInput> input;
  uint64_t flags = 0;

 private:
  void build(const std::vector<SwitcherProfile>& profiles, const std::vector<std::string>& features);
};

// A profile with command + Tab by default.
SwitcherProfile shortcutProfile(const std::string& id, uint64_t modifiers = 0x100000, int64_t key = 48);

}  // namespace velkor::testing
