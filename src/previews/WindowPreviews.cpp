/*
 * Captures thumbnails for the rows of an active switcher session, and remembers some of them for
 * windows that are minimized or hidden later. refreshPreviews starts a pass: a worker lists the
 * windows, nextRow sends one worker job per row and returns to the main thread between them, and
 * completePass publishes all images with one drawing. captureInProgress_ admits one pass at a
 * time; a request made meanwhile sets previewRefreshPending_, which finishPass acts on. Each way
 * out of a started pass has to reach finishPass, or no later pass could begin.
 */
#include "previews/WindowPreviews.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/Switcher.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "platform/ImageScaling.h"
#include "platform/PreferenceReaders.h"
#include "previews/PreviewTexts.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

// One capture pass: what it started with and what it learned so far. Touched
// by one step at a time (main thread, then one worker job, then main again).
struct WindowPreviews::Pass {
  // The session's ID, which passIsCurrent compares to notice that another session has begun.
  Uuid token;
  std::optional<int32_t> expanded;
  std::vector<WindowItem> targets;
  std::vector<PreviewCaptureWindow> windows;
  size_t next = 0;
  std::unordered_map<PreviewIdentity, PreviewImage, PreviewIdentityHash> images;
  // Window lists are read once per process and reused for its other rows. A process in unreadable
  // is not asked for a first list again in this pass, and reread limits the second, fuller reading
  // to one per process.
  std::unordered_map<int32_t, std::vector<AccessiblePreviewWindow>> windowLists;
  std::set<int32_t> unreadable;
  std::set<int32_t> reread;
  // The pass took every row it was for (no rotating batch), so rows the
  // session lists later belong in it too.
  bool whole = false;
};

std::shared_ptr<WindowPreviews> WindowPreviews::create(WindowPreviewsPlatform platform, Executors executors) {
  return std::make_shared<WindowPreviews>(Passkey{}, std::move(platform), std::move(executors));
}

WindowPreviews::WindowPreviews(Passkey, WindowPreviewsPlatform platform, Executors executors)
    : platform_(std::move(platform)), executors_(std::move(executors)) {}

WindowPreviews::~WindowPreviews() { stopPruneTimer(); }

bool WindowPreviews::windowThumbnailsEnabled() const {
  // A preference that yields no value counts as on.
  return readNumberAsBool(platform_.preferences.get(SettingsKey::previewsEnabled)).value_or(true);
}

bool WindowPreviews::savedPreviewsEnabled() const {
  return readNumberAsBool(platform_.preferences.get(SettingsKey::previewsKeepLast)).value_or(true);
}

void WindowPreviews::render() {
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  s->renderUnlessMenuOpen();
}

// --- Display

std::optional<DisplayedPreview> WindowPreviews::displayWindowPreview(const WindowItem& row,
                                                                     std::optional<bool> permission) const {
  const bool allowed = permission.value_or(previewsAllowed());
  if (!allowed) return std::nullopt;
  const bool hidden = row.app && row.app->isHidden();
  // An unknown minimized state is treated as not minimized here, so such a row gets its live
  // image. rememberWindowPreview is stricter and stores only rows known not to be minimized.
  if (!row.minimized.value_or(false) && !hidden) {
    const auto identity = PreviewIdentity::of(row);
    auto found = previews_.find(identity);
    if (found == previews_.end()) return std::nullopt;
    auto revision = revisions_.find(identity);
    return DisplayedPreview{found->second, false, revision == revisions_.end() ? 0 : revision->second};
  }
  if (!savedPreviewsEnabled()) return std::nullopt;
  auto key = savedPreviewKey(row);
  if (!key) return std::nullopt;
  // Looks into the entries directly, because find() prunes and this method is const. With the
  // default lifetime of 300, an image stamped 1000 is shown at 1299 and no longer at 1300.
  auto found = saved_.entries.find(*key);
  if (found == saved_.entries.end()) return std::nullopt;
  const double now = this->now(), t = found->second.time;
  // The entry counts only while a prune would keep it.
  if (!std::isfinite(now) || !(t <= now && now - t < saved_.lifetime)) return std::nullopt;
  return DisplayedPreview{found->second.image, true};
}

// --- Remembered previews

std::optional<SavedWindowPreviewKey> WindowPreviews::savedPreviewKey(const WindowItem& row) const {
  // Without a full key nothing is stored or shown: the process identity must still be current, and
  // a window number of 0 counts as none.
  if (!row.window || !row.processIdentity || !row.app) return std::nullopt;
  if (!applicationIdentityIsCurrent(platform_.desktop.kernel, *row.processIdentity, *row.app,
                                    platform_.desktop.workspace))
    return std::nullopt;
  if (!row.serverWindowID || *row.serverWindowID == 0) return std::nullopt;
  return SavedWindowPreviewKey{PreviewIdentity::of(row), *row.serverWindowID};
}

