/*
 * Builds applications and rows for layout tests from fixed values: fakeApp makes the application
 * that the row builders store, and child looks up a node in the drawn result.
 */
#include "LayoutFixture.h"

#include "support/FixedApplication.h"
#include "support/NumberedElement.h"

namespace velkor::test {

RunningApplicationRef fakeApp(int32_t pid, std::optional<std::string> name, bool hidden) {
  return std::make_shared<FixedApplication>(pid, std::move(name), hidden);
}

AXElementRef fakeWindow(int32_t pid, int serial) { return std::make_shared<NumberedElement>(pid, serial); }

WindowItem windowRow(const RunningApplicationRef& app, const std::string& title, std::optional<uint32_t> serverID) {
  WindowItem item;
  item.app = app;
  // Counts on across tests in the same process, so a test should not depend on a particular
  // serial.
  static int serial = 0;  // distinct elements for equal titles
  item.window = fakeWindow(app->processIdentifier(), ++serial);
  item.title = title;
  item.serverWindowID = serverID;
  return item;
}

WindowItem appRow(const RunningApplicationRef& app) {
  WindowItem item;
  item.app = app;
  // An application without a name gets an empty title.
  item.title = app->localizedName().value_or("");
  return item;
}

WindowItem coldRow(const RunningApplicationRef& app, const std::string& title, uint32_t id) {
  WindowItem item;
  item.app = app;
  item.title = title;
  // item.window is left unset; the row is described by this candidate instead, and the same id is
  // stored as the server window ID below.
  item.coldCandidate = ColdWindowCandidate{id, title, Rect{{0, 0}, {100, 100}}, 2};
  item.serverWindowID = id;
  return item;
}

const PanelNode* child(const PanelNode& node, const std::string& part) {
  // Looks at direct children only and returns the first match. The pointer leads into
  // node.children, so it is valid only while that node lives and its children stay unchanged.
  for (const auto& c : node.children)
    if (c.part == part) return &c;
  return nullptr;
}

}  // namespace velkor::test
