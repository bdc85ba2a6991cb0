// Browser tabs in the composed switcher: a bridge snapshot's tab joins the
// typed search, and committing it goes through the bridge, with the session's
// window filter proven first and every outcome's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppRigSupport.h"
#include "browser_tabs/BrowserTabs.h"
#include "browser_tabs/ChromeTabChooser.h"
#include "browser_tabs/SafariScriptedAutomation.h"
#include "core/SwitcherInput.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor::testing {
namespace {

// The bridge as the switcher uses it, with a real tab state.
class FakeBridge final : public BrowserTabBridge {
 public:
  // Only a reference to the loop is kept, so the loop has to outlive the bridge and any reply
  // still queued on it.
  explicit FakeBridge(MainLoop& loop) : loop_(loop) {}
  const BrowserBridgeState& tabState() const override { return state; }
  // The request is recorded at once, but the completion is posted, so a caller sees the outcome on
  // a later turn of the loop and not inside its own call. The outcome is copied here, so changing
  // answer afterwards does not alter a reply already queued.
  void activateTab(const BrowserBridgeSelection& selection, bool requireWindow,
                   std::function<void(BrowserBridgeActivation)> completion) override {
    activations.push_back({selection, requireWindow});
    loop_.post([completion, outcome = answer] { completion(outcome); });
  }
  // Records the request immediately and replies 0.05 s of loop time later. Whether there is a
  // picture, and how old it is, is fixed when the request is made, so a test must set pictureAge
  // before the request goes out.
  void previewTab(const BrowserBridgeSelection& selection,
                  std::function<void(std::optional<BrowserCapturedPreview>)> completion) override {
    previews.push_back(selection);
    std::optional<BrowserCapturedPreview> picture;
    if (pictureAge)
      picture = BrowserCapturedPreview{{2, 2, "jpeg"}, BrowserCapturedPreview::Source::recent, *pictureAge};
    loop_.postAfter(0.05, [completion, picture] { completion(picture); });
  }
  // Holds a single handler: a second call replaces the first instead of adding to it.
  void addChangeHandler(std::function<void()> handler) { onChange = std::move(handler); }
  // A new snapshot, as a list-tabs reply installs it.
  void replace(const Uuid& connection, const std::string& token, std::vector<BrowserBridgeTab> tabs) {
    // The new state goes in before the handler runs, because the handler reads it back through
    // tabState(). Tests that call state.replace directly skip the notification.
    state.replace(connection, token, std::move(tabs), false);
    if (onChange) onChange();
  }
  std::function<void()> onChange;
  BrowserBridgeState state;
  // The outcome handed to each activation. Set it before the commit that should receive it.
  BrowserBridgeActivation answer = BrowserBridgeActivation::focused;
  std::vector<BrowserBridgeSelection> previews;
  // Age in milliseconds of the picture sent back; empty makes the bridge reply without a picture.
  std::optional<int64_t> pictureAge = 0;
  // Each selection asked for, paired with whether the caller required the tab's window.
  std::vector<std::pair<BrowserBridgeSelection, bool>> activations;

 private:
  MainLoop& loop_;
};

// Adds three more browsers to the Chromium scenario, each with one window whose id is ten times
// its pid: 104 owns 1040, 105 owns 1050 and 106 owns 1060. Pid 103 and window 1030, which the
// tests use for Chromium, already come from the base scenario.
nlohmann::json browserScenario() {
  auto scenario = chromiumScenario();
  scenario["applications"].push_back(
      {{"pid", 104}, {"bundleId", "vivaldi-stable"}, {"name", "Vivaldi"}, {"executable", "/usr/bin/vivaldi"}});
  scenario["windows"].push_back(
      {{"id", 1040}, {"pid", 104}, {"title", "Vivaldi"}, {"spaces", {1}}, {"frame", {200, 150, 700, 500}}});
  scenario["applications"].push_back(
      {{"pid", 106}, {"bundleId", "com.apple.Safari"}, {"name", "Safari"}, {"executable", "/usr/bin/safari"}});
  scenario["windows"].push_back(
      {{"id", 1060}, {"pid", 106}, {"title", "Safari"}, {"spaces", {1}}, {"frame", {400, 300, 600, 400}}});
  scenario["applications"].push_back(
      {{"pid", 105}, {"bundleId", "google-chrome"}, {"name", "Google Chrome"}, {"executable", "/opt/google/chrome"}});
  scenario["windows"].push_back(
      {{"id", 1050}, {"pid", 105}, {"title", "Google Chrome"}, {"spaces", {1}}, {"frame", {300, 200, 600, 400}}});
  return scenario;
}

class BrowserTabsSim : public ::testing::Test {
 protected:
  // Members are built in declaration order, so rig, and the BrowserTabs made inside it, exist
  // before bridge does. That is why BrowserTabs gets a lambda that reads bridge when called:
  // copying the pointer here would read a member not yet constructed.
  BrowserTabsSim()
      : rig(browserScenario(), {"search", "window-actions", "menu-switcher"}, false,
            [this](WiredSwitcherRig& r) {
              // The program's browser tabs, made by the composition once the rig's desktop exists.
              return std::make_shared<BrowserTabs>(
                  BrowserTabsPlatform{r.workspace(), *r.desktop, *r.desktop, r.preferences, r.accessibility(),
                                      *r.desktop, r.platform->spaces},
                  r.executors.executors(), nullptr, [this] { return bridge; });
            }),
        bridge(std::make_shared<FakeBridge>(rig.loop)) {
    tabs = rig.composed->tabs;
    // Pauses are written down instead of slept, so the retries take no real time and a test can
    // check their number and length.
    tabs->sleep = [this](double seconds) { pauses.push_back(seconds); };
    // With learning switched on, a test that finds no remembered choice shows that the outcome
    // prevented it, not the setting.
    rig.preferences.set("search.rememberChoices", PreferenceValue(true));
    // A pid can be reused, so the browser instance also carries the process's start time as
    // "seconds:microseconds". It is taken from the simulated desktop so that it matches the
    // process running there as 103.
    auto identity = ProcessIdentityResolver::identity(*rig.desktop, 103, std::nullopt);
    browser = {"org.chromium.Chromium", 103,
               std::to_string(identity->startSeconds) + ":" + std::to_string(identity->startMicroseconds)};
    EXPECT_TRUE(bridge->state.connect({connection, browser, "Chromium"}));
    // Each snapshot has a token of one repeated letter, and tests pick another letter to make a
    // different snapshot. Both tabs sit in extension window 1 with the bounds 100, 100, 800, 600,
    // the frame by which the filtered tests match native window 1030.
    EXPECT_TRUE(bridge->state.replace(
        connection, std::string(64, 'a'),
        {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::array<double, 4>{100, 100, 800, 600}},
         {8, 1, "Lunch menu", "https://food.test/", true, std::array<double, 4>{100, 100, 800, 600}}},
        true));
  }
  ~BrowserTabsSim() override { tabs.reset(); }
  Switcher& s() { return *rig.switcher; }
  // Slash opens the search, then each character is sent as its own key press, and 0.3 s of loop
  // time lets the results settle. A failed ASSERT here leaves only this helper; the calling test
  // carries on.
  void type(const std::string& text) {
    ASSERT_TRUE(rig.press(keycode::slash, "/"));
    for (char c : text) rig.press(0, std::string(1, c));
    rig.run(0.3);
  }
  // Opens a session and searches; the selected row is the tab.
  void searchForTheReport() {
    rig.begin();
    type("quarterly");
    // A reference into the live search state, so it is read before anything else runs the loop.
    const auto& rows = s().search().combinedSearch.rows;
    ASSERT_EQ(rows.size(), 1u);
    auto* tab = std::get_if<BrowserBridgeResult>(&rows[0]);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tab.title, "Quarterly report draft");
    EXPECT_EQ(tab->appName, "Chromium");
    EXPECT_TRUE(s().search().combinedSearchVisible);
    EXPECT_EQ(s().search().combinedSearch.selected, 0);
  }
  const std::vector<std::string>& toasts() { return rig.panel.toasts; }

  // Declared ahead of bridge and tabs so that it is built first and destroyed last: FakeBridge
  // refers to rig.loop.
  AppRig rig;
  std::shared_ptr<FakeBridge> bridge;
  std::shared_ptr<BrowserTabs> tabs;
  // The default initializer runs before the constructor body, which registers the bridge
  // connection under this id.
  Uuid connection = Uuid::random();
  BrowserInstance browser;
  std::vector<double> pauses;
};