void WindowPreviews::rememberWindowPreview(PreviewImage image, const WindowItem& row) {
  if (!savedPreviewsEnabled() || !windowThumbnailsEnabled() || !screenCaptureAllowed()) return;
  if (row.minimized != std::optional<bool>(false) || (row.app && row.app->isHidden())) return;
  auto key = savedPreviewKey(row);
  if (!key) return;
  saved_.save(std::move(image), *key, now());
  // save() may have stored nothing; the timer then finds the store empty at its first step and
  // stops itself.
  startPruneTimer();
}

void WindowPreviews::listedWindows(Lister lister, size_t windows, std::unordered_set<uint32_t> unseen) {
  (lister == Lister::session ? sessionWindows_ : sidebarWindows_) = windows;
  (lister == Lister::session ? sessionUnseen_ : sidebarUnseen_) = std::move(unseen);
  // The larger count wins, not the sum, and never less than the usual 16: a session of 25 windows
  // and a sidebar of 10 give 25. Each lister's numbers are kept apart so that one reporting does
  // not wipe out the other's.
  saved_.limit = std::max({SavedWindowPreviews::usualLimit, sessionWindows_, sidebarWindows_});
  saved_.unseenWindows = sessionUnseen_;
  saved_.unseenWindows.insert(sidebarUnseen_.begin(), sidebarUnseen_.end());
}

std::optional<uint32_t> WindowPreviews::unseenWindow(const WindowItem& row) {
  if (!row.representsWindow() || !row.serverWindowID || *row.serverWindowID == 0) return std::nullopt;
  const bool hidden = row.app && row.app->isHidden();
  // An unknown minimized state does not make a window unseen; it must be known to be minimized, or
  // its application hidden.
  if (row.minimized != std::optional<bool>(true) && !hidden) return std::nullopt;
  return *row.serverWindowID;
}

void WindowPreviews::forgetWindow(uint32_t windowID) {
  const size_t before = saved_.entries.size();
  // The key also holds the row's identity, so several entries can carry the same window number;
  // all of them go.
  std::erase_if(saved_.entries, [windowID](const auto& entry) { return entry.first.windowID == windowID; });
  if (saved_.entries.size() == before) return;
  if (saved_.entries.empty()) stopPruneTimer();
  auto s = switcher_.lock();
  if ((!s || !s->active()) && onImagesLetGo) onImagesLetGo();
}

void WindowPreviews::startPruneTimer() {
  if (savedPreviewTimer_) return;
  std::weak_ptr<WindowPreviews> weak = weak_from_this();
  savedPreviewTimer_ = executors_.main.addTimer(pruneInterval, true, false, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->pruneSavedWindowPreviews(self->now());
    if (self->saved_.entries.empty()) self->stopPruneTimer();
  });
}

void WindowPreviews::stopPruneTimer() {
  if (savedPreviewTimer_) executors_.main.cancel(*savedPreviewTimer_);
  savedPreviewTimer_.reset();
}

void WindowPreviews::clearSavedPreviews() {
  saved_.entries.clear();
  stopPruneTimer();
}

void WindowPreviews::letGoOfLivePreviews() {
  auto s = switcher_.lock();
  if (s && s->active()) return;
  // Swapping with an empty map gives up the table's own memory as well, which clear() need not do.
  decltype(previews_)().swap(previews_);
}

void WindowPreviews::pruneSavedWindowPreviews(double now) {
  const bool allowed = previewsAllowed();
  bool changed = false;
  if (!allowed) {
    saved_.entries.clear();
    previews_.clear();
    changed = true;
  } else {
    changed = saved_.prune(now);
  }
  auto s = switcher_.lock();
  const bool resting = !s || !s->active();
  // With no session on, live images serve no tiles, so the ageing step drops them along with the
  // outdated remembered ones.
  if (resting && !previews_.empty()) {
    previews_.clear();
    changed = true;
  }
  // Called at each step, changed or not; QuickLook checks for itself whether the image it shows is
  // still remembered.
  if (onSavedPreviewsCleared) onSavedPreviewsCleared(true);
  if (changed && resting && onImagesLetGo) onImagesLetGo();
  if (changed) render();
}

// --- Settings

