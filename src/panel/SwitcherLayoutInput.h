#pragma once
// Reads the controller's session into the plain record the layouts take.
#include <functional>
#include <optional>
#include <vector>

#include "core/Switcher.h"
#include "panel/PanelAppearance.h"
#include "panel/PanelLayoutInput.h"

namespace velkor {

// Services the controller does not expose itself; each may be empty.
struct LayoutInputSources {
  // browserTabs(for:) of a process.
  std::function<std::vector<BrowserBridgeResult>(int32_t pid)> browserTabs;
  // Which picture a tab row can show.
  std::function<TabPreviewSource(const BrowserBridgeResult&)> tabPreview;
  // displayWindowPreview of a row: none without an image, else whether it is
  // a remembered last preview.
  std::function<std::optional<bool>(const WindowItem&)> windowPreview;
  // Which capture of the row that image is; a new capture gives a new number.
  std::function<uint64_t(const WindowItem&)> windowPreviewRevision;
  // Screen-recording access; absent: allowed (no capture source asks).
  std::function<bool()> screenCaptureAllowed;
  // The plugin actions bound to letters.
  std::function<std::vector<PluginActionBinding>()> pluginActions;
};

PanelLayoutInput switcherLayoutInput(const Switcher& switcher, const PanelAppearance& appearance,
                                     const PluginSettingsSource& plugins, std::optional<Rect> screen,
                                     std::optional<int32_t> previousExpansion, bool reduceMotion,
                                     const LayoutInputSources& sources);

}  // namespace velkor
