#pragma once
// The session pieces of the program as one composition over any desktop
// backend and the loop it is given: the switcher's Qt panel with its images
// and large preview, the input filter over an input source, the search, window
// activation with the window actions, and moving windows between desktops.
// The program builds them here over the X display, the test rigs over the
// simulated desktop; what only the X display has (panel window hints, the
// bell, the keyboard grab of an open session) is handed in and may be absent.
// Built before the controller, which reaches these parts as its neighbours;
// attached to it once it exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SwitcherPanelComposition.h"
#include "core/Switcher.h"

namespace velkor {

class ActivationWiring;
class ColdSpaceHelper;
class InputEventSource;
class Launcher;
class SessionSearch;
class SpaceMoves;
class SwitcherSpaceMoveHost;
class SwitcherTrackingAdapter;
class SwivaneInputWiring;
class WindowGroupDialogs;
class WindowGroups;
class PluginController;
class PluginRuns;
struct SwivanePluginRunParts;
struct SpaceChooserAlert;

// A panel of the caller's own in place of the composed Qt panel (the tests'
// recording one), with what answers the input's panel queries and the
// desktop chooser.
struct OwnSwitcherPanel {
  SwitcherPanelView* view = nullptr;
  std::function<std::optional<Rect>(const Point&)> panelAt;
  std::function<std::optional<uint64_t>(const SpaceChooserAlert&)> chooser;
};

struct SwivaneCompositionInputs {
  const DesktopBackend& desktop;
  MainLoop& loop;
  Executors executors;
  Preferences& preferences;
  const PluginSettingsSource& plugins;
  SwitcherTrackingAdapter& tracking;
  // The keyboard and mouse: the X display's, or a simulated source.
  InputEventSource& input;
  Launcher& launcher;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<BrowserTabs> browserTabs;
  // The layout's own sources (the hint line's plugin letters).
  LayoutInputSources sources;
  // The search's collation.
  std::string locale = "en_US";
  // Shows a window's desktop before the window is looked for there; none:
  // windows on other desktops are activated as any other.
  ColdSpaceHelper* desktopSwitch = nullptr;
  // Desktop and level hints and the maps of every panel window; none off X11.
  PanelNativeWindow nativeWindow;
  // The window actions' refusal sound; none: silent.
  std::function<void()> beep;
  // Takes the keyboard when a session opens (true) and gives it back when it
  // ends (false); none where the source needs no grab.
  std::function<void(bool open)> keyboardGrab;
  // None: the Qt panel as composeSwitcherPanel() makes it.
  std::optional<OwnSwitcherPanel> ownPanel;
};

// Declared in the order they are built: each part outlives the parts after it
// that reach it.
class SwivaneComposition {
 public:
  explicit SwivaneComposition(SwivaneCompositionInputs inputs);
  ~SwivaneComposition();
  SwivaneComposition(const SwivaneComposition&) = delete;
  SwivaneComposition& operator=(const SwivaneComposition&) = delete;

  // The controller's neighbours made here: panel, search, event tap, activation.
  void fillNeighbours(SwitcherNeighbours& neighbours) const;
  // Joins every part to the controller. `alertDialogs` answers the runner of
  // a refused close's alert (none given: the window actions' own toast; none
  // answered: a toast on the panel). The window actions, then the keyboard
  // grab, subscribe to the switcher's onActiveChanged. `diagnostics`: one line
  // on standard error with --diagnostics.
  void attach(const std::shared_ptr<Switcher>& switcher, const SwitcherNeighbours& neighbours,
              std::function<WindowGroupDialogs*()> alertDialogs,
              std::function<void(const std::string&)> diagnostics = {});

  // Saving and restoring window groups, made once the controller exists and
  // attached to it, with `dialogs` (which outlives them) answering their
  // alerts; G, R and the panel's buttons reach them. `diagnostics`: one line
  // on standard error with --diagnostics.
  void attachWindowGroups(const std::shared_ptr<Switcher>& switcher, WindowGroupDialogs& dialogs,
                          std::function<void(const std::string&)> diagnostics);

  // Plugin runs over the composition's parts (the controller, activation,
  // window actions, desktop moves, panel, launcher, browser tabs and
  // preferences), for `plugins` with the runner at `pluginHost` and their
  // work on `executors`; the caller
  // adds its own (file manager, pairing files, a runner exchange) before
  // making the runs.
  SwivanePluginRunParts pluginRunParts(const std::shared_ptr<Switcher>& switcher,
                                       const std::shared_ptr<PluginController>& plugins, const std::string& pluginHost,
                                       Executors executors) const;
  // Letters bound to plugins run them through `runs`.
  void attachPluginRuns(std::shared_ptr<PluginRuns> runs);

  // Empty with a panel of the caller's own.
  ComposedSwitcherPanel drawn;
  // The controller's panel: the drawn one or the caller's.
  SwitcherPanelView* panel = nullptr;
  // The filter over the source, the switcher's input and its host.
  std::unique_ptr<SwivaneInputWiring> inputWiring;
  std::shared_ptr<SessionSearch> search;
  // Window activation when a session commits, and the window actions.
  std::shared_ptr<ActivationWiring> activation;
  // Moving windows to another desktop, with the desktop chooser.
  std::unique_ptr<SwitcherSpaceMoveHost> spaceMoveHost;
  std::shared_ptr<SpaceMoves> spaceMoves;
  // Made by attachWindowGroups().
  std::shared_ptr<WindowGroups> windowGroups;
  // Set by attachPluginRuns().
  std::shared_ptr<PluginRuns> pluginRuns;

 private:
  SwivaneCompositionInputs inputs_;
};

}  // namespace velkor
