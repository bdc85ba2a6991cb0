#include "platform/x11/X11InputEventSource.h"

#include <xcb/xinput.h>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>

namespace velkor {
namespace {

constexpr uint16_t kLockMask = XCB_MOD_MASK_LOCK;
constexpr uint16_t kAllMasterDevices = 1;
constexpr uint64_t kTicketNone = 0;

InputSourceError xFailure(InputSourceErrorKind kind, const XError& e) {
  return InputSourceError{kind, std::nullopt, e.errorCode};
}

}  // namespace

X11InputEventSource::X11InputEventSource(std::shared_ptr<XConnection> connection, PostToMain postToMain)
    : connection_(std::move(connection)), postToMain_(std::move(postToMain)) {
  watchdog_ = std::thread([this] { watchdogLoop(); });
}

X11InputEventSource::~X11InputEventSource() {
  uninstall();
  *alive_ = false;
  {
    std::lock_guard lock(watchMutex_);
    stopWatch_ = true;
  }
  watchCond_.notify_all();
  watchdog_.join();
}

bool X11InputEventSource::install(InputHandler handler) { return installChecked(std::move(handler)).ok(); }

Result<void, InputSourceError> X11InputEventSource::installChecked(InputHandler handler) {
  if (isInstalled()) uninstall();
  auto* conn = connection_->raw();
  auto deadline = connection_->defaultDeadline();
  if (connection_->connectionLost()) {
    return fail(InputSourceError{InputSourceErrorKind::connectionLost, std::nullopt, std::nullopt});
  }
  if (!connection_->extension(XExtension::xinput)) {
    return fail(InputSourceError{InputSourceErrorKind::extensionMissing, std::nullopt, std::nullopt});
  }
  auto version =
      connection_->reply<xcb_input_xi_query_version_reply_t>(xcb_input_xi_query_version(conn, 2, 2), deadline);
  if (!version) return fail(xFailure(InputSourceErrorKind::failed, version.error()));
  if (version.value()->major_version < 2 ||
      (version.value()->major_version == 2 && version.value()->minor_version < 2)) {
    return fail(InputSourceError{InputSourceErrorKind::extensionMissing, std::nullopt, std::nullopt});
  }
  if (connection_->extension(XExtension::xkb)) {
    auto use = connection_->reply<xcb_xkb_use_extension_reply_t>(
        xcb_xkb_use_extension(conn, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), deadline);
    if (use && use.value()->supported) {
      // Repeats arrive as press, press, ..., release instead of release/press
      // pairs. A press our passive grab takes carries the keyboard group, as
      // every other does: without both state flags the server reports it in
      // the first group, so Control+Alt+Shift+7 in a German second group would
      // be the shortcut on 7, not on "/".
      constexpr uint32_t kFlags = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT |
                                  XCB_XKB_PER_CLIENT_FLAG_GRABS_USE_XKB_STATE |
                                  XCB_XKB_PER_CLIENT_FLAG_LOOKUP_STATE_WHEN_GRABBED;
      auto flags = xcb_xkb_per_client_flags(conn, XCB_XKB_ID_USE_CORE_KBD, kFlags, kFlags, 0, 0, 0);
      connection_->discard(flags.sequence);
      // A client that speaks XKB is told of layout changes only when it asks.
      constexpr uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
      constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                     XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                     XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                     XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
      xcb_xkb_select_events_details_t details{};
      details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
      details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
      auto select =
          xcb_xkb_select_events_aux(conn, XCB_XKB_ID_USE_CORE_KBD, kEvents, 0, 0, kMapParts, kMapParts, &details);
      connection_->discard(select.sequence);
      xkbReady_ = true;
    }
  }
  loadKeymap();

  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{};
  mask.head.deviceid = kAllMasterDevices;
  mask.head.mask_len = 1;
  mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
  auto select =
      connection_->check(xcb_input_xi_select_events_checked(conn, connection_->root(), 1, &mask.head), deadline);
  if (!select) return fail(xFailure(InputSourceErrorKind::failed, select.error()));

  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    installed_ = true;
    enabled_ = true;
  }
  subscription_ = connection_->subscribe([this](const xcb_generic_event_t& e) { onEvent(e); });
  if (grabMissing()) {
    std::lock_guard lock(mutex_);
    lastError_.reset();
    return {};
  }
  InputSourceError lost{InputSourceErrorKind::connectionLost, std::nullopt, std::nullopt};
  XConnection::SubscriptionId dropped = 0;
  {
    std::lock_guard lock(mutex_);
    lastError_ = lost;
    installed_ = false;
    enabled_ = false;
    handler_ = nullptr;
    grabs_.clear();
    missing_.clear();
    ++generation_;
    dropped = subscription_;
    subscription_ = 0;
  }
  // Unsubscribing waits for a running dispatch; never under the lock.
  connection_->unsubscribe(dropped);
  return fail(lost);
}

