#include "settings_window/SettingsWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "panel/DisplayChoice.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/PluginPaneModel.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor {

namespace T = SettingsWindowTexts;
namespace K = SettingsKey;

namespace {

// Tab views are 810 × 325 points; frames are given from the lower left.
constexpr double kTabHeight = 325;

void place(QWidget* widget, double x, double y, double width, double height, double parentHeight = kTabHeight) {
  widget->setGeometry(int(x), int(parentHeight - y - height), int(width), int(height));
}

QLabel* label(QWidget* parent, const std::string& text, double x, double y, double w, double h) {
  auto* l = new QLabel(QString::fromStdString(text), parent);
  place(l, x, y, w, h);
  return l;
}

QLabel* sectionTitle(QWidget* parent, const char* text, double x = 24, double y = 269, double w = 390) {
  auto* l = label(parent, text, x, y, w, 24);
  QFont font = l->font();
  font.setBold(true);
  font.setPixelSize(16);
  l->setFont(font);
  return l;
}

QLabel* wrapping(QWidget* parent, const std::string& text, double x, double y, double w, double h) {
  auto* l = label(parent, text, x, y, w, h);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

void secondaryColour(QLabel* l) {
  QPalette palette = l->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
  l->setPalette(palette);
}

QLabel* smallNote(QWidget* parent, const std::string& text, double x, double y, double w, double h) {
  auto* l = wrapping(parent, text, x, y, w, h);
  QFont font = l->font();
  font.setPixelSize(11);
  l->setFont(font);
  secondaryColour(l);
  return l;
}

QPushButton* pushButton(QWidget* parent, const char* title, double x, double y, double w, double h) {
  auto* b = new QPushButton(title, parent);
  place(b, x, y, w, h);
  return b;
}

// The privacy settings these buttons open elsewhere do not exist on X11.
void noGrantButton(QPushButton* b) {
  b->setEnabled(false);
  b->setToolTip(T::noGrantTip);
}

bool storedBool(const Preferences& preferences, const std::string& key, bool absent = false) {
  return readBool(preferences.get(key)).value_or(absent);
}

int indexOf(const std::vector<std::string>& values, const std::optional<std::string>& stored, int fallback) {
  if (!stored) return fallback;
  auto it = std::find(values.begin(), values.end(), *stored);
  return it == values.end() ? fallback : static_cast<int>(it - values.begin());
}

std::string permissionWord(bool granted) { return granted ? T::allowed : T::notGranted; }

}  // namespace

SettingsWindow::SettingsWindow() = default;
SettingsWindow::~SettingsWindow() {
  pluginControls_.clear();
  owned_.clear();
  login_.reset();
  persistSearch_.reset();
  window_.reset();
}

void SettingsWindow::attach(SettingsWindowEnvironment environment) {
  env_.emplace(std::move(environment));
  alerts_ = std::make_unique<SwitcherAlerts>(env_->loop, env_->screens, env_->switcherScreen);
  SettingsSheetHooks hooks = env_->sheets;
  hooks.refreshPluginSettings = [this] { refreshPluginSettings(); };
  sheets_ = std::make_unique<SettingsSheets>(env_->settings, *alerts_, env_->workspace, hooks);
  if (env_->browser) browserActions_ = std::make_unique<BrowserConnectionActions>(*env_->browser, *alerts_);
}

void SettingsWindow::perform(const std::string& actionMessage, SettingControl& control) {
  if (env_) env_->handlers.perform(actionMessage, control);
}

CheckBoxControl* SettingsWindow::checkBox(QWidget* tab, const char* title, double x, double y, double w, double h,
                                          bool on, const std::string& action) {
  auto* box = new QCheckBox(title, tab);
  place(box, x, y, w, h);
  box->setChecked(on);
  auto control = std::make_unique<CheckBoxControl>(box, [this, action](SettingControl& c) { perform(action, c); });
  auto* raw = control.get();
  owned_.push_back(std::move(control));
  byAction_.emplace_back(action, raw);
  return raw;
}

PopUpControl* SettingsWindow::popUp(QWidget* tab, double x, double y, double w, double h, const std::string& action) {
  auto* combo = new QComboBox(tab);
  place(combo, x, y, w, h);
  auto control = std::make_unique<PopUpControl>(combo, [this, action](SettingControl& c) { perform(action, c); });
  auto* raw = control.get();
  owned_.push_back(std::move(control));
  byAction_.emplace_back(action, raw);
  return raw;
}

SettingControl* SettingsWindow::control(const std::string& actionMessage) const {
  if (actionMessage == "changeLogin:") return login_.get();
  if (actionMessage == "changePersistSearch:") return persistSearch_.get();
  for (const auto& [action, c] : byAction_)
    if (action == actionMessage) return c;
  return nullptr;
}

QPushButton* SettingsWindow::button(const std::string& title) const {
  if (!window_) return nullptr;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text().toStdString() == title && b->isVisible()) return b;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text().toStdString() == title) return b;
  return nullptr;
}

