// The Plugins tab of the settings window: feature switches with the settings
// the application offers under five of them, action switches with their
// letters, the status line and the plugin buttons. Rebuilt whole on every
// refresh, keeping the list's scroll position.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/PluginPaneModel.h"
#include "settings_window/SettingsWindow.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor {

namespace T = SettingsWindowTexts;
namespace K = SettingsKey;
namespace M = PluginPaneModel;

namespace {

constexpr double kPaneHeight = 325;

void placeInPane(QWidget* widget, double x, double y, double w, double h, double parentHeight) {
  widget->setGeometry(int(x), int(parentHeight - y - h), int(w), int(h));
}

struct Item {
  const char* title;
  std::optional<PreferenceValue> value;
};

// The item whose value equals the stored one; numbers compare as numbers.
int matching(const std::vector<Item>& items, const std::optional<PreferenceValue>& stored, int fallback) {
  if (!stored) return fallback;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& v = items[i].value;
    if (!v) continue;
    if (auto a = readDouble(v), b = readDouble(stored); a && b && *a == *b) return static_cast<int>(i);
    if (auto a = readString(v), b = readString(stored); a && b && *a == *b) return static_cast<int>(i);
  }
  return fallback;
}

}  // namespace

void SettingsWindow::refreshPluginSettings() {
  if (!env_ || !pluginView_) return;
  QWidget* pane = pluginView_;
  const SwitcherSettings& settings = env_->settings;
  const Preferences& preferences = settings.preferences();

  std::optional<double> remembered;
  if (pluginList_) {
    const double d = pluginList_->verticalScrollBar()->value();
    if (std::isfinite(d)) remembered = std::max(d, 0.0);
  }
  // A switch of this pane may be what asked for the rebuild: its widget and
  // control go once the loop is back from its click.
  auto retired = std::make_shared<std::vector<std::unique_ptr<SettingControl>>>(std::move(pluginControls_));
  pluginControls_.clear();
  for (auto* child : pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
  env_->loop.post([retired] {});
  pluginList_ = nullptr;

  auto* title = new QLabel(T::plugins, pane);
  placeInPane(title, 20, 275, 390, 24, kPaneHeight);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  title->setFont(bold);

  std::vector<std::string> messages;
  std::vector<PluginFeatureRow> features;
  std::vector<PluginActionRow> actions;
  if (env_->plugins) {
    messages = env_->plugins->errors();
    features = env_->plugins->features();
    actions = env_->plugins->actions();
  }
  if (settings.profileError()) messages.push_back(*settings.profileError());
  if (env_->plugins)
    if (auto e = env_->plugins->windowCommandError()) messages.push_back(*e);
  const auto status = M::statusLine(messages);
  if (env_->pluginStatusShown) env_->pluginStatusShown(status.text);
  pluginStatus_ = new QLabel(QString::fromStdString(status.text), pane);
  placeInPane(pluginStatus_, 435, 235, 355, 48, kPaneHeight);
  pluginStatus_->setWordWrap(true);
  pluginStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont small = pluginStatus_->font();
  small.setPixelSize(11);
  pluginStatus_->setFont(small);
  QPalette palette = pluginStatus_->palette();
  palette.setColor(QPalette::WindowText,
                   status.error ? QColor(Qt::red) : palette.color(QPalette::Disabled, QPalette::WindowText));
  pluginStatus_->setPalette(palette);

  std::sort(features.begin(), features.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::vector<std::string> ids;
  for (const auto& f : features) ids.push_back(f.id);
  const int rows = M::rowCount(ids, static_cast<int>(actions.size()));
  const double height = M::documentHeight(rows);

  pluginList_ = new QScrollArea(pane);
  placeInPane(pluginList_, 20, 25, 390, 240, kPaneHeight);
  pluginList_->setFrameShape(QFrame::NoFrame);
  pluginList_->viewport()->setAutoFillBackground(false);
  pluginList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pluginList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* document = new QWidget();
  document->setObjectName("pluginDocument");
  document->setFixedSize(int(M::documentWidth), int(height));

  int n = 0;
  auto rowY = [&] { return M::rowBottom(height, ++n); };
  auto keep = [&](std::unique_ptr<SettingControl> c) {
    auto* raw = c.get();
    pluginControls_.push_back(std::move(c));
    return raw;
  };
  auto settingsCheck = [&](const char* text, bool on, bool enabled, const std::string& action, double width = 330) {
    auto* box = new QCheckBox(text, document);
    placeInPane(box, 24, rowY(), width, 24, height);
    box->setChecked(on);
    box->setEnabled(enabled);
    return keep(std::make_unique<CheckBoxControl>(
        box, [this, action](SettingControl& c) { env_->handlers.perform(action, c); }));
  };
  auto settingsPopUp = [&](const char* text, const std::vector<Item>& items, int selected, bool enabled,
                           const std::string& action, const std::string& accessible, const char* tip = nullptr) {
    const double y = rowY();
    auto* l = new QLabel(text, document);
    placeInPane(l, 24, y + 3, 165, 20, height);
    auto* combo = new QComboBox(document);
    placeInPane(combo, 190, y, 165, 25, height);
    combo->setAccessibleName(QString::fromStdString(accessible));
    if (tip) combo->setToolTip(tip);
    auto control = std::make_unique<PopUpControl>(
        combo, [this, action](SettingControl& c) { env_->handlers.perform(action, c); });
    for (const auto& item : items) control->addItem(item.title, item.value);
    control->select(selected);
    control->setEnabled(enabled);
    return keep(std::move(control));
  };

  for (const auto& feature : features) {
    const std::string identifier = "feature:" + feature.id;
    auto* box = new QCheckBox(QString::fromStdString(feature.name.value_or(feature.id)), document);
    box->setObjectName(QString::fromStdString(identifier));
    placeInPane(box, 4, rowY(), 350, 24, height);
    box->setChecked(settings.featureEnabled(feature.id));
    QObject::connect(box, &QCheckBox::clicked, box, [this, identifier](bool on) {
      if (env_ && env_->plugins) env_->plugins->changePlugin(identifier, on);
    });
    const std::string& id = feature.id;
    const bool on = settings.featureEnabled(id);
    if (id == FeatureId::display) {
      std::vector<Item> items = {{T::pluginDefault, std::nullopt},
                                 {"Keep in placeInPane", PreferenceValue(int64_t{0})},
                                 {"To switcher display", PreferenceValue(int64_t{1})}};
      const auto stored = readNumberAsBool(preferences.get(K::moveToSwitcherDisplay));
      settingsPopUp("Move selected window", items, stored ? (*stored ? 2 : 1) : 0, on, "changeMoveToSwitcherDisplay:",
                    "Move selected window to switcher display",
                    "Attempts to move the selected window to the switcher's display. Some apps or full-screen "
                    "windows may refuse.");
    } else if (id == FeatureId::fastSearch) {
      const bool search = on && settings.featureEnabled(FeatureId::search);
      const bool enabled = readBool(preferences.get(K::fastSearchEnabled)).value_or(false);
      auto* check = settingsCheck("Hold a modifier and type to search", enabled, search, "changeFastSearchEnabled:");
      static_cast<CheckBoxControl*>(check)->widget()->setToolTip(
          "Requires the Search plugin. The modifier and typing are captured when fast search starts.");
      std::vector<Item> modifiers;
      // The keys as this keyboard names them: option is Super and command is
      // Alt; fn is no key the program can see, so it stands for Super.
      for (auto [t, v] : std::initializer_list<std::pair<const char*, const char*>>{{T::fastSearchFnItem, "fn"},
                                                                                    {"Super", "option"},
                                                                                    {"Left Super", "leftOption"},
                                                                                    {"Right Super", "rightOption"},
                                                                                    {"Control", "control"},
                                                                                    {"Left Control", "leftControl"},
                                                                                    {"Right Control", "rightControl"},
                                                                                    {"Alt", "command"},
                                                                                    {"Left Alt", "leftCommand"},
                                                                                    {"Right Alt", "rightCommand"}})
        modifiers.push_back({t, PreferenceValue(v)});
      const auto storedModifier = readString(preferences.get(K::fastSearchModifier)).value_or("fn");
      settingsPopUp("Modifier", modifiers, matching(modifiers, PreferenceValue(storedModifier), 0),
                    search && enabled, "changeFastSearchModifier:", "Fast search modifier");
      std::vector<std::string> profileIDs;
      for (const auto& p : settings.configuredProfiles()) profileIDs.push_back(p.id);
      std::vector<Item> profiles = {{T::firstProfile, std::nullopt}};
      for (const auto& pid : profileIDs) profiles.push_back({nullptr, PreferenceValue(pid)});
      const auto storedProfile = readString(preferences.get(K::fastSearchProfile));
      int selected = 0;
      std::string unavailable;
      if (storedProfile) {
        auto it = std::find(profileIDs.begin(), profileIDs.end(), *storedProfile);
        if (it != profileIDs.end()) {
          selected = static_cast<int>(it - profileIDs.begin()) + 1;
        } else {
          unavailable = T::unavailablePrefix + *storedProfile;
          profiles.push_back({nullptr, PreferenceValue(*storedProfile)});
          selected = static_cast<int>(profiles.size()) - 1;
        }
      }
      // Titles of profile items are their ids, made here so the strings outlive the items.
      std::vector<std::string> titles;
      for (size_t i = 1; i < profiles.size(); ++i)
        titles.push_back(i <= profileIDs.size() ? profileIDs[i - 1] : unavailable);
      for (size_t i = 1; i < profiles.size(); ++i) profiles[i].title = titles[i - 1].c_str();
      settingsPopUp("Search profile", profiles, selected, search && enabled, "changeFastSearchProfile:",
                    "Fast search profile");
    } else if (id == FeatureId::hotkeys) {
      settingsCheck("Include tray and panel apps with windows", settings.includeAccessoryApps(), on,
                    "changeAccessoryApps:");
    } else if (id == FeatureId::windowActions) {
      const bool keepOpen = readBool(preferences.get(K::keepOpenAfterClose)).value_or(false);
      settingsCheck("Keep persistent switcher open after closing", keepOpen, on, "changeKeepOpenAfterClose:", 340);
      auto strings = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        std::vector<Item> out;
        for (auto [t, v] : list) out.push_back({t, PreferenceValue(v)});
        return out;
      };
      const auto afterClose = strings({{"Next", "next"}, {"Previous", "previous"}, {"First", "first"}, {"Last", "last"}});
      const auto afterMinimize = strings({{"Close switcher", "dismiss"}, {"Keep selection", "retain"}, {"Next", "next"},
                                          {"Previous", "previous"}, {"First", "first"}, {"Last", "last"}});
      const auto afterQuit = strings({{"Close switcher", "dismiss"}, {"Next", "next"}, {"Previous", "previous"},
                                      {"First", "first"}, {"Last", "last"}});
      auto stored = [&](const char* key, const char* absent) {
        return std::optional<PreferenceValue>(readString(preferences.get(key)).value_or(absent));
      };
      settingsPopUp("After closing, select", afterClose, matching(afterClose, stored(K::afterCloseSelection, "next"), 0),
                    on && keepOpen, "changePostCloseSelection:", "Selection after closing");
      settingsPopUp("After minimizing", afterMinimize,
                    matching(afterMinimize, stored(K::afterMinimizeSelection, "dismiss"), 0), on,
                    "changePostMinimizeSelection:", "Selection after minimizing",
                    "Keep-open choices apply to persistent switchers and identifiable open windows. Restoring a "
                    "minimized window closes the switcher.");
      settingsPopUp("After quitting an app", afterQuit, matching(afterQuit, stored(K::afterQuitSelection, "dismiss"), 0),
                    on, "changePostQuitSelection:", "Selection after quitting",
                    "If the app remains open or displays a save prompt, Velkor closes so you can respond.");
      settingsPopUp("After zooming", afterMinimize,
                    matching(afterMinimize, stored(K::afterZoomSelection, "dismiss"), 0), on,
                    "changePostZoomSelection:", "Selection after zooming",
                    "The switcher reopens after the selected window accepts Zoom.");
    } else if (id == FeatureId::appearance) {
      auto withDefault = [](std::vector<Item> items) {
        items.insert(items.begin(), Item{T::pluginDefault, std::nullopt});
        return items;
      };
      const auto delays = withDefault({{"Immediately", PreferenceValue(0.0)}, {"0.2 seconds", PreferenceValue(0.2)},
                                       {"0.4 seconds", PreferenceValue(0.4)}, {"0.75 seconds", PreferenceValue(0.75)},
                                       {"1 second", PreferenceValue(1.0)},     {"2 seconds", PreferenceValue(2.0)}});
      const auto sizes = withDefault({{"Small", PreferenceValue(80)}, {"Medium", PreferenceValue(96)},
                                      {"Large", PreferenceValue(114)}, {"Extra large", PreferenceValue(136)},
                                      {"Largest", PreferenceValue(160)}});
      const auto previewSizes = withDefault({{"Compact", PreferenceValue("compact")},
                                             {"Standard", PreferenceValue("standard")},
                                             {"Large", PreferenceValue("large")},
                                             {"Extra large", PreferenceValue("extraLarge")}});
      const auto positions = withDefault(
          {{"Top", PreferenceValue("top")}, {"Center", PreferenceValue("center")}, {"Bottom", PreferenceValue("bottom")}});
      const auto themes = withDefault(
          {{"System", PreferenceValue("system")}, {"Light", PreferenceValue("light")}, {"Dark", PreferenceValue("dark")}});
      settingsPopUp("Window expansion delay", delays, matching(delays, preferences.get(K::expandDelay), 0), on,
                    "changeExpansionDelay:", "Window expansion delay");
      settingsPopUp("App icon size", sizes, matching(sizes, preferences.get(K::iconSize), 0), on, "changeIconSize:",
                    "App icon size");
      settingsPopUp("Window preview size", previewSizes, matching(previewSizes, preferences.get(K::trayPreviewSize), 0),
                    on, "changeTrayPreviewSize:", "Window preview size", "Size of window previews beneath app icons.");
      settingsPopUp("Switcher position", positions, matching(positions, preferences.get(K::panelPosition), 0), on,
                    "changePanelPosition:", "Switcher position");
      settingsCheck("Auto-size grid thumbnails", settings.boolValue(K::autoSizeGrid), on, "changeAutoSizeGrid:");
      settingsPopUp("Switcher theme", themes, matching(themes, preferences.get(K::theme), 0), on,
                    "changeSwitcherTheme:", "Switcher theme");
    }
  }

  for (const auto& action : actions) {
    const bool enabled = settings.actionEnabled(action.fileName);
    M::ActionTitleFacts facts;
    facts.enabled = enabled;
    facts.validLetter = M::validShortcut(action.letter);
    facts.builtInActionTitle = settings.builtInShortcutAction(action.letter);
    facts.boundFile = env_->plugins ? env_->plugins->boundFile(action.letter) : std::nullopt;
    const std::string identifier = "action:" + action.fileName;
    auto* box = new QCheckBox(QString::fromStdString(M::actionTitle(action.fileName, action.letter, facts)), document);
    box->setObjectName(QString::fromStdString(identifier));
    placeInPane(box, 4, rowY(), 350, 24, height);
    box->setChecked(enabled);
    QObject::connect(box, &QCheckBox::clicked, box, [this, identifier](bool on) {
      if (env_ && env_->plugins) env_->plugins->changePlugin(identifier, on);
    });
  }

  pluginList_->setWidget(document);
  pluginList_->verticalScrollBar()->setRange(0, std::max(0, int(height) - pluginList_->viewport()->height()));
  pluginList_->verticalScrollBar()->setValue(
      int(M::restoredScroll(remembered, height, pluginList_->viewport()->height())));

  auto button = [&](const char* text, double x, double y, double w, bool enabled, std::function<void()> action) {
    auto* b = new QPushButton(text, pane);
    placeInPane(b, x, y, w, 28, kPaneHeight);
    b->setEnabled(enabled);
    QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
  };
  PluginPaneSource* source = env_->plugins;
  button(T::openPluginFolder, 431, 188, 184, source != nullptr, [source] { source->openPluginFolder(); });
  button(T::editShortcuts, 621, 188, 160, source != nullptr, [source] { source->configureShortcuts(); });
  button(T::appFilters, 431, 151, 180, settings.featureEnabled(FeatureId::favorites),
         [this] { sheets_->configureAppFilters(); });
  button(T::addMissingBundled, 431, 114, 235, source != nullptr && !source->bundledInstallInProgress(),
         [source] { source->installMissingBundledPlugins(); });
  for (auto* child : pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

}  // namespace velkor
