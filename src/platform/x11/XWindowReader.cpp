/*
 * Reads root and window properties in batches, answering each batch with plain structs. A window
 * read goes through three passes: it sends the requests the field bits ask for and notes each in a
 * pending list, takes the replies in that same order into the result or into per-window scratch
 * values, then settles what depends on several replies, such as title, pid, frame and kind. A
 * time-out or lost connection ends the whole batch, while an error about one window is stored in
 * that window's entry.
 */
#include "platform/x11/XWindowReader.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstring>

#include "foundation/Text.h"
#include "platform/x11/XPropertyReply.h"
#include "platform/x11/XPropertyValues.h"

namespace velkor {

namespace {

constexpr uint32_t kLongLength = 1u << 16;  // in 32-bit units: far beyond any real list or title
// Also in 32-bit units, so at most 16384 bytes of a title are fetched; the rest of a longer one is
// left out.
constexpr uint32_t kTitleLength = 4096;

// Asks for any type because the server sends no data when a requested type differs from the stored
// one. The reply's own type and format then tell how to decode it.
xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, uint32_t length) {
  return xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

// One pending request of a batch, with what to do with its reply.
struct Pending {
  unsigned int sequence = 0;
  size_t index = 0;  // which window
  enum class What {
    type,
    transient,
    state,
    netName,
    wmName,
    wmClass,
    gtkId,
    desktop,
    extents,
    netPid,
    geometry,
    position,
    res,
    attributes,
    clientLeader,
    hints,
    inputHints,
    protocols
  } what{};
};

}  // namespace

bool XWindowInfo::hasState(xcb_atom_t a) const { return std::find(states.begin(), states.end(), a) != states.end(); }

std::string XWindowReader::decodeText(xcb_atom_t type, xcb_atom_t, const char* data, size_t length) {
  return XPropertyValues::text(type, std::string_view(data, length));
}

// Cookies and names run in parallel: reply i is decoded by names[i], so both must keep the same
// order. The first reply that fails ends the read, and the half-filled info is not returned.
Result<XRootInfo, XError> XWindowReader::readRoot(XConnection::Deadline deadline) const {
  xcb_connection_t* c = x_.raw();
  xcb_window_t root = x_.root();
  const XAtom names[] = {XAtom::_NET_CLIENT_LIST,     XAtom::_NET_CLIENT_LIST_STACKING, XAtom::_NET_ACTIVE_WINDOW,
                         XAtom::_NET_CURRENT_DESKTOP, XAtom::_NET_NUMBER_OF_DESKTOPS,   XAtom::_NET_DESKTOP_NAMES,
                         XAtom::_NET_WORKAREA};
  std::vector<xcb_get_property_cookie_t> cookies;
  for (XAtom a : names) cookies.push_back(getProperty(c, root, x_.atom(a), kLongLength));
  XRootInfo info;
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto r = x_.reply<xcb_get_property_reply_t>(cookies[i], deadline);
    if (!r) {
      // Replies nobody collects would stay queued in the connection. Number i was already waited
      // for, so the discarding starts after it.
      for (size_t j = i + 1; j < cookies.size(); ++j) x_.discard(cookies[j].sequence);
      return fail(r.error());
    }
    const auto& p = *r.value();
    switch (names[i]) {
      case XAtom::_NET_CLIENT_LIST: info.clientList = XPropertyReply::cardinals(p); break;
      case XAtom::_NET_CLIENT_LIST_STACKING: info.clientListStacking = XPropertyReply::cardinals(p); break;
      case XAtom::_NET_ACTIVE_WINDOW:
        if (auto w = XPropertyReply::firstCardinal(p); w && *w != XCB_WINDOW_NONE) info.activeWindow = *w;
        break;
      case XAtom::_NET_CURRENT_DESKTOP: info.currentDesktop = XPropertyReply::firstCardinal(p); break;
      case XAtom::_NET_NUMBER_OF_DESKTOPS: info.numberOfDesktops = XPropertyReply::firstCardinal(p); break;
      case XAtom::_NET_DESKTOP_NAMES:
        for (auto& n : XPropertyValues::splitNul(XPropertyReply::bytes(p)))
          info.desktopNames.push_back(Text::repairUtf8(n));
        break;
      case XAtom::_NET_WORKAREA: info.workareas = XPropertyValues::workareas(p.format, XPropertyReply::bytes(p)); break;
      default: break;
    }
  }
  return info;
}

