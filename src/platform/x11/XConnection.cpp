#include "platform/x11/XConnection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/WakeSlice.h"

namespace velkor {

namespace {

const char* const kAtomNames[] = {
#define VELKOR_X_ATOM_NAME(name) #name,
    VELKOR_X_ATOMS(VELKOR_X_ATOM_NAME)
#undef VELKOR_X_ATOM_NAME
};

xcb_extension_t* extensionId(XExtension e) {
  switch (e) {
    case XExtension::randr: return &xcb_randr_id;
    case XExtension::res: return &xcb_res_id;
    case XExtension::xinput: return &xcb_input_id;
    case XExtension::xkb: return &xcb_xkb_id;
    case XExtension::composite: return &xcb_composite_id;
    case XExtension::shape: return &xcb_shape_id;
    case XExtension::xtest: return &xcb_test_id;
    case XExtension::shm: return &xcb_shm_id;
    case XExtension::damage: return &xcb_damage_id;
    case XExtension::count: break;
  }
  return nullptr;
}

int remainingMs(XConnection::Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - XConnection::Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left + 1, 0, 60'000));
}

}  // namespace

const char* xAtomName(XAtom a) {
  auto i = static_cast<size_t>(a);
  return i < static_cast<size_t>(XAtom::count) ? kAtomNames[i] : "?";
}

XError XError::fromGeneric(const xcb_generic_error_t& e) {
  XError out;
  out.errorCode = e.error_code;
  out.resource = e.resource_id;
  out.majorOpcode = e.major_code;
  out.minorOpcode = e.minor_code;
  switch (e.error_code) {
    // Requests on drawables (GetGeometry) name a gone window BadDrawable.
    case XCB_WINDOW:
    case XCB_DRAWABLE: out.kind = Kind::badWindow; break;
    case XCB_MATCH: out.kind = Kind::badMatch; break;
    case XCB_VALUE: out.kind = Kind::badValue; break;
    case XCB_ATOM: out.kind = Kind::badAtom; break;
    case XCB_ACCESS: out.kind = Kind::badAccess; break;
    default: out.kind = Kind::otherProtocol; break;
  }
  return out;
}

AXError axErrorFor(const XError& e) {
  switch (e.kind) {
    case XError::Kind::timeout:
    case XError::Kind::disconnected: return AXError::cannotComplete;
    case XError::Kind::badWindow: return AXError::invalidUIElement;
    case XError::Kind::badValue:
    case XError::Kind::badMatch: return AXError::illegalArgument;
    default: return AXError::failure;
  }
}

XConnection::XConnection(xcb_connection_t* conn, int screenNumber) : conn_(conn), screenNumber_(screenNumber) {}

Result<std::shared_ptr<XConnection>, XError> XConnection::open(const char* display,
                                                               std::chrono::milliseconds setupTimeout) {
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(display, &screenNumber);
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return fail(XError{XError::Kind::disconnected});
  }
  auto self = std::make_shared<XConnection>(conn, screenNumber);
  if (auto r = self->setUp(setupTimeout); !r) return fail(r.error());
  return self;
}

