#pragma once
// Behaviours of real applications that the simulated desktop's model lacks,
// layered over its Accessibility interface: a window that refuses to be
// un-minimized, a modal sheet ("AXModal"), and an application menu bar
// ("AXMenuBar" with menus and pressable items). Every other request passes
// through to the desktop unchanged, with its latency, faults and log. Use the
// overlay as the Accessibility service and take elements only from it (its
// elements compare equal among themselves, not with the desktop's own; its
// observers take and hand back its elements).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

struct SimMenuItemSpec {
  LooseValue title;
  LooseValue enabled = true;  // "AXEnabled" as answered
  AXError pressResult = AXError::success;
};

struct SimMenuSpec {
  LooseValue title;
  std::vector<SimMenuItemSpec> items;
};

class SimAccessibilityOverlay final : public Accessibility,
                                      public std::enable_shared_from_this<SimAccessibilityOverlay> {
  struct Passkey {};

 public:
  static std::shared_ptr<SimAccessibilityOverlay> create(std::shared_ptr<SimDesktop> desktop);
  SimAccessibilityOverlay(Passkey, std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}

  // Setting "AXMinimized" to false answers success and changes nothing.
  void refuseUnminimize(uint32_t windowId);
  // Un-minimize requests that reached a refusing window.
  int refusedUnminimizes() const;
  // The window answers "AXModal" (other windows answer false).
  void setModal(uint32_t windowId, bool modal);
  // The application answers "AXMenuBar" with these menus (bar → menu title
  // item → one menu → items).
  void setMenuBar(int32_t pid, std::vector<SimMenuSpec> menus);
  // Titles of the menu items pressed successfully, in order.
  std::vector<std::string> pressedItems() const;

  AXElementRef windowElement(uint32_t windowId);
  // The desktop's element behind an overlay element (itself otherwise).
  static AXElementRef inner(const AXElementRef& element);

  // --- Accessibility
  AXElementRef applicationElement(int32_t pid) override;
  AXElementRef systemWideElement() override;
  bool isProcessTrusted(bool prompt) override { return desktop_->isProcessTrusted(prompt); }
  bool windowNumberFunctionAvailable() const override { return desktop_->windowNumberFunctionAvailable(); }
  Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const override;
  Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) override;

 private:
  friend class SimOverlayElement;
  friend class SimMenuElement;
  friend class SimOverlayObserver;

  AXElementRef wrap(AXElementRef element);
  AXValue wrapValue(const AXValue& value);
  static AXValue unwrapValue(const AXValue& value);
  std::optional<uint32_t> windowIdOf(const AXElementRef& inner) const;

  std::shared_ptr<SimDesktop> desktop_;
  mutable std::mutex mutex_;
  std::set<uint32_t> refusing_;
  std::set<uint32_t> modal_;
  std::map<int32_t, std::vector<SimMenuSpec>> menus_;
  std::vector<std::string> pressed_;
  int refused_ = 0;
};

}  // namespace velkor