void WindowPreviews::changeWindowThumbnails(bool on) {
  // Written first, because windowThumbnailsEnabled reads the preference afresh at each call and
  // the steps below must see the new value.
  platform_.preferences.set(SettingsKey::previewsEnabled, PreferenceValue(on));
  if (!on) {
    previews_.clear();
    clearSavedPreviews();
    // Comes after the clearing, so that the large preview finds its remembered image gone and puts
    // a message in its place.
    if (onSavedPreviewsCleared) onSavedPreviewsCleared(false);
  }
  auto s = switcher_.lock();
  if (s && s->active()) {
    // With a context menu open the redraw, and the previews with it, wait.
    if (s->refresh().contextMenuTracking) {
      s->renderUnlessMenuOpen();
      return;
    }
    s->render();
    if (on) refreshPreviews();
  }
}

void WindowPreviews::changeSavedPreviews(bool on) {
  platform_.preferences.set(SettingsKey::previewsKeepLast, PreferenceValue(on));
  if (!on) {
    clearSavedPreviews();
    auto s = switcher_.lock();
    // The live images of an active session do not depend on this setting and stay.
    if (!s || !s->active()) previews_.clear();
    if (onSavedPreviewsCleared) onSavedPreviewsCleared(false);
  }
  render();
}

// --- The pass

void WindowPreviews::resetSessionPreviews() {
  // The last session's images are let go off the main thread: made on the
  // capture threads, freeing them (and giving their pages back) held up the
  // new session's panel by several milliseconds.
  if (!previews_.empty()) {
    auto last = std::make_shared<decltype(previews_)>(std::move(previews_));
    // A moved-from map is valid but its contents are unspecified; this makes sure it is empty.
    previews_.clear();
    executors_.utility.post([last] { last->clear(); });
  }
  previewCursor_ = 0;
}

void WindowPreviews::dropPreview(const PreviewIdentity& identity) { previews_.erase(identity); }

bool WindowPreviews::passIsCurrent(const Pass& pass) const {
  auto s = switcher_.lock();
  if (!s || !s->active() || !(s->session().sessionID == pass.token)) return false;
  if (s->settings().windowGridLayout()) return true;
  // The first test matters: without it two empty values would compare equal, and a pass would
  // count as current with nothing expanded.
  return s->expansion().expandedPID && s->expansion().expandedPID == pass.expanded;
}

void WindowPreviews::refreshPreviews() {
  auto s = switcher_.lock();
  if (!s || !s->active() || !s->expansion().expandedPID) return;
  if (!previewsAllowed()) {
    previewRefreshPending_ = false;
    clearSavedPreviews();
    if (!previews_.empty()) {
      previews_.clear();
      s->render();
    }
    return;
  }
  if (captureInProgress_) {
    // However many requests arrive during a pass, they lead to a single further one.
    previewRefreshPending_ = true;
    return;
  }
  const bool grid = s->settings().windowGridLayout();
  std::vector<WindowItem> targets;
  // A grid takes the windows of all applications, the other layout only those of the expanded one.
  for (const auto& row : s->session().items)
    if (row.representsWindow() && (grid || row.pid() == *s->expansion().expandedPID)) targets.push_back(row);
  const bool whole = !grid || targets.size() <= gridBatch;
  if (grid && targets.size() > gridBatch) {
    const int n = static_cast<int>(targets.size());
    // The list may have shrunk since the cursor was set, hence the wrap. If the batch were 4 and
    // the list had 10 rows, a cursor at 8 would take rows 8, 9, 0 and 1 and move on to 2.
    const int start = ((previewCursor_ % n) + n) % n;
    std::vector<WindowItem> batch;
    for (size_t i = 0; i < gridBatch; ++i)
      batch.push_back(targets[static_cast<size_t>((start + static_cast<int>(i)) % n)]);
    targets = std::move(batch);
    previewCursor_ = (start + static_cast<int>(gridBatch)) % n;
  }
  // Leaves before captureInProgress_ is set, so finishPass is not needed here.
  if (targets.empty()) return;

  auto pass = std::make_shared<Pass>();
  pass->token = s->session().sessionID;
  pass->expanded = s->expansion().expandedPID;
  pass->targets = targets;
  pass->whole = whole;
  // The pass took its copy above; the move has to come after it.
  lastTargets_ = std::move(targets);
  captureInProgress_ = true;
  ++passesStarted_;
  std::weak_ptr<WindowPreviews> weak = weak_from_this();
  const WindowServer* server = &platform_.desktop.windowServer;
  executors_.userInitiated.post([weak, pass, server, main = &executors_.main] {
    auto list = screenWindowSnapshot(*server);
    std::optional<std::vector<PreviewCaptureWindow>> windows;
    if (list) windows = std::move(*list);
    main->post([weak, pass, windows = std::move(windows)]() mutable {
      if (auto self = weak.lock()) self->listed(pass, std::move(windows));
    });
  });
}

