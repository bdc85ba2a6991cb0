#pragma once
// The panel side of the sidebar: the rows handed over, their order, where the
// panel shows (one display, or every display with a mirror each) and the row
// menus' state. Drawing is left to a SidebarSurface per display, so the same
// controller runs over the Qt panel and over a recording one in tests. Main
// thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Screens.h"
#include "sidebar/SidebarRows.h"

namespace velkor {

// What one panel shows; the surface draws it.
struct SidebarScene {
  std::vector<SidebarWindowSnapshot> rows;
  int unknownCount = 0;
  SidebarEdge edge = SidebarEdge::left;
  bool largePreviews = false;
  double preferredWidth = SidebarPresentation::defaultWidth;
  bool closable = false;
  bool windowActions = false;
  ScreenSpace space;  // where the screen's frames lie on the window server
};

// The user's gestures on a surface, by row id.
struct SidebarGestures {
  std::function<void(const std::string&)> click;
  std::function<void(const std::string&)> close;
  std::function<void(const std::string&, WindowAction)> menuAction;
  std::function<void()> menuOpened;
  std::function<void()> menuClosed;
};

// One borderless panel that never takes focus.
class SidebarSurface {
 public:
  virtual ~SidebarSurface() = default;
  // Draws the scene on the screen (placed by the scene's edge); does not show it.
  virtual void render(const SidebarScene& scene, const Screen& screen) = 0;
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  // Bottom-left, y-up; none while not visible.
  virtual std::optional<Rect> frame() const = 0;
};

using SidebarSurfaceFactory = std::function<std::unique_ptr<SidebarSurface>(SidebarGestures)>;

class SidebarController {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // `post` runs work on the main loop's next turn.
  SidebarController(const Screens& screens, SidebarSurfaceFactory factory, Post post,
                    std::function<void(const std::string&)> onActivate);
  ~SidebarController();

  std::function<void(const std::string&)> onClose;
  std::function<void(const std::string&, WindowAction)> onAction;
  std::function<void()> onContextMenuClosed;

  // The order maps the rows' ids as given to the ids in the order to show;
  // the rows are drawn once, in that order.
  using Order = std::function<std::vector<std::string>(const std::vector<std::string>& sourceOrder)>;
  void update(const std::vector<SidebarWindowSnapshot>& rows, int unknownCount, const Order& order = {});
  bool reorder(const std::vector<std::string>& ids);
  std::vector<std::string> orderedIDs() const;
  const std::vector<std::string>& sourceOrder() const { return sourceOrder_; }
  const std::vector<SidebarWindowSnapshot>& snapshots() const { return snapshots_; }
  int unknownCount() const { return unknownCount_; }

  bool showOnAllDisplays(const std::optional<Screen>& primary, SidebarEdge edge, bool filterByDisplay);
  void show(const std::optional<Screen>& screen, SidebarEdge edge);
  void hide();
  bool isVisible() const;
  std::optional<Rect> frame() const;
  std::optional<Screen> displayedScreen() const;
  bool isDisplayed(const Screen& screen) const;
  bool contextMenuTracking() const;
  bool showsAllDisplays() const { return showsAllDisplays_; }
  void setWindowActionsEnabled(bool enabled);
  void setLargePreviews(bool large);
  bool largePreviews() const { return largePreviews_; }
  void setPreferredWidth(double width);
  double preferredWidth() const { return preferredWidth_; }
  void clearPreviews();
  void activate(const std::string& id);
  void close(const std::string& id);
  void contextAction(const std::string& id, WindowAction action);
  SidebarSurface* surface() const { return surface_.get(); }

 private:
  SidebarController(const Screens& screens, SidebarSurfaceFactory factory, Post post,
                    std::function<void(const std::string&)> onActivate, SidebarController* primary);
  void applyPresentation();
  void deferredRender();
  void render(const std::optional<Screen>& screen);
  bool showSingle(const std::optional<Screen>& screen, SidebarEdge edge);
  void removeMirrors();
  void menuDidClose();
  void catchUpAfterMenu();
  std::optional<Screen> ownScreen() const;
  // One reading of the displays per operation (each costs the server round trips).
  std::vector<Screen> allScreens() const;
  struct ScreenScope {
    explicit ScreenScope(const SidebarController& controller);
    ~ScreenScope();
    const SidebarController& controller;
    bool owner = false;
  };
  bool presents(const std::string& id) const;

  const Screens& screens_;
  SidebarSurfaceFactory factory_;
  Post post_;
  std::function<void(const std::string&)> onActivate_;
  SidebarController* primary_ = nullptr;
  std::unique_ptr<SidebarSurface> surface_;
  bool ownContextMenuTracking_ = false;
  bool windowActionsEnabled_ = false;
  bool menuNeedsRefresh_ = false;
  std::vector<SidebarWindowSnapshot> snapshots_;
  std::vector<SidebarWindowSnapshot> sourceSnapshots_;
  std::vector<std::string> sourceOrder_;
  int unknownCount_ = 0;
  int sourceUnknownCount_ = 0;
  std::map<uint32_t, std::unique_ptr<SidebarController>> mirrors_;
  bool partitionByDisplay_ = false;
  bool showsAllDisplays_ = false;
  std::optional<uint32_t> screenNumber_;
  SidebarEdge edge_ = SidebarEdge::left;
  bool largePreviews_ = false;
  double preferredWidth_ = SidebarPresentation::defaultWidth;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  mutable std::optional<std::vector<Screen>> screenCache_;
};

}  // namespace velkor
