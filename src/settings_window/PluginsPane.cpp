// The Plugins tab of the settings window: feature switches with the settings
// the application offers under five of them, action switches with their
// letters, the status line and the plugin buttons. Rebuilt whole on every
// refresh, keeping the list's scroll position.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/PaneParts.h"
#include "settings_window/PluginPaneModel.h"
#include "settings_window/SettingsWindow.h"
#include "settings_window/SettingsWindowTexts.h"
#include "settings_window/UnfocusedWheelFilter.h"

namespace velkor {

namespace T = SettingsWindowTexts;
namespace K = SettingsKey;
namespace M = PluginPaneModel;

namespace {

// Puts the stored preferences and the plugin source's lists on screen, and sends clicks back as
// named actions or plugin switches. refreshPluginSettings drives it: it retires the old pane and
// its controls, calls pluginsPane for a new one, then restores the scroll position. pluginsPane
// collects messages, features and actions, and fills the list through PluginRows, calling the
// function featureRows picks for a feature. The controls behind the settings rows end up in
// pluginControls_, which has to be emptied before a build. pluginsPane also sets pluginList_ and
// pluginStatus_, and the refresh uses the new list right after it returns.
struct Item {
  // Not owned: the text must stay alive until popUp has handed the item to its control.
  const char* title;
  // Empty for an entry that stands for "nothing stored". matching skips such an entry, so it gets
  // selected through the fallback index.
  std::optional<PreferenceValue> value;
};

// The item whose value equals the stored one; numbers compare as numbers.
int matching(const std::vector<Item>& items, const std::optional<PreferenceValue>& stored, int fallback) {
  // Nothing stored selects the fallback without looking at the items.
  if (!stored) return fallback;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& v = items[i].value;
    if (!v) continue;
    // The comparison is exact, with no tolerance: among the delays a stored 0.4 finds its item,
    // while 0.3 finds none and ends at the fallback.
    if (auto a = readDouble(v), b = readDouble(stored); a && b && *a == *b) return static_cast<int>(i);
    // Reached when the two are not equal numbers, so text values such as "top" are settled here.
    if (auto a = readString(v), b = readString(stored); a && b && *a == *b) return static_cast<int>(i);
  }
  // A stored value that no item carries shows as the fallback; the preference itself is left as it
  // is.
  return fallback;
}

// The list's rows, one grid row each and all of one height: features flush
// left, their settings indented under them, then the actions.
class PluginRows {
 public:
  // The document starts without a parent and gets its owner when pluginsPane hands it to the
  // scroll area. The row count serves the minimum height alone; the rows themselves come from
  // later calls.
  PluginRows(int rows, SettingsChangeHandlers& handlers, std::vector<std::unique_ptr<SettingControl>>& controls)
      : document_(new QWidget()), grid_(*new QGridLayout(document_)), handlers_(handlers), controls_(controls) {
    document_->setObjectName("pluginDocument");
    grid_.setContentsMargins(4, int(M::rowGap), 4, int(M::bottomMargin));
    grid_.setVerticalSpacing(int(M::rowGap));
    grid_.setHorizontalSpacing(4);
    // Column 0 is the indent. Switches start in it and span all three columns, while settings
    // start in column 1.
    grid_.setColumnMinimumWidth(0, 16);
    // Column 2 takes the spare width, so the pop-ups grow and their labels keep their size.
    grid_.setColumnStretch(2, 1);
    // refreshPluginSettings reads this minimum back to work out the scroll range before any layout
    // has run, so it has to match the rows that are really added.
    document_->setMinimumHeight(int(M::documentHeight(rows)));
  }
  QWidget* document() const { return document_; }
  // Short lists keep their rows at the top.
  void finish() { grid_.setRowStretch(grid_.rowCount(), 1); }

