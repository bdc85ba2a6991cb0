#pragma once
// The sidebar panel on the X display: a borderless window that stays above
// others and never takes the keyboard focus, with the header, the scrolling
// rows (image, title, subtitle, close button), the row menus and the hover.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "sidebar/SidebarController.h"

class QLabel;
class QScrollArea;

namespace velkor {

class QtSidebarSurface final : public QWidget, public SidebarSurface {
 public:
  using IconSource = std::function<QImage(int32_t pid)>;
  QtSidebarSurface(SidebarGestures gestures, IconSource icons);
  ~QtSidebarSurface() override;

  void render(const SidebarScene& scene, const Screen& screen) override;
  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  std::optional<Rect> frame() const override;

  // Titles of the rows as drawn (tests).
  std::vector<std::string> drawnTitles() const { return titles_; }

  static SidebarSurfaceFactory factory(IconSource icons);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SidebarGestures gestures_;
  IconSource icons_;
  QLabel* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* holder_ = nullptr;
  QPointer<QWidget> document_;
  std::optional<Rect> frame_;
  std::vector<std::string> titles_;
};

}  // namespace velkor
