// Moving windows between desktops and displays as the program wires it, on
// the simulated desktop and virtual time: the desktop moves with their poll
// cadence and chooser, a window that lives on another desktop reached first,
// and the activated window moved to the switcher's display.
#include "AppRigSupport.h"
#include "activation/ActivationTexts.h"
#include "activation/SpaceMoves.h"
#include "app/SwitcherSpaceMoveHost.h"
#include "settings/UserDefaultsKeys.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::testing {
namespace {

// Three desktops on the first display, one on a second display.
nlohmann::json threeDesktopScenario() {
  // The first display ends up with desktops 1, 2 and 3, and the second starts at x 1440 with
  // desktop 21 alone. No id repeats across displays, so a desktop id by itself tells the tests
  // which display a window went to.
  auto s = twoDesktopScenario();
  s["displays"][0]["spaces"].push_back({{"id", 3}, {"type", 0}});
  s["displays"].push_back(
      {{"id", 2}, {"identifier", "D2"}, {"bounds", {1440, 0, 1280, 800}}, {"spaces", {{{"id", 21}, {"type", 0}}}}});
  return s;
}

// The program's desktop moves over the app rig: the move host, the moves and
// the cold activation's move action joined as SwivaneApplication joins them.
class MovesRig : public AppRig {
 public:
  // Builds in dependency order: the move host takes the panel and cold activation from the base
  // rig, the moves take the host, and cold activation gets the moves last. The default scenario
  // suits the desktop moves. withSpaceData is false only to test a desktop without Space data.
  explicit MovesRig(const nlohmann::json& scenario = threeDesktopScenario(), bool withSpaceData = true)
      : AppRig(scenario, {"window-actions", "menu-switcher", "display"}, true) {
    slow = std::make_shared<DelayedSpaceMoves>(desktop, loop);
    // Stands in for the chooser dialog: each alert is recorded, then answered by the test's choice
    // function. With no choice set the answer is nullopt, so an unexpected chooser still shows up
    // in alerts but picks no desktop.
    moveHost =
        std::make_unique<SwitcherSpaceMoveHost>(*desktop, &panel, cold.get(), [this](const SpaceChooserAlert& alert) {
          alerts.push_back(alert);
          return choice ? choice(alert) : std::nullopt;
        });
    moveHost->attach(switcher, activation);
    // Without Space data the reader is nullopt while the rest of the platform stays the same. Move
    // requests pass through slow, so its delay sets when a window arrives and its request count
    // shows whether a move was asked for at all.
    moves = SpaceMoves::create(
        SpaceMovePlatform{accessibility(), *desktop, *desktop, workspace(),
                          withSpaceData ? SpaceMembershipReader::create(desktop) : std::nullopt, SpaceMoveBridge(slow)},
        executors.executors(), *moveHost);
    coldHost->attachSpaceMoves(moves);
  }
  // The rig lets go of the moves first, then settles the executors in the destructor's body.
  // Members and base are destroyed only after the body, so work that finishes here still finds the
  // host, the panel and the desktop alive.
  ~MovesRig() {
    moves.reset();
    executors.settle();
  }

