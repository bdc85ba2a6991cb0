#pragma once
// Pairing a switcher row with exactly one capture window. Never guesses: when
// two windows could be the one meant, there is no match.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

// One capture window: what the window server lists (number, owner, frame,
// title).
using PreviewCaptureWindow = ScreenWindowSnapshot;

struct AccessiblePreviewWindow {
  AXElementRef element;
  std::optional<std::string> title;
  std::optional<Rect> frame;
};

struct PreviewAXSnapshot {
  bool isTarget = false;
  std::optional<std::string> title;
  std::optional<Rect> frame;
};

struct PreviewCaptureSnapshot {
  std::optional<std::string> title;
  Rect frame;
};

struct PreviewPixelSize {
  int width = 1;
  int height = 1;
  friend bool operator==(const PreviewPixelSize&, const PreviewPixelSize&) = default;
  // Fits `size` into the box, enlarging at most twice; none for an empty size
  // or box.
  static std::optional<PreviewPixelSize> fit(Size size, int maxWidth, int maxHeight);
};

namespace PreviewMatcher {
// By a unique title, else by a unique frame (within 3 points).
std::optional<size_t> choose(const std::vector<PreviewAXSnapshot>& axWindows,
                             const std::vector<PreviewCaptureSnapshot>& captures);
bool valid(const Rect& rect);
bool near(const Rect& a, const Rect& b);
}  // namespace PreviewMatcher

// What the matching reads of the desktop; every member outlives the calls.
struct PreviewDesktop {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
  std::optional<SpaceMembershipReader> spaces;
};

// Blocking (Accessibility messaging): off the main thread only.
std::optional<std::vector<AccessiblePreviewWindow>> accessiblePreviewWindows(Accessibility& accessibility, int32_t pid,
                                                                             bool includeFrames);

// The matcher applied to a row, cross-checked against its window number.
std::optional<PreviewCaptureWindow> matchedPreviewWindow(
    const WindowItem& item, const std::optional<std::vector<AccessiblePreviewWindow>>& axWindows,
    const std::vector<PreviewCaptureWindow>& candidates);

// A row is live while its process is still its application's.
bool previewRowIsLive(const PreviewDesktop& desktop, const WindowItem& item);

// The window number proven to be the row's window, then looked up among the
// candidates. Blocking: off the main thread only.
std::optional<PreviewCaptureWindow> matchedPreviewByIdentity(const PreviewDesktop& desktop, const WindowItem& item,
                                                             const std::vector<PreviewCaptureWindow>& candidates);

}  // namespace velkor
