// The zoom through the application's window menu: the title table and the
// menu search, press and toasts on the simulated desktop.
#include "ActivationRigSupport.h"

#include "activation/ActivationTexts.h"
#include "activation/WindowZoomTitles.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::testing {
namespace {

// Menu and item must belong to the same language pair, and each title must match whole. Only
// different Unicode spellings of the same characters count as equal, so an accent written as a
// separate mark matches while a missing accent does not.
TEST(WindowZoomTitles, MatchesWholeTitlesOfOnePairUnderCanonicalEquivalence) {
  struct Case {
    const char* menu;
    const char* item;
    bool zoom;
  };
  const std::vector<Case> cases = {
      {"Window", "Zoom", true},
      {"Fenster", "Zoomen", true},
      {"Finestra", "Ridimensiona", true},
      {"Finestra", "Zoom", true},
      {"Window", "Zoomen", false},                        // another language's item
      {"window", "Zoom", false},                          // no case folding
      {"Window ", "Zoom", false},                         // no trimming
      {"Fenetre", "Réduire/agrandir", false},             // no diacritic folding
      {"Fene\u0302tre", "Re\u0301duire/agrandir", true},  // decomposed spelling (NFD)
      {"Fenêtre", "Réduire/agrandir", true},
      {"חלון", "\u200Fזום", true},  // with the right-to-left mark
      {"חלון", "זום", true},        // and without it
      {"Окно", "Изменить масштаб", true},
      {"Вікно", "Изменить масштаб", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " / " + c.item);
    EXPECT_EQ(WindowZoomTitles::isZoomItemTitle(c.menu, c.item), c.zoom);
  }
  // Pins the size of the table, so adding or removing a pair means changing this number too.
  EXPECT_EQ(WindowZoomTitles::pairs.size(), 36u);
  // Two letters here carry two combining marks each, so both marks must be taken together with
  // their base letter for the title to match.
  EXPECT_TRUE(WindowZoomTitles::isWindowMenuTitle("Cu\u031B\u0309a so\u0302\u0309"));  // "Cửa sổ" decomposed
}

SimMenuSpec menu(const std::string& title, std::vector<SimMenuItemSpec> items) { return {LooseValue(title), items}; }
// Items are enabled unless a case says otherwise, since a disabled zoom item is treated like a
// missing one.
SimMenuItemSpec item(const std::string& title, bool enabled = true) { return {LooseValue(title), LooseValue(enabled)}; }

struct ZoomCase {
  const char* name;
  std::vector<SimMenuSpec> menus;
  // What the completion received. It is compared as an optional, so a completion that was never
  // called differs from one called with false.
  std::optional<bool> completion;
  std::vector<std::string> toasts;
  // Titles of the items pressed, in order. Empty in the failing cases, where nothing may be
  // pressed.
  std::vector<std::string> pressed;
};

// The search presses only when exactly one match is left. With both "Window" / "Zoom" and
// "Fenster" / "Zoomen" present it does not pick the first but reports the zoom as unavailable.
TEST(WindowZoomSim, MenuSearchPressesTheOneEnabledZoomItem) {
  const std::vector<ZoomCase> cases = {
      {"window menu",
       {menu("File", {item("Close")}), menu("Window", {item("Minimize"), item("Zoom")})},
       true,
       {},
       {"Zoom"}},
      {"german", {menu("Fenster", {item("Zoomen")})}, true, {}, {"Zoomen"}},
      {"two window menus",
       {menu("Window", {item("Zoom")}), menu("Fenster", {item("Zoomen")})},
       false,
       {ActivationTexts::zoomUnavailable},
       {}},
      {"disabled item", {menu("Window", {item("Zoom", false)})}, false, {ActivationTexts::zoomUnavailable}, {}},
      {"item of another language", {menu("Window", {item("Zoomen")})}, false, {ActivationTexts::zoomUnavailable}, {}},
      {"no menu bar", {}, false, {ActivationTexts::zoomUnavailable}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActivationRig rig(appsScenario(1, 1));
    // An empty list stands for an application without a menu bar, so none is set at all, rather
    // than one with no menus.
    if (!c.menus.empty()) rig.overlay->setMenuBar(101, c.menus);
    std::optional<bool> result;
    rig.activation->zoomFocusedWindow(rig.windowRow(1010), [&](bool ok) { result = ok; });
    rig.run(0.5);
    EXPECT_EQ(result, c.completion);
    EXPECT_EQ(rig.panel.toasts, c.toasts);
    EXPECT_EQ(rig.overlay->pressedItems(), c.pressed);
    // The gate must be released after a failure as well as after a press.
    EXPECT_FALSE(rig.activation->state.activationGate);
  }
}

// The two ways to stop differ in what is reported: a changed focus completes with false and a
// toast, while a cancelled activation stays silent.
TEST(WindowZoomSim, AnotherFocusedWindowOrANewerActivationStopsThePress) {
  {
    ActivationRig rig(appsScenario(1, 2));
    rig.overlay->setMenuBar(101, {menu("Window", {item("Zoom")})});
    std::optional<bool> result;
    rig.activation->zoomFocusedWindow(rig.windowRow(1010), [&](bool ok) { result = ok; });
    // Changed after the zoom was requested but before the rig runs, so the focus has to be checked
    // again ahead of the press.
    rig.desktop->focusWindow(1011);  // the user picks another window before the press
    rig.run(0.5);
    // Holds only if the completion was called with false. An empty optional is not equal to false.
    EXPECT_EQ(result, false);
    EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::zoomFailed});
    EXPECT_TRUE(rig.overlay->pressedItems().empty());
  }
  {
    ActivationRig rig(appsScenario(1, 1));
    rig.overlay->setMenuBar(101, {menu("Window", {item("Zoom")})});
    std::optional<bool> result;
    rig.activation->zoomFocusedWindow(rig.windowRow(1010), [&](bool ok) { result = ok; });
    rig.activation->cancelPendingActivation();  // a session opened
    rig.run(0.5);
    // Tests the optional itself: it must be empty, so the completion was never called. A result
    // holding false would fail here.
    EXPECT_FALSE(result);
    EXPECT_TRUE(rig.panel.toasts.empty());
    EXPECT_TRUE(rig.overlay->pressedItems().empty());
  }
}