void X11InputEventSource::uninstall() {
  XConnection::SubscriptionId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!installed_) return;
    ungrabAll();
    missing_.clear();
    missingSearchKeys_ = 0;
    if (sessionGrab_) xcb_ungrab_keyboard(connection_->raw(), XCB_CURRENT_TIME);
    sessionGrab_ = false;
    uncheckedGrab_.reset();
    installed_ = false;
    enabled_ = false;
    handler_ = nullptr;
    ++generation_;
    id = subscription_;
    subscription_ = 0;
  }
  connection_->flush();
  if (id) connection_->unsubscribe(id);
}

bool X11InputEventSource::isInstalled() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

void X11InputEventSource::setEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    if (!installed_) return;
    if (!enabled) {
      if (!enabled_) return;
      ungrabAll();
      connection_->flush();
      enabled_ = false;
      ++generation_;
      return;
    }
    if (enabled_) {
      // Enabled already: only the shortcuts left out are tried again.
      if (missing_.empty() && missingSearchKeys_ == 0) return;
    }
    enabled_ = true;
  }
  if (grabMissing()) {
    std::lock_guard lock(mutex_);
    lastError_.reset();
    return;
  }
  std::lock_guard lock(mutex_);
  ungrabAll();
  enabled_ = false;
  ++generation_;
  lastError_ = InputSourceError{InputSourceErrorKind::connectionLost, std::nullopt, std::nullopt};
}

bool X11InputEventSource::isEnabled() const {
  std::lock_guard lock(mutex_);
  return installed_ && enabled_;
}

std::optional<InputSourceError> X11InputEventSource::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::vector<InputSourceError> X11InputEventSource::missingShortcuts() const {
  std::lock_guard lock(mutex_);
  return missing_;
}

void X11InputEventSource::setMissingShortcutsHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  missingHandler_ = std::move(handler);
}

std::vector<InputSourceError> X11InputEventSource::setShortcuts(std::vector<GrabbedShortcut> shortcuts) {
  bool grab = false;
  {
    std::lock_guard lock(mutex_);
    shortcuts_ = std::move(shortcuts);
    grab = installed_ && enabled_;
  }
  if (grab) grabMissing();
  return missingShortcuts();
}

void X11InputEventSource::setSearchModifier(std::optional<uint64_t> modifiers) {
  // The ANSI positions of the letters and digits.
  static constexpr std::array<int64_t, 36> kTyped{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12,
                                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25,
                                                  26, 28, 29, 31, 32, 34, 35, 37, 38, 40, 45, 46};
  std::vector<GrabbedShortcut> keys;
  if (modifiers) {
    // Shift does not count for fast search: both are taken.
    for (int64_t code : kTyped) {
      keys.push_back({code, *modifiers & ~eventflag::shift});
      keys.push_back({code, *modifiers | eventflag::shift});
    }
  }
  bool grab = false;
  {
    std::lock_guard lock(mutex_);
    if (keys == searchKeys_) return;
    searchKeys_ = std::move(keys);
    grab = installed_ && enabled_;
  }
  if (grab) grabMissing();
}

