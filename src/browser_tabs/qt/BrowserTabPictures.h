#pragma once
// The pictures of browser tabs in the panel: a background tab shows the JPEG
// its extension captured (decoded once per picture), the active tab of a
// window shows that window's thumbnail, and the tray learns which of the two
// a tab has. Main thread only.
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "model/WindowItem.h"
#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor {

class BrowserTabs;
class WindowPreviews;
struct LayoutInputSources;

class BrowserTabPictures {
 public:
  BrowserTabPictures(std::weak_ptr<BrowserTabs> tabs, WindowPreviews* previews)
      : tabs_(std::move(tabs)), previews_(previews) {}

  // The tab rows of a process and the kind of picture each has, for the
  // panel's layout.
  static void addTo(const std::shared_ptr<const BrowserTabPictures>& pictures, LayoutInputSources& sources);
  TabPreviewSource source(const BrowserBridgeResult& row) const;
  // The captured picture of a background tab (tabPreview images).
  QImage capturedImage(const BrowserBridgeSelection& selection) const;
  // The item whose thumbnail stands for an active tab (browserWindowPreview
  // images).
  std::optional<WindowItem> windowItem(const BrowserBridgeSelection& selection) const;

 private:
  std::optional<BrowserBridgeResult> row(const BrowserBridgeSelection& selection) const;

  std::weak_ptr<BrowserTabs> tabs_;
  WindowPreviews* previews_;
  struct Decoded {
    std::string jpeg;
    QImage image;
  };
  mutable std::unordered_map<BrowserBridgeSelection, Decoded> decoded_;
};

}  // namespace velkor
