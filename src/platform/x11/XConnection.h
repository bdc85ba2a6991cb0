#pragma once
// One connection to the X server, shared by every x11 backend object.
//
// Thread model: a single xcb connection is shared by all threads (libxcb locks
// its own queues). Any thread may send requests; it pipelines them (sends every
// cookie first, then collects) and collects its own replies with a deadline.
// The connection's reader thread is the only one that ever blocks on the
// socket: it polls the fd, drains events and hands them to subscribers, and
// bumps a generation counter that wakes reply waiters. A waiter re-checks its
// reply whenever the generation moves and gives up at its deadline, so a hung
// or slow server costs at most the deadline (XError::Kind::timeout, which the
// Accessibility layer reports as cannotComplete).
//
// Event subscribers run on the reader thread and must not block; they hand work
// to the main thread themselves (PostToMain). Errors of unchecked requests
// arrive as events with response_type 0 and reach subscribers too.
//
// Event masks are per client, so whoever needs events on a window asks here
// (addEventMask): the connection keeps the union and never clobbers another
// subscriber's selection.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"
#include "platform/Accessibility.h"

namespace velkor {

// A failed X request.
struct XError {
  enum class Kind {
    timeout,       // no reply before the deadline
    disconnected,  // the connection is gone
    badWindow,     // the window does not exist (any more): BadWindow or BadDrawable
    badMatch,
    badValue,
    badAtom,
    badAccess,      // e.g. a grab someone else holds
    otherProtocol,  // any other protocol error (errorCode tells)
    noReply,        // the server answered nothing for a request that expects a reply
  };
  Kind kind = Kind::otherProtocol;
  uint8_t errorCode = 0;  // X error code, 0 for timeout/disconnected
  uint32_t resource = 0;  // the bad resource id, when there is one
  uint8_t majorOpcode = 0;
  uint16_t minorOpcode = 0;

  static XError fromGeneric(const xcb_generic_error_t& e);
};

// timeout/disconnected → cannotComplete, badWindow → invalidUIElement,
// badValue/badMatch → illegalArgument, others → failure.
AXError axErrorFor(const XError& e);

struct XFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, XFree>;

// Atoms interned once at connection time, in one pipelined batch.
// clang-format off
#define VELKOR_X_ATOMS(X)                                                                                  \
  X(UTF8_STRING) X(WM_CLIENT_LEADER) X(WM_PROTOCOLS) X(WM_DELETE_WINDOW) X(WM_STATE) X(WM_CHANGE_STATE) X(WM_TAKE_FOCUS)       \
  X(_NET_SUPPORTED) X(_NET_SUPPORTING_WM_CHECK) X(_NET_CLIENT_LIST) X(_NET_CLIENT_LIST_STACKING)           \
  X(_NET_ACTIVE_WINDOW) X(_NET_WM_NAME) X(_NET_WM_VISIBLE_NAME) X(_NET_WM_PID) X(_NET_WM_DESKTOP)          \
  X(_NET_CURRENT_DESKTOP) X(_NET_NUMBER_OF_DESKTOPS) X(_NET_DESKTOP_NAMES) X(_NET_WORKAREA)                \
  X(_NET_FRAME_EXTENTS) X(_NET_REQUEST_FRAME_EXTENTS) X(_NET_CLOSE_WINDOW) X(_NET_MOVERESIZE_WINDOW)       \
  X(_NET_RESTACK_WINDOW) X(_NET_SHOWING_DESKTOP) X(_NET_WM_USER_TIME) X(_NET_WM_ICON)                      \
  X(_NET_WM_WINDOW_TYPE) X(_NET_WM_WINDOW_TYPE_NORMAL) X(_NET_WM_WINDOW_TYPE_DIALOG)                       \
  X(_NET_WM_WINDOW_TYPE_DESKTOP) X(_NET_WM_WINDOW_TYPE_DOCK) X(_NET_WM_WINDOW_TYPE_TOOLBAR)                \
  X(_NET_WM_WINDOW_TYPE_MENU) X(_NET_WM_WINDOW_TYPE_UTILITY) X(_NET_WM_WINDOW_TYPE_SPLASH)                 \
  X(_NET_WM_WINDOW_TYPE_NOTIFICATION) X(_NET_WM_STATE) X(_NET_WM_STATE_HIDDEN)                             \
  X(_NET_WM_STATE_FULLSCREEN) X(_NET_WM_STATE_MAXIMIZED_VERT) X(_NET_WM_STATE_MAXIMIZED_HORZ)              \
  X(_NET_WM_STATE_MODAL) X(_NET_WM_STATE_SKIP_TASKBAR) X(_NET_WM_STATE_SKIP_PAGER) X(_NET_WM_STATE_ABOVE)  \
  X(_NET_WM_STATE_BELOW) X(_NET_WM_STATE_STICKY) X(_NET_WM_STATE_SHADED)                                   \
  X(_NET_WM_STATE_DEMANDS_ATTENTION) X(_NET_WM_STATE_FOCUSED) X(_NET_WM_WINDOW_OPACITY)                    \
  X(_NET_WM_CM_S0) X(_NET_STARTUP_ID) X(_GTK_APPLICATION_ID) X(_MOTIF_WM_HINTS) X(_XSETTINGS_S0)          \
  X(_XSETTINGS_SETTINGS) X(_XKB_RULES_NAMES) X(MANAGER) X(_VELKOR_SYNC) X(_VELKOR_TIME) X(InterpRegistry)      \
  X(TK_APPLICATION)
// clang-format on

enum class XAtom : uint32_t {
#define VELKOR_X_ATOM_ENUM(name) name,
  VELKOR_X_ATOMS(VELKOR_X_ATOM_ENUM)
#undef VELKOR_X_ATOM_ENUM
      count
};
const char* xAtomName(XAtom a);

// Extensions whose data (opcode, first event, first error) is fetched at
// connection time so that later lookups never block.
enum class XExtension { randr, res, xinput, xkb, composite, shape, xtest, shm, damage, count };

class XConnection : public std::enable_shared_from_this<XConnection> {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = Clock::time_point;
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
  using SubscriptionId = uint64_t;

