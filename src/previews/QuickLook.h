#pragma once
// The large preview: a click-through panel in the middle of the switcher's
// display with a live capture of the selected row's window (about once a
// second), or the remembered last image of a minimized window, and a one-line
// message. Main thread only; the blocking reads and the capture run on the
// user-initiated pool.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "platform/Screens.h"
#include "previews/PreviewIdentity.h"

namespace velkor {

class Switcher;
class WindowPreviews;

// The panel itself; the Qt layer realises it.
class QuickLookView {
 public:
  virtual ~QuickLookView() = default;
  // Makes (or reuses) the panel at `frame` (global, bottom-left) with fresh
  // content and the label `message`, and orders it front without activating.
  virtual void show(const Rect& frame, const std::string& message) = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // Null clears the image.
  virtual void setImage(PreviewImage image) = 0;
  virtual void setMessage(const std::string& text) = 0;
  virtual void restyle() {}
};

class QuickLook : public std::enable_shared_from_this<QuickLook> {
  struct Passkey {};

 public:
  static constexpr int captureWidth = 1200;
  static constexpr int captureHeight = 900;

  static std::shared_ptr<QuickLook> create(std::shared_ptr<WindowPreviews> previews, QuickLookView& view,
                                           std::function<std::optional<Screen>()> switcherScreen);
  QuickLook(Passkey, std::shared_ptr<WindowPreviews> previews, QuickLookView& view,
            std::function<std::optional<Screen>()> switcherScreen);

  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }

  void toggleQuickLook();
  void updateQuickLook(bool force);
  // The session ended.
  void closeQuickLook();
  bool quickLookCaptureIsCurrent(const PreviewIdentity& key, const Uuid& session, const Uuid& generation) const;
  // Remembered previews went away (the ageing step, or a setting): a
  // remembered image shown now is replaced by a message.
  void savedPreviewsCleared(bool ageing);
  // The accessibility display options changed: restyle a visible panel.
  void refreshAppearance() {
    if (visible_) view_.restyle();
  }

  // The panel's frame on a visible frame (w = min(0.8 width, 1100), h =
  // min(0.7 height, 720), centred).
  static Rect panelFrame(const std::optional<Rect>& visibleFrame);

  // The permission test; replaceable.
  std::function<bool()> quickLookCaptureAllowed;

  bool quickLookVisible() const { return visible_; }
  bool quickLookShowingSavedPreview() const { return showingSaved_; }
  bool quickLookBusy() const { return busy_; }
  const std::optional<PreviewIdentity>& quickLookKey() const { return key_; }

 private:
  struct Task;
  void showMessage(const std::string& text);
  void capture(const std::shared_ptr<Task>& task);
  void endTask(const std::shared_ptr<Task>& task);
  bool selectionValid(const Switcher& s) const;
  bool applicationGone(const WindowItem& row) const;

  std::shared_ptr<WindowPreviews> previews_;
  QuickLookView& view_;
  std::function<std::optional<Screen>()> switcherScreen_;
  std::weak_ptr<Switcher> switcher_;
  bool visible_ = false;
  bool showingSaved_ = false;
  bool busy_ = false;
  std::optional<PreviewIdentity> key_;
  Uuid generation_ = Uuid::random();
};

}  // namespace velkor
