/*
 * Builds the settings window and keeps its controls in step with the stored preferences, the
 * feature switches and the state of the platform. attach() has to come first, since the other
 * methods reach settings, handlers and dialogs through what it stores. showPreferences() then
 * either brings the open window forward or calls build(), which makes the panes and fills them
 * from the preferences. A change made by the user travels from a control through its action string
 * to the environment's handlers, or to one of the local change methods. The refresh methods work
 * the other way, reading the settings again and writing to controls held as plain pointers, so
 * build() has to renew those pointers along with the widgets.
 */
#include "settings_window/SettingsWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "panel/DisplayChoice.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/PaneParts.h"
#include "settings_window/SettingsWindowTexts.h"
#include "settings_window/WindowPlacement.h"

namespace velkor {

namespace T = SettingsWindowTexts;
namespace K = SettingsKey;

namespace {

using namespace PaneParts;

// The privacy settings these buttons open elsewhere do not exist on X11.
void noGrantButton(QPushButton* b) {
  b->setEnabled(false);
  b->setToolTip(T::noGrantTip);
}

// Gives `absent` when the key has no value or one that does not read as a bool. Settings that are
// on by default, such as the previews, have to pass true here at each place they are read.
bool storedBool(const Preferences& preferences, const std::string& key, bool absent = false) {
  return readBool(preferences.get(key)).value_or(absent);
}

// Position of the stored word in `values`, for use as a pop-up index, so `values` must be in the
// same order as the titles shown. With {"disabled", "always", "edgeHover"} a stored "edgeHover"
// gives 2. A missing or unknown word gives the fallback.
int indexOf(const std::vector<std::string>& values, const std::optional<std::string>& stored, int fallback) {
  if (!stored) return fallback;
  auto it = std::find(values.begin(), values.end(), *stored);
  return it == values.end() ? fallback : static_cast<int>(it - values.begin());
}

std::string permissionWord(bool granted) { return granted ? T::allowed : T::notGranted; }

}  // namespace
SettingsWindow::SettingsWindow() = default;
// The controls are dropped before the window because their widgets belong to it. The window goes
// while the alerts, sheets and browser actions still exist, since its buttons hold pointers to
// them.
SettingsWindow::~SettingsWindow() {
  pluginControls_.clear();
  owned_.clear();
  login_.reset();
  persistSearch_.reset();
  window_.reset();
}

// The order matters: the alerts use the loop and screens of the environment just stored, and the
// sheets and browser actions in turn take the alerts by reference.
void SettingsWindow::attach(SettingsWindowEnvironment environment) {
  env_.emplace(std::move(environment));
  alerts_ = std::make_unique<SwitcherAlerts>(env_->loop, env_->screens, env_->switcherScreen);
  alerts_->setLayoutShown(env_->alertLayoutShown);
  // Works on a copy of the hooks, so the plugin refresh set below is this window's own and
  // env_->sheets stays as the caller gave it.
  SettingsSheetHooks hooks = env_->sheets;
  hooks.refreshPluginSettings = [this] { refreshPluginSettings(); };
  sheets_ = std::make_unique<SettingsSheets>(env_->settings, *alerts_, env_->workspace, hooks);
  if (env_->browser) browserActions_ = std::make_unique<BrowserConnectionActions>(*env_->browser, *alerts_);
}

// The common path from a control to the program's handlers. The action string is passed on as it
// is, so it has to match what the handlers expect.
void SettingsWindow::perform(const std::string& actionMessage, SettingControl& control) {
  if (env_) env_->handlers.perform(actionMessage, control);
}

// The box is ticked before its control exists, so showing the stored value can't run the change
// handler. The returned pointer stays good when owned_ grows, because the vector moves the
// unique_ptrs and not the controls, but it ends with the controls of this build.
CheckBoxControl* SettingsWindow::checkBox(QWidget* page, const char* title, bool on, const std::string& action) {
  auto* box = new QCheckBox(title, page);
  box->setChecked(on);
  auto control = std::make_unique<CheckBoxControl>(box, [this, action](SettingControl& c) { perform(action, c); });
  auto* raw = control.get();
  owned_.push_back(std::move(control));
  byAction_.emplace_back(action, raw);
  return raw;
}

// Returns an empty pop-up already tied to its action; the caller adds the items, selects one and
// puts the widget in a layout. Ownership is as in checkBox().
PopUpControl* SettingsWindow::popUp(QWidget* page, const std::string& action) {
  auto* combo = new QComboBox(page);
  auto control = std::make_unique<PopUpControl>(combo, [this, action](SettingControl& c) { perform(action, c); });
  auto* raw = control.get();
  owned_.push_back(std::move(control));
  byAction_.emplace_back(action, raw);
  return raw;
}
SettingControl* SettingsWindow::control(const std::string& actionMessage) const {
  // These two controls are held in members of their own and are not in byAction_, so the search
  // below would miss them.
  if (actionMessage == "changeLogin:") return login_.get();
  if (actionMessage == "changePersistSearch:") return persistSearch_.get();
  for (const auto& [action, c] : byAction_)
    if (action == actionMessage) return c;
  return nullptr;
}

// The same title can be on more than one tab: the accessibility button is on both General and
// Permissions. The first pass takes the one on the tab now shown, as buttons on other tabs are not
// visible; the second takes any match, which also serves a hidden window.
QPushButton* SettingsWindow::button(const std::string& title) const {
  if (!window_) return nullptr;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text().toStdString() == title && b->isVisible()) return b;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text().toStdString() == title) return b;
  return nullptr;
}