std::vector<GrabbedShortcut> X11InputEventSource::wantedLocked() const {
  std::vector<GrabbedShortcut> wanted;
  for (const auto* list : {&shortcuts_, &searchKeys_})
    for (const auto& shortcut : *list)
      if (std::find(wanted.begin(), wanted.end(), shortcut) == wanted.end()) wanted.push_back(shortcut);
  return wanted;
}

bool X11InputEventSource::grabMissing(bool relayout) {
  std::lock_guard pass(grabPass_);
  std::vector<GrabbedShortcut> todo;
  std::vector<GrabbedShortcut> profiles;
  uint64_t generation = 0;
  std::array<uint16_t, 4> locks{};
  std::shared_ptr<const X11KeyboardLayout> layout;
  // Keys let go in this pass: the server has done so before the pass reports.
  bool letGo = false;
  struct Sent {
    GrabbedShortcut shortcut;
    bool wasHeld = false;
    std::vector<KeyGrab> grabs;      // all it needs now
    std::vector<KeyGrab> requested;  // those of them not ours yet
    std::optional<InputSourceError> failure;
    std::vector<xcb_void_cookie_t> cookies;
  };
  std::vector<Sent> sent;
  {
    std::lock_guard lock(mutex_);
    if (!installed_ || !enabled_) return true;
    // What is held and no longer wanted goes first, keeping the keys a
    // shortcut still wanted shares with it.
    const auto wanted = wantedLocked();
    for (const auto& held : grabs_.shortcuts()) {
      if (std::find(wanted.begin(), wanted.end(), held) != wanted.end()) continue;
      ungrabLocked(grabs_.remove(held));
      letGo = true;
    }
    // After a layout change the held ones move too: each keeps the grabs it
    // still needs, so no press on them is lost while the rest moves.
    for (const auto& shortcut : wanted)
      if (relayout || !grabs_.holds(shortcut)) todo.push_back(shortcut);
    profiles = shortcuts_;
    layout = layout_;
    generation = generation_;
    locks = lockVariants();
    for (const auto& shortcut : todo) {
      Sent one{shortcut, grabs_.holds(shortcut), {}, {}, std::nullopt, {}};
      if (auto state = x11keys::xStateFromFlags(shortcut.modifiers))
        one.grabs = grabsFor(layout.get(), shortcut, *state, locks);
      for (const auto& grab : one.grabs)
        if (!grabs_.held(grab)) one.requested.push_back(grab);
      sent.push_back(std::move(one));
    }
  }
  auto* conn = connection_->raw();
  for (auto& one : sent) {
    if (one.grabs.empty()) {
      one.failure = InputSourceError{InputSourceErrorKind::unmappableKey, one.shortcut, std::nullopt};
      continue;
    }
    for (const auto& grab : one.requested)
      one.cookies.push_back(xcb_grab_key_checked(conn, 1, connection_->root(), grab.state, grab.key,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
  }
  const auto deadline = connection_->defaultDeadline();
  bool lost = false;
  for (auto& one : sent) {
    for (auto cookie : one.cookies) {
      auto checked = connection_->check(cookie, deadline);
      if (checked || one.failure) continue;
      auto kind = checked.error().kind == XError::Kind::badAccess      ? InputSourceErrorKind::keyAlreadyGrabbed
                  : checked.error().kind == XError::Kind::disconnected ? InputSourceErrorKind::connectionLost
                                                                       : InputSourceErrorKind::failed;
      lost = lost || kind == InputSourceErrorKind::connectionLost;
      one.failure = InputSourceError{kind, one.shortcut, checked.error().errorCode};
    }
  }
  std::function<void()> tell;
  {
    std::lock_guard lock(mutex_);
    const bool current = generation == generation_ && installed_ && enabled_;
    std::vector<InputSourceError> missing;
    size_t searchMissing = 0;
    // Those taken first, then those that failed; only then is anything let
    // go, and only what no held shortcut needs by then: a key one shortcut
    // leaves may be where another moved to.
    std::vector<KeyGrab> free;
    auto release = [&free](std::vector<KeyGrab> grabs) { free.insert(free.end(), grabs.begin(), grabs.end()); };
    for (auto& one : sent)
      if (!one.failure && current) release(grabs_.add(one.shortcut, one.grabs));
    for (auto& one : sent) {
      if (!one.failure && current) continue;
      // A shortcut held before that failed now is held no more.
      if (one.wasHeld && current) release(grabs_.remove(one.shortcut));
      // A lock variant that failed with BadAccess is not ours to release,
      // but ungrabbing a key we never held is harmless.
      release(one.requested);
      if (!one.failure) continue;
      if (std::find(profiles.begin(), profiles.end(), one.shortcut) != profiles.end())
        missing.push_back(*one.failure);
      else
        ++searchMissing;
    }
    free = grabs_.unneeded(free);
    if (!free.empty()) {
      ungrabLocked(free);
      letGo = true;
    }
    if (current) {
      auto same = [](const std::vector<InputSourceError>& a, const std::vector<InputSourceError>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
          if (a[i].kind != b[i].kind || a[i].shortcut != b[i].shortcut) return false;
        return true;
      };
      if (!same(missing, missing_)) tell = missingHandler_;
      missing_ = std::move(missing);
      missingSearchKeys_ = searchMissing;
    }
  }
  if (letGo) {
    // A round trip, not only a flush: another client that takes a key we
    // said we let go must find it free, and the server may take its request
    // before ours otherwise.
    auto done = connection_->sync(connection_->defaultDeadline());
    lost = lost || (!done && done.error().kind == XError::Kind::disconnected);
  } else {
    connection_->flush();
  }
  if (tell) tell();
  return !lost && !connection_->connectionLost();
}

std::array<uint16_t, 4> X11InputEventSource::lockVariants() const {
  uint16_t numLock = numLockMask_.load();
  return {0, kLockMask, numLock, static_cast<uint16_t>(kLockMask | numLock)};
}

std::vector<KeyGrab> X11InputEventSource::grabsFor(const X11KeyboardLayout* layout, const GrabbedShortcut& shortcut,
                                                   uint16_t state, const std::array<uint16_t, 4>& locks) {
  std::vector<X11KeyboardLayout::Press> presses;
  const bool shift = (shortcut.modifiers & eventflag::shift) != 0;
  if (layout)
    presses = layout->presses(shortcut.keyCode, shift);
  else if (auto key = x11keys::xKeyCode(shortcut.keyCode))
    presses.push_back({static_cast<xcb_keycode_t>(*key), shift});
  std::vector<KeyGrab> grabs;
  for (const auto& press : presses)
    for (uint16_t lock : locks) {
      const KeyGrab grab{press.key, static_cast<uint16_t>(state | lock | (press.shift ? XCB_MOD_MASK_SHIFT : 0))};
      if (std::find(grabs.begin(), grabs.end(), grab) == grabs.end()) grabs.push_back(grab);
    }
  return grabs;
}

void X11InputEventSource::ungrabLocked(const std::vector<KeyGrab>& grabs) {
  for (const auto& grab : grabs) xcb_ungrab_key(connection_->raw(), grab.key, connection_->root(), grab.state);
}

void X11InputEventSource::ungrabAll() { ungrabLocked(grabs_.clear()); }

Result<void, InputSourceError> X11InputEventSource::beginSessionGrab() {
  const auto cookie = xcb_grab_keyboard(connection_->raw(), 0, connection_->root(), XCB_CURRENT_TIME,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  if (holdingFrozenPress_) {
    // The server takes the grab before the thaw that follows on this
    // connection; a busy server answers late, and the panel need not wait.
    connection_->flush();
    {
      std::lock_guard lock(mutex_);
      sessionGrab_ = true;
      uncheckedGrab_ = cookie.sequence;
    }
    postToMain_([this, alive = alive_, cookie] {
      if (*alive) checkSessionGrab(cookie);
    });
    return {};
  }
  auto reply = connection_->reply<xcb_grab_keyboard_reply_t>(cookie, connection_->defaultDeadline());
  if (!reply) return fail(xFailure(InputSourceErrorKind::failed, reply.error()));
  if (reply.value()->status != XCB_GRAB_STATUS_SUCCESS) {
    return fail(InputSourceError{InputSourceErrorKind::keyboardGrabbed, std::nullopt, std::nullopt});
  }
  std::lock_guard lock(mutex_);
  sessionGrab_ = true;
  uncheckedGrab_.reset();
  return {};
}

void X11InputEventSource::checkSessionGrab(xcb_grab_keyboard_cookie_t cookie) {
  auto reply = connection_->reply<xcb_grab_keyboard_reply_t>(cookie, connection_->defaultDeadline());
  std::optional<InputSourceError> failure;
  if (!reply)
    failure = xFailure(InputSourceErrorKind::failed, reply.error());
  else if (reply.value()->status != XCB_GRAB_STATUS_SUCCESS)
    failure = InputSourceError{InputSourceErrorKind::keyboardGrabbed, std::nullopt, std::nullopt};
  std::lock_guard lock(mutex_);
  if (uncheckedGrab_ != cookie.sequence) return;  // ended, or asked again since
  uncheckedGrab_.reset();
  if (!failure) return;
  // Only a watchdog thaw in the middle of the press could let another client
  // take the keyboard first: the session then runs without the grab.
  sessionGrab_ = false;
  lastError_ = failure;
}

Result<void, InputSourceError> X11InputEventSource::endSessionGrab() {
  {
    std::lock_guard lock(mutex_);
    uncheckedGrab_.reset();
    if (!sessionGrab_) return {};
    sessionGrab_ = false;
    xcb_ungrab_keyboard(connection_->raw(), XCB_CURRENT_TIME);
  }
  // Carried out before this returns: a menu that grabs the keyboard next, over
  // another connection, would otherwise be refused when the server reads its
  // request first, and show without the keyboard.
  if (auto synced = connection_->sync(connection_->defaultDeadline()); !synced)
    return fail(xFailure(InputSourceErrorKind::connectionLost, synced.error()));
  return {};
}

bool X11InputEventSource::sessionGrabActive() const {
  std::lock_guard lock(mutex_);
  return sessionGrab_;
}

void X11InputEventSource::loadKeymap() {
  auto* conn = connection_->raw();
  if (xkbReady_) {
    std::shared_ptr<const X11KeyboardLayout> layout = X11KeyboardLayout::fromServer(conn);
    std::lock_guard lock(mutex_);
    layout_ = std::move(layout);
  }
  const xcb_setup_t* setup = xcb_get_setup(conn);
  uint8_t first = setup->min_keycode;
  uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto deadline = connection_->defaultDeadline();
  auto mappingCookie = xcb_get_keyboard_mapping(conn, first, count);
  auto modifiersCookie = xcb_get_modifier_mapping(conn);
  auto mapping = connection_->reply<xcb_get_keyboard_mapping_reply_t>(mappingCookie, deadline);
  auto modifiers = connection_->reply<xcb_get_modifier_mapping_reply_t>(modifiersCookie, deadline);
  if (mapping) {
    keysyms_.clear();
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.value().get());
    int perKey = mapping.value()->keysyms_per_keycode;
    int total = xcb_get_keyboard_mapping_keysyms_length(mapping.value().get());
    for (int i = 0; perKey > 0 && (i + 1) * perKey <= total; ++i) {
      if (syms[i * perKey] != XCB_NO_SYMBOL) keysyms_[first + static_cast<uint32_t>(i)] = syms[i * perKey];
    }
  }
  if (modifiers) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.value().get());
    int perModifier = modifiers.value()->keycodes_per_modifier;
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < perModifier; ++k) {
        auto it = keysyms_.find(codes[m * perModifier + k]);
        if (it != keysyms_.end() && it->second == XKB_KEY_Num_Lock) numLockMask_ = static_cast<uint16_t>(1u << m);
      }
    }
  }
}

