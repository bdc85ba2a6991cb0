/*
 * Puts a layer over the simulated desktop in which single windows and applications can be told to
 * misbehave: close buttons that prompt or refuse, open sheets, full-screen requests that do not
 * take, quits that are ignored or come late. SimWindowBehaviours keeps the rules per window id and
 * per pid under one mutex and hands out wrappers around the desktop's elements and applications. A
 * wrapper holds its owner weakly, looks the rules up when a request arrives and forwards what they
 * do not change. Where an element's answer is altered, the desktop is usually asked first, so that
 * its faults still show.
 */
#include "platform/sim/SimWindowBehaviours.h"
#include "platform/sim/ForwardingApplication.h"
#include "platform/sim/ForwardingElement.h"

#include "platform/sim/SimElement.h"

namespace velkor {

// One element seen through the behaviours: the desktop's element, or a close
// button or sheet of a window, which the desktop does not model.
class BehaviourElement final : public ForwardingElement {
 public:
  // closeButton and sheet have no element of their own in the desktop: their inner element is the
  // window they belong to, and the kind tells them apart. The numeric values enter the hash.
  enum class Kind { plain, closeButton, sheet };

  BehaviourElement(std::weak_ptr<const SimWindowBehaviours> owner, AXElementRef inner, Kind kind, uint32_t windowId)
      : ForwardingElement(std::move(inner)), owner_(std::move(owner)), kind_(kind), windowId_(windowId) {}

  // Two wrappers match when both the kind and the inner element match, so a window, its close
  // button and its sheet stay distinct although they share one inner element. A plain wrapper also
  // equals the bare desktop element it stands for.
  bool isEqual(const AXElement& other) const override {
    auto o = dynamic_cast<const BehaviourElement*>(&other);
    if (!o) return kind_ == Kind::plain && inner_->isEqual(other);
    return o->kind_ == kind_ && inner_->isEqual(*o->inner_);
  }
  // Keeps the three kinds over one window apart: an inner hash of 10 gives 30 for the window, 31
  // for its close button and 32 for its sheet.
  size_t hashValue() const override { return inner_->hashValue() * 3 + static_cast<size_t>(kind_); }

  Result<AXValue, AXError> copyAttribute(const std::string& name) const override {
    auto owner = owner_.lock();
    if (!owner) return fail(AXError::invalidUIElement);
    if (kind_ != Kind::plain) {
      // Ask the window first so that the desktop's faults and time-outs apply.
      auto through = inner_->copyAttribute(ax::role);
      if (!through) return fail(through.error());
      // A sheet element kept by a caller goes invalid once the sheet is closed, and answers again
      // if the sheet is reopened, because the state is looked up by window id on each request.
      if (!owner->sheetOpen(windowId_) && kind_ == Kind::sheet) return fail(AXError::invalidUIElement);
      if (name == ax::role) return AXValue(kind_ == Kind::sheet ? ax::sheetRole : ax::buttonRole);
      return fail(AXError::attributeUnsupported);
    }
    // Id 0 marks an element that is no window, such as an application or the system-wide element.
    const bool window = windowId_ != 0;
    if (window && (name == ax::closeButton || name == ax::children || name == ax::modal)) {
      auto through = inner_->copyAttribute(name);
      // Only attributeUnsupported means the desktop does not model the attribute. A real answer,
      // or another error such as a scripted fault, takes precedence over the made-up one below.
      if (through || through.error() != AXError::attributeUnsupported) return through;
      auto rules = owner->windowRules(windowId_);
      if (name == ax::modal) return AXValue(false);
      if (name == ax::children) {
        LooseArray children;
        if (rules.sheet)
          children.push_back(
              AXValue(AXElementRef(std::make_shared<BehaviourElement>(owner_, inner_, Kind::sheet, windowId_))));
        return AXValue(std::move(children));
      }
      if (rules.close == SimCloseBehaviour::noButton) return fail(AXError::noValue);
      return AXValue(AXElementRef(std::make_shared<BehaviourElement>(owner_, inner_, Kind::closeButton, windowId_)));
    }
    if (window && name == ax::fullScreenRefused) {
      // Asked of the window's own state so that the desktop's faults apply.
      auto through = inner_->copyAttribute(ax::fullScreen);
      // The value read is dropped and only its error counts. The answer is true only after a
      // full-screen write was recorded as marked instead of carried out.
      if (!through) return through;
      auto rules = owner->windowRules(windowId_);
      return AXValue(rules.fullScreenMarkOnly && rules.fullScreenMarked);
    }
    auto value = inner_->copyAttribute(name);
    if (!value) return value;
    // While a sheet is open on the focused window, the application reports the sheet as its
    // focused window. The check needs the desktop's bare SimElement, so it comes before wrapValue.
    if (!window && name == ax::focusedWindow) {
      if (auto focused = value.value().element()) {
        auto sim = std::dynamic_pointer_cast<SimElement>(focused);
        if (sim && owner->sheetOpen(sim->target().windowId))
          return AXValue(
              AXElementRef(std::make_shared<BehaviourElement>(owner_, focused, Kind::sheet, sim->target().windowId)));
      }
    }
    return owner->wrapValue(value.value());
  }