Result<void, XError> XConnection::setUp(std::chrono::milliseconds setupTimeout) {
  const Deadline deadline = Clock::now() + setupTimeout;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail(XError{XError::Kind::disconnected});
  screen_ = it.data;

  // One pipelined batch: our atoms, the EWMH helper's atoms, extension queries.
  std::array<xcb_intern_atom_cookie_t, static_cast<size_t>(XAtom::count)> cookies{};
  for (size_t i = 0; i < cookies.size(); ++i)
    cookies[i] = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(conn_, &ewmh_);
  for (size_t i = 0; i < static_cast<size_t>(XExtension::count); ++i)
    xcb_prefetch_extension_data(conn_, extensionId(static_cast<XExtension>(i)));

  // Everything sent before this round trip has its reply once it is back, so
  // the collection below never blocks.
  if (auto s = sync(deadline); !s) {
    // The connection is dropped with this object; the stray replies with it.
    std::free(ewmhCookies);
    return fail(s.error());
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto r = reply<xcb_intern_atom_reply_t>(cookies[i], deadline);
    if (!r) return fail(r.error());
    atoms_[i] = r.value()->atom;
  }
  if (ewmhCookies) ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, ewmhCookies, nullptr) != 0;
  for (size_t i = 0; i < static_cast<size_t>(XExtension::count); ++i) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, extensionId(static_cast<XExtension>(i)));
    extensions_[i] = (ext && ext->present) ? ext : nullptr;
  }

  addEventMask(root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  if (extensions_[static_cast<size_t>(XExtension::randr)]) {
    xcb_randr_select_input(
        conn_, root(),
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
  }
  flush();

  wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd_) return fail(XError{XError::Kind::disconnected});
  {
    std::lock_guard lock(readMutex_);
    readerRunning_ = true;
  }
  reader_ = std::thread([this] { readerLoop(); });
  pthread_setname_np(reader_.native_handle(), "velkor.xreader");
  std::unique_lock lock(readMutex_);
  readCond_.wait(lock, [&] { return readerKernelThreadId_ != 0 || !readerRunning_; });
  return {};
}

XConnection::~XConnection() {
  stopping_ = true;
  wakeReader();
  if (reader_.joinable()) reader_.join();
  if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
  if (conn_) xcb_disconnect(conn_);
}

const xcb_query_extension_reply_t* XConnection::extension(XExtension which) const {
  auto i = static_cast<size_t>(which);
  return i < extensions_.size() ? extensions_[i] : nullptr;
}

Result<xcb_atom_t, XError> XConnection::internAtom(const std::string& name, Deadline deadline) {
  {
    std::lock_guard lock(atomMutex_);
    if (auto it = extraAtoms_.find(name); it != extraAtoms_.end()) return it->second;
  }
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.data());
  auto r = reply<xcb_intern_atom_reply_t>(cookie, deadline);
  if (!r) return fail(r.error());
  xcb_atom_t a = r.value()->atom;
  std::lock_guard lock(atomMutex_);
  extraAtoms_[name] = a;
  return a;
}

void XConnection::flush() { xcb_flush(conn_); }

void XConnection::wakeReader() {
  if (!wakeFd_) return;
  uint64_t one = 1;
  // A full counter already means "wake up"; nothing to do on EAGAIN.
  [[maybe_unused]] auto n = ::write(wakeFd_.get(), &one, sizeof one);
}

void XConnection::nudgeReader() {
  if (!nudged_.exchange(true)) wakeReader();
}

Result<XReply<void>, XError> XConnection::waitReply(unsigned int sequence, Deadline deadline) {
  xcb_flush(conn_);
  const bool onReader = std::this_thread::get_id() == readerThreadId_.load();
  for (;;) {
    uint64_t generation = 0;
    bool readerHelps = false;
    if (!onReader) {
      std::lock_guard lock(readMutex_);
      generation = readGeneration_;
      readerHelps = readerRunning_;
    }
    void* replyData = nullptr;
    xcb_generic_error_t* error = nullptr;
    // May read the socket itself and so queue events the reader has not seen:
    // the reader is nudged below to dispatch them.
    int got = xcb_poll_for_reply(conn_, sequence, &replyData, &error);
    if (got) {
      if (readerHelps) nudgeReader();
      if (error) {
        XError e = XError::fromGeneric(*error);
        std::free(error);
        std::free(replyData);
        return fail(e);
      }
      if (!replyData) return fail(XError{XError::Kind::noReply});
      return XReply<void>(replyData);
    }
    if (xcb_connection_has_error(conn_)) return fail(XError{XError::Kind::disconnected});
    if (Clock::now() >= deadline) {
      xcb_discard_reply(conn_, sequence);
      if (readerHelps) nudgeReader();
      return fail(XError{XError::Kind::timeout});
    }
    if (readerHelps) {
      std::unique_lock lock(readMutex_);
      readCond_.wait_until(lock, deadline, [&] { return readGeneration_ != generation || !readerRunning_; });
    } else {
      // No reader to wait for (setting up, or called from an event handler):
      // poll the socket ourselves, in short slices since another thread may
      // drain it under us.
      pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&pfd, 1, std::min(remainingMs(deadline), 10));
    }
  }
}

