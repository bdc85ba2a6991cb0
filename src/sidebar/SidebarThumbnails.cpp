// The sidebar's thumbnails: one capture pass at a time over the listed windows.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "previews/PreviewMatcher.h"
#include "previews/WindowPreviews.h"
#include "sidebar/Sidebar.h"

namespace velkor {

// State of one capture pass, held by shared_ptr and handed back and forth between the main thread
// and the background executor. Main-thread and background steps alternate, each posted by the one
// before, so the fields need no lock. rows, handles and unknownCount are the listing that started
// the pass, kept so that captureNext can redraw the same rows with their new images. next is the
// index in batch of the window to capture next.
struct Sidebar::CapturePass {
  std::vector<std::pair<std::string, WindowItem>> batch;
  uint64_t generation = 0;
  std::map<std::string, WindowItem> handles;
  std::vector<SidebarWindowSnapshot> rows;
  int unknownCount = 0;
  std::vector<PreviewCaptureWindow> windows;
  size_t next = 0;
};

// --- Thumbnails

bool Sidebar::thumbnailsAllowed() const {
  // The null check on previews comes first because the later terms dereference it. passCurrent
  // asks again at each step, so turning thumbnails off also ends a pass already running.
  return peers_.previews && flag("sidebarPreviews") && peers_.previews->windowThumbnailsEnabled() &&
         peers_.previews->screenCaptureAllowed();
}

bool Sidebar::processCurrent(const WindowItem& item) const {
  if (!item.app) return false;
  // With a recorded identity the process must still match it; without one, a valid pid that has
  // not terminated is the best evidence available.
  if (item.processIdentity)
    return applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace);
  return item.app->processIdentifier() >= 1 && !item.app->isTerminated();
}