  AXError setAttribute(const std::string& name, const AXValue& value) override {
    auto owner = owner_.lock();
    if (!owner) return AXError::invalidUIElement;
    if (kind_ != Kind::plain) return AXError::attributeUnsupported;
    // The write reaches the desktop with the window's present state in place of the requested one,
    // so faults apply but nothing changes. Example: with the window not full screen, a write of
    // true sends false and, on success, sets the mark to true; fullScreen then still reads false
    // while fullScreenRefused reads true. A non-boolean value or an unknown window goes through
    // untouched.
    if (windowId_ != 0 && name == ax::fullScreen && owner->windowRules(windowId_).fullScreenMarkOnly) {
      auto on = value.boolean();
      auto state = owner->desktop_->window(windowId_);
      if (!on || !state) return inner_->setAttribute(name, value);
      auto through = inner_->setAttribute(name, AXValue(state->fullScreen));
      if (through == AXError::success)
        std::const_pointer_cast<SimWindowBehaviours>(owner)->setFullScreenMarked(windowId_, *on);
      return through;
    }
    if (windowId_ != 0 && owner->windowRules(windowId_).frozen.count(name)) {
      auto state = owner->desktop_->window(windowId_);
      if (!state) return inner_->setAttribute(name, value);
      // Writing the present value back lets the caller see the desktop's own result, success
      // included, while the window stays as it was.
      if (name == ax::minimized) return inner_->setAttribute(name, AXValue(state->minimized));
      if (name == ax::fullScreen) return inner_->setAttribute(name, AXValue(state->fullScreen));
    }
    return inner_->setAttribute(name, value);
  }

  AXError performAction(const std::string& name) override {
    auto owner = owner_.lock();
    if (!owner) return AXError::invalidUIElement;
    if (kind_ == Kind::sheet) return AXError::actionUnsupported;
    if (kind_ == Kind::closeButton) {
      // The press is first tried on the window element, which gives the desktop the chance to fail
      // it. actionUnsupported is the expected answer and lets the modelled press go ahead.
      auto through = inner_->performAction(name);
      if (through != AXError::actionUnsupported) return through;
      if (name != ax::pressAction) return AXError::actionUnsupported;
      return std::const_pointer_cast<SimWindowBehaviours>(owner)->pressClose(windowId_);
    }
    return inner_->performAction(name);
  }

 private:
  std::weak_ptr<const SimWindowBehaviours> owner_;
  Kind kind_;
  uint32_t windowId_;
};

// An application whose quit and hide follow the behaviours.
class BehaviourApplication final : public ForwardingApplication {
 public:
  BehaviourApplication(std::weak_ptr<SimWindowBehaviours> owner, RunningApplicationRef inner)
      : ForwardingApplication(std::move(inner)), owner_(std::move(owner)) {}

  // With ignoreHide set, reports success without passing the request on. If the owner is gone, the
  // rules no longer apply and the application is asked directly.
  bool hide() override {
    auto owner = owner_.lock();
    if (owner && owner->appRules(inner_->processIdentifier()).ignoreHide) return true;
    return inner_->hide();
  }
  bool terminate() override {
    auto owner = owner_.lock();
    return owner ? owner->terminate(inner_) : inner_->terminate();
  }

