#include "AppRigSupport.h"

#include "activation/SpaceMoves.h"
#include "app/SwivaneInputWiring.h"
#include "browser_tabs/BrowserTabs.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"
#include "spaces/SpaceMembershipReader.h"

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

AppRigComposition::AppRigComposition() = default;
AppRigComposition::~AppRigComposition() = default;

std::shared_ptr<WindowPreviews> previewsOverRig(WiredSwitcherRig& rig, WindowCapture& capture) {
  return WindowPreviews::create(
      WindowPreviewsPlatform{PreviewDesktop{rig.accessibility(), *rig.desktop, *rig.desktop, rig.workspace(),
                                            SpaceMembershipReader::create(rig.desktop)},
                             capture, rig.preferences, {}},
      rig.executors.executors());
}

void fillRigBackend(WiredSwitcherRig& rig, DesktopBackend& backend) {
  backend.workspace = &rig.workspace();
  backend.accessibility = &rig.accessibility();
  backend.windowServer = rig.desktop.get();
  backend.kernel = rig.desktop.get();
  backend.screens = rig.desktop.get();
  backend.spaces = rig.desktop;
}

void composeOverRig(WiredSwitcherRig& rig, AppRigComposition& parts, std::optional<OwnSwitcherPanel> ownPanel) {
  fillRigBackend(rig, parts.backend);
  parts.backend.capture = parts.capture.get();
  std::vector<bool>* grabs = &parts.grabs;
  parts.composition = std::make_unique<SwivaneComposition>(
      SwivaneCompositionInputs{parts.backend,
                               rig.loop,
                               rig.executors.executors(),
                               rig.preferences,
                               rig.features ? *rig.features : rig.plugins,
                               *rig.tracking,
                               parts.keyboard->source,
                               *rig.desktop,
                               parts.previews,
                               parts.tabs,
                               {},
                               "en",
                               rig.helper.get(),
                               {},
                               [&rig] { ++rig.beeps; },
                               [grabs](bool open) { grabs->push_back(open); },
                               std::move(ownPanel)});
  SwivaneComposition& composition = *parts.composition;
  parts.keyboard->wiring = composition.inputWiring.get();
  composition.fillNeighbours(rig.neighbours);
  rig.neighbours.browserTabs = parts.tabs.get();
  rig.controllerPanel = composition.panel;
  rig.search = composition.search;
  rig.wiring = composition.activation;
}

WiredRigOptions AppRig::programOptions(const nlohmann::json& scenario, std::set<std::string> features,
                                       bool otherDesktops) {
  WiredRigOptions options;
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
               AppRigTabs makeTabs)
    : AppRig(programOptions(scenario, std::move(features), otherDesktops), std::move(makeTabs), true,
             std::make_shared<AppRigComposition>()) {}

AppRig::AppRig(WiredRigOptions options, std::shared_ptr<AppRigComposition> parts)
    : AppRig(std::move(options), {}, false, std::move(parts)) {}

AppRig::AppRig(WiredRigOptions options, AppRigTabs makeTabs, bool ownComposition,
               std::shared_ptr<AppRigComposition> parts)
    : WiredSwitcherRig([&] {
        if (!ownComposition) return std::move(options);
        // The rig's recording panel in place of the Qt one; the test says
        // where the panel is.
        options.compose = [this, parts, makeTabs](WiredSwitcherRig& rig) -> std::shared_ptr<void> {
          if (makeTabs) parts->tabs = makeTabs(rig);
          OwnSwitcherPanel own;
          own.view = &rig.panel;
          own.panelAt = [this](const Point& point) {
            panelQueries.push_back(point);
            return panelFrame;
          };
          own.chooser = [](const SpaceChooserAlert&) { return std::optional<uint64_t>(); };
          composeOverRig(rig, *parts, std::move(own));
          return parts;
        };
        options.attachComposed = [parts](WiredSwitcherRig& rig) {
          parts->composition->attach(rig.switcher, rig.neighbours, {});
        };
        return std::move(options);
      }()),
      keyboard(parts->keyboard),
      composed(std::move(parts)) {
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
