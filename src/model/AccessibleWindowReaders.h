#pragma once
// Stateless Accessibility readers of an application's windows. They run on any
// thread; every request is bounded by a messaging time-out set on the element
// first, and the long ones ask `shouldContinue` before each further request.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/ProcessIdentity.h"
#include "model/RememberedWindow.h"
#include "model/WindowItem.h"
#include "model/WorkspaceDocumentCapture.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/WindowServerIdentityIndex.h"

namespace velkor {

// The caller's test between steps; an empty function always holds.
using ShouldContinue = std::function<bool()>;

inline constexpr float windowListTimeout = 0.3f;
inline constexpr float rememberedWindowTimeout = 0.15f;

// The code of the "AXWindows" read and, when the value is an array of elements,
// the list. Callers use the list only when the code is success.
struct AccessibleWindowsRead {
  AXError error = AXError::failure;
  std::optional<std::vector<AXElementRef>> windows;
};

AccessibleWindowsRead readAccessibleWindows(Accessibility& accessibility, int32_t pid, float timeout);

// The callers' rule: a read that could not complete or met an invalid element
// is made once more with the same time-out, and the second answer stands.
AccessibleWindowsRead readAccessibleWindowsRetrying(Accessibility& accessibility, int32_t pid, float timeout);

// The list, then the focused and the main window where the list lacks them and
// they are windows of this process. `captureFocus` (may be empty) gets the
// focused element, also one that was not added. `timeout` bounds each request
// (cache warming asks for less than a session does).
std::vector<AXElementRef> windowsIncludingMainAndFocused(Accessibility& accessibility, int32_t pid,
                                                         std::vector<AXElementRef> windows, bool focusedFirst,
                                                         const std::function<void(const AXElementRef&)>& captureFocus,
                                                         const ShouldContinue& shouldContinue,
                                                         float timeout = windowListTimeout);

// The focused element moved to the front when it occurs exactly once.
template <typename Element, typename Equals>
std::vector<Element> focusedWindowFirst(std::vector<Element> list, const std::optional<Element>& focused,
                                        Equals equals) {
  if (!focused) return list;
  std::optional<size_t> found;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!equals(list[i], *focused)) continue;
    if (found) return list;
    found = i;
  }
  if (!found || *found == 0) return list;
  Element moved = std::move(list[*found]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*found));
  list.insert(list.begin(), std::move(moved));
  return list;
}

std::vector<AXElementRef> focusedWindowFirst(std::vector<AXElementRef> list, const AXElementRef& focused);

// Position and size as one finite rectangle of positive extent; none otherwise.
std::optional<Rect> accessibleFrame(const AXElement& element);

// The title when it reads as text; none otherwise.
std::optional<std::string> accessibleTitle(const AXElementRef& element);

// The window server's number of the element's window; none where the number
// cannot be read or is 0.
std::optional<uint32_t> accessibleWindowNumber(const Accessibility& accessibility, const AXElementRef& element);

// A file URL with an absolute path as a window's document read gives it: "."
// and ".." resolved, a closing "/" kept; none for any other text.
std::optional<std::string> standardizedFileUrl(const std::string& text);

WorkspaceDocumentCapture::Result inspectAccessibleDocument(const AXElement& window);

// Remembered windows of this exact process that are still its windows and that
// `current` lacks, in remembered order.
std::vector<AXElementRef> validatedRememberedWindows(Accessibility& accessibility, const KernelProcessInfo& kernel,
                                                     const std::vector<RememberedWindow>& remembered, int32_t pid,
                                                     const std::optional<ProcessIdentity>& identity,
                                                     const std::vector<AXElementRef>& current,
                                                     const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                                     const WindowServerIdentityIndex* serverIndex,
                                                     const ShouldContinue& shouldContinue);

// Finished rows turned into window-cache batches by process number.
std::map<int32_t, std::vector<RememberedWindow>> rememberableWindowBatch(
    const std::vector<WindowItem>& rows, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
    const WindowServerIdentityIndex* serverIndex);

}  // namespace velkor