void XConnection::discard(unsigned int sequence) { xcb_discard_reply(conn_, sequence); }

Result<void, XError> XConnection::sync(Deadline deadline) {
  auto r = reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(conn_), deadline);
  if (!r) return fail(r.error());
  return {};
}

Result<void, XError> XConnection::check(xcb_void_cookie_t cookie, Deadline deadline) {
  if (auto s = sync(deadline); !s) {
    xcb_discard_reply(conn_, cookie.sequence);
    return fail(s.error());
  }
  void* replyData = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (xcb_poll_for_reply(conn_, cookie.sequence, &replyData, &error) && error) {
    XError e = XError::fromGeneric(*error);
    std::free(error);
    return fail(e);
  }
  std::free(replyData);
  return {};
}

void XConnection::sendRootMessage(xcb_window_t window, XAtom type, std::array<uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atom(type);
  std::copy(data.begin(), data.end(), ev.data.data32);
  // SendEvent copies 32 bytes from the pointer: the event struct is exactly that.
  static_assert(sizeof ev == 32);
  xcb_send_event(conn_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(conn_);
}

XConnection::SubscriptionId XConnection::subscribe(EventHandler handler) {
  std::lock_guard lock(subscribersMutex_);
  SubscriptionId id = nextSubscription_++;
  subscribers_[id] = std::make_shared<EventHandler>(std::move(handler));
  return id;
}

void XConnection::unsubscribe(SubscriptionId id) {
  {
    std::lock_guard lock(subscribersMutex_);
    subscribers_.erase(id);
  }
  if (std::this_thread::get_id() != readerThreadId_.load()) {
    std::lock_guard wait(dispatchMutex_);
  }
}

void XConnection::addEventMask(xcb_window_t window, uint32_t mask) {
  std::lock_guard lock(maskMutex_);
  uint32_t& current = masks_[window];
  // Only a window whose end we are told of (StructureNotify) is known to be
  // the one watched: another one may carry the number of a window that went
  // untold, and is selected again.
  if ((current | mask) == current && (current & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) return;
  current |= mask;
  uint32_t value = current;
  xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &value);
  xcb_flush(conn_);
}

void XConnection::forgetEventMask(xcb_window_t window) {
  std::lock_guard lock(maskMutex_);
  masks_.erase(window);
}

bool XConnection::connectionLost() const { return xcb_connection_has_error(conn_) != 0; }

int32_t XConnection::readerKernelThreadId() const {
  std::lock_guard lock(readMutex_);
  return readerKernelThreadId_;
}

void XConnection::readerLoop() {
  readerThreadId_ = std::this_thread::get_id();
  {
    std::lock_guard lock(readMutex_);
    readerKernelThreadId_ = currentKernelThreadId();
  }
  readCond_.notify_all();
  std::vector<xcb_generic_event_t*> batch;
  while (!stopping_) {
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    draining_ = true;
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] auto r = ::read(wakeFd_.get(), &count, sizeof count);
    }
    if (stopping_) break;
    nudged_ = false;
    bool lost = false;
    // Reads the socket once (queuing replies for their waiters) and takes
    // every complete event. A handler that waits for a reply reads the socket
    // itself and may queue events the poll above will never report: those are
    // taken from xcb's queue before sleeping again.
    for (bool readSocket = true;; readSocket = false) {
      while (xcb_generic_event_t* ev = readSocket ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_))
        batch.push_back(ev);
      lost = xcb_connection_has_error(conn_) != 0;
      {
        std::lock_guard lock(readMutex_);
        ++readGeneration_;
        if (batch.empty()) dispatchedGeneration_ = readGeneration_;
        if (lost) readerRunning_ = false;
      }
      readCond_.notify_all();
      if (batch.empty()) break;
      for (auto* ev : batch) {
        dispatch(ev);
        std::free(ev);
      }
      batch.clear();
      if (lost) break;
    }
    draining_ = false;
    if (lost) break;
  }
  draining_ = false;
  {
    std::lock_guard lock(readMutex_);
    readerRunning_ = false;
  }
  readCond_.notify_all();
}