// Takes one of three ways: an open window is brought forward and refreshed, a lost window with a
// dialog still running is shown again as it is, and in any other case a new window is built.
void SettingsWindow::showPreferences() {
  if (!env_) return;
  if (window_ && window_->isVisible()) {
    // raise() and activateWindow() alone would leave a minimized window minimized.
    if (window_->isMinimized()) window_->showNormal();
    bringForward(false);
    refreshFeatureControls();
    refreshPermissionStatus();
    return;
  }
  if (window_ && lostTab_ && alerts_->current()) {
    // A window lost to another program while one of its dialogs runs under
    // one of its buttons: it comes back as it was, the dialog's entries kept.
    lostTab_.reset();
    bringForward(false);
    refreshPermissionStatus();
    return;
  }
  build();
  // Chosen before the window is placed and shown, because the change of tab also changes the
  // window's size through fitToScreen().
  if (lostTab_) tabs_->setCurrentIndex(*lostTab_);
  lostTab_.reset();
  bringForward(true);
  // Has to follow bringForward(), as it does nothing while the window is hidden.
  refreshPermissionStatus();
}

// Compares addresses only. The tab is noted now because the next showing normally builds a new
// QTabWidget, which starts at the first tab.
void SettingsWindow::lostElsewhere(const QWidget& lost) {
  if (&lost == window_.get() && tabs_) lostTab_ = tabs_->currentIndex();
}

void SettingsWindow::showPermissions() {
  showPreferences();
  // 4 is the place of the Permissions page in the array in build(); the two must change together.
  // Without an environment no window was built and tabs_ is still null.
  if (tabs_) tabs_->setCurrentIndex(4);
}

void SettingsWindow::settingsChangedElsewhere() {
  // An open profile list follows at once, not once answered.
  if (sheets_) sheets_->profilesChangedElsewhere();
  // A hidden window needs no update, since its next showing reads the settings anew. This also
  // ends the retries below when the window is closed in the meantime.
  if (!env_ || !window_ || !window_->isVisible()) return;
  // A dialog opened from the window runs in a nested loop under one of its
  // buttons: the window is rebuilt once the dialog is answered.
  if (alerts_->current()) {
    // The posted call can outlive this object. It holds only a weak pointer, which no longer locks
    // once alive_ is gone, so `this` is not touched after destruction. While the dialog stays
    // open, each retry posts the next one 0.2 later.
    std::weak_ptr<bool> alive = alive_;
    env_->loop.postAfter(0.2, [this, alive] {
      if (alive.lock()) settingsChangedElsewhere();
    });
    return;
  }
  // Tab and position are read before build(), which replaces both tabs_ and window_. The new
  // window starts hidden on the first tab, so both are put back before it is shown.
  const int tab = tabs_->currentIndex();
  const QPoint position = window_->pos();
  build();
  tabs_->setCurrentIndex(tab);
  window_->move(position);
  window_->show();
  refreshPermissionStatus();
}

