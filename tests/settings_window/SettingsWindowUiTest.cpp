// The settings window on the offscreen platform over real settings, change
// handlers and a preferences file: its tabs and controls, what the controls
// store, the display choices, reuse and rebuilding, the login item and the
// alerts' nested loop. Every tab is written to build/settings-images/.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>

#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/PreferenceReaders.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/linux/LinuxLoginItems.h"
#include "settings_window/SettingsWindowRig.h"

namespace velkor {
namespace {

using testing::RigOptions;
using testing::SettingsWindowRig;

// The visible frame is 25 shorter than the frame, 775 of 800, and x sets screens side by side: 0
// and 1280 touch without overlapping. An id of 0 makes a screen without a number.
Screen display(uint32_t id, const std::string& identifier, const std::string& name, double x) {
  Screen s;
  s.id = id;
  s.displayIdentifier = identifier;
  s.name = name;
  s.frame = {{x, 0}, {1280, 800}};
  s.visibleFrame = {{x, 0}, {1280, 775}};
  s.bounds = s.frame;
  return s;
}

// The casts in box and combo are unchecked, so the caller must know which kind of control the name
// stands for.
QCheckBox* box(SettingControl* control) { return static_cast<CheckBoxControl*>(control)->widget(); }
QComboBox* combo(SettingControl* control) { return static_cast<PopUpControl*>(control)->widget(); }

void choose(SettingControl* control, int index) {
  // Setting the index from code does not emit activated, which Qt keeps for a choice by the user,
  // so it is emitted by hand. This also works when the index is already current, as when the
  // selected entry is chosen again.
  combo(control)->setCurrentIndex(index);
  combo(control)->activated(index);
}

QWidget* widgetOf(SettingControl* control) {
  // Check boxes are tried first; any other control is taken to be a pop-up.
  if (auto* b = dynamic_cast<CheckBoxControl*>(control)) return b->widget();
  return combo(control);
}

// What the user sees of the current tab: each shown control and text lies
// inside the window and covers no other; the controls of each column follow
// one another down the page, the left column's left of the right one's.
void expectLaidOut(SettingsWindow& w, const std::vector<std::vector<std::string>>& columns) {
  QWidget* window = w.window();
  std::vector<std::pair<QRect, std::string>> shown;
  for (auto* c : w.tabs()->currentWidget()->findChildren<QWidget*>()) {
    // Buttons, pop-ups and labels are compared, not the containers around them: a container covers
    // its own children and would fail the overlap check below.
    const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QLabel*>(c);
    if (control && c->isVisible())
      shown.emplace_back(QRect(c->mapTo(window, QPoint(0, 0)), c->size()),
                         c->metaObject()->className() + (" " + c->objectName().toStdString()));
  }
  ASSERT_FALSE(shown.empty());
  // Starting j at i + 1 compares each pair once and no widget with itself.
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(window->rect().contains(shown[i].first)) << shown[i].second << " is outside the window";
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i].first.intersects(shown[j].first)) << shown[i].second << " covers " << shown[j].second;
  }
  // The rectangle last visited in each column. When the right column is checked, last[0] is the
  // lowest control of the left one, and its right edge is the limit.
  std::vector<QRect> last(columns.size());
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t i = 0; i < columns[c].size(); ++i) {
      QWidget* widget = widgetOf(w.control(columns[c][i]));
      // A failed assertion leaves this helper but not the test that called it, so the remaining
      // tabs are still checked.
      ASSERT_TRUE(widget->isVisible()) << columns[c][i];
      const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
      if (i > 0) EXPECT_GT(r.top(), last[c].bottom()) << columns[c][i] << " is not below " << columns[c][i - 1];
      // The Profiles tab lists nothing in its left column, so there is no edge to compare with.
      if (c > 0 && !columns[0].empty())
        EXPECT_GT(r.left(), last[0].right()) << columns[c][i] << " is not right of the left column";
      last[c] = r;
    }
}

