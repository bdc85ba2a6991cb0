/*
 * Runs the large preview panel: for the selected row it shows a message, a remembered image or a
 * fresh capture. updateQuickLook makes that choice and hands a Task to capture, which does the
 * blocking work on a worker and posts the result back. There quickLookCaptureIsCurrent compares
 * the task's key, session and generation with the present state before an image reaches the view,
 * and endTask frees the single capture slot held in busy_. Replacing generation_ is how the other
 * methods disown a capture that is still running.
 */
#include "previews/QuickLook.h"

#include "core/Switcher.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "platform/ImageScaling.h"
#include "previews/PreviewTexts.h"
#include "previews/WindowPreviews.h"

namespace velkor {

struct QuickLook::Task {
  PreviewIdentity key;
  Uuid session;
  Uuid generation;
  WindowItem row;
  bool current = false;  // the result was shown or dropped as current
};

std::shared_ptr<QuickLook> QuickLook::create(std::shared_ptr<WindowPreviews> previews, QuickLookView& view,
                                             std::function<std::optional<Screen>()> switcherScreen) {
  // The object must be owned by a shared_ptr, because capture() calls weak_from_this(); the
  // private Passkey steers construction through here.
  return std::make_shared<QuickLook>(Passkey{}, std::move(previews), view, std::move(switcherScreen));
}

QuickLook::QuickLook(Passkey, std::shared_ptr<WindowPreviews> previews, QuickLookView& view,
                     std::function<std::optional<Screen>()> switcherScreen)
    : previews_(std::move(previews)), view_(view), switcherScreen_(std::move(switcherScreen)) {
  WindowPreviews* p = previews_.get();
  quickLookCaptureAllowed = [p] { return p->screenCaptureAllowed(); };
}

Rect QuickLook::panelFrame(const std::optional<Rect>& visibleFrame) {
  const Rect frame = visibleFrame.value_or(Rect{{0, 0}, {1100, 800}});
  // On a 1440 x 900 frame at the origin the width is min(1152, 1100) = 1100 and the height
  // min(630, 720) = 630, placed at (170, 135). Without a screen the 1100 x 800 default gives 880 x
  // 560.
  const double w = std::min(0.8 * frame.width(), 1100.0), h = std::min(0.7 * frame.height(), 720.0);
  const double midX = frame.minX() + frame.width() / 2, midY = frame.minY() + frame.height() / 2;
  return Rect{{midX - w / 2, midY - h / 2}, {w, h}};
}

bool QuickLook::selectionValid(const Switcher& s) const {
  return s.session().index >= 0 && s.session().index < static_cast<int>(s.session().items.size());
}

bool QuickLook::applicationGone(const WindowItem& row) const {
  if (!row.app) return true;
  if (!row.processIdentity) return row.app->processIdentifier() < 1 || row.app->isTerminated();
  return !applicationIdentityIsCurrent(previews_->desktop().kernel, *row.processIdentity, *row.app,
                                       previews_->desktop().workspace);
}

void QuickLook::showMessage(const std::string& text) {
  view_.setImage(nullptr);
  view_.setMessage(text);
}

void QuickLook::toggleQuickLook() {
  auto s = switcher_.lock();
  if (!s || !s->active() || !selectionValid(*s)) return;
  // Renewed for opening and closing alike, so a capture begun before the toggle cannot draw into
  // the panel after it.
  generation_ = Uuid::random();
  if (visible_) {
    view_.hide();
    visible_ = false;
    showingSaved_ = false;
    return;
  }
  std::optional<Rect> visibleFrame;
  if (auto screen = switcherScreen_ ? switcherScreen_() : std::nullopt) visibleFrame = screen->visibleFrame;
  view_.show(panelFrame(visibleFrame), PreviewTexts::loading);
  visible_ = true;
  key_.reset();
  updateQuickLook(true);
}

void QuickLook::closeQuickLook() {
  generation_ = Uuid::random();
  if (visible_ || view_.visible()) view_.hide();
  visible_ = false;
  showingSaved_ = false;
}

void QuickLook::savedPreviewsCleared(bool ageing) {
  if (!showingSaved_) return;
  auto s = switcher_.lock();
  if (s && selectionValid(*s)) {
    auto shown =
        previews_->displayWindowPreview(s->session().items[static_cast<size_t>(s->session().index)], std::nullopt);
    if (shown && shown->lastAvailable) return;  // still remembered: it stays
  }
  generation_ = Uuid::random();
  showingSaved_ = false;
  key_.reset();
  view_.setImage(nullptr);
  // The condition groups as (!ageing || previewsAllowed()): a changed setting gives the plain
  // text, and only the ageing step can ask for the permission.
  view_.setMessage(!ageing || previews_->previewsAllowed() ? PreviewTexts::unavailable : PreviewTexts::allowRecording);
}

void QuickLook::updateQuickLook(bool force) {
  auto s = switcher_.lock();
  if (!s || !s->active() || !visible_ || !selectionValid(*s)) return;
  const WindowItem row = s->session().items[static_cast<size_t>(s->session().index)];
  const PreviewIdentity key = PreviewIdentity::of(row);
  if (!row.representsWindow()) {
    showingSaved_ = false;
    key_.reset();
    showMessage(PreviewTexts::noWindow);
    return;
  }
  if (applicationGone(row)) {
    showingSaved_ = false;
    key_.reset();
    showMessage(PreviewTexts::windowGone);
    return;
  }
  if (!quickLookCaptureAllowed()) {
    previews_->clearSavedPreviews();
    showingSaved_ = false;
    key_.reset();
    showMessage(PreviewTexts::allowRecording);
    return;
  }
  if (row.minimized.value_or(false) || row.app->isHidden()) {
    auto shown = previews_->displayWindowPreview(row, std::nullopt);
    if (shown && shown->lastAvailable) {
      // The running capture may be of this same row, so key and session would still match; only a
      // new generation keeps it from replacing the remembered image.
      if (busy_) generation_ = Uuid::random();
      showingSaved_ = true;
      key_.reset();
      view_.setImage(shown->image);
      view_.setMessage(PreviewTexts::lastAvailablePrefix + row.title + PreviewTexts::lastAvailableSuffix);
      return;
    }
  }
  showingSaved_ = false;
  if (!force && key_ && *key_ == key) return;
  // A repeated capture of the same row leaves the present image up until the new one arrives; only
  // a change of row shows the loading text.
  if (!key_ || !(*key_ == key)) showMessage(PreviewTexts::loading);
  // key_ is not yet set to the new row here. When the running capture ends as outdated, endTask
  // calls back and the row selected by then is captured.
  if (busy_) return;
  key_ = key;
  busy_ = true;
  auto task = std::make_shared<Task>(Task{key, s->session().sessionID, generation_, row});
  capture(task);
}

bool QuickLook::quickLookCaptureIsCurrent(const PreviewIdentity& key, const Uuid& session,
                                          const Uuid& generation) const {
  auto s = switcher_.lock();
  if (!s || !s->active() || !visible_ || !quickLookCaptureAllowed()) return false;
  if (!(s->session().sessionID == session) || !(generation_ == generation) || !selectionValid(*s)) return false;
  const WindowItem& row = s->session().items[static_cast<size_t>(s->session().index)];
  if (applicationGone(row)) return false;
  return PreviewIdentity::of(row) == key;
}

void QuickLook::capture(const std::shared_ptr<Task>& task) {
  std::weak_ptr<QuickLook> weak = weak_from_this();
  const PreviewDesktop* desktop = &previews_->desktop();
  WindowCapture* capturer = &previews_->capture();
  MainLoop* main = &previews_->executors().main;
  previews_->executors().userInitiated.post([weak, task, desktop, capturer, main] {
    const WindowItem& row = task->row;
    const int32_t pid = row.pid();
    std::vector<PreviewCaptureWindow> candidates;
    if (auto list = screenWindowSnapshot(desktop->windowServer))
      for (const auto& w : *list)
        if (w.pid == pid) candidates.push_back(w);
    std::optional<std::vector<AccessiblePreviewWindow>> ax;
    if (!row.coldCandidate) ax = accessiblePreviewWindows(desktop->accessibility, pid, false);
    auto window = matchedPreviewWindow(row, ax, candidates);
    if (!window) window = matchedPreviewByIdentity(*desktop, row, candidates);
    // The last attempt reads the window list again with the flag set to true, and only if the
    // first read succeeded; cold candidates never get here, as ax stays empty for them.
    if (!window && ax)
      window = matchedPreviewWindow(row, accessiblePreviewWindows(desktop->accessibility, pid, true), candidates);
    PreviewImage image;
    if (window && window->windowID && window->frame) {
      if (auto size = PreviewPixelSize::fit(window->frame->size, captureWidth, captureHeight)) {
        auto captured = capturer->capture(*window->windowID, Size{double(size->width), double(size->height)});
        // The capture takes time, so the row is checked again afterwards; a cold candidate must
        // also match by identity against the very window that was captured.
        if (captured && previewRowIsLive(*desktop, row) &&
            (!row.coldCandidate || matchedPreviewByIdentity(*desktop, row, {*window})))
          image = std::make_shared<const CapturedImage>(
              scaleTo(captured.value(), static_cast<uint32_t>(size->width), static_cast<uint32_t>(size->height)));
      }
    }
    // Posted even without an image, because only endTask clears busy_ and lets another capture
    // start.
    main->post([weak, task, image] {
      auto self = weak.lock();
      if (!self) return;
      if (self->quickLookCaptureIsCurrent(task->key, task->session, task->generation)) {
        // Set for a failed capture too; otherwise endTask would retry a window that cannot be
        // captured over and over without a pause.
        task->current = true;
        if (image) {
          self->view_.setImage(image);
          self->view_.setMessage(task->row.title + PreviewTexts::liveSuffix);
        } else {
          self->showMessage(PreviewTexts::unavailablePrefix + task->row.title);
        }
      }
      self->endTask(task);
    });
  });
}

void QuickLook::endTask(const std::shared_ptr<Task>& task) {
  busy_ = false;
  auto s = switcher_.lock();
  if (s && s->active() && visible_ && selectionValid(*s) && !task->current) updateQuickLook(true);
}

}  // namespace velkor
