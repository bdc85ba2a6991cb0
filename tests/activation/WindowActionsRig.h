/*
 * Lets tests drive WindowActions without a real desktop or clock. WindowActionsRig describes
 * applications and windows as JSON, turns them into a SimDesktop on virtual time, lays
 * SimWindowBehaviours over it and hands both to the WindowActions under test together with
 * FakeHost. A test puts rows and settings into the host, calls an action, lets advance() carry
 * background and main-loop work forward, then reads what the host recorded or asks the desktop.
 * The host's fields are both input and record, so the code under test and the test itself change
 * the same rows and selection.
 */
#pragma once
// Window actions on a simulated desktop with application behaviours, virtual
// time and deterministic executors, against a recording stand-in controller.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activation/WindowActions.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowBehaviours.h"

namespace velkor::testing {

// Answers from plain public fields and appends requests to events, toasts, alerts and diagnostics
// in call order. Nothing here waits: a callback, where one is called, runs before the method
// returns.
class FakeHost : public WindowActionHost {
 public:
  bool active() const override { return isActive; }
  bool sessionPersistent() const override { return persistent; }
  Uuid sessionID() const override { return session; }
  const std::vector<WindowItem>& items() const override { return rows; }
  int index() const override { return selection; }
  void setIndex(int i) override { selection = i; }
  // The index must lie inside rows. Replacing in place keeps the positions of later rows, while
  // erasing moves them up by one; the selection is left alone in both cases, so the caller has to
  // set it.
  void removeClosedWindowRow(size_t i, std::optional<WindowItem> applicationRow) override {
    if (applicationRow)
      rows[i] = std::move(*applicationRow);
    else
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void markRowMinimized(size_t i) override { rows[i].minimized = true; }
  // Erases from the back so that the smaller indices still fit: for {1, 2} in four rows, 2 goes
  // first and 1 still names the same row. The indices must be ascending and without duplicates.
  void removeRows(const std::vector<size_t>& indices) override {
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  std::string windowFilter() const override { return filter; }
  std::vector<std::string> sessionExcludedWindowTitles() const override { return {}; }
  bool partialListLoading() const override { return loading; }
  bool spaceRefreshPending() const override { return false; }
  std::vector<int> visibleIndices() const override {
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) all.push_back(i);
    return all;
  }
  void endSession() override {
    isActive = false;
    events.push_back("end");
  }
  void orderOutPanel() override { events.push_back("orderOut"); }
  bool searching() const override { return false; }
  std::vector<int> searchMatches() const override { return {}; }
  bool combinedSearchVisible() const override { return false; }
  const BrowserSearchResults& combinedSearch() const override { return combined; }
  void selectSearchWindow(int i) override { selection = i; }
  void updateSearch(bool) override {}
  std::pair<std::optional<WindowItem>, bool> windowSelectionForRefresh() const override {
    if (selection < 0 || selection >= static_cast<int>(rows.size())) return {std::nullopt, false};
    return {rows[static_cast<size_t>(selection)], false};
  }
  std::optional<int> preservedWindowSelection(const WindowItem& row,
                                              const std::vector<WindowItem>& list) const override {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].app == row.app && list[i].pid() == row.pid() && axEqual(list[i].window, row.window))
        return static_cast<int>(i);
    return std::nullopt;
  }
  void restoreSearchWindowAfterRefresh(const std::optional<WindowItem>&, bool) override {}
  void render() override { events.push_back("render"); }
  void scheduleExpansion() override {}
  void renderNotice(const std::string& notice) override { events.push_back("notice:" + notice); }
  void showStatusToast(const std::string& message) override { toasts.push_back(message); }
  void diagnostic(const std::string& line) override { diagnostics.push_back(line); }
  void runAlert(const std::string& message, const std::string&) override { alerts.push_back(message); }
  void dropPreview(const WindowCloseKey&) override {}
  bool featureEnabled(const std::string& id) const override { return features.count(id) > 0; }
  const Preferences& preferences() const override { return prefs; }
  // The new id marks work begun under the old one as outdated; the gate, if one was set, is
  // cancelled as well.
  void cancelPendingActivation() override {
    activation = Uuid::random();
    if (gate) gate->cancel();
  }
  Uuid activationGeneration() const override { return activation; }
  void setActivationGate(WindowActivationGateRef g) override { gate = std::move(g); }
  void activate(const WindowItem& row, bool, std::function<void()> onConfirmed, bool) override {
    activated.push_back(row);
    if (onConfirmed) onConfirmed();
  }
  std::optional<bool> targetIsFrontmost(const WindowItem& row) const override {
    auto front = workspace->frontmostApplication();
    if (!front) return std::nullopt;
    return front->processIdentifier() == row.pid();
  }
  void cancelDisplayMove() override {}
  // Completes at once with success, so whatever the completion records comes after "zoom" and
  // before this call returns.
  void zoomFocusedWindow(const WindowItem&, std::function<void(bool)> completion) override {
    events.push_back("zoom");
    completion(true);
  }
  void restorePersistentSwitcherAfterZoom(const WindowItem&, const std::string& preference, const Uuid&,
                                          const Uuid&) override {
    events.push_back("reopen:" + preference);
  }
  // A foreign session id ends the lookup first. Then the exact window wins, and with the fallback
  // the first row of the same process: with rows 1010 and 1020, asking for 1011 gives 0, or
  // nothing when the fallback is off.
  std::optional<int> targetIndex(const WindowItem& row, const Uuid& s, bool allowAppFallback) override {
    if (s != session) return std::nullopt;
    if (auto i = preservedWindowSelection(row, rows)) return i;
    if (!allowAppFallback) return std::nullopt;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].pid() == row.pid()) return static_cast<int>(i);
    return std::nullopt;
  }
  // The completion is dropped uncalled; tests see this path through the event alone.
  void activateColdSpaceWindow(const RunningApplicationRef&, const ProcessIdentity&, uint32_t windowID,
                               const std::optional<ColdWindowCandidate>&, const std::optional<std::string>&,
                               ColdWindowAction action, std::function<void(std::optional<WindowItem>)>) override {
    events.push_back("cold:" + std::to_string(windowID) + ":" + std::to_string(static_cast<int>(action.kind)));
  }

  bool isActive = true;
  bool persistent = true;
  bool loading = false;
  Uuid session = Uuid::random();
  Uuid activation = Uuid::random();
  WindowActivationGateRef gate;
  std::vector<WindowItem> rows;
  int selection = 0;
  std::string filter = "all";
  BrowserSearchResults combined;
  std::set<std::string> features{"window-actions"};
  MemoryPreferences prefs;
  std::vector<std::string> toasts, alerts, events, diagnostics;
  std::vector<WindowItem> activated;
  const Workspace* workspace = nullptr;
};