  // Connects to `display` (null: $DISPLAY), interns the atoms, fetches
  // extension data and starts the reader thread; everything bounded by
  // `setupTimeout`.
  static Result<std::shared_ptr<XConnection>, XError> open(
      const char* display = nullptr, std::chrono::milliseconds setupTimeout = std::chrono::milliseconds(2000));
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* raw() const { return conn_; }
  int screenNumber() const { return screenNumber_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_atom_t atom(XAtom a) const { return atoms_[static_cast<size_t>(a)]; }
  // Interns any other atom (cached).
  Result<xcb_atom_t, XError> internAtom(const std::string& name, Deadline deadline);
  // Null when the server lacks the extension.
  const xcb_query_extension_reply_t* extension(XExtension which) const;

  // The time-out a request gets when its caller has none of its own.
  std::chrono::milliseconds defaultTimeout() const { return std::chrono::milliseconds(defaultTimeoutMs_.load()); }
  Deadline defaultDeadline() const { return Clock::now() + defaultTimeout(); }

  // Waits for the reply (or error) of one request until the deadline. A request
  // whose reply is abandoned is discarded by xcb when it arrives.
  Result<XReply<void>, XError> waitReply(unsigned int sequence, Deadline deadline);
  template <typename Reply, typename Cookie>
  Result<XReply<Reply>, XError> reply(Cookie cookie, Deadline deadline) {
    auto r = waitReply(cookie.sequence, deadline);
    if (!r) return fail(r.error());
    return XReply<Reply>(static_cast<Reply*>(r.value().release()));
  }
  // Abandons a reply not waited for (frees it when it comes).
  void discard(unsigned int sequence);
  // The outcome of a *_checked void request: waits until the server has
  // processed it (a round trip queued behind it) and reports its error, if any.
  Result<void, XError> check(xcb_void_cookie_t cookie, Deadline deadline);
  // A round trip: every request sent before has been processed.
  Result<void, XError> sync(Deadline deadline);
  void flush();

  // A client message to the root window, as EWMH requests are sent
  // (SubstructureNotify|SubstructureRedirect), then flushed.
  void sendRootMessage(xcb_window_t window, XAtom type, std::array<uint32_t, 5> data);
  // (SendEvent errors only concern the root window: whether `window` exists
  // must be checked by the caller when it matters.)

  // The server's time now: some window managers refuse an activation that
  // carries no time (focus-stealing prevention). Read from the notice of an
  // empty change to a property of a window of ours, once every event before
  // it has been dispatched. Fails on time-out, and on the reader thread.
  Result<xcb_timestamp_t, XError> serverTime(Deadline deadline);
  // The latest server time an event brought (a key or button, a property
  // change); XCB_CURRENT_TIME before any.
  xcb_timestamp_t lastEventTime() const { return lastEventTime_.load(); }
  // The time a request to the window manager carries: the latest time an
  // event brought (the user's key press at the least), else serverTime(),
  // else none when the server does not answer in time.
  xcb_timestamp_t requestTime(Deadline deadline);

  // Events. Handlers run on the reader thread, in arrival order; they may send
  // requests but should not wait for replies (that works, without the reader's
  // help, but holds up every other event). Unsubscribing
  // from another thread waits until a running dispatch has finished, so the
  // handler's captures may be destroyed afterwards; from inside a handler it
  // takes effect for the next event.
  SubscriptionId subscribe(EventHandler handler);
  void unsubscribe(SubscriptionId id);
  // Adds to this client's event mask on `window` (the union of every
  // caller's bits is kept); root gets PropertyChange and StructureNotify from
  // the start. Unchecked: a gone window is simply ignored. A window's bits
  // are forgotten when it is destroyed or turns out to be gone already, so a
  // later window with its number is watched afresh. Without StructureNotify
  // in them its end may go untold: each call then selects again (a request,
  // no round trip), which finds a gone window gone or watches the new one.
  void addEventMask(xcb_window_t window, uint32_t mask);
  void forgetEventMask(xcb_window_t window);  // the window is gone

  // True once the server has closed the connection (or it broke).
  bool connectionLost() const;
  // True while something the server sent may not have reached the
  // subscribers yet: unread bytes on the socket, or the reader taking or
  // dispatching events. Caches kept up to date by events ask this before
  // answering, so a change already sent is never answered from before it.
  bool eventsPending() const;
  // Waits (until the deadline) for the reader to dispatch every event received
  // so far: after a reply, the events the server sent before it have reached
  // the subscribers. False on time-out or without a reader.
  bool waitUntilDispatched(Deadline deadline);
  // The kernel's number of the reader thread (named "velkor.xreader"), which
  // every event passes through; 0 without a reader.
  int32_t readerKernelThreadId() const;
  // The response_type without the SendEvent bit.
  static uint8_t eventType(const xcb_generic_event_t& e) { return e.response_type & 0x7f; }

  // Use open().
  XConnection(xcb_connection_t* conn, int screenNumber);

 private:
  Result<void, XError> setUp(std::chrono::milliseconds setupTimeout);
  void readerLoop();
  void dispatch(xcb_generic_event_t* event);
  void forgetGoneWindow(const xcb_generic_event_t& event);
  void noteEventTime(const xcb_generic_event_t& event);
  void wakeReader();
  void nudgeReader();  // coalesced wakeReader for waiters

  xcb_connection_t* conn_ = nullptr;
  int screenNumber_ = 0;
  xcb_screen_t* screen_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  std::array<xcb_atom_t, static_cast<size_t>(XAtom::count)> atoms_{};
  std::array<const xcb_query_extension_reply_t*, static_cast<size_t>(XExtension::count)> extensions_{};
  std::atomic<int64_t> defaultTimeoutMs_{2000};

  std::mutex atomMutex_;
  std::unordered_map<std::string, xcb_atom_t> extraAtoms_;

  // Reply waiters sleep on this until the reader has read the socket again.
  mutable std::mutex readMutex_;
  std::condition_variable readCond_;
  uint64_t readGeneration_ = 0;
  uint64_t dispatchedGeneration_ = 0;  // every event read by this generation is dispatched
  bool readerRunning_ = false;
  int32_t readerKernelThreadId_ = 0;  // known before open() returns

  std::mutex subscribersMutex_;
  std::map<SubscriptionId, std::shared_ptr<EventHandler>> subscribers_;
  SubscriptionId nextSubscription_ = 1;
  std::mutex dispatchMutex_;  // held while handlers run
  std::atomic<std::thread::id> readerThreadId_{};

  std::atomic<xcb_timestamp_t> lastEventTime_{XCB_CURRENT_TIME};
  std::mutex timeWindowMutex_;
  xcb_window_t timeWindow_ = XCB_NONE;  // made on the first serverTime()

  std::mutex maskMutex_;
  std::unordered_map<xcb_window_t, uint32_t> masks_;

  UniqueFd wakeFd_;  // eventfd: stop request or events queued by a waiter
  std::atomic<bool> stopping_{false};
  std::atomic<bool> nudged_{false};
  std::atomic<bool> draining_{false};  // the reader is between its poll and the end of its dispatch
  std::thread reader_;
};

}  // namespace velkor
