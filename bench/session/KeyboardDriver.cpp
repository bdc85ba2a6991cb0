/*
 * Types keys into an X server and turns the window events that come back into a record of when the
 * panel, or a peer program, was mapped. pumpUntil is the one loop that reads events: handle stamps
 * each on arrival and queues window changes, and applyChanges passes them on in order once the
 * owner's answer is in. readServerClock and settle run on that same loop, so window changes are
 * also recorded while they wait. State is shared without a lock, and open must have succeeded
 * before anything else is called.
 */
#include "session/KeyboardDriver.h"

#include <poll.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace velkor::bench {

namespace {

constexpr uint32_t kAltLeft = 0xffe9, kTab = 0xff09, kEscape = 0xff1b, kShiftLeft = 0xffe1;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

Result<std::unique_ptr<KeyboardDriver>, std::string> KeyboardDriver::open(const std::string& display,
                                                                          pid_t watchedPid) {
  // Held by the unique_ptr from the start, so each failure return below also disconnects through
  // the destructor.
  std::unique_ptr<KeyboardDriver> driver(new KeyboardDriver());
  driver->connection_ = xcb_connect(display.c_str(), nullptr);
  xcb_connection_t* c = driver->connection_;
  if (xcb_connection_has_error(c)) return fail("no connection to " + display);
  driver->root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  driver->watchedPid_ = watchedPid;
  driver->pidAtom_ = intern(c, "_NET_WM_PID");

  auto* version = xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr);
  if (!version) return fail(display + " has no XTest extension");
  std::free(version);

  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode;
  // Fits in 8 bits because X key codes start at 8 or above: 8 to 255 gives 248.
  const uint8_t count = uint8_t(setup->max_keycode - first + 1);
  auto* mapping = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
  if (!mapping) return fail(std::string("the keyboard mapping could not be read"));
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
  for (int i = 0; i < count; ++i) {
    // Only the first, unshifted symbol of each key code is looked at. With 7 symbols per code and
    // a first code of 8, code 64 is i = 56 and reads syms[392]. try_emplace keeps the lowest code
    // when two carry the same symbol.
    const xcb_keysym_t sym = syms[i * mapping->keysyms_per_keycode];
    const auto code = xcb_keycode_t(first + i);
    if (sym == kAltLeft) driver->keycodes_.try_emplace(Key::alt, code);
    if (sym == kTab) driver->keycodes_.try_emplace(Key::tab, code);
    if (sym == kEscape) driver->keycodes_.try_emplace(Key::escape, code);
    if (sym == kShiftLeft) driver->keycodes_.try_emplace(Key::shift, code);
  }
  std::free(mapping);
  // With all four present, keycodes_.at() in press and release cannot throw for a Key.
  if (driver->keycodes_.size() != 4) return fail(std::string("Alt, Tab, Escape or Shift has no key code"));

  // Map, unmap and reparent of the root's children.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The checked form waits for the server's verdict, so a refusal ends open here instead of
  // turning up later as an error among the events.
  auto* error = xcb_request_check(c, xcb_change_window_attributes_checked(c, driver->root_, XCB_CW_EVENT_MASK, &mask));
  if (error) {
    std::free(error);
    return fail(std::string("the root's window changes cannot be watched"));
  }
  driver->clockWindow_ = xcb_generate_id(c);
  // Values must follow the order of their mask bits: override-redirect first, then the event mask.
  // Without the property-change mask readServerClock would get no notice.
  const uint32_t clockValues[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, driver->clockWindow_, driver->root_, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                    clockValues);
  xcb_flush(c);
  return driver;
}

KeyboardDriver::~KeyboardDriver() {
  if (connection_) xcb_disconnect(connection_);
}

void KeyboardDriver::press(Key key) {
  xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycodes_.at(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void KeyboardDriver::release(Key key) {
  xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycodes_.at(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void KeyboardDriver::send() { xcb_flush(connection_); }

std::optional<KeyboardDriver::Clock::time_point> KeyboardDriver::sendAndConfirm() {
  // Waiting for the reply flushes the queued keys too, ahead of this request. No reply means the
  // connection failed, and no time is returned.
  auto* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
  if (!focus) return std::nullopt;
  std::free(focus);
  return Clock::now();
}

bool KeyboardDriver::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Events a reply wait already took off the socket come first: poll()
    // would not wake for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // Taken before any handling, so a change that waits for its owner's answer still carries the
      // time it was read.
      const auto at = Clock::now();
      handle(event, at);
      std::free(event);
      applyChanges();
      if (done()) return true;
    }
    // Needed without a new event too: an owner's answer is a reply, not an event, and may release
    // changes queued earlier.
    applyChanges();
    if (done()) return true;
    // Checked after `done`, so even a limit of zero reads what is queued and asks once.
    if (xcb_connection_has_error(connection_) || Clock::now() >= deadline) return false;
    // The wait is at most 1 ms, because `done` may depend on time alone, as in settle, and a reply
    // already read off the socket would not wake poll().
    pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&p, 1, 1);
  }
}

