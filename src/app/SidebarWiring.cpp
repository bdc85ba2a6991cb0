/*
 * Connects the sidebar to the switcher, the tracking adapter and the activation code, in two
 * steps. makeSidebar creates it with the peers that need no switcher; attachSidebar then adds
 * ordering, activation and window actions, and gives the tracking adapter its callbacks into the
 * sidebar. The shared objects are captured weakly, so these links keep none of them alive, but the
 * tracking adapter is captured as a plain pointer and must outlive the sidebar's use of its peers.
 * A separate wrapper can report on the error stream what a surface shows.
 */
#include "app/SidebarWiring.h"

#include "activation/ActivationController.h"
#include "activation/WindowActions.h"
#include "foundation/ErrorLine.h"
#include "core/ApplicationRecency.h"
#include "core/Switcher.h"
#include "core/SwitcherTrackingAdapter.h"
#include "model/ApplicationOrder.h"

namespace velkor {
namespace {

// Wraps another surface and forwards every call to it, writing the row titles out when they are
// shown. The titles of the last render are kept, because orderFront brings no scene with it.
class AnnouncingSurface final : public SidebarSurface {
 public:
  explicit AnnouncingSurface(std::unique_ptr<SidebarSurface> inner) : inner_(std::move(inner)) {}
  void render(const SidebarScene& scene, const Screen& screen) override {
    titles_.clear();
    previews_.clear();
    for (const auto& row : scene.rows) {
      // The separator goes in only once there is text before it, so rows A and B give "A | B"; if
      // both have previews and B's is the last, the preview text is "A | B (last)".
      titles_ += (titles_.empty() ? "" : " | ") + row.title;
      if (row.preview) previews_ += (previews_.empty() ? "" : " | ") + row.title + (row.previewIsLast ? " (last)" : "");
    }
    inner_->render(scene, screen);
    // A render while hidden only stores the titles; orderFront announces them when the surface
    // comes up. The inner surface draws first, so the line follows the drawing.
    if (inner_->isVisible()) announce();
  }
  void orderFront() override {
    inner_->orderFront();
    announce();
  }
  void orderOut() override { inner_->orderOut(); }
  bool isVisible() const override { return inner_->isVisible(); }
  std::optional<Rect> frame() const override { return inner_->frame(); }

 private:
  void announce() {
    // Both lines go out in one write, and the previews line is left out when no row has a preview.
    writeErrorLine("Velkor sidebar: " + titles_ + "\n" +
                   (previews_.empty() ? "" : "Velkor sidebar previews: " + previews_ + "\n"));
  }
  std::unique_ptr<SidebarSurface> inner_;
  std::string titles_;
  std::string previews_;  // the rows that show an image, a last preview marked
};

}  // namespace

// Wraps the factory rather than a surface, so every surface the sidebar asks for gets an announcer
// of its own, with the gestures passed on to the inner one.
SidebarSurfaceFactory announcingSidebarSurfaces(SidebarSurfaceFactory inner) {
  return [inner = std::move(inner)](SidebarGestures gestures) -> std::unique_ptr<SidebarSurface> {
    return std::make_unique<AnnouncingSurface>(inner(std::move(gestures)));
  };
}

std::shared_ptr<Sidebar> makeSidebar(SidebarPlatform platform, const SidebarWiring& wiring, Executors executors,
                                     SidebarSurfaceFactory surfaces) {
  SidebarPeers peers;
  peers.switcherScreen = wiring.switcherScreen;
  peers.beep = wiring.beep;
  peers.previews = wiring.previews;
  peers.log = [](const std::string& line) { writeErrorLine(line + "\n"); };
  SwitcherTrackingAdapter* tracking = &wiring.tracking;
  peers.frontApp = [tracking]() -> RunningApplicationRef {
    // The tracker is looked up at each call because it may not be set yet; until it is, there is
    // no front application.
    auto recency = tracking->trackers().recency;
    return recency ? recency->sidebarFrontApp : nullptr;
  };
  peers.rememberedWindows = [tracking] { return tracking->rememberedWindows(); };
  peers.recentWindows = [tracking] { return tracking->recentWindows(); };
  return Sidebar::create(std::move(platform), std::move(peers), std::move(executors), std::move(surfaces));
}

void attachSidebar(Sidebar& sidebar, const std::shared_ptr<Switcher>& switcher, SwitcherTrackingAdapter& tracking,
                   std::weak_ptr<ActivationController> activation, std::weak_ptr<WindowActions> actions) {
  sidebar.attach(switcher);
  std::weak_ptr<Switcher> weak = switcher;
  SwitcherTrackingAdapter* port = &tracking;
  // A reference to the sidebar's own peers, so the assignments below take effect in the sidebar
  // that already exists.
  SidebarPeers& peers = sidebar.peers();
  peers.orderApplications = [weak, port](const std::vector<RunningApplicationRef>& apps,
                                         const RunningApplicationRef& front, const std::string& order) {
    auto s = weak.lock();
    std::vector<std::string> pinned = s ? s->settings().appFilters().pinned : std::vector<std::string>{};
    // Unlike the Open Windows hooks, the order comes from the caller and no dock preferences are
    // given.
    return orderedApplications(apps, front, order,
                               ApplicationOrderInputs{std::move(pinned), port->recent(), nullptr, {}});
  };
  peers.activate = [activation](const WindowItem& item) {
    if (auto a = activation.lock()) a->activate(item, true, nullptr, nullptr, true);
  };
  peers.close = [actions](const WindowItem& item) {
    if (auto a = actions.lock()) a->closeSelection(item);
  };
  peers.windowAction = [actions](WindowAction action, const WindowItem& item) {
    if (auto a = actions.lock()) a->performWindowAction(action, item);
  };
  // Needs a sidebar owned by a shared_ptr, as Sidebar::create returns; otherwise this pointer is
  // empty and the hooks below do nothing. It is weak so that the tracking adapter, which receives
  // the hooks, does not keep the sidebar alive.
  std::weak_ptr<Sidebar> side = sidebar.weak_from_this();
  SwitcherSidebarTracking hooks;
  hooks.enabled = [side] {
    auto s = side.lock();
    // The mode is read at each call, so switching the sidebar on or off takes effect without new
    // hooks; a sidebar that is gone counts as off.
    return s && s->mode() != SidebarMode::disabled;
  };
  hooks.reorderRows = [side] {
    if (auto s = side.lock()) s->reorderSidebarRows();
  };
  hooks.resetLastRefresh = [side] {
    if (auto s = side.lock()) s->sidebarLastRefresh = 0;
  };
  hooks.frontAppChanged = [side] {
    if (auto s = side.lock()) s->frontApplicationChanged();
  };
  // Handed over last, once the peers are filled in, so a callback from the tracking adapter finds
  // the sidebar fully connected.
  tracking.setSidebar(std::move(hooks));
}

}  // namespace velkor