// `initially` is true only for a window just built by showPreferences(); a window that was already
// there passes false. It is placed before it is shown, so it does not appear in one spot and then
// jump to another.
void SettingsWindow::bringForward(bool initially) {
  alerts_->placeWindow(*window_, initially);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

// Runs at the end of each build and on every change of tab. It does nothing during the building of
// the panes, when window_ is still empty.
void SettingsWindow::fitToScreen() {
  if (!window_ || !tabs_) return;
  // The tab shown decides: the other pages ask for nothing, so a tab of many
  // plugins or long errors gets its room without the others keeping theirs.
  for (int i = 0; i < tabs_->count(); ++i) {
    QWidget* page = tabs_->widget(i);
    const auto policy = i == tabs_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    // The stacked pages inside a QTabWidget count a page with an Ignored policy as zero in their
    // size hint, which leaves the current page to set the size.
    page->setSizePolicy(policy, policy);
    page->updateGeometry();
  }
  tabs_->updateGeometry();
  // Drops the layout's cached hint; otherwise sizeHint() could still answer for the tab shown
  // before.
  window_->layout()->invalidate();
  QSize size = window_->sizeHint().expandedTo(window_->minimumSizeHint());
  // Without a switcher screen the size the contents ask for is used with no upper limit.
  std::optional<Screen> screen = env_->switcherScreen ? env_->switcherScreen() : std::nullopt;
  if (screen) {
    const Size fitted = WindowPlacement::fitted({double(size.width()), double(size.height())}, *screen);
    size = QSize(int(fitted.width), int(fitted.height));
  }
  // setFixedSize() sets the minimum and the maximum to the same value, so all three are compared.
  // A window that merely happens to have this size but is not yet fixed to it still goes on.
  if (size == window_->size() && window_->minimumSize() == size && window_->maximumSize() == size) return;
  window_->setFixedSize(size);
  // Grown on a tab, it stays within the screen.
  if (window_->isVisible()) alerts_->keepInside(*window_);
}

// Makes a complete new window and leaves it hidden on the first tab; the caller picks the tab,
// places it and shows it. env_ must be set, as the panes read it without a check.
void SettingsWindow::build() {
  ++builds_;
  // The old window goes once the new one is in place; its controls first.
  std::unique_ptr<QWidget> old = std::move(window_);
  // Moving the controls out leaves owned_ empty for the new panes, yet keeps the old ones alive
  // while plain pointers such as display_ and thumbnails_ still point to them. The panes overwrite
  // those pointers one by one.
  std::vector<std::unique_ptr<SettingControl>> oldControls = std::move(owned_);
  std::vector<std::unique_ptr<SettingControl>> oldPlugin = std::move(pluginControls_);
  std::unique_ptr<CheckBoxControl> oldLogin = std::move(login_);
  std::unique_ptr<CheckBoxControl> oldPersist = std::move(persistSearch_);
  pluginPane_ = nullptr;  // goes with the old window
  // These lists hold plain pointers that the panes append to. If they were not emptied, control()
  // could find a control of the old window, and the permission texts would go to old labels.
  byAction_.clear();
  permissionDetails_.clear();
  sidebarPopUps_.clear();

  auto window = std::make_unique<QWidget>(
      nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  window->setWindowTitle(T::windowTitle);
  auto* frame = new QVBoxLayout(window.get());
  frame->setContentsMargins(10, 10, 10, 10);
  tabs_ = new QTabWidget(window.get());
  frame->addWidget(tabs_);
  // Tabs of one fixed size, so each tab sits at the same place on every desktop.
  tabs_->setStyleSheet("QTabBar::tab { width: 110px; height: 24px; }");
  // The Plugins pane is made anew on every refresh inside a holder of its own.
  pluginView_ = new QWidget();
  auto* holder = new QVBoxLayout(pluginView_);
  holder->setContentsMargins(0, 0, 0, 0);
  // Runs parallel to `pages` below: entry i names page i. A tab moved in one has to move in the
  // other, and showPermissions() relies on the position as well.
  const std::pair<const char*, const char*> names[] = {{"general", T::tabGeneral},         {"plugins", T::tabPlugins},
                                                       {"profiles", T::tabProfiles},       {"browser", T::tabBrowser},
                                                       {"permissions", T::tabPermissions}, {"sidebar", T::tabSidebar}};
  // The entries of a braced list are evaluated from left to right, so the panes are made in tab
  // order. pluginView_ is only an empty holder at this point and is filled by
  // refreshPluginSettings() below.
  QWidget* pages[] = {generalPane(), pluginView_, profilesPane(), browserPane(), permissionsPane(), sidebarPane()};
  for (size_t i = 0; i < std::size(pages); ++i) tabs_->addTab(scrolling(pages[i], names[i].first), names[i].second);
  tabs_->setCurrentIndex(0);
  // From here on a setCurrentIndex() by a caller resizes the window too. With tabs_ as the context
  // object the connection ends together with this window's tabs.
  QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int) { fitToScreen(); });
  // Set before the refreshes because fitToScreen() returns at once without a window_. The refresh
  // of the feature controls also applies rules the panes leave out, such as the sidebar previews
  // needing the thumbnails switch.
  window_ = std::move(window);
  refreshFeatureControls();
  refreshPluginSettings();
  fitToScreen();
  // Closing only hides the window; the next showing builds a new one.
  old.reset();
  oldControls.clear();
  oldPlugin.clear();
}