TEST_F(BrowserTabsSim, TypedTabIsCommittedThroughTheBridgeAndRemembered) {
  searchForTheReport();
  // orderOuts keeps counting over the whole test, so the panel's hiding is shown by a rise from
  // this value, not by a fixed number.
  const int shown = rig.panel.orderOuts;
  rig.press(keycode::returnKey, "\r");
  rig.run(0.2);
  EXPECT_FALSE(s().active());
  EXPECT_GT(rig.panel.orderOuts, shown) << "the panel stayed up";
  ASSERT_EQ(bridge->activations.size(), 1u);
  EXPECT_EQ(bridge->activations[0].first.tabID, 7);
  EXPECT_FALSE(bridge->activations[0].second);  // no window filter: no window required
  EXPECT_TRUE(toasts().empty());
  // The choice is stored under the typed text and language, and it holds the tab's selection
  // instead of a window.
  auto remembered = rig.search->searchChoices().choice("quarterly", "en");
  ASSERT_TRUE(remembered);
  EXPECT_EQ(std::get<BrowserBridgeSelection>(*remembered).tabID, 7);
}

TEST_F(BrowserTabsSim, TabsArrivingWhileTypingJoinTheSearch) {
  // Joins the bridge's change notice to BrowserTabs as the program would. Without it, replace
  // would alter the state while the open search kept its old rows.
  bridge->addChangeHandler([this] { tabs->bridgeChanged(); });
  rig.begin();
  type("budget");
  EXPECT_TRUE(s().search().combinedSearch.rows.empty());
  // The loop is not run between this and the checks below, so the search has to be refreshed
  // within the notification itself.
  bridge->replace(connection, std::string(64, 'b'),
                  {{12, 1, "Budget 2027", "https://sheets.test/budget", false, std::nullopt}});
  ASSERT_EQ(s().search().combinedSearch.rows.size(), 1u);
  EXPECT_EQ(std::get<BrowserBridgeResult>(s().search().combinedSearch.rows[0]).tab.id, 12);
  // The selected row follows its tab into the next snapshot.
  bridge->replace(connection, std::string(64, 'c'),
                  {{12, 1, "Budget 2027 (edited)", "https://sheets.test/budget", false, std::nullopt}});
  ASSERT_EQ(s().search().combinedSearch.rows.size(), 1u);
  // The tab keeps id 12 across both snapshots, but its row must carry the new token, since a
  // selection from an old snapshot is refused at commit.
  EXPECT_EQ(std::get<BrowserBridgeResult>(s().search().combinedSearch.rows[0]).selection.snapshot,
            std::string(64, 'c'));
  EXPECT_EQ(s().search().combinedSearch.selected, 0);
}

TEST_F(BrowserTabsSim, UnfilteredOutcomesShowTheirMessages) {
  const std::pair<BrowserBridgeActivation, const char*> outcomes[] = {
      {BrowserBridgeActivation::stale, "That tab is no longer available. Search again."},
      {BrowserBridgeActivation::unavailable, "That tab is no longer available. Search again."},
      {BrowserBridgeActivation::unconfirmed, "The tab opened, but its window could not be confirmed."},
  };
  for (const auto& [outcome, text] : outcomes) {
    // Set before the search, because the bridge copies the outcome when Return asks for the
    // activation.
    bridge->answer = outcome;
    searchForTheReport();
    rig.press(keycode::returnKey, "\r");
    rig.run(0.2);
    // The toasts of all rounds pile up in one list, so the newest is compared. The check for an
    // empty list must stop the test first, as back() on an empty vector is undefined.
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), text);
  }
  EXPECT_FALSE(rig.search->searchChoices().choice("quarterly", "en"));  // nothing confirmed, nothing learned
}

