#pragma once
// Spaces over EWMH desktops. A Space id is the desktop index + 1; a window
// whose _NET_WM_DESKTOP is 0xFFFFFFFF is on every Space. The desktops span all
// monitors (there are no per-monitor desktops), so the layout has exactly one
// display, whatever the number of monitors, and every monitor names it as its
// display identifier (X11Screens). Space UUIDs are name-based on the desktop index and
// name, stable across runs. Moves and switches are EWMH client messages: true
// means sent, the manager applies them later.
//
// The desktops' layout is kept between reads until a root property event says
// the desktops changed (or a quarter of a second has passed): every
// application of a listing asks for it twice. With the window list's owner
// index, the windows' desktops come from its last pass while no event of a
// window has come since; only the others are asked for.
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/SpacesSource.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11SpacesSource final : public SpacesSource {
 public:
  explicit X11SpacesSource(std::shared_ptr<XConnection> connection, std::shared_ptr<XClientPidIndex> index = nullptr);
  ~X11SpacesSource() override;
  X11SpacesSource(const X11SpacesSource&) = delete;
  X11SpacesSource& operator=(const X11SpacesSource&) = delete;

  static constexpr std::chrono::milliseconds layoutLife{250};

  int32_t connectionId() const override;
  bool managedDisplaySpacesAvailable() const override { return true; }
  std::optional<LooseValue> managedDisplaySpaces() const override;
  bool spacesForWindowsAvailable() const override { return true; }
  std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> windowNumbers) const override;
  std::vector<std::optional<LooseValue>> spacesForEachWindow(int32_t mask,
                                                             std::span<const uint32_t> windowNumbers) const override;
  bool moveWindowsAvailable() const override { return true; }
  bool moveWindowsToSpace(std::span<const uint32_t> windowNumbers, uint64_t spaceId) override;
  bool switchSpaceAvailable() const override { return true; }
  bool switchToSpace(uint64_t spaceId) override;

  // The UUID text of a desktop's Space.
  static std::string spaceUuid(uint32_t index, const std::string& name);

  // How many windows the reads of windows' Spaces have asked the server about.
  uint64_t windowsAsked() const { return windowsAsked_.load(); }

 private:
  struct LayoutCache;
  std::optional<uint32_t> desktopCount() const;
  // From the kept layout when there is one: no round trip.
  std::optional<uint32_t> layoutDesktopCount() const;
  // Each window's _NET_WM_DESKTOP (none when unset or the window is gone):
  // from the window list's pass where it holds, else asked; none when a read
  // fails.
  std::optional<std::vector<std::optional<uint32_t>>> desktopsOf(std::span<const uint32_t> windowNumbers) const;
  std::optional<LooseValue> readLayout() const;
  std::shared_ptr<XConnection> x_;
  std::shared_ptr<XClientPidIndex> index_;
  std::shared_ptr<LayoutCache> cache_;
  XConnection::SubscriptionId subscription_ = 0;
  mutable std::atomic<uint64_t> windowsAsked_{0};
};

}  // namespace velkor