// Fills the General page. The order in which controls are made matters for the tab key, and
// several members have to be set before the refresh method that fills them is called.
QWidget* SettingsWindow::generalPane() {
  const Preferences& preferences = env_->settings.preferences();
  TwoColumns pane = twoColumns(T::appearance);
  QWidget* page = pane.page;
  CheckBoxControl* labels = checkBox(page, T::showAppNames, storedBool(preferences, K::showAppLabels), "changeLabels:");
  CheckBoxControl* keepOpen =
      checkBox(page, T::keepOpen, storedBool(preferences, K::persistentSwitcher), "changePersistent:");
  auto* loginBox = new QCheckBox(T::launchAtLogin, page);
  // Tied to changeLogin() instead of perform(), because the result has to be checked against the
  // system. login_ must be set before the refresh on the next step, which returns early without
  // it.
  login_ = std::make_unique<CheckBoxControl>(loginBox, [this](SettingControl&) { changeLogin(); });
  refreshLoginStatus();
  auto* thumbs = new QCheckBox(T::showThumbnails, page);
  thumbs->setChecked(storedBool(preferences, K::previewsEnabled, true));
  owned_.push_back(std::make_unique<CheckBoxControl>(thumbs, [this](SettingControl&) { changeWindowThumbnails(); }));
  thumbnails_ = static_cast<CheckBoxControl*>(owned_.back().get());
  byAction_.emplace_back("changeWindowThumbnails:", thumbnails_);

  // Three cases: no answer gives an unticked, disabled box with the tip that updates are not
  // configured; false gives an unticked box that can be used; true a ticked one.
  const std::optional<bool> automatic = env_->automaticUpdateChecks ? env_->automaticUpdateChecks() : std::nullopt;
  auto* updates = checkBox(page, T::checkForUpdates, automatic.value_or(false), "changeAutomaticUpdates:");
  updates->setEnabled(automatic.has_value());
  updates->widget()->setToolTip(automatic ? T::updatesTip : T::updatesNotConfigured);
  for (QWidget* w :
       std::initializer_list<QWidget*>{labels->widget(), keepOpen->widget(), loginBox, thumbs, updates->widget()})
    pane.left->addWidget(w);

  pane.right->addWidget(label(page, T::showSwitcherOn), 0, 0);
  auto* combo = new QComboBox(page);
  pane.right->addWidget(combo, 0, 1);
  // The control gets no action of its own here; display_ has to point to it before
  // refreshDisplayChoices() can fill it.
  auto displayControl = std::make_unique<PopUpControl>(combo, nullptr);
  display_ = displayControl.get();
  owned_.push_back(std::move(displayControl));
  refreshDisplayChoices();
  // Its action comes only once it is filled.
  QObject::connect(combo, &QComboBox::activated, combo, [this](int) {
    if (display_) perform("changeDisplay:", *display_);
  });
  byAction_.emplace_back("changeDisplay:", display_);

  pane.right->addWidget(label(page, T::switcherView), 1, 0);
  permissionSummary_ = label(page, T::checking);
  pane.right->addWidget(permissionSummary_, 2, 0, 1, 2);
  smallFont(permissionSummary_, 12);
  // A callback that is not set counts as false. The text made from these two lasts only until the
  // window is visible, when refreshPermissionStatus() writes its own.
  const bool trusted = env_->accessibilityTrusted && env_->accessibilityTrusted();
  const bool tap = env_->shortcutTapActive && env_->shortcutTapActive();
  permissionSummary_->setText(QString::fromStdString(std::string("Accessibility: ") +
                                                     (trusted ? "allowed" : "not allowed") +
                                                     "  \u00B7  Shortcut: " + (tap ? T::active : T::unavailable)));
  auto* grants = new QHBoxLayout();
  for (const char* title : {T::enableWindowPreviews, T::accessibilitySettings}) {
    QPushButton* b = pushButton(page, title);
    noGrantButton(b);
    grants->addWidget(b);
  }
  pane.right->addLayout(grants, 3, 0, 1, 2);

  auto* saved = new QCheckBox(T::savedPreviews, page);
  pane.right->addWidget(saved, 4, 0, 1, 2);
  saved->setToolTip(T::savedPreviewsTip);
  saved->setChecked(storedBool(preferences, K::previewsKeepLast, true));
  owned_.push_back(std::make_unique<CheckBoxControl>(saved, [this](SettingControl&) { changeSavedPreviews(); }));
  savedPreviews_ = static_cast<CheckBoxControl*>(owned_.back().get());
  byAction_.emplace_back("changeSavedPreviews:", savedPreviews_);

  // Made last, as it always was, so it is last in the tab order too.
  layout_ = popUp(page, "changeLayout:");
  pane.right->addWidget(layout_->widget(), 1, 1);
  for (const char* title : {"App icons", "Window list", "Window thumbnails", "Sidebar"}) layout_->addItem(title);
  const auto stored = readString(preferences.get(K::switcherLayout)).value_or("apps");
  // Maps the stored word to the item order above: "grid" gives 2, the window thumbnails. A missing
  // or unknown word gives 0, the app icons.
  layout_->select(stored == "sidebar" ? 3 : stored == "grid" ? 2 : stored == "windows" ? 1 : 0);
  layout_->setEnabled(env_->settings.featureEnabled(FeatureId::layouts));
  return page;
}

QWidget* SettingsWindow::profilesPane() {
  const Preferences& preferences = env_->settings.preferences();
  TwoColumns pane = twoColumns(T::switcherProfiles);
  QWidget* page = pane.page;
  pane.left->addWidget(wrapping(page, T::profilesExplanation));
  auto* buttons = new QHBoxLayout();
  manageProfiles_ = pushButton(page, T::manageProfiles);
  QObject::connect(manageProfiles_, &QPushButton::clicked, manageProfiles_, [this] { sheets_->configureProfiles(); });
  gestures_ = pushButton(page, T::gestures);
  QObject::connect(gestures_, &QPushButton::clicked, gestures_, [this] { sheets_->configureScrollGesture(); });
  buttons->addWidget(manageProfiles_);
  buttons->addWidget(gestures_);
  pane.left->addLayout(buttons);
  manageProfiles_->setEnabled(env_->settings.featureEnabled(FeatureId::hotkeys));
  gestures_->setEnabled(env_->settings.featureEnabled(FeatureId::gestures));
  profileDisabledHint_ = wrapping(page, T::profileDisabledHint);
  secondaryColour(profileDisabledHint_);
  pane.left->addWidget(profileDisabledHint_);
  // Beside the profiles: which of them opens nothing now, and why.
  shortcutProblemsLabel_ = wrapping(page, "");
  shortcutProblemsLabel_->setObjectName("shortcutProblems");
  pane.left->addWidget(shortcutProblemsLabel_);
  // Passes the kept lines back in, so problems reported before this window was built show in its
  // new label. The label therefore has to be assigned first.
  setShortcutProblems(shortcutProblems_);
  const bool search = env_->settings.featureEnabled(FeatureId::search);
  directSearch_ = checkBox(page, T::startSearching, storedBool(preferences, K::typeToSearch), "changeDirectSearch:");
  directSearch_->setEnabled(search);
  pane.right->addWidget(directSearch_->widget(), 0, 0);
  pane.right->addWidget(smallNote(page, T::slashNote), 1, 0);
  const bool remembering = storedBool(preferences, K::rememberChoices);
  learnSearch_ = checkBox(page, T::rememberChoices, remembering, "changeLearnSearch:");
  learnSearch_->setEnabled(search);
  pane.right->addWidget(learnSearch_->widget(), 2, 0);
  auto* persist = new QCheckBox(T::keepSearches, page);
  pane.right->addWidget(persist, 3, 0);
  persist->setToolTip(T::keepSearchesTip);
  persist->setChecked(storedBool(preferences, K::persistDocuments));
  // Held in its own member and not made by checkBox(), so control() looks it up separately. It is
  // usable only while search is on and choices are remembered; refreshFeatureControls() repeats
  // that rule when either changes.
  persistSearch_ =
      std::make_unique<CheckBoxControl>(persist, [this](SettingControl& c) { perform("changePersistSearch:", c); });
  persistSearch_->setEnabled(search && remembering);
  return page;
}

