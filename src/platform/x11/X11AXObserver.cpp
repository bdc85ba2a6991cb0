/*
 * Turns X property changes into accessibility notifications by comparing what the server shows now
 * with what was last recorded. The handler subscribed in start only marks what changed; runChecks
 * takes the marks, lets the check functions read the windows and update the record, and posts the
 * collected deliveries, which deliver matches against the registrations. These steps share one
 * State, held weakly by queued work, so work that runs after the state is gone does nothing. Its
 * mutex is not recursive and is released during server reads and the callback.
 */
#include "platform/x11/X11AXObserver.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/x11/X11AXElement.h"
#include "platform/x11/XChangeCoalescer.h"

namespace velkor {

// What one observer watches and what it last saw. X events arrive on the
// connection's reader thread; each is turned into a check posted to the main
// thread, which reads the current state and fires the callbacks.
struct X11AXObserver::State : std::enable_shared_from_this<State> {
  std::shared_ptr<X11AXContext> ctx;
  int32_t pid = 0;
  AXObserverCallback callback;
  // Weak because the observer owns this state: a strong pointer back would keep both alive for
  // good.
  std::weak_ptr<X11AXObserver> owner;

  std::mutex mutex;
  std::vector<std::pair<AXElementRef, std::string>> registrations;
  std::set<xcb_window_t> watchedWindows;
  bool scheduled = false;
  // Empty when the last read found no such window, so the next one found counts as a change.
  std::optional<xcb_window_t> lastFocused, lastMain;
  std::vector<xcb_window_t> knownWindows;  // sorted
  // A window with no entry counts as not minimized: checkMinimized looks it up with operator[],
  // which inserts false.
  std::map<xcb_window_t, bool> minimized;

  // Changes not yet checked: a burst of events is read once per turn.
  XChangeCoalescer pending;
  std::set<xcb_window_t> titleChanged, stateChanged;  // under mutex
};

namespace {

namespace check {
// The focus and list bits choose what runChecks reads. The title and minimized bits only get a
// turn posted; the windows concerned are in titleChanged and stateChanged.
inline constexpr uint32_t focus = 1u << 0;
inline constexpr uint32_t list = 1u << 1;
inline constexpr uint32_t title = 1u << 2;
inline constexpr uint32_t minimized = 1u << 3;
}  // namespace check

const std::set<std::string>& supportedNotifications() {
  static const std::set<std::string> names{ax::focusedWindowChanged, ax::mainWindowChanged, ax::windowCreated,
                                           ax::elementDestroyed,     ax::titleChanged,      ax::windowMiniaturized,
                                           ax::windowDeminiaturized};
  return names;
}

}  // namespace

// Only stores the state. Use create, which also sets the owner, without which deliver drops
// everything, and subscribes to events.
X11AXObserver::X11AXObserver(std::shared_ptr<State> state) : state_(std::move(state)) {}

X11AXObserver::~X11AXObserver() {
  if (subscription_) state_->ctx->x->unsubscribe(subscription_);
}

std::shared_ptr<X11AXObserver> X11AXObserver::create(std::shared_ptr<X11AXContext> ctx, int32_t pid,
                                                     AXObserverCallback callback) {
  auto state = std::make_shared<State>();
  state->ctx = std::move(ctx);
  state->pid = pid;
  state->callback = std::move(callback);
  auto observer = std::make_shared<X11AXObserver>(state);
  // Set before start, because events can arrive on the reader thread as soon as it subscribes, and
  // deliver needs the owner.
  state->owner = observer;
  observer->start();
  return observer;
}

int32_t X11AXObserver::pid() const { return state_->pid; }

void X11AXObserver::schedule() {
  std::lock_guard lock(state_->mutex);
  state_->scheduled = true;
}

void X11AXObserver::unschedule() {
  std::lock_guard lock(state_->mutex);
  state_->scheduled = false;
}

bool X11AXObserver::isScheduled() const {
  std::lock_guard lock(state_->mutex);
  return state_->scheduled;
}

void X11AXObserver::start() {
  std::weak_ptr<State> weak = state_;
  XConnection& x = *state_->ctx->x;
  const xcb_window_t root = x.root();
  const xcb_atom_t active = x.atom(XAtom::_NET_ACTIVE_WINDOW), list = x.atom(XAtom::_NET_CLIENT_LIST),
                   netName = x.atom(XAtom::_NET_WM_NAME), wmState = x.atom(XAtom::_NET_WM_STATE);
  subscription_ = x.subscribe([weak, root, active, list, netName, wmState](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
    auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
    auto state = weak.lock();
    if (!state) return;
    uint32_t bits = 0;
    if (p.window == root && p.atom == active)
      bits = check::focus;
    else if (p.window == root && p.atom == list)
      bits = check::list;
    else {
      std::lock_guard lock(state->mutex);
      if (!state->watchedWindows.count(p.window)) return;
      // A client may set either name property or both. The set holds a window once, so both
      // changes within one turn give a single titleChanged.
      if (p.atom == netName || p.atom == XCB_ATOM_WM_NAME) {
        bits = check::title;
        state->titleChanged.insert(p.window);
      } else if (p.atom == wmState) {
        bits = check::minimized;
        state->stateChanged.insert(p.window);
      }
    }
    // Bits are still 0 for other properties of a watched window. The sets must be filled before
    // add, so that the turn it leads to finds the window there.
    if (bits == 0 || !state->pending.add(bits)) return;
    state->ctx->checks->post([weak] {
      if (auto s = weak.lock()) runChecks(*s);
    });
  });
}

AXError X11AXObserver::addNotification(const AXElementRef& element, const std::string& notification) {
  auto* e = dynamic_cast<X11AXElement*>(element.get());
  if (!e) return AXError::illegalArgument;
  if (!supportedNotifications().count(notification)) return AXError::notImplemented;
  XConnection& x = *state_->ctx->x;
  if (e->kind() == X11AXElement::Kind::window) {
    // Title and state changes come as property events of the window itself.
    auto exists = x.reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x.raw(), e->window()),
                                                             x.defaultDeadline());
    // A window that is gone ends the call here, before anything is registered or watched.
    if (!exists) return axErrorFor(exists.error());
    x.addEventMask(e->window(), XCB_EVENT_MASK_PROPERTY_CHANGE);
  } else if (!X11AXContext::processExists(state_->pid)) {
    return AXError::invalidUIElement;
  }
  // Makes the present state the baseline, so windows already open are not reported as created. It
  // must come before the lock, since snapshot takes the same mutex.
  snapshot();
  std::lock_guard lock(state_->mutex);
  // Registering the same pair again succeeds without a second entry, so one removeNotification is
  // enough to end it.
  for (auto& [el, name] : state_->registrations)
    if (name == notification && axEqual(el, element)) return AXError::success;
  state_->registrations.emplace_back(element, notification);
  if (e->kind() == X11AXElement::Kind::window) state_->watchedWindows.insert(e->window());
  return AXError::success;
}