void WindowPreviews::listed(const std::shared_ptr<Pass>& pass,
                            std::optional<std::vector<PreviewCaptureWindow>> windows) {
  // No list means the reading failed. An empty list is a valid answer and goes on through the
  // rows.
  if (!windows) {
    previewCaptureFailed(pass->token, pass->expanded, pass->targets);
    if (platform_.systemLog)
      platform_.systemLog(std::string(PreviewTexts::listingFailed) + "the window list could not be read");
    finishPass();
    return;
  }
  pass->windows = std::move(*windows);
  nextRow(pass);
}

void WindowPreviews::nextRow(const std::shared_ptr<Pass>& pass) {
  // Once the targets run out, a pass that is still current first looks for rows added meanwhile.
  // An outdated one goes straight to completePass, which discards it.
  if (pass->next >= pass->targets.size() && !(passIsCurrent(*pass) && takeRowsListedSince(*pass))) {
    completePass(pass);
    return;
  }
  // A copy, because targets can grow, and so move in memory, while the job still needs the row.
  const WindowItem row = pass->targets[pass->next++];
  if (!previewRowIsLive(platform_.desktop, row)) {
    nextRow(pass);
    return;
  }
  std::weak_ptr<WindowPreviews> weak = weak_from_this();
  const PreviewDesktop* desktop = &platform_.desktop;
  WindowCapture* capture = &platform_.capture;
  MainLoop* main = &executors_.main;
  // Everything that blocks for this row runs in one job; the pass looks at the
  // session again when the job is done, before anything is kept.
  executors_.userInitiated.post([weak, pass, row, desktop, capture, main] {
    const int32_t pid = row.pid();
    // A failed reading also removes the older list, so the rows that follow do not match against
    // outdated windows.
    auto readList = [&](bool frames) {
      auto list = accessiblePreviewWindows(desktop->accessibility, pid, frames);
      if (!list) {
        pass->windowLists.erase(pid);
        pass->unreadable.insert(pid);
      } else {
        pass->windowLists[pid] = std::move(*list);
      }
    };
    if (!row.coldCandidate && !pass->windowLists.contains(pid) && !pass->unreadable.contains(pid)) readList(false);
    std::vector<PreviewCaptureWindow> candidates;
    for (const auto& w : pass->windows)
      if (w.pid == pid) candidates.push_back(w);
    auto list = [&]() -> std::optional<std::vector<AccessiblePreviewWindow>> {
      auto found = pass->windowLists.find(pid);
      if (found == pass->windowLists.end()) return std::nullopt;
      return found->second;
    };
    auto window = matchedPreviewWindow(row, list(), candidates);
    if (!window) window = matchedPreviewByIdentity(*desktop, row, candidates);
    // Tried only when the list and the identity both failed to name a window. The fuller list
    // replaces the first one, so later rows of the same process use it from the start.
    if (!window && pass->windowLists.contains(pid) && !pass->reread.contains(pid)) {
      pass->reread.insert(pid);
      readList(true);
      window = matchedPreviewWindow(row, list(), candidates);
    }
    PreviewImage image;
    if (window && window->windowID && window->frame) {
      if (auto size = PreviewPixelSize::fit(window->frame->size, thumbnailWidth, thumbnailHeight)) {
        // The window's own pixels (without the manager's frame) fitted to the
        // size, then brought to exactly that size.
        auto captured = capture->capture(*window->windowID, Size{double(size->width), double(size->height)});
        // The window may have closed or changed during the capture; the image is kept only if the
        // row still stands.
        if (captured && previewRowIsLive(*desktop, row) &&
            (!row.coldCandidate || matchedPreviewByIdentity(*desktop, row, {*window})))
          image = std::make_shared<const CapturedImage>(
              scaleTo(captured.value(), static_cast<uint32_t>(size->width), static_cast<uint32_t>(size->height)));
      }
    }
    main->post([weak, pass, row, image] {
      auto self = weak.lock();
      if (!self) return;
      // The images gathered so far go with the pass; a waiting request can start a new one at
      // once.
      if (!self->passIsCurrent(*pass)) {
        self->finishPass();
        return;
      }
      const auto identity = PreviewIdentity::of(row);
      if (image)
        pass->images[identity] = image;
      else
        pass->images.erase(identity);
      self->nextRow(pass);
    });
  });
}

