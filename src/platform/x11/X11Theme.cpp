/*
 * Holds the last appearance and icon theme name read from the settings manager, so the getters
 * need no round trip. Events are only sorted in onEvent, which posts a refresh() to the main loop
 * when one concerns the manager; refresh() does the reading, stores the result and calls the
 * handlers whose value changed. A read without an answer goes through readAgain() and leaves the
 * stored settings as they are. The mutex covers the stored values, the manager's window and the
 * two change handlers, and is not held during a round trip.
 */
#include "platform/x11/X11Theme.h"

#include <string>

#include "platform/x11/XPropertyReply.h"
#include "platform/x11/XSettings.h"

namespace velkor {

X11Theme::X11Theme(std::shared_ptr<XConnection> connection, PostToMain postToMain, Appearance fallback)
    : connection_(std::move(connection)), postToMain_(std::move(postToMain)), fallback_(fallback) {
  // Screen 1, for example, has to intern _XSETTINGS_S1. If that fails, selection_ stays
  // XCB_ATOM_NONE, refresh() looks for no manager and the fallback applies.
  if (connection_->screenNumber() == 0) {
    selection_ = connection_->atom(XAtom::_XSETTINGS_S0);
  } else if (auto atom = connection_->internAtom("_XSETTINGS_S" + std::to_string(connection_->screenNumber()),
                                                 connection_->defaultDeadline())) {
    selection_ = atom.value();
  }
  // Subscribed before the first read, so that a manager announcing itself during that read is not
  // missed.
  subscription_ = connection_->subscribe([this](const xcb_generic_event_t& e) { onEvent(e); });
  refresh();
}

// Tasks already posted share alive_ and find it false, so they return without touching the
// destroyed object.
X11Theme::~X11Theme() {
  *alive_ = false;
  connection_->unsubscribe(subscription_);
}

Appearance X11Theme::appearance() const {
  std::lock_guard lock(mutex_);
  return fromSettings_.value_or(fallback_);
}

void X11Theme::setFallback(Appearance fallback) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    Appearance before = fromSettings_.value_or(fallback_);
    fallback_ = fallback;
    // Compares what appearance() returns, not the fallback: while the settings give an appearance,
    // a new fallback is stored but calls nobody.
    if (before != fromSettings_.value_or(fallback_)) handler = changeHandler_;
  }
  // Called after the lock is released: the mutex is not recursive, and a handler that asks for
  // appearance() would lock it again.
  if (handler) handler();
}

std::optional<std::string> X11Theme::iconThemeName() const {
  std::lock_guard lock(mutex_);
  return iconTheme_;
}

void X11Theme::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  changeHandler_ = std::move(handler);
}

void X11Theme::setIconThemeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  iconThemeHandler_ = std::move(handler);
}

void X11Theme::refresh() {
  auto* conn = connection_->raw();
  auto deadline = connection_->defaultDeadline();
  xcb_window_t owner = XCB_WINDOW_NONE;
  std::optional<Appearance> settings;
  std::optional<std::string> iconTheme;
  if (selection_ != XCB_ATOM_NONE) {
    auto reply =
        connection_->reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(conn, selection_), deadline);
    // No answer is not the same as no owner: the latter goes on with XCB_WINDOW_NONE and clears
    // the settings held.
    if (!reply) return readAgain(reply.error());
    owner = reply.value()->owner;
  }
  {
    // Known as the manager before its window is watched and read: a change
    // it makes after the read tells of itself by an event taken as the
    // manager's, which reads again.
    std::lock_guard lock(mutex_);
    owner_ = owner;
  }
  if (owner != XCB_WINDOW_NONE) {
    // Property changes and the manager's exit both arrive from its window.
    connection_->addEventMask(owner, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    auto atom = connection_->atom(XAtom::_XSETTINGS_SETTINGS);
    // The length counts 32-bit units: 65536 of them allow 256 KiB of settings.
    auto property = connection_->reply<xcb_get_property_reply_t>(
        xcb_get_property(conn, 0, owner, atom, atom, 0, 256 * 1024 / 4), deadline);
    // A manager gone before it was watched has no settings, and its
    // successor announces itself.
    if (!property && property.error().kind != XError::Kind::badWindow) return readAgain(property.error());
    // A property that is absent, of another format or not parseable leaves both values empty, and
    // they replace the old ones below.
    if (property && property.value()->format == 8) {
      if (auto parsed = parseXSettings(XPropertyReply::bytes(*property.value()))) {
        settings = appearanceFromXSettings(parsed.value());
        iconTheme = iconThemeFromXSettings(parsed.value());
      }
    }
    if (afterRead_) afterRead_();
  }
  std::function<void()> handler, iconHandler;
  {
    std::lock_guard lock(mutex_);
    unansweredReads_ = 0;
    Appearance before = fromSettings_.value_or(fallback_);
    fromSettings_ = settings;
    if (before != fromSettings_.value_or(fallback_)) handler = changeHandler_;
    if (iconTheme_ != iconTheme) iconHandler = iconThemeHandler_;
    iconTheme_ = iconTheme;
  }
  // Both values are stored by now, so either handler sees the new appearance and the new icon
  // theme together.
  if (handler) handler();
  if (iconHandler) iconHandler();
}

void X11Theme::readAgain(const XError& error) {
  // A read the server did not answer says nothing of the manager: the
  // settings held stay. The end of the connection is reported by its owner.
  if (error.kind == XError::Kind::disconnected) return;
  {
    std::lock_guard lock(mutex_);
    // Failures one to three each post another read; the fourth resets the count and gives up until
    // something calls refresh() again.
    if (++unansweredReads_ > kReadsAgain) {
      unansweredReads_ = 0;
      return;
    }
  }
  postToMain_([this, alive = alive_] {
    if (*alive) refresh();
  });
}

void X11Theme::onEvent(const xcb_generic_event_t& event) {
  bool reread = false;
  xcb_window_t owner;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;
  }
  switch (XConnection::eventType(event)) {
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      reread = e.window == owner && owner != XCB_WINDOW_NONE && e.atom == connection_->atom(XAtom::_XSETTINGS_SETTINGS);
      break;
    }
    case XCB_DESTROY_NOTIFY:
      // The reread finds either a successor that already owns the selection or no owner, which
      // brings back the fallback.
      reread = owner != XCB_WINDOW_NONE && reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == owner;
      break;
    case XCB_CLIENT_MESSAGE: {
      // A new manager announces itself on the root window.
      const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
      // Matched by the selection it names, not by window: the new manager's window is not known
      // until refresh() asks for the owner.
      reread = e.type == connection_->atom(XAtom::MANAGER) && e.format == 32 && e.data.data32[1] == selection_;
      break;
    }
    default: break;
  }
  if (!reread) return;
  postToMain_([this, alive = alive_] {
    if (*alive) refresh();
  });
}

}  // namespace velkor
