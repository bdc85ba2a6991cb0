/*
 * Builds window rows for tests without a real desktop: windowRow joins a settable application to a
 * fake window element and fills in the row. The test keeps its own pointer to the application, so
 * it can change the application after the row is built.
 */
#pragma once
// Small stand-ins for the rows the search memories look at.
#include <memory>
#include <optional>
#include <string>

#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/RunningApplication.h"
#include "support/SettableApplication.h"

namespace velkor::searchtest {

// Named by its bundle identifier.
class FakeApplication final : public test::SettableApplication {
 public:
  FakeApplication(int32_t processID, std::optional<std::string> bundleID) {
    pid = processID;
    bundle = bundleID;
    // Moved only after the bundle has been copied, since the move leaves bundleID unusable.
    name = std::move(bundleID);
  }
};

// Equal only to itself, by address, and hashed by that address to agree. It has no readable
// attributes, so a row's title and document come from windowRow alone.
class FakeWindowElement final : public AXElement {
 public:
  Result<int32_t, AXError> pid() const override { return 1; }
  bool isEqual(const AXElement& other) const override { return this == &other; }
  size_t hashValue() const override { return reinterpret_cast<size_t>(this); }
  Result<AXValue, AXError> copyAttribute(const std::string&) const override { return fail(AXError::noValue); }
  AXError setAttribute(const std::string&, const AXValue&) override { return AXError::failure; }
  AXError performAction(const std::string&) override { return AXError::failure; }
  AXError setMessagingTimeout(float) override { return AXError::success; }
  Result<std::vector<std::string>, AXError> attributeNames() const override { return std::vector<std::string>{}; }
  Result<std::vector<std::string>, AXError> actionNames() const override { return std::vector<std::string>{}; }
};

// A window row of a running application with a readable window list.
inline WindowItem windowRow(std::shared_ptr<FakeApplication> app, std::optional<std::string> document,
                            std::string title = "Window") {
  WindowItem row;
  row.app = std::move(app);
  row.window = std::make_shared<FakeWindowElement>();
  row.title = std::move(title);
  row.document = std::move(document);
  // Goes through row.app because app was moved from above and is now null.
  row.processIdentity = ProcessIdentity{row.app->processIdentifier(), 1000, "/usr/bin/editor", 10, 20};
  return row;
}

}  // namespace velkor::searchtest
