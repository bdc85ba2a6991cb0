#pragma once
// The input filter on X11. X has no filter at the head of the event stream, so
// it is assembled from three pieces:
// - passive key grabs of the configured shortcuts on the root window (each also
//   with Caps Lock, Num Lock and both), synchronous, so that a press the handler
//   passes is replayed to the focused client and one it swallows is consumed
//   together with its repeats and release. Each shortcut is grabbed on its own:
//   one that another client holds is left out (missingShortcuts) and tried
//   again on every setEnabled(true) and keyboard-mapping change, while the
//   others work. The fast-search keys (a modifier with each letter and digit)
//   are grabbed the same way while they are set;
// - an active keyboard grab while a session is open (beginSessionGrab /
//   endSessionGrab): every key reaches the handler and is consumed;
// - XInput2 raw events, which arrive whatever is grabbed: modifier presses and
//   releases become flagsChanged (with side bits), buttons 1/3 mouse-downs,
//   buttons 4-7 scroll steps, raw motion mouse moves. These are observed only
//   and cannot be swallowed.
// Keys the handler passes while the session grab is held are lost.
// A frozen keyboard that the main thread does not release within one second is
// thawed here, the grabs are dropped, and the handler gets tapDisabledByTimeout.
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Result.h"
#include "platform/InputEventSource.h"
#include "platform/ShortcutGrab.h"
#include "platform/PostToMain.h"
#include "platform/x11/X11KeyGrabs.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11InputEventSource final : public InputEventSource {
 public:
  // How long the keyboard may stay frozen waiting for the handler.
  static constexpr std::chrono::milliseconds handlerDeadline{1000};

  X11InputEventSource(std::shared_ptr<XConnection> connection, PostToMain postToMain);
  ~X11InputEventSource() override;

  // Turns the root position events carry into the global point they report
  // (the screens' map); set before install. Without it the root's height
  // flips y.
  void setLocationMap(std::function<Point(Point root)> toGlobal) { toGlobal_ = std::move(toGlobal); }

  bool listenAccessGranted() const override { return true; }
  // install fails only when the filter itself cannot work (no connection, no
  // XInput 2.2); lastError() says why. A shortcut that cannot be grabbed leaves
  // only itself out. setEnabled(true) on an enabled filter tries the shortcuts
  // left out again.
  bool install(InputHandler handler) override;
  Result<void, InputSourceError> installChecked(InputHandler handler);
  void uninstall() override;
  bool isInstalled() const override;
  void setEnabled(bool enabled) override;
  bool isEnabled() const override;
  std::optional<InputSourceError> lastError() const;

  // The shortcuts to grab; grabbed at once when installed and enabled (those
  // already held stay held throughout). Gives the ones left out, with why;
  // keys no longer asked for are free at the server by then.
  std::vector<InputSourceError> setShortcuts(std::vector<GrabbedShortcut> shortcuts);
  // The modifier flags whose letter and digit keys start a fast search; none:
  // those keys are let go.
  void setSearchModifier(std::optional<uint64_t> modifiers);
  // Configured shortcuts not grabbed now (another client holds them, or they
  // have no key), with why; empty while the filter is not installed.
  std::vector<InputSourceError> missingShortcuts() const;
  // Called on the thread that changed it (the main thread, or a task posted
  // there) whenever missingShortcuts() changed.
  void setMissingShortcutsHandler(std::function<void()> handler);
  // Every key goes to the handler until endSessionGrab. Asked while the
  // handler holds a frozen shortcut press, the grab cannot be refused (the
  // keyboard is ours already): it is sent without waiting for the answer, so
  // the panel is not held up behind a round trip, and the answer is looked at
  // in a task posted after the press; elsewhere it is waited for.
  Result<void, InputSourceError> beginSessionGrab();
  // Lets the keyboard go and waits until the server has done so.
  Result<void, InputSourceError> endSessionGrab();
  bool sessionGrabActive() const;

 private:
  void onEvent(const xcb_generic_event_t& event);
  void onCoreKey(const xcb_key_press_event_t& event, bool press);
  void onRaw(const xcb_ge_generic_event_t& event);
  // A modifier key went down or up (reported once, whichever stream says so first).
  void onModifier(uint32_t detail, x11keys::ModifierKey modifier, bool press, uint32_t time);
  void deliver(InputEvent event, bool frozenKey, uint32_t time);
  void deliverWithPointer(InputEvent event);
  void checkSessionGrab(xcb_grab_keyboard_cookie_t cookie);
  // The configured shortcuts and the fast-search keys, each once.
  std::vector<GrabbedShortcut> wantedLocked() const;
  // Grabs every wanted key not held yet; refreshes the missing list and tells
  // the handler when it changed. After a layout change (relayout) the held
  // shortcuts are grabbed anew too: what they need now is taken before what
  // they need no more is let go, and a grab that stays is never let go. False
  // when the connection is gone.
  bool grabMissing(bool relayout = false);
  // The grabs that take a shortcut: every key that names its key in the
  // layout of the time (several when groups put the symbol on different keys),
  // with Shift where the layout needs it for the symbol, in each lock variant.
  static std::vector<KeyGrab> grabsFor(const X11KeyboardLayout* layout, const GrabbedShortcut& shortcut, uint16_t state,
                                       const std::array<uint16_t, 4>& locks);
  void ungrabLocked(const std::vector<KeyGrab>& grabs);
  void ungrabAll();
  std::array<uint16_t, 4> lockVariants() const;
  void loadKeymap();
  // The layout changed (setxkbmap, a new keyboard): read it again and grab
  // the shortcuts on the keys that now carry their symbols.
  void keyboardChanged();
  void watchdogLoop();
  void timeOut(uint64_t generation);
  uint64_t flagsWith(uint64_t base) const;

  Point globalLocation(int16_t rootX, int16_t rootY) const;

  std::shared_ptr<XConnection> connection_;
  PostToMain postToMain_;
  std::function<Point(Point)> toGlobal_;
  XConnection::SubscriptionId subscription_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  mutable std::mutex mutex_;
  InputHandler handler_;
  bool installed_ = false;
  bool enabled_ = false;
  bool sessionGrab_ = false;
  std::vector<GrabbedShortcut> shortcuts_;
  std::vector<GrabbedShortcut> searchKeys_;
  X11KeyGrabs grabs_;                                // held by us now, every lock variant
  std::shared_ptr<const X11KeyboardLayout> layout_;  // null without XKB: keys by position
  std::vector<InputSourceError> missing_;
  size_t missingSearchKeys_ = 0;
  std::function<void()> missingHandler_;
  // One grab pass at a time: passes wait for the server without mutex_.
  std::mutex grabPass_;
  std::optional<InputSourceError> lastError_;
  uint64_t generation_ = 1;  // bumped when grabs are dropped; stale work is ignored
  // The main thread is in the handler of a press our passive grab froze.
  std::atomic<bool> holdingFrozenPress_{false};
  std::optional<unsigned int> uncheckedGrab_;  // sequence of a session grab not yet answered

  // Reader-thread state.
  std::map<uint32_t, uint32_t> keysyms_;  // X key code → unmodified keysym
  bool xkbReady_ = false;                 // the connection speaks XKB
  // The code each held key was reported with at its press, so its release
  // pairs with it whatever Shift or the group did in between.
  std::map<uint32_t, int64_t> pressedCodes_;
  std::atomic<uint16_t> numLockMask_{0x10};
  std::map<uint32_t, x11keys::ModifierKey> heldModifiers_;
  std::set<uint32_t> heldKeys_;
  std::atomic<bool> motionQueued_{false};
  std::atomic<bool> regrabQueued_{false};

  // Watchdog over frozen grabs.
  std::mutex watchMutex_;
  std::condition_variable watchCond_;
  std::map<uint64_t, std::chrono::steady_clock::time_point> frozen_;  // ticket → due
  uint64_t frozenTicket_ = 0;
  bool stopWatch_ = false;
  std::thread watchdog_;
};

}  // namespace velkor