uint64_t X11InputEventSource::flagsWith(uint64_t base) const {
  uint64_t flags = base;
  for (const auto& [code, modifier] : heldModifiers_) flags |= modifier.flag;
  // Side bits only for roles that are down.
  for (const auto& [code, modifier] : heldModifiers_) {
    if (flags & modifier.flag) flags |= modifier.sideBit;
  }
  return flags;
}

void X11InputEventSource::onEvent(const xcb_generic_event_t& event) {
  switch (XConnection::eventType(event)) {
    case XCB_KEY_PRESS: onCoreKey(reinterpret_cast<const xcb_key_press_event_t&>(event), true); break;
    case XCB_KEY_RELEASE: onCoreKey(reinterpret_cast<const xcb_key_press_event_t&>(event), false); break;
    case XCB_MAPPING_NOTIFY: keyboardChanged(); break;
    case XCB_GE_GENERIC: onRaw(reinterpret_cast<const xcb_ge_generic_event_t&>(event)); break;
    default: {
      auto* xkb = connection_->extension(XExtension::xkb);
      if (!xkbReady_ || !xkb || XConnection::eventType(event) != xkb->first_event) break;
      // The XKB event's own kind follows the type byte.
      const uint8_t kind = reinterpret_cast<const uint8_t*>(&event)[1];
      if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) keyboardChanged();
      break;
    }
  }
}

