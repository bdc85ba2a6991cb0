#include "AppRigSupport.h"

namespace velkor::testing {

nlohmann::json twoDesktopScenario() {
  return {
      {"displays",
       {{{"id", 1},
         {"identifier", "D1"},
         {"bounds", {0, 0, 1440, 900}},
         {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}}}},
      {"frontmost", 101},
      {"applications",
       {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}},
        {{"pid", 102}, {"bundleId", "local.test.viewer"}, {"name", "Viewer"}, {"executable", "/usr/bin/viewer"}}}},
      {"windows",
       {{{"id", 1010}, {"pid", 101}, {"title", "notes.txt"}, {"spaces", {1}}, {"frame", {10, 40, 500, 400}}},
        {{"id", 1011}, {"pid", 101}, {"title", "todo.txt"}, {"spaces", {1}}, {"frame", {60, 80, 500, 400}}},
        {{"id", 1012}, {"pid", 101}, {"title", "Far away"}, {"spaces", {2}}, {"frame", {20, 50, 500, 400}}},
        {{"id", 1020}, {"pid", 102}, {"title", "photo.png"}, {"spaces", {1}}, {"frame", {300, 200, 400, 300}}}}}};
}

bool DelayedSpaceMoves::moveWindowsToSpace(std::span<const uint32_t> ids, uint64_t space) {
  ++requests;
  if (!delay) return true;
  std::vector<uint32_t> copy(ids.begin(), ids.end());
  loop_.postAfter(*delay, [desktop = desktop_, copy, space] { desktop->moveWindowsToSpace(copy, space); });
  return true;
}

SwitcherProfile allWindowsProfile() {
  SwitcherProfile p = allWindows();
  p.modifiers = 0x100000;
  p.key = 48;
  return p;
}

WiredRigOptions AppRig::programOptions(const nlohmann::json& scenario, std::set<std::string> features,
                                       bool otherDesktops, SwitcherBrowserTabs* browserTabs) {
  WiredRigOptions options;
  options.browserTabs = browserTabs;
  options.otherDesktops = otherDesktops;
  options.scenario = scenario;
  options.behaviours = true;
  auto loaded = std::make_shared<ActivationPluginSettings>();
  loaded->features = std::move(features);
  options.features = loaded;
  options.profile = allWindowsProfile();
  return options;
}

AppRig::AppRig(const nlohmann::json& scenario, std::set<std::string> features, bool otherDesktops,
               SwitcherBrowserTabs* browserTabs)
    : AppRig(programOptions(scenario, std::move(features), otherDesktops, browserTabs), std::function<std::optional<Rect>(const Point&)>()) {}

AppRig::AppRig(WiredRigOptions options, std::function<std::optional<Rect>(const Point&)> panelUnder)
    : AppRig(std::move(options), std::move(panelUnder), std::make_shared<AppRigInput>()) {}

AppRig::AppRig(WiredRigOptions options, std::function<std::optional<Rect>(const Point&)> panelUnder,
               std::shared_ptr<AppRigInput> input)
    : WiredSwitcherRig([&] {
        options.makeEventTap = [this, input, panelUnder](WiredSwitcherRig& rig) -> std::shared_ptr<SwitcherEventTap> {
          input->ownWiring = std::make_unique<SwivaneInputWiring>(
              input->source, *rig.desktop, [this, panelUnder](const Point& point) {
                panelQueries.push_back(point);
                return panelUnder ? panelUnder(point) : panelFrame;
              });
          input->wiring = input->ownWiring.get();
          return {input, input->wiring->tap.get()};
        };
        return std::move(options);
      }()),
      keyboard(std::move(input)) {
  keyboard->wiring->attach(switcher, workspace(), neighbours, *wiring);
  adoptInput();
}

AppRig::AppRig(WiredRigOptions options, std::shared_ptr<AppRigInput> input)
    : WiredSwitcherRig(std::move(options)), keyboard(std::move(input)) {
  adoptInput();
}

void AppRig::adoptInput() {
  inputHost = keyboard->wiring->host;
  this->input = keyboard->wiring->input;
  // As the controller's start does.
  keyboard->wiring->tap->installTap();
}

bool AppRig::press(int64_t keyCode, const std::string& characters) {
  InputEvent event;
  event.type = InputEventType::keyDown;
  event.flags = 0x100000;
  event.keyCode = keyCode;
  event.charactersIgnoringModifiers = characters;
  return keyboard->source.inject(event) == InputDisposition::swallow;
}

}  // namespace velkor::testing
