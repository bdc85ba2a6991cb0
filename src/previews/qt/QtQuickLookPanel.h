#pragma once
// The large preview in Qt: a frameless, click-through, floating panel with
// the glass background (corner radius 18), the image scaled to fit and a
// white one-line label under it.
#include <functional>
#include <memory>

#include "panel/qt/PanelWindow.h"
#include "platform/Screens.h"
#include "previews/QuickLook.h"

namespace velkor {

class QtQuickLookPanel final : public QuickLookView {
 public:
  // `space` gives the map of global frames onto the window server.
  QtQuickLookPanel(std::function<ScreenSpace()> space, std::function<bool()> reduceTransparency);
  ~QtQuickLookPanel() override;

  void show(const Rect& frame, const std::string& message) override;
  void hide() override;
  bool visible() const override;
  void setImage(PreviewImage image) override;
  void setMessage(const std::string& text) override;
  void restyle() override;

  // Inspection.
  PanelWindow* window() const { return window_.get(); }
  const std::string& message() const { return message_; }

 private:
  class Content;
  std::function<ScreenSpace()> space_;
  std::function<bool()> reduceTransparency_;
  std::unique_ptr<PanelWindow> window_;
  Content* content_ = nullptr;
  PreviewImage image_;
  std::string message_;
};

}  // namespace velkor
