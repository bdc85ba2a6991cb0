#pragma once
// The borderless buttons laid over rows, tiles and search results. They carry
// what the click handlers check: the row and the session that drew them.
#include <QAbstractButton>
#include <optional>
#include <string>

#include "core/BrowserSearchResults.h"
#include "foundation/Uuid.h"
#include "model/WindowItem.h"
#include "panel/PanelScene.h"

class QMenu;

namespace velkor {

class PanelInteraction;

class PanelButton : public QAbstractButton {
  Q_OBJECT
 public:
  PanelButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent = nullptr);
  const ButtonSpec& spec() const { return spec_; }
  // What a button reused by a later render stands for now: its row and the
  // session that drew it.
  virtual void rebind(ButtonSpec spec);
  // The action key of a thumbnail's hover button; its click is reported as
  // that action instead of as a click on the ButtonSpec's row.
  std::optional<std::string> identifier;
  void setTitleStyle(const TextStyle& style, const QColor& color, const QColor& background, double radius);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ButtonSpec spec_;
  PanelInteraction* interaction_;
  TextStyle style_;
  QColor color_;
  QColor background_{0, 0, 0, 0};
  double radius_ = 0;
};

class SwitcherTargetButton : public PanelButton {
  Q_OBJECT
 public:
  SwitcherTargetButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent = nullptr);
  void rebind(ButtonSpec spec) override;
  std::optional<WindowItem> boundItem;
  std::optional<Uuid> boundSession;
};

class SwitcherSearchButton : public PanelButton {
  Q_OBJECT
 public:
  SwitcherSearchButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent = nullptr);
  void rebind(ButtonSpec spec) override;
  std::optional<SwitcherSearchResult> result;
  std::optional<Uuid> searchSession;
  std::optional<WindowItem> boundWindow;
};

}  // namespace velkor
