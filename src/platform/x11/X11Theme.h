#pragma once
// The appearance and the icon theme from the XSETTINGS manager
// (_XSETTINGS_S<screen> owner, its _XSETTINGS_SETTINGS property), watched for
// changes of the property and of the owner; the fallback appearance applies
// when no manager runs or its settings say nothing about light or dark.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PostToMain.h"
#include "platform/Theme.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11Theme final : public Theme {
 public:
  X11Theme(std::shared_ptr<XConnection> connection, PostToMain postToMain, Appearance fallback);
  ~X11Theme() override;

  Appearance appearance() const override;
  void setFallback(Appearance fallback);
  // The icon theme the settings manager names (Net/IconThemeName); none
  // without a manager or without that setting.
  std::optional<std::string> iconThemeName() const;
  // Runs on the main thread after the appearance changed (wired to the
  // workspace's themeDidChange by the owner).
  void setChangeHandler(std::function<void()> handler);
  // Runs on the main thread after the icon theme the manager names changed
  // (a new name, none any more, or a new manager naming another).
  void setIconThemeHandler(std::function<void()> handler);
  // Reads the manager and its settings again (a round trip; main thread).
  // A read the server does not answer keeps what is held and is tried again
  // a few times.
  void refresh();
  // Runs on the main thread after a manager's settings were read and before
  // they are taken: lets a test change them in between.
  void setAfterRead(std::function<void()> hook) { afterRead_ = std::move(hook); }

 private:
  void onEvent(const xcb_generic_event_t& event);
  void readAgain(const XError& error);

  // Unanswered reads in a row tried again before the next change waits.
  static constexpr int kReadsAgain = 3;

  std::shared_ptr<XConnection> connection_;
  PostToMain postToMain_;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  XConnection::SubscriptionId subscription_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  mutable std::mutex mutex_;
  Appearance fallback_;
  std::optional<Appearance> fromSettings_;
  std::optional<std::string> iconTheme_;
  xcb_window_t owner_ = XCB_WINDOW_NONE;
  int unansweredReads_ = 0;
  std::function<void()> afterRead_;  // main thread
  std::function<void()> changeHandler_;
  std::function<void()> iconThemeHandler_;
};

}  // namespace velkor