  // The window must exist, as the lookup is dereferenced unchecked; a test whose application may
  // have quit has to ask for the window first.
  std::vector<uint64_t> spacesOf(uint32_t id) const { return desktop->window(id)->spaces; }
  // The session's row of a window (cold rows by their candidate).
  WindowItem row(uint32_t id) const {
    // A window on the shown desktop matches by its server id, one on another desktop by its cold
    // candidate. The row is returned as a copy, so it stays usable after the session ends or is
    // replaced.
    for (const auto& r : switcher->session().items) {
      if (r.serverWindowID == id || (r.coldCandidate && r.coldCandidate->id == id)) return r;
    }
    // ADD_FAILURE marks the test failed without stopping it, so the caller goes on with an empty
    // row.
    ADD_FAILURE() << "no row for " << id;
    return {};
  }
  WindowItem applicationRow(int32_t pid) const {
    // Only the application and a title are filled in, with no window id or cold candidate; that is
    // what makes the moves answer that a window must be selected.
    WindowItem r;
    for (const auto& a : workspace().runningApplications())
      if (a->processIdentifier() == pid) r.app = a;
    r.title = "Application";
    return r;
  }
  void selectRow(uint32_t id) {
    // Matches as row() does but selects by position, so the index holds only for the session's
    // current items: select after begin() and after any change to the rows.
    const auto& items = switcher->session().items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].serverWindowID == id || (items[i].coldCandidate && items[i].coldCandidate->id == id)) {
        switcher->select(static_cast<int>(i));
        return;
      }
    }
    ADD_FAILURE() << "no row for " << id;
  }

  std::shared_ptr<DelayedSpaceMoves> slow;
  std::unique_ptr<SwitcherSpaceMoveHost> moveHost;
  std::shared_ptr<SpaceMoves> moves;
  std::vector<SpaceChooserAlert> alerts;
  std::function<std::optional<uint64_t>(const SpaceChooserAlert&)> choice;
};

// Returns a copy, or an empty string when nothing was shown, so failure messages can print it
// without checking first.
std::string lastToast(const MovesRig& rig) { return rig.panel.toasts.empty() ? "" : rig.panel.toasts.back(); }

