#pragma once
// Joins the extension's windows (known by bounds) to the window server's
// windows of the same browser process (known by frame). Every ambiguity
// answers "no": two extension windows or two native windows on the same
// spot, a snapshot without bounds for every window, more extension windows
// than native ones.
#include <optional>
#include <vector>

#include "core/SessionWindowList.h"
#include "foundation/Geometry.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor::BrowserWindowMatcher {

inline constexpr double tolerance = 2.0;
inline constexpr size_t maxNativeWindows = 512;

bool valid(const Rect& rect);
bool sameNativeFrame(const Rect& a, const Rect& b);
bool included(const BrowserBridgeResult& result, const std::vector<BrowserBridgeResult>& allTabs,
              const std::vector<BrowserNativeWindow>& native);
std::optional<size_t> index(const BrowserBridgeResult& result, const std::vector<BrowserBridgeResult>& allTabs,
                            const std::vector<BrowserNativeWindow>& native);

}  // namespace velkor::BrowserWindowMatcher