TEST_F(BrowserTabsSim, TrayRowsOfTheBrowserProcess) {
  rig.begin();
  auto rows = tabs->browserTabs(103);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].tab.title, "Lunch menu");
  EXPECT_TRUE(tabs->browserTabs(101).empty());
  // 150 tabs of one process: the first 100, in merged order.
  std::vector<BrowserBridgeTab> many;
  for (int i = 0; i < 150; ++i) many.push_back({i, 1, "t" + std::to_string(i), "u", false, std::nullopt});
  ASSERT_TRUE(bridge->state.replace(connection, std::string(64, 'b'), many, false));
  rows = tabs->browserTabs(103);
  ASSERT_EQ(rows.size(), 100u);
  // Ids start at 0, so the hundredth and last row kept is tab 99; tabs 100 to 149 are cut off.
  EXPECT_EQ(rows.back().tab.id, 99);
}

TEST_F(BrowserTabsSim, ATrayTabSelectedWithoutASearchIsCommittedThroughTheBridge) {
  rig.begin();
  rig.select(1030);
  s().expandApplication(103);
  const auto rows = tabs->browserTabs(103);
  ASSERT_EQ(rows.size(), 2u);
  // Selects the tab with no search open. Window 1030 is still the selected row, so this shows that
  // Return prefers a chosen tab to the window it belongs to.
  s().setSelectedBrowserTab(rows[0].selection);
  const int shown = rig.panel.orderOuts;
  rig.press(keycode::returnKey, "\r");
  rig.run(0.2);
  EXPECT_FALSE(s().active());
  EXPECT_GT(rig.panel.orderOuts, shown) << "the panel stayed up";
  ASSERT_EQ(bridge->activations.size(), 1u) << "the activation commits the tab, not the window";
  EXPECT_EQ(bridge->activations[0].first.tabID, 7);
  EXPECT_TRUE(toasts().empty());
}

// Runs the same desktop and tabs under a profile that filters windows. Such a session must match a
// tab to a window it listed before the bridge is asked, so these tests cover the proof, its
// retries and its refusals.
class FilteredBrowserTabsSim : public BrowserTabsSim {
 protected:
  FilteredBrowserTabsSim() {
    SwitcherProfile filtered = allWindowsProfile();
    filtered.windowFilter = "visible";
    profile = filtered;
  }
  // Used in place of rig.begin so that the filtered profile applies. The second of loop time lets
  // the window list load, and the two checks that follow stop a test from running against an
  // unloaded or unfiltered session.
  void open() {
    ASSERT_TRUE(s().begin(profile, {.reportMissingPermission = true}));
    rig.run(1.0);
    ASSERT_TRUE(s().session().windowsLoaded);
    ASSERT_TRUE(s().settings().sessionUsesWindowFiltering());
  }
  // The tab appears in the results only if its bounds fit a window the session lists, so the row
  // count already tests the first half of the filter. The longer run after Return leaves room for
  // the retries.
  void commitTheReport() {
    open();
    type("quarterly");
    ASSERT_EQ(s().search().combinedSearch.rows.size(), 1u) << "the tab's window is one the session lists";
    rig.press(keycode::returnKey, "\r");
    rig.run(0.5);
  }
  SwitcherProfile profile;
};

TEST_F(FilteredBrowserTabsSim, VerifiedWindowActivatesWithItsWindowRequired) {
  int attempts = 0;
  // Replaces the live check with a count, so the retry loop is tested apart from window matching.
  tabs->verify = [&](auto&&...) { return ++attempts == 3; };  // the third attempt succeeds
  commitTheReport();
  EXPECT_GE(rig.panel.orderOuts, 1) << "the panel stayed up while the window was proven";
  EXPECT_EQ(attempts, 3);
  // Pauses fall only between attempts: three attempts give two pauses of 0.08 s, with none before
  // the first or after the success.
  EXPECT_EQ(pauses, (std::vector<double>{0.08, 0.08}));
  ASSERT_EQ(bridge->activations.size(), 1u);
  EXPECT_TRUE(bridge->activations[0].second);
  EXPECT_TRUE(toasts().empty());
  // The gate has to be open again once the commit ends, whatever number of attempts it took.
  EXPECT_FALSE(rig.activation->state.activationGate);
}

TEST_F(FilteredBrowserTabsSim, ThreeFailedAttemptsReportAChangedWindow) {
  int attempts = 0;
  // The comma expression counts the attempt and then yields false, so the check fails every time.
  tabs->verify = [&](auto&&...) { return ++attempts, false; };
  commitTheReport();
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(bridge->activations.empty());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "That browser window changed. Search again.");
}

TEST_F(FilteredBrowserTabsSim, TheLiveCheckAcceptsTheListedWindow) {
  commitTheReport();  // the default verification against the session's windows
  // The message picks an empty text when there are no toasts, because back() must not be called on
  // an empty vector.
  ASSERT_EQ(bridge->activations.size(), 1u) << (toasts().empty() ? "" : toasts().back());
  EXPECT_TRUE(bridge->activations[0].second);
}