// Application 101 is in front, while the row belongs to 102. The menu of 102 has a matching item,
// so only the check of the front application can hold back the press.
TEST(WindowZoomSim, ApplicationNotInFrontIsNotZoomed) {
  ActivationRig rig(appsScenario(2, 1));
  rig.overlay->setMenuBar(102, {menu("Window", {item("Zoom")})});
  bool called = false;
  rig.activation->zoomFocusedWindow(rig.windowRow(1020), [&](bool) { called = true; });
  rig.run(0.5);
  EXPECT_FALSE(called);
  EXPECT_TRUE(rig.overlay->pressedItems().empty());
}

TEST(WindowZoomSim, RestoreReopensThePersistentSwitcherOnTheZoomedWindow) {
  ActivationRig rig(appsScenario(1, 3));
  auto& s = *rig.switcher;
  // The session is filled in directly, without opening the switcher through its usual path.
  SwitcherTestAccess::session(s).sessionPersistent = true;
  SwitcherTestAccess::session(s).sessionLayoutOverride = "windows";
  SwitcherTestAccess::session(s).items = {rig.windowRow(1010), rig.windowRow(1011), rig.windowRow(1012)};
  SwitcherTestAccess::session(s).windowsLoaded = true;
  // Closes the switcher while its session data stays, which is the state a restore starts from.
  // The two ids are read after this.
  s.setActive(false);
  const Uuid session = s.session().sessionID;
  const Uuid generation = rig.activation->state.activationGeneration;

  // Each refused call differs from the accepted one below in a single argument: first the action,
  // then the session id.
  rig.activation->restorePersistentSwitcherAfterZoom(rig.windowRow(1010), "dismiss", session, generation);
  EXPECT_FALSE(s.active());
  rig.activation->restorePersistentSwitcherAfterZoom(rig.windowRow(1010), "next", Uuid::random(), generation);
  EXPECT_FALSE(s.active());
  rig.activation->restorePersistentSwitcherAfterZoom(rig.windowRow(1010), "next", session, generation);
  EXPECT_TRUE(s.active());
  // The old session is resumed under its own id, not replaced by a new one.
  EXPECT_EQ(s.session().sessionID, session);
  const auto visible = s.visibleIndices();
  // Must stop the test on failure, because visible[1] is read next.
  ASSERT_EQ(visible.size(), 3u);
  // The zoomed window 1010 is the first of the three items, so one step on from it is the second
  // visible entry.
  EXPECT_EQ(s.session().index, visible[1]) << "\"next\" moves off the zoomed window";
}

}  // namespace
}  // namespace velkor::testing