bool XConnection::waitUntilDispatched(Deadline deadline) {
  if (std::this_thread::get_id() == readerThreadId_.load()) return false;
  std::unique_lock lock(readMutex_);
  if (!readerRunning_) return false;
  // A read after this point takes whatever xcb or the socket holds now.
  const uint64_t target = readGeneration_ + 1;
  lock.unlock();
  nudgeReader();
  lock.lock();
  return readCond_.wait_until(lock, deadline, [&] { return dispatchedGeneration_ >= target || !readerRunning_; }) &&
         readerRunning_;
}

bool XConnection::eventsPending() const {
  if (draining_ || nudged_) return true;
  pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

void XConnection::forgetGoneWindow(const xcb_generic_event_t& event) {
  xcb_window_t gone = XCB_NONE;
  if (eventType(event) == XCB_DESTROY_NOTIFY) {
    gone = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
  } else if (event.response_type == 0) {
    // A watch asked of a window already gone: nothing will ever report its
    // end, and its number may come back for another window.
    auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
    if (error.error_code == XCB_WINDOW && error.major_code == XCB_CHANGE_WINDOW_ATTRIBUTES) gone = error.resource_id;
  }
  if (gone != XCB_NONE) forgetEventMask(gone);
}

void XConnection::noteEventTime(const xcb_generic_event_t& event) {
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  switch (eventType(event)) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY: time = reinterpret_cast<const xcb_key_press_event_t&>(event).time; break;
    case XCB_PROPERTY_NOTIFY: time = reinterpret_cast<const xcb_property_notify_event_t&>(event).time; break;
    default: return;
  }
  if (time == XCB_CURRENT_TIME) return;
  // Only the reader writes; the times wrap after 49 days, hence the signed step.
  const xcb_timestamp_t last = lastEventTime_.load();
  if (last == XCB_CURRENT_TIME || int32_t(time - last) > 0) lastEventTime_.store(time);
}

Result<xcb_timestamp_t, XError> XConnection::serverTime(Deadline deadline) {
  xcb_window_t window = XCB_NONE;
  {
    std::lock_guard lock(timeWindowMutex_);
    if (timeWindow_ == XCB_NONE) {
      timeWindow_ = xcb_generate_id(conn_);
      const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
      xcb_create_window(conn_, XCB_COPY_FROM_PARENT, timeWindow_, root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                        XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    window = timeWindow_;
  }
  // Appending nothing changes no value, yet the server tells of the change
  // with its time.
  xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window, atom(XAtom::_VELKOR_TIME), XCB_ATOM_CARDINAL, 32, 0,
                      nullptr);
  if (auto s = sync(deadline); !s) return fail(s.error());
  if (!waitUntilDispatched(deadline)) return fail(XError{XError::Kind::timeout});
  return lastEventTime_.load();
}

xcb_timestamp_t XConnection::requestTime(Deadline deadline) {
  // A time the manager has seen pass, such as the user's key press: one
  // ahead of every event it has had would make it refuse later requests
  // that carry none, as older than the last user action.
  if (const xcb_timestamp_t seen = lastEventTime_.load(); seen != XCB_CURRENT_TIME) return seen;
  auto now = serverTime(deadline);
  return now ? *now : XCB_CURRENT_TIME;
}

void XConnection::dispatch(xcb_generic_event_t* event) {
  forgetGoneWindow(*event);
  noteEventTime(*event);
  std::lock_guard running(dispatchMutex_);
  std::vector<std::shared_ptr<EventHandler>> handlers;
  {
    std::lock_guard lock(subscribersMutex_);
    handlers.reserve(subscribers_.size());
    for (auto& [id, h] : subscribers_) handlers.push_back(h);
  }
  for (auto& h : handlers) (*h)(*event);
}

}  // namespace velkor