void X11InputEventSource::keyboardChanged() {
  loadKeymap();
  // The shortcuts move to the keys that carry their symbols now; a keyboard
  // change is also when another program's grabs come and go, so the ones left
  // out are tried again.
  // One layout switch brings several notifications: one pass for them all.
  if (regrabQueued_.exchange(true)) return;
  postToMain_([this, alive = alive_] {
    if (!*alive) return;
    regrabQueued_ = false;
    if (!isEnabled()) return;
    if (grabMissing(true)) return;
    std::lock_guard lock(mutex_);
    ungrabAll();
    enabled_ = false;
    ++generation_;
    lastError_ = InputSourceError{InputSourceErrorKind::connectionLost, std::nullopt, std::nullopt};
  });
}

Point X11InputEventSource::globalLocation(int16_t rootX, int16_t rootY) const {
  const Point root{static_cast<double>(rootX), static_cast<double>(rootY)};
  if (toGlobal_) return toGlobal_(root);
  return Point{root.x, static_cast<double>(connection_->screen()->height_in_pixels) - root.y};
}

void X11InputEventSource::onCoreKey(const xcb_key_press_event_t& event, bool press) {
  std::shared_ptr<const X11KeyboardLayout> layout;
  {
    std::lock_guard lock(mutex_);
    layout = layout_;
  }
  auto sym = keysyms_.find(event.detail);
  uint32_t keysym = sym == keysyms_.end() ? 0 : sym->second;
  // Modifier keys are reported from the raw stream, except under our own
  // keyboard grab: the server then sends our raw key events nowhere, and the
  // grabbed core events stand in for them.
  if (auto modifier = x11keys::modifierForKeysym(keysym)) {
    if (press) xcb_allow_events(connection_->raw(), XCB_ALLOW_ASYNC_KEYBOARD, event.time);
    if (sessionGrabActive()) onModifier(event.detail, *modifier, press, event.time);
    return;
  }
  auto ansi = x11keys::ansiKeyCode(event.detail);
  InputEvent out;
  out.type = press ? InputEventType::keyDown : InputEventType::keyUp;
  // A key at a position with no ANSI code gets a code no real key has, so the
  // routing still pairs its press and release.
  out.keyCode = ansi ? *ansi : 0x10000 + event.detail;
  bool shiftTyped = false;
  if (layout) {
    const auto name = layout->name(event.detail, event.state);
    out.keyCode = name.code;
    shiftTyped = name.shiftTyped;
  }
  if (press) {
    pressedCodes_[event.detail] = out.keyCode;
  } else if (auto pressed = pressedCodes_.find(event.detail); pressed != pressedCodes_.end()) {
    out.keyCode = pressed->second;
    pressedCodes_.erase(pressed);
  }
  out.flags = flagsWith(x11keys::flagsFromXState(event.state));
  // Shift that typed the symbol is no modifier of it: German Shift+7 is "/".
  if (shiftTyped) out.flags &= ~(eventflag::shift | x11keys::side::leftShift | x11keys::side::rightShift);
  out.charactersIgnoringModifiers = layout ? layout->text(event.detail, event.state) : x11keys::keysymText(keysym);
  out.location = globalLocation(event.root_x, event.root_y);
  out.timestamp = event.time / 1000.0;
  if (press) {
    out.autorepeat = !heldKeys_.insert(event.detail).second;
  } else {
    heldKeys_.erase(event.detail);
  }
  deliver(std::move(out), press && !out.autorepeat, event.time);
}