void SettingsWindow::showPreferences() {
  if (!env_) return;
  if (window_ && window_->isVisible()) {
    if (window_->isMinimized()) window_->showNormal();
    bringForward(false);
    refreshFeatureControls();
    refreshPermissionStatus();
    return;
  }
  build();
  bringForward(true);
  refreshPermissionStatus();
}

void SettingsWindow::showPermissions() {
  showPreferences();
  if (tabs_) tabs_->setCurrentIndex(4);
}

void SettingsWindow::settingsChangedElsewhere() {
  if (!env_ || !window_ || !window_->isVisible()) return;
  // A dialog opened from the window runs in a nested loop under one of its
  // buttons: the window is rebuilt once the dialog is answered.
  if (alerts_->current()) {
    std::weak_ptr<bool> alive = alive_;
    env_->loop.postAfter(0.2, [this, alive] {
      if (alive.lock()) settingsChangedElsewhere();
    });
    return;
  }
  const int tab = tabs_->currentIndex();
  const QPoint position = window_->pos();
  build();
  tabs_->setCurrentIndex(tab);
  window_->move(position);
  window_->show();
  refreshPermissionStatus();
}

void SettingsWindow::bringForward(bool initially) {
  if (initially) window_->adjustSize();
  alerts_->placeWindow(*window_, initially);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SettingsWindow::build() {
  ++builds_;
  // The old window goes once the new one is in place; its controls first.
  std::unique_ptr<QWidget> old = std::move(window_);
  std::vector<std::unique_ptr<SettingControl>> oldControls = std::move(owned_);
  std::vector<std::unique_ptr<SettingControl>> oldPlugin = std::move(pluginControls_);
  std::unique_ptr<CheckBoxControl> oldLogin = std::move(login_);
  std::unique_ptr<CheckBoxControl> oldPersist = std::move(persistSearch_);
  byAction_.clear();
  permissionDetails_.clear();
  sidebarPopUps_.clear();

  auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                       Qt::CustomizeWindowHint);
  window->setWindowTitle(T::windowTitle);
  window->setFixedSize(850, 365);
  tabs_ = new QTabWidget(window.get());
  tabs_->setGeometry(10, 10, 830, 345);
  // Tabs of one fixed size, so each tab sits at the same place on every desktop.
  tabs_->setStyleSheet("QTabBar::tab { width: 110px; height: 24px; }");
  auto tab = [&](const char* identifier, const char* title) {
    auto* view = new QWidget();
    view->setObjectName(identifier);
    view->setFixedSize(810, int(kTabHeight));
    tabs_->addTab(view, title);
    return view;
  };
  QWidget* general = tab("general", T::tabGeneral);
  pluginView_ = tab("plugins", T::tabPlugins);
  QWidget* profiles = tab("profiles", T::tabProfiles);
  QWidget* browser = tab("browser", T::tabBrowser);
  QWidget* permissions = tab("permissions", T::tabPermissions);
  QWidget* sidebar = tab("sidebar", T::tabSidebar);
  buildProfiles(profiles);
  buildBrowser(browser);
  buildPermissions(permissions);
  buildSidebar(sidebar);
  buildGeneral(general);
  tabs_->setCurrentIndex(0);
  window_ = std::move(window);
  refreshFeatureControls();
  refreshPluginSettings();
  // Closing only hides the window; the next showing builds a new one.
  old.reset();
  oldControls.clear();
  oldPlugin.clear();
}

