/*
 * Assembles the switcher's panel from parts that refer to one another by raw pointer or callback,
 * so the order of construction matters. The images, interaction and tab pictures come first,
 * because the panel is handed the first two and its layout callbacks draw on the last. The large
 * preview comes after the panel, whose screen it asks for. Two signals then tie them together:
 * changed images repaint visible windows, and rendered rows refresh an open large preview.
 * Attaching the controller is a separate, later step.
 */
#include "app/SwitcherPanelComposition.h"

#include <utility>

#include "browser_tabs/qt/BrowserTabPictures.h"
#include "previews/qt/PanelImages.h"
#include "previews/qt/QtQuickLookPanel.h"
#include "app/SwivanePanelInteraction.h"
#include "browser_tabs/BrowserTabs.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "previews/QuickLook.h"
#include "previews/WindowPreviews.h"

namespace velkor {

// The special members are defined here because the header only forward-declares the owned types,
// and a unique_ptr needs the complete type to delete its object.
ComposedSwitcherPanel::ComposedSwitcherPanel() = default;
ComposedSwitcherPanel::ComposedSwitcherPanel(ComposedSwitcherPanel&&) noexcept = default;
ComposedSwitcherPanel& ComposedSwitcherPanel::operator=(ComposedSwitcherPanel&&) noexcept = default;

// Members are destroyed in reverse order of declaration, so the panel goes before the images and
// interaction it points to, and the large preview before its own panel.
ComposedSwitcherPanel::~ComposedSwitcherPanel() = default;

void ComposedSwitcherPanel::attach(const std::shared_ptr<Switcher>& switcher,
                                   const std::shared_ptr<WindowPreviews>& previews) {
  panel->attach(switcher);
  images->attach(switcher, previews);
  quickLook->attach(switcher);
}

ComposedSwitcherPanel composeSwitcherPanel(SwitcherPanelInputs inputs) {
  const DesktopBackend& desktop = inputs.desktop;
  ComposedSwitcherPanel composed;
  composed.interaction = std::make_unique<SwivanePanelInteraction>(inputs.browserTabs.get());
  composed.images = std::make_unique<PanelImages>(
      PanelImagesDeps{*desktop.workspace, inputs.loop, inputs.imageWork, desktop.windowIcons, desktop.entries});
  const Screens* screens = desktop.screens;
  composed.quickLookPanel = std::make_unique<QtQuickLookPanel>(
      [screens] {
        // Screens are read at each call, so a changed display layout is picked up; an empty list
        // gets a fixed rectangle instead.
        return screens->screens().empty() ? ScreenSpace(Rect{{0, 0}, {0, 800}}) : screens->space();
      },
      [] { return false; });
  LayoutInputSources sources = std::move(inputs.sources);
  WindowPreviews* previews = inputs.previews.get();
  // Three answers: nullopt means no preview to show, false a preview not marked as last available,
  // true one that is. The raw pointer is used unchecked, so the previews must outlive every copy
  // of these sources.
  sources.windowPreview = [previews](const WindowItem& row) -> std::optional<bool> {
    auto shown = previews->displayWindowPreview(row, std::nullopt);
    if (!shown) return std::nullopt;
    return shown->lastAvailable;
  };
  // Uses the same lookup as the source above, so both describe the same picture; 0 is returned
  // when there is none.
  sources.windowPreviewRevision = [previews](const WindowItem& row) -> uint64_t {
    auto shown = previews->displayWindowPreview(row, std::nullopt);
    return shown ? shown->revision : 0;
  };
  sources.screenCaptureAllowed = [previews] { return previews->screenCaptureAllowed(); };
  // The tray's tab tiles and the pictures they show.
  composed.tabPictures = std::make_shared<BrowserTabPictures>(inputs.browserTabs, previews);
  BrowserTabPictures::addTo(composed.tabPictures, sources);
  composed.images->tabPictures = composed.tabPictures;
  // Copied once every source is set and before the move into the panel below, which would leave
  // nothing reliable to copy.
  composed.sources = sources;
  composed.panel = std::make_unique<QtSwitcherPanel>(QtSwitcherPanelDeps{
      *desktop.screens, inputs.preferences, inputs.plugins, inputs.loop, desktop.theme, [] { return DisplayOptions{}; },
      desktop.windowServer, desktop.accessibility, desktop.kernel, inputs.tracking, composed.images.get(),
      composed.interaction.get(), std::move(sources), true, std::move(inputs.nativeWindow)});
  // Points to the heap object, so the callbacks stay valid when the composed struct is moved to
  // the caller.
  QtSwitcherPanel* drawn = composed.panel.get();
  // A panel at rest is unmapped but still shown to the toolkit, which keeps
  // its pixels and shows them again unchanged: marked for repaint now, it
  // paints the new images when it next maps. The mirrors on the other
  // displays draw the same images.
  composed.images->onImagesChanged.add([drawn] {
    if (auto* window = drawn->panel(); window && window->isVisible()) window->update();
    for (const auto& [display, mirror] : drawn->mirrorPanels())
      if (mirror->isVisible()) mirror->update();
  });
  composed.quickLook =
      QuickLook::create(inputs.previews, *composed.quickLookPanel, [drawn] { return drawn->switcherScreen(); });
  // Held weakly, so the panel's signal doesn't keep the large preview alive.
  std::weak_ptr<QuickLook> following = composed.quickLook;
  drawn->onRowsRendered.add([following] {
    if (auto q = following.lock(); q && q->quickLookVisible()) q->updateQuickLook(false);
  });
  return composed;
}

}  // namespace velkor
