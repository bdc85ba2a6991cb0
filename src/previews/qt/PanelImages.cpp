/*
 * Supplies the panel with QImages for application icons, window thumbnails and browser tab
 * pictures. Requests enter through image(). An icon not yet known gives a null image at once, is
 * searched for on the background executor, and is stored by a job posted back to the main loop,
 * which then notifies onImagesChanged. Thumbnails are converted from the capture during the call
 * and kept for as long as that capture is the one shown. The maps belong to the main thread; a
 * load touches them only in its main-loop half, after checking alive_ and the theme generation.
 */
#include "previews/qt/PanelImages.h"

#include "browser_tabs/qt/BrowserTabPictures.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <mutex>

#include "core/Switcher.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11WindowIcons.h"
#include "previews/WindowPreviews.h"

namespace velkor {

namespace {

QImage fromCapture(const CapturedImage& image) {
  // The product is taken in size_t so it cannot wrap in 32 bits: a 360 by 300 capture needs 432000
  // bytes. A shorter buffer gives a null image, since QImage would read past its end.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < size_t{image.width} * image.height * 4) return {};
  // Straight alpha in; the painter wants premultiplied pixels.
  QImage straight(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                  static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  // `straight` only borrows the capture's bytes. Converting to another format allocates new
  // pixels, so the result may outlive the capture.
  return straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The theme loader keeps one shared cache: one lookup (or theme change) at a
// time.
std::mutex& themeLookupMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

PanelImages::PanelImages(PanelImagesDeps deps) : deps_(std::move(deps)) {
  terminations_ = deps_.workspace.subscribe(WorkspaceNotification::didTerminateApplication,
                                            [this](const WorkspaceEvent&) { forgetClosedApplications(); });
}

// The subscription holds a bare `this`, so it must end here. The main-loop half of a load tests
// alive_ first, so an icon arriving after destruction is dropped.
PanelImages::~PanelImages() {
  *alive_ = false;
  deps_.workspace.unsubscribe(terminations_);
}

void PanelImages::forgetClosedApplications() {
  // These keys must be spelled exactly as keyFor() spells them, or icons of running applications
  // would be erased. Processes with the same id and executable share a key, so their icon stays
  // until the last of them ends.
  std::set<std::string> running;
  for (const auto& app : deps_.workspace.runningApplications()) {
    if (!app) continue;
    if (auto key = keyOf(*app))
      running.insert(*key);
    else
      running.insert("pid:" + std::to_string(app->processIdentifier()));
  }
  std::erase_if(icons_, [&](const auto& entry) { return !running.contains(entry.first); });
  // Scaled copies are keyed by image, not by application, so those of the erased icons cannot be
  // picked out. The next draws make the needed ones again.
  scaledIcons_.clear();
}

QImage PanelImages::genericIcon() {
  // Built once, on whichever thread asks first; the language guards that initialization. Every
  // caller gets the same pixels and cache key, so the generic icon also needs just one scaled copy
  // for each size. At 128 pixels the body runs from 12 to 116, and the window outline from (34,
  // 40) to (94, 92).
  static const QImage icon = [] {
    QImage image(iconPixels, iconPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF body(12, 12, iconPixels - 24, iconPixels - 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 156));
    p.drawRoundedRect(body, 22, 22);
    // A window outline with its title bar: "some application".
    const QRectF window = body.adjusted(22, 28, -22, -24);
    p.setBrush(QColor(236, 236, 240));
    p.drawRoundedRect(window, 6, 6);
    p.setBrush(QColor(110, 110, 118));
    p.drawRoundedRect(QRectF(window.left(), window.top(), window.width(), 14), 6, 6);
    return image;
  }();
  return icon;
}

std::optional<std::string> PanelImages::keyOf(const RunningApplication& app) {
  // One icon per application: by its id and executable, as the recency list
  // knows applications; a process without either by its number.
  auto bundle = app.bundleIdentifier();
  auto exe = app.executablePath();
  // The line break keeps the two parts apart and is there even when one is absent: an executable
  // without an id gives a key that starts with the break.
  if (bundle || exe) return bundle.value_or("") + "\n" + exe.value_or("");
  return std::nullopt;
}

// The identifier is written only when the process is found. For an unlisted process it stays
// empty, so findIcon() skips the desktop entry and asks the windows alone.
std::string PanelImages::keyFor(int32_t pid, std::optional<std::string>* bundleIdentifier) const {
  for (const auto& app : deps_.workspace.runningApplications()) {
    if (!app || app->processIdentifier() != pid) continue;
    *bundleIdentifier = app->bundleIdentifier();
    if (auto key = keyOf(*app)) return *key;
    break;
  }
  return "pid:" + std::to_string(pid);
}

// Goes round the cache, and unlike applicationIcon() gives a null image instead of the generic
// icon when nothing is found.
QImage PanelImages::loadIcon(int32_t pid, const std::optional<std::string>& bundleIdentifier) const {
  return findIcon(pid, bundleIdentifier).image;
}

PanelImages::CachedIcon PanelImages::findIcon(int32_t pid, const std::optional<std::string>& bundleIdentifier) const {
  // The desktop entry's icon first: window managers (openbox among them) put
  // their own placeholder into _NET_WM_ICON of every window that has none,
  // which would otherwise hide every themed icon.
  bool themeLacked = false;
  if (deps_.entries && bundleIdentifier) {
    if (auto entry = deps_.entries->byId(*bundleIdentifier); entry && entry->icon) {
      const QString name = QString::fromStdString(*entry->icon);
      QImage image;
      // An icon value starting with a slash is a path and is read directly; any other value is a
      // theme name and needs the lock.
      const bool file = name.startsWith('/');
      if (file) {
        image = QImage(name);
      } else {
        std::lock_guard lock(themeLookupMutex());
        image = QIcon::fromTheme(name).pixmap(iconPixels, iconPixels).toImage();
      }
      if (!image.isNull())
        return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                file ? IconOrigin::file : IconOrigin::theme};
      // Only a failed theme name counts. A file that could not be read would fail under another
      // theme too, so the window icon that replaces it need not be looked up again.
      themeLacked = !file;
    }
  }
  if (deps_.windowIcons)
    if (auto icon = deps_.windowIcons->iconOfProcess(pid, iconPixels)) {
      QImage image = fromCapture(*icon);
      // Another theme may have the entry's icon: this one is looked up again then.
      if (!image.isNull()) return {image, themeLacked ? IconOrigin::windowForTheme : IconOrigin::window};
    }
  return {};
}

void PanelImages::changeIconTheme(const std::string& name) {
  {
    std::lock_guard lock(themeLookupMutex());
    // Empty: Qt's own choice again.
    QIcon::setThemeName(QString::fromStdString(name));
  }
  // A load started under generation 0 returns to find 1 and is dropped. It also leaves loading_
  // alone, because the key there may by then belong to a newer load.
  ++themeGeneration_;
  std::erase_if(icons_, [](const auto& entry) {
    const IconOrigin origin = entry.second.origin;
    return origin == IconOrigin::theme || origin == IconOrigin::windowForTheme || origin == IconOrigin::generic;
  });
  scaledIcons_.clear();
  // Loads under way looked in the old theme: they are asked again.
  loading_.clear();
  onImagesChanged();
}

QImage PanelImages::applicationIcon(int32_t pid) const {
  std::optional<std::string> bundle;
  const std::string key = keyFor(pid, &bundle);
  if (auto found = icons_.find(key); found != icons_.end()) return found->second.image;
  // One load per key: the panel may ask at every paint while the first search is still running.
  if (loading_.contains(key)) return {};
  loading_.insert(key);
  std::weak_ptr<bool> alive = alive_;
  auto* self = const_cast<PanelImages*>(this);
  deps_.background.post([self, alive, key, pid, bundle, generation = themeGeneration_] {
    {
      auto live = alive.lock();
      if (!live || !*live) return;
    }
    CachedIcon icon = self->findIcon(pid, bundle);
    // A failed search is kept as the generic icon, so it is not repeated at each draw. Its origin
    // lets a theme change try again.
    if (icon.image.isNull()) icon = {genericIcon(), IconOrigin::generic};
    self->deps_.mainLoop.post([self, alive, key, icon, generation] {
      auto live = alive.lock();
      if (!live || !*live) return;
      // Found in a theme that has since been replaced: the next draw asks again.
      if (generation != self->themeGeneration_) return;
      self->loading_.erase(key);
      self->icons_[key] = {self->sharedPixels(icon.image), icon.origin};
      self->onImagesChanged();
    });
  });
  return {};
}

QImage PanelImages::sharedPixels(const QImage& image) const {
  // The size test is cheap and spares most pixel comparisons. Returning the kept image also hands
  // on its cache key, which is what lets iconAt() share scaled copies.
  for (const auto& [key, cached] : icons_)
    if (cached.image.size() == image.size() && cached.image == image) return cached.image;
  return image;
}

QImage PanelImages::wrap(const PreviewImage& image) {
  if (!image) return {};
  return fromCapture(*image);
}

void PanelImages::letGoOfThumbnails() { decltype(wrapped_)().swap(wrapped_); }

QImage PanelImages::thumbnail(const WindowItem& item) const {
  if (!previews_) return {};
  auto shown = previews_->displayWindowPreview(item, std::nullopt);
  if (!shown || !shown->image) return {};
  const CapturedImage* raw = shown->image.get();
  // The address alone proves nothing, as a later capture could be given the address of a freed
  // one. The weak pointer must still lead to the very image shown; it does not keep the capture
  // alive.
  if (auto found = wrapped_.find(raw); found != wrapped_.end() && found->second.first.lock() == shown->image)
    return found->second.second;
  // A miss means an image not converted before, so this is a fitting time to drop copies whose
  // captures are gone.
  std::erase_if(wrapped_, [](const auto& item) { return item.second.first.expired(); });
  QImage wrapped = wrap(shown->image);
  wrapped_[raw] = {shown->image, wrapped};
  return wrapped;
}

QImage PanelImages::iconAt(const QImage& icon, QSize size) const {
  // Compares with the size the icon would have after fitting: 128 by 128 in a 40 by 64 box becomes
  // 40 by 40 and is scaled, while in a 128 by 200 box it is returned as it is.
  if (icon.isNull() || size.isEmpty() || icon.size() == icon.size().scaled(size, Qt::KeepAspectRatio)) return icon;
  const std::tuple<qint64, int, int> key{icon.cacheKey(), size.width(), size.height()};
  if (auto found = scaledIcons_.find(key); found != scaledIcons_.end()) return found->second;
  // Icons replaced since leave entries nobody asks for: a bound keeps them few.
  if (scaledIcons_.size() >= 256) scaledIcons_.clear();
  return scaledIcons_[key] = icon.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage PanelImages::image(const ImageRef& ref, QSize size) const {
  switch (ref.kind) {
    case ImageKind::appIcon: return iconAt(applicationIcon(ref.pid), size);
    case ImageKind::windowThumbnail: {
      auto s = switcher_.lock();
      // An index outside the session's present rows, or a session owner that is gone, gives a null
      // image instead of a read past the list.
      if (!s || ref.itemIndex < 0 || ref.itemIndex >= static_cast<int>(s->session().items.size())) return {};
      return thumbnail(s->session().items[static_cast<size_t>(ref.itemIndex)]);
    }
    case ImageKind::tabPreview: return tabPictures && ref.tab ? tabPictures->capturedImage(*ref.tab) : QImage();
    // The tab is turned into a window row and takes the same path as ordinary thumbnails, sharing
    // their converted copies.
    case ImageKind::browserWindowPreview: {
      auto item = tabPictures && ref.tab ? tabPictures->windowItem(*ref.tab) : std::nullopt;
      return item ? thumbnail(*item) : QImage();
    }
    default: return {};
  }
}

}  // namespace velkor