void SettingsWindow::buildGeneral(QWidget* tab) {
  const Preferences& preferences = env_->settings.preferences();
  sectionTitle(tab, T::appearance);
  checkBox(tab, T::showAppNames, 24, 229, 390, 24, storedBool(preferences, K::showAppLabels), "changeLabels:");
  checkBox(tab, T::keepOpen, 24, 191, 390, 24, storedBool(preferences, K::persistentSwitcher), "changePersistent:");
  auto* loginBox = new QCheckBox(T::launchAtLogin, tab);
  place(loginBox, 24, 153, 390, 24);
  login_ = std::make_unique<CheckBoxControl>(loginBox, [this](SettingControl&) { changeLogin(); });
  refreshLoginStatus();
  auto* thumbs = new QCheckBox(T::showThumbnails, tab);
  place(thumbs, 24, 115, 390, 24);
  thumbs->setChecked(storedBool(preferences, K::previewsEnabled, true));
  owned_.push_back(std::make_unique<CheckBoxControl>(thumbs, [this](SettingControl&) { changeWindowThumbnails(); }));
  thumbnails_ = static_cast<CheckBoxControl*>(owned_.back().get());
  byAction_.emplace_back("changeWindowThumbnails:", thumbnails_);

  const std::optional<bool> automatic = env_->automaticUpdateChecks ? env_->automaticUpdateChecks() : std::nullopt;
  auto* updates = checkBox(tab, T::checkForUpdates, 24, 77, 390, 24, automatic.value_or(false),
                           "changeAutomaticUpdates:");
  updates->setEnabled(automatic.has_value());
  updates->widget()->setToolTip(automatic ? T::updatesTip : T::updatesNotConfigured);

  label(tab, T::showSwitcherOn, 435, 230, 125, 22);
  auto* combo = new QComboBox(tab);
  place(combo, 570, 225, 220, 28);
  auto displayControl = std::make_unique<PopUpControl>(combo, nullptr);
  display_ = displayControl.get();
  owned_.push_back(std::move(displayControl));
  refreshDisplayChoices();
  // Its action comes only once it is filled.
  QObject::connect(combo, &QComboBox::activated, combo, [this](int) {
    if (display_) perform("changeDisplay:", *display_);
  });
  byAction_.emplace_back("changeDisplay:", display_);

  label(tab, T::switcherView, 435, 188, 125, 22);
  permissionSummary_ = label(tab, T::checking, 435, 140, 355, 20);
  QFont font = permissionSummary_->font();
  font.setPixelSize(12);
  permissionSummary_->setFont(font);
  const bool trusted = env_->accessibilityTrusted && env_->accessibilityTrusted();
  const bool tap = env_->shortcutTapActive && env_->shortcutTapActive();
  permissionSummary_->setText(QString::fromStdString(std::string("Accessibility: ") +
                                                     (trusted ? "allowed" : "not allowed") + "  \u00B7  Shortcut: " +
                                                     (tap ? T::active : T::unavailable)));
  noGrantButton(pushButton(tab, T::enableWindowPreviews, 431, 96, 184, 28));
  noGrantButton(pushButton(tab, T::accessibilitySettings, 621, 96, 169, 28));

  auto* saved = new QCheckBox(T::savedPreviews, tab);
  place(saved, 435, 57, 355, 24);
  saved->setToolTip(T::savedPreviewsTip);
  saved->setChecked(storedBool(preferences, K::previewsKeepLast, true));
  owned_.push_back(std::make_unique<CheckBoxControl>(saved, [this](SettingControl&) { changeSavedPreviews(); }));
  savedPreviews_ = static_cast<CheckBoxControl*>(owned_.back().get());
  byAction_.emplace_back("changeSavedPreviews:", savedPreviews_);

  layout_ = popUp(tab, 570, 183, 220, 28, "changeLayout:");
  for (const char* title : {"App icons", "Window list", "Window thumbnails", "Sidebar"}) layout_->addItem(title);
  const auto stored = readString(preferences.get(K::switcherLayout)).value_or("apps");
  layout_->select(stored == "sidebar" ? 3 : stored == "grid" ? 2 : stored == "windows" ? 1 : 0);
  layout_->setEnabled(env_->settings.featureEnabled(FeatureId::layouts));
}

