#pragma once
// A controller on a simulated desktop, virtual time and deterministic
// executors, with recording fakes for the panel and activation.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/ManualExecutor.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "support/MapPluginSettings.h"
#include "support/ScenarioOf.h"

namespace velkor::testing {

class RecordingPanel : public SwitcherPanelView {
 public:
  void drawRows(const Switcher& s) override;
  void drawNotice(const std::string& notice) override { events.push_back("notice:" + notice); }
  void showStatusToast(const std::string& message) override { events.push_back("toast:" + message); }
  void orderOutPanel() override { events.push_back("orderOut"); }
  std::optional<Screen> switcherScreen() const override { return screen; }

  std::vector<std::string> events;  // "rows", "notice:...", "toast:...", "orderOut"
  // Titles of the rows at each drawing, in order.
  std::vector<std::vector<std::string>> drawnRows;
  // Background work waiting at each drawing (when `background` is set).
  std::vector<std::size_t> backgroundAtDraw;
  const ManualExecutor* background = nullptr;
  std::optional<Screen> screen;
};

class RecordingActivation : public SwitcherActivation {
 public:
  void finish(bool explicitCommit) override { finishes.push_back(explicitCommit); }
  std::vector<bool> finishes;
};

// `scenario` keys replace those of a one-display base scenario.
class SwitcherRig {
 public:
  explicit SwitcherRig(const nlohmann::json& scenario);
  ~SwitcherRig();

  // Runs the background job and every posted result.
  void settle() { executors.settle(); }
  std::vector<std::string> titles() const;
  std::string selectedTitle() const;

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  MemoryPreferences preferences;
  test::MapPluginSettings plugins;
  StandInTracking tracking;
  RecordingPanel panel;
  RecordingActivation activation;
  std::vector<std::string> errorLines;
  std::vector<std::string> openedURLs;
  std::shared_ptr<Switcher> switcher;
};

SwitcherProfile profileWith(const std::string& windowFilter = "all", const std::string& appScope = "all");

// A scenario with `apps` regular applications (pids 101...), each with
// `windowsPerApp` windows (ids pid*10+k), the first application frontmost.
using test::scenarioOf;

// On scenarioOf(2, 2): a session on the visible windows whose commit waits for
// a row (window 1021) shown, pointed at and let go of while the list loads;
// that window then closes and the rig settles. Call it under
// ASSERT_NO_FATAL_FAILURE.
void closeTheRowACommitWaitsFor(SwitcherRig& rig);

}  // namespace velkor::testing
