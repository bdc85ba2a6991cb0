#pragma once
// One tab of one browser tab snapshot. Kept here, below the browser areas,
// because the search memories remember tabs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Uuid.h"

namespace velkor {

struct BrowserInstance {
  std::string bundleID;
  int32_t processID = 0;
  std::string generation;  // the process's start, as generationOf writes it
  friend bool operator==(const BrowserInstance&, const BrowserInstance&) = default;
};

// One tab as the browser extension reports it. Bounds: the browser window's
// x, y, width, height in global top-left points, when the extension knows them.
struct BrowserBridgeTab {
  int64_t id = 0;
  int64_t windowID = 0;
  std::string title;
  std::string url;
  bool active = false;
  std::optional<std::array<double, 4>> bounds;
  friend bool operator==(const BrowserBridgeTab&, const BrowserBridgeTab&) = default;
};

struct BrowserBridgeSelection {
  Uuid connection;
  BrowserInstance browser;
  std::string snapshot;
  int64_t tabID = 0;
  friend bool operator==(const BrowserBridgeSelection&, const BrowserBridgeSelection&) = default;
};

// One browser-tab row: its selection, the browser's name, the tab, and
// whether its snapshot lists every browser window with bounds.
struct BrowserBridgeResult {
  BrowserBridgeSelection selection;
  std::string appName;
  BrowserBridgeTab tab;
  bool completeWindows = false;
  friend bool operator==(const BrowserBridgeResult&, const BrowserBridgeResult&) = default;
};

}  // namespace velkor

template <>
struct std::hash<velkor::BrowserBridgeSelection> {
  std::size_t operator()(const velkor::BrowserBridgeSelection& s) const noexcept {
    std::size_t h = std::hash<velkor::Uuid>{}(s.connection);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(s.browser.bundleID));
    mix(std::hash<int32_t>{}(s.browser.processID));
    mix(std::hash<std::string>{}(s.browser.generation));
    mix(std::hash<std::string>{}(s.snapshot));
    mix(std::hash<int64_t>{}(s.tabID));
    return h;
  }
};
