// The Plugins pane: its rows from the plugin source in the pane's own order,
// the document height formula, the settings rows under five features and
// their enabling, the status line, the switches, and the scroll position kept
// across a rebuild. The filled pane is written to build/settings-images/.
#include <gtest/gtest.h>

#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include "settings_window/PluginPaneModel.h"
#include "settings_window/SettingsWindowRig.h"

namespace velkor {
namespace {

using testing::RigOptions;
using testing::SettingsWindowRig;

// Hands the pane whatever rows a test puts in its public vectors and notes what the pane asks for.
// Each getter returns a copy made at the call, so a test can change a vector while the window is
// up and the next refresh reads the new contents. The rig is given a pointer to it, so a test
// declares it before the rig and it outlives the window.
class FakePluginSource : public PluginPaneSource {
 public:
  std::vector<PluginFeatureRow> features() const override { return featureRows; }
  std::vector<PluginActionRow> actions() const override { return actionRows; }
  // Binds the letter "t" to tidy.js and nothing else. In the filled pane this gives three kinds of
  // action row: "t" belongs to its own file and shows as "tidy · T", "w" has no plugin file and is
  // reported as used by Close window, and "ww" is not a single letter and asks for one.
  std::optional<std::string> boundFile(const std::string& letter) const override {
    if (letter == "t") return std::string("tidy.js");
    return std::nullopt;
  }
  std::vector<std::string> errors() const override { return errorList; }
  // Records the request and leaves the rows as they are, so a test can compare what the pane asked
  // for, in order, with nothing else changed by it.
  void changePlugin(const std::string& identifier, bool on) override { changes.emplace_back(identifier, on); }
  void openPluginFolder() override {}
  void configureShortcuts() override {}
  void installMissingBundledPlugins() override {}

