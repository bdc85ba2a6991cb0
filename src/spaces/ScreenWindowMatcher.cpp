#include "spaces/ScreenWindowMatcher.h"

#include <cmath>

#include "spaces/RectValidity.h"

namespace velkor::ScreenWindowMatcher {

namespace {

bool hasValidFrame(const ScreenWindowSnapshot& s) { return s.frame && isValidRect(*s.frame); }

}  // namespace

bool framesMatch(const Rect& a, const Rect& b) {
  Rect s = standardized(a), t = standardized(b);
  return std::fabs(s.minX() - t.minX()) < frameTolerance && std::fabs(s.minY() - t.minY()) < frameTolerance &&
         std::fabs(s.width() - t.width()) < frameTolerance && std::fabs(s.height() - t.height()) < frameTolerance;
}

Index::Index(std::vector<ScreenWindowSnapshot> accessibility,
             const std::optional<std::vector<ScreenWindowSnapshot>>& server)
    : accessibility_(std::move(accessibility)) {
  for (size_t i = 0; i < accessibility_.size(); ++i) accessibilityByPid_[accessibility_[i].pid].push_back(i);
  if (server) {
    serverByPid_.emplace();
    for (const auto& window : *server) (*serverByPid_)[window.pid].push_back(window);
  }
}

std::optional<ScreenWindowSnapshot> Index::match(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= accessibility_.size() || !serverByPid_) return std::nullopt;
  const auto& row = accessibility_[static_cast<size_t>(index)];
  if (row.pid < 1) return std::nullopt;

  const auto& rowsOfProcess = accessibilityByPid_.at(row.pid);
  static const std::vector<ScreenWindowSnapshot> none;
  auto found = serverByPid_->find(row.pid);
  const auto& serverOfProcess = found == serverByPid_->end() ? none : found->second;

  // A row that knows its window's number is paired by it: windows that share
  // a frame (maximised, stacked at one spot) stay apart.
  if (row.windowID) {
    size_t sameRows = 0;
    for (size_t i : rowsOfProcess)
      if (accessibility_[i].windowID == row.windowID) ++sameRows;
    const ScreenWindowSnapshot* paired = nullptr;
    size_t sameServer = 0;
    for (const auto& window : serverOfProcess)
      if (window.windowID == row.windowID) {
        ++sameServer;
        paired = &window;
      }
    if (sameRows != 1 || sameServer != 1) return std::nullopt;
    return *paired;
  }
  if (!hasValidFrame(row)) return std::nullopt;

  // By frame, among the rows without a number and the server windows that no
  // numbered row claims.
  auto claimed = [&](const ScreenWindowSnapshot& window) {
    if (!window.windowID) return false;
    for (size_t i : rowsOfProcess)
      if (accessibility_[i].windowID == window.windowID) return true;
    return false;
  };
  std::vector<size_t> unnumbered;
  for (size_t i : rowsOfProcess)
    if (!accessibility_[i].windowID) unnumbered.push_back(i);
  std::vector<const ScreenWindowSnapshot*> open;
  for (const auto& window : serverOfProcess)
    if (!claimed(window)) open.push_back(&window);

  // One unreadable frame among them makes every pairing a guess.
  for (size_t i : unnumbered)
    if (!hasValidFrame(accessibility_[i])) return std::nullopt;
  for (const auto* window : open)
    if (!hasValidFrame(*window)) return std::nullopt;

  size_t alikeRows = 0;
  for (size_t i : unnumbered)
    if (framesMatch(*accessibility_[i].frame, *row.frame)) ++alikeRows;
  if (alikeRows != 1) return std::nullopt;

  const ScreenWindowSnapshot* paired = nullptr;
  size_t alikeServer = 0;
  for (const auto* window : open) {
    if (framesMatch(*window->frame, *row.frame)) {
      ++alikeServer;
      paired = window;
    }
  }
  if (alikeServer != 1) return std::nullopt;

  size_t rowsForPaired = 0;
  for (size_t i : unnumbered)
    if (framesMatch(*accessibility_[i].frame, *paired->frame)) ++rowsForPaired;
  if (rowsForPaired != 1) return std::nullopt;
  return *paired;
}

}  // namespace velkor::ScreenWindowMatcher