std::optional<KeyboardDriver::ServerClock> KeyboardDriver::readServerClock() {
  std::optional<ServerClock> best;
  for (int i = 0; i < 5; ++i) {
    // Cleared before each try so that the wait below does not end on the previous try's notice.
    clockNotice_.reset();
    const auto sent = Clock::now();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection_);
    // A try without a notice in 500 ms is skipped; if all five fail, the result is empty after
    // about 2.5 s.
    if (!pumpUntil([&] { return clockNotice_.has_value(); }, std::chrono::milliseconds(500))) continue;
    const auto [stamp, got] = *clockNotice_;
    const double roundTrip = std::chrono::duration<double, std::milli>(got - sent).count();
    // Sent at 10.0 ms and read at 10.4 ms puts the stamp at 10.2 ms with a round trip of 0.4 ms,
    // so it is off by at most half of that. The shortest trip therefore gives the tightest bound.
    if (!best || roundTrip < best->roundTripMs) best = ServerClock{stamp, sent + (got - sent) / 2, roundTrip};
  }
  return best;
}

bool KeyboardDriver::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  // Counts the quiet time from this call, so an already silent connection still waits the whole of
  // `quiet`.
  lastEvent_ = Clock::now();
  return pumpUntil([&] { return Clock::now() - lastEvent_ >= quiet; }, limit);
}

void KeyboardDriver::askOwner(xcb_window_t window) {
  if (owners_.count(window) || asked_.count(window)) return;
  asked_.emplace(window, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
  xcb_flush(connection_);
}

bool KeyboardDriver::ownerKnown(xcb_window_t window) {
  if (owners_.count(window)) return true;
  auto asked = asked_.find(window);
  if (asked == asked_.end()) return false;
  void* answer = nullptr;
  xcb_generic_error_t* error = nullptr;
  // Returns 0 while the answer is outstanding. An error, such as for a window already gone, counts
  // as an answer with no reply, and the owner is then stored as 0.
  if (!xcb_poll_for_reply(connection_, asked->second.sequence, &answer, &error)) return false;
  auto* reply = static_cast<xcb_get_property_reply_t*>(answer);
  owners_[window] = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4
                        ? *static_cast<uint32_t*>(xcb_get_property_value(reply))
                        : 0;
  std::free(reply);
  std::free(error);
  asked_.erase(asked);
  return true;
}

void KeyboardDriver::handle(xcb_generic_event_t* event, Clock::time_point at) {
  lastEvent_ = at;
  Change change;
  // Drops the top bit, which marks events sent by another client, so these are handled like the
  // server's own.
  change.type = event->response_type & 0x7f;
  change.at = at;
  switch (change.type) {
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (e->window == clockWindow_) clockNotice_.emplace(e->time, at);
      return;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
      // A move back under the root makes no frame; recording it would take the root for one.
      if (e->parent == root_) return;
      change.window = e->window;
      change.parent = e->parent;
      break;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
      change.window = e->window;
      change.overrideRedirect = e->override_redirect;
      break;
    }
    case XCB_UNMAP_NOTIFY: change.window = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window; break;
    case XCB_DESTROY_NOTIFY: change.window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window; break;
    default: return;
  }
  // A destroyed window has no property left to read, so its change needs no owner.
  if (change.type != XCB_DESTROY_NOTIFY) askOwner(change.window);
  changes_.push_back(change);
}

void KeyboardDriver::applyChanges() {
  while (!changes_.empty()) {
    const Change& next = changes_.front();
    // Stops at the first change without an owner instead of skipping it. If a window is reparented
    // into a frame and the frame is then mapped, the reparent must be applied first, or the
    // frame's map would not be recognised as the panel's.
    if (next.type != XCB_DESTROY_NOTIFY && !ownerKnown(next.window)) return;
    // `next` refers into the queue, so it is removed only after it has been applied.
    apply(next);
    changes_.pop_front();
  }
}

void KeyboardDriver::apply(const Change& change) {
  switch (change.type) {
    case XCB_REPARENT_NOTIFY:
      if (watched(change.window))
        panelFrames_.insert(change.parent);
      else
        frameOwners_[change.parent] = owners_[change.window];
      break;
    case XCB_MAP_NOTIFY:
      // Frames are asked first, since a frame's own _NET_WM_PID need not be that of the window
      // inside it.
      if (panelFrames_.count(change.window)) {
        panelMapKind_ = "reparented into a frame by the window manager";
      } else if (watched(change.window)) {
        panelMapKind_ = change.overrideRedirect ? "override-redirect" : "mapped on the root, not reparented";
      } else {
        auto frame = frameOwners_.find(change.window);
        const uint32_t owner = frame != frameOwners_.end() ? frame->second : owners_[change.window];
        // Owner 0 means no known process, so a peerPid_ of 0 must not match it. Only the first map
        // is kept until watchMapsOf clears it.
        if (peerPid_ != 0 && owner == peerPid_ && !peerMap_) peerMap_ = change.at;
        break;
      }
      panelMapped_ = true;
      lastPanelMap_ = change.at;
      lastPanelWindow_ = change.window;
      break;
    case XCB_UNMAP_NOTIFY:
      if (panelFrames_.count(change.window) || watched(change.window)) panelMapped_ = false;
      break;
    case XCB_DESTROY_NOTIFY:
      if (panelFrames_.erase(change.window)) panelMapped_ = false;
      // The server may give a freed window id to another client, so what was known about the old
      // window must go.
      owners_.erase(change.window);
      frameOwners_.erase(change.window);
      break;
    default: break;
  }
}

}  // namespace velkor::bench
