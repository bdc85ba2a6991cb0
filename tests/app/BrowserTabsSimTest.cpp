// Browser tabs in the composed switcher: a bridge snapshot's tab joins the
// typed search, and committing it goes through the bridge, with the session's
// window filter proven first and every outcome's message.
#include <gtest/gtest.h>

#include "AppRigSupport.h"
#include "browser_tabs/BrowserTabs.h"
#include "core/SwitcherInput.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"

namespace velkor::testing {
namespace {

// The bridge as the switcher uses it, with a real tab state.
class FakeBridge final : public BrowserTabBridge {
 public:
  explicit FakeBridge(MainLoop& loop) : loop_(loop) {}
  const BrowserBridgeState& tabState() const override { return state; }
  void activateTab(const BrowserBridgeSelection& selection, bool requireWindow,
                   std::function<void(BrowserBridgeActivation)> completion) override {
    activations.push_back({selection, requireWindow});
    loop_.post([completion, outcome = answer] { completion(outcome); });
  }
  BrowserBridgeState state;
  BrowserBridgeActivation answer = BrowserBridgeActivation::focused;
  std::vector<std::pair<BrowserBridgeSelection, bool>> activations;

 private:
  MainLoop& loop_;
};

// The program's browser tabs, made once the rig's desktop exists.
struct TabsSlot final : SwitcherBrowserTabs {
  std::shared_ptr<BrowserTabs> target;
  void refreshBridge() override {}
  std::vector<BrowserBridgeResult> browserTabs(int32_t pid) const override {
    return target ? target->browserTabs(pid) : std::vector<BrowserBridgeResult>{};
  }
  std::vector<BrowserBridgeResult> searchTabs(const std::string& query) const override {
    return target ? target->searchTabs(query) : std::vector<BrowserBridgeResult>{};
  }
  void finishBrowserTab(const BrowserBridgeResult& tab) override {
    if (target) target->finishBrowserTab(tab);
  }
};

nlohmann::json browserScenario() {
  auto scenario = twoDesktopScenario();
  scenario["applications"].push_back(
      {{"pid", 103}, {"bundleId", "chromium"}, {"name", "Chromium"}, {"executable", "/usr/bin/chromium"}});
  scenario["windows"].push_back(
      {{"id", 1030}, {"pid", 103}, {"title", "Chromium"}, {"spaces", {1}}, {"frame", {100, 100, 800, 600}}});
  return scenario;
}

class BrowserTabsSim : public ::testing::Test {
 protected:
  BrowserTabsSim()
      : rig(browserScenario(), {"search", "window-actions", "menu-switcher"}, false, &slot),
        bridge(std::make_shared<FakeBridge>(rig.loop)) {
    tabs = std::make_shared<BrowserTabs>(BrowserTabsPlatform{rig.workspace(), *rig.desktop, *rig.desktop, rig.preferences},
                                         rig.executors.executors(), nullptr, [b = bridge] { return b; });
    tabs->attach(rig.switcher, rig.activation, rig.search.get());
    tabs->sleep = [this](double seconds) { pauses.push_back(seconds); };
    slot.target = tabs;
    rig.preferences.set("search.rememberChoices", PreferenceValue(true));
    auto identity = ProcessIdentityResolver::identity(*rig.desktop, 103, std::nullopt);
    browser = {"org.chromium.Chromium", 103,
               std::to_string(identity->startSeconds) + ":" + std::to_string(identity->startMicroseconds)};
    EXPECT_TRUE(bridge->state.connect({connection, browser, "Chromium"}));
    EXPECT_TRUE(bridge->state.replace(
        connection, std::string(64, 'a'),
        {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::array<double, 4>{100, 100, 800, 600}},
         {8, 1, "Lunch menu", "https://food.test/", true, std::array<double, 4>{100, 100, 800, 600}}},
        true));
  }
  ~BrowserTabsSim() override {
    slot.target.reset();
    tabs.reset();
  }
  Switcher& s() { return *rig.switcher; }
  void type(const std::string& text) {
    ASSERT_TRUE(rig.press(keycode::slash, "/"));
    for (char c : text) rig.press(0, std::string(1, c));
    rig.run(0.3);
  }
  // Opens a session and searches; the selected row is the tab.
  void searchForTheReport() {
    rig.begin();
    type("quarterly");
    const auto& rows = s().search.combinedSearch.rows;
    ASSERT_EQ(rows.size(), 1u);
    auto* tab = std::get_if<BrowserBridgeResult>(&rows[0]);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tab.title, "Quarterly report draft");
    EXPECT_EQ(tab->appName, "Chromium");
    EXPECT_TRUE(s().search.combinedSearchVisible);
    EXPECT_EQ(s().search.combinedSearch.selected, 0);
  }
  const std::vector<std::string>& toasts() { return rig.panel.toasts; }

