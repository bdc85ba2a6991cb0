#pragma once
// The sidebar panel on the X display: a borderless window that stays above
// others and never takes the keyboard focus, with the header, the scrolling
// rows (image, title, subtitle, close button), the row menus and the hover.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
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

  struct RowLook;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct KeptRow;
  RowLook lookOf(const SidebarWindowSnapshot& row, const SidebarScene& scene, int width, int height) const;
  QImage rowImage(const RowLook& look, const QImage& icon);

  SidebarGestures gestures_;
  IconSource icons_;
  QLabel* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* holder_ = nullptr;
  QPointer<QWidget> document_;
  QPointer<QLabel> none_;
  std::vector<KeptRow> rows_;  // as drawn, top to bottom
  std::map<qint64, QImage> scaledIcons_;
  std::optional<Rect> frame_;
  std::vector<std::string> titles_;
};

}  // namespace velkor