  // A feature's or an action's switch, flush left.
  void pluginSwitch(const std::string& identifier, const std::string& title, bool on,
                    std::function<void(const std::string&, bool)> change) {
    auto* box = new QCheckBox(QString::fromStdString(title), document_);
    // The prefixed identifier, such as "feature:" and an id, names the widget and is also what the
    // change callback receives.
    box->setObjectName(QString::fromStdString(identifier));
    add(box, 0, 3);
    box->setChecked(on);
    // The callback and identifier are captured by value, because the caller's strings are gone by
    // the time of a click. The signal is clicked, which setChecked does not emit, so filling in
    // the state reports no change.
    QObject::connect(box, &QCheckBox::clicked, box,
                     [change, identifier](bool checked) { change(identifier, checked); });
  }
  // Opens a new row with each call, since rowCount() is one past the last row. A second widget for
  // the same row must therefore go into the grid directly, as popUp does with its combo box.
  void add(QWidget* widget, int column, int span) {
    // The row height includes the gap, so the widget gets the height less the gap and row plus gap
    // come to M::rowHeight again.
    widget->setFixedHeight(int(M::rowHeight - M::rowGap));
    grid_.addWidget(widget, grid_.rowCount(), column, 1, span);
  }
  // An indented check box. The returned pointer is not owning; the control belongs to the list
  // passed to the constructor.
  SettingControl* check(const char* text, bool on, bool enabled, const std::string& action) {
    auto* box = new QCheckBox(text, document_);
    add(box, 1, 2);
    box->setChecked(on);
    box->setEnabled(enabled);
    return keep(std::make_unique<CheckBoxControl>(box, performing(action)));
  }
  // The label opens the row through add, then the combo box joins it in column 2. Callers pass an
  // index into items, so the order of the items and the index they compute have to agree.
  SettingControl* popUp(const char* text, const std::vector<Item>& items, int selected, bool enabled,
                        const std::string& action, const std::string& accessible, const char* tip = nullptr) {
    add(new QLabel(text, document_), 1, 1);
    auto* combo = new QComboBox(document_);
    // The combo box bypasses add, so the common row height is set here by hand.
    combo->setFixedHeight(int(M::rowHeight - M::rowGap));
    // The label has already made its row, which is now the last one: rowCount() - 1.
    grid_.addWidget(combo, grid_.rowCount() - 1, 2);
    combo->setAccessibleName(QString::fromStdString(accessible));
    if (tip) combo->setToolTip(tip);
    auto control = std::make_unique<PopUpControl>(combo, performing(action));
    // Items go in before the selection, as an index means nothing to an empty list.
    for (const auto& item : items) control->addItem(item.title, item.value);
    control->select(selected);
    control->setEnabled(enabled);
    return keep(std::move(control));
  }

 private:
  // Captures the address of the handlers and not this: the PluginRows object is a local of
  // pluginsPane and is gone before the first click. The handlers have to outlive the controls.
  std::function<void(SettingControl&)> performing(const std::string& action) {
    return [handlers = &handlers_, action](SettingControl& c) { handlers->perform(action, c); };
  }
  // The raw pointer is taken before the move empties c. It stays valid when the vector grows,
  // because growth moves the unique_ptr and not the control.
  SettingControl* keep(std::unique_ptr<SettingControl> c) {
    auto* raw = c.get();
    controls_.push_back(std::move(c));
    return raw;
  }

