#include "panel/DisplayChoice.h"

#include <algorithm>
#include <cctype>

#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/WindowGeometry.h"

namespace velkor::DisplayChoice {

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::string displayID(const Screen& screen) { return screenDisplayID(screen); }

std::optional<Screen> switcherScreen(const std::vector<Screen>& screens, Point pointer,
                                     const DisplayChoiceState& state) {
  if (state.renderScreenOverride) return state.renderScreenOverride;
  const auto& choice = state.displayIDSetting;
  if (choice == frontWindowDisplayChoice && state.active && state.sessionFrontWindowDisplayID)
    if (auto s = screenWithDisplayID(screens, *state.sessionFrontWindowDisplayID)) return s;
  if (choice == allDisplaysChoice && state.multiDisplayPrimaryID)
    if (auto s = screenWithDisplayID(screens, *state.multiDisplayPrimaryID)) return s;
  if (choice)
    if (auto s = screenWithDisplayID(screens, *choice)) return s;
  return screenAtPointerOrMain(screens, pointer);
}

std::optional<std::string> frontWindowDisplay(const std::vector<ScreenWindowSnapshot>& candidates,
                                              std::optional<uint32_t> focusedWindow,
                                              std::optional<uint32_t> rememberedWindow,
                                              const std::vector<Screen>& screens, const ScreenSpace& space) {
  auto withNumber = [&](std::optional<uint32_t> number) -> const ScreenWindowSnapshot* {
    if (!number) return nullptr;
    for (const auto& c : candidates)
      if (c.windowID == number) return &c;
    return nullptr;
  };
  const ScreenWindowSnapshot* chosen = withNumber(focusedWindow);
  if (!chosen) chosen = withNumber(rememberedWindow);
  if (!chosen && !candidates.empty()) chosen = &candidates.front();
  if (!chosen || !chosen->frame || screens.empty()) return std::nullopt;

  // Screen frames in window-server coordinates, as the window frames are.
  std::vector<Rect> rects;
  for (const auto& s : screens) rects.push_back(space.toServer(s.frame));
  auto best = WindowGeometry::largestOverlap(*chosen->frame, rects);
  if (!best) return std::nullopt;
  auto id = displayID(screens[*best]);
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<std::string> frontWindowDisplayID(const RunningApplicationRef& app, const WindowServer& server,
                                                Accessibility& accessibility, const KernelProcessInfo& kernel,
                                                const std::vector<RecentWindowEntry>& recentWindows,
                                                const std::vector<Screen>& screens, const ScreenSpace& space) {
  if (!app || app->isTerminated()) return std::nullopt;
  const int32_t pid = app->processIdentifier();
  if (pid < 1) return std::nullopt;
  auto snapshot = screenWindowSnapshot(server);
  if (!snapshot) return std::nullopt;

  std::vector<ScreenWindowSnapshot> candidates;
  for (const auto& w : *snapshot)
    if (w.pid == pid && w.onScreen.value_or(false) && w.frame) candidates.push_back(w);

  // An unanswered or failed read only drops this clue.
  std::optional<uint32_t> focused;
  if (auto element = accessibility.applicationElement(pid)) {
    element->setMessagingTimeout(0.05f);
    auto value = element->copyAttribute(ax::focusedWindow);
    if (value.ok()) {
      if (auto window = value.value().element()) {
        window->setMessagingTimeout(0.05f);
        auto number = accessibility.windowNumber(window);
        if (number.ok() && number.value() != 0) focused = number.value();
      }
    }
  }

  std::optional<uint32_t> remembered;
  for (const auto& entry : recentWindows) {
    if (entry.process.pid != pid || entry.process.pid < 1) continue;
    if (!ProcessIdentityResolver::isCurrent(kernel, entry.process)) continue;
    remembered = entry.id;
    break;
  }
  return frontWindowDisplay(candidates, focused, remembered, screens, space);
}

std::string spaceDisplayName(const std::string& uuid, int fallback, const std::vector<Screen>& screens) {
  for (const auto& s : screens) {
    if (s.id == 0 || s.displayIdentifier.empty()) continue;
    if (equalIgnoringCase(s.displayIdentifier, uuid)) return s.name + " (Display " + std::to_string(fallback) + ")";
  }
  return "Display " + std::to_string(fallback);
}

}  // namespace velkor::DisplayChoice