TEST(SpaceMovesSim, TheWindowIsPolledEveryFifthOfASecondEightTimes) {
  // quietUntil and reportedBy bracket one poll: no toast may exist at the first time, and the
  // expected one must be there at the second.
  struct Case {
    const char* name;
    std::optional<uint64_t> destination;
    double arrival;     // seconds after the request
    double quietUntil;  // no toast before
    double reportedBy;
    std::string message;
    std::vector<uint64_t> finalSpaces;
  };
  // Polls fall at 0.2, 0.4 and so on up to 1.6 seconds. A window arriving at 0.9 is seen by the
  // fifth poll at 1.0, between 0.95 and 1.05. One arriving at 1.7 misses the eighth at 1.6, so the
  // move is reported unconfirmed by 1.65 although the window still lands. One arriving at 0.1 is
  // seen at 0.2.
  const Case cases[] = {
      {"arrives just before the fifth poll", std::nullopt, 0.9, 0.95, 1.05, SpaceMoveTexts::movedAdjacent, {2}},
      {"arrives after the eighth poll", std::nullopt, 1.7, 1.55, 1.65, SpaceMoveTexts::unconfirmedAdjacent, {2}},
      {"a chosen desktop arrives late", uint64_t{3}, 1.7, 1.55, 1.65, SpaceMoveTexts::unconfirmedSelected, {3}},
      {"a chosen desktop on the other display", uint64_t{21}, 0.1, 0.15, 0.25, SpaceMoveTexts::movedSelected, {21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig;
    // Set before the request, since the delay counts from there.
    rig.slow->delay = c.arrival;
    rig.begin();
    rig.moves->moveWindowSpace(rig.row(1010), 1, c.destination);
    rig.run(c.quietUntil);
    // One request for the whole move: the polls only look where the window is and do not ask
    // again.
    EXPECT_EQ(rig.slow->requests, 1);
    EXPECT_TRUE(rig.panel.toasts.empty()) << lastToast(rig);
    EXPECT_TRUE(rig.activation->state.spaceMoveGate) << "the move is still running";
    // Runs just the rest of the bracket, for example 1.05 - 0.95 = 0.1 seconds, so a report one
    // poll late would fail here.
    rig.run(c.reportedBy - c.quietUntil);
    EXPECT_EQ(lastToast(rig), c.message);
    EXPECT_FALSE(rig.activation->state.spaceMoveGate);
    // Takes the late cases to 2.65 seconds, past the arrival at 1.7: the late window must not
    // bring a second toast, and its final desktop can be read.
    rig.run(1.0);
    EXPECT_EQ(rig.panel.toasts.size(), 1u);
    EXPECT_EQ(rig.spacesOf(1010), c.finalSpaces);
  }
}

TEST(SpaceMovesSim, AKeyPressWhilePollingCancelsTheMoveSilently) {
  MovesRig rig;
  rig.slow->delay = 0.9;
  rig.begin();
  // Copied before the session ends, because row() searches the session's items.
  const WindowItem notes = rig.row(1010);
  rig.switcher->setActive(false);  // the plugin's letter ended the session
  rig.moves->moveWindowSpace(notes, 1, std::nullopt);
  // Half a second lies between the second poll at 0.4 and the third at 0.6, and before the arrival
  // at 0.9, so the key meets a move that is still undecided.
  rig.run(0.5);
  ASSERT_TRUE(rig.inputHost->activationInFlight()) << "the running move counts as an activation in flight";
  InputEvent key;
  key.type = InputEventType::keyDown;
  key.keyCode = 0;
  key.charactersIgnoringModifiers = "a";
  rig.input->handle(InputEventType::keyDown, key);
  // Runs past both the arrival at 0.9 and the last poll at 1.6, so neither a success nor an
  // unconfirmed toast can still be pending when silence is checked.
  rig.run(3.0);
  EXPECT_TRUE(rig.panel.toasts.empty()) << lastToast(rig);
  EXPECT_FALSE(rig.activation->state.spaceMoveGate);
  EXPECT_EQ(rig.spacesOf(1010), std::vector<uint64_t>{2}) << "the window server still carried the move out";
}

TEST(SpaceMovesSim, RefusedAndImpossibleMovesSayWhy) {
  struct Case {
    const char* name;
    std::function<void(MovesRig&)> act;
    std::string message;
  };
  const Case cases[] = {
      {"no previous desktop on the first one",
       [](MovesRig& r) { r.moves->moveWindowSpace(r.row(1010), -1, std::nullopt); }, SpaceMoveTexts::noTarget},
      {"no next desktop on the last one, no jump to the other display",
       [](MovesRig& r) {
         // The loop's session was read while the window was on desktop 1, so after moving the
         // window and showing desktop 3 a new session is begun to get a current row. Desktop 21
         // comes next only on the other display, and a step by direction does not cross over.
         uint32_t id[] = {1010};
         r.desktop->moveWindowsToSpace(id, 3);
         r.desktop->switchToSpace(3);
         r.begin();
         r.moves->moveWindowSpace(r.row(1010), 1, std::nullopt);
       },
       SpaceMoveTexts::noTarget},
      {"the desktops changed since the chooser read them",
       [](MovesRig& r) {
         // This list lacks desktop 3, which the first display now has. Desktop 2 still exists and
         // the window is still on desktop 1, so the differing list alone is enough to refuse the
         // move.
         std::vector<DesktopSpaces> old{{"D1", {1, 2}}, {"D2", {21}}};
         r.moves->moveWindowSpace(r.row(1010), 0, 2, old, SpaceIdSet{1});
       },
       SpaceMoveTexts::changed},
      {"the window server refuses",
       [](MovesRig& r) {
         r.desktop->setFunctions(SimFunctions{.moveWindows = false});
         r.moves->moveWindowSpace(r.row(1010), 1, std::nullopt);
       },
       SpaceMoveTexts::refused},
      {"an application row", [](MovesRig& r) { r.moves->moveWindowSpace(r.applicationRow(102), 1, std::nullopt); },
       SpaceMoveTexts::selectWindow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig;
    rig.begin();
    c.act(rig);
    // Longer than the 1.6 seconds of polling, so a move that had wrongly started would add its own
    // toast and break the exact comparison below.
    rig.run(2.0);
    EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{c.message});
    EXPECT_EQ(rig.spacesOf(1010).size(), 1u);
  }
}

TEST(SpaceMovesSim, TheChooserListsEveryOtherDesktopAndMovesToTheChosenOne) {
  MovesRig rig;
  // The second item is desktop 3, not the adjacent desktop 2, so the result can't be mistaken for
  // a plain step to the next desktop.
  rig.choice = [](const SpaceChooserAlert& alert) { return alert.items.at(1).space; };
  rig.begin();
  rig.selectRow(1010);
  ASSERT_TRUE(rig.moves->performWindowAction("space-choose"));
  rig.run(2.0);
  // Fatal, because front() below needs an alert to exist.
  ASSERT_EQ(rig.alerts.size(), 1u);
  const auto& alert = rig.alerts.front();
  EXPECT_EQ(alert.message, "Move window to a desktop");
  EXPECT_EQ(alert.informative, "Choose a normal desktop. The window may move to another display.");
  EXPECT_EQ(alert.confirm, "Move Window");
  EXPECT_EQ(alert.cancel, "Cancel");
  std::vector<std::pair<std::string, uint64_t>> items;
  for (const auto& i : alert.items) items.emplace_back(i.title, i.space);
  // Desktops are numbered afresh on each display, so id 21 reads as Desktop 1 of Display 2. The
  // first display's list starts at Desktop 2 because the window is already on its first.
  const std::string first = rig.desktop->screens().at(0).name + " (Display 1)";
  const std::string second = rig.desktop->screens().at(1).name + " (Display 2)";
  EXPECT_EQ(items, (std::vector<std::pair<std::string, uint64_t>>{{first + " \u2014 Desktop 2", 2},
                                                                  {first + " \u2014 Desktop 3", 3},
                                                                  {second + " \u2014 Desktop 1", 21}}));
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{SpaceMoveTexts::movedSelected});
  EXPECT_EQ(rig.spacesOf(1010), std::vector<uint64_t>{3});
}

TEST(SpaceMovesSim, TheChooserSaysWhenNothingCanBeChosen) {
  struct Case {
    const char* name;
    nlohmann::json scenario;
    bool spaceData;
    std::function<void(MovesRig&)> select;
    std::string message;
  };
  auto single = twoDesktopScenario();
  // Leaves the first display with desktop 1 only, and the window entry at index 2 is put there
  // too, so that it names a desktop that still exists.
  single["displays"][0]["spaces"] = {{{"id", 1}, {"type", 0}}};
  single["windows"][2]["spaces"] = {1};
  const Case cases[] = {
      // The desktop has no Space data: movement is unavailable, not a matter of selection.
      {"no Space data", threeDesktopScenario(), false, [](MovesRig& r) { r.selectRow(1010); },
       SpaceMoveTexts::unavailable},
      {"an application is selected", threeDesktopScenario(), true,
       [](MovesRig& r) {
         // The application row is put straight into the session's items at the front, which makes
         // index 0 the row to select.
         SwitcherTestAccess::session(*r.switcher)
             .items.insert(SwitcherTestAccess::session(*r.switcher).items.begin(), r.applicationRow(102));
         r.switcher->select(0);
       },
       SpaceMoveTexts::selectWindow},
      {"a single desktop", single, true, [](MovesRig& r) { r.selectRow(1010); }, SpaceMoveTexts::noOtherDesktop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig(c.scenario, c.spaceData);
    rig.begin();
    // The chooser works on the selected row, so the selection has to be made before it is called.
    c.select(rig);
    rig.moves->chooseWindowSpace();
    rig.run(1.0);
    // The refusal comes before the dialog: the user is told why and never sees an empty chooser.
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{c.message});
  }
}

TEST(SpaceMovesSim, AChooserWhoseSelectionMovedOnDoesNothing) {
  MovesRig rig;
  rig.begin();
  // Runs while the chooser is open: the selection moves to window 1020, then a valid desktop is
  // returned. The answer was meant for window 1010, so it must move neither window.
  rig.choice = [&rig](const SpaceChooserAlert& alert) {
    rig.selectRow(1020);
    return alert.items.front().space;
  };
  rig.selectRow(1010);
  rig.moves->chooseWindowSpace();
  rig.run(2.0);
  EXPECT_EQ(rig.alerts.size(), 1u);
  // Checked at the request count, as an unchanged desktop alone would not show that nothing was
  // asked for.
  EXPECT_EQ(rig.slow->requests, 0);
  EXPECT_TRUE(rig.panel.toasts.empty()) << lastToast(rig);
}

TEST(SpaceMovesSim, AWindowOnAnotherDesktopIsReachedThenMoved) {
  MovesRig rig;
  rig.begin();
  rig.selectRow(1012);  // "Far away", on desktop 2 while desktop 1 shows
  // Confirms the premise: the row stands for a window known only by its cold candidate, so the
  // move has to take the path through the desktop switch.
  ASSERT_TRUE(rig.row(1012).coldCandidate);
  ASSERT_TRUE(rig.moves->performWindowAction("space-previous"));
  rig.run(0.05);
  EXPECT_FALSE(rig.switcher->active()) << "the switcher closes before the desktop switch";
  rig.run(3.0);
  // The helper is asked for desktop 2, where the window lives, and not for desktop 1, where it is
  // going.
  EXPECT_EQ(rig.helper->spaces, std::vector<uint64_t>{2}) << "its desktop was shown first";
  EXPECT_EQ(rig.helper->closes, 1);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{"Window moved to the adjacent desktop."});
  EXPECT_EQ(rig.spacesOf(1012), std::vector<uint64_t>{1});
}