// Works on copies of the rows, so the caller's rows stay undecorated and can be decorated again
// when the pass has filled the cache.
std::vector<SidebarWindowSnapshot> Sidebar::decorated(const std::vector<SidebarWindowSnapshot>& rows,
                                                      const std::map<std::string, WindowItem>& handles) const {
  std::vector<SidebarWindowSnapshot> out;
  for (const auto& row : rows) {
    SidebarWindowSnapshot copy = row;
    auto handle = handles.find(row.id);
    if (handle != handles.end()) {
      const WindowItem& item = handle->second;
      if (auto cached = sidebarPreviewCache.find(PreviewIdentity::of(item)); cached != sidebarPreviewCache.end()) {
        const CachedPreview& entry = cached->second;
        bool accepted = false;
        // A cached image counts only for the same application object and when both sides agree on
        // identity: both have none, or both have equal ones that are still current. An identity on
        // one side only is a mismatch.
        if (entry.app == item.app) {
          if (!entry.identity && !item.processIdentity)
            accepted = item.app->processIdentifier() >= 1 && !item.app->isTerminated();
          else if (entry.identity && item.processIdentity && *entry.identity == *item.processIdentity)
            accepted =
                applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace);
        }
        if (accepted) copy.preview = entry.image;
      }
      // A minimized window or a hidden application has no fresh capture, so its last remembered
      // image replaces the cached one, and previewIsLast marks it as such.
      if ((item.minimized == std::optional<bool>(true) || item.app->isHidden()) && peers_.previews) {
        if (auto shown = peers_.previews->displayWindowPreview(item, true); shown && shown->lastAvailable) {
          copy.preview = shown->image;
          copy.previewIsLast = true;
        }
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// Publishes the rows at once with the images already cached, then starts a pass that captures one
// batch and publishes again. Runs on the main thread only, where the cache and the cursor are
// used.
void Sidebar::updateSidebarSnapshots(std::vector<SidebarWindowSnapshot> rows, std::map<std::string, WindowItem> handles,
                                     uint64_t generation, int unknownCount) {
  if (!onMainThread("update")) return;
  ++publications_;
  if (!thumbnailsAllowed()) {
    sidebarPreviewCache.clear();
    controller_->update(rows, unknownCount, orderOfRows());
    return;
  }
  std::vector<std::pair<std::string, WindowItem>> targets;
  size_t windows = 0;
  std::unordered_set<uint32_t> unseen;
  for (const auto& row : rows) {
    auto handle = handles.find(row.id);
    if (handle == handles.end()) continue;
    const WindowItem& item = handle->second;
    if (!item.representsWindow()) continue;
    // Counted before the checks below, so minimized and hidden windows are included in the number
    // passed to listedWindows although they are not captured.
    ++windows;
    if (auto number = WindowPreviews::unseenWindow(item)) unseen.insert(*number);
    // An unknown minimized state is skipped just like a minimized one. Cold candidates are exempt
    // from this test.
    if (!item.coldCandidate && item.minimized != std::optional<bool>(false)) continue;
    if (item.app->isHidden() || !processCurrent(item)) continue;
    targets.emplace_back(row.id, item);
  }
  // The passes capture every listed window in turn: one remembered preview
  // for each, so a window minimized since keeps its last one.
  peers_.previews->listedWindows(WindowPreviews::Lister::sidebar, windows, std::move(unseen));
  std::unordered_set<PreviewIdentity, PreviewIdentityHash> wanted;
  for (const auto& [id, item] : targets) wanted.insert(PreviewIdentity::of(item));
  // Only windows that can be captured now keep a cache entry. A window just minimized loses its
  // entry here, and decorated then asks displayWindowPreview for its image.
  std::erase_if(sidebarPreviewCache, [&](const auto& entry) { return !wanted.contains(entry.first); });
  controller_->update(decorated(rows, handles), unknownCount, orderOfRows());
  if (!panelVisible() || targets.empty()) return;

  const size_t count = targets.size();
  // The cursor carries over between passes so that a long list is covered in turns. With 5
  // targets, a batch of 2 and the cursor at 4, the pass takes targets 4 and 0 and leaves the
  // cursor at 1. The modulo also brings the cursor back into range when the list has shrunk.
  const size_t start = sidebarPreviewCursor % count;
  const size_t size = std::min(count, captureBatch);
  auto pass = std::make_shared<CapturePass>();
  std::vector<std::string> ids;
  for (size_t k = 0; k < size; ++k) {
    pass->batch.push_back(targets[(start + k) % count]);
    ids.push_back(pass->batch.back().second.title);
  }
  captureBatches_.push_back(std::move(ids));
  sidebarPreviewCursor = (start + size) % count;
  pass->generation = generation;
  // The moves must come after decorated has read rows and handles; the targets hold their own
  // copies of the items.
  pass->handles = std::move(handles);
  pass->rows = std::move(rows);
  pass->unknownCount = unknownCount;
  // Stays set until endPass, so each later way out of the pass on a living Sidebar has to go
  // through endPass.
  sidebarCaptureInProgress = true;
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  const WindowServer* server = &platform_.windowServer;
  // The window list is read once in the background and serves the whole batch. The weak pointer
  // lets the Sidebar go away in the meantime, and the pass then simply stops.
  executors_.userInitiated.post([weak, main, server, pass] {
    auto list = screenWindowSnapshot(*server);
    main->post([weak, pass, list = std::move(list)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (!list) {
        self->endPass();
        return;
      }
      pass->windows = std::move(*list);
      self->captureNext(pass);
    });
  });
}

// A newer generation, a hidden panel or withdrawn permission makes the pass stale.
bool Sidebar::passCurrent(const CapturePass& pass) const {
  return pass.generation == sidebarGeneration && interaction.visible && panelVisible() && thumbnailsAllowed();
}

// Takes one window per call and is called again from the main-thread reply, so captures never
// overlap within a pass.
void Sidebar::captureNext(const std::shared_ptr<CapturePass>& pass) {
  if (pass->next >= pass->batch.size()) {
    if (pass->generation == sidebarGeneration && interaction.visible && panelVisible()) {
      // Rows are not replaced under an open context menu; the pending flag asks for a refresh
      // later instead.
      if (controller_->contextMenuTracking()) {
        sidebarRefreshPending = true;
      } else {
        controller_->update(decorated(pass->rows, pass->handles), pass->unknownCount, orderOfRows());
      }
    }
    endPass();
    return;
  }
  const auto target = pass->batch[pass->next++];
  const WindowItem& item = target.second;
  // A process that is gone ends the whole pass, not just this window's turn.
  if (!passCurrent(*pass) || !processCurrent(item)) {
    endPass();
    return;
  }
  const bool large = flag("sidebarLargePreviews");
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  std::shared_ptr<WindowPreviews> previews = peers_.previews;
  executors_.userInitiated.post([weak, main, pass, item, previews, large] {
    const PreviewDesktop& desktop = previews->desktop();
    std::vector<PreviewCaptureWindow> candidates;
    for (const auto& w : pass->windows)
      if (w.pid == item.pid()) candidates.push_back(w);
    std::optional<PreviewCaptureWindow> window;
    // A cold candidate is matched without a list of accessibility windows, first directly and then
    // by identity.
    if (item.coldCandidate) {
      window = matchedPreviewWindow(item, std::nullopt, candidates);
      if (!window) window = matchedPreviewByIdentity(desktop, item, candidates);
    } else {
      // The second accessibility read, with true as its last argument, happens only when both
      // earlier matches failed and the first read returned something.
      auto first = accessiblePreviewWindows(desktop.accessibility, item.pid(), false);
      window = matchedPreviewWindow(item, first, candidates);
      if (!window) window = matchedPreviewByIdentity(desktop, item, candidates);
      if (!window && first)
        window =
            matchedPreviewWindow(item, accessiblePreviewWindows(desktop.accessibility, item.pid(), true), candidates);
    }
    PreviewImage image;
    if (window && window->windowID && window->frame && std::isfinite(window->frame->size.width) &&
        std::isfinite(window->frame->size.height) && window->frame->size.width > 0 && window->frame->size.height > 0) {
      auto size = large ? PreviewPixelSize::fit(window->frame->size, 280, 190)
                        : PreviewPixelSize::fit(window->frame->size, 180, 135);
      if (size) {
        auto captured = previews->capture().capture(*window->windowID, Size{double(size->width), double(size->height)});
        // A cold candidate is matched once more after the capture, and its image is dropped if the
        // match no longer holds.
        if (captured && (!item.coldCandidate || matchedPreviewByIdentity(desktop, item, {*window})))
          image = std::make_shared<const CapturedImage>(std::move(captured.value()));
      }
    }
    main->post([weak, pass, item, image] {
      auto self = weak.lock();
      if (!self) return;
      // The capture took time off the main thread, so the pass and the process are checked again
      // before anything is stored.
      if (!self->passCurrent(*pass) || !self->processCurrent(item)) {
        self->endPass();
        return;
      }
      const auto identity = PreviewIdentity::of(item);
      if (!image) {
        self->sidebarPreviewCache.erase(identity);
      } else {
        auto& cache = self->sidebarPreviewCache;
        // Room is made only for a new identity; replacing an existing entry does not grow the
        // cache.
        if (cache.size() >= previewCacheLimit && !cache.contains(identity)) cache.erase(cache.begin());
        cache[identity] = CachedPreview{item.app, item.processIdentity, image};
        self->peers_.previews->rememberWindowPreview(image, item);
      }
      self->captureNext(pass);
    });
  });
}

// Clears the progress flag before running a refresh that was put off during the pass. If a refresh
// is running or a context menu is open, the pending flag stays set for a later occasion; in
// disabled mode it is dropped.
void Sidebar::endPass() {
  sidebarCaptureInProgress = false;
  if (interaction.mode == SidebarMode::disabled) {
    sidebarRefreshPending = false;
  } else if (sidebarRefreshPending && !sidebarRefreshInProgress && !controller_->contextMenuTracking()) {
    sidebarRefreshPending = false;
    refreshSidebar();
  }
}

}  // namespace velkor
