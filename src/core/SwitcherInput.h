#pragma once
// The input state machine of the switcher: every tapped event except key-ups
// goes through handle(), which answers whether the switcher consumed it. It
// opens sessions from shortcuts, fast search and scroll gestures, steps and
// commits them, drives type-to-search and the letter actions, and observes the
// mouse for the edge sidebar and persistent sessions. Runs synchronously on
// the main thread inside the tap callback; anything slow is posted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/SwitcherNeighbours.h"
#include "foundation/Geometry.h"
#include "model/WindowAction.h"
#include "platform/InputEventSource.h"
#include "platform/Workspace.h"

namespace velkor {

class Switcher;

// Key codes (ANSI hardware positions).
namespace keycode {
inline constexpr int64_t returnKey = 36;
inline constexpr int64_t slash = 44;
inline constexpr int64_t tab = 48;
inline constexpr int64_t space = 49;
inline constexpr int64_t deleteKey = 51;
inline constexpr int64_t escape = 53;
inline constexpr int64_t home = 115;
inline constexpr int64_t pageUp = 116;
inline constexpr int64_t forwardDelete = 117;
inline constexpr int64_t end = 119;
inline constexpr int64_t pageDown = 121;
inline constexpr int64_t left = 123;
inline constexpr int64_t right = 124;
inline constexpr int64_t down = 125;
inline constexpr int64_t up = 126;
// The letter a key position types on the ANSI layout; none for other keys.
std::optional<char> letter(int64_t code);
}  // namespace keycode

enum class SidebarMode { disabled, always, edgeHover };

// A plugin action bound to a letter.
struct PluginAction {
  std::string file;
  std::string script;
  friend bool operator==(const PluginAction&, const PluginAction&) = default;
};

// What the input handling asks of the areas that SwitcherNeighbours does not
// reach. Every operation defaults to "nothing there".
class SwitcherInputHost {
 public:
  virtual ~SwitcherInputHost() = default;

  // Global, bottom-left coordinates, at the time of asking.
  virtual Point pointerLocation() const { return {}; }
  // Where a mouse event happened: the location the event carries when the
  // source reads it with the event, else the pointer now.
  virtual Point eventLocation(const InputEvent&) const { return pointerLocation(); }
  // The frame of the switcher or mirror panel under a point.
  virtual std::optional<Rect> switcherPanel(const Point&) const { return std::nullopt; }

  // Background work of window activation, moves and window-group restores.
  virtual bool activationInFlight() const { return false; }
  virtual bool workspaceFocusPending() const { return false; }
  virtual void clearWorkspaceFocusPending() {}
  virtual bool coldWorkspaceResolutionPending() const { return false; }
  virtual void cancelWorkspaceRestore() {}
  virtual void cancelTrackpadSession() {}

  // Actions of an open session.
  virtual void closeSelected() {}
  virtual void toggleQuickLook() {}
  virtual void performWindowAction(WindowAction) {}
  virtual void manageWindowGroups(bool /*save*/) {}
  virtual std::optional<PluginAction> pluginAction(char /*letter*/) const { return std::nullopt; }
  virtual void runPlugin(const PluginAction&) {}

  // The edge sidebar.
  virtual bool sidebarContextMenuTracking() const { return false; }
  virtual SidebarMode sidebarMode() const { return SidebarMode::disabled; }
  virtual bool sidebarVisible() const { return false; }  // the interaction state's `visible`
  virtual bool sidebarPanelVisible() const { return false; }
  virtual std::optional<Rect> sidebarFrame() const { return std::nullopt; }
  virtual std::optional<Rect> sidebarTargetScreen(const Point&) const { return std::nullopt; }
  virtual bool sidebarDisplayed(const Rect& /*screen*/) const { return false; }
  virtual void sidebarClickOutside() {}
  virtual void sidebarPointerChanged(bool /*atEdge*/, bool /*insideSidebar*/, double /*time*/) {}
  virtual void syncSidebarVisibility() {}
  virtual void showSidebar() {}
};

class SwitcherInput : public std::enable_shared_from_this<SwitcherInput> {
  struct Passkey {};

 public:
  static constexpr double scrollInterval = 0.15;
  static constexpr double sidebarEdgeBand = 3.0;
  static constexpr int stepLimit = 10000;

  // `neighbours` are the same the controller was made with.
  static std::shared_ptr<SwitcherInput> create(std::shared_ptr<Switcher> switcher, Workspace& workspace,
                                               SwitcherNeighbours neighbours, SwitcherInputHost& host);
  SwitcherInput(Passkey, std::shared_ptr<Switcher> switcher, Workspace& workspace, SwitcherNeighbours neighbours,
                SwitcherInputHost& host);

  // True when the event is consumed.
  bool handle(InputEventType type, const InputEvent& event);

  // Ends an open session and orders its panel out (tap outages).
  void closeSession();

  // The fast-search modifier that stands for "fn" where keyboards have no fn
  // key the program can see (on X11, "option": Super); none: "fn" is fn.
  void setFnStandsFor(std::optional<std::string> name) { fnStandsFor_ = std::move(name); }
  // The fast-search modifier name as it is matched here.
  std::string fastSearchModifierName(const std::string& stored) const;

  // The window actions of the letters "w", "m", "h", "q", "f", "z".
  static std::optional<WindowAction> windowAction(char letter);
  // Text rules of typed keys.
  static bool mayStartSearch(const std::string& text);
  static bool mayAppend(const std::string& text);

 private:
  bool loading(const Switcher& s) const;
  bool modifierHeld(const Switcher& s, uint64_t flags) const;
  void closeSession(Switcher& s);
  // Applies a step, or buffers it while the session's list loads.
  void step(Switcher& s, int step);
  void bufferStep(Switcher& s, int step);
  double now() const;
  std::optional<std::string> frontmostBundle() const;
  bool atSidebarEdge(const Switcher& s, const Point& pointer, const Rect& screen) const;

  bool handleFlagsChanged(Switcher& s, const InputEvent& event);
  bool handleMouseDown(Switcher& s, const InputEvent& event);
  bool handleMouseMoved(Switcher& s, const InputEvent& event);
  bool handleKeyDown(Switcher& s, const InputEvent& event);
  bool openFromKey(Switcher& s, const InputEvent& event);
  bool openFastSearch(Switcher& s, const InputEvent& event);
  bool handleScroll(Switcher& s, const InputEvent& event);
  bool sessionKey(Switcher& s, const InputEvent& event);
  bool loadingKey(Switcher& s, const InputEvent& event);
  // The steps of sessionKey after the fixed keys; each answers whether it
  // took the key.
  static bool typeToSearch(const Switcher& s);
  void startTypedSearch(Switcher& s, std::string text);
  bool slashKey(Switcher& s, const InputEvent& event);
  bool typeToSearchKey(Switcher& s, const InputEvent& event);
  void searchingKey(Switcher& s, const InputEvent& event);
  bool quickLookKey(Switcher& s, const InputEvent& event);
  bool trayNumberKey(Switcher& s, const InputEvent& event);
  void letterKey(Switcher& s, const InputEvent& event);

  // The controller lives as long as the application; posted work holds it weakly.
  std::weak_ptr<Switcher> switcher_;
  Workspace& workspace_;
  SwitcherNeighbours neighbours_;
  SwitcherInputHost& host_;
  std::optional<std::string> fnStandsFor_;
};

}  // namespace velkor