void SettingsWindow::buildProfiles(QWidget* tab) {
  const Preferences& preferences = env_->settings.preferences();
  sectionTitle(tab, T::switcherProfiles);
  wrapping(tab, T::profilesExplanation, 24, 190, 390, 58);
  manageProfiles_ = pushButton(tab, T::manageProfiles, 20, 155, 190, 28);
  QObject::connect(manageProfiles_, &QPushButton::clicked, manageProfiles_, [this] { sheets_->configureProfiles(); });
  gestures_ = pushButton(tab, T::gestures, 220, 155, 190, 28);
  QObject::connect(gestures_, &QPushButton::clicked, gestures_, [this] { sheets_->configureScrollGesture(); });
  manageProfiles_->setEnabled(env_->settings.featureEnabled(FeatureId::hotkeys));
  gestures_->setEnabled(env_->settings.featureEnabled(FeatureId::gestures));
  profileDisabledHint_ = wrapping(tab, T::profileDisabledHint, 24, 116, 390, 34);
  secondaryColour(profileDisabledHint_);
  // Beside the profiles: which of them opens nothing now, and why.
  shortcutProblemsLabel_ = wrapping(tab, "", 24, 10, 390, 100);
  shortcutProblemsLabel_->setObjectName("shortcutProblems");
  setShortcutProblems(shortcutProblems_);
  const bool search = env_->settings.featureEnabled(FeatureId::search);
  directSearch_ = checkBox(tab, T::startSearching, 435, 240, 355, 22, storedBool(preferences, K::typeToSearch),
                           "changeDirectSearch:");
  directSearch_->setEnabled(search);
  smallNote(tab, T::slashNote, 435, 216, 355, 18);
  const bool remembering = storedBool(preferences, K::rememberChoices);
  learnSearch_ = checkBox(tab, T::rememberChoices, 435, 178, 355, 22, remembering, "changeLearnSearch:");
  learnSearch_->setEnabled(search);
  auto* persist = new QCheckBox(T::keepSearches, tab);
  place(persist, 435, 145, 355, 22);
  persist->setToolTip(T::keepSearchesTip);
  persist->setChecked(storedBool(preferences, K::persistDocuments));
  persistSearch_ = std::make_unique<CheckBoxControl>(
      persist, [this](SettingControl& c) { perform("changePersistSearch:", c); });
  persistSearch_->setEnabled(search && remembering);
}

void SettingsWindow::buildBrowser(QWidget* tab) {
  sectionTitle(tab, T::browserTitle);
  label(tab, T::browserLabel, 24, 233, 90, 22);
  // Only read by the bridge's buttons.
  auto* browsers = new QComboBox(tab);
  place(browsers, 120, 228, 250, 28);
  for (auto [title, value] : std::initializer_list<std::pair<const char*, const char*>>{{"Google Chrome", "chrome"},
                                                                                        {"Microsoft Edge", "edge"},
                                                                                        {"Brave", "brave"},
                                                                                        {"Chromium", "chromium"},
                                                                                        {"Vivaldi", "vivaldi"},
                                                                                        {"Firefox", "firefox"}})
    browsers->addItem(title, QString(value));
  browsers->setCurrentIndex(0);
  browsers->setObjectName("browserAdapterControl");
  wrapping(tab, T::browserSteps, 24, 127, 390, 93);
  BrowserConnectionActions* actions = browserActions_.get();
  using Action = void (BrowserConnectionActions::*)();
  for (auto [title, x, y, w, action] : std::initializer_list<std::tuple<const char*, double, double, double, Action>>{
           {T::openExtensionFolder, 431, 230, 184, &BrowserConnectionActions::openBrowserExtensionFolder},
           {T::createConnection, 621, 230, 169, &BrowserConnectionActions::setupBrowserAdapter},
           {T::disconnect, 431, 190, 184, &BrowserConnectionActions::disconnectBrowserAdapter},
           {T::connectTabSearch, 621, 190, 169, &BrowserConnectionActions::connectBrowserSearch},
           {T::loadSafariTabs, 431, 104, 184, &BrowserConnectionActions::loadSafariSearch},
           {T::clearSafariTabs, 621, 104, 169, &BrowserConnectionActions::clearSafariSearch}}) {
    QPushButton* button = pushButton(tab, title, x, y, w, 28);
    button->setEnabled(actions != nullptr);
    // A named copy: older compilers cannot capture a structured binding.
    const Action run = action;
    if (actions) QObject::connect(button, &QPushButton::clicked, button, [actions, run] { (actions->*run)(); });
  }
  smallNote(tab, T::safariTabsNote, 435, 34, 355, 62);
  auto* reconnect = new QCheckBox(T::reconnectTabSearch, tab);
  place(reconnect, 435, 147, 355, 22);
  reconnect->setChecked(storedBool(env_->settings.preferences(), K::browserKeepConnected));
  reconnect->setEnabled(actions != nullptr);
  reconnect->setObjectName("browserReconnectControl");
  if (actions) {
    actions->setControls(browsers, reconnect);
    QObject::connect(reconnect, &QCheckBox::clicked, reconnect, [actions, reconnect] { actions->changeBrowserReconnect(reconnect); });
  }
}