// The tab's recorded bounds stay at 100, 100, 800, 600 throughout; only the desktop changes. The
// proof needs exactly one eligible window at those bounds, so no match, a hidden match and a
// double match must each be refused with the same message.
TEST_F(FilteredBrowserTabsSim, TheLiveCheckRefusesAWindowThatChangedSinceTheSessionListedIt) {
  // Each change happens after the session listed the tab and before Return.
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"moved away from the tab's bounds",
       [this] {
         // The window is now at 400, 300 while the tab still names 100, 100, so nothing on the
         // desktop matches the tab's bounds.
         rig.desktop->setFrame(1030, Rect{{400, 300}, {800, 600}});
       }},
      {"minimized under a visible-windows filter", [this] { rig.desktop->setMinimized(1030, true); }},
      {"a second window of the browser on the same spot",
       [this] {
         // The twin has the same process, title, space and frame as window 1030, so the bounds fit
         // two windows and cannot tell which one holds the tab.
         SimWindowSpec twin;
         twin.id = 1031;
         twin.pid = 103;
         twin.title = std::string("Chromium");
         twin.frame = Rect{{100, 100}, {800, 600}};
         twin.spaces = {1};
         rig.desktop->addWindow(twin);
       }},
      {"the window server lists the window twice",
       [this] {
         // The shadow has its own id but reports accessibility number 1030 and is left out of the
         // accessibility list. One real window therefore shows up twice at the same frame in the
         // window server's list.
         SimWindowSpec shadow;
         shadow.id = 1032;
         shadow.pid = 103;
         shadow.frame = Rect{{100, 100}, {800, 600}};
         shadow.axListed = false;
         shadow.axWindowNumber = 1030;
         rig.desktop->addWindow(shadow);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    type("quarterly");
    ASSERT_EQ(s().search().combinedSearch.rows.size(), 1u);
    // The row is already in the results, so the refusal has to come from the check made at commit
    // and not from the search filter.
    c.change();
    rig.press(keycode::returnKey, "\r");
    rig.run(0.5);
    EXPECT_TRUE(bridge->activations.empty());
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), "That browser window changed. Search again.");
    // Back to the listed state for the next case.
    rig.desktop->setFrame(1030, Rect{{100, 100}, {800, 600}});
    rig.desktop->setMinimized(1030, false);
    // Runs after every case, including those that added no window, so that one case's windows
    // cannot spoil the next.
    rig.desktop->closeWindow(1031);
    rig.desktop->closeWindow(1032);
    rig.run(0.2);
  }
  // Put back as listed, the same window passes.
  commitTheReport();
  // Every case above left the activations empty, so a single entry can only come from this last
  // commit.
  ASSERT_EQ(bridge->activations.size(), 1u) << toasts().back();
  EXPECT_TRUE(bridge->activations[0].second);
}

TEST_F(FilteredBrowserTabsSim, AnotherSessionAbandonsTheCommitSilently) {
  tabs->verify = [&](auto&&...) {
    // The new session is posted, not begun here, so verification still returns true for the old
    // one. The commit must then notice that its session has been replaced and give up, with
    // neither an activation nor a message.
    rig.loop.post([this] { s().begin(profile, {.reportMissingPermission = true}); });
    return true;
  };
  open();
  type("quarterly");
  rig.press(keycode::returnKey, "\r");
  rig.run(0.5);
  EXPECT_TRUE(bridge->activations.empty());
  EXPECT_TRUE(toasts().empty());
}

TEST_F(FilteredBrowserTabsSim, TabWindowNotListedCannotBeVerified) {
  // The extension now places the tab's window where no native window is.
  ASSERT_TRUE(bridge->state.replace(
      connection, std::string(64, 'c'),
      {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::array<double, 4>{900, 700, 300, 200}}},
      true));
  open();
  type("quarterly");
  EXPECT_TRUE(s().search().combinedSearch.rows.empty());  // filtered sessions list no such tab
  // A commit of that row (as a stale panel might hand it over) is refused.
  auto row = bridge->state.search("").front();
  const int shown = rig.panel.orderOuts;
  // Calls the commit directly, since the filtered search offers no such row to select. The session
  // still has to end and the panel hide even though the tab is refused.
  tabs->finishBrowserTab(row);
  rig.run(0.2);
  EXPECT_FALSE(s().active());
  EXPECT_GT(rig.panel.orderOuts, shown) << "the panel stayed up";
  ASSERT_EQ(toasts().size(), 1u);
  // The wording differs from the changed-window message: here the session had no window for the
  // tab from the start, so there was nothing that could have changed.
  EXPECT_EQ(toasts()[0], "That browser window could not be verified. Search again.");
}

// Chrome's scripting with a model in place of the browser: the two scripts
// run with their own rules and texts.
class ScriptedChrome final : public Automation {
 public:
  struct Tab {
    std::string id, title, url;
  };
  struct Window {
    std::string id;
    // A zero-based position in tabs, not a tab id.
    size_t active = 0;
    std::vector<Tab> tabs;
  };
  bool available() const override { return true; }
  std::string unavailableReason() const override { return {}; }
  Result<std::string, AutomationError> run(const std::string& source) override { return runHandler(source, {}); }
  // The scripts are recognized by their full source text. Listing ignores its arguments,
  // activation needs exactly one, the tab id, and anything else fails as a compile error, so a
  // chooser running another script gets an error instead of a made-up answer.
  Result<std::string, AutomationError> runHandler(const std::string& source,
                                                  const std::vector<std::string>& arguments) override {
    auto error = [](const char* text) { return fail(AutomationError{AutomationError::Kind::execution, text, -2700}); };
    if (source == ChromeAppleScript::list) {
      Json rows = Json::array();
      // Each tab becomes five strings: window id, tab id, title, address, and "1" or "0" for
      // active. The first window of the Chrome test gives "11", "21", "Mail", its address and "0".
      for (const auto& w : windows)
        for (size_t i = 0; i < w.tabs.size(); ++i)
          rows.push_back(Json::array({w.id, w.tabs[i].id, w.tabs[i].title, w.tabs[i].url, i == w.active ? "1" : "0"}));
      return rows.dump();
    }
    if (source == ChromeAppleScript::activate && arguments.size() == 1) {
      Window* found = nullptr;
      size_t index = 0, matches = 0;
      // Goes through all windows without stopping at a hit, because the id must be unique. found
      // and index hold the last match and are used only when the count is exactly one; zero or
      // several matches give the same error.
      for (auto& w : windows)
        for (size_t i = 0; i < w.tabs.size(); ++i)
          if (w.tabs[i].id == arguments[0]) ++matches, found = &w, index = i;
      if (matches != 1) return error(ChromeAppleScript::notUnique);
      found->active = index;
      activated.push_back(arguments[0]);
      // The reply is JSON text, here an empty string with its quotes, not an empty reply.
      return std::string("\"\"");
    }
    return fail(AutomationError{AutomationError::Kind::compile, "", -2741});
  }
  bool mayAutomate(const std::string&, bool) override { return true; }
  std::vector<Window> windows;
  std::vector<std::string> activated;
};