  TabsSlot slot;
  AppRig rig;
  std::shared_ptr<FakeBridge> bridge;
  std::shared_ptr<BrowserTabs> tabs;
  Uuid connection = Uuid::random();
  BrowserInstance browser;
  std::vector<double> pauses;
};

TEST_F(BrowserTabsSim, TypedTabIsCommittedThroughTheBridgeAndRemembered) {
  searchForTheReport();
  rig.press(keycode::returnKey, "\r");
  rig.run(0.2);
  EXPECT_FALSE(s().active());
  ASSERT_EQ(bridge->activations.size(), 1u);
  EXPECT_EQ(bridge->activations[0].first.tabID, 7);
  EXPECT_FALSE(bridge->activations[0].second);  // no window filter: no window required
  EXPECT_TRUE(toasts().empty());
  auto remembered = rig.search->searchChoices().choice("quarterly", "en");
  ASSERT_TRUE(remembered);
  EXPECT_EQ(std::get<BrowserBridgeSelection>(*remembered).tabID, 7);
}

TEST_F(BrowserTabsSim, UnfilteredOutcomesShowTheirMessages) {
  const std::pair<BrowserBridgeActivation, const char*> outcomes[] = {
      {BrowserBridgeActivation::stale, "That tab is no longer available. Search again."},
      {BrowserBridgeActivation::unavailable, "That tab is no longer available. Search again."},
      {BrowserBridgeActivation::unconfirmed, "The tab opened, but its window could not be confirmed."},
  };
  for (const auto& [outcome, text] : outcomes) {
    bridge->answer = outcome;
    searchForTheReport();
    rig.press(keycode::returnKey, "\r");
    rig.run(0.2);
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
  EXPECT_EQ(rows.back().tab.id, 99);
}

class FilteredBrowserTabsSim : public BrowserTabsSim {
 protected:
  FilteredBrowserTabsSim() {
    SwitcherProfile filtered = allWindowsProfile();
    filtered.windowFilter = "visible";
    profile = filtered;
  }
  void open() {
    ASSERT_TRUE(s().begin(profile, false, true, false, false));
    rig.run(1.0);
    ASSERT_TRUE(s().session.windowsLoaded);
    ASSERT_TRUE(s().settings().sessionUsesWindowFiltering());
  }
  void commitTheReport() {
    open();
    type("quarterly");
    ASSERT_EQ(s().search.combinedSearch.rows.size(), 1u) << "the tab's window is one the session lists";
    rig.press(keycode::returnKey, "\r");
    rig.run(0.5);
  }
  SwitcherProfile profile;
};

TEST_F(FilteredBrowserTabsSim, VerifiedWindowActivatesWithItsWindowRequired) {
  int attempts = 0;
  tabs->verify = [&](auto&&...) { return ++attempts == 3; };  // the third attempt succeeds
  commitTheReport();
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(pauses, (std::vector<double>{0.08, 0.08}));
  ASSERT_EQ(bridge->activations.size(), 1u);
  EXPECT_TRUE(bridge->activations[0].second);
  EXPECT_TRUE(toasts().empty());
  EXPECT_FALSE(rig.activation->state.activationGate);
}

TEST_F(FilteredBrowserTabsSim, ThreeFailedAttemptsReportAChangedWindow) {
  int attempts = 0;
  tabs->verify = [&](auto&&...) { return ++attempts, false; };
  commitTheReport();
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(bridge->activations.empty());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "That browser window changed. Search again.");
}

TEST_F(FilteredBrowserTabsSim, TheLiveCheckAcceptsTheListedWindow) {
  commitTheReport();  // the default verification against the session's windows
  ASSERT_EQ(bridge->activations.size(), 1u) << (toasts().empty() ? "" : toasts().back());
  EXPECT_TRUE(bridge->activations[0].second);
}

TEST_F(FilteredBrowserTabsSim, AnotherSessionAbandonsTheCommitSilently) {
  tabs->verify = [&](auto&&...) {
    rig.loop.post([this] { s().begin(profile, false, true, false, false); });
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
  EXPECT_TRUE(s().search.combinedSearch.rows.empty());  // filtered sessions list no such tab
  // A commit of that row (as a stale panel might hand it over) is refused.
  auto row = bridge->state.search("").front();
  tabs->finishBrowserTab(row);
  rig.run(0.2);
  EXPECT_FALSE(s().active());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "That browser window could not be verified. Search again.");
}

}  // namespace
}  // namespace velkor::testing
