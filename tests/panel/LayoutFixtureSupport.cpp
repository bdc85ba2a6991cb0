#include "LayoutFixture.h"

#include "support/FixedApplication.h"

namespace velkor::test {
namespace {

class FakeWindow : public AXElement {
 public:
  FakeWindow(int32_t pid, int serial) : pid_(pid), serial_(serial) {}
  Result<int32_t, AXError> pid() const override { return pid_; }
  bool isEqual(const AXElement& other) const override {
    auto* w = dynamic_cast<const FakeWindow*>(&other);
    return w && w->pid_ == pid_ && w->serial_ == serial_;
  }
  size_t hashValue() const override { return static_cast<size_t>(pid_) * 31 + static_cast<size_t>(serial_); }
  Result<AXValue, AXError> copyAttribute(const std::string&) const override { return fail(AXError::noValue); }
  AXError setAttribute(const std::string&, const AXValue&) override { return AXError::failure; }
  AXError performAction(const std::string&) override { return AXError::failure; }
  AXError setMessagingTimeout(float) override { return AXError::success; }
  Result<std::vector<std::string>, AXError> attributeNames() const override { return std::vector<std::string>{}; }
  Result<std::vector<std::string>, AXError> actionNames() const override { return std::vector<std::string>{}; }

 private:
  int32_t pid_;
  int serial_;
};

}  // namespace

RunningApplicationRef fakeApp(int32_t pid, std::optional<std::string> name, bool hidden) {
  return std::make_shared<FixedApplication>(pid, std::move(name), hidden);
}

AXElementRef fakeWindow(int32_t pid, int serial) { return std::make_shared<FakeWindow>(pid, serial); }

WindowItem windowRow(const RunningApplicationRef& app, const std::string& title, std::optional<uint32_t> serverID) {
  WindowItem item;
  item.app = app;
  static int serial = 0;  // distinct elements for equal titles
  item.window = fakeWindow(app->processIdentifier(), ++serial);
  item.title = title;
  item.serverWindowID = serverID;
  return item;
}

WindowItem appRow(const RunningApplicationRef& app) {
  WindowItem item;
  item.app = app;
  item.title = app->localizedName().value_or("");
  return item;
}

WindowItem coldRow(const RunningApplicationRef& app, const std::string& title, uint32_t id) {
  WindowItem item;
  item.app = app;
  item.title = title;
  item.coldCandidate = ColdWindowCandidate{id, title, Rect{{0, 0}, {100, 100}}, 2};
  item.serverWindowID = id;
  return item;
}

const PanelNode* child(const PanelNode& node, const std::string& part) {
  for (const auto& c : node.children)
    if (c.part == part) return &c;
  return nullptr;
}

}  // namespace velkor::test
