/*
 * Builds a row of a text field and a menu button, and edits the field's comma-separated list. The
 * menu is filled once, in the constructor, from the applications running then. Choosing an item
 * splits the field's text into a list, adds the identifier if it is missing and writes the joined
 * list back. The text in the field is the one copy of the list, so what the user types and what
 * the menu adds end up in the same place.
 */
#include "settings_window/RunningAppPicker.h"

#include <algorithm>
#include <set>

#include <QCollator>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>

#include "foundation/Text.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor {
namespace {

std::string trimmedName(const std::string& text) {
  const char* blanks = " \t\n\r";
  const auto first = text.find_first_not_of(blanks);
  // Text of blanks alone must stop here, as `substr` throws for a start of npos. Otherwise " a b "
  // has its first character at 1 and its last at 3, so 3 characters are kept: "a b".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A push button with a menu: the style draws the arrow at the right, beside
// the text. Its own size leaves them touching; a margin more on each side of
// the text keeps the arrow clear of it.
class PullDownButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    QSize size = QPushButton::sizeHint();
    size.rwidth() += 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    return size;
  }
  // The same as the size hint, so a tight layout takes its room from the field and not from the
  // button's text.
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

std::vector<std::string> RunningAppPicker::commaList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    auto piece = trimmedName(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    // Tested after the piece is stored, so the text behind the last comma counts too. "a,,b" gives
    // "a", an empty piece that is dropped, and "b"; after a closing comma `start` equals the
    // length, which `substr` accepts.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string RunningAppPicker::joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& entry : list) {
    if (!out.empty()) out += ", ";
    out += entry;
  }
  return out;
}

RunningAppPicker::RunningAppPicker(QLineEdit* field, int fieldWidth, const Workspace& workspace, QWidget* parent)
    : QWidget(parent), field_(field), picker_(new PullDownButton(this)), fieldWidth_(fieldWidth) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);
  field_->setParent(this);
  // `fieldWidth` when there is room; a dialog fitted to a small screen
  // narrows it.
  field_->setMinimumWidth(std::min(fieldWidth, 120));
  field_->setMaximumWidth(fieldWidth);
  row->addWidget(field_, 1);

  picker_->setText(SettingsWindowTexts::addRunningApp);
  // Return in the alert still answers with its default button.
  picker_->setAutoDefault(false);
  auto* menu = new QMenu(picker_);
  struct Entry {
    QString name;
    std::string bundle;
  };
  std::vector<Entry> apps;
  for (const auto& app : workspace.runningApplications()) {
    if (!app || app->isTerminated() || app->activationPolicy() != ActivationPolicy::regular) continue;
    auto bundle = app->bundleIdentifier();
    if (!bundle || bundle->empty()) continue;
    apps.push_back({QString::fromStdString(app->localizedName().value_or("")), *bundle});
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stable, so applications whose names compare equal keep the workspace's order.
  std::stable_sort(apps.begin(), apps.end(),
                   [&](const Entry& a, const Entry& b) { return collator.compare(a.name, b.name) < 0; });
  std::set<std::string> seen;
  for (const auto& app : apps) {
    // One item per identifier, case ignored. The list is sorted by now, so of several instances
    // the first by name gives the title.
    if (!seen.insert(Text::lowercase(app.bundle)).second) continue;
    const QString title = app.name.isEmpty() ? QString::fromStdString(app.bundle) : app.name;
    QAction* item = menu->addAction(title);
    const std::string bundle = app.bundle;
    QObject::connect(item, &QAction::triggered, this, [this, bundle] { addApp(bundle); });
  }
  picker_->setMenu(menu);
  picker_->setEnabled(!menu->actions().isEmpty());
  row->addWidget(picker_);
}

QSize RunningAppPicker::sizeHint() const {
  // Asks for the full field width, which the layout would not do by itself: with a field of 360
  // and a button of 150 the width is 360 + 8 + 150 = 518.
  return {fieldWidth_ + kSpacing + picker_->sizeHint().width(), QWidget::sizeHint().height()};
}

void RunningAppPicker::addApp(const std::string& bundleIdentifier) {
  auto list = commaList(field_->text().toStdString());
  const auto wanted = Text::lowercase(bundleIdentifier);
  const bool present =
      std::any_of(list.begin(), list.end(), [&](const std::string& e) { return Text::lowercase(e) == wanted; });
  if (!present) list.push_back(bundleIdentifier);
  // Written back even when the identifier was there already, which tidies the text: "x ,,y"
  // becomes "x, y".
  field_->setText(QString::fromStdString(joined(list)));
}

}  // namespace velkor