void X11InputEventSource::onRaw(const xcb_ge_generic_event_t& event) {
  auto* xinput = connection_->extension(XExtension::xinput);
  if (!xinput || event.extension != xinput->major_opcode) return;
  switch (event.event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
      const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
      bool press = event.event_type == XCB_INPUT_RAW_KEY_PRESS;
      auto sym = keysyms_.find(raw.detail);
      auto modifier = sym == keysyms_.end() ? std::nullopt : x11keys::modifierForKeysym(sym->second);
      if (modifier) {
        onModifier(raw.detail, *modifier, press, raw.time);
      } else if (!press) {
        // The core release of a press that was replayed (passed, or thawed by
        // the watchdog) goes to the focused client, never here: without this
        // the key's next press would count as a repeat.
        heldKeys_.erase(raw.detail);
      }
      break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
      const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
      InputEvent out;
      out.flags = flagsWith(0);
      out.timestamp = raw.time / 1000.0;
      switch (raw.detail) {
        case 1: out.type = InputEventType::leftMouseDown; break;
        case 3: out.type = InputEventType::rightMouseDown; break;
        case 4:
          out.type = InputEventType::scrollWheel;
          out.scrollDeltaY = 1;
          break;
        case 5:
          out.type = InputEventType::scrollWheel;
          out.scrollDeltaY = -1;
          break;
        case 6:
          out.type = InputEventType::scrollWheel;
          out.scrollDeltaX = 1;
          break;
        case 7:
          out.type = InputEventType::scrollWheel;
          out.scrollDeltaX = -1;
          break;
        default: return;
      }
      deliverWithPointer(std::move(out));
      break;
    }
    case XCB_INPUT_RAW_MOTION: {
      // One pointer query in flight at a time: motion is coalesced.
      if (motionQueued_.exchange(true)) return;
      InputEvent out;
      out.type = InputEventType::mouseMoved;
      out.flags = flagsWith(0);
      out.timestamp = reinterpret_cast<const xcb_input_raw_motion_event_t&>(event).time / 1000.0;
      deliverWithPointer(std::move(out));
      break;
    }
    default: break;
  }
}

