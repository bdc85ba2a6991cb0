#include "previews/PreviewMatcher.h"

#include <cmath>

#include "foundation/Text.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "spaces/RectValidity.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace {

constexpr float previewMessagingTimeout = 0.15f;

bool titlesEqual(const std::string& a, const std::string& b) { return Text::canonicallyEqual(a, b); }

}  // namespace

std::optional<PreviewPixelSize> PreviewPixelSize::fit(Size size, int maxWidth, int maxHeight) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0) ||
      maxWidth < 1 || maxHeight < 1)
    return std::nullopt;
  const double scale = std::min({maxWidth / size.width, maxHeight / size.height, 2.0});
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  PreviewPixelSize out;
  out.width = std::max(1, static_cast<int>(std::floor(size.width * scale)));
  out.height = std::max(1, static_cast<int>(std::floor(size.height * scale)));
  return out;
}

bool PreviewMatcher::valid(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

bool PreviewMatcher::near(const Rect& a, const Rect& b) {
  const Rect s = standardized(a), t = standardized(b);
  return std::abs(s.minX() - t.minX()) < 3.0 && std::abs(s.minY() - t.minY()) < 3.0 &&
         std::abs(s.width() - t.width()) < 3.0 && std::abs(s.height() - t.height()) < 3.0;
}

std::optional<size_t> PreviewMatcher::choose(const std::vector<PreviewAXSnapshot>& axWindows,
                                             const std::vector<PreviewCaptureSnapshot>& captures) {
  const PreviewAXSnapshot* target = nullptr;
  for (const auto& w : axWindows) {
    if (!w.isTarget) continue;
    if (target) return std::nullopt;
    target = &w;
  }
  if (!target) return std::nullopt;

  bool allTitles = true;
  for (const auto& w : axWindows) allTitles = allTitles && w.title.has_value();
  if (target->title && !target->title->empty() && allTitles) {
    int same = 0;
    for (const auto& w : axWindows)
      if (titlesEqual(*w.title, *target->title)) ++same;
    if (same == 1) {
      std::optional<size_t> found;
      int count = 0;
      for (size_t i = 0; i < captures.size(); ++i) {
        if (captures[i].title && titlesEqual(*captures[i].title, *target->title)) {
          found = i;
          ++count;
        }
      }
      if (count == 1) return found;
    }
  }

  if (!target->frame || !valid(*target->frame)) return std::nullopt;
  for (const auto& w : axWindows)
    if (!w.frame || !valid(*w.frame)) return std::nullopt;
  for (const auto& c : captures)
    if (!valid(c.frame)) return std::nullopt;
  int nearTarget = 0;
  for (const auto& w : axWindows)
    if (near(*w.frame, *target->frame)) ++nearTarget;
  if (nearTarget != 1) return std::nullopt;
  std::optional<size_t> chosen;
  int nearCaptures = 0;
  for (size_t i = 0; i < captures.size(); ++i) {
    if (near(captures[i].frame, *target->frame)) {
      chosen = i;
      ++nearCaptures;
    }
  }
  if (nearCaptures != 1) return std::nullopt;
  int nearChosen = 0;
  for (const auto& w : axWindows)
    if (near(*w.frame, captures[*chosen].frame)) ++nearChosen;
  if (nearChosen != 1) return std::nullopt;
  return chosen;
}

std::optional<std::vector<AccessiblePreviewWindow>> accessiblePreviewWindows(Accessibility& accessibility, int32_t pid,
                                                                             bool includeFrames) {
  auto read = readAccessibleWindows(accessibility, pid, previewMessagingTimeout);
  if (read.error != AXError::success || !read.windows) return std::nullopt;
  auto windows =
      windowsIncludingMainAndFocused(accessibility, pid, *read.windows, false, {}, {}, previewMessagingTimeout);
  std::vector<AccessiblePreviewWindow> out;
  for (auto& element : windows) {
    if (!element) continue;
    element->setMessagingTimeout(previewMessagingTimeout);
    AccessiblePreviewWindow w;
    w.element = element;
    if (auto title = element->copyAttribute(ax::title); title) {
      if (auto text = title.value().string()) w.title = *text;
    }
    if (includeFrames) w.frame = accessibleFrame(*element);
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<PreviewCaptureWindow> matchedPreviewWindow(
    const WindowItem& item, const std::optional<std::vector<AccessiblePreviewWindow>>& axWindows,
    const std::vector<PreviewCaptureWindow>& candidates) {
  if (!item.window || !axWindows) return std::nullopt;
  std::vector<PreviewAXSnapshot> ax;
  for (const auto& w : *axWindows) ax.push_back({w.element && w.element->isEqual(*item.window), w.title, w.frame});
  std::vector<PreviewCaptureSnapshot> captures;
  for (const auto& c : candidates) captures.push_back({c.title, c.frame.value_or(Rect{})});
  auto chosen = PreviewMatcher::choose(ax, captures);
  if (!chosen || *chosen >= candidates.size()) return std::nullopt;
  const auto& window = candidates[*chosen];
  if (item.serverWindowID && window.windowID != item.serverWindowID) return std::nullopt;
  return window;
}

bool previewRowIsLive(const PreviewDesktop& desktop, const WindowItem& item) {
  if (!item.app) return false;
  if (item.processIdentity)
    return applicationIdentityIsCurrent(desktop.kernel, *item.processIdentity, *item.app, desktop.workspace);
  return item.app->processIdentifier() >= 1 && !item.app->isTerminated();
}

namespace {

bool identityProof(const PreviewDesktop& desktop, const WindowItem& item, uint32_t number) {
  if (!previewRowIsLive(desktop, item)) return false;
  auto snapshot = screenWindowSnapshot(desktop.windowServer);
  if (!snapshot || snapshot->empty()) return false;
  const ScreenWindowSnapshot* entry = nullptr;
  for (const auto& s : *snapshot) {
    if (s.windowID != number) continue;
    if (entry) return false;
    entry = &s;
  }
  if (!entry || entry->pid != item.pid()) return false;
  if (!item.coldCandidate) {
    if (!item.window) return false;
    item.window->setMessagingTimeout(previewMessagingTimeout);
    auto pid = item.window->pid();
    if (!pid || pid.value() != item.pid()) return false;
    if (SpaceWindowIdentity::resolve(desktop.accessibility, item.window) != number) return false;
    auto role = item.window->copyAttribute(ax::role);
    if (!role || !role.value().string() || *role.value().string() != ax::windowRole) return false;
    return previewRowIsLive(desktop, item);
  }
  const ColdWindowCandidate& cold = *item.coldCandidate;
  if (cold.id != number || !desktop.spaces) return false;
  auto spaces = desktop.spaces->spaces(number);
  if (!spaces || *spaces != SpaceIdSet{cold.desktop}) return false;
  if (!entry->title || Text::trimmedWhitespaceAndNewlines(*entry->title) != cold.title || !entry->frame) return false;
  const Rect f = standardized(*entry->frame), c = standardized(cold.frame);
  if (!(std::abs(f.minX() - c.minX()) <= 2.0 && std::abs(f.minY() - c.minY()) <= 2.0 &&
        std::abs(f.width() - c.width()) <= 2.0 && std::abs(f.height() - c.height()) <= 2.0))
    return false;
  return previewRowIsLive(desktop, item);
}

}  // namespace

std::optional<PreviewCaptureWindow> matchedPreviewByIdentity(const PreviewDesktop& desktop, const WindowItem& item,
                                                             const std::vector<PreviewCaptureWindow>& candidates) {
  if (!item.serverWindowID) return std::nullopt;
  const uint32_t number = *item.serverWindowID;
  if (!identityProof(desktop, item, number)) return std::nullopt;
  if (!previewRowIsLive(desktop, item)) return std::nullopt;
  std::optional<PreviewCaptureWindow> found;
  int count = 0;
  for (const auto& c : candidates) {
    if (c.windowID == number && c.pid == item.pid()) {
      found = c;
      ++count;
    }
  }
  return count == 1 ? found : std::nullopt;
}

}  // namespace velkor
