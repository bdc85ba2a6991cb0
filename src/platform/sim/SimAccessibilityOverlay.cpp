#include "platform/sim/SimAccessibilityOverlay.h"

#include "platform/sim/ForwardingElement.h"

namespace velkor {

// A desktop element seen through the overlay.
class SimOverlayElement final : public ForwardingElement {
 public:
  SimOverlayElement(std::weak_ptr<SimAccessibilityOverlay> overlay, AXElementRef inner, bool application, int32_t pid)
      : ForwardingElement(std::move(inner)), overlay_(std::move(overlay)), application_(application), pid_(pid) {}

  bool isEqual(const AXElement& other) const override {
    auto o = dynamic_cast<const SimOverlayElement*>(&other);
    return o && inner_->isEqual(*o->inner_);
  }
  Result<AXValue, AXError> copyAttribute(const std::string& name) const override;
  AXError setAttribute(const std::string& name, const AXValue& value) override;

 private:
  std::weak_ptr<SimAccessibilityOverlay> overlay_;
  bool application_;
  int32_t pid_;
};

// One node of an application's menu bar.
class SimMenuElement final : public AXElement {
 public:
  enum class Kind { bar, title, menu, item };
  SimMenuElement(std::weak_ptr<SimAccessibilityOverlay> overlay, int32_t pid, Kind kind, int menu, int item)
      : overlay_(std::move(overlay)), pid_(pid), kind_(kind), menu_(menu), item_(item) {}

  Result<int32_t, AXError> pid() const override { return pid_; }
  bool isEqual(const AXElement& other) const override {
    auto o = dynamic_cast<const SimMenuElement*>(&other);
    return o && o->pid_ == pid_ && o->kind_ == kind_ && o->menu_ == menu_ && o->item_ == item_;
  }
  size_t hashValue() const override {
    return std::hash<int64_t>{}((int64_t{pid_} << 20) ^ (static_cast<int64_t>(kind_) << 16) ^ (menu_ << 8) ^ item_);
  }

  Result<AXValue, AXError> copyAttribute(const std::string& name) const override {
    auto overlay = overlay_.lock();
    if (!overlay) return fail(AXError::invalidUIElement);
    std::lock_guard guard(overlay->mutex_);
    auto found = overlay->menus_.find(pid_);
    if (found == overlay->menus_.end()) return fail(AXError::invalidUIElement);
    const auto& menus = found->second;
    if (name == ax::children) {
      LooseArray children;
      if (kind_ == Kind::bar) {
        for (size_t m = 0; m < menus.size(); ++m) children.push_back(make(Kind::title, static_cast<int>(m), 0));
      } else if (kind_ == Kind::title) {
        children.push_back(make(Kind::menu, menu_, 0));
      } else if (kind_ == Kind::menu) {
        for (size_t i = 0; i < menus[static_cast<size_t>(menu_)].items.size(); ++i) {
          children.push_back(make(Kind::item, menu_, static_cast<int>(i)));
        }
      }
      return AXValue(std::move(children));
    }
    if (name == ax::title) {
      if (kind_ == Kind::title || kind_ == Kind::menu) return menus[static_cast<size_t>(menu_)].title;
      if (kind_ == Kind::item) return menus[static_cast<size_t>(menu_)].items[static_cast<size_t>(item_)].title;
      return fail(AXError::noValue);
    }
    if (name == ax::enabled && kind_ == Kind::item) {
      return menus[static_cast<size_t>(menu_)].items[static_cast<size_t>(item_)].enabled;
    }
    return fail(AXError::attributeUnsupported);
  }
  AXError setAttribute(const std::string&, const AXValue&) override { return AXError::attributeUnsupported; }
  AXError performAction(const std::string& name) override {
    if (kind_ != Kind::item || name != ax::pressAction) return AXError::actionUnsupported;
    auto overlay = overlay_.lock();
    if (!overlay) return AXError::invalidUIElement;
    std::lock_guard guard(overlay->mutex_);
    auto found = overlay->menus_.find(pid_);
    if (found == overlay->menus_.end()) return AXError::invalidUIElement;
    const auto& item = found->second[static_cast<size_t>(menu_)].items[static_cast<size_t>(item_)];
    if (item.pressResult == AXError::success) {
      overlay->pressed_.push_back(item.title.string() ? *item.title.string() : "");
    }
    return item.pressResult;
  }
  AXError setMessagingTimeout(float) override { return AXError::success; }
  Result<std::vector<std::string>, AXError> attributeNames() const override {
    return std::vector<std::string>{ax::title, ax::children, ax::enabled};
  }
  Result<std::vector<std::string>, AXError> actionNames() const override {
    return std::vector<std::string>{ax::pressAction};
  }