// Removes just the pair; the window stays in watchedWindows. Its later changes are still checked,
// but deliver finds no match for the removed pair.
AXError X11AXObserver::removeNotification(const AXElementRef& element, const std::string& notification) {
  std::lock_guard lock(state_->mutex);
  auto& r = state_->registrations;
  auto it =
      std::find_if(r.begin(), r.end(), [&](auto& p) { return p.second == notification && axEqual(p.first, element); });
  if (it == r.end()) return AXError::failure;
  r.erase(it);
  return AXError::success;
}

void X11AXObserver::snapshot() {
  XConnection& x = *state_->ctx->x;
  auto apps = state_->ctx->appBriefs(state_->pid, x.defaultDeadline());
  // A failed read leaves the earlier baseline as it was.
  if (!apps) return;
  std::lock_guard lock(state_->mutex);
  state_->lastFocused = X11AXContext::focusedOf(*apps);
  state_->lastMain = X11AXContext::mainOf(*apps);
  state_->knownWindows.clear();
  for (auto& w : apps->windows) {
    state_->knownWindows.push_back(w.window);
    state_->minimized[w.window] = w.hidden;
  }
  auto& known = state_->knownWindows;
  // checkList runs std::set_difference on this list, which needs it sorted; duplicates would show
  // up as windows created or destroyed.
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
}

AXElementRef X11AXObserver::windowElement(State& s, xcb_window_t w) {
  return std::make_shared<X11AXElement>(s.ctx, X11AXElement::Kind::window, s.pid, w);
}

AXElementRef X11AXObserver::appElement(State& s) {
  return std::make_shared<X11AXElement>(s.ctx, X11AXElement::Kind::application, s.pid, 0);
}

void X11AXObserver::deliver(State& s, const AXElementRef& registeredOn, const AXElementRef& about,
                            const std::string& notification) {
  // Holds the observer alive until the callback returns, as the callback is given a reference to
  // it.
  auto owner = s.owner.lock();
  if (!owner) return;
  bool matched = false;
  {
    std::lock_guard lock(s.mutex);
    // Tested at delivery, not when the change was found: unscheduling or removing a registration
    // also stops deliveries already posted.
    if (!s.scheduled) return;
    for (auto& [el, name] : s.registrations)
      if (name == notification && axEqual(el, registeredOn)) matched = true;
  }
  // Called with the mutex released, so the callback may itself add or remove notifications or
  // unschedule the observer without deadlock.
  if (matched) s.callback(*owner, about, notification);
}