// A batch of one, so the result has exactly one entry to take. A window that is gone still comes
// back as a value with its error set; callers must look at both.
Result<XWindowInfo, XError> XWindowReader::readWindow(xcb_window_t window, uint32_t fields,
                                                      XConnection::Deadline deadline) const {
  auto r = readWindows(std::span<const xcb_window_t>(&window, 1), fields, deadline);
  if (!r) return fail(r.error());
  return std::move(r.value().front());
}

// The result has one entry per requested window at the same index, so a window given twice is read
// twice and an empty span gives an empty result. Fields not asked for keep their defaults.
Result<std::vector<XWindowInfo>, XError> XWindowReader::readWindows(std::span<const xcb_window_t> windows,
                                                                    uint32_t fields,
                                                                    XConnection::Deadline deadline) const {
  xcb_connection_t* c = x_.raw();
  const bool haveRes = x_.extension(XExtension::res) != nullptr;
  std::vector<Pending> pending;
  // Only a starting capacity: the bits of `all` make 14 requests per window when XRes is there,
  // and the vector grows as needed.
  pending.reserve(windows.size() * 12);
  auto add = [&](size_t i, Pending::What what, unsigned int seq) { pending.push_back({seq, i, what}); };
  using W = Pending::What;
  for (size_t i = 0; i < windows.size(); ++i) {
    xcb_window_t w = windows[i];
    if (fields & xfield::type) {
      add(i, W::type, getProperty(c, w, x_.atom(XAtom::_NET_WM_WINDOW_TYPE), 64).sequence);
      add(i, W::transient, getProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, 1).sequence);
    }
    if (fields & xfield::state) add(i, W::state, getProperty(c, w, x_.atom(XAtom::_NET_WM_STATE), 64).sequence);
    if (fields & xfield::title) {
      add(i, W::netName, getProperty(c, w, x_.atom(XAtom::_NET_WM_NAME), kTitleLength).sequence);
      add(i, W::wmName, getProperty(c, w, XCB_ATOM_WM_NAME, kTitleLength).sequence);
    }
    if (fields & xfield::wmClass) {
      add(i, W::wmClass, getProperty(c, w, XCB_ATOM_WM_CLASS, 1024).sequence);
      add(i, W::gtkId, getProperty(c, w, x_.atom(XAtom::_GTK_APPLICATION_ID), 1024).sequence);
    }
    if (fields & xfield::desktop) add(i, W::desktop, getProperty(c, w, x_.atom(XAtom::_NET_WM_DESKTOP), 1).sequence);
    if (fields & xfield::frame) {
      add(i, W::extents, getProperty(c, w, x_.atom(XAtom::_NET_FRAME_EXTENTS), 4).sequence);
      add(i, W::geometry, xcb_get_geometry(c, w).sequence);
      // Geometry gives x and y relative to the parent, which is the manager's frame for a
      // reparented window. Translating the window's own origin to the root gives the position on
      // screen.
      add(i, W::position, xcb_translate_coordinates(c, w, x_.root(), 0, 0).sequence);
    }
    if (fields & xfield::pid) {
      add(i, W::netPid, getProperty(c, w, x_.atom(XAtom::_NET_WM_PID), 1).sequence);
      if (haveRes) {
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        add(i, W::res, xcb_res_query_client_ids(c, 1, &spec).sequence);
      }
    }
    if (fields & xfield::leader) {
      add(i, W::clientLeader, getProperty(c, w, x_.atom(XAtom::WM_CLIENT_LEADER), 1).sequence);
      add(i, W::hints, getProperty(c, w, XCB_ATOM_WM_HINTS, 9).sequence);
    }
    if (fields & xfield::input) {
      // The leader field reads this property too, but under another tag, since either bit may be
      // set alone. With both set it is fetched twice.
      add(i, W::inputHints, getProperty(c, w, XCB_ATOM_WM_HINTS, 9).sequence);
      add(i, W::protocols, getProperty(c, w, x_.atom(XAtom::WM_PROTOCOLS), 64).sequence);
    }
    if (fields & xfield::mapState) add(i, W::attributes, xcb_get_window_attributes(c, w).sequence);
  }

  std::vector<XWindowInfo> out(windows.size());
  // Values that have a fallback wait here until every reply is in, so that the preferred source
  // wins whatever order the replies are handled in.
  std::vector<std::optional<int32_t>> netPid(windows.size()), resPid(windows.size());
  std::vector<std::optional<xcb_window_t>> clientLeader(windows.size()), groupLeader(windows.size());
  std::vector<std::optional<std::string>> netName(windows.size()), wmName(windows.size());
  std::vector<std::optional<bool>> inputHint(windows.size());
  std::vector<char> takesFocus(windows.size(), 0);
  // Zero extents stand for a window without usable _NET_FRAME_EXTENTS: its frame then equals its
  // client area and `framed` stays false.
  std::vector<std::array<uint32_t, 4>> extents(windows.size(), {0, 0, 0, 0});
  std::vector<std::optional<Size>> size(windows.size());
  std::vector<std::optional<Point>> position(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) out[i].window = windows[i];
  const xcb_atom_t utf8 = x_.atom(XAtom::UTF8_STRING);

  for (size_t k = 0; k < pending.size(); ++k) {
    const Pending& p = pending[k];
    auto r = x_.waitReply(p.sequence, deadline);
    XWindowInfo& info = out[p.index];
    if (!r) {
      // These two concern the connection and not one window, so waiting for the remaining replies
      // is pointless: they are discarded and the entries filled so far are dropped.
      if (r.error().kind == XError::Kind::timeout || r.error().kind == XError::Kind::disconnected) {
        for (size_t j = k + 1; j < pending.size(); ++j) x_.discard(pending[j].sequence);
        return fail(r.error());
      }
      // XRes answers BadValue/BadMatch for ids it does not know; that is "no pid".
      if (p.what == W::res && r.error().kind != XError::Kind::badWindow) continue;
      // The first error of a window is kept, and the loop goes on: its other replies must still be
      // taken, and the other windows are unaffected.
      if (!info.error) info.error = r.error();
      continue;
    }
    void* raw = r.value().get();
    // Replies that are not properties are handled first and leave the iteration, because the code
    // further down treats the reply as a property reply.
    if (p.what == W::geometry) {
      auto* g = static_cast<xcb_get_geometry_reply_t*>(raw);
      size[p.index] = Size{double(g->width), double(g->height)};
      info.borderWidth = g->border_width;
      continue;
    }
    if (p.what == W::position) {
      auto* t = static_cast<xcb_translate_coordinates_reply_t*>(raw);
      position[p.index] = Point{double(t->dst_x), double(t->dst_y)};
      continue;
    }
    if (p.what == W::attributes) {
      // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
      // unmapped frame does not count.
      info.viewable = static_cast<xcb_get_window_attributes_reply_t*>(raw)->map_state == XCB_MAP_STATE_VIEWABLE;
      continue;
    }
    if (p.what == W::res) {
      auto* q = static_cast<xcb_res_query_client_ids_reply_t*>(raw);
      for (auto it = xcb_res_query_client_ids_ids_iterator(q); it.rem; xcb_res_client_id_value_next(&it)) {
        // The length is in bytes, and fewer than four cannot hold a pid. The first entry that fits
        // is taken.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
          resPid[p.index] = int32_t(*xcb_res_client_id_value_value(it.data));
          break;
        }
      }
      continue;
    }
    const auto& prop = *static_cast<xcb_get_property_reply_t*>(raw);
    if (prop.type == XCB_ATOM_NONE) continue;  // not set
    switch (p.what) {
      case W::type: info.types = XPropertyReply::cardinals(prop); break;
      case W::transient:
        if (auto t = XPropertyReply::firstCardinal(prop); t && *t != XCB_WINDOW_NONE) info.transientFor = *t;
        break;
      case W::state: info.states = XPropertyReply::cardinals(prop); break;
      case W::netName:
        netName[p.index] =
            decodeText(prop.type, utf8, XPropertyReply::bytes(prop).data(), XPropertyReply::bytes(prop).size());
        break;
      case W::wmName:
        wmName[p.index] =
            decodeText(prop.type, utf8, XPropertyReply::bytes(prop).data(), XPropertyReply::bytes(prop).size());
        break;
      case W::wmClass: {
        auto parts = XPropertyValues::windowClass(XPropertyReply::bytes(prop));
        if (parts.instance) info.classInstance = *parts.instance;
        if (parts.className) info.className = *parts.className;
        break;
      }
      case W::gtkId:
        info.gtkApplicationId =
            decodeText(prop.type, utf8, XPropertyReply::bytes(prop).data(), XPropertyReply::bytes(prop).size());
        break;
      case W::desktop: info.desktop = XPropertyReply::firstCardinal(prop); break;
      case W::extents:
        if (auto v = XPropertyValues::frameExtents(prop.format, XPropertyReply::bytes(prop))) {
          extents[p.index] = *v;
          info.framed = true;
        }
        break;
      case W::netPid:
        if (auto v = XPropertyValues::processID(prop.format, XPropertyReply::bytes(prop))) netPid[p.index] = *v;
        break;
      case W::clientLeader:
        // A leader of None is treated as unset, which leaves the group leader from WM_HINTS as the
        // fallback.
        if (auto v = XPropertyReply::firstCardinal(prop); v && *v != XCB_WINDOW_NONE) clientLeader[p.index] = *v;
        break;
      case W::hints:
        groupLeader[p.index] = XPropertyValues::groupLeader(prop.format, XPropertyReply::bytes(prop));
        break;
      case W::inputHints:
        inputHint[p.index] = XPropertyValues::inputHint(prop.format, XPropertyReply::bytes(prop));
        break;
      case W::protocols:
        takesFocus[p.index] =
            XPropertyValues::namesProtocol(prop.format, XPropertyReply::bytes(prop), x_.atom(XAtom::WM_TAKE_FOCUS)) ? 1
                                                                                                                    : 0;
        break;
      default: break;
    }
  }

  for (size_t i = 0; i < out.size(); ++i) {
    XWindowInfo& info = out[i];
    // A _NET_WM_NAME that is set but empty still wins; WM_NAME is used only when the first gave no
    // value.
    if (fields & xfield::title) info.title = netName[i] ? netName[i] : wmName[i];
    if (fields & xfield::pid) {
      // The server's answer goes before _NET_WM_PID, which the client writes itself and which may
      // be a process number of another machine.
      info.pid = resPid[i] ? resPid[i] : netPid[i];
      info.pidFromServer = resPid[i].has_value();
    }
    if (fields & xfield::leader) info.leader = clientLeader[i] ? clientLeader[i] : groupLeader[i];
    // A missing input hint does not compare equal to false, so only a window that explicitly
    // refuses input and does not list WM_TAKE_FOCUS is marked.
    if (fields & xfield::input) info.takesNoInput = inputHint[i] == false && !takesFocus[i];
    // Both replies are needed; if either failed, the two rectangles stay unset.
    if ((fields & xfield::frame) && size[i] && position[i]) {
      // extents: left, right, top, bottom
      const auto& e = extents[i];
      info.clientRect = Rect{*position[i], *size[i]};
      // With the client area at (100, 150), sized 800 by 600, and extents 4, 4, 24, 4, the frame
      // starts at (96, 126) and measures 808 by 628. The X border is not added in.
      info.frame = Rect{{position[i]->x - e[0], position[i]->y - e[2]},
                        {size[i]->width + e[0] + e[1], size[i]->height + e[2] + e[3]}};
    }
    if (fields & xfield::type) {
      // The answer when no listed type is known: a transient window counts as a dialog.
      info.kind = info.transientFor ? XWindowKind::dialog : XWindowKind::normal;
      // The first known type decides, even against the transient hint: a transient window typed
      // NORMAL is normal, and an unknown type followed by DIALOG gives a dialog.
      for (xcb_atom_t t : info.types) {
        if (t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_NORMAL)) {
          info.kind = XWindowKind::normal;
          break;
        }
        if (t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_DIALOG)) {
          info.kind = XWindowKind::dialog;
          break;
        }
        if (t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_DESKTOP) || t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_DOCK) ||
            t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_TOOLBAR) || t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_MENU) ||
            t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_UTILITY) || t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_SPLASH) ||
            t == x_.atom(XAtom::_NET_WM_WINDOW_TYPE_NOTIFICATION)) {
          info.kind = XWindowKind::other;
          break;
        }
        // Unknown types are skipped: the next one in the list is the fallback.
      }
    }
  }
  return out;
}

}  // namespace velkor