void SettingsWindow::buildPermissions(QWidget* tab) {
  sectionTitle(tab, T::permissionsTitle);
  for (int i = 0; i < 4; ++i) permissionDetails_.push_back(label(tab, T::checking, 24, 231 - 29.0 * i, 390, 20));
  smallNote(tab, T::permissionsNote, 435, 237, 355, 42);
  noGrantButton(pushButton(tab, T::accessibilitySettings, 431, 187, 184, 28));
  noGrantButton(pushButton(tab, T::inputMonitoring, 621, 187, 169, 28));
  noGrantButton(pushButton(tab, T::enableWindowPreviews, 431, 147, 180, 28));
}

void SettingsWindow::buildSidebar(QWidget* tab) {
  const Preferences& preferences = env_->settings.preferences();
  sectionTitle(tab, T::windowSidebar);
  auto row = [&](const char* text, double lx, double py, double px, double pw, const char* action,
                 const std::vector<const char*>& titles, int selected, const char* accessible) {
    label(tab, text, lx, py + 5, 125, 22);
    auto* p = popUp(tab, px, py, pw, 28, action);
    for (const char* t : titles) p->addItem(t);
    p->select(selected);
    if (accessible) p->widget()->setAccessibleName(accessible);
    sidebarPopUps_.push_back(p);
  };
  auto stored = [&](const char* key) { return readString(preferences.get(key)); };
  row("Show sidebar:", 24, 225, 155, 245, "changeSidebarMode:", {"Off", "Always", "When pointer reaches edge"},
      indexOf({"disabled", "always", "edgeHover"}, stored(K::sidebarMode), 0), nullptr);
  row("Screen edge:", 24, 188, 155, 245, "changeSidebarEdge:", {"Left", "Right"},
      stored(K::sidebarEdge) == "right" ? 1 : 0, nullptr);
  row("Show windows:", 24, 151, 155, 245, "changeSidebarFilter:",
      {"All windows", "Not minimized or hidden", "Minimized windows", "Hidden app windows", "Current desktops",
       "Sidebar display", "Current app"},
      indexOf({"all", "visible", "minimized", "hidden", "currentSpace", "currentDisplay", "currentApp"},
              stored(K::sidebarWindowFilter), 0),
      "Sidebar window filter");
  row("Order windows:", 24, 114, 155, 245, "changeSidebarWindowOrder:", {"Recent", "Window title"},
      stored(K::sidebarWindowOrder) == "title" ? 1 : 0, "Sidebar window order");
  row("Order apps:", 435, 225, 570, 220, "changeSidebarOrder:", {"Recent", "Alphabetical"},
      indexOf({"recent", "alphabetical"}, stored(K::sidebarSortOrder), 0), "Sidebar app order");
  const double width = env_->settings.sidebarPreferredWidth();
  row("Sidebar width:", 435, 188, 570, 220, "changeSidebarWidth:", {"Compact", "Standard", "Wide"},
      width == 260 ? 0 : width == 420 ? 2 : 1, "Sidebar width");
  const bool sidebar = env_->settings.featureEnabled(FeatureId::sidebar);
  for (auto* p : sidebarPopUps_) p->setEnabled(sidebar);
  const bool previews = storedBool(preferences, K::sidebarPreviews);
  sidebarPreviews_ = checkBox(tab, "Show window thumbnails in the sidebar", 435, 150, 355, 24, previews,
                              "changeSidebarPreviews:");
  sidebarPreviews_->setEnabled(sidebar);
  sidebarLargePreviews_ = checkBox(tab, "Use larger sidebar thumbnails", 435, 118, 355, 24,
                                   storedBool(preferences, K::sidebarLargePreviews), "changeSidebarLargePreviews:");
  sidebarLargePreviews_->setEnabled(sidebar && previews);
  smallNote(tab, T::sidebarNote, 435, 89, 355, 18);
}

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
  if (persistSearch_)
    persistSearch_->setEnabled(search && storedBool(settings.preferences(), K::rememberChoices));
  if (!search && env_->sheets.clearSearchChoices) env_->sheets.clearSearchChoices();
  if (layout_) layout_->setEnabled(settings.featureEnabled(FeatureId::layouts));
  // The sidebar's lasting rule: thumbnails need the General tab's switch too.
  const bool sidebar = settings.featureEnabled(FeatureId::sidebar);
  for (auto* p : sidebarPopUps_) p->setEnabled(sidebar);
  const bool thumbnails = storedBool(settings.preferences(), K::previewsEnabled, true);
  if (sidebarPreviews_) sidebarPreviews_->setEnabled(sidebar && thumbnails);
  if (sidebarLargePreviews_)
    sidebarLargePreviews_->setEnabled(sidebar && thumbnails && storedBool(settings.preferences(), K::sidebarPreviews));
}