  // Must be declared before grid_: members are initialized in declaration order, and the grid is
  // created on this widget.
  QWidget* document_;
  // Owned by document_ as its layout, so there is nothing to delete here.
  QGridLayout& grid_;
  SettingsChangeHandlers& handlers_;
  // Belongs to the caller and outlives this helper, which is what keeps the controls alive after
  // the build.
  std::vector<std::unique_ptr<SettingControl>>& controls_;
};

void displayRows(PluginRows& rows, const SwitcherSettings& settings, bool on) {
  const Preferences& preferences = settings.preferences();
  // The order is tied to the index computed below: 0 for nothing stored, 1 for false, 2 for true.
  std::vector<Item> items = {{T::pluginDefault, std::nullopt},
                             {"Keep in place", PreferenceValue(int64_t{0})},
                             {"To switcher display", PreferenceValue(int64_t{1})}};
  // Three states are kept apart here: an absent preference is not the same as a stored false, so
  // the optional is tested before its value.
  const auto stored = readNumberAsBool(preferences.get(K::moveToSwitcherDisplay));
  rows.popUp(T::moveSelectedWindowRow, items, stored ? (*stored ? 2 : 1) : 0, on,
             "changeMoveToSwitcherDisplay:", "Move selected window to switcher display",
             "Attempts to move the selected window to the switcher's display. Some apps or full-screen "
             "windows may refuse.");
}

void fastSearchRows(PluginRows& rows, const SwitcherSettings& settings, bool on) {
  const Preferences& preferences = settings.preferences();
  // The check box needs both this feature and the search feature. The two pop-ups below also need
  // the check box's own stored value.
  const bool search = on && settings.featureEnabled(FeatureId::search);
  const bool enabled = readBool(preferences.get(K::fastSearchEnabled)).value_or(false);
  auto* check = rows.check(T::fastSearchRow, enabled, search, "changeFastSearchEnabled:");
  // The cast relies on check() creating a CheckBoxControl; it has to change along with that
  // method.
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
  // An absent preference counts as "fn", the first item. A name missing from the list lands there
  // too, through the fallback 0.
  const auto storedModifier = readString(preferences.get(K::fastSearchModifier)).value_or("fn");
  rows.popUp(T::fastSearchModifierRow, modifiers, matching(modifiers, PreferenceValue(storedModifier), 0),
             search && enabled, "changeFastSearchModifier:", "Fast search modifier");
  std::vector<std::string> profileIDs;
  for (const auto& p : settings.configuredProfiles()) profileIDs.push_back(p.id);
  // The first entry carries no value and means that no profile is stored.
  std::vector<Item> profiles = {{T::firstProfile, std::nullopt}};
  // Titles stay null for now; they are set further down, once the strings they point into have
  // stopped moving.
  for (const auto& pid : profileIDs) profiles.push_back({nullptr, PreferenceValue(pid)});
  const auto storedProfile = readString(preferences.get(K::fastSearchProfile));
  int selected = 0;
  std::string unavailable;
  if (storedProfile) {
    auto it = std::find(profileIDs.begin(), profileIDs.end(), *storedProfile);
    if (it != profileIDs.end()) {
      // One is added for the leading entry without a value: with ids a and b, a stored b is found
      // at 1 and selects item 2.
      selected = static_cast<int>(it - profileIDs.begin()) + 1;
    } else {
      // A stored id that no configured profile has is added as a last item of its own, so the
      // pop-up shows what is stored and not some other profile. With two profiles the list then
      // has four entries and index 3 is selected.
      unavailable = T::unavailablePrefix + *storedProfile;
      profiles.push_back({nullptr, PreferenceValue(*storedProfile)});
      selected = static_cast<int>(profiles.size()) - 1;
    }
  }
  // Titles of profile items are their ids, made here so the strings outlive the items.
  std::vector<std::string> titles;
  // Item i takes the title at i - 1. With two profiles, items 1 and 2 get their ids and an item 3
  // gets the text for the unavailable one.
  for (size_t i = 1; i < profiles.size(); ++i)
    titles.push_back(i <= profileIDs.size() ? profileIDs[i - 1] : unavailable);
  // A separate pass after all titles are in: growing the vector may move the strings, and a
  // pointer taken earlier from a short one would then dangle.
  for (size_t i = 1; i < profiles.size(); ++i) profiles[i].title = titles[i - 1].c_str();
  rows.popUp(T::fastSearchProfileRow, profiles, selected, search && enabled,
             "changeFastSearchProfile:", "Fast search profile");
}

void hotkeyRows(PluginRows& rows, const SwitcherSettings& settings, bool on) {
  rows.check(T::accessoryAppsRow, settings.includeAccessoryApps(), on, "changeAccessoryApps:");
}

// The stored keep-open choice gates the pop-up for closing alone; the other three follow the
// feature's switch.
void windowActionRows(PluginRows& rows, const SwitcherSettings& settings, bool on) {
  const Preferences& preferences = settings.preferences();
  const bool keepOpen = readBool(preferences.get(K::keepOpenAfterClose)).value_or(false);
  rows.check(T::keepOpenAfterCloseRow, keepOpen, on, "changeKeepOpenAfterClose:");
  auto strings = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<Item> out;
    for (auto [t, v] : list) out.push_back({t, PreferenceValue(v)});
    return out;
  };
  const auto afterClose = strings({{"Next", "next"}, {"Previous", "previous"}, {"First", "first"}, {"Last", "last"}});
  // Also serves the zoom row at the end, so a change here shows in two pop-ups.
  const auto afterMinimize = strings({{"Close switcher", "dismiss"},
                                      {"Keep selection", "retain"},
                                      {"Next", "next"},
                                      {"Previous", "previous"},
                                      {"First", "first"},
                                      {"Last", "last"}});
  // Has no "retain" entry, unlike the list above: a stored "retain" would show here as the first
  // item, "Close switcher".
  const auto afterQuit = strings({{"Close switcher", "dismiss"},
                                  {"Next", "next"},
                                  {"Previous", "previous"},
                                  {"First", "first"},
                                  {"Last", "last"}});
  // These lists have no entry for an absent preference, so the value that stands for absence is
  // filled in before matching. Nothing stored for quitting becomes "dismiss" and selects "Close
  // switcher".
  auto stored = [&](const char* key, const char* absent) {
    return std::optional<PreferenceValue>(readString(preferences.get(key)).value_or(absent));
  };
  rows.popUp(T::afterCloseRow, afterClose, matching(afterClose, stored(K::afterCloseSelection, "next"), 0),
             on && keepOpen, "changePostCloseSelection:", "Selection after closing");
  rows.popUp(T::afterMinimizeRow, afterMinimize,
             matching(afterMinimize, stored(K::afterMinimizeSelection, "dismiss"), 0), on,
             "changePostMinimizeSelection:", "Selection after minimizing",
             "Keep-open choices apply to persistent switchers and identifiable open windows. Restoring a "
             "minimized window closes the switcher.");
  rows.popUp(T::afterQuitRow, afterQuit, matching(afterQuit, stored(K::afterQuitSelection, "dismiss"), 0), on,
             "changePostQuitSelection:", "Selection after quitting",
             "If the app remains open or displays a save prompt, Velkor closes so you can respond.");
  rows.popUp(T::afterZoomRow, afterMinimize, matching(afterMinimize, stored(K::afterZoomSelection, "dismiss"), 0), on,
             "changePostZoomSelection:", "Selection after zooming",
             "The switcher reopens after the selected window accepts Zoom.");
}

