#pragma once
// Every alert of the application: a modal dialog placed on the switcher's
// display, run in a nested loop of the main loop so posted work and timers go
// on meanwhile. Answers are the alert responses: the first button 1000, the
// second 1001, and so on; -1001 when it was closed without a button.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MainLoop.h"
#include "platform/Screens.h"

class QDialog;
class QPushButton;
class QWidget;

namespace velkor {

struct AlertRequest {
  std::string message;
  std::string informative;
  // Empty: one "OK" button.
  std::vector<std::string> buttons;
  // Per button; missing entries are enabled.
  std::vector<bool> enabled;
  // Shown under the texts; the caller keeps it and may show it again.
  QWidget* accessory = nullptr;
};

class SwitcherAlerts {
 public:
  static constexpr int firstButton = 1000;
  static constexpr int abortResponse = -1001;

  // `switcherScreen` gives the screen the switcher would appear on.
  SwitcherAlerts(MainLoop& loop, const Screens& screens, std::function<std::optional<Screen>()> switcherScreen);

  // Main thread. Blocks in a nested loop until the alert is answered.
  int run(const AlertRequest& request);
  // The alert being shown, if any (tests answer it).
  QDialog* current() const { return current_; }
  // Alerts shown so far.
  int shownCount() const { return shown_; }

  // Places a top-level window on the switcher's screen; `initially` for a
  // window just made, else one brought forward again.
  void placeWindow(QWidget& window, bool initially) const;
  // Moves a window that grew past the visible frame of the switcher's screen
  // back inside it.
  void keepInside(QWidget& window) const;

  // Told, for each alert shown and each time it is laid out anew or its
  // contents change, what it shows: where its pull-down buttons are in it and
  // how wide their text is, its pop-ups' items, its buttons that are off (the
  // program's diagnostics); none says nothing.
  void setLayoutShown(std::function<void(const std::string&)> shown) { layoutShown_ = std::move(shown); }
  // Sets a button of the alert being shown enabled or not (its contents
  // changed while it was up).
  void setButtonEnabled(size_t index, bool enabled);
  // What the alert being shown stands for changed: told again, even when it
  // shows the same.
  void contentsChanged();

 private:
  MainLoop& loop_;
  const Screens& screens_;
  std::function<std::optional<Screen>()> switcherScreen_;
  std::function<void(const std::string&)> layoutShown_;
  QDialog* current_ = nullptr;
  std::vector<QPushButton*> currentButtons_;
  std::function<void()> currentReport_;
  int shown_ = 0;
};

}  // namespace velkor
