#pragma once
// Small stand-ins for the rows the search memories look at.
#include <memory>
#include <optional>
#include <string>

#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/RunningApplication.h"

namespace velkor::searchtest {

class FakeApplication final : public RunningApplication {
 public:
  FakeApplication(int32_t pid, std::optional<std::string> bundle) : pid_(pid), bundle_(std::move(bundle)) {}
  int32_t processIdentifier() const override { return pid_; }
  std::optional<std::string> bundleIdentifier() const override { return bundle_; }
  std::optional<std::string> localizedName() const override { return bundle_; }
  std::optional<std::string> executablePath() const override { return std::nullopt; }
  std::optional<std::string> bundlePath() const override { return std::nullopt; }
  ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
  bool isTerminated() const override { return terminated; }
  bool isHidden() const override { return false; }
  bool isActive() const override { return false; }
  std::optional<double> launchDate() const override { return std::nullopt; }
  bool activate(ActivationOptions) override { return true; }
  bool hide() override { return true; }
  bool unhide() override { return true; }
  bool terminate() override { return true; }
  bool forceTerminate() override { return true; }

  bool terminated = false;

 private:
  int32_t pid_;
  std::optional<std::string> bundle_;
};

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
  row.processIdentity = ProcessIdentity{row.app->processIdentifier(), 1000, "/usr/bin/editor", 10, 20};
  return row;
}

}  // namespace velkor::searchtest
