/*
 * Builds a real switcher on a simulated desktop and records what it does to its surroundings. A
 * scenario is merged over a one-display base and parsed into the desktop, whose callbacks are
 * posted to the virtual loop. Nothing queued there runs until a test settles the rig or advances
 * time. The switcher reaches the panel and activation fakes through pointers to rig members, so
 * the rig must outlive it.
 */
#include "SwitcherRigSupport.h"

namespace velkor::testing {

void RecordingPanel::drawRows(const Switcher& s) {
  events.push_back("rows");
  std::vector<std::string> titles;
  for (const auto& row : s.session().items) titles.push_back(row.title);
  // One entry for each "rows" event. The background counts line up with these only if the
  // background pointer was set before the first drawing.
  drawnRows.push_back(std::move(titles));
  if (background) backgroundAtDraw.push_back(background->pendingCount());
}

SwitcherRig::SwitcherRig(const nlohmann::json& scenario) {
  nlohmann::json base = {
      {"displays",
       {{{"id", 1},
         {"identifier", "D1"},
         {"bounds", {0, 0, 1440, 900}},
         {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}}}},
  };
  // Whole top-level keys are replaced, not merged. A scenario with its own "displays" loses the
  // default display and both its Spaces.
  for (auto it = scenario.begin(); it != scenario.end(); ++it) base[it.key()] = it.value();
  auto parsed = parseSimScenario(base.dump());
  if (!parsed) throw std::runtime_error(parsed.error().describe());
  desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                               [this](std::function<void()> work) { loop.post(std::move(work)); });
  Screen primary = desktop->screens().front();
  panel.screen = primary;
  SwitcherPlatform platform{*desktop,
                            *desktop,
                            *desktop,
                            *desktop,
                            *desktop,
                            desktop,
                            nullptr,
                            1,
                            [this](const std::string& line) { errorLines.push_back(line); },
                            {},
                            [this](const std::string& url) { openedURLs.push_back(url); }};
  SwitcherNeighbours neighbours;
  neighbours.panel = &panel;
  neighbours.activation = &activation;
  switcher =
      Switcher::create({}, preferences, plugins, std::move(platform), executors.executors(), neighbours, tracking);
}

SwitcherRig::~SwitcherRig() {
  // The switcher goes first, then the work still queued runs while the loop, desktop and fakes
  // exist.
  switcher.reset();
  settle();
}

std::vector<std::string> SwitcherRig::titles() const {
  std::vector<std::string> out;
  for (const auto& row : switcher->session().items) out.push_back(row.title);
  return out;
}

std::string SwitcherRig::selectedTitle() const {
  const auto& items = switcher->session().items;
  const int i = switcher->session().index;
  // Covers an empty list as well as an index outside it, so a test sees a readable mismatch
  // instead of a bad access.
  if (i < 0 || i >= static_cast<int>(items.size())) return "<none>";
  return items[static_cast<size_t>(i)].title;
}

SwitcherProfile profileWith(const std::string& windowFilter, const std::string& appScope) {
  SwitcherProfile p;
  p.id = "test";
  p.modifiers = 0x100000;
  p.key = 48;
  p.layout = "default";
  p.windowFilter = windowFilter;
  p.appScope = appScope;
  return p;
}

void closeTheRowACommitWaitsFor(SwitcherRig& rig) {
  ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
  WindowItem waiting;
  // The second application, pid 102, owns window 1021. Its row is handed over as a partial batch
  // before any settle, so the session is still loading when the row is chosen.
  waiting.app = rig.desktop->runningApplications()[1];
  waiting.window = rig.desktop->windowElement(1021);
  rig.switcher->applyPartialFilteredBatches({{}, {waiting}}, rig.switcher->session().sessionID);
  rig.switcher->chooseRow(0);
  rig.switcher->postponeFinish();
  ASSERT_TRUE(rig.switcher->pending().pendingFilteredSelection);
  rig.desktop->closeWindow(1021);
  rig.settle();
}

}  // namespace velkor::testing
