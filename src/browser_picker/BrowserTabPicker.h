#pragma once
// A modal window listing one browser's tabs: a search field narrows them, the
// chosen tab's id comes back from run(), nothing when the user cancels.
#include <QDialog>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserPickerModel.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScreen;

namespace velkor {

class BrowserTabPicker : public QDialog {
 public:
  BrowserTabPicker(std::vector<BrowserTabChoice> tabs, std::optional<std::string> preferredDisplayID);

  std::optional<int64_t> run();
  void openSelection();
  void cancel();
  void updateRows();
  void moveSelection(int delta);

  static QScreen* screenFor(const std::optional<std::string>& displayID, const QList<QScreen*>& screens);
  // "Window 2 · Active", and the other texts of one row.
  static QString windowLabel(const BrowserTabChoice& tab, const std::map<int64_t, int>& numbers);
  static QString accessibleRow(const BrowserTabChoice& tab, const std::map<int64_t, int>& numbers);

  const std::vector<BrowserTabChoice>& rows() const { return rows_; }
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
  QWidget* rowWidget(const BrowserTabChoice& tab, int width);
  void selectRow(int row);

  std::vector<BrowserTabChoice> tabs_;
  std::optional<std::string> preferredDisplayID_;
  SearchMatcher::Index index_;
  std::map<int64_t, int> windowNumbers_;
  std::vector<BrowserTabChoice> rows_;
  QLineEdit* search_ = nullptr;
  QListWidget* table_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* open_ = nullptr;
  std::optional<int64_t> chosen_;
  int contentWidth_ = 0;
};

}  // namespace velkor
