#pragma once
// The panel's images: application icons and window thumbnails. An icon comes
// from the application's desktop entry (Icon= through the icon theme), else
// from its windows (_NET_WM_ICON), else it is a neutral generic icon; it is read
// once per application on a pool thread and kept (applications whose icons
// have the same pixels share one image). Thumbnails are the
// previews' images, wrapped once per capture. Main thread only, except the
// loading jobs.
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "foundation/Executor.h"
#include "foundation/MainLoop.h"
#include "foundation/Subscribers.h"
#include "panel/qt/PanelImageSource.h"
#include "platform/Workspace.h"
#include "previews/PreviewIdentity.h"

namespace velkor {

class BrowserTabPictures;
class DesktopEntryIndex;
class Switcher;
class WindowPreviews;
class X11WindowIcons;

struct PanelImagesDeps {
  Workspace& workspace;
  MainLoop& mainLoop;
  Executor& background;
  // Either may be null (the simulated desktop has neither).
  std::shared_ptr<const X11WindowIcons> windowIcons;
  std::shared_ptr<const DesktopEntryIndex> entries;
};

class PanelImages final : public PanelImageSource {
 public:
  static constexpr int iconPixels = 128;

  explicit PanelImages(PanelImagesDeps deps);
  ~PanelImages() override;

  void attach(std::weak_ptr<Switcher> switcher, std::shared_ptr<WindowPreviews> previews) {
    switcher_ = std::move(switcher);
    previews_ = std::move(previews);
  }
  // The pictures of browser tabs (may stay null: tab tiles show icons).
  std::shared_ptr<const BrowserTabPictures> tabPictures;
  // Told on the main thread when an icon arrived (the panel repaints).
  Subscribers<> onImagesChanged;

  QImage image(const ImageRef& ref, QSize size) const override;

  // The icon of the application with this process, loading it when it is not
  // known yet (null until it has arrived).
  QImage applicationIcon(int32_t pid) const;
  // The image as the panel draws it (a view on the capture, not a copy).
  static QImage wrap(const PreviewImage& image);
  static QImage genericIcon();
  // Loads synchronously (benchmarks and tests): the icon of the application
  // with these windows and this desktop-entry id.
  QImage loadIcon(int32_t pid, const std::optional<std::string>& bundleIdentifier) const;
  size_t cachedIcons() const { return icons_.size(); }
  // The desktop's icon theme changed (empty: none named any more): icons found
  // through the theme, and those standing in for a theme icon the theme
  // lacked, are looked up again; the other windows' own icons stay. The panel
  // redraws.
  void changeIconTheme(const std::string& name);
  // Drops the icons of applications that no longer run (an application's
  // termination calls it).
  void forgetClosedApplications();
  // The thumbnails as drawn are copies of the captures (the painter wants
  // premultiplied pixels): between sessions they go, or every remembered
  // preview is held twice. The next session makes those it draws again.
  void letGoOfThumbnails();
  size_t drawnThumbnails() const { return wrapped_.size(); }

 private:
  // Where an icon came from: themed ones follow the theme, and so do those
  // standing in for a theme icon the theme lacked (a window's own, or the
  // generic one).
  enum class IconOrigin { theme, file, window, windowForTheme, generic };
  struct CachedIcon {
    QImage image;
    IconOrigin origin = IconOrigin::generic;
  };
  CachedIcon findIcon(int32_t pid, const std::optional<std::string>& bundleIdentifier) const;
  std::string keyFor(int32_t pid, std::optional<std::string>* bundleIdentifier) const;
  static std::optional<std::string> keyOf(const RunningApplication& app);
  // The image of a kept icon with the same pixels, else `image`: applications
  // without an icon of their own all show the window manager's placeholder,
  // and one image means one drawn-size copy too.
  QImage sharedPixels(const QImage& image) const;
  QImage thumbnail(const WindowItem& item) const;
  // The icon at the size it is drawn, scaled once: scaling it at every paint
  // cost more than the rest of the panel's paint.
  QImage iconAt(const QImage& icon, QSize size) const;

  PanelImagesDeps deps_;
  std::weak_ptr<Switcher> switcher_;
  std::shared_ptr<WindowPreviews> previews_;
  mutable std::map<std::string, CachedIcon> icons_;
  mutable std::set<std::string> loading_;
  // By the icon image's cache key and the drawn size.
  mutable std::map<std::tuple<qint64, int, int>, QImage> scaledIcons_;
  // Bumped by a theme change: loads started before it are not kept.
  uint64_t themeGeneration_ = 0;
  mutable std::map<const CapturedImage*, std::pair<std::weak_ptr<const CapturedImage>, QImage>> wrapped_;
  WorkspaceSubscription terminations_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkor
