/*
 * Builds browser tab rows that differ by id and title while sharing one fixed browser identity.
 */
#pragma once
// Browser tab rows for layout tests.
#include <string>

#include "panel/PanelLayoutInput.h"

namespace velkor::test {

inline BrowserBridgeSelection tabSelection(int64_t id, std::string snapshot = "snap") {
  BrowserBridgeSelection s;
  s.browser = {"org.example.browser", 300, "1:2"};
  s.snapshot = std::move(snapshot);
  s.tabID = id;
  return s;
}

inline TabInfo tabRow(int64_t id, std::string title) {
  TabInfo t;
  // Uses the default snapshot, so all rows made here carry the same one.
  t.result.selection = tabSelection(id);
  t.appName = "Browser";
  t.title = std::move(title);
  t.url = "https://example.org/" + std::to_string(id);
  return t;
}

}  // namespace velkor::test