QWidget* SettingsWindow::browserPane() {
  TwoColumns pane = twoColumns(T::browserTitle);
  QWidget* page = pane.page;
  auto* choice = new QHBoxLayout();
  choice->addWidget(label(page, T::browserLabel));
  // Only read by the bridge's buttons.
  auto* browsers = new QComboBox(page);
  choice->addWidget(browsers, 1);
  pane.left->addLayout(choice);
  for (auto [title, value] : std::initializer_list<std::pair<const char*, const char*>>{{"Google Chrome", "chrome"},
                                                                                        {"Microsoft Edge", "edge"},
                                                                                        {"Brave", "brave"},
                                                                                        {"Chromium", "chromium"},
                                                                                        {"Vivaldi", "vivaldi"},
                                                                                        {"Firefox", "firefox"}})
    browsers->addItem(title, QString(value));
  browsers->setCurrentIndex(0);
  browsers->setObjectName("browserAdapterControl");
  pane.left->addWidget(wrapping(page, T::browserSteps));
  // Null when the environment has no browser part. The buttons are then still made, but disabled
  // and not connected.
  BrowserConnectionActions* actions = browserActions_.get();
  using Action = void (BrowserConnectionActions::*)();
  // In pairs; the reconnect switch goes between the second and third pair.
  for (auto [title, row, column, action] : std::initializer_list<std::tuple<const char*, int, int, Action>>{
           {T::openExtensionFolder, 0, 0, &BrowserConnectionActions::openBrowserExtensionFolder},
           {T::createConnection, 0, 1, &BrowserConnectionActions::setupBrowserAdapter},
           {T::disconnect, 1, 0, &BrowserConnectionActions::disconnectBrowserAdapter},
           {T::connectTabSearch, 1, 1, &BrowserConnectionActions::connectBrowserSearch},
           {T::loadSafariTabs, 3, 0, &BrowserConnectionActions::loadSafariSearch},
           {T::clearSafariTabs, 3, 1, &BrowserConnectionActions::clearSafariSearch}}) {
    // A named copy: older compilers cannot capture a structured binding.
    const Action run = action;
    QPushButton* button = pushButton(page, title);
    pane.right->addWidget(button, row, column);
    // The member pointer tells which condition a button has: creating and disconnecting need
    // registrations, the two Safari buttons need Safari, and the remaining two need only the
    // actions object.
    const bool registers = run == &BrowserConnectionActions::setupBrowserAdapter ||
                           run == &BrowserConnectionActions::disconnectBrowserAdapter;
    const bool safari =
        run == &BrowserConnectionActions::loadSafariSearch || run == &BrowserConnectionActions::clearSafariSearch;
    const bool available =
        actions && (!registers || actions->registrationsAvailable()) && (!safari || actions->safariAvailable());
    button->setEnabled(available);
    // With actions present, only a registration or a Safari button can be unavailable, so one test
    // is enough to choose between the two reasons.
    if (actions && !available) button->setToolTip(registers ? T::registrationsUnavailable : T::safariUnavailable);
    if (actions) QObject::connect(button, &QPushButton::clicked, button, [actions, run] { (actions->*run)(); });
  }
  // Without an actions object the ordinary note is shown, since nothing can then be asked about
  // Safari.
  pane.right->addWidget(
      smallNote(page, !actions || actions->safariAvailable() ? T::safariTabsNote : T::safariUnavailable), 4, 0, 1, 2);
  auto* reconnect = new QCheckBox(T::reconnectTabSearch, page);
  pane.right->addWidget(reconnect, 2, 0, 1, 2);
  reconnect->setChecked(storedBool(env_->settings.preferences(), K::browserKeepConnected));
  reconnect->setEnabled(actions != nullptr);
  reconnect->setObjectName("browserReconnectControl");
  if (actions) {
    // Hands over the pop-up and the switch of this build, so that the actions stop using those of
    // the window being replaced.
    actions->setControls(browsers, reconnect);
    QObject::connect(reconnect, &QCheckBox::clicked, reconnect,
                     [actions, reconnect] { actions->changeBrowserReconnect(reconnect); });
  }
  return page;
}

