#include "platform/x11/XTkClientWindows.h"

#include <algorithm>

#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

namespace {

// A Tk program's top-level windows: its interpreter's, the main window, menus
// and withdrawn dialogs; more than this is not a Tk program to read.
constexpr size_t kMaxUnlisted = 64;

}  // namespace

const XTkClientWindows::Client* XTkClientWindows::of(XConnection& x, int32_t pid, xcb_window_t client,
                                                     std::span<const XPropertyValues::TkInterpreter> registered,
                                                     const std::set<xcb_window_t>& listed,
                                                     XConnection::Deadline deadline) {
  const uint32_t mask = xcb_get_setup(x.raw())->resource_id_mask;
  const Key key{pid, client & ~mask};
  if (auto it = clients_.find(key); it != clients_.end()) return &it->second.client;
  auto found = read(x, key.second, registered, listed, deadline);
  if (!found) return nullptr;
  auto isMain = [&](const XWindowInfo& w) {
    return XApplicationNaming::isTkMainWindow(w, found->interpreters, mask) ||
           XApplicationNaming::hasTkMainWindowForm(w);
  };
  const bool hasMain =
      found->interpreters.empty() || std::any_of(found->unlisted.begin(), found->unlisted.end(), isMain);
  return &clients_.insert_or_assign(key, Read{std::move(*found), hasMain}).first->second.client;
}

std::set<uint32_t> XTkClientWindows::awaiting() const {
  std::set<uint32_t> bases;
  for (const auto& [key, read] : clients_)
    if (!read.hasMain) bases.insert(key.second);
  return bases;
}

void XTkClientWindows::forget(uint32_t base) {
  std::erase_if(clients_, [&](const auto& entry) { return entry.first.second == base; });
}

void XTkClientWindows::keepOnly(const std::set<int32_t>& pids) {
  std::erase_if(clients_, [&](const auto& entry) { return !pids.count(entry.first.first); });
}

std::optional<XTkClientWindows::Client> XTkClientWindows::read(
    XConnection& x, uint32_t base, std::span<const XPropertyValues::TkInterpreter> registered,
    const std::set<xcb_window_t>& listed, XConnection::Deadline deadline) {
  xcb_connection_t* c = x.raw();
  const uint32_t mask = xcb_get_setup(c)->resource_id_mask;
  // One window answers for each interpreter of a process, under each name
  // it had: asked once.
  std::vector<uint32_t> candidates;
  for (const auto& interpreter : registered)
    if ((interpreter.window & ~mask) == base &&
        std::find(candidates.begin(), candidates.end(), interpreter.window) == candidates.end())
      candidates.push_back(interpreter.window);
  auto treeCookie = xcb_query_tree(c, x.root());
  std::vector<xcb_get_property_cookie_t> names;
  for (uint32_t window : candidates)
    names.push_back(xcb_get_property(c, 0, window, x.atom(XAtom::TK_APPLICATION), XCB_ATOM_STRING, 0, 1024));
  x.flush();
  auto tree = x.reply<xcb_query_tree_reply_t>(treeCookie, deadline);
  Client out;
  bool answered = bool(tree);
  for (size_t i = 0; i < names.size(); ++i) {
    auto r = x.reply<xcb_get_property_reply_t>(names[i], deadline);
    if (!r) {
      // A window that is gone answers with an error: its entry is left over.
      if (r.error().kind != XError::Kind::badWindow) answered = false;
      continue;
    }
    auto carried = XPropertyValues::tkApplicationNames(r.value()->format, XPropertyReply::bytes(*r.value()));
    // Any name will do: a rename writes the registry before this property,
    // and a window number reused by another Tk program is of a Tk client too.
    if (!carried.empty())
      for (const auto& interpreter : registered)
        if (interpreter.window == candidates[i]) out.interpreters.push_back(interpreter);
    out.names.insert(out.names.end(), carried.begin(), carried.end());
  }
  if (!answered) return std::nullopt;
  if (out.interpreters.empty()) return out;
  std::vector<xcb_window_t> unlisted;
  const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
  const int count = xcb_query_tree_children_length(tree.value().get());
  for (int i = 0; i < count && unlisted.size() < kMaxUnlisted; ++i)
    if ((children[i] & ~mask) == base && !listed.count(children[i])) unlisted.push_back(children[i]);
  // Asked before their class is read: a main window made a moment ago may be
  // given its class after the read, and tells it then.
  for (xcb_window_t w : unlisted) x.addEventMask(w, XCB_EVENT_MASK_PROPERTY_CHANGE);
  auto infos = XWindowReader(x).readWindows(unlisted, xfield::wmClass, deadline);
  if (!infos) return std::nullopt;
  for (auto& w : *infos)
    if (!w.error && w.className && !w.className->empty()) out.unlisted.push_back(std::move(w));
  return out;
}

}  // namespace velkor
