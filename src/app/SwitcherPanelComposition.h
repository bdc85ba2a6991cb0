#pragma once
// The switcher's Qt panel as the program composes it, over any desktop
// backend: the panel with its images (icons, thumbnails, tab pictures), the
// large preview and its panel, the clicks' interaction, and the sources the
// layout reads. The program and the tests that draw a session build it here,
// so a test's panel is the program's. The controller is attached to the
// panel, its images and the preview once it exists.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/DesktopBackend.h"
#include "foundation/Executors.h"
#include "foundation/MainLoop.h"
#include "panel/PanelNativeWindow.h"
#include "panel/SwitcherLayoutInput.h"
#include "platform/Preferences.h"
#include "settings/PluginSettingsSource.h"

namespace velkor {

class BrowserTabPictures;
class BrowserTabs;
class PanelImages;
class QtQuickLookPanel;
class QtSwitcherPanel;
class QuickLook;
class SwitcherTrackingPort;
class Switcher;
class SwivanePanelInteraction;
class WindowPreviews;

struct SwitcherPanelInputs {
  const DesktopBackend& desktop;
  MainLoop& loop;
  // Where icons and thumbnails are decoded.
  Executor& imageWork;
  const Preferences& preferences;
  const PluginSettingsSource& plugins;
  // The layout's own sources (the hint line's plugin letters); the
  // composition adds the thumbnails', the screen capture's and the tabs'.
  LayoutInputSources sources;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<BrowserTabs> browserTabs;
  const SwitcherTrackingPort* tracking = nullptr;
  // Desktop and level hints and the maps of every panel window (none off X11).
  PanelNativeWindow nativeWindow;
};

// Declared in the order they are built: each part outlives the parts after it
// that reach it.
struct ComposedSwitcherPanel {
  ComposedSwitcherPanel();
  ~ComposedSwitcherPanel();
  ComposedSwitcherPanel(ComposedSwitcherPanel&&) noexcept;
  ComposedSwitcherPanel& operator=(ComposedSwitcherPanel&&) noexcept;

  // First, so that it outlives the panel's buttons that report to it.
  std::unique_ptr<SwivanePanelInteraction> interaction;
  std::shared_ptr<BrowserTabPictures> tabPictures;
  std::unique_ptr<PanelImages> images;
  std::unique_ptr<QtQuickLookPanel> quickLookPanel;
  std::shared_ptr<QuickLook> quickLook;
  std::unique_ptr<QtSwitcherPanel> panel;
  // What the panel's layout reads, as it was handed to the panel.
  LayoutInputSources sources;

  // Joins the panel, its images and the large preview to the controller.
  void attach(const std::shared_ptr<Switcher>& switcher, const std::shared_ptr<WindowPreviews>& previews);
};

ComposedSwitcherPanel composeSwitcherPanel(SwitcherPanelInputs inputs);

}  // namespace velkor
