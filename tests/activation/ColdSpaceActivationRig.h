#pragma once
// The other-desktop activation on the simulated desktop, virtual time: the
// activation rig with the cold activation as the Spaces peer and the window
// actions recorded.
//
// The desktop: one display with desktops 1 (shown) and 2. App0 (pid 101) has
// "Front" (1010) on desktop 1 and "Away" (1011) on desktop 2; App1 (pid 102)
// has 1020 on desktop 1.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActivationRigSupport.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor::testing {

// Every answer a completion got, in order.
struct Answers {
  std::vector<std::optional<WindowItem>> got;
  SpaceServices::Resolution completion() {
    return [this](std::optional<WindowItem> row) { got.push_back(std::move(row)); };
  }
};

inline nlohmann::json coldScenario() {
  return {
      {"applications",
       {{{"pid", 101}, {"bundleId", "local.test.App0"}, {"name", "App0"}, {"executable", "/usr/bin/App0"}},
        {{"pid", 102}, {"bundleId", "local.test.App1"}, {"name", "App1"}, {"executable", "/usr/bin/App1"}}}},
      {"windows",
       {{{"id", 1010}, {"pid", 101}, {"title", "Front"}, {"spaces", {1}}, {"frame", {10, 30, 600, 400}}},
        {{"id", 1011},
         {"pid", 101},
         {"title", "Away"},
         {"spaces", {2}},
         {"frame", {100, 120, 640, 480}},
         {"document", "file:///home/u/away.txt"}},
        {{"id", 1020}, {"pid", 102}, {"title", "Other"}, {"spaces", {1}}, {"frame", {30, 50, 600, 400}}}}},
      {"frontmost", 101},
  };
}

class ColdRig : public ActivationRig {
 public:
  explicit ColdRig(const nlohmann::json& scenario = coldScenario()) : ActivationRig(scenario, {.coldSpace = true}) {}

  ProcessIdentity identity(int32_t pid) const {
    return *ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
  }
  // The row's record of "Away" as the session's enumeration made it.
  static ColdWindowCandidate away() { return ColdWindowCandidate{1011, "Away", Rect{{100, 120}, {640, 480}}, 2}; }
  std::vector<uint64_t> shown() const { return desktop->currentSpaces(); }

  // Activates "Away" of App0 with the given action, completion and expectations.
  void activate(ColdWindowAction action, SpaceServices::Resolution completion,
                std::optional<ColdWindowCandidate> expected = away(),
                std::optional<std::string> expectedDocument = std::nullopt, uint32_t windowID = 1011) {
    cold->activateColdSpaceWindow(app(101), identity(101), windowID, expected, expectedDocument, action,
                                  std::move(completion));
  }
};

}  // namespace velkor::testing
