#pragma once
// The live thumbnails of the open session and the remembered last previews:
// the capture pass (one at a time, tied to the session and expansion that
// asked for it), the choice of image for a row, the ageing of remembered
// previews and the two preview settings. Main thread only; the blocking reads
// and captures run on the user-initiated pool.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "foundation/TimerId.h"
#include "platform/Preferences.h"
#include "platform/WindowCapture.h"
#include "previews/PreviewIdentity.h"
#include "previews/PreviewMatcher.h"
#include "previews/SavedWindowPreviews.h"

namespace velkor {

class Switcher;

struct WindowPreviewsPlatform {
  PreviewDesktop desktop;
  WindowCapture& capture;
  Preferences& preferences;
  // One line for the system log.
  std::function<void(const std::string&)> systemLog;
};

// The image a row shows and whether it is a remembered one.
struct DisplayedPreview {
  PreviewImage image;
  bool lastAvailable = false;
  uint64_t revision = 0;  // grows with every new capture of the row's window
};

// What the previews ask of the rest of the program: a redraw, and the
// neighbours that keep their own copies.
struct WindowPreviewsHooks {
  std::function<void()> quickLookSettingsChanged;  // a remembered large preview must go
};

class WindowPreviews : public std::enable_shared_from_this<WindowPreviews> {
  struct Passkey {};

 public:
  static constexpr int thumbnailWidth = 360;
  static constexpr int thumbnailHeight = 300;
  static constexpr size_t gridBatch = 4;
  static constexpr double pruneInterval = 30.0;

  static std::shared_ptr<WindowPreviews> create(WindowPreviewsPlatform platform, Executors executors);
  WindowPreviews(Passkey, WindowPreviewsPlatform platform, Executors executors);
  ~WindowPreviews();

  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }

  // --- Settings ("previews.enabled", "previews.keepLast": a number counts, else on)
  bool windowThumbnailsEnabled() const;
  bool savedPreviewsEnabled() const;
  bool screenCaptureAllowed() const { return platform_.capture.preflight(); }
  // Thumbnails on and screen recording allowed.
  bool previewsAllowed() const { return windowThumbnailsEnabled() && screenCaptureAllowed(); }
  void changeWindowThumbnails(bool on);
  void changeSavedPreviews(bool on);

  // --- Display: the image that stands for a row. Reads only: asking without
  // permission returns nothing and forgets nothing.
  std::optional<DisplayedPreview> displayWindowPreview(const WindowItem& row, std::optional<bool> permission) const;

  // --- The pass
  void refreshPreviews();
  void resetSessionPreviews();
  void previewCaptureFailed(const Uuid& session, std::optional<int32_t> pid, const std::vector<WindowItem>& targets);
  // A window action closed, minimized or quit the row's window.
  void dropPreview(const PreviewIdentity& identity);
  // The window with this server number is gone: its remembered preview can
  // never be shown again (a number the server hands out anew is another
  // window), so it goes now rather than when it ages out.
  void forgetWindow(uint32_t windowID);

  // --- Remembered previews
  std::optional<SavedWindowPreviewKey> savedPreviewKey(const WindowItem& row) const;
  void rememberWindowPreview(PreviewImage image, const WindowItem& row);
  void pruneSavedWindowPreviews(double now);
  void clearSavedPreviews();
  // The program rests: the last session's live thumbnails go (the ageing
  // step's tick would let them go only up to 30 s later); the remembered
  // ones stay. Nothing while a session is open.
  void letGoOfLivePreviews();
  // The store keeps a remembered preview for each window the switcher's
  // session or the sidebar lists (at least the usual sixteen, within its
  // bytes): each capture pass tells how many its list holds and which of them
  // cannot be captured now (their server numbers), so that its captures do
  // not push out the last preview of a window minimized since.
  enum class Lister { session, sidebar };
  void listedWindows(Lister lister, size_t windows, std::unordered_set<uint32_t> unseen);
  // The server number of a listed row that cannot be captured now: a
  // minimized window, or one of a hidden application.
  static std::optional<uint32_t> unseenWindow(const WindowItem& row);

  // Remembered previews went away: by the ageing step (true) or by a
  // setting (false); the large preview follows.
  std::function<void(bool ageing)> onSavedPreviewsCleared;
  // The ageing step let images go while no session runs: their memory is
  // the allocator's until something trims it.
  std::function<void()> onImagesLetGo;

  // Inspection and the panel's image source.
  const std::unordered_map<PreviewIdentity, PreviewImage, PreviewIdentityHash>& previews() const { return previews_; }
  SavedWindowPreviews& savedWindowPreviews() { return saved_; }
  bool captureInProgress() const { return captureInProgress_; }
  bool previewRefreshPending() const { return previewRefreshPending_; }
  int previewCursor() const { return previewCursor_; }
  bool savedPreviewTimerRunning() const { return savedPreviewTimer_.has_value(); }
  int passesStarted() const { return passesStarted_; }
  // The rows the last pass started with, in order.
  const std::vector<WindowItem>& lastTargets() const { return lastTargets_; }
  const PreviewDesktop& desktop() const { return platform_.desktop; }
  WindowCapture& capture() const { return platform_.capture; }
  Executors& executors() { return executors_; }
  double now() const { return executors_.main.clock().now(); }

 private:
  struct Pass;
  void listed(const std::shared_ptr<Pass>& pass, std::optional<std::vector<PreviewCaptureWindow>> windows);
  void nextRow(const std::shared_ptr<Pass>& pass);
  bool takeRowsListedSince(Pass& pass);
  void completePass(const std::shared_ptr<Pass>& pass);
  void finishPass();
  bool passIsCurrent(const Pass& pass) const;
  void render();
  void startPruneTimer();
  void stopPruneTimer();

  WindowPreviewsPlatform platform_;
  Executors executors_;
  std::weak_ptr<Switcher> switcher_;
  std::unordered_map<PreviewIdentity, PreviewImage, PreviewIdentityHash> previews_;
  // The number of each shown capture, so the panel knows which it drew.
  std::unordered_map<PreviewIdentity, uint64_t, PreviewIdentityHash> revisions_;
  uint64_t lastRevision_ = 0;
  bool captureInProgress_ = false;
  bool previewRefreshPending_ = false;
  int previewCursor_ = 0;
  SavedWindowPreviews saved_;
  size_t sessionWindows_ = 0;
  size_t sidebarWindows_ = 0;
  std::unordered_set<uint32_t> sessionUnseen_, sidebarUnseen_;
  std::optional<TimerId> savedPreviewTimer_;
  int passesStarted_ = 0;
  std::vector<WindowItem> lastTargets_;
};

}  // namespace velkor
