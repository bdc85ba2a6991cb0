#pragma once
// Simulated desktops of numbered applications and windows.
#include <nlohmann/json.hpp>

#include <string>

namespace velkor::test {

// `apps` regular applications (pids 101..., named "App<a>"), each with
// `windowsPerApp` windows of 600 x 400 (ids pid*10+k, titles "App<a>-w<k>"),
// the first application frontmost; no displays.
inline nlohmann::json scenarioOf(int apps, int windowsPerApp) {
  nlohmann::json applications = nlohmann::json::array();
  nlohmann::json windows = nlohmann::json::array();
  for (int a = 0; a < apps; ++a) {
    const int pid = 101 + a;
    const std::string name = "App" + std::to_string(a);
    applications.push_back(
        {{"pid", pid}, {"bundleId", "local.test." + name}, {"name", name}, {"executable", "/usr/bin/" + name}});
    for (int w = 0; w < windowsPerApp; ++w) {
      windows.push_back({{"id", pid * 10 + w},
                         {"pid", pid},
                         {"title", name + "-w" + std::to_string(w)},
                         {"frame", {20 * w + 10 * a, 30 + 10 * w, 600, 400}}});
    }
  }
  return {{"applications", applications}, {"windows", windows}, {"frontmost", 101}};
}

// The same on one 1440 x 900 display with one desktop.
inline nlohmann::json oneDisplayScenarioOf(int apps, int windowsPerApp) {
  nlohmann::json scenario = scenarioOf(apps, windowsPerApp);
  scenario["displays"] = nlohmann::json::array(
      {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}});
  return scenario;
}

}  // namespace velkor::test
