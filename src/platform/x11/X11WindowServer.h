#pragma once
// The window list over EWMH: _NET_CLIENT_LIST_STACKING reversed (front to
// back), normal and dialog windows only, all on layer 0. Bounds are the frame
// with decorations in root coordinates; a window is on screen when it is
// mapped (viewable) and not hidden. The window number is the X window id.
#include <functional>
#include <memory>
#include <optional>

#include "platform/WindowServer.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class XClientPidIndex;
struct XWindowInfo;
class XWindowChanges;

class X11WindowServer final : public WindowServer {
 public:
  explicit X11WindowServer(std::shared_ptr<XConnection> connection);
  // Reads through the index shared with Accessibility: each list is one pass
  // that the application window reads right after it are answered from.
  X11WindowServer(std::shared_ptr<XConnection> connection, std::shared_ptr<XClientPidIndex> index);
  ~X11WindowServer() override;
  // None when the server does not answer within the connection's time-out.
  std::optional<LooseValue> windowListValue() const override;
  // The same windows straight from the pass, without dictionaries.
  std::optional<ScreenWindowList> screenWindows() const override;
  // Sends the root read the next pass starts with (XClientPidIndex::prefetchRootLists).
  void prepareWindowList() const override;
  // The connection's window events so far (XWindowChanges).
  std::optional<uint64_t> changeCount() const override;
  // Per X client: other clients' windows coming and going leave it standing.
  std::optional<uint64_t> lastChangeOfOwnersOf(const std::vector<uint32_t>& windows) const override;

 private:
  // Hands each listed window to `take`, front to back; false when the list
  // cannot be read.
  bool eachListed(const std::function<void(const XWindowInfo&)>& take) const;

  std::shared_ptr<XConnection> x_;
  std::shared_ptr<XClientPidIndex> index_;
  std::unique_ptr<XWindowChanges> changes_;
};

}  // namespace velkor