class ChooseBrowserTabSim : public BrowserTabsSim {
 protected:
  ChooseBrowserTabSim() {
    // Stands in for the modal picker: it keeps what was offered, ends the session, lets
    // beforeAnswer change the world while the picker would be open, and only then answers. That
    // order makes it possible to test a tab vanishing between the offer and the choice.
    tabs->chooser.picker = [this](const std::vector<BrowserBridgeTab>& choices) {
      offered = choices;
      s().setActive(false);  // the panel is gone while the modal picker runs
      if (beforeAnswer) beforeAnswer();
      return pick;
    };
    tabs->chooser.alert = [this](const std::string& message, const std::string& informative) {
      alerts.push_back(message + " | " + informative);
    };
    tabs->chooser.openWith = [this](const std::string& address, const WindowItem& row) {
      opened.push_back(address + " @" + std::to_string(row.pid()));
      return true;
    };
    rig.begin();
  }
  // The picker ends the session, so a second call in the same test has to open a new one. The loop
  // selects each row of the process in turn and so ends on the last; the check after it guards
  // against a pid with no row at all.
  void choose(int32_t pid) {
    if (!s().active()) rig.begin();
    const auto& items = s().session().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].pid() == pid) s().select(static_cast<int>(i));
    ASSERT_EQ(s().session().items[static_cast<size_t>(s().session().index)].pid(), pid);
    tabs->chooseBrowserTab();
    rig.run(0.2);
  }
  std::vector<BrowserBridgeTab> offered;
  // A zero-based position in the offered list, not a tab id; empty means the picker was cancelled.
  std::optional<int64_t> pick;
  std::function<void()> beforeAnswer;
  std::vector<std::string> alerts, opened;
};

TEST_F(ChooseBrowserTabSim, ConnectedBrowserPicksThroughTheBridge) {
  // Two windows of two connections may share the extension's id 1: the
  // picker tells them apart.
  ASSERT_TRUE(bridge->state.replace(connection, std::string(64, 'e'),
                                    {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::nullopt},
                                     {8, 2, "Lunch menu", "https://food.test/", true, std::nullopt},
                                     {9, 1, "Calendar", "https://cal.test/", true, std::nullopt}},
                                    false));
  // Position 2 is the third tab, which has id 9. Picking by position and not by id is what the
  // activation check below relies on.
  pick = 2;
  choose(103);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0].windowID, 1);
  EXPECT_EQ(offered[1].windowID, 2);
  EXPECT_EQ(offered[2].windowID, 1);
  EXPECT_TRUE(offered[1].active);
  ASSERT_EQ(bridge->activations.size(), 1u);
  EXPECT_EQ(bridge->activations[0].first.tabID, 9);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(ChooseBrowserTabSim, CancelledOrReplacedMeanwhile) {
  pick = std::nullopt;
  choose(103);
  EXPECT_TRUE(bridge->activations.empty());
  EXPECT_TRUE(toasts().empty());
  pick = 0;
  // Tab 7 exists in the new snapshot too, but the offered choice belongs to the old token, so it
  // counts as gone. The refusal comes before the bridge is asked, which is why no activation is
  // recorded.
  beforeAnswer = [this] {
    bridge->state.replace(connection, std::string(64, 'f'),
                          {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::nullopt}}, false);
  };
  choose(103);
  EXPECT_TRUE(bridge->activations.empty());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "That tab is no longer available. Search again.");
}