// On Linux these are the window manager's desktops: no text of the moves
// names them otherwise.
TEST(SpaceMovesSim, TheMovesTextsSayDesktop) {
  // The search is case-sensitive and covers just the texts listed, so a new text has to be added
  // here to be checked.
  for (const char* text :
       {SpaceMoveTexts::selectWindow, SpaceMoveTexts::unavailable, SpaceMoveTexts::unidentified,
        SpaceMoveTexts::changed, SpaceMoveTexts::exitFullScreen, SpaceMoveTexts::noTarget, SpaceMoveTexts::refused,
        SpaceMoveTexts::windowChanged, SpaceMoveTexts::unconfirmedAdjacent, SpaceMoveTexts::unconfirmedSelected,
        SpaceMoveTexts::movedAdjacent, SpaceMoveTexts::movedSelected, SpaceMoveTexts::windowGone,
        SpaceMoveTexts::chooserUnidentified, SpaceMoveTexts::noOtherDesktop, SpaceMoveTexts::chooserMessage,
        SpaceMoveTexts::chooserInformative, SpaceMoveTexts::coldUnavailable}) {
    EXPECT_EQ(std::string(text).find("Space"), std::string::npos) << text;
  }
  EXPECT_STREQ(SpaceMoveTexts::unconfirmedAdjacent, "Couldn\u2019t confirm the window moved to the adjacent desktop.");
  EXPECT_STREQ(SpaceMoveTexts::unconfirmedSelected, "Couldn\u2019t confirm the window moved to the selected desktop.");
  EXPECT_STREQ(SpaceMoveTexts::movedSelected, "Window moved to the selected desktop.");
}