QWidget* SettingsWindow::permissionsPane() {
  TwoColumns pane = twoColumns(T::permissionsTitle);
  QWidget* page = pane.page;
  // The labels are placeholders. refreshPermissionStatus() fills them by position, so their number
  // and order go with its `lines` array.
  for (int i = 0; i < 4; ++i) {
    permissionDetails_.push_back(label(page, T::checking));
    pane.left->addWidget(permissionDetails_.back());
  }
  pane.right->addWidget(smallNote(page, T::permissionsNote), 0, 0, 1, 2);
  const std::tuple<const char*, int, int> grants[] = {
      {T::accessibilitySettings, 1, 0}, {T::inputMonitoring, 1, 1}, {T::enableWindowPreviews, 2, 0}};
  for (auto [title, row, column] : grants) {
    QPushButton* b = pushButton(page, title);
    noGrantButton(b);
    pane.right->addWidget(b, row, column);
  }
  return page;
}

QWidget* SettingsWindow::sidebarPane() {
  const Preferences& preferences = env_->settings.preferences();
  TwoColumns pane = twoColumns(T::windowSidebar);
  QWidget* page = pane.page;
  auto* left = new QGridLayout();
  left->setVerticalSpacing(10);
  pane.left->addLayout(left);
  // Adds a label and its pop-up below the rows already in `grid` and enters the pop-up in
  // sidebarPopUps_, through which the whole group is switched on or off. `selected` is an index
  // into `titles`, so words and titles must stay in the same order.
  auto row = [&](const char* text, QGridLayout* grid, const char* action, const std::vector<const char*>& titles,
                 int selected, const char* accessible) {
    // Read once before anything is added: putting the label in the grid raises rowCount(), and the
    // pop-up would land a row lower.
    const int at = grid->rowCount();
    grid->addWidget(label(page, text), at, 0);
    auto* p = popUp(page, action);
    grid->addWidget(p->widget(), at, 1);
    for (const char* t : titles) p->addItem(t);
    p->select(selected);
    if (accessible) p->widget()->setAccessibleName(accessible);
    sidebarPopUps_.push_back(p);
  };
  auto stored = [&](const char* key) { return readString(preferences.get(key)); };
  row(T::sidebarModeRow, left, "changeSidebarMode:", {"Off", "Always", "When pointer reaches edge"},
      indexOf({"disabled", "always", "edgeHover"}, stored(K::sidebarMode), 0), nullptr);
  row(T::sidebarEdgeRow, left, "changeSidebarEdge:", {"Left", "Right"}, stored(K::sidebarEdge) == "right" ? 1 : 0,
      nullptr);
  // Titles and stored words are matched by position: "minimized" is at 2 in both lists. A new
  // filter has to go in at the same place in each.
  row(T::sidebarFilterRow, left, "changeSidebarFilter:",
      {"All windows", "Not minimized or hidden", "Minimized windows", "Hidden app windows", "Current desktops",
       "Sidebar display", "Current app"},
      indexOf({"all", "visible", "minimized", "hidden", "currentSpace", "currentDisplay", "currentApp"},
              stored(K::sidebarWindowFilter), 0),
      "Sidebar window filter");
  row(T::sidebarWindowOrderRow, left, "changeSidebarWindowOrder:", {"Recent", "Window title"},
      stored(K::sidebarWindowOrder) == "title" ? 1 : 0, "Sidebar window order");
  row(T::sidebarAppOrderRow, pane.right, "changeSidebarOrder:", {"Recent", "Alphabetical"},
      indexOf({"recent", "alphabetical"}, stored(K::sidebarSortOrder), 0), "Sidebar app order");
  const double width = env_->settings.sidebarPreferredWidth();
  // Only exactly 260 and 420 have a title of their own. Any other width, 300 for instance, is
  // shown as Standard.
  row(T::sidebarWidthRow, pane.right, "changeSidebarWidth:", {"Compact", "Standard", "Wide"},
      width == 260   ? 0
      : width == 420 ? 2
                     : 1,
      "Sidebar width");
  const bool sidebar = env_->settings.featureEnabled(FeatureId::sidebar);
  for (auto* p : sidebarPopUps_) p->setEnabled(sidebar);
  const bool previews = storedBool(preferences, K::sidebarPreviews);
  sidebarPreviews_ = checkBox(page, T::sidebarPreviewsRow, previews, "changeSidebarPreviews:");
  sidebarPreviews_->setEnabled(sidebar);
  sidebarLargePreviews_ = checkBox(page, T::sidebarLargePreviewsRow, storedBool(preferences, K::sidebarLargePreviews),
                                   "changeSidebarLargePreviews:");
  // Not yet the full rule: build() calls refreshFeatureControls() after the panes are made, and
  // that adds the General tab's thumbnails switch as a condition.
  sidebarLargePreviews_->setEnabled(sidebar && previews);
  QLabel* note = smallNote(page, T::sidebarNote);
  const int at = pane.right->rowCount();
  pane.right->addWidget(sidebarPreviews_->widget(), at, 0, 1, 2);
  pane.right->addWidget(sidebarLargePreviews_->widget(), at + 1, 0, 1, 2);
  pane.right->addWidget(note, at + 2, 0, 1, 2);
  return page;
}
// Only changes what can be used, not the ticks or selections. The null checks allow a call before
// the first build; after the window is closed it still reaches the controls of the hidden one.
void SettingsWindow::refreshFeatureControls() {
  if (!env_) return;
  const SwitcherSettings& settings = env_->settings;
  const bool hotkeys = settings.featureEnabled(FeatureId::hotkeys);
  if (manageProfiles_) manageProfiles_->setEnabled(hotkeys);
  if (profileDisabledHint_) profileDisabledHint_->setVisible(!hotkeys);
  if (gestures_) gestures_->setEnabled(settings.featureEnabled(FeatureId::gestures));
  const bool search = settings.featureEnabled(FeatureId::search);
  if (directSearch_) directSearch_->setEnabled(search);
  if (learnSearch_) learnSearch_->setEnabled(search);
  if (persistSearch_) persistSearch_->setEnabled(search && storedBool(settings.preferences(), K::rememberChoices));
  // Runs on every call while search is off, including the one at each build, so the hook must bear
  // being repeated.
  if (!search && env_->sheets.clearSearchChoices) env_->sheets.clearSearchChoices();
  if (layout_) layout_->setEnabled(settings.featureEnabled(FeatureId::layouts));
  // The sidebar's lasting rule: thumbnails need the General tab's switch too.
  const bool sidebar = settings.featureEnabled(FeatureId::sidebar);
  for (auto* p : sidebarPopUps_) p->setEnabled(sidebar);
  // Read with true as default, as in generalPane(). Large previews need three things: with the
  // sidebar on and thumbnails on but sidebar previews off, the small previews box can be used and
  // the large one can't.
  const bool thumbnails = storedBool(settings.preferences(), K::previewsEnabled, true);
  if (sidebarPreviews_) sidebarPreviews_->setEnabled(sidebar && thumbnails);
  if (sidebarLargePreviews_)
    sidebarLargePreviews_->setEnabled(sidebar && thumbnails && storedBool(settings.preferences(), K::sidebarPreviews));
}