// For notifications registered on the window itself, which is then both the element matched and
// the element reported.
void X11AXObserver::fire(State& s, Deliveries& out, xcb_window_t w, const std::string& notification) {
  auto el = windowElement(s, w);
  out.emplace_back(el, el, notification);
}

void X11AXObserver::runChecks(State& s) {
  // The bits are taken before the sets are swapped. A window recorded in between is picked up by
  // this swap, and its add can still ask for another turn; in the reverse order its bit could be
  // used up while the window stayed behind in the set.
  auto changes = s.pending.take();
  std::set<xcb_window_t> titles, states;
  {
    std::lock_guard lock(s.mutex);
    titles.swap(s.titleChanged);
    states.swap(s.stateChanged);
  }
  Deliveries out;
  // checkList ends with checkFocus, so with both bits set (value 3) running the list check alone
  // covers both.
  if (changes.bits & check::list)
    checkList(s, out);
  else if (changes.bits & check::focus)
    checkFocus(s, out);
  for (auto w : titles) fire(s, out, w, ax::titleChanged);
  for (auto w : states) checkMinimized(s, out, w);
  if (out.empty()) return;
  std::weak_ptr<State> weak = s.weak_from_this();
  // One post for the whole turn keeps the callbacks in the order found: list, focus, titles, then
  // minimized states.
  s.ctx->post([weak, out = std::move(out)] {
    auto state = weak.lock();
    if (!state) return;
    for (auto& [on, about, name] : out) deliver(*state, on, about, name);
  });
}

void X11AXObserver::checkFocus(State& s, Deliveries& out) {
  XConnection& x = *s.ctx->x;
  auto apps = s.ctx->appBriefs(s.pid, x.defaultDeadline());
  if (!apps) return;
  auto focused = X11AXContext::focusedOf(*apps), main = X11AXContext::mainOf(*apps);
  bool focusChanged = false, mainChanged = false;
  {
    std::lock_guard lock(s.mutex);
    // Losing the focused window is recorded but not reported. If it goes from window 5 to none and
    // back to 5, only the return fires, because lastFocused was emptied in between.
    focusChanged = focused && focused != s.lastFocused;
    mainChanged = main && main != s.lastMain;
    s.lastFocused = focused;
    s.lastMain = main;
  }
  auto app = appElement(s);
  if (focusChanged) out.emplace_back(app, windowElement(s, *focused), ax::focusedWindowChanged);
  if (mainChanged) out.emplace_back(app, windowElement(s, *main), ax::mainWindowChanged);
}

void X11AXObserver::checkList(State& s, Deliveries& out) {
  XConnection& x = *s.ctx->x;
  auto apps = s.ctx->appBriefs(s.pid, x.defaultDeadline());
  if (!apps) return;
  std::vector<xcb_window_t> now;
  now.reserve(apps->windows.size());
  for (auto& w : apps->windows) now.push_back(w.window);
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  std::vector<xcb_window_t> created, destroyed;
  {
    std::lock_guard lock(s.mutex);
    // With known windows {3, 5, 8} and {3, 8, 9} now, created is {9} and destroyed is {5}.
    std::set_difference(now.begin(), now.end(), s.knownWindows.begin(), s.knownWindows.end(),
                        std::back_inserter(created));
    std::set_difference(s.knownWindows.begin(), s.knownWindows.end(), now.begin(), now.end(),
                        std::back_inserter(destroyed));
    for (auto w : destroyed) s.minimized.erase(w);
    s.knownWindows = std::move(now);
  }
  auto app = appElement(s);
  // Creation is matched against registrations on the application, as the new window cannot have
  // been registered yet; destruction below is matched against those on the window itself.
  for (auto w : created) out.emplace_back(app, windowElement(s, w), ax::windowCreated);
  for (auto w : destroyed) {
    x.forgetEventMask(w);
    fire(s, out, w, ax::elementDestroyed);
  }
  // The focused or main window may differ once the list has changed, even with no change of the
  // active window property. Coming last, these notifications follow the creation of the window
  // they name.
  checkFocus(s, out);
}

void X11AXObserver::checkMinimized(State& s, Deliveries& out, xcb_window_t w) {
  XConnection& x = *s.ctx->x;
  auto info = XWindowReader(x).readWindow(w, xfield::state, x.defaultDeadline());
  // An unreadable window, such as one closed since the event, keeps its recorded state and fires
  // nothing.
  if (!info || info->error) return;
  bool now = info->hasState(x.atom(XAtom::_NET_WM_STATE_HIDDEN));
  bool before = false;
  {
    std::lock_guard lock(s.mutex);
    before = s.minimized[w];
    s.minimized[w] = now;
  }
  // Any change of _NET_WM_STATE leads here, maximising included, so only a flip of the hidden
  // state is reported.
  if (now != before) fire(s, out, w, now ? ax::windowMiniaturized : ax::windowDeminiaturized);
}

}  // namespace velkor