TEST(SpaceMovesSim, AWindowOnAnotherDesktopThatCantBeReachedIsReported) {
  struct Case {
    const char* name;
    std::function<void(MovesRig&)> before;
    int direction;
    std::string message;
    bool switcherOpen;
  };
  const Case cases[] = {
      {"no next desktop from the last one",
       [](MovesRig& r) {
         // Moving the window to desktop 3 makes the open session's row outdated, so a new session
         // is begun; otherwise the refusal could come from the old row and not from the missing
         // next desktop.
         uint32_t id[] = {1012};
         r.desktop->moveWindowsToSpace(id, 3);
         r.begin();
       },
       1, SpaceMoveTexts::coldUnavailable, true},
      {"its desktop never shows", [](MovesRig& r) { r.helper->switching = false; }, -1, ColdSpaceTexts::desktopUnopened,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig;
    rig.begin();
    c.before(rig);
    rig.selectRow(1012);
    rig.moves->performWindowAction(c.direction > 0 ? "space-next" : "space-previous");
    // The first case has reported long before this. In the second the waiting is still going on at
    // 2.3 seconds and has given up by 2.7, which brackets its last check.
    rig.run(2.3);
    if (c.switcherOpen) {
      EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(rig.panel.toasts.empty()) << "before the 21st check: " << lastToast(rig);
      rig.run(0.4);
      EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{c.message});
      // Compared with each other, not with a number: whatever was opened must have been closed,
      // also when the desktop never showed.
      EXPECT_EQ(rig.helper->opens, rig.helper->closes) << "the helper is gone";
      EXPECT_FALSE(rig.cold->helperOpen());
    }
    EXPECT_EQ(rig.switcher->active(), c.switcherOpen);
    // Neither case gets as far as asking the window server to move anything.
    EXPECT_EQ(rig.slow->requests, 0);
  }
}

