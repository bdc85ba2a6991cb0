#pragma once
// A modal window listing one browser's tabs: a search field narrows them, the
// chosen tab's id comes back from run(), nothing when the user cancels.
#include <QDialog>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserPickerModel.h"
#include "platform/Screens.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace velkor {

class BrowserTabPicker : public QDialog {
 public:
  // `screens` are the program's displays: the display identity the settings
  // store names one of them. Without them the platform places the window.
  BrowserTabPicker(std::vector<BrowserBridgeTab> tabs, std::optional<std::string> preferredDisplayID,
                   const Screens* screens = nullptr);

  std::optional<int64_t> run();
  void openSelection();
  void cancel();
  void updateRows();
  void moveSelection(int delta);

  // The chosen display, else the one under the pointer, else the main one,
  // else the first.
  static std::optional<Screen> screenFor(const std::optional<std::string>& displayID,
                                         const std::vector<Screen>& screens, Point pointer);
  // "Window 2 · Active", and the other texts of one row.
  static QString windowLabel(const BrowserBridgeTab& tab, const std::map<int64_t, int>& numbers);
  static QString accessibleRow(const BrowserBridgeTab& tab, const std::map<int64_t, int>& numbers);

  const std::vector<BrowserBridgeTab>& rows() const { return rows_; }
  QLineEdit* searchField() const { return search_; }
  QListWidget* table() const { return table_; }
  QLabel* message() const { return message_; }
  QPushButton* openButton() const { return open_; }
  const std::optional<int64_t>& chosenID() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override { cancel(); }
  void closeEvent(QCloseEvent* event) override;

 private:
  // The display the window goes on, in the toolkit's pixels.
  std::optional<Screen> shownOn() const;
  QWidget* rowWidget(const BrowserBridgeTab& tab, int width);
  void selectRow(int row);

  std::vector<BrowserBridgeTab> tabs_;
  std::optional<std::string> preferredDisplayID_;
  const Screens* screens_ = nullptr;
  SearchMatcher::Index index_;
  std::map<int64_t, int> windowNumbers_;
  std::vector<BrowserBridgeTab> rows_;
  QLineEdit* search_ = nullptr;
  QListWidget* table_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* open_ = nullptr;
  std::optional<int64_t> chosen_;
  int contentWidth_ = 0;
};

}  // namespace velkor