// A pass started while the session's list was still coming in: the rows it
// would have taken, had they been there, are captured before its one drawing,
// or that drawing shows their tiles without a thumbnail until the next pass.
bool WindowPreviews::takeRowsListedSince(Pass& pass) {
  auto s = switcher_.lock();
  if (!pass.whole || !s) return false;
  const bool grid = s->settings().windowGridLayout();
  const size_t before = pass.targets.size();
  for (const auto& row : s->session().items) {
    // Holds a grid pass to one batch even when many rows arrive late. The other layout has no such
    // bound.
    if (grid && pass.targets.size() >= gridBatch) break;
    if (!row.representsWindow() || (!grid && row.pid() != pass.expanded)) continue;
    const auto identity = PreviewIdentity::of(row);
    // Compared by identity, so a row is not captured twice. Since each further round needs at
    // least one new identity, the pass ends once the list stops growing.
    if (std::none_of(pass.targets.begin(), pass.targets.end(),
                     [&](const WindowItem& taken) { return PreviewIdentity::of(taken) == identity; }))
      pass.targets.push_back(row);
  }
  if (pass.targets.size() == before) return false;
  lastTargets_ = pass.targets;
  return true;
}

void WindowPreviews::completePass(const std::shared_ptr<Pass>& pass) {
  auto s = switcher_.lock();
  if (!passIsCurrent(*pass) || !s) {
    finishPass();
    return;
  }
  // Asked again, because the permission or the setting may have changed while the rows were being
  // captured.
  if (!previewsAllowed()) {
    previews_.clear();
    clearSavedPreviews();
    s->render();
    finishPass();
    return;
  }
  std::unordered_map<PreviewIdentity, PreviewImage, PreviewIdentityHash> fresh;
  std::vector<PreviewIdentity> live;
  for (const auto& row : s->session().items)
    if (row.representsWindow() && previewRowIsLive(platform_.desktop, row)) live.push_back(PreviewIdentity::of(row));
  // Images of rows that left the session or are no longer live are dropped here.
  for (const auto& [identity, image] : pass->images)
    if (std::find(live.begin(), live.end(), identity) != live.end()) fresh[identity] = image;
  // A grid captures every window the session lists.
  size_t windows = 0;
  std::unordered_set<uint32_t> unseen;
  for (const WindowItem& row : s->session().items) {
    if (!row.representsWindow()) continue;
    ++windows;
    if (auto number = unseenWindow(row)) unseen.insert(*number);
  }
  // Must precede the saving below: the store's limit and its unseen windows decide which older
  // images make room for the new ones.
  listedWindows(Lister::session, windows, std::move(unseen));
  for (const auto& row : pass->targets) {
    auto found = fresh.find(PreviewIdentity::of(row));
    if (found != fresh.end()) rememberWindowPreview(found->second, row);
  }
  for (const auto& [identity, image] : fresh) {
    // Compares with the images shown until now, so it has to run before previews_ is changed. The
    // comparison is by pointer: a new capture gets a new revision even if its pixels are the same.
    // Numbers only rise, so an identity that comes back does not repeat an old one.
    auto shown = previews_.find(identity);
    if (shown == previews_.end() || shown->second != image) revisions_[identity] = ++lastRevision_;
  }
  if (s->settings().windowGridLayout()) {
    // A grid pass may cover only one batch, so the other rows keep their images. Erasing the
    // targets first also removes the old thumbnail of a row whose capture failed this time.
    for (const auto& row : pass->targets) previews_.erase(PreviewIdentity::of(row));
    for (auto& [identity, image] : fresh) previews_[identity] = image;
  } else {
    previews_ = std::move(fresh);
  }
  std::erase_if(revisions_, [this](const auto& entry) { return !previews_.contains(entry.first); });
  s->render();
  finishPass();
}

void WindowPreviews::finishPass() {
  // Cleared before refreshPreviews is called, which would otherwise only mark the request as
  // waiting again.
  captureInProgress_ = false;
  if (!previewRefreshPending_) return;
  previewRefreshPending_ = false;
  auto s = switcher_.lock();
  if (s && s->active() && s->expansion().expandedPID) refreshPreviews();
}

void WindowPreviews::previewCaptureFailed(const Uuid& session, std::optional<int32_t> pid,
                                          const std::vector<WindowItem>& targets) {
  auto s = switcher_.lock();
  if (!s || !s->active() || !(s->session().sessionID == session)) return;
  const bool grid = s->settings().windowGridLayout();
  // A failure that belongs to an application no longer expanded must not clear the images of the
  // one that is.
  if (!grid && !(s->expansion().expandedPID && s->expansion().expandedPID == pid)) return;
  if (grid)
    for (const auto& row : targets) previews_.erase(PreviewIdentity::of(row));
  else
    previews_.clear();
  s->render();
}

}  // namespace velkor