// A row on another desktop is checked against the window server before the
// switcher closes: a row that no longer describes the window, or whose
// desktops changed, is refused with the switcher left open; a quit
// application is refused at once; a new session during the check ends the
// move without a word.
TEST(SpaceMovesSim, AWindowOnAnotherDesktopIsCheckedBeforeTheSwitcherCloses) {
  // Both lists hold the toasts so far, not just new ones, so a case refused at once names the same
  // text twice.
  struct Case {
    const char* name;
    std::function<void(MovesRig&, const WindowItem&)> act;
    std::vector<std::string> toastsAtOnce;
    std::vector<std::string> toasts;
  };
  // The first display's list as it was before desktop 3 was added. The case below captures it by
  // reference; it outlives the cases that use it.
  const std::vector<DesktopSpaces> before{{"D1", {1, 2}}, {"D2", {21}}};
  const Case cases[] = {
      {"its application quit",
       [](MovesRig& r, const WindowItem& far) {
         r.desktop->exitProcess(101);
         r.moves->moveWindowSpace(far, -1, std::nullopt);
       },
       {SpaceMoveTexts::unavailable},
       {SpaceMoveTexts::unavailable}},
      {"its title changed",
       [](MovesRig& r, const WindowItem& far) {
         // The row still says "Far away", so it no longer describes the window with this id.
         r.desktop->setTitle(1012, LooseValue("Far away, renamed"));
         r.moves->moveWindowSpace(far, -1, std::nullopt);
       },
       {},
       {SpaceMoveTexts::coldUnavailable}},
      {"its title gained only outer spaces",
       [](MovesRig& r, const WindowItem& far) {
         // Spaces and line breaks around a title don't count as a change, so this move goes
         // through.
         r.desktop->setTitle(1012, LooseValue("  Far away\n"));
         r.moves->moveWindowSpace(far, -1, std::nullopt);
       },
       {},
       {SpaceMoveTexts::movedAdjacent}},
      {"its frame moved by more than two points",
       [](MovesRig& r, const WindowItem& far) {
         // The window starts at x 20, so 22.01 is 2.01 points off, just beyond the tolerance.
         r.desktop->setFrame(1012, Rect{{22.01, 50}, {500, 400}});
         r.moves->moveWindowSpace(far, -1, std::nullopt);
       },
       {},
       {SpaceMoveTexts::coldUnavailable}},
      {"its frame moved by exactly two points",
       [](MovesRig& r, const WindowItem& far) {
         // From origin 20, 50 and size 500 by 400, x, y and width grow by 2 and the height shrinks
         // by 2: the limit itself is allowed, for each value and in both directions.
         r.desktop->setFrame(1012, Rect{{22, 52}, {502, 398}});
         r.moves->moveWindowSpace(far, -1, std::nullopt);
       },
       {},
       {SpaceMoveTexts::movedAdjacent}},
      {"a desktop was added since the chooser read them",
       [&before](MovesRig& r, const WindowItem& far) { r.moves->moveWindowSpace(far, 0, 1, before, SpaceIdSet{2}); },
       {},
       {SpaceMoveTexts::coldUnavailable}},
      {"a new session during the check",
       [](MovesRig& r, const WindowItem& far) {
         // The old session ends and a new one begins before the loop runs, so the check started
         // here comes back to a session it doesn't belong to.
         r.moves->moveWindowSpace(far, -1, std::nullopt);
         r.switcher->setActive(false);
         r.begin();
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig;
    rig.begin();
    const WindowItem far = rig.row(1012);
    ASSERT_TRUE(far.coldCandidate);
    c.act(rig, far);
    // The loop has not run since the act, so a toast here was shown within the call itself.
    EXPECT_EQ(rig.panel.toasts, c.toastsAtOnce) << "before any background work";
    rig.run(0.05);
    // Derived from the expected toasts: only the cases that end in a finished move may close the
    // switcher, open the helper and change the desktop.
    const bool handedOver = c.toasts == std::vector<std::string>{SpaceMoveTexts::movedAdjacent};
    EXPECT_EQ(rig.switcher->active(), !handedOver) << "the switcher closes only to switch desktops";
    rig.run(3.0);
    EXPECT_EQ(rig.panel.toasts, c.toasts);
    EXPECT_EQ(rig.helper->opens, handedOver ? 1 : 0);
    // In the case where the application quit the window may be gone, and spacesOf() would
    // dereference nothing.
    if (rig.desktop->window(1012)) {
      EXPECT_EQ(rig.spacesOf(1012), std::vector<uint64_t>{handedOver ? 1u : 2u});
    }
  }
}

// The committed window goes to the display the user works on, chosen as the
// display settings say, or a toast says why it could not.
TEST(SpaceMovesSim, TheActivatedWindowGoesToTheChosenDisplayOrAToastSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(MovesRig&)> before;  // before the session
    std::function<void(MovesRig&)> during;  // in the session
    std::vector<std::string> toasts;
    bool onSecond;
  };
  auto secondID = [](MovesRig& r) { return Switcher::displayID(r.desktop->screens().at(1)); };
  const Case cases[] = {
      {"the switcher's display", [](MovesRig& r) { r.panel.screen = r.desktop->screens().at(1); }, nullptr, {}, true},
      {"the front window's display",
       [](MovesRig& r) {
         // The panel is put on the first display and the front window's display is the second, so
         // landing on the second shows that the setting decided and not the panel.
         r.preferences.set("displayID", PreferenceValue(std::string("__front_window__")));
         r.panel.screen = r.desktop->screens().at(0);
       },
       [&secondID](MovesRig& r) { r.switcher->setSessionFrontWindowDisplayID(secondID(r)); },
       {},
       true},
      {"a front window's display that is gone",
       [](MovesRig& r) { r.preferences.set("displayID", PreferenceValue(std::string("__front_window__"))); },
       [](MovesRig& r) { r.switcher->setSessionFrontWindowDisplayID(std::string("99")); },
       {ActivationTexts::displayGone},
       false},
      {"no switcher display",
       [](MovesRig& r) { r.panel.screen.reset(); },
       nullptr,
       {ActivationTexts::displayUnidentified},
       false},
      {"the window refuses the position",
       [](MovesRig& r) {
         // The target display is known here and only setting window 1011's position fails, so the
         // toast comes from the move itself and not from choosing a display.
         r.panel.screen = r.desktop->screens().at(1);
         SimFaultSpec refuse;
         refuse.target = SimFaultSpec::Target::window;
         refuse.operation = SimFaultSpec::Operation::set;
         refuse.windowId = 1011;
         refuse.name = ax::position;
         refuse.error = AXError::failure;
         refuse.count = -1;
         r.desktop->injectFault(refuse);
       },
       nullptr,
       {ActivationTexts::moveUnconfirmed},
       false},
      {"the setting off",
       [](MovesRig& r) {
         // Overrides the value set in the loop. The panel is on the second display, so the setting
         // alone keeps the window where it is.
         r.preferences.set(SettingsKey::moveToSwitcherDisplay, PreferenceValue(false));
         r.panel.screen = r.desktop->screens().at(1);
       },
       nullptr,
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovesRig rig;
    // Set before the case's own step, which may change it again.
    rig.preferences.set(SettingsKey::moveToSwitcherDisplay, PreferenceValue(true));
    c.before(rig);
    rig.begin();
    // An empty std::function throws when called, and several cases have nothing to do during the
    // session.
    if (c.during) c.during(rig);
    rig.selectRow(1011);
    const Rect before = rig.desktop->window(1011)->frame;
    rig.activation->finish(true);
    rig.run(2.0);
    EXPECT_EQ(rig.desktop->focusedWindowOf(101), 1011u) << "the window came forward either way";
    EXPECT_EQ(rig.panel.toasts, c.toasts);
    const Rect frame = rig.desktop->window(1011)->frame;
    const Rect second = rig.desktop->screens().at(1).bounds;
    if (c.onSecond) {
      // With the second display at x 1440 and 1280 wide, the window must lie between 1440 and 2720
      // with both its edges, not just its origin.
      EXPECT_GE(frame.origin.x, second.origin.x);
      EXPECT_LE(frame.origin.x + frame.size.width, second.origin.x + second.size.width);
      EXPECT_EQ(frame.size, before.size) << "only the origin moves";
    } else {
      EXPECT_EQ(frame, before);
    }
    EXPECT_FALSE(rig.activation->state.displayMoveRequest) << "the result clears the running move";
  }
}

// The other-desktop activation's "activate" action: the found window comes
// forward, and to the switcher's display only when the user asked for it.
TEST(SpaceMovesSim, ActivatingAWindowOnAnotherDesktopMovesItToTheSwitchersDisplayOnlyWhenAsked) {
  for (bool setting : {true, false}) {
    SCOPED_TRACE(setting ? "move on" : "move off");
    MovesRig rig;
    rig.preferences.set(SettingsKey::moveToSwitcherDisplay, PreferenceValue(setting));
    // The same in both runs, so only the setting can account for a different final place.
    rig.panel.screen = rig.desktop->screens().at(1);
    rig.begin();
    const WindowItem far = rig.row(1012);
    ASSERT_TRUE(far.coldCandidate);
    // The row was copied above, so ending the session leaves its application, identity and
    // candidate usable for the call.
    rig.switcher->setActive(false);
    rig.cold->activateColdSpaceWindow(far.app, *far.processIdentity, 1012, far.coldCandidate, std::nullopt,
                                      ColdWindowAction::activate, nullptr);
    rig.run(3.0);
    // One shown desktop per display: the first switched to 2 to reach the window, the second still
    // shows 21. This holds with the setting on or off.
    EXPECT_EQ(rig.desktop->currentSpaces(), (std::vector<uint64_t>{2, 21}));
    EXPECT_EQ(rig.frontmostPID(), 101);
    const Rect frame = rig.desktop->window(1012)->frame;
    const Rect second = rig.desktop->screens().at(1).bounds;
    if (setting) {
      EXPECT_TRUE(second.contains(frame.origin)) << frame.origin.x << "," << frame.origin.y;
      EXPECT_LE(frame.origin.x + frame.size.width, second.origin.x + second.size.width);
    } else {
      // The place the window had from the start: reaching it on its own desktop must not shift it.
      EXPECT_EQ(frame.origin, (Point{20, 50}));
    }
    EXPECT_TRUE(rig.panel.toasts.empty()) << lastToast(rig);
  }
}

}  // namespace
}  // namespace velkor::testing