void X11InputEventSource::onModifier(uint32_t detail, x11keys::ModifierKey modifier, bool press, uint32_t time) {
  if (press && !heldModifiers_.emplace(detail, modifier).second) return;  // repeat, or told already
  if (!press && heldModifiers_.erase(detail) == 0) return;
  InputEvent out;
  out.type = InputEventType::flagsChanged;
  out.keyCode = x11keys::ansiKeyCode(detail).value_or(0x10000 + detail);
  out.flags = flagsWith(0);
  out.timestamp = time / 1000.0;
  deliver(std::move(out), false, time);
}

void X11InputEventSource::deliverWithPointer(InputEvent event) {
  auto cookie = xcb_query_pointer(connection_->raw(), connection_->root());
  connection_->flush();
  bool motion = event.type == InputEventType::mouseMoved;
  postToMain_([this, alive = alive_, event = std::move(event), cookie, motion]() mutable {
    if (!*alive) return;
    if (motion) motionQueued_ = false;
    // The reply has usually arrived by the time the main thread gets here.
    auto pointer = connection_->reply<xcb_query_pointer_reply_t>(
        cookie, XConnection::Clock::now() + std::chrono::milliseconds(200));
    if (pointer) {
      event.location = globalLocation(pointer.value()->root_x, pointer.value()->root_y);
    }
    InputHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (!installed_ || !enabled_) return;
      handler = handler_;
    }
    if (handler) handler(event);  // observed only: nothing to swallow
  });
}