  std::vector<PluginFeatureRow> featureRows;
  std::vector<PluginActionRow> actionRows;
  std::vector<std::string> errorList;
  std::vector<std::pair<std::string, bool>> changes;
};

// Fetched anew at each use: a refresh makes the pane again, and a pointer kept from before it may
// be stale.
QWidget* document(SettingsWindow& w) { return w.pluginList()->widget(); }

// Gives the row titles from top to bottom. findChildren follows the object tree and not the
// screen, so the titles are sorted by their y. Drop-downs are not collected; their rows are
// represented by the label beside them.
std::vector<std::string> rowTitles(SettingsWindow& w) {
  std::vector<std::pair<int, std::string>> rows;
  for (auto* b : document(w)->findChildren<QCheckBox*>()) rows.emplace_back(b->y(), b->text().toStdString());
  // The shift of 3 cannot swap two rows, as rows are 30 apart: a check box at 36 and the label of
  // the next row at 66 sort as 36 and 63.
  for (auto* l : document(w)->findChildren<QLabel*>()) rows.emplace_back(l->y() - 3, l->text().toStdString());
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.second);
  return out;
}

// Finds a drop-down by its accessible name, which can say more than the label in its row: the row
// "Search profile" holds the drop-down "Fast search profile". Returns null when there is none.
QComboBox* popUpNamed(SettingsWindow& w, const std::string& accessible) {
  for (auto* c : document(w)->findChildren<QComboBox*>())
    if (c->accessibleName().toStdString() == accessible) return c;
  return nullptr;
}

TEST(PluginsPaneUiTest, WithoutPluginsTheListIsEmptyAndSaysPluginsReload) {
  SettingsWindowRig rig;
  rig.window().refreshPluginSettings();  // before the window exists: nothing
  rig.window().showPreferences();
  SettingsWindow& w = rig.window();
  // An empty list has a height of its own: the formula for filled panes, 30 * rows + 8, would give
  // 8 for no rows.
  EXPECT_EQ(document(w)->height(), 240);
  EXPECT_TRUE(rowTitles(w).empty());
  EXPECT_EQ(w.pluginStatus()->text().toStdString(), "Plugins reload automatically when files change.");
  EXPECT_FALSE(w.button("Open Plugin Folder\u2026")->isEnabled()) << "no plugin system to open";
}

TEST(PluginsPaneUiTest, FeaturesTheirSettingsAndActionsFillRowsOfThirtyPoints) {
  FakePluginSource source;
  // Given out of order so that the pane has to sort them, and by id: "hotkeys" comes after
  // "fast-search" although its title, starting with "Configurable", would put it before "Display".
  // The feature without a title is shown by its id.
  source.featureRows = {{"window-actions", "Window actions"},
                        {"appearance", std::nullopt},
                        {"zeta", "Zeta"},
                        {"fast-search", "Fast search"},
                        {"display", "Display"},
                        {"hotkeys", "Configurable switcher shortcuts"}};
  source.actionRows = {{"tidy.js", "t"}, {"close.js", "w"}, {"wide.js", "ww"}};
  RigOptions options;
  // "search" is a feature of the rig but not a row of the source, and the titles expected below
  // hold no row for it.
  options.features = {"window-actions", "appearance", "zeta", "fast-search", "display", "hotkeys", "search"};
  options.plugins = &source;
  // Each value drives a check below: 114 is shown as "Large", a delay of 0 as "Immediately", the
  // unknown profile as "Unavailable: gone", "zeta" as switched off, and the profile that has
  // nothing but an id as the error in the status line.
  options.stored = {{"appearance.iconSize", 114.0},
                    {"appearance.expandDelay", int64_t{0}},
                    {"fastSearch.profile", "gone"},
                    {"plugin.zeta.enabled", false},
                    {"switcherProfiles", PreferenceValue(PreferenceValue::Array{PreferenceValue(
                                             PreferenceValue::Dictionary{{"id", PreferenceValue("bad")}})})}};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  // The tab has to be in front before the geometry checks: widgets on a hidden tab are not
  // visible, and the loop over visible rows would then check nothing.
  w.tabs()->setCurrentIndex(1);
  rig.snapshot("2-plugins-filled");

  // Six features, then the settings of appearance (6), display (1), hotkeys (1), window-actions
  // (5) and fast-search (3), then three actions: 25 rows. "zeta" has no settings. The sum is
  // written out so that it checks rowCount independently.
  const int rows = 6 + 6 + 1 + 1 + 5 + 3 + 3;
  EXPECT_EQ(rows, PluginPaneModel::rowCount(
                      {"window-actions", "appearance", "zeta", "fast-search", "display", "hotkeys"}, 3));
  // 25 rows give 758. The last row starts at 6 + 30 * 24 = 726 and ends at 750, which leaves 8
  // below it.
  const int height = 30 * rows + 8;
  EXPECT_EQ(document(w)->height(), height);
  // Every row lies within the document, and the document within the list's
  // view: nothing needs scrolling sideways.
  EXPECT_LE(document(w)->width(), w.pluginList()->viewport()->width());
  // QRect::right() is the last column inside the rectangle, x + width - 1, hence the limit of
  // width - 1. Hidden widgets are passed over.
  for (auto* row : document(w)->findChildren<QWidget*>())
    if (row->isVisible())
      EXPECT_LE(row->geometry().right(), document(w)->width() - 1) << row->metaObject()->className();
  EXPECT_EQ(rowTitles(w), (std::vector<std::string>{"appearance",
                                                    "Window expansion delay",
                                                    "App icon size",
                                                    "Window preview size",
                                                    "Switcher position",
                                                    "Auto-size grid thumbnails",
                                                    "Switcher theme",
                                                    "Display",
                                                    "Move selected window",
                                                    "Fast search",
                                                    "Hold a modifier and type to search",
                                                    "Modifier",
                                                    "Search profile",
                                                    "Configurable switcher shortcuts",
                                                    "Include tray and panel apps with windows",
                                                    "Window actions",
                                                    "Keep persistent switcher open after closing",
                                                    "After closing, select",
                                                    "After minimizing",
                                                    "After quitting an app",
                                                    "After zooming",
                                                    "Zeta",
                                                    "tidy  \u00B7  T",
                                                    "close  \u00B7  W  \u00B7  Used by Close window",
                                                    "wide  \u00B7  WW  \u00B7  Choose a letter"}))
      << "features by id, each followed by its settings, then the actions";
  // Rows 24 high, 30 apart, the first 6 down: a feature's switch at the left
  // edge, its settings indented under it.
  auto* first = document(w)->findChild<QCheckBox*>("feature:appearance");
  // Asserted and not merely expected, since the pointer is used on the next line.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->geometry().topLeft(), QPoint(4, 6));
  EXPECT_EQ(first->height(), 24);
  // A set folds equal positions together, so a size equal to the row count shows that no two rows
  // share a top. The loop after it can then take the tops in ascending order and compare each with
  // its place: 6, 36, 66 and so on.
  std::set<int> tops;
  for (auto* b : document(w)->findChildren<QCheckBox*>()) tops.insert(b->y());
  for (auto* l : document(w)->findChildren<QLabel*>()) tops.insert(l->y());
  ASSERT_EQ(tops.size(), size_t(rows));
  int n = 0;
  for (int top : tops) EXPECT_EQ(top, 6 + 30 * n++);
  EXPECT_GT(popUpNamed(w, "App icon size")->x(), first->x()) << "settings are indented under their feature";
  EXPECT_FALSE(document(w)->findChild<QCheckBox*>("feature:zeta")->isChecked());

  EXPECT_EQ(popUpNamed(w, "App icon size")->currentText().toStdString(), "Large");
  EXPECT_EQ(popUpNamed(w, "Window expansion delay")->currentText().toStdString(), "Immediately");
  EXPECT_EQ(popUpNamed(w, "Switcher theme")->currentText().toStdString(), "Plugin default");
  // The accessible name is longer than the row's label, "Move selected window".
  auto* move = popUpNamed(w, "Move selected window to switcher display");
  ASSERT_TRUE(move);
  std::vector<std::string> moveChoices;
  for (int i = 0; i < move->count(); ++i) moveChoices.push_back(move->itemText(i).toStdString());
  EXPECT_EQ(moveChoices, (std::vector<std::string>{"Plugin default", "Keep in place", "To switcher display"}));
  // A stored profile that does not exist stays visible as an entry of its own, so the user sees
  // what is stored and not a silent fallback.
  EXPECT_EQ(popUpNamed(w, "Fast search profile")->currentText().toStdString(), "Unavailable: gone");
  EXPECT_FALSE(popUpNamed(w, "Fast search modifier")->isEnabled()) << "off while fast search is off";
  // Nothing is stored for keeping the switcher open, so this starts disabled. The same drop-down
  // is looked up again after the switch is clicked below and is then enabled.
  EXPECT_FALSE(popUpNamed(w, "Selection after closing")->isEnabled()) << "off while the switcher closes";
  EXPECT_TRUE(popUpNamed(w, "Selection after minimizing")->isEnabled());

  // A stored profile that does not parse is reported in the status line.
  EXPECT_EQ(w.pluginStatus()->text().toStdString(),
            "Plugin error: Profile 1 needs an id, modifiers, and a valid layout. Other plugins remain active.");

  // Choosing "Plugin default" removes the key; a size stores its number.
  auto* size = popUpNamed(w, "App icon size");
  // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so the test
  // emits it to play the user. Both choices go through the same widget: storing a size must not
  // replace the pane's controls in between.
  size->setCurrentIndex(0);
  size->activated(0);
  EXPECT_FALSE(rig.preferences().get("appearance.iconSize"));
  size->setCurrentIndex(5);
  size->activated(5);
  // The sixth choice stores 160 as a floating-point number, the type the stored 114.0 above has
  // too.
  EXPECT_EQ(rig.preferences().get("appearance.iconSize"), PreferenceValue(160.0));

  // Scrolled down, a switch that rebuilds the pane keeps the rows in view.
  w.pluginList()->verticalScrollBar()->setValue(200);
  // This switch has no object name used here, so it is found by its text among the check boxes.
  const auto keepOpen = document(w)->findChildren<QCheckBox*>();
  QCheckBox* keep = nullptr;
  for (auto* b : keepOpen)
    if (b->text() == "Keep persistent switcher open after closing") keep = b;
  ASSERT_TRUE(keep);
  // click() toggles the box and sends the signals a mouse click would, so no separate signal is
  // needed as with the drop-down.
  keep->click();
  // Lets the loop run before the pane is looked at again. From here on the controls are looked up
  // afresh; `keep`, `size` and `move` belong to the pane before the rebuild and are not used any
  // more.
  rig.loop().runNested([] { return true; });
  EXPECT_EQ(rig.preferences().get("windowActions.keepOpenAfterClose"), PreferenceValue(true));
  EXPECT_TRUE(popUpNamed(w, "Selection after closing")->isEnabled()) << "the rebuilt pane follows the switch";
  // setValue clamps to the bar's range, so this also shows that the rebuilt document is still tall
  // enough to be scrolled by 200.
  EXPECT_EQ(w.pluginList()->verticalScrollBar()->value(), 200);

  // The switch starts on, so one click asks for off. The whole list of changes is compared, which
  // also shows that the click on the settings switch above did not go through changePlugin.
  document(w)->findChild<QCheckBox*>("action:close.js")->click();
  EXPECT_EQ(source.changes, (std::vector<std::pair<std::string, bool>>{{"action:close.js", false}}));
}

// Users with many plugins or broken ones: every control of the Plugins tab
// lies wholly in what the tab shows, and the status line has the height its
// whole text needs at its width, on a screen with room for it all.
TEST(PluginsPaneUiTest, ManyPluginsAndLongErrorsAreShownWhole) {
  // A long path in quotes, appended to two of the errors to make lines that have to wrap.
  const std::string path = "'/home/someone/.local/share/Swivane/Plugins/with-a-rather-long-name.js'";
  struct Case {
    const char* name;
    int actions;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"no plugins", 0, {}},
      {"31 plugin actions", 31, {}},
      {"five broken plugins",
       4,
       {"bigfile.js: Plugin request is invalid or too large.", "huge.js: Plugin helper returned an invalid response.",
        "intmp.js: plugin file is a symbolic link into a folder other users share; to fix it, move the file into a "
        "folder of your own and link to it there, or run: rm " +
            path,
        "loop.js: Plugin took too long and was stopped.", "syntax.js: SyntaxError: Unexpected end of script",
        "throws-top.js: TypeError: null is not an object (evaluating 'null.x')",
        "linked.js: plugin file is a symbolic link to a file other users can change; to fix it, run: chmod go-w " +
            path}},
  };
  // A new source and rig for each case, so no window size or error carries over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePluginSource source;
    source.featureRows = {{"appearance", "Appearance"}, {"window-actions", "Window Actions"}};
    // The letters start over after z: action 25 gets "z" and action 26 "a" again, so with 31
    // actions the letters a to e come twice.
    for (int i = 0; i < c.actions; ++i)
      source.actionRows.push_back({"action-number-" + std::to_string(i) + ".js", std::string(1, char('a' + i % 26))});
    source.errorList = c.errors;
    RigOptions options;
    options.features = {"appearance", "window-actions", "favorites"};
    options.plugins = &source;
    // The visible part is 25 lower than the screen. The checks below allow the tab no scrolling at
    // all, so this must stay large enough for the tallest case.
    Screen screen;
    screen.id = 1;
    screen.name = "Wide";
    screen.frame = screen.bounds = {{0, 0}, {1600, 1000}};
    screen.visibleFrame = {{0, 0}, {1600, 975}};
    options.screens = {screen};
    SettingsWindowRig rig(options);
    SettingsWindow& w = rig.window();
    w.showPreferences();
    w.tabs()->setCurrentIndex(1);
    rig.loop().runNested([] { return true; });
    rig.snapshot(std::string("2-plugins-") + c.name);
    // Run twice, so it looks up the page and the status line itself each time. A failed ASSERT in
    // it leaves the lambda and not the test.
    auto shownWhole = [&](const std::string& when) {
      SCOPED_TRACE(when);
      auto* page = qobject_cast<QScrollArea*>(w.tabs()->currentWidget());
      ASSERT_TRUE(page);
      // A scroll bar whose maximum is 0 has nothing to move: the content fits the viewport.
      EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
      EXPECT_EQ(page->verticalScrollBar()->maximum(), 0) << "the screen has room for the whole tab";
      const QRect shown = page->viewport()->rect();
      for (auto* control : page->widget()->findChildren<QWidget*>()) {
        const bool listed = w.pluginList()->isAncestorOf(control);  // the list scrolls its rows itself
        // These are the kinds a user reads or operates. Plain containers are left out, and so are
        // controls inside the plugin list, which may lie outside its view.
        const bool kind = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                          qobject_cast<QLabel*>(control);
        if (listed || !kind || !control->isVisible()) continue;
        // A control's own position is relative to its parent, so it is mapped into the viewport,
        // the coordinates `shown` is in.
        const QRect r(control->mapTo(page->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(shown.contains(r)) << control->metaObject()->className() << " \""
                                       << control->property("text").toString().toStdString() << "\" at " << r.x() << ","
                                       << r.y() << " " << r.width() << "x" << r.height() << " is not wholly in "
                                       << shown.width() << "x" << shown.height();
      }
      QLabel* status = w.pluginStatus();
      // heightForWidth gives the height the wrapped text needs at the label's present width. A
      // label squeezed below that would lose its last lines.
      EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "the status line is cut off";
    };
    shownWhole("opened on the tab");
    // A plugin breaks while the tab shows: the pane is made again, and the
    // window keeps room for the longer line.
    const QSize before = w.window()->size();
    // Added to the source while the window is open. The pane reads it at the refresh that follows.
    source.errorList.push_back(
        "a-plugin-that-broke-while-its-settings-were-open.js: SyntaxError: Unexpected token '('");
    w.refreshPluginSettings();
    rig.loop().runNested([] { return true; });
    // Equal is allowed, since the window may have had room for the longer line already.
    EXPECT_GE(w.window()->height(), before.height())
        << "shrank to " << w.window()->width() << "x" << w.window()->height() << " from " << before.width() << "x"
        << before.height();
    shownWhole("made again with a new error");
  }
}

// One notch of the wheel, turned down with the pointer at `widget`'s centre,
// as the window system hands it to the window: Qt finds the widget under the
// pointer and passes the event up from there.
void turnWheelDownOver(QWidget& widget) {
  // The event goes to the top-level window's handle, which exists once the window has been
  // created, so callers show the preferences first.
  QWidget* top = widget.window();
  const QPointF at = widget.mapTo(top, widget.rect().center());
  // An angle of -120 is one notch towards the user, in eighths of a degree. The pixel distance is
  // left null, as with a plain mouse wheel.
  QWheelEvent wheel(at, top->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QCoreApplication::sendEvent(top->windowHandle(), &wheel);
}

// A drop-down of a scrolling pane, found by its Plugins-list name or by its
// action message.
struct WheelCase {
  // Also the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  int tab;
  const char* pluginPopUp;  // null: `action` names it
  const char* action;
};
// Found by GoogleTest through the argument's namespace, so that a failure names the case.
void PrintTo(const WheelCase& c, std::ostream* out) { *out << c.name; }

class UnfocusedWheelTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(UnfocusedWheelTest, AWheelOverADropDownScrollsThePaneUntilTheUserFocusesIt) {
  const WheelCase& c = GetParam();
  FakePluginSource source;
  source.featureRows = {{"appearance", "Appearance"}, {"display", "Display"}, {"window-actions", "Window actions"}};
  source.actionRows = {{"tidy.js", "t"}, {"close.js", "w"}};
  RigOptions options;
  options.features = {"appearance", "display", "window-actions", "layouts", "sidebar"};
  options.plugins = &source;
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  w.tabs()->setCurrentIndex(c.tab);
  // Looks the drop-down up again at each call, because a stored choice may have rebuilt the pane.
  // A control that is no pop-up gives null, which the assertion below catches.
  auto popUp = [&]() -> QComboBox* {
    if (c.pluginPopUp) return popUpNamed(w, c.pluginPopUp);
    auto* control = dynamic_cast<PopUpControl*>(w.control(c.action));
    return control ? control->widget() : nullptr;
  };
  QComboBox* combo = popUp();
  ASSERT_TRUE(combo);
  // The wheel is aimed at the drop-down's centre, so its row must be scrolled into view first. The
  // list position is read after this, or the scrolling done here would count as the wheel's.
  if (c.pluginPopUp) w.pluginList()->ensureWidgetVisible(combo);
  // A hidden or disabled drop-down would ignore the wheel anyway and the first half of the test
  // would pass without showing anything.
  ASSERT_TRUE(combo->isVisible() && combo->isEnabled());
  // Must not be the last choice: the second half expects the wheel to move on to the next one.
  const int chosen = combo->currentIndex();
  // The whole file is compared, so a change to any other key would show too.
  const std::string stored = rig.fileText();
  const int listTop = w.pluginList()->verticalScrollBar()->value();

  turnWheelDownOver(*combo);
  EXPECT_EQ(popUp()->currentIndex(), chosen) << "the wheel changed a drop-down the user scrolled past";
  EXPECT_EQ(rig.fileText(), stored);
  EXPECT_FALSE(popUp()->hasFocus());
  if (c.pluginPopUp) EXPECT_GT(w.pluginList()->verticalScrollBar()->value(), listTop) << "the list did not scroll";

  // Clicked or tabbed into, it takes the wheel as usual.
  QApplication::setActiveWindow(w.window());
  combo = popUp();
  // Qt gives the keyboard focus to a widget in the active window, which is why the window is made
  // active first.
  combo->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(combo->hasFocus());
  turnWheelDownOver(*combo);
  EXPECT_EQ(popUp()->currentIndex(), chosen + 1);
  EXPECT_NE(rig.fileText(), stored) << "the choice was not saved";
}

// The prefix keeps these cases in a suite apart from the plain test of the sheets below, which
// uses the same suite name without it.
INSTANTIATE_TEST_SUITE_P(ScrollingPanes, UnfocusedWheelTest,
                         ::testing::Values(WheelCase{"PluginsList", 1, "Switcher position", nullptr},
                                           WheelCase{"PluginsListMoveWindow", 1,
                                                     "Move selected window to switcher display", nullptr},
                                           WheelCase{"GeneralLayout", 0, nullptr, "changeLayout:"},
                                           WheelCase{"SidebarWidth", 5, nullptr, "changeSidebarWidth:"}),
                         [](const ::testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

// The sheets (the profile list and form, the gestures and the application
// filters) are modal and fitted to the screen without scrolling: a wheel over
// one of their drop-downs has nothing else it could be meant for, and nothing
// is stored before "Save". Should a sheet ever scroll, its controls need the
// filter of the panes.
TEST(UnfocusedWheelTest, NoSheetScrollsSoItsDropDownsKeepTheWheel) {
  RigOptions options;
  options.features = {"hotkeys", "gestures", "favorites"};
  // One valid profile, so that the list has something to open with "Edit…".
  options.stored = {
      {"switcherProfiles", PreferenceValue(PreferenceValue::Array{PreferenceValue(PreferenceValue::Dictionary{
                               {"id", PreferenceValue("primary")},
                               {"key", PreferenceValue("tab")},
                               {"modifiers", PreferenceValue(PreferenceValue::Array{PreferenceValue("command")})},
                               {"layout", PreferenceValue("default")}})})}};
  // A small screen: the profile form is narrowed to fit, not scrolled.
  Screen small;
  small.frame = small.visibleFrame = small.bounds = {{0, 0}, {800, 600}};
  options.screens = {small};
  SettingsWindowRig rig(options);
  std::vector<std::string> scrolling;
  int wheelControls = 0;
  // Notes each scroll area of the open sheet by the sheet's title and counts its drop-downs. The
  // list a drop-down opens is a scroll area as well, so an area with a QComboBox among its
  // ancestors does not count.
  auto look = [&](QDialog& d) {
    for (auto* area : d.findChildren<QAbstractScrollArea*>()) {
      bool inDropDown = false;
      for (QObject* up = area->parent(); up && !inDropDown; up = up->parent())
        inDropDown = qobject_cast<QComboBox*>(up) != nullptr;
      if (!inDropDown) scrolling.push_back(rig.alertsSeen.back());
    }
    wheelControls += static_cast<int>(d.findChildren<QComboBox*>().size());
  };
  // Each step answers one dialog in turn and returns the title of the button to press. Cancelling
  // the form leads back to the list, which is why "Done" follows.
  rig.script({
      [&](QDialog& d) {
        look(d);
        return std::string("Edit\u2026");
      },
      [&](QDialog& d) {
        look(d);
        return std::string("Cancel");
      },
      [](QDialog&) { return std::string("Done"); },
  });
  rig.window().sheets()->configureProfiles();
  rig.script({[&](QDialog& d) {
    look(d);
    return std::string("Cancel");
  }});
  rig.window().sheets()->configureScrollGesture();
  rig.script({[&](QDialog& d) {
    look(d);
    return std::string("Cancel");
  }});
  rig.window().sheets()->configureAppFilters();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(rig.alertsSeen, (std::vector<std::string>{"Switcher Profiles", "Edit Profile", "Switcher Profiles",
                                                      "Gestures", "Favorites and Exclusions"}));
  // Guards against a pass on sheets without drop-downs, where there would be nothing to protect.
  EXPECT_GT(wheelControls, 4) << "the sheets' drop-downs were looked at";
  // The message after << is evaluated when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(scrolling.empty()) << "a sheet scrolls: " << scrolling.front();
}

}  // namespace
}  // namespace velkor