 private:
  AXValue make(Kind kind, int menu, int item) const {
    return AXValue(std::shared_ptr<AXElement>(std::make_shared<SimMenuElement>(overlay_, pid_, kind, menu, item)));
  }
  std::weak_ptr<SimAccessibilityOverlay> overlay_;
  int32_t pid_;
  Kind kind_;
  int menu_;
  int item_;
};

Result<AXValue, AXError> SimOverlayElement::copyAttribute(const std::string& name) const {
  auto overlay = overlay_.lock();
  if (!overlay) return fail(AXError::invalidUIElement);
  if (application_ && name == ax::menuBar) {
    {
      std::lock_guard guard(overlay->mutex_);
      if (!overlay->menus_.contains(pid_)) return fail(AXError::noValue);
    }
    return AXValue(
        std::shared_ptr<AXElement>(std::make_shared<SimMenuElement>(overlay_, pid_, SimMenuElement::Kind::bar, 0, 0)));
  }
  if (!application_ && name == ax::modal) {
    // Asked of the desktop first so a closed window still answers its error.
    auto role = inner_->copyAttribute(ax::role);
    if (!role) return fail(role.error());
    auto id = overlay->windowIdOf(inner_);
    std::lock_guard guard(overlay->mutex_);
    return AXValue(id && overlay->modal_.contains(*id));
  }
  auto value = inner_->copyAttribute(name);
  if (!value) return value;
  return overlay->wrapValue(value.value());
}

AXError SimOverlayElement::setAttribute(const std::string& name, const AXValue& value) {
  auto overlay = overlay_.lock();
  if (!overlay) return AXError::invalidUIElement;
  if (!application_ && name == ax::minimized && value.boolean() == false) {
    auto id = overlay->windowIdOf(inner_);
    bool refuse = false;
    {
      std::lock_guard guard(overlay->mutex_);
      refuse = id && overlay->refusing_.contains(*id);
      if (refuse) ++overlay->refused_;
    }
    if (refuse) {
      // The request reaches the application (latency, faults), which then ignores it.
      auto probe = inner_->copyAttribute(ax::minimized);
      return probe ? AXError::success : probe.error();
    }
  }
  return inner_->setAttribute(name, SimAccessibilityOverlay::unwrapValue(value));
}

std::shared_ptr<SimAccessibilityOverlay> SimAccessibilityOverlay::create(std::shared_ptr<SimDesktop> desktop) {
  return std::make_shared<SimAccessibilityOverlay>(Passkey{}, std::move(desktop));
}

void SimAccessibilityOverlay::refuseUnminimize(uint32_t windowId) {
  std::lock_guard guard(mutex_);
  refusing_.insert(windowId);
}

void SimAccessibilityOverlay::setModal(uint32_t windowId, bool modal) {
  std::lock_guard guard(mutex_);
  if (modal) {
    modal_.insert(windowId);
  } else {
    modal_.erase(windowId);
  }
}

void SimAccessibilityOverlay::setMenuBar(int32_t pid, std::vector<SimMenuSpec> menus) {
  std::lock_guard guard(mutex_);
  menus_[pid] = std::move(menus);
}

int SimAccessibilityOverlay::refusedUnminimizes() const {
  std::lock_guard guard(mutex_);
  return refused_;
}

std::vector<std::string> SimAccessibilityOverlay::pressedItems() const {
  std::lock_guard guard(mutex_);
  return pressed_;
}

AXElementRef SimAccessibilityOverlay::windowElement(uint32_t windowId) {
  return wrap(desktop_->windowElement(windowId));
}

AXElementRef SimAccessibilityOverlay::inner(const AXElementRef& element) {
  if (auto o = std::dynamic_pointer_cast<SimOverlayElement>(element)) return o->inner();
  return element;
}

AXElementRef SimAccessibilityOverlay::applicationElement(int32_t pid) {
  return std::make_shared<SimOverlayElement>(weak_from_this(), desktop_->applicationElement(pid), true, pid);
}

AXElementRef SimAccessibilityOverlay::systemWideElement() { return wrap(desktop_->systemWideElement()); }

Result<uint32_t, AXError> SimAccessibilityOverlay::windowNumber(const AXElementRef& element) const {
  return desktop_->windowNumber(inner(element));
}

// The desktop's observer seen through the overlay: registrations take overlay
// elements, and callbacks hand overlay elements and this observer.
class SimOverlayObserver final : public AXObserver {
 public:
  SimOverlayObserver(std::weak_ptr<SimAccessibilityOverlay> overlay, AXObserverCallback callback)
      : overlay_(std::move(overlay)), callback_(std::move(callback)) {}