TEST_F(ChooseBrowserTabSim, BrowsersWithoutAConnection) {
  choose(101);  // not a browser
  choose(104);  // Vivaldi, no pairing
  // Gives a page for Vivaldi alone. The same row that raised an alert a moment ago now opens the
  // page, so three calls leave two alerts and one opened address.
  tabs->chooser.connectPage = [](ChromiumAdapter adapter) -> std::optional<std::string> {
    if (adapter != ChromiumAdapter::vivaldi) return std::nullopt;
    return "chrome-extension://abcdefghijklmnopabcdefghijklmnop/connect.html";
  };
  choose(104);  // paired: its connect page opens in that browser
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0],
            "Select a supported browser first | The browser-tabs plugin supports Google Chrome, Microsoft Edge, Brave, "
            "Chromium, Vivaldi, Firefox, and Safari.");
  EXPECT_EQ(alerts[1], "Connect Vivaldi tabs first | Use Settings \u2192 Browser to set up the extension for Vivaldi.");
  EXPECT_EQ(opened,
            (std::vector<std::string>{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/connect.html @104"}));
  EXPECT_TRUE(offered.empty());
}

class TabPreviewsSim : public BrowserTabsSim {
 protected:
  TabPreviewsSim() {
    std::vector<BrowserBridgeTab> list;
    // Ids 0 to 19 equal their positions in the list, which row() depends on, and only tab 0 is the
    // window's active tab.
    for (int i = 0; i < 20; ++i)
      list.push_back({i, 1, "tab " + std::to_string(i), "https://t/" + std::to_string(i), i == 0, std::nullopt});
    EXPECT_TRUE(bridge->state.replace(connection, std::string(64, 'd'), list, false));
    rig.begin();
  }
  // Builds the selection by hand with the token of the snapshot installed above; with any other
  // token it would not belong to the current list.
  BrowserBridgeSelection tab(int id) { return {connection, browser, std::string(64, 'd'), id}; }
  BrowserBridgeResult row(int id) { return tabs->browserTabs(103)[static_cast<size_t>(id)]; }
};

// Selections over virtual time: (seconds to wait first, tab to select or -1
// to re-plan as the 1.0 s preview timer does), and the requests sent at the end.
TEST_F(TabPreviewsSim, DebounceAndThrottle) {
  // A tab of -2 neither selects nor plans: such a step only lets time pass before the requests are
  // counted.
  struct Step {
    double wait;
    int tab;
  };
  // For "again after 2 s", tab 3 is selected at 0 and asked for at 0.18 s. The plan at 0.3 s is
  // too early, but the one at 2.3 s comes 2.12 s after the request, so it asks again at 2.48 s,
  // before the case ends at 2.6 s.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> requested;
  } cases[] = {
      {"rests 0.18 s", {{0, 3}, {0.2, -2}}, {3}},
      {"not yet at 0.17 s", {{0, 3}, {0.17, -2}}, {}},
      {"moving quickly", {{0, 3}, {0.1, 4}, {0.1, 5}, {0.1, 3}, {0.1, -2}}, {}},
      {"resting after moving", {{0, 3}, {0.1, 4}, {0.3, -2}}, {4}},
      {"throttled within 2 s", {{0, 3}, {0.3, -1}, {1.0, -1}, {0.3, -2}}, {3}},
      {"again after 2 s", {{0, 3}, {0.3, -1}, {2.0, -1}, {0.3, -2}}, {3, 3}},
      {"the window's active tab", {{0, 0}, {0.3, -2}}, {}},
  };
  for (const auto& c : cases) {
    // The selection goes first so that nothing new is requested during the 3 s that follow, and
    // only then are the recorded requests cleared.
    s().setSelectedBrowserTab(std::nullopt);
    rig.run(3.0);  // earlier requests answered, throttles expired
    bridge->previews.clear();
    tabs->clearTabPreviews();
    ASSERT_TRUE(s().active()) << c.name;
    for (const auto& step : c.steps) {
      // The wait comes before the action, so each step's time is the gap since the step before it.
      if (step.wait > 0) rig.run(step.wait);
      if (step.tab >= 0) s().setSelectedBrowserTab(tab(step.tab));
      if (step.tab == -1) tabs->scheduleBrowserTabPreview();
    }
    std::vector<int> requested;
    for (const auto& sel : bridge->previews) requested.push_back(static_cast<int>(sel.tabID));
    EXPECT_EQ(requested, c.requested) << c.name;
  }
}

TEST_F(TabPreviewsSim, PicturesAreHeldBrieflyAndSixteenAtMost) {
  s().setSelectedBrowserTab(tab(1));
  rig.run(0.3);
  ASSERT_TRUE(tabs->backgroundTabPreview(row(1)));
  s().setSelectedBrowserTab(std::nullopt);  // no renewal from here on
  // The picture arrived at 0.23 s and the clock now reads 2.9 s, so it is 2.67 s old. The next 0.4
  // s takes it to 3.07 s, past the limit.
  rig.run(2.6);
  EXPECT_TRUE(tabs->backgroundTabPreview(row(1)));
  rig.run(0.4);  // 3 s after it arrived (0.23 s after the selection)
  EXPECT_FALSE(tabs->backgroundTabPreview(row(1)));

  // The browser's own age for the picture counts as well as the time since it arrived: this one
  // runs out after 1 s, well before the usual 3 s are over.
  bridge->pictureAge = 119'000;  // 1 s of its two minutes left
  s().setSelectedBrowserTab(tab(2));
  rig.run(0.25);
  ASSERT_TRUE(tabs->backgroundTabPreview(row(2)));
  s().setSelectedBrowserTab(std::nullopt);
  rig.run(1.0);
  EXPECT_FALSE(tabs->backgroundTabPreview(row(2)));

  bridge->pictureAge = 0;
  tabs->clearTabPreviews();
  // Seventeen selections 0.3 s apart take 5.1 s, so the first pictures are past their 3 s by the
  // end. The count of 16 therefore covers stored pictures, including ones too old to be shown.
  for (int i = 1; i <= 17; ++i) {
    s().setSelectedBrowserTab(tab(i));
    rig.run(0.3);
  }
  EXPECT_EQ(tabs->cachedPreviews(), 16u);
  EXPECT_FALSE(tabs->backgroundTabPreview(row(1)));  // received longest ago
  EXPECT_TRUE(tabs->backgroundTabPreview(row(17)));
}

TEST_F(TabPreviewsSim, NothingWhileSearchingOrWithThumbnailsOff) {
  rig.preferences.set("previews.enabled", PreferenceValue(false));
  s().setSelectedBrowserTab(tab(3));
  rig.run(0.5);
  EXPECT_TRUE(bridge->previews.empty());
  rig.preferences.set("previews.enabled", PreferenceValue(true));
  type("tab");
  // Thumbnails are on again and a plan is asked for outright, so the open search is the one thing
  // left to hold the request back.
  s().replaceSelectedBrowserTab(tab(3));
  tabs->scheduleBrowserTabPreview();
  rig.run(0.5);
  EXPECT_TRUE(bridge->previews.empty());
}

TEST_F(TabPreviewsSim, ALateReplyForAnotherTabIsNotStored) {
  s().setSelectedBrowserTab(tab(3));
  // Tab 3 was asked for at 0.18 s and its reply is due at 0.23 s. The selection moves at 0.2 s,
  // and the check at 0.22 s still comes before that reply.
  rig.run(0.2);  // asked, the reply takes 0.05 s
  s().setSelectedBrowserTab(tab(4));
  rig.run(0.02);
  EXPECT_FALSE(tabs->backgroundTabPreview(row(3)));
  // By 0.52 s both replies have come in, so tab 3's picture is absent because it was dropped, not
  // because it was late.
  rig.run(0.3);
  EXPECT_FALSE(tabs->backgroundTabPreview(row(3)));
  EXPECT_TRUE(tabs->backgroundTabPreview(row(4)));  // planned anew for the new tab
}

TEST_F(TabPreviewsSim, TurningThumbnailsOffForgetsPicturesAndTheOutstandingRequest) {
  s().setSelectedBrowserTab(tab(3));
  rig.run(0.3);
  ASSERT_TRUE(tabs->backgroundTabPreview(row(3)));
  s().setSelectedBrowserTab(tab(4));
  // Tab 4 was selected at 0.3 s and asked for at 0.48 s; it is now 0.5 s, so forgetting falls just
  // before the reply due at 0.53 s.
  rig.run(0.2);  // asked for tab 4; its reply takes 0.05 s
  ASSERT_EQ(bridge->previews.size(), 2u);
  tabs->forgetTabPreviews();
  EXPECT_FALSE(tabs->backgroundTabPreview(row(3)));
  rig.run(0.1);
  EXPECT_FALSE(tabs->backgroundTabPreview(row(4))) << "the reply to the forgotten request is dropped";
  // Nothing is left waiting or throttled: the next plan asks at once.
  tabs->scheduleBrowserTabPreview();
  rig.run(0.3);
  // Tab 3 once and tab 4 twice. The second request for tab 4 comes at 0.78 s, within 2 s of the
  // one at 0.48 s, so forgetting must have lifted the throttle too.
  EXPECT_EQ(bridge->previews.size(), 3u);
  EXPECT_TRUE(tabs->backgroundTabPreview(row(4)));
}

TEST_F(ChooseBrowserTabSim, ChromeWithoutAConnectionChoosesByScript) {
  ScriptedChrome chrome;
  chrome.windows = {{"11", 1, {{"21", "Mail", "https://mail.test/"}, {"22", "News", "https://news.test/"}}},
                    {"12", 0, {{"23", "Maps", "https://maps.test/"}}}};
  // The chooser is given a pointer to a local object, which has to stay alive for every choose()
  // made with it; the pointer is cleared again before the test ends.
  tabs->chooser.automation = &chrome;
  pick = 0;
  choose(105);
  ASSERT_EQ(offered.size(), 3u);
  // Chrome's window ids "11" and "12" reach the picker as 1 and 2, numbered in the order the
  // script listed them.
  EXPECT_EQ(offered[0].windowID, 1);
  EXPECT_EQ(offered[2].windowID, 2);
  EXPECT_FALSE(offered[0].active);
  EXPECT_TRUE(offered[1].active);
  EXPECT_TRUE(offered[2].active);
  EXPECT_EQ(chrome.activated, std::vector<std::string>{"21"});
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_TRUE(bridge->activations.empty());

  // The tab closes while the picker is open: the script's own text.
  beforeAnswer = [&] { chrome.windows[0].tabs.erase(chrome.windows[0].tabs.begin()); };
  // Position 0 was offered as tab "21", which is erased before the answer. Activation then finds
  // no match, and the text raised by the script is shown in the alert.
  choose(105);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.back(), std::string("Couldn\u2019t open browser tabs | ") + ChromeAppleScript::notUnique);
  beforeAnswer = nullptr;

  // A list naming one tab twice is refused whole.
  chrome.windows[1].tabs.push_back({"22", "Copy", "https://copy.test/"});
  // Tab "22" is now in both windows, so its id could not name one tab at activation. The whole
  // list is rejected, not just the repeated entry.
  choose(105);
  EXPECT_EQ(alerts.back(), "Couldn\u2019t open browser tabs | Chrome returned an unreadable tab list.");

  // A paired extension's connect page comes first; the script is not run.
  tabs->chooser.connectPage = [](ChromiumAdapter adapter) -> std::optional<std::string> {
    if (adapter != ChromiumAdapter::chrome) return std::nullopt;
    return "chrome-extension://abcdefghijklmnopabcdefghijklmnop/connect.html";
  };
  // Had the script's list reached the picker, offered would have been filled anew; its unchanged
  // size is used to show that the connect page took over.
  const size_t listed = offered.size();
  choose(105);
  EXPECT_EQ(opened.back(), "chrome-extension://abcdefghijklmnopabcdefghijklmnop/connect.html @105");
  EXPECT_EQ(offered.size(), listed);

  // Without script automation on this desktop the alert says so.
  tabs->chooser.connectPage = nullptr;
  // The connect page is removed as well, since it would otherwise be opened before the lack of
  // automation came to light.
  tabs->chooser.automation = nullptr;
  choose(105);
  EXPECT_EQ(alerts.back(), std::string("Couldn\u2019t open browser tabs | ") + UnavailableAutomation::reason);
}

