/*
 * Joins thumbnails and the large preview behind the one interface the switcher controller calls,
 * by forwarding to WindowPreviews and QuickLook. It also links the two, so that clearing
 * remembered previews reaches the panel. The large preview may be null; the thumbnails may not.
 */
#pragma once
// The controller's view of the previews: thumbnails and the large preview.
#include <memory>

#include "core/SwitcherNeighbours.h"
#include "previews/QuickLook.h"
#include "previews/WindowPreviews.h"

namespace velkor {

class SwitcherPreviewsPort final : public SwitcherPreviews {
 public:
  SwitcherPreviewsPort(std::shared_ptr<WindowPreviews> previews, std::shared_ptr<QuickLook> quickLook)
      : previews_(std::move(previews)), quickLook_(std::move(quickLook)) {
    // QuickLook owns WindowPreviews, which holds this callback; a strong pointer here would close
    // the circle and neither would be freed.
    std::weak_ptr<QuickLook> weak = quickLook_;
    previews_->onSavedPreviewsCleared = [weak](bool ageing) {
      if (auto q = weak.lock()) q->savedPreviewsCleared(ageing);
    };
  }

  void refreshPreviews() override { previews_->refreshPreviews(); }
  void updateQuickLook(bool force) override {
    if (quickLook_) quickLook_->updateQuickLook(force);
  }
  void resetSessionPreviews() override { previews_->resetSessionPreviews(); }
  void closeQuickLook() override {
    if (quickLook_) quickLook_->closeQuickLook();
  }
  void refreshQuickLookAppearance() override {
    if (quickLook_) quickLook_->refreshAppearance();
  }

  WindowPreviews& previews() { return *previews_; }
  QuickLook* quickLook() { return quickLook_.get(); }

 private:
  std::shared_ptr<WindowPreviews> previews_;
  std::shared_ptr<QuickLook> quickLook_;
};

}  // namespace velkor