  void attach(AXObserverRef inner) { inner_ = std::move(inner); }
  void heard(const AXElementRef& element, const std::string& notification) {
    auto overlay = overlay_.lock();
    if (overlay && callback_) callback_(*this, overlay->wrap(element), notification);
  }

  int32_t pid() const override { return inner_->pid(); }
  AXError addNotification(const AXElementRef& element, const std::string& notification) override {
    return inner_->addNotification(SimAccessibilityOverlay::inner(element), notification);
  }
  AXError removeNotification(const AXElementRef& element, const std::string& notification) override {
    return inner_->removeNotification(SimAccessibilityOverlay::inner(element), notification);
  }
  void schedule() override { inner_->schedule(); }
  void unschedule() override { inner_->unschedule(); }
  bool isScheduled() const override { return inner_->isScheduled(); }

 private:
  std::weak_ptr<SimAccessibilityOverlay> overlay_;
  AXObserverCallback callback_;
  AXObserverRef inner_;
};

Result<AXObserverRef, AXError> SimAccessibilityOverlay::createObserver(int32_t pid, AXObserverCallback callback) {
  auto outer = std::make_shared<SimOverlayObserver>(weak_from_this(), std::move(callback));
  std::weak_ptr<SimOverlayObserver> weak = outer;
  auto inner = desktop_->createObserver(pid, [weak](AXObserver&, const AXElementRef& element, const std::string& name) {
    if (auto o = weak.lock()) o->heard(element, name);
  });
  if (!inner) return fail(inner.error());
  outer->attach(inner.value());
  return AXObserverRef(outer);
}

AXElementRef SimAccessibilityOverlay::wrap(AXElementRef element) {
  if (!element || std::dynamic_pointer_cast<SimOverlayElement>(element) ||
      std::dynamic_pointer_cast<SimMenuElement>(element)) {
    return element;
  }
  auto pid = element->pid();
  return std::make_shared<SimOverlayElement>(weak_from_this(), std::move(element), false, pid ? pid.value() : 0);
}

AXValue SimAccessibilityOverlay::wrapValue(const AXValue& value) {
  if (auto e = value.element()) return AXValue(wrap(e));
  if (const auto* list = value.array()) {
    LooseArray out;
    for (const auto& v : *list) out.push_back(wrapValue(v));
    return AXValue(std::move(out));
  }
  return value;
}

AXValue SimAccessibilityOverlay::unwrapValue(const AXValue& value) {
  if (auto e = value.element()) return AXValue(inner(e));
  return value;
}

std::optional<uint32_t> SimAccessibilityOverlay::windowIdOf(const AXElementRef& innerElement) const {
  auto number = desktop_->windowNumber(innerElement);
  if (!number) return std::nullopt;
  return number.value();
}

}  // namespace velkor