// Applications 101.. (named App0..), each with `windows` windows (ids pid*10+k).
class WindowActionsRig {
 public:
  // Two applications with two windows give processes 101 and 102 and windows 1010, 1011, 1020 and
  // 1021. Use at most ten windows each: an eleventh of process 101 would get id 1020, which
  // belongs to process 102.
  WindowActionsRig(int apps, int windows) {
    nlohmann::json applications = nlohmann::json::array(), list = nlohmann::json::array();
    for (int a = 0; a < apps; ++a) {
      const int pid = 101 + a;
      applications.push_back({{"pid", pid},
                              {"name", "App" + std::to_string(a)},
                              {"bundleId", "local.test.app" + std::to_string(a)},
                              {"bundlePath", "/apps/App" + std::to_string(a)},
                              {"executable", "/usr/bin/app" + std::to_string(a)}});
      for (int w = 0; w < windows; ++w)
        list.push_back({{"id", pid * 10 + w}, {"pid", pid}, {"title", "W" + std::to_string(pid * 10 + w)}});
    }
    nlohmann::json scenario = {{"frontmost", 101}, {"applications", applications}, {"windows", list}};
    auto parsed = parseSimScenario(scenario.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    behaviours = SimWindowBehaviours::create(desktop, loop);
    host.workspace = behaviours.get();
    actions = WindowActions::create(host, {*behaviours, *desktop, *desktop, *behaviours}, executors.executors());
  }
  // Drops the rig's hold on the actions, then runs background work still queued while the loop,
  // host and desktop exist; the members are destroyed after this body.
  ~WindowActionsRig() {
    actions.reset();
    executors.settle();
  }

  RunningApplicationRef app(int32_t pid) const {
    for (auto& a : behaviours->runningApplications())
      if (a->processIdentifier() == pid) return a;
    return nullptr;
  }
  // Takes the process from the id, as 1021 / 10 is 102. The row says not minimized whatever the
  // window's state, and it is a snapshot that later changes on the desktop do not touch.
  WindowItem windowRow(uint32_t id) const {
    const int32_t pid = static_cast<int32_t>(id / 10);
    WindowItem row;
    row.app = app(pid);
    row.window = behaviours->wrap(desktop->windowElement(id));
    row.title = "W" + std::to_string(id);
    row.minimized = false;
    row.processIdentity = ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
    row.serverWindowID = id;
    return row;
  }
  WindowItem appRow(int32_t pid) const {
    WindowItem row;
    row.app = app(pid);
    row.title = "App";
    row.processIdentity = ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
    return row;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (auto& r : host.rows) out.push_back(r.title);
    return out;
  }
  // Moves virtual time, running background work and due main-loop work.
  void advance(double seconds) {
    // The 1e-9 keeps rounding in the running sum from adding a step: 0.1 s is meant to be 20
    // steps. A length between steps is rounded up, and zero or less just settles the executors.
    const double step = 0.005;
    for (double t = 0; t < seconds - 1e-9; t += step) {
      executors.settle();
      loop.advance(step);
      desktop->pump();
    }
    executors.settle();
  }

  // Declaration order matters: executors is built on loop, and members are destroyed in reverse,
  // so host goes before the behaviours its workspace points to.
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimWindowBehaviours> behaviours;
  FakeHost host;
  std::shared_ptr<WindowActions> actions;
};

}  // namespace velkor::testing
