#pragma once
// Which display the switcher draws on, the text identifier of a display, the
// display of an application's front window and the label of a display in the
// Space chooser.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/RecentWindowEntry.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

inline constexpr const char* allDisplaysChoice = "__all__";
inline constexpr const char* frontWindowDisplayChoice = "__front_window__";

// The controller's state the screen choice reads.
struct DisplayChoiceState {
  std::optional<std::string> displayIDSetting;  // user default "displayID"
  bool active = false;
  std::optional<Screen> renderScreenOverride;
  std::optional<std::string> sessionFrontWindowDisplayID;
  std::optional<std::string> multiDisplayPrimaryID;
};

namespace DisplayChoice {

// The decimal display number; empty for a screen without one (number 0).
std::string displayID(const Screen& screen);

// The screen the switcher draws on now, first rule that matches; none only
// when there is no screen.
std::optional<Screen> switcherScreen(const std::vector<Screen>& screens, Point pointer,
                                     const DisplayChoiceState& state);

// The screen that holds most of the front window: the focused window's frame,
// else the remembered window's, else the first candidate's. `candidates` are
// the application's on-screen windows with a frame, front to back, in window
// server coordinates, into which `space` turns the screens' frames. None
// without candidates, screens or overlap.
std::optional<std::string> frontWindowDisplay(const std::vector<ScreenWindowSnapshot>& candidates,
                                              std::optional<uint32_t> focusedWindow,
                                              std::optional<uint32_t> rememberedWindow,
                                              const std::vector<Screen>& screens, const ScreenSpace& space);

// The whole rule: reads the snapshot, the application's focused window (0.05 s
// messaging time-out) and the recent-window history.
std::optional<std::string> frontWindowDisplayID(const RunningApplicationRef& app, const WindowServer& server,
                                                Accessibility& accessibility, const KernelProcessInfo& kernel,
                                                const std::vector<RecentWindowEntry>& recentWindows,
                                                const std::vector<Screen>& screens, const ScreenSpace& space);

// "<name> (Display n)" for the screen whose UUID matches ignoring case, else
// "Display n".
std::string spaceDisplayName(const std::string& uuid, int fallback, const std::vector<Screen>& screens);

}  // namespace DisplayChoice

}  // namespace velkor
