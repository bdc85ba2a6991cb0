#pragma once
// The windows of a Tk program that the window manager does not list. A main
// window the program keeps withdrawn was never managed, or was given back: it
// is a child of the root that only a walk of the root's children finds. Read
// once per process and client, and again only after the registry of
// interpreters changes, since a main window lives as long as its interpreter.
// Tk may make a withdrawn main window only after it showed another one, as
// late as the program likes: a client whose main window is nowhere yet is read
// again once a window of its own is made or given a class (forget()).
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/x11/XConnection.h"
#include "platform/x11/XPropertyValues.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

class XTkClientWindows {
 public:
  struct Client {
    // The client's interpreters whose window still answers as Tk's (carries
    // TK_APPLICATION); empty when the entries are left over from a program
    // that ended without taking them out.
    std::vector<XPropertyValues::TkInterpreter> interpreters;
    // The names those windows carry now, as the program wrote them: the
    // registry may still hold entries of an ended program whose window
    // number came back.
    std::vector<std::string> names;
    // The client's children of the root that are not listed and have a class.
    std::vector<XWindowInfo> unlisted;
  };

  // The client that made window `client` of process `pid`; `registered` is
  // the whole registry, `listed` every window the manager lists. Null when the
  // server did not answer in time: the caller names by the other rules and
  // asks again later. Valid until the next call.
  const Client* of(XConnection& x, int32_t pid, xcb_window_t client,
                   std::span<const XPropertyValues::TkInterpreter> registered, const std::set<xcb_window_t>& listed,
                   XConnection::Deadline deadline);

  // The clients read whose main window was nowhere, by the base of their
  // window numbers. Their unlisted windows tell when their properties change.
  std::set<uint32_t> awaiting() const;
  // Client `base` is read afresh when next asked for.
  void forget(uint32_t base);

  // The registry changed: every client is read afresh.
  void clear() { clients_.clear(); }
  // Forgets the processes that no longer have windows.
  void keepOnly(const std::set<int32_t>& pids);

 private:
  using Key = std::pair<int32_t, uint32_t>;  // process, client base
  static std::optional<Client> read(XConnection& x, uint32_t base,
                                    std::span<const XPropertyValues::TkInterpreter> registered,
                                    const std::set<xcb_window_t>& listed, XConnection::Deadline deadline);

  struct Read {
    Client client;
    bool hasMain = false;
  };
  std::map<Key, Read> clients_;
};

}  // namespace velkor