// A Safari row never talks to the bridge, its bundle spelled in any letter
// case and the program run under any locale: a Turkish one lowers "I" to a
// dotless i, or leaves it as it is. Without a loaded snapshot the row is told
// gone.
TEST_F(BrowserTabsSim, ASafariRowInAnyLetterCaseAndUnderAnyLocaleNeverReachesTheBridge) {
  test::underEachCharacterLocale([&](const char*) {
    for (const char* bundle : {"com.apple.Safari", "COM.APPLE.SAFARI", "com.apple.safari"}) {
      SCOPED_TRACE(bundle);
      BrowserBridgeResult row;
      // Made by hand, with a token that belongs to no loaded Safari snapshot. The row is
      // recognized as Safari's first and only then found to be gone, which the message below
      // shows.
      row.selection = {Uuid::random(), {bundle, 106, "1:0"}, std::string(64, 'b'), 9};
      row.appName = "Safari";
      row.tab = {9, 5, "Mail inbox", "https://mail.test/", true, std::nullopt};
      rig.begin();
      const int shown = rig.panel.orderOuts;
      tabs->finishBrowserTab(row);
      rig.run(0.2);
      EXPECT_FALSE(s().active());
      EXPECT_GT(rig.panel.orderOuts, shown) << "the panel stayed up";
      EXPECT_TRUE(bridge->activations.empty());
      ASSERT_FALSE(toasts().empty());
      EXPECT_EQ(toasts().back(), "That Safari tab is no longer available. Load tabs again.");
    }
  });
}

