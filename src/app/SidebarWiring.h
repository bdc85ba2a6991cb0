#pragma once
// The edge sidebar joined to the rest of Swivane: its list reads the
// controller's settings and trackers, its rows reach the activation controller
// and the window actions, its thumbnails the previews, and the trackers and the
// plugins reach it. The program and the app tests compose it through here.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executors.h"
#include "sidebar/Sidebar.h"

namespace velkor {

class ActivationController;
class Preferences;
class Switcher;
class SwitcherTrackingAdapter;
class WindowActions;
class WindowPreviews;

struct SidebarWiring {
  SwitcherTrackingAdapter& tracking;
  const Preferences* dock = nullptr;
  std::shared_ptr<WindowPreviews> previews;
  std::function<std::optional<Screen>()> switcherScreen;
  std::function<void()> beep;
};

// Made before the controller (the controller's neighbours hold it).
std::shared_ptr<Sidebar> makeSidebar(SidebarPlatform platform, const SidebarWiring& wiring, Executors executors,
                                     SidebarSurfaceFactory surfaces);

// With --diagnostics: each panel says on standard error which rows it shows
// whenever it is shown or redrawn while shown ("Velkor sidebar: A | B"), and
// which of them show an image, a remembered last preview marked ("Velkor
// sidebar previews: A | B (last)"; no such line when none does).
SidebarSurfaceFactory announcingSidebarSurfaces(SidebarSurfaceFactory inner);

// Once the controller, the activation and the window actions exist.
void attachSidebar(Sidebar& sidebar, const std::shared_ptr<Switcher>& switcher, SwitcherTrackingAdapter& tracking,
                   std::weak_ptr<ActivationController> activation, std::weak_ptr<WindowActions> actions);

}  // namespace velkor
