/*
 * Merges a test's scenario into a one-display base, parses the result and builds the simulated
 * desktop from it.
 */
#include "SimDesktopSupport.h"

namespace velkor::testing {

std::shared_ptr<SimDesktop> simDesktop(const VirtualClock& clock, const nlohmann::json& scenario) {
  nlohmann::json base = {
      {"displays",
       {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}}},
  };
  // The merge is shallow: a scenario with its own "displays" replaces the whole list.
  for (auto it = scenario.begin(); it != scenario.end(); ++it) base[it.key()] = it.value();
  auto parsed = parseSimScenario(base.dump());
  // A scenario that fails to parse records a test failure and gives null, so callers assert the
  // pointer first.
  if (!parsed) {
    ADD_FAILURE() << parsed.error().describe();
    return nullptr;
  }
  return SimDesktop::create(std::move(parsed.value()), clock);
}

AXElementRef windowOf(SimDesktop& desktop, uint32_t id) { return desktop.windowElement(id); }

}  // namespace velkor::testing