 private:
  std::weak_ptr<SimWindowBehaviours> owner_;
};

// The object must be owned by a shared_ptr, because wrap relies on weak_from_this and
// shared_from_this; without one, wrapped elements would find no owner and wrapping an application
// would throw.
std::shared_ptr<SimWindowBehaviours> SimWindowBehaviours::create(std::shared_ptr<SimDesktop> desktop, MainLoop& loop) {
  return std::make_shared<SimWindowBehaviours>(std::move(desktop), loop);
}

SimWindowBehaviours::SimWindowBehaviours(std::shared_ptr<SimDesktop> desktop, MainLoop& loop)
    : desktop_(std::move(desktop)), loop_(loop) {}

void SimWindowBehaviours::setCloseBehaviour(uint32_t windowId, SimCloseBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  windows_[windowId].close = behaviour;
}
// Does not check that the window exists; the flag simply creates the entry for that id. Takes the
// mutex, so it must not be called with the lock held.
void SimWindowBehaviours::openSheet(uint32_t windowId) {
  std::lock_guard lock(mutex_);
  windows_[windowId].sheet = true;
}
void SimWindowBehaviours::closeSheet(uint32_t windowId) {
  std::lock_guard lock(mutex_);
  windows_[windowId].sheet = false;
}
bool SimWindowBehaviours::sheetOpen(uint32_t windowId) const { return windowRules(windowId).sheet; }
void SimWindowBehaviours::ignoreWrites(uint32_t windowId, const std::string& attribute) {
  std::lock_guard lock(mutex_);
  windows_[windowId].frozen.insert(attribute);
}
void SimWindowBehaviours::markFullScreenOnly(uint32_t windowId) {
  std::lock_guard lock(mutex_);
  windows_[windowId].fullScreenMarkOnly = true;
}
bool SimWindowBehaviours::fullScreenMarked(uint32_t windowId) const { return windowRules(windowId).fullScreenMarked; }
void SimWindowBehaviours::setFullScreenMarked(uint32_t windowId, bool marked) {
  std::lock_guard lock(mutex_);
  windows_[windowId].fullScreenMarked = marked;
}
// The delay matters only for quitsLater. Both values are read when a quit is requested, so a later
// change does not affect a quit already posted.
void SimWindowBehaviours::setQuitBehaviour(int32_t pid, SimQuitBehaviour behaviour, double delay) {
  std::lock_guard lock(mutex_);
  apps_[pid].quit = behaviour;
  apps_[pid].delay = delay;
}
void SimWindowBehaviours::ignoreHide(int32_t pid) {
  std::lock_guard lock(mutex_);
  apps_[pid].ignoreHide = true;
}
int SimWindowBehaviours::closePresses(uint32_t windowId) const { return windowRules(windowId).presses; }

// Returns a copy, so callers can use the rules after the lock is released. A window without rules
// gets the defaults, and looking it up adds no entry.
SimWindowBehaviours::WindowRules SimWindowBehaviours::windowRules(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(id);
  return it == windows_.end() ? WindowRules{} : it->second;
}

SimWindowBehaviours::AppRules SimWindowBehaviours::appRules(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(pid);
  return it == apps_.end() ? AppRules{} : it->second;
}

AXError SimWindowBehaviours::pressClose(uint32_t windowId) {
  if (!desktop_->window(windowId)) return AXError::invalidUIElement;
  SimCloseBehaviour behaviour;
  {
    // The lock ends with this block because openSheet below takes the same mutex. The press is
    // counted whatever the behaviour, refusals included, but not for a window that no longer
    // exists.
    std::lock_guard lock(mutex_);
    auto& rules = windows_[windowId];
    ++rules.presses;
    behaviour = rules.close;
  }
  switch (behaviour) {
    case SimCloseBehaviour::closes: desktop_->closeWindow(windowId); return AXError::success;
    // The press succeeds yet the window stays open, now with a sheet over it.
    case SimCloseBehaviour::savePrompt: openSheet(windowId); return AXError::success;
    case SimCloseBehaviour::refuses: return AXError::failure;
    case SimCloseBehaviour::noButton: return AXError::invalidUIElement;
  }
  return AXError::failure;
}

// The result tells whether the request was accepted, not whether the application has quit:
// ignores, savePrompt and quitsLater return true as long as it is still running. Without a focused
// window, savePrompt opens no sheet but answers the same.
bool SimWindowBehaviours::terminate(const RunningApplicationRef& inner) {
  const int32_t pid = inner->processIdentifier();
  const AppRules rules = appRules(pid);
  switch (rules.quit) {
    case SimQuitBehaviour::quits: return inner->terminate();
    case SimQuitBehaviour::refuses: return false;
    case SimQuitBehaviour::ignores: return !inner->isTerminated();
    case SimQuitBehaviour::savePrompt:
      if (auto focused = desktop_->focusedWindowOf(pid)) openSheet(*focused);
      return !inner->isTerminated();
    case SimQuitBehaviour::quitsLater:
      // The lambda holds its own reference to the application, which keeps it alive until the loop
      // runs it. It calls the inner object, not the wrapper, since the wrapper would apply
      // quitsLater again and post another quit.
      loop_.postAfter(rules.delay, [inner] { inner->terminate(); });
      return !inner->isTerminated();
  }
  return false;
}

// Arrays are rebuilt item by item, nested ones too, so that elements inside a list also follow the
// rules. Other values pass unchanged.
AXValue SimWindowBehaviours::wrapValue(const AXValue& value) const {
  if (auto element = value.element()) return AXValue(wrap(element));
  if (auto list = value.array()) {
    LooseArray out;
    for (const auto& v : *list) out.push_back(wrapValue(v));
    return AXValue(std::move(out));
  }
  return value;
}

AXElementRef SimWindowBehaviours::wrap(const AXElementRef& element) const {
  // An element that is already wrapped is returned as it is; a second layer would hide the
  // SimElement and lose the window id.
  if (!element || dynamic_cast<const BehaviourElement*>(element.get())) return element;
  uint32_t windowId = 0;
  if (auto sim = dynamic_cast<const SimElement*>(element.get())) windowId = sim->target().windowId;
  return std::make_shared<BehaviourElement>(weak_from_this(), element, BehaviourElement::Kind::plain, windowId);
}

RunningApplicationRef SimWindowBehaviours::wrap(const RunningApplicationRef& app) const {
  if (!app) return nullptr;
  std::lock_guard lock(mutex_);
  // One wrapper per inner object, so asking twice yields the same pointer. The stored wrapper
  // holds the inner application, which keeps the address used as key from being reused. Its link
  // back to the owner is weak, so the two do not keep each other alive.
  auto& slot = wrapped_[app.get()];
  if (!slot) {
    auto self = std::const_pointer_cast<SimWindowBehaviours>(shared_from_this());
    slot = std::make_shared<BehaviourApplication>(self, app);
  }
  return slot;
}

AXElementRef SimWindowBehaviours::applicationElement(int32_t pid) { return wrap(desktop_->applicationElement(pid)); }
AXElementRef SimWindowBehaviours::systemWideElement() { return wrap(desktop_->systemWideElement()); }
bool SimWindowBehaviours::isProcessTrusted(bool prompt) { return desktop_->isProcessTrusted(prompt); }
bool SimWindowBehaviours::windowNumberFunctionAvailable() const { return desktop_->windowNumberFunctionAvailable(); }

// The desktop is given its own element, not the wrapper. For a close button or sheet that is the
// window's element, so the window's number comes back.
Result<uint32_t, AXError> SimWindowBehaviours::windowNumber(const AXElementRef& element) const {
  if (auto wrapped = dynamic_cast<const BehaviourElement*>(element.get()))
    return desktop_->windowNumber(wrapped->inner());
  return desktop_->windowNumber(element);
}

// The callback goes straight to the desktop, so what it delivers does not pass through wrapValue.
Result<AXObserverRef, AXError> SimWindowBehaviours::createObserver(int32_t pid, AXObserverCallback callback) {
  return desktop_->createObserver(pid, std::move(callback));
}

std::vector<RunningApplicationRef> SimWindowBehaviours::runningApplications() const {
  std::vector<RunningApplicationRef> out;
  for (auto& app : desktop_->runningApplications()) out.push_back(wrap(app));
  return out;
}
RunningApplicationRef SimWindowBehaviours::frontmostApplication() const {
  return wrap(desktop_->frontmostApplication());
}
std::optional<std::string> SimWindowBehaviours::applicationPath(const std::string& bundleIdentifier) const {
  return desktop_->applicationPath(bundleIdentifier);
}
WorkspaceSubscription SimWindowBehaviours::subscribe(WorkspaceNotification kind, WorkspaceCallback callback) {
  return desktop_->subscribe(kind, std::move(callback));
}
void SimWindowBehaviours::unsubscribe(WorkspaceSubscription token) { desktop_->unsubscribe(token); }

}  // namespace velkor
