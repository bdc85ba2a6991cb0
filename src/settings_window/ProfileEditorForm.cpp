/*
 * Translates between a switcher profile and the widgets that edit it. The constructor fills the
 * widgets from the given profile, or from defaults when there is none, and definition() reads them
 * back into key and value pairs. Both directions share the tables below, where an entry's position
 * is also its index in the combo box or row of check boxes. The id the form was opened with is
 * kept aside, because definition() compares the typed name with it.
 */
#include "settings_window/ProfileEditorForm.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/Text.h"
#include "settings/ShortcutKey.h"
#include "settings_window/RunningAppPicker.h"

namespace velkor {
namespace {

// Pairs the text shown with the value stored. The position in the array is the combo box index, so
// entries can be reordered freely as long as the first remains a sensible fallback for unknown
// values.
struct Choice {
  const char* title;
  const char* value;
};

// The first entry is what a new profile gets and what an unknown stored layout shows as.
const Choice kLayouts[] = {{"Use general setting", "default"}, {"Apps and windows", "apps"}, {"Apps only", "appsOnly"},
                           {"Window list", "windows"},         {"Window grid", "grid"},      {"Sidebar", "sidebar"}};
// No "dock" order: X11 desktops have no Dock whose tiles could order the apps.
const Choice kSorts[] = {{"Most recent", "recent"}, {"Alphabetical (pinned first)", "alphabetical"}};
const Choice kFilters[] = {{"All", "all"},
                           {"Minimized", "minimized"},
                           {"Not minimized or hidden", "visible"},
                           {"Current display", "currentDisplay"},
                           {"On-screen windows", "onScreen"},
                           {"Active desktops", "currentSpace"}};
// Applications are named by their desktop entry's id.
const char* const appExample = "org.gnome.Terminal, firefox-esr";
// These have no stored values: the constructor and definition() use the indexes 1 and 2 directly,
// so reordering the titles means changing both.
const char* kWindowOrders[] = {"Grouped by app", "Most recent window", "Window title"};

// Titled by the X11 keys they stand for; stored under the profile's own names.
struct Modifier {
  const char* title;
  const char* name;
  // A single bit of the profile's modifiers number.
  uint64_t mask;
};
// Runs parallel to the form's four check boxes, index by index. The first entry is the one checked
// for a new profile.
const Modifier kModifiers[] = {{"Alt", "command", 0x100000},
                               {"Super", "option", 0x80000},
                               {"Control", "control", 0x40000},
                               {"Shift", "shift", 0x20000}};

// Strips blanks at both ends and keeps those inside: "  a b " has its first character at 2 and its
// last at 4, which gives "a b".
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r";
  const auto first = text.find_first_not_of(blanks);
  // Text of nothing but blanks has no first character to cut from, so it is answered here as
  // empty.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Fills a combo box from a table and selects the entry with the stored value. The index stays 0
// when no entry matches, so an unknown value shows as the first choice.
template <size_t N>
QComboBox* popUp(const Choice (&choices)[N], const std::string& selected, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  int index = 0;
  for (size_t i = 0; i < N; ++i) {
    combo->addItem(choices[i].title);
    if (selected == choices[i].value) index = static_cast<int>(i);
  }
  combo->setCurrentIndex(index);
  return combo;
}

template <size_t N>
std::string valueAt(const Choice (&choices)[N], int index) {
  // A combo box without a selection reports -1; clamping turns that into the first entry and keeps
  // the access inside the table.
  return choices[std::clamp(index, 0, static_cast<int>(N) - 1)].value;
}

QString sortedList(const std::set<std::string>& apps) {
  std::vector<std::string> list(apps.begin(), apps.end());  // a set is already in ascending order
  return QString::fromStdString(RunningAppPicker::joined(list));
}

PreferenceValue::Array stringArray(const std::vector<std::string>& list) {
  PreferenceValue::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return out;
}

// "code:" then a complete decimal 64-bit integer with an optional sign.
std::optional<int64_t> keyCodeText(const std::string& text) {
  static const std::string prefix = "code:";
  // Searching backwards from position 0 can match at the very start and nowhere else, which makes
  // this a prefix test.
  if (text.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = text.substr(prefix.size());
  if (rest.empty()) return std::nullopt;
  const char* begin = rest.data();
  const char* end = rest.data() + rest.size();
  // from_chars accepts a minus but no plus, so a leading plus is skipped by hand.
  if (*begin == '+') ++begin;
  // Catches "code:+", where nothing is left after the sign.
  if (begin == end) return std::nullopt;
  int64_t value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  // The number must fit into 64 bits and use up the whole text: "code:12" gives 12, while
  // "code:12x" stops at the x and is refused.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The key's name as a profile definition spells it; "code:" and the number
// only for a key without one.
std::string keyText(int64_t code) {
  // Where several names share a code, the first one in the table's order is taken.
  for (const auto& [name, known] : ShortcutKey::codes())
    if (known == code) return name;
  // Written in the form keyCodeText reads, so an unnamed key survives opening and saving: 200
  // becomes "code:200" and then 200 again.
  return "code:" + std::to_string(code);
}

// A column asks for 370 points and takes less when the screen has less.
class Column final : public QWidget {
 public:
  using QWidget::QWidget;
  // The width is a wish and not a minimum, so the layout may go below it. The height still comes
  // from the column's contents.
  QSize sizeHint() const override { return {370, QWidget::sizeHint().height()}; }
};

}  // namespace

ProfileEditorForm::ProfileEditorForm(const std::optional<SwitcherProfile>& original, const Workspace& workspace) {
  // Kept exactly as stored, surrounding blanks included, for the comparison in definition().
  if (original) originalID_ = original->id;
  setObjectName("profile-editor-form");
  // Two columns of 370 and the gap of 20 between them make 760.
  resize(760, 330);
  auto* form = new QHBoxLayout(this);
  form->setAlignment(Qt::AlignTop);
  form->setSpacing(20);
  // Makes one column and returns its widget, which becomes the parent of the fields, along with
  // the layout they are added to.
  auto column = [&] {
    auto* box = new Column(this);
    box->setMaximumWidth(370);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->setAlignment(Qt::AlignTop);
    form->addWidget(box, 0, Qt::AlignTop);
    return std::pair{box, layout};
  };
  auto [left, leftColumn] = column();
  auto [right, rightColumn] = column();
  auto label = [](const char* text, QWidget* parent) { return new QLabel(text, parent); };

  // Left column
  leftColumn->addWidget(label("Profile name", left));
  name = new QLineEdit(QString::fromStdString(original ? original->id : ""), left);
  name->setPlaceholderText("For example, Windows");
  leftColumn->addWidget(name);
  leftColumn->addWidget(label("Trigger key", left));
  key = new QLineEdit(QString::fromStdString(original ? keyText(original->key) : "tab"), left);
  key->setPlaceholderText("tab, f18, left, pageup, or another key name");
  key->setObjectName("profile-trigger-key");
  leftColumn->addWidget(key);
  leftColumn->addWidget(label("Modifiers", left));
  auto* modifierRow = new QHBoxLayout();
  modifierRow->setSpacing(8);
  for (size_t i = 0; i < modifiers.size(); ++i) {
    modifiers[i] = new QCheckBox(kModifiers[i].title, left);
    // For 0x120000 the bits of Alt and Shift are set, so those two boxes are checked. A new
    // profile starts with Alt alone.
    const bool on = original ? (original->modifiers & kModifiers[i].mask) == kModifiers[i].mask : i == 0;
    modifiers[i]->setChecked(on);
    modifierRow->addWidget(modifiers[i]);
  }
  modifierRow->addStretch(1);
  leftColumn->addLayout(modifierRow);
  leftColumn->addWidget(label("Layout", left));
  layout = popUp(kLayouts, original ? original->layout : "default", left);
  leftColumn->addWidget(layout);
  leftColumn->addWidget(label("App order", left));
  sort = popUp(kSorts, original ? original->sortOrder : "recent", left);
  leftColumn->addWidget(sort);
  frontmostOnly = new QCheckBox("Only windows of the frontmost app", left);
  frontmostOnly->setChecked(original && original->appScope == "frontmost");
  leftColumn->addWidget(frontmostOnly);
  visibleFirst = new QCheckBox("Show minimized and hidden windows last", left);
  visibleFirst->setChecked(original && original->windowOrder == "visibleFirst");
  leftColumn->addWidget(visibleFirst);

  // Right column
  rightColumn->addWidget(label("Window order (window views)", right));
  windowSort = new QComboBox(right);
  for (const char* title : kWindowOrders) windowSort->addItem(title);
  // The recent order wins if a profile has both flags set, as the combo box can show just one.
  windowSort->setCurrentIndex(original && original->sortRecentWindows  ? 1
                              : original && original->sortWindowTitles ? 2
                                                                       : 0);
  rightColumn->addWidget(windowSort);
  searchOnOpen = new QCheckBox("Start in search mode", right);
  searchOnOpen->setChecked(original && original->searchOnOpen);
  rightColumn->addWidget(searchOnOpen);
  rightColumn->addWidget(label("Windows to show", right));
  filter = popUp(kFilters, original ? original->windowFilter : "all", right);
  rightColumn->addWidget(filter);
  rightColumn->addWidget(label("Leave shortcut to these frontmost apps", right));
  disabled = new QLineEdit(original ? sortedList(original->disabledApps) : QString(), right);
  disabled->setPlaceholderText(appExample);
  // The picker goes into the layout in place of the line edit it is given. definition() reads the
  // line edit itself.
  disabledPicker = new RunningAppPicker(disabled, 220, workspace, right);
  rightColumn->addWidget(disabledPicker);
  rightColumn->addWidget(label("Exclude these apps from the window list", right));
  excluded = new QLineEdit(original ? sortedList(original->excludedApps) : QString(), right);
  excluded->setPlaceholderText(appExample);
  excludedPicker = new RunningAppPicker(excluded, 220, workspace, right);
  rightColumn->addWidget(excludedPicker);
}

// Builds a new definition from the widgets on each call and changes none of them, so it can be
// called again after a refusal.
SwitcherProfileDefinition ProfileEditorForm::definition() const {
  SwitcherProfileDefinition out;
  // An id that only differs from the one it was opened with by surrounding
  // blanks is the same profile: trimming it would rename it and strand the
  // settings that name it.
  std::string id = trimmed(name->text().toStdString());
  // Opened with "Work " and left alone, the field trims to "Work", matches, and the id goes out as
  // "Work " again. A really different name goes out trimmed.
  if (originalID_ && trimmed(*originalID_) == id) id = *originalID_;
  out.insert_or_assign("id", PreferenceValue(id));
  // Holds the stored names of the checked boxes in table order; with none checked the array is
  // empty but still written.
  PreferenceValue::Array chosen;
  for (size_t i = 0; i < modifiers.size(); ++i)
    if (modifiers[i]->isChecked()) chosen.emplace_back(kModifiers[i].name);
  out.insert_or_assign("modifiers", PreferenceValue(std::move(chosen)));
  out.insert_or_assign("layout", PreferenceValue(valueAt(kLayouts, layout->currentIndex())));
  out.insert_or_assign("windowFilter", PreferenceValue(valueAt(kFilters, filter->currentIndex())));
  out.insert_or_assign("sortOrder", PreferenceValue(valueAt(kSorts, sort->currentIndex())));
  out.insert_or_assign("appScope", PreferenceValue(frontmostOnly->isChecked() ? "frontmost" : "all"));
  out.insert_or_assign("windowOrder", PreferenceValue(visibleFirst->isChecked() ? "visibleFirst" : "recent"));
  // The reverse of the index chosen in the constructor: 2 sets this flag, 1 sets the next, and 0
  // leaves both false, so they are not both true.
  out.insert_or_assign("sortWindowTitles", PreferenceValue(windowSort->currentIndex() == 2));
  out.insert_or_assign("sortRecentWindows", PreferenceValue(windowSort->currentIndex() == 1));
  out.insert_or_assign("searchOnOpen", PreferenceValue(searchOnOpen->isChecked()));
  out.insert_or_assign("disabledApps",
                       PreferenceValue(stringArray(RunningAppPicker::commaList(disabled->text().toStdString()))));
  out.insert_or_assign("excludedApps",
                       PreferenceValue(stringArray(RunningAppPicker::commaList(excluded->text().toStdString()))));
  // Lowercased before the test below, because the "code:" prefix is compared in lower case: "
  // Code:48 " is read as key code 48.
  const std::string keyText = Text::lowercase(trimmed(key->text().toStdString()));
  // Writes either a key code or a key name, not both. Malformed text such as "code:12x" goes out
  // as a name for the parser to judge.
  if (auto code = keyCodeText(keyText))
    out.insert_or_assign("keyCode", PreferenceValue(*code));
  else
    out.insert_or_assign("key", PreferenceValue(keyText));
  return out;
}

}  // namespace velkor