void X11InputEventSource::deliver(InputEvent event, bool frozenKey, uint32_t time) {
  uint64_t ticket = kTicketNone;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
    frozenKey = frozenKey && !sessionGrab_;
  }
  if (frozenKey) {
    std::lock_guard lock(watchMutex_);
    ticket = ++frozenTicket_;
    frozen_[ticket] = std::chrono::steady_clock::now() + handlerDeadline;
    watchCond_.notify_all();
  }
  postToMain_([this, alive = alive_, event = std::move(event), ticket, time, generation] {
    if (!*alive) return;
    if (ticket != kTicketNone) {
      std::lock_guard lock(watchMutex_);
      // The watchdog already thawed the keyboard for this one.
      if (frozen_.erase(ticket) == 0) return;
    }
    InputHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (installed_ && enabled_ && generation == generation_) handler = handler_;
    }
    holdingFrozenPress_ = ticket != kTicketNone;
    InputDisposition disposition = handler ? handler(event) : InputDisposition::pass;
    holdingFrozenPress_ = false;
    if (event.type != InputEventType::keyDown) return;
    // A pass replays the press to the focused client, a swallow consumes it and
    // everything up to its release. Under the session grab there is nothing to
    // replay into: the key is consumed either way.
    bool replay = disposition == InputDisposition::pass && !sessionGrabActive();
    xcb_allow_events(connection_->raw(), replay ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_ASYNC_KEYBOARD, time);
    connection_->flush();
  });
}

void X11InputEventSource::watchdogLoop() {
  std::unique_lock lock(watchMutex_);
  while (!stopWatch_) {
    if (frozen_.empty()) {
      watchCond_.wait(lock);
      continue;
    }
    // Tickets are handed out in order with the same deadline: the first is due first.
    auto [ticket, due] = *frozen_.begin();
    if (std::chrono::steady_clock::now() < due) {
      watchCond_.wait_until(lock, due);
      continue;
    }
    frozen_.clear();  // the filter goes off: nothing else is waited for
    lock.unlock();
    timeOut(ticket);
    lock.lock();
  }
}

void X11InputEventSource::timeOut(uint64_t) {
  // The main thread did not answer: let the press through and stop filtering,
  // as a filter that is too slow is switched off.
  xcb_allow_events(connection_->raw(), XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
  {
    std::lock_guard lock(mutex_);
    if (!installed_ || !enabled_) {
      connection_->flush();
      return;
    }
    ungrabAll();
    enabled_ = false;
    ++generation_;
  }
  connection_->flush();
  postToMain_([this, alive = alive_] {
    if (!*alive) return;
    InputHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (!installed_) return;
      handler = handler_;
    }
    InputEvent event;
    event.type = InputEventType::tapDisabledByTimeout;
    if (handler) handler(event);
  });
}

}  // namespace velkor