void appearanceRows(PluginRows& rows, const SwitcherSettings& settings, bool on) {
  const Preferences& preferences = settings.preferences();
  // Puts the entry without a value at index 0, which is also the fallback given to matching, so an
  // absent or unlisted preference shows as the default. The other items move up by one: a stored
  // icon size of 96 selects index 2.
  auto withDefault = [](std::vector<Item> items) {
    items.insert(items.begin(), Item{T::pluginDefault, std::nullopt});
    return items;
  };
  const auto delays = withDefault({{"Immediately", PreferenceValue(0.0)},
                                   {"0.2 seconds", PreferenceValue(0.2)},
                                   {"0.4 seconds", PreferenceValue(0.4)},
                                   {"0.75 seconds", PreferenceValue(0.75)},
                                   {"1 second", PreferenceValue(1.0)},
                                   {"2 seconds", PreferenceValue(2.0)}});
  const auto sizes = withDefault({{"Small", PreferenceValue(80)},
                                  {"Medium", PreferenceValue(96)},
                                  {"Large", PreferenceValue(114)},
                                  {"Extra large", PreferenceValue(136)},
                                  {"Largest", PreferenceValue(160)}});
  const auto previewSizes = withDefault({{"Compact", PreferenceValue("compact")},
                                         {"Standard", PreferenceValue("standard")},
                                         {"Large", PreferenceValue("large")},
                                         {"Extra large", PreferenceValue("extraLarge")}});
  const auto positions = withDefault(
      {{"Top", PreferenceValue("top")}, {"Center", PreferenceValue("center")}, {"Bottom", PreferenceValue("bottom")}});
  const auto themes = withDefault(
      {{"System", PreferenceValue("system")}, {"Light", PreferenceValue("light")}, {"Dark", PreferenceValue("dark")}});
  rows.popUp(T::expandDelayRow, delays, matching(delays, preferences.get(K::expandDelay), 0), on,
             "changeExpansionDelay:", "Window expansion delay");
  rows.popUp(T::iconSizeRow, sizes, matching(sizes, preferences.get(K::iconSize), 0), on,
             "changeIconSize:", "App icon size");
  rows.popUp(T::previewSizeRow, previewSizes, matching(previewSizes, preferences.get(K::trayPreviewSize), 0), on,
             "changeTrayPreviewSize:", "Window preview size", "Size of window previews beneath app icons.");
  rows.popUp(T::panelPositionRow, positions, matching(positions, preferences.get(K::panelPosition), 0), on,
             "changePanelPosition:", "Switcher position");
  rows.check(T::autoSizeGridRow, settings.boolValue(K::autoSizeGrid), on, "changeAutoSizeGrid:");
  rows.popUp(T::themeRow, themes, matching(themes, preferences.get(K::theme), 0), on,
             "changeSwitcherTheme:", "Switcher theme");
}