// The lines are taken by value, which lets refreshProfileFaults() and profilesPane() pass
// shortcutProblems_ itself: the copy is made before the member is overwritten. They are kept even
// when there is no label yet.
void SettingsWindow::setShortcutProblems(std::vector<std::string> lines) {
  shortcutProblems_ = std::move(lines);
  if (!shortcutProblemsLabel_) return;
  std::string text;
  // A profile the settings file defines wrongly opens nothing either.
  if (env_ && env_->settings.profileError()) text = *env_->settings.profileError();
  // A line break goes only between entries. A profile error A with lines B and C gives A, B and C
  // on three lines; without the error, B comes first with no blank line above it. With no text at
  // all the label is hidden.
  for (const auto& line : shortcutProblems_) text += (text.empty() ? "" : "\n") + line;
  shortcutProblemsLabel_->setText(QString::fromStdString(text));
  shortcutProblemsLabel_->setVisible(!text.empty());
}

// Refills the pop-up with three fixed choices followed by the screens, and selects the saved one.
// It can run on an open window when the screens change.
void SettingsWindow::refreshDisplayChoices() {
  if (!env_ || !display_) return;
  const std::string saved = readString(env_->settings.preferences().get(K::displayID)).value_or("");
  display_->clear();
  display_->addItem(T::displayWithPointer, PreferenceValue(""));
  display_->addItem(T::allDisplays, PreferenceValue(allDisplaysChoice));
  display_->addItem(T::displayWithActiveWindow, PreferenceValue(frontWindowDisplayChoice));
  // 1 and 2 are the positions of the two fixed items just added. 0, the display with the pointer,
  // stands for an empty setting and is also the start value for a saved screen still to be found.
  int selected = saved == allDisplaysChoice ? 1 : saved == frontWindowDisplayChoice ? 2 : 0;
  bool found = saved.empty() || selected != 0;
  int n = 0;
  for (const auto& screen : env_->screens.screens()) {
    ++n;
    // A screen without a display number is chosen by its display identifier;
    // with neither it can't be chosen, so it is shown but not offered.
    std::string id = DisplayChoice::displayID(screen);
    if (id.empty()) id = screen.displayIdentifier;
    // The number counts every screen, including those that can't be chosen, so it tells apart two
    // screens of the same name.
    display_->addItem(screen.name + " (" + std::to_string(n) + ")",
                      id.empty() ? std::nullopt : std::optional<PreferenceValue>(id));
    const int position = display_->count() - 1;
    if (id.empty()) {
      // Only a QStandardItemModel, which a QComboBox has by default, lets a single item be
      // disabled. The entry carries no value either.
      if (auto* model = qobject_cast<QStandardItemModel*>(display_->widget()->model()))
        if (auto* item = model->item(position)) item->setEnabled(false);
    } else if (id == saved) {
      // There is no break, since the remaining screens still have to be listed. If two screens
      // share an identifier, the later one is selected.
      selected = position;
      found = true;
    }
  }
  // A saved screen that is not connected keeps an entry of its own, so the pop-up does not claim
  // another choice. With two screens and an unknown saved value, the items 0 to 4 are followed by
  // this one at 5, which is selected.
  if (!found) {
    display_->addItem(T::savedDisplayUnavailable, PreferenceValue(saved));
    selected = display_->count() - 1;
  }
  display_->select(selected);
}