std::vector<std::string> itemTitles(QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

TEST(SettingsWindowUiTest, EveryTabIsBuiltWithItsControlsAndPictured) {
  RigOptions options;
  options.features = {"search", "layouts", "hotkeys", "gestures", "sidebar"};
  // Both screens are called Built-in on purpose, to make the display pop-up number them.
  options.screens = {display(1, "A", "Built-in", 0), display(2, "B", "Built-in", 1280)};
  // The filter "odd" is no value the pop-up offers; further down it is expected to show as All
  // windows.
  options.stored = {{"search.typeToSearch", true}, {"sidebarMode", "edgeHover"}, {"sidebarWindowFilter", "odd"}};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  ASSERT_TRUE(w.window());
  EXPECT_EQ(w.window()->windowTitle().toStdString(), "Velkor Settings");

  const std::vector<std::pair<std::string, std::string>> tabs = {
      {"general", "General"}, {"plugins", "Plugins"},         {"profiles", "Profiles"},
      {"browser", "Browser"}, {"permissions", "Permissions"}, {"sidebar", "Sidebar"}};
  // The switches of each tab by column, top to bottom.
  const std::vector<std::vector<std::string>> columns[] = {
      {{"changeLabels:", "changePersistent:", "changeLogin:", "changeWindowThumbnails:", "changeAutomaticUpdates:"},
       {"changeDisplay:", "changeLayout:", "changeSavedPreviews:"}},
      {},
      {{}, {"changeDirectSearch:", "changeLearnSearch:", "changePersistSearch:"}},
      {},
      {},
      {{"changeSidebarMode:", "changeSidebarEdge:", "changeSidebarFilter:", "changeSidebarWindowOrder:"},
       {"changeSidebarOrder:", "changeSidebarWidth:", "changeSidebarPreviews:", "changeSidebarLargePreviews:"}}};
  // An assertion, since the loop below indexes six tab names and six column lists by the same
  // number.
  ASSERT_EQ(w.tabs()->count(), 6);
  EXPECT_EQ(w.tabs()->currentIndex(), 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(w.tabs()->widget(i)->objectName().toStdString(), tabs[size_t(i)].first);
    EXPECT_EQ(w.tabs()->tabText(i).toStdString(), tabs[size_t(i)].second);
    // The tab has to be current first: both the picture and the layout check look at what is
    // shown.
    w.tabs()->setCurrentIndex(i);
    rig.snapshot(std::to_string(i + 1) + "-" + tabs[size_t(i)].first);
    SCOPED_TRACE(tabs[size_t(i)].first);
    expectLaidOut(w, columns[i]);
  }

  EXPECT_TRUE(box(w.control("changeDirectSearch:"))->isChecked());
  // Enabled because the search feature is loaded; the test with features off expects the same box
  // disabled.
  EXPECT_TRUE(w.control("changeDirectSearch:")->isEnabled());
  EXPECT_FALSE(w.persistSearchControl()->isEnabled()) << "nothing is remembered yet";
  EXPECT_TRUE(w.profileDisabledHint()->isHidden());
  // The rig's environment sets nothing about updates, so the box is expected off and disabled,
  // with the reason in its tool tip.
  auto* updates = box(w.control("changeAutomaticUpdates:"));
  EXPECT_FALSE(updates->isEnabled());
  EXPECT_FALSE(updates->isChecked());
  EXPECT_EQ(updates->toolTip().toStdString(), "This build does not check for updates.");

  // Two displays of one name are told apart by their place in the list.
  EXPECT_EQ(itemTitles(combo(w.control("changeDisplay:"))),
            (std::vector<std::string>{"Display with pointer", "All displays", "Display with active window",
                                      "Built-in (1)", "Built-in (2)"}));
  // No layout was stored, so this is the default; the same goes for the sidebar width below.
  EXPECT_EQ(combo(w.control("changeLayout:"))->currentText().toStdString(), "App icons");
  EXPECT_EQ(combo(w.control("changeSidebarMode:"))->currentText().toStdString(), "When pointer reaches edge");
  EXPECT_EQ(combo(w.control("changeSidebarFilter:"))->currentText().toStdString(), "All windows");
  EXPECT_EQ(combo(w.control("changeSidebarWidth:"))->currentText().toStdString(), "Standard");
  EXPECT_EQ(combo(w.control("changeSidebarFilter:"))->accessibleName().toStdString(), "Sidebar window filter");

  // X11 asks for no grant; the lines say so and the buttons to other
  // systems' privacy settings stay off.
  std::vector<std::string> lines;
  for (auto* l : w.permissionDetailLabels()) lines.push_back(l->text().toStdString());
  // The whole list is compared, so the order of the lines counts too. The words allowed and active
  // match the rig's two callbacks, which both return true.
  EXPECT_EQ(lines, (std::vector<std::string>{"Window access: allowed (X11 needs no grant)",
                                             "Keyboard: allowed (X11 needs no grant)",
                                             "Window thumbnails: allowed (X11 needs no grant)", "Shortcut: active"}));
  EXPECT_EQ(w.permissionSummary()->text().toStdString(), "Window access: allowed  \u00B7  Shortcut: active");
  for (auto* b : w.window()->findChildren<QPushButton*>())
    if (b->text() == "Accessibility Settings\u2026" || b->text() == "Input Monitoring\u2026")
      EXPECT_FALSE(b->isEnabled());
}

// The window is as large as its contents ask, within the visible frame of
// the screen it opens on (with room for the window manager's frame); where
// that is smaller, the pages scroll.
TEST(SettingsWindowUiTest, TheWindowFitsTheScreenItOpensOn) {
  struct Case {
    const char* name;
    double width, height;
    bool scrolls;
  };
  // The middle case is small but must still show every page whole; the last one is too small for
  // at least one page.
  const Case cases[] = {
      {"1920 x 1080", 1920, 1080, false}, {"800 x 600", 800, 600, false}, {"640 x 480", 640, 480, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.features = {"search", "layouts", "hotkeys", "gestures", "sidebar"};
    Screen screen = display(1, "A", "Only", 0);
    screen.frame = {{0, 0}, {c.width, c.height}};
    // The same 25 that display() takes off, here from each case's own height.
    screen.visibleFrame = {{0, 0}, {c.width, c.height - 25}};
    screen.bounds = screen.frame;
    options.screens = {screen};
    SettingsWindowRig rig(options);
    SettingsWindow& w = rig.window();
    w.showPreferences();
    const QSize size = w.window()->size();
    // For 640 x 480 the window may be at most 632 wide and 480 - 25 - 40 = 415 high.
    EXPECT_LE(size.width(), c.width - 8);
    EXPECT_LE(size.height(), c.height - 25 - 40);
    // Skipped for the scrolling case, where the screen limits the window and it may be smaller
    // than its contents ask.
    if (!c.scrolls) EXPECT_EQ(size, w.window()->sizeHint()) << "as large as the contents ask";
    // Gathered over all tabs: one page that scrolls is enough for true, while false means that no
    // page does.
    bool scrolls = false;
    for (int i = 0; i < w.tabs()->count(); ++i) {
      w.tabs()->setCurrentIndex(i);
      auto* page = qobject_cast<QScrollArea*>(w.tabs()->currentWidget());
      ASSERT_TRUE(page);
      // A scroll bar's maximum is above zero when the page is larger than the part of it that can
      // be seen.
      scrolls = scrolls || page->horizontalScrollBar()->maximum() > 0 || page->verticalScrollBar()->maximum() > 0;
    }
    EXPECT_EQ(scrolls, c.scrolls);
  }
}

// On a small screen at a larger font the columns are narrower than they ask:
// wrapped text then needs more lines, and gets them, above the next control.
TEST(SettingsWindowUiTest, WrappedTextStaysWholeOnASmallScreenAtALargerFont) {
  RigOptions options;
  options.features = {"search", "layouts", "hotkeys", "gestures", "sidebar"};
  Screen screen = display(1, "A", "Only", 0);
  screen.frame = {{0, 0}, {800, 600}};
  screen.visibleFrame = {{0, 0}, {800, 575}};
  screen.bounds = screen.frame;
  options.screens = {screen};
  SettingsWindowRig rig(options);
  // The font belongs to the whole application, which the other tests share, so it is kept here and
  // put back after the measuring. The rig comes first because its constructor makes sure the
  // application exists.
  const QFont before = QApplication::font();
  QFont larger = before;
  // QFontInfo gives the size in pixels even for a font set in points, where QFont itself answers
  // -1. The division is in whole numbers: 13 pixels become 39 / 2 = 19.
  larger.setPixelSize(QFontInfo(before).pixelSize() * 3 / 2);
  // Set before the window is built, so its contents are laid out with the larger font from the
  // start.
  QApplication::setFont(larger);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  std::vector<std::string> cut, covering;
  int wrapped = 0;
  for (int i = 0; i < w.tabs()->count(); ++i) {
    w.tabs()->setCurrentIndex(i);
    auto* area = qobject_cast<QScrollArea*>(w.tabs()->currentWidget());
    ASSERT_TRUE(area);
    // Layout changes wait as posted events. Delivering them and then activating the window's
    // layout and the page's makes the sizes below final; otherwise labels could be measured at old
    // widths.
    QCoreApplication::sendPostedEvents();
    w.window()->layout()->activate();
    QWidget* page = area->widget();
    page->layout()->activate();
    for (QLabel* l : page->findChildren<QLabel*>()) {
      // Visibility is asked relative to the page, so a label scrolled out of view still counts
      // while a hidden one does not.
      if (!l->wordWrap() || !l->isVisibleTo(page) || l->text().isEmpty()) continue;
      ++wrapped;
      const std::string text = w.tabs()->tabText(i).toStdString() + ": " + l->text().left(40).toStdString();
      // The height the text needs at the width the label really got, which may be narrower than it
      // asked for.
      const int needed = l->heightForWidth(l->width());
      if (l->height() < needed) cut.push_back(text);
      // Built from the needed height, not the actual one, so a label that is too short is also
      // reported when its full text would run into the next control.
      const QRect whole(l->mapTo(page, QPoint(0, 0)), QSize(l->width(), needed));
      for (QWidget* other : page->findChildren<QWidget*>()) {
        // Ancestors contain the label and its children lie within it, so their overlap means
        // nothing.
        if (other == l || !other->isVisibleTo(page) || other->isAncestorOf(l) || l->isAncestorOf(other)) continue;
        if (QRect(other->mapTo(page, QPoint(0, 0)), other->size()).intersects(whole)) {
          covering.push_back(text + " under " + other->metaObject()->className());
          break;
        }
      }
    }
  }
  QApplication::setFont(before);
  // Guards against an empty pass: at least six wrapped labels must have been measured.
  EXPECT_GT(wrapped, 5);
  // The findings are collected and reported here, after the font is restored, so one run names
  // every label at fault.
  for (const auto& c : cut) ADD_FAILURE() << "cut: " << c;
  for (const auto& c : covering) ADD_FAILURE() << "covered: " << c;
}

TEST(SettingsWindowUiTest, FeaturesOffDisableTheirControlsButShowTheStoredValues) {
  // No feature is loaded, yet two settings are stored: the controls must be disabled and still
  // tell what is saved.
  RigOptions options;
  options.stored = {{"sidebarEdge", "right"}, {"search.rememberChoices", true}};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  EXPECT_FALSE(w.control("changeDirectSearch:")->isEnabled());
  EXPECT_FALSE(w.control("changeLearnSearch:")->isEnabled());
  // Remembering is stored as true, which would allow this box if the search feature were loaded.
  EXPECT_FALSE(w.persistSearchControl()->isEnabled());
  EXPECT_FALSE(w.control("changeLayout:")->isEnabled());
  EXPECT_FALSE(w.control("changeSidebarEdge:")->isEnabled());
  EXPECT_EQ(combo(w.control("changeSidebarEdge:"))->currentText().toStdString(), "Right");
  EXPECT_FALSE(w.profileDisabledHint()->isHidden());
  EXPECT_EQ(w.profileDisabledHint()->text().toStdString(),
            "Enable Configurable switcher shortcuts in Plugins to manage profiles.");
  EXPECT_FALSE(w.button("Manage Profiles\u2026")->isEnabled());
}

// Drives each control as a user would and reads the preference back, so the path from widget
// through handler to storage is covered. Nothing is stored at the start, so each first click flips
// a default.
TEST(SettingsWindowUiTest, ControlsStoreThroughTheirHandlers) {
  RigOptions options;
  options.features = {"search", "layouts", "sidebar"};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  Preferences& p = rig.preferences();

  box(w.control("changeDirectSearch:"))->click();
  EXPECT_EQ(p.get("search.typeToSearch"), PreferenceValue(true));
  box(w.control("changeLabels:"))->click();
  EXPECT_EQ(p.get("showAppLabels"), PreferenceValue(true));
  // Positions count from zero: the third layout is stored as "grid", and below, the second sidebar
  // mode as "always" and the third width as "wide".
  choose(w.control("changeLayout:"), 2);
  EXPECT_EQ(p.get("switcherLayout"), PreferenceValue("grid"));
  choose(w.control("changeSidebarMode:"), 1);
  EXPECT_EQ(p.get("sidebarMode"), PreferenceValue("always"));
  choose(w.control("changeSidebarWidth:"), 2);
  EXPECT_EQ(p.get("sidebarWidth"), PreferenceValue("wide"));
  box(w.control("changeWindowThumbnails:"))->click();
  // The box starts checked although nothing is stored, so the first click turns thumbnails off.
  EXPECT_EQ(p.get("previews.enabled"), PreferenceValue(false));
  EXPECT_FALSE(w.control("changeSidebarPreviews:")->isEnabled()) << "sidebar thumbnails need window thumbnails";

  // Remembering and keeping searches go together.
  box(w.control("changeLearnSearch:"))->click();
  // Has to hold before the next step, since click() does nothing on a disabled box.
  EXPECT_TRUE(w.persistSearchControl()->isEnabled());
  static_cast<CheckBoxControl*>(w.persistSearchControl())->widget()->click();
  EXPECT_EQ(p.get("search.persistDocuments"), PreferenceValue(true));
  // The second click turns remembering off, and that must also clear the stored choice to keep
  // searches, not just disable its box.
  box(w.control("changeLearnSearch:"))->click();
  EXPECT_EQ(p.get("search.rememberChoices"), PreferenceValue(false));
  EXPECT_EQ(p.get("search.persistDocuments"), PreferenceValue(false));
  EXPECT_EQ(w.persistSearchControl()->state(), ControlState::off);
  EXPECT_FALSE(w.persistSearchControl()->isEnabled());
  // Read while the rig is still running: the change is in the file without the window being
  // closed.
  EXPECT_NE(rig.fileText().find("\"search.typeToSearch\": true"), std::string::npos) << rig.fileText();
}

TEST(SettingsWindowUiTest, DisplayChoicesOfferEveryScreenTheSavedOneAndOnesWithoutANumber) {
  RigOptions options;
  // One screen with a number, one with an identifier alone and one with neither. The saved display
  // "7" matches none of them.
  options.screens = {display(1, "A", "Left", 0), display(0, "UUID-B", "Projector", 1280),
                     display(0, "", "Mystery", 2560)};
  options.stored = {{"displayID", "7"}};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  auto* pop = combo(w.control("changeDisplay:"));
  EXPECT_EQ(itemTitles(pop), (std::vector<std::string>{
                                 "Display with pointer", "All displays", "Display with active window", "Left (1)",
                                 "Projector (2)", "Mystery (3)", "Saved display unavailable \u00B7 using pointer"}));
  // Three fixed entries take 0 to 2 and the screens 3 to 5, so the entry for the missing saved
  // display is 6.
  EXPECT_EQ(pop->currentIndex(), 6);
  // Qt keeps the enabled state of a single entry in the combo box's item model, not in the box
  // itself.
  auto* model = qobject_cast<QStandardItemModel*>(pop->model());
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->item(5)->isEnabled()) << "a screen that nothing can name is not offered";

  // Choosing the unavailable entry keeps the saved id.
  choose(w.control("changeDisplay:"), 6);
  EXPECT_EQ(rig.preferences().get("displayID"), PreferenceValue("7"));
  // A screen without a number is chosen by its identifier and found again.
  choose(w.control("changeDisplay:"), 4);
  EXPECT_EQ(rig.preferences().get("displayID"), PreferenceValue("UUID-B"));
  // Closing makes the next showPreferences build the window anew, so the selection below comes
  // from the stored identifier and not from the old pop-up.
  w.window()->close();
  w.showPreferences();
  EXPECT_EQ(combo(w.control("changeDisplay:"))->currentText().toStdString(), "Projector (2)");
  choose(w.control("changeDisplay:"), 0);
  // Choosing the first entry removes the key, so get() returns an empty optional and not some
  // value for the pointer.
  EXPECT_FALSE(rig.preferences().get("displayID")) << "the pointer's display is the absence of a choice";
}

TEST(SettingsWindowUiTest, ReusedWhileOpenAndBuiltAnewAfterClosing) {
  RigOptions options;
  options.features = {"search"};
  options.screens = {display(1, "A", "Left", 0)};
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  // A tab other than the first, and below a position of its own, so that a rebuilt or newly placed
  // window would show up as a difference.
  w.tabs()->setCurrentIndex(2);
  w.window()->move(100, 100);
  w.showPreferences();
  EXPECT_EQ(w.builds(), 1);
  EXPECT_EQ(w.tabs()->currentIndex(), 2);
  EXPECT_EQ(w.window()->pos(), QPoint(100, 100)) << "an open window inside the screen stays where it was put";

  // Written straight to the preferences, past the window's handlers, so that only a fresh read can
  // show it.
  rig.preferences().set("search.typeToSearch", true);
  w.window()->close();
  w.refreshPermissionStatus();  // closed: nothing to refresh
  w.showPreferences();
  EXPECT_EQ(w.builds(), 2);
  // The new window starts on the first tab again; the old one's choice of tab is not carried over.
  EXPECT_EQ(w.tabs()->currentIndex(), 0);
  EXPECT_TRUE(box(w.control("changeDirectSearch:"))->isChecked()) << "values are read again";

  // Another program changed a setting: the open window shows it, on its tab.
  w.tabs()->setCurrentIndex(5);
  rig.preferences().set("sidebarEdge", "right");
  // The value was changed behind the window's back, so this call is what brings it onto the open
  // control.
  w.settingsChangedElsewhere();
  EXPECT_EQ(w.tabs()->currentIndex(), 5);
  EXPECT_EQ(combo(w.control("changeSidebarEdge:"))->currentText().toStdString(), "Right");
}

TEST(SettingsWindowUiTest, TheLoginCheckboxWritesAndRemovesTheAutostartEntry) {
  char pattern[] = "/tmp/velkor-autostart-XXXXXX";
  // The autostart folder itself does not exist yet; the first click has to end with an entry in it
  // all the same.
  const std::string folder = std::string(::mkdtemp(pattern)) + "/autostart";
  // Declared before the rig, which keeps a pointer to it, so it is destroyed after the window that
  // uses it.
  LinuxLoginItems items("local.swivane.app", "Velkor", "/opt/velkor/bin/Swivane", folder);
  RigOptions options;
  options.loginItems = &items;
  SettingsWindowRig rig(options);
  SettingsWindow& w = rig.window();
  w.showPreferences();
  auto* login = box(w.control("changeLogin:"));
  EXPECT_FALSE(login->isChecked());

  login->click();
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  EXPECT_TRUE(login->isChecked());
  login->click();
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  struct stat info {};
  // A failing stat shows that the entry is gone from the disk, not just reported as not
  // registered.
  EXPECT_NE(::stat(items.entryPath().c_str(), &info), 0);

  // Something else sits where the entry goes: reported, and the box shows the truth.
  ASSERT_EQ(::mkdir(items.entryPath().c_str(), 0700), 0);
  // The script must be set before the click: the click does not return until the alert it raises
  // has been answered.
  rig.script({[](QDialog&) { return std::string("OK"); }});
  login->click();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(rig.alertsSeen, (std::vector<std::string>{"Could not change launch at login"}));
  EXPECT_FALSE(login->isChecked());
  ::rmdir(items.entryPath().c_str());
}

TEST(SettingsWindowUiTest, AnAlertKeepsPostedWorkAndTimersRunning) {
  RigOptions options;
  // The one display starts at 1280, so an alert placed at the origin would fail the position check
  // below.
  options.screens = {display(1, "A", "Left", 1280)};
  SettingsWindowRig rig(options);
  SwitcherAlerts& alerts = *rig.window().alerts();
  bool posted = false;
  int ticks = 0;
  std::optional<QRect> shownAt;
  // Posted before the alert opens, it can run only when a loop turns, and here that is the alert's
  // own.
  rig.loop().post([&] { posted = true; });
  // Ticks every 10 ms and from the fifth tick on presses Later, which ends run(). Were timers to
  // stop during an alert, nothing would close it.
  TimerId timer = rig.loop().addTimer(0.01, true, false, [&] {
    if (++ticks < 5 || !alerts.current()) return;
    // Noted while the alert is up, because afterwards current() is null.
    shownAt = alerts.current()->frameGeometry();
    testing::buttonTitled(*alerts.current(), "Later")->click();
  });
  const int response = alerts.run({"Message", "Details", {"Now", "Later"}, {}, nullptr});
  // The callback holds references to locals of this test, so the timer must not stay behind.
  rig.loop().cancel(timer);
  // Later is the second of the two titles, and its answer is 1001.
  EXPECT_EQ(response, 1001);
  EXPECT_TRUE(posted);
  EXPECT_GE(ticks, 5);
  ASSERT_TRUE(shownAt);
  EXPECT_GE(shownAt->x(), 1280) << "shown on the switcher's display";
  EXPECT_EQ(alerts.current(), nullptr) << "no host is left behind";
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// A session refused for want of window access, when the request asks for a
// report, brings the settings window up on its Permissions tab.
TEST(SettingsWindowUiTest, ASessionRefusedForWantOfAccessOpensThePermissionsTab) {
  SettingsWindowRig rig;
  // The switcher runs on a virtual loop and its own simulated desktop, apart from the rig's Qt
  // loop. The pointer to the settings window in its neighbours is the link between the two.
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  auto parsed = parseSimScenario(
      R"({"displays": [{"id": 1, "identifier": "D1", "bounds": [0, 0, 1280, 800], "spaces": [{"id": 1, "type": 0}]}],
          "applications": [{"pid": 101, "bundleId": "local.a", "name": "A", "executable": "/usr/bin/a"}],
          "windows": [{"id": 1010, "pid": 101, "title": "a"}], "frontmost": 101})");
  ASSERT_TRUE(parsed);
  auto desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock());
  MemoryPreferences preferences;
  test::MapPluginSettings plugins;
  StandInTracking tracking;
  SwitcherNeighbours neighbours;
  neighbours.settingsWindow = &rig.window();
  auto switcher = Switcher::create(
      {}, preferences, plugins,
      SwitcherPlatform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}},
      executors.executors(), neighbours, tracking);
  // The refusal comes from the switcher's own check; the rig's window is still told that access is
  // allowed. It is set before the first begin(), which depends on it.
  switcher->accessibilityTrusted = [] { return false; };
  SwitcherProfile profile;
  profile.id = "all";
  profile.windowFilter = "all";
  profile.appScope = "all";

  EXPECT_FALSE(switcher->begin(profile));
  // Either no window at all or a hidden one will do here.
  EXPECT_FALSE(rig.window().window() && rig.window().window()->isVisible()) << "no report was asked for";
  // The same profile and the same refusal; the one difference is the request for a report.
  EXPECT_FALSE(switcher->begin(profile, {.reportMissingPermission = true}));
  ASSERT_TRUE(rig.window().window());
  EXPECT_TRUE(rig.window().window()->isVisible());
  EXPECT_EQ(rig.window().tabs()->currentWidget()->objectName().toStdString(), "permissions");
  EXPECT_FALSE(switcher->active());
  // The switcher goes first and the executors settle after it, while the loop, the desktop and the
  // preferences are still alive.
  switcher.reset();
  executors.settle();
}

}  // namespace
}  // namespace velkor