// Safari's tabs through the real helper program, which drives a scripted
// Safari named by VELKOR_SIM_AUTOMATION.
class SafariSearchSim : public BrowserTabsSim {
 protected:
  SafariSearchSim() {
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's model.
    model = std::filesystem::temp_directory_path() / ("velkor-safari-model-" + std::to_string(::getpid()) + ".json");
    // The two "Copy" tabs share title, address and window, so nothing tells them apart and both
    // are left out of the search. Of the four tabs, two remain.
    setModel(R"({"windows": [{"id": 5, "tabs": [{"title": "Mail inbox", "url": "https://mail.test/"},
                                                {"title": "Copy", "url": "https://copy.test/"},
                                                {"title": "Copy", "url": "https://copy.test/"}]},
                             {"id": 6, "tabs": [{"title": "Weather", "url": "https://weather.test/"}]}]})");
    ::setenv("VELKOR_SIM_AUTOMATION", model.c_str(), 1);
    tabs->safariHelper = VELKOR_SAFARI_HELPER;
  }
  ~SafariSearchSim() override {
    ::unsetenv("VELKOR_SIM_AUTOMATION");
    std::filesystem::remove(model);
  }
  // The temporary stream is closed at the end of the statement, so the whole model is on disk
  // before a helper is started. Each call replaces the earlier model.
  void setModel(const std::string& text) { std::ofstream(model) << text; }
  // Lets the helper answer: it is a real process the main loop waits for.
  void settleHelper() {
    // The helper runs in real time while the rig's clock is virtual, so the loop is turned several
    // times to give its answer a chance to be picked up.
    for (int i = 0; i < 5; ++i) rig.run(0.1);
  }
  std::filesystem::path model;
};

TEST_F(SafariSearchSim, LoadedTabsJoinTheSearchAndCommitThroughTheHelper) {
  tabs->loadSafariSearch();
  settleHelper();
  ASSERT_FALSE(toasts().empty());
  EXPECT_EQ(toasts().back(), "Safari tabs loaded. 2 tabs could not be identified uniquely.");
  ASSERT_TRUE(tabs->safariSearchSnapshot());
  EXPECT_EQ(tabs->safariSearchSnapshot()->rows.size(), 2u);
  EXPECT_TRUE(tabs->safariAutoRefreshEnabled());

  rig.begin();
  type("weather");
  const auto& rows = s().search().combinedSearch.rows;
  ASSERT_EQ(rows.size(), 1u);
  auto* tab = std::get_if<BrowserBridgeResult>(&rows[0]);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->appName, "Safari");
  EXPECT_EQ(tab->tab.windowID, 6);
  // The session's opening reloaded the tabs: the row is the new snapshot's.
  EXPECT_EQ(tab->selection.snapshot, tabs->safariSearchSnapshot()->token);
  // Loading has already shown a toast, so success is judged by the count not rising after the
  // commit.
  const size_t before = toasts().size();
  rig.press(keycode::returnKey, "\r");
  settleHelper();
  EXPECT_FALSE(s().active());
  EXPECT_EQ(toasts().size(), before) << toasts().back();
  EXPECT_FALSE(rig.activation->state.activationGate) << "the helper's answer was taken";
  EXPECT_TRUE(bridge->activations.empty());

  // Cleared: gone from search, and no reload at the next opening.
  tabs->clearSafariSearch();
  EXPECT_EQ(toasts().back(), "Safari tabs cleared from search.");
  // The script still holds the weather tab, so an empty search here shows that clearing also
  // switched off the reload at opening.
  rig.begin();
  type("weather");
  settleHelper();
  EXPECT_TRUE(s().search().combinedSearch.rows.empty());
  EXPECT_FALSE(tabs->safariSearchSnapshot());
}

TEST_F(SafariSearchSim, FailuresSayWhatToDo) {
  // Automation refused.
  setModel(R"({"permitted": false, "windows": []})");
  // The refused load must leave neither a snapshot nor automatic refresh behind, so that later
  // openings do not repeat the failure.
  tabs->loadSafariSearch();
  settleHelper();
  EXPECT_EQ(toasts().back(), "Couldn\u2019t load Safari tabs. Check Safari and Automation permission.");
  EXPECT_FALSE(tabs->safariSearchSnapshot());
  EXPECT_FALSE(tabs->safariAutoRefreshEnabled());

  // Loaded, then Safari quits and another process takes its number: the old
  // row is refused at commit.
  setModel(R"({"windows": [{"id": 5, "tabs": [{"title": "Mail inbox", "url": "https://mail.test/"}]}]})");
  tabs->loadSafariSearch();
  settleHelper();
  ASSERT_TRUE(tabs->safariSearchSnapshot());
  // Copied, not referenced, because opening the next session can reload the tabs and replace the
  // snapshot this row comes from.
  const BrowserBridgeResult old = tabs->safariSearchSnapshot()->rows.front();
  // The new process has the same pid and the same executable path, so the row can only be refused
  // by the rest of the process identity.
  rig.desktop->reusePid(106, "/usr/bin/safari");
  rig.begin();
  tabs->finishBrowserTab(old);
  settleHelper();
  EXPECT_FALSE(s().active());
  EXPECT_EQ(toasts().back(), "That Safari tab is no longer available. Load tabs again.");

  // No Safari at all.
  rig.desktop->exitProcess(106);
  // Gives the desktop time to notice the exit, so that the load finds no Safari process and
  // reports that, not a permission problem.
  rig.run(0.2);
  tabs->loadSafariSearch();
  settleHelper();
  EXPECT_EQ(toasts().back(), "Safari tabs can\u2019t be loaded: Safari doesn\u2019t run on Linux.");
}

}  // namespace
}  // namespace velkor::testing
