#include "AppRigSupport.h"

#include "activation/SpaceMoves.h"
#include "app/SwivaneInputWiring.h"
#include "core/StatusMenuModel.h"
#include "core/SwitcherInputTap.h"
#include "browser_tabs/BrowserTabs.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/WindowPreviews.h"
#include "spaces/SpaceMembershipReader.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {

nlohmann::json twoDesktopScenario() {
  return {{"displays",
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

nlohmann::json chromiumScenario() {
  auto scenario = twoDesktopScenario();
  scenario["applications"].push_back(
      {{"pid", 103}, {"bundleId", "chromium"}, {"name", "Chromium"}, {"executable", "/usr/bin/chromium"}});
  scenario["windows"].push_back(
      {{"id", 1030}, {"pid", 103}, {"title", "Chromium"}, {"spaces", {1}}, {"frame", {100, 100, 800, 600}}});
  return scenario;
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
                             capture,
                             rig.preferences,
                             {}},
      rig.executors.executors());
}

namespace {

// A sidebar panel that draws nothing and is never shown.
class QuietSidebarSurface final : public SidebarSurface {
 public:
  void render(const SidebarScene&, const Screen&) override {}
  void orderFront() override {}
  void orderOut() override {}
  bool isVisible() const override { return false; }
  std::optional<Rect> frame() const override { return std::nullopt; }
};

void fillAppRigBackend(WiredSwitcherRig& rig, DesktopBackend& backend) {
  backend.workspace = &rig.workspace();
  backend.accessibility = &rig.accessibility();
  backend.windowServer = rig.desktop.get();
  backend.kernel = rig.desktop.get();
  backend.screens = rig.desktop.get();
  backend.spaces = rig.desktop;
  backend.launcher = rig.desktop.get();
}

}  // namespace

static AppRigSetup plainAppRigSetup(const nlohmann::json& scenario, std::set<std::string> features, bool otherDesktops,
                                    AppRigTabs makeTabs) {
  AppRigSetup setup;
  setup.scenario = scenario;
  setup.features = std::move(features);
  setup.otherDesktops = otherDesktops;
  setup.makeTabs = std::move(makeTabs);
  return setup;
}

AppRig::AppRig(const nlohmann::json& scenario, std::set<std::string> features, bool otherDesktops, AppRigTabs makeTabs)
    : AppRig(plainAppRigSetup(scenario, std::move(features), otherDesktops, std::move(makeTabs))) {}

AppRig::AppRig(AppRigSetup setup) : AppRig(std::move(setup), std::make_shared<AppRigComposition>()) {}

AppRig::AppRig(AppRigSetup setup, std::shared_ptr<AppRigComposition> parts)
    : WiredSwitcherRig([&] {
        WiredRigOptions options;
        options.otherDesktops = setup.otherDesktops;
        options.scenario = setup.scenario;
        options.behaviours = true;
        auto loaded = std::make_shared<ActivationPluginSettings>();
        loaded->features = setup.features;
        options.features = loaded;
        options.profile = allWindowsProfile();
        options.preferences = setup.preferences;
        options.composeProgram = [this, parts, setup](WiredSwitcherRig& rig) -> std::shared_ptr<void> {
          if (setup.qtViews) test::qtApplication();
          fillAppRigBackend(rig, parts->backend);
          if (setup.windowImages) {
            parts->capture = std::make_unique<SimWindowCapture>(rig.desktop);
            parts->backend.capture = parts->capture.get();
          }
          SwivaneProgramInputs inputs(parts->backend, rig.loop, rig.executors.executors(), rig.preferences,
                                      parts->keyboard->source, *rig.desktop);
          inputs.pluginPaths.pluginHost = VELKOR_PLUGIN_HOST;
          inputs.features = rig.features;
          if (setup.makeTabs) inputs.browserTabs = [makeTabs = setup.makeTabs, &rig] { return makeTabs(rig); };
          inputs.locale = "en";
          inputs.ownPID = 1;
          inputs.desktopSwitch = rig.helper.get();
          inputs.beep = [&rig] { ++rig.beeps; };
          std::vector<bool>* grabs = &parts->grabs;
          inputs.keyboardGrab = [grabs](bool open) { grabs->push_back(open); };
          auto* shortcutGrabs = &parts->shortcutGrabs;
          inputs.setShortcuts = [shortcutGrabs](const std::vector<SwitcherProfile>& profiles) {
            std::vector<std::string> ids;
            for (const auto& profile : profiles) ids.push_back(profile.id);
            shortcutGrabs->push_back(std::move(ids));
          };
          // The program keeps its inputs: they reach the parts that own it
          // without holding them.
          AppRigComposition* made = parts.get();
          inputs.quit = [made] { ++made->quits; };
          inputs.errorLine = [made](const std::string& line) { made->errorLines.push_back(line); };
          // The simulated source's mouse events carry no location: the pointer is read.
          inputs.mouseEventLocations = false;
          if (!setup.qtViews) {
            // The rig's recording panel; the test says where the panel is.
            OwnSwitcherPanel own;
            own.view = &rig.panel;
            own.panelAt = [this](const Point& point) {
              panelQueries.push_back(point);
              return panelFrame;
            };
            own.chooser = [](const SpaceChooserAlert&) { return std::optional<uint64_t>(); };
            inputs.ownPanel = std::move(own);
            inputs.sidebarSurfaces = setup.sidebarSurfaces ? setup.sidebarSurfaces : [](SidebarGestures) {
              return std::unique_ptr<SidebarSurface>(std::make_unique<QuietSidebarSurface>());
            };
            inputs.statusItem = [made](std::shared_ptr<StatusMenuModel>,
                                       std::function<void(const std::string&)> command) {
              made->statusCommand = std::move(command);
              return std::make_unique<SwitcherStatusItem>();
            };
            inputs.groupDialogs = setup.groupDialogs;
          }
          parts->program = std::make_unique<SwivaneProgram>(std::move(inputs));
          SwivaneProgram& program = *parts->program;
          parts->composition = program.composition.get();
          parts->previews = program.previews;
          parts->tabs = program.browserTabs;
          parts->keyboard->wiring = program.composition->inputWiring.get();
          rig.tracking = program.tracking.get();
          rig.neighbours = program.neighbours;
          rig.controllerPanel = program.composition->panel;
          rig.search = program.composition->search;
          rig.wiring = program.composition->activation;
          rig.switcher = program.switcher;
          return parts;
        };
        options.dropController = [parts] { parts->program->dropController(); };
        return options;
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