using FeatureRows = void (*)(PluginRows& rows, const SwitcherSettings& settings, bool on);

// The settings the application offers under a feature; none under the others.
FeatureRows featureRows(const std::string& id) {
  // Each function here adds a fixed number of rows: one for display, three for fast search, one
  // for hotkeys, five for window actions and six for appearance. pluginsPane takes its count from
  // M::rowCount before any are added, so a row added or dropped in these functions concerns that
  // count as well.
  if (id == FeatureId::display) return displayRows;
  if (id == FeatureId::fastSearch) return fastSearchRows;
  if (id == FeatureId::hotkeys) return hotkeyRows;
  if (id == FeatureId::windowActions) return windowActionRows;
  if (id == FeatureId::appearance) return appearanceRows;
  // Null tells pluginsPane to draw the feature's switch with nothing under it.
  return nullptr;
}

}  // namespace

// The order matters: the scroll value is read from the old list, the old pane is detached, the new
// one is built and shown, and then the range, the value and the window size are set.
void SettingsWindow::refreshPluginSettings() {
  if (!env_ || !pluginView_) return;
  // Stays empty on the first build, when there is no list to read; M::restoredScroll receives that
  // as it is.
  std::optional<double> remembered;
  if (pluginList_) {
    const double d = pluginList_->verticalScrollBar()->value();
    if (std::isfinite(d)) remembered = std::max(d, 0.0);
  }
  // A switch of this pane may be what asked for the rebuild: its widget and
  // control go once the loop is back from its click.
  auto retired = std::make_shared<std::vector<std::unique_ptr<SettingControl>>>(std::move(pluginControls_));
  // pluginsPane appends to this vector, so it has to start out empty.
  pluginControls_.clear();
  if (pluginPane_) {
    pluginPane_->hide();
    // Detached at once, so the old and new panes do not share the view while deleteLater waits for
    // the event loop.
    pluginPane_->setParent(nullptr);
    pluginPane_->deleteLater();
  }
  // The empty lambda exists for its capture: the old controls live until the loop has dropped it.
  // A shared pointer keeps the lambda copyable, which a captured vector of unique_ptr would not.
  env_->loop.post([retired] {});
  // The old list is a child of the retired pane, so the pointer is dropped before that pane is
  // deleted.
  pluginList_ = nullptr;
  pluginPane_ = pluginsPane();
  // Made after its page went into its scroll area: the wheel rule is applied here.
  UnfocusedWheelFilter::apply(*pluginPane_);
  pluginView_->layout()->addWidget(pluginPane_);
  // Shown now, not when the loop next turns: a hidden pane counts for nothing
  // when the window is fitted to the tab below.
  pluginPane_->show();
  // The list's range before Qt lays the new document out, so the place it
  // was scrolled to holds.
  const double height = pluginList_->widget()->minimumHeight();
  // The range comes first because a scroll bar clamps its value to it. A document 900 high in a
  // list 400 high would give 0 to 500; one that fits gives 0 to 0.
  pluginList_->verticalScrollBar()->setRange(0, std::max(0, int(height - M::listHeight)));
  pluginList_->verticalScrollBar()->setValue(int(M::restoredScroll(remembered, height, M::listHeight)));
  // A longer or shorter status line: the window follows while it shows this tab.
  if (window_ && tabs_ && tabs_->currentWidget() && tabs_->currentWidget()->isAncestorOf(pluginView_)) fitToScreen();
}