void SettingsWindow::refreshLoginStatus() {
  if (!login_) return;
  // Without login items the state is the same as for an entry that is not found: off, with the
  // unavailable text. env_ needs no check, as login_ exists only after a build.
  const LoginItemStatus status = env_->loginItems ? env_->loginItems->status() : LoginItemStatus::notFound;
  switch (status) {
    case LoginItemStatus::notRegistered:
      login_->setState(ControlState::off);
      login_->widget()->setText(T::launchAtLogin);
      break;
    case LoginItemStatus::enabled:
      login_->setState(ControlState::on);
      login_->widget()->setText(T::launchAtLogin);
      break;
    case LoginItemStatus::requiresApproval:
      // Waiting for approval counts as switched on, with the text telling the difference, so the
      // user's choice does not seem to be lost.
      login_->setState(ControlState::on);
      login_->widget()->setText(T::launchAtLoginApproval);
      break;
    case LoginItemStatus::notFound:
      login_->setState(ControlState::off);
      login_->widget()->setText(T::launchAtLoginUnavailable);
      break;
  }
}

// The click has already changed the box, so its state is what the user wants and not yet what is
// so. Each way out calls refreshLoginStatus(), which sets the box to the real status.
void SettingsWindow::changeLogin() {
  if (!env_ || !login_) return;
  const bool wanted = login_->state() == ControlState::on;
  if (!env_->loginItems) {
    refreshLoginStatus();
    return;
  }
  auto changed = wanted ? env_->loginItems->registerItem() : env_->loginItems->unregisterItem();
  if (!changed) {
    // Comes before the alert, so the box already shows the real status while the dialog is open.
    refreshLoginStatus();
    alerts_->run({T::loginFailed,
                  changed.error() == LoginItemError::notPermitted
                      ? "Something that is not Velkor's autostart entry is in its place."
                      : "The autostart entry could not be written.",
                  {},
                  {},
                  nullptr});
    return;
  }
  const LoginItemStatus status = env_->loginItems->status();
  refreshLoginStatus();
  // A call that reports success is checked against the status. Switching on counts only when the
  // entry is enabled, so one waiting for approval leaves the box ticked but shows the alert.
  // Switching off accepts an entry that is not registered or not found.
  const bool confirmed = wanted ? status == LoginItemStatus::enabled
                                : status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound;
  if (!confirmed) alerts_->run({T::loginFailed, T::loginNotConfirmed, {}, {}, nullptr});
}

void SettingsWindow::changeWindowThumbnails() {
  if (!env_ || !thumbnails_) return;
  const bool on = thumbnails_->state() == ControlState::on;
  if (env_->changeWindowThumbnails)
    env_->changeWindowThumbnails(on);
  else
    env_->settings.preferences().set(K::previewsEnabled, on);
  // The sidebar's preview boxes depend on this switch. The refresh reads it from the preferences
  // and not from the box, so a callback has to have stored the value by the time it returns.
  refreshFeatureControls();
}

// Unlike the thumbnails switch this needs no refresh afterwards, as no other control's enabled
// state depends on it.
void SettingsWindow::changeSavedPreviews() {
  if (!env_ || !savedPreviews_) return;
  const bool on = savedPreviews_->state() == ControlState::on;
  if (env_->changeSavedPreviews)
    env_->changeSavedPreviews(on);
  else
    env_->settings.preferences().set(K::previewsKeepLast, on);
}

void SettingsWindow::refreshPermissionStatus() {
  if (!env_ || !window_ || !window_->isVisible()) return;
  // The login entry can be changed outside the program, so its box is brought up to date along
  // with the permissions.
  refreshLoginStatus();
  const bool trusted = env_->accessibilityTrusted && env_->accessibilityTrusted();
  const bool tap = env_->shortcutTapActive && env_->shortcutTapActive();
  const std::string tapWord = tap ? T::active : T::unavailable;
  if (permissionSummary_)
    permissionSummary_->setText(
        QString::fromStdString("Window access: " + permissionWord(trusted) + T::separator + "Shortcut: " + tapWord));
  // Input and capture need no grant on X11: they are always allowed.
  const std::string lines[4] = {"Window access: " + permissionWord(trusted) + (trusted ? T::noGrantOnX11 : ""),
                                "Keyboard: " + permissionWord(true) + T::noGrantOnX11,
                                "Window thumbnails: " + permissionWord(true) + T::noGrantOnX11, "Shortcut: " + tapWord};
  // Bounded by both the labels and the four texts, so it does nothing when no labels have been
  // made and can't read past `lines`.
  for (size_t i = 0; i < permissionDetails_.size() && i < 4; ++i)
    permissionDetails_[i]->setText(QString::fromStdString(lines[i]));
}

}  // namespace velkor
