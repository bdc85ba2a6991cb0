/*
 * Decides which picture stands for a browser tab and fetches it: the captured JPEG first, then the
 * thumbnail of the tab's window, else none. Lookups by selection go through row(), which searches
 * the browser's current tabs each time, so a selection that no longer matches gives an empty
 * result.
 */
#include "browser_tabs/qt/BrowserTabPictures.h"

#include <QByteArray>

#include "browser_tabs/BrowserTabs.h"
#include "panel/SwitcherLayoutInput.h"
#include "previews/WindowPreviews.h"

namespace velkor {

void BrowserTabPictures::addTo(const std::shared_ptr<const BrowserTabPictures>& pictures, LayoutInputSources& sources) {
  // The lookups stored in sources hold weak references, so they keep neither object alive and
  // answer with no rows or no picture afterwards.
  std::weak_ptr<BrowserTabs> tabs = pictures->tabs_;
  std::weak_ptr<const BrowserTabPictures> weak = pictures;
  sources.browserTabs = [tabs](int32_t pid) {
    auto t = tabs.lock();
    return t ? t->browserTabs(pid) : std::vector<BrowserBridgeResult>{};
  };
  sources.tabPreview = [weak](const BrowserBridgeResult& row) {
    auto p = weak.lock();
    return p ? p->source(row) : TabPreviewSource::none;
  };
}

TabPreviewSource BrowserTabPictures::source(const BrowserBridgeResult& row) const {
  auto tabs = tabs_.lock();
  if (!tabs) return TabPreviewSource::none;
  if (auto picture = tabs->backgroundTabPreview(row))
    return picture->source == BrowserCapturedPreview::Source::live ? TabPreviewSource::tabCapture
                                                                   : TabPreviewSource::recentCapture;
  // Only the thumbnail depends on the screen capture permission; a captured tab picture was
  // already returned above.
  if (previews_ && previews_->screenCaptureAllowed())
    if (auto item = tabs->browserWindowItem(row))
      if (auto shown = previews_->displayWindowPreview(*item, std::nullopt); shown && shown->image)
        return TabPreviewSource::windowThumbnail;
  return TabPreviewSource::none;
}

std::optional<BrowserBridgeResult> BrowserTabPictures::row(const BrowserBridgeSelection& selection) const {
  auto tabs = tabs_.lock();
  if (!tabs) return std::nullopt;
  for (auto& r : tabs->browserTabs(selection.browser.processID))
    if (r.selection == selection) return r;
  return std::nullopt;
}

QImage BrowserTabPictures::capturedImage(const BrowserBridgeSelection& selection) const {
  auto tabs = tabs_.lock();
  auto found = row(selection);
  auto picture = tabs && found ? tabs->backgroundTabPreview(*found) : std::nullopt;
  if (!picture) {
    decoded_.erase(selection);
    return {};
  }
  auto& entry = decoded_[selection];
  // Equal bytes reuse the decoded image. A null image, as after a failed decode, is tried again on
  // the next call.
  if (entry.image.isNull() || entry.jpeg != picture->image.jpeg) {
    // Moved before decoding because fromRawData copies nothing: the bytes must stay in place while
    // fromData reads them.
    entry.jpeg = std::move(picture->image.jpeg);
    entry.image =
        QImage::fromData(QByteArray::fromRawData(entry.jpeg.data(), static_cast<qsizetype>(entry.jpeg.size())), "JPEG");
  }
  // Pictures of tabs that lost theirs go with the cache's own limit.
  if (decoded_.size() > BrowserTabs::previewCache)
    std::erase_if(decoded_, [&](const auto& item) {
      // Only entries without a current picture go, so the map can stay above the limit while its
      // tabs still have theirs.
      auto r = row(item.first);
      return !r || !tabs->backgroundTabPreview(*r);
    });
  return entry.image;
}

std::optional<WindowItem> BrowserTabPictures::windowItem(const BrowserBridgeSelection& selection) const {
  auto tabs = tabs_.lock();
  auto found = row(selection);
  if (!tabs || !found || !previews_ || !previews_->screenCaptureAllowed()) return std::nullopt;
  return tabs->browserWindowItem(*found);
}

}  // namespace velkor