// Builds a fresh page and leaves it to the caller to place. env_ is used without a test, so the
// caller must have checked it, as refreshPluginSettings does.
QWidget* SettingsWindow::pluginsPane() {
  const SwitcherSettings& settings = env_->settings;
  PaneParts::TwoColumns pane = PaneParts::twoColumns(T::plugins);
  QWidget* page = pane.page;

  std::vector<std::string> messages;
  std::vector<PluginFeatureRow> features;
  std::vector<PluginActionRow> actions;
  // Without a plugin source the three lists stay empty, and the pane is still built, with the
  // buttons that need the source disabled.
  if (env_->plugins) {
    messages = env_->plugins->errors();
    features = env_->plugins->features();
    actions = env_->plugins->actions();
  }
  // Messages are collected in a fixed order: plugin errors, then the profile error, then the
  // window command error.
  if (settings.profileError()) messages.push_back(*settings.profileError());
  if (env_->plugins)
    if (auto e = env_->plugins->windowCommandError()) messages.push_back(*e);
  const auto status = M::statusLine(messages, !features.empty() || !actions.empty());
  if (env_->pluginStatusShown) env_->pluginStatusShown(status.text);
  pluginStatus_ = PaneParts::wrapping(page, status.text);
  pane.right->addWidget(pluginStatus_, 0, 0, 1, 2);
  PaneParts::smallFont(pluginStatus_, 11);
  QPalette palette = pluginStatus_->palette();
  // Errors are red; other text borrows the palette's color for disabled text, so it follows the
  // desktop's theme.
  palette.setColor(QPalette::WindowText,
                   status.error ? QColor(Qt::red) : palette.color(QPalette::Disabled, QPalette::WindowText));
  pluginStatus_->setPalette(palette);

  // Features are ordered by id and not by their shown name. Actions keep the order the source gave
  // them.
  std::sort(features.begin(), features.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::vector<std::string> ids;
  for (const auto& f : features) ids.push_back(f.id);
  const int rows = M::rowCount(ids, static_cast<int>(actions.size()));

  pluginList_ = new QScrollArea(page);
  pane.left->addWidget(pluginList_);
  pluginList_->setFixedHeight(int(M::listHeight));
  pluginList_->setFrameShape(QFrame::NoFrame);
  pluginList_->viewport()->setAutoFillBackground(false);
  // The bar is permanently visible, so the minimum width below can count its width as fixed.
  pluginList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pluginList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pluginList_->setWidgetResizable(true);
  // Writes into pluginControls_ directly; the helper itself can go when this method returns.
  PluginRows list(rows, env_->handlers, pluginControls_);
  // One callback serves features and actions, told apart by the identifier's prefix. It tests env_
  // and the source again, since it runs at click time and not now.
  auto change = [this](const std::string& identifier, bool on) {
    if (env_ && env_->plugins) env_->plugins->changePlugin(identifier, on);
  };
  for (const auto& feature : features) {
    const bool on = settings.featureEnabled(feature.id);
    // A feature without a name is titled by its id.
    list.pluginSwitch("feature:" + feature.id, feature.name.value_or(feature.id), on, change);
    // Settings appear even under a feature that is off; its state is passed on so that the rows
    // are disabled, not left out.
    if (auto rows = featureRows(feature.id)) rows(list, settings, on);
  }
  for (const auto& action : actions) {
    // Gathers what M::actionTitle needs to know about the letter: whether it is valid, and which
    // built-in action or plugin file already has it.
    M::ActionTitleFacts facts;
    facts.enabled = settings.actionEnabled(action.fileName);
    facts.validLetter = M::validShortcut(action.letter);
    facts.builtInActionTitle = settings.builtInShortcutAction(action.letter);
    facts.boundFile = env_->plugins ? env_->plugins->boundFile(action.letter) : std::nullopt;
    list.pluginSwitch("action:" + action.fileName, M::actionTitle(action.fileName, action.letter, facts), facts.enabled,
                      change);
  }
  // Must follow the last row: it makes an extra stretching row, and a row added later would land
  // below that one.
  list.finish();
  // The scroll area takes ownership of the document here, after its layout has been filled.
  pluginList_->setWidget(list.document());
  // With no horizontal scroll bar, rows that are too wide would be cut off, so the list asks for
  // its content's width plus the vertical bar.
  pluginList_->setMinimumWidth(list.document()->minimumSizeHint().width() +
                               pluginList_->verticalScrollBar()->sizeHint().width());

  PluginPaneSource* source = env_->plugins;
  int buttonsWidth = 0;  // of the widest row of buttons
  // Keeps the running width by call order: column 0 competes with the widest row so far, while
  // column 1 adds to it. With a spacing of 10, buttons of 120 and 100 give 230, and a later single
  // one of 150 leaves that unchanged. The two-button row therefore has to come first.
  auto button = [&](const char* text, int row, int column, bool enabled, std::function<void()> action) {
    auto* b = PaneParts::pushButton(page, text);
    pane.right->addWidget(b, row, column);
    b->setEnabled(enabled);
    QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
    buttonsWidth = std::max(buttonsWidth, column == 0 ? b->sizeHint().width()
                                                      : buttonsWidth + pane.right->spacing() + b->sizeHint().width());
  };
  // The lambda uses source without a test: a null source leaves the button disabled, and a
  // disabled button emits no click.
  button(T::openPluginFolder, 1, 0, source != nullptr, [source] { source->openPluginFolder(); });
  button(T::editShortcuts, 1, 1, source != nullptr, [source] { source->configureShortcuts(); });
  // Depends on the favorites feature and not on the plugin source.
  button(T::appFilters, 2, 0, settings.featureEnabled(FeatureId::favorites),
         [this] { sheets_->configureAppFilters(); });
  // Also disabled while an installation is running. The state is read once per build, so it takes
  // a refresh to show the end of one.
  button(T::addMissingBundled, 3, 0, source != nullptr && !source->bundledInstallInProgress(),
         [source] { source->installMissingBundledPlugins(); });
  // The status line is never squeezed below the height its whole text needs
  // at the buttons' width: a long error is read in full, not cut off.
  const int statusWidth = std::max(buttonsWidth, 355);
  pluginStatus_->setMinimumWidth(statusWidth);
  pluginStatus_->setMinimumHeight(pluginStatus_->heightForWidth(statusWidth));
  return page;
}

}  // namespace velkor