void SettingsWindow::setShortcutProblems(std::vector<std::string> lines) {
  shortcutProblems_ = std::move(lines);
  if (!shortcutProblemsLabel_) return;
  std::string text;
  for (const auto& line : shortcutProblems_) text += (text.empty() ? "" : "\n") + line;
  shortcutProblemsLabel_->setText(QString::fromStdString(text));
  shortcutProblemsLabel_->setVisible(!text.empty());
}

void SettingsWindow::refreshDisplayChoices() {
  if (!env_ || !display_) return;
  const std::string saved = readString(env_->settings.preferences().get(K::displayID)).value_or("");
  display_->clear();
  display_->addItem(T::displayWithPointer, PreferenceValue(""));
  display_->addItem(T::allDisplays, PreferenceValue(allDisplaysChoice));
  display_->addItem(T::displayWithActiveWindow, PreferenceValue(frontWindowDisplayChoice));
  int selected = saved == allDisplaysChoice ? 1 : saved == frontWindowDisplayChoice ? 2 : 0;
  bool found = saved.empty() || selected != 0;
  int n = 0;
  for (const auto& screen : env_->screens.screens()) {
    ++n;
    // A screen without a display number is chosen by its display identifier;
    // with neither it can't be chosen, so it is shown but not offered.
    std::string id = DisplayChoice::displayID(screen);
    if (id.empty()) id = screen.displayIdentifier;
    display_->addItem(screen.name + " (" + std::to_string(n) + ")",
                      id.empty() ? std::nullopt : std::optional<PreferenceValue>(id));
    const int position = display_->count() - 1;
    if (id.empty()) {
      if (auto* model = qobject_cast<QStandardItemModel*>(display_->widget()->model()))
        if (auto* item = model->item(position)) item->setEnabled(false);
    } else if (id == saved) {
      selected = position;
      found = true;
    }
  }
  if (!found) {
    display_->addItem(T::savedDisplayUnavailable, PreferenceValue(saved));
    selected = display_->count() - 1;
  }
  display_->select(selected);
}

void SettingsWindow::refreshLoginStatus() {
  if (!login_) return;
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
      login_->setState(ControlState::on);
      login_->widget()->setText(T::launchAtLoginApproval);
      break;
    case LoginItemStatus::notFound:
      login_->setState(ControlState::off);
      login_->widget()->setText(T::launchAtLoginUnavailable);
      break;
  }
}

void SettingsWindow::changeLogin() {
  if (!env_ || !login_) return;
  const bool wanted = login_->state() == ControlState::on;
  if (!env_->loginItems) {
    refreshLoginStatus();
    return;
  }
  auto changed = wanted ? env_->loginItems->registerItem() : env_->loginItems->unregisterItem();
  if (!changed) {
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
  refreshFeatureControls();
}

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
  for (size_t i = 0; i < permissionDetails_.size() && i < 4; ++i)
    permissionDetails_[i]->setText(QString::fromStdString(lines[i]));
}

}  // namespace velkor
