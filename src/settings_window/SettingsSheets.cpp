#include "settings_window/SettingsSheets.h"

#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "model/WindowTitleFilter.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/ProfileEditorForm.h"
#include "settings_window/RunningAppPicker.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor {

namespace T = SettingsWindowTexts;
namespace K = SettingsKey;

namespace {

constexpr int kFirst = SwitcherAlerts::firstButton;

PreferenceValue::Array sheetStringArray(const std::vector<std::string>& list) {
  PreferenceValue::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return out;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

QLineEdit* textField(const std::vector<std::string>& list, const char* placeholder) {
  auto* field = new QLineEdit(QString::fromStdString(RunningAppPicker::joined(list)));
  field->setPlaceholderText(placeholder);
  return field;
}

// A pop-up of profile ids for a gesture; the chosen id is the item's data,
// none for the "Unavailable: " item.
QComboBox* profilePopUp(const std::vector<SwitcherProfile>& profiles, const std::optional<std::string>& stored,
                        QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setFixedWidth(300);
  int selected = 0;
  for (size_t i = 0; i < profiles.size(); ++i) {
    combo->addItem(QString::fromStdString(profiles[i].id), QString::fromStdString(profiles[i].id));
    if (stored && profiles[i].id == *stored) selected = static_cast<int>(i) + 1;
  }
  if (stored && selected == 0) {
    combo->addItem(QString::fromStdString(T::unavailablePrefix + *stored));
    selected = combo->count();
  }
  combo->setCurrentIndex(selected == 0 ? (combo->count() > 0 ? 0 : -1) : selected - 1);
  return combo;
}

std::optional<std::string> chosenProfile(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  if (!data.isValid()) return std::nullopt;
  return data.toString().toStdString();
}

QComboBox* valuePopUp(const std::vector<std::pair<const char*, const char*>>& items, const std::string& stored,
                      QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setFixedWidth(300);
  int selected = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    combo->addItem(items[i].first);
    if (stored == items[i].second) selected = static_cast<int>(i);
  }
  combo->setCurrentIndex(selected);
  return combo;
}

const std::vector<std::pair<const char*, const char*>> kScrollItems = {
    {"Off", "off"}, {"Super + scroll", "option"}, {"Control + scroll", "control"}, {"Alt + scroll", "command"}};
const std::vector<std::pair<const char*, const char*>> kTrackpadItems = {{"Off", "off"},
                                                                         {"3 fingers horizontally", "3h"},
                                                                         {"4 fingers horizontally", "4h"},
                                                                         {"3 fingers vertically", "3v"},
                                                                         {"4 fingers vertically", "4v"}};

}  // namespace

SettingsSheets::SettingsSheets(SwitcherSettings& settings, SwitcherAlerts& alerts, const Workspace& workspace,
                               SettingsSheetHooks hooks)
    : settings_(settings), alerts_(alerts), workspace_(workspace), hooks_(std::move(hooks)) {}

void SettingsSheets::configureAppFilters() {
  if (!settings_.featureEnabled(FeatureId::favorites)) return;
  const AppFilters filters = settings_.appFilters();
  auto accessory = std::make_unique<QWidget>();
  auto* stack = new QVBoxLayout(accessory.get());
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignLeft);
  stack->addWidget(new QLabel(T::pinnedApps, accessory.get()));
  auto* pinned = new RunningAppPicker(textField(filters.pinned, "com.apple.finder, com.google.Chrome"), 360, workspace_,
                                      accessory.get());
  stack->addWidget(pinned);
  stack->addWidget(new QLabel(T::excludedApps, accessory.get()));
  auto* excluded = new RunningAppPicker(textField(filters.excluded, "org.gnome.Terminal, firefox-esr"), 360, workspace_,
                                        accessory.get());
  stack->addWidget(excluded);
  stack->addWidget(new QLabel(T::hideTitles, accessory.get()));
  auto* titles = textField(settings_.excludedWindowTitles(), "For example, Inspector, Tools");
  titles->setParent(accessory.get());
  titles->setFixedWidth(360);
  stack->addWidget(titles);

  const int response = alerts_.run({T::favoritesTitle, T::favoritesInfo, {T::save, T::cancel}, {}, accessory.get()});
  if (response != kFirst) return;
  Preferences& preferences = settings_.preferences();
  preferences.set(K::favoritesPinned,
                  sheetStringArray(RunningAppPicker::commaList(pinned->field()->text().toStdString())));
  preferences.set(K::favoritesExcluded,
                  sheetStringArray(RunningAppPicker::commaList(excluded->field()->text().toStdString())));
  preferences.set(
      K::favoritesExcludedWindowTitles,
      sheetStringArray(WindowTitleFilter::patterns(RunningAppPicker::commaList(titles->text().toStdString()))));
  if (hooks_.syncSidebarAppFilters) hooks_.syncSidebarAppFilters();
}

void SettingsSheets::refreshAfterProfileChange() {
  if (hooks_.refreshProfiles) hooks_.refreshProfiles();
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
}

void SettingsSheets::configureProfiles() {
  if (!settings_.featureEnabled(FeatureId::hotkeys)) return;
  Preferences& preferences = settings_.preferences();
  for (;;) {
    const auto profiles = settings_.configuredProfiles();
    QWidget holder;
    auto* list = new QComboBox(&holder);
    list->setFixedSize(340, 28);
    holder.setFixedSize(340, 28);
    for (const auto& p : profiles) list->addItem(QString::fromStdString(p.id));
    const int response = alerts_.run({T::profilesTitle,
                                      T::profilesInfo,
                                      {T::edit, T::add, T::removeEllipsis, T::usePluginDefaults, T::done},
                                      {!profiles.empty(), true, profiles.size() >= 2, true, true},
                                      &holder});
    const int selected = list->currentIndex();
    const bool validSelection = selected >= 0 && selected < static_cast<int>(profiles.size());
    switch (response - kFirst) {
      case 0: editProfile(validSelection ? std::optional<size_t>(static_cast<size_t>(selected)) : std::nullopt); break;
      case 1: editProfile(std::nullopt); break;
      case 2: {
        if (!validSelection || profiles.size() < 2) break;
        const auto& profile = profiles[static_cast<size_t>(selected)];
        if (alerts_.run({"Remove " + profile.id + "?", T::removeInfo, {T::remove, T::cancel}}) != kFirst) break;
        std::vector<SwitcherProfileDefinition> definitions;
        for (size_t i = 0; i < profiles.size(); ++i)
          if (static_cast<int>(i) != selected) definitions.push_back(SwitcherProfiles::definition(profiles[i]));
        // Stored entries that never became profiles stay with the list.
        if (settings_.profileStore().save(definitions)) refreshAfterProfileChange();
        break;
      }
      case 3:
        if (preferences.get(K::switcherProfiles) &&
            alerts_.run({T::usePluginDefaultsQuestion, T::usePluginDefaultsInfo, {T::usePluginDefaults, T::cancel}}) !=
                kFirst)
          break;
        settings_.profileStore().reset();
        refreshAfterProfileChange();
        break;
      default: return;
    }
  }
}

void SettingsSheets::editProfile(std::optional<size_t> index) {
  const auto profiles = settings_.configuredProfiles();
  if (index && *index >= profiles.size()) index.reset();
  std::optional<SwitcherProfile> original;
  if (index) original = profiles[*index];
  ProfileEditorForm form(original, workspace_);
  const std::string message = index ? T::editProfile : T::addProfile;
  for (;;) {
    if (alerts_.run({message, "", {T::save, T::cancel}, {}, &form}) != kFirst) return;
    std::vector<SwitcherProfileDefinition> definitions;
    for (const auto& p : profiles) definitions.push_back(SwitcherProfiles::definition(p));
    const SwitcherProfileDefinition edited = form.definition();
    if (index)
      definitions[*index] = edited;
    else
      definitions.push_back(edited);
    auto parsed = SwitcherProfiles::parse(definitions);
    std::vector<std::string> errors = parsed.errors;
    if (errors.empty() && parsed.profiles.size() == definitions.size()) {
      // Kept entries that did not parse must not clash with the new list either.
      if (auto saved = settings_.profileStore().save(definitions); saved) {
        // A renamed profile takes the settings that named it along.
        const std::string newID = readString(edited.at("id")).value_or("");
        if (original && original->id != newID) {
          Preferences& preferences = settings_.preferences();
          for (const char* key : {K::fastSearchProfile, K::scrollProfile, K::trackpadProfile})
            if (readString(preferences.get(key)) == original->id) preferences.set(key, newID);
        }
        refreshAfterProfileChange();
        return;
      } else {
        errors = saved.error();
      }
    }
    alerts_.run({T::couldNotSaveProfile, joinedLines(errors), {}, {}, nullptr});
  }
}

void SettingsSheets::configureScrollGesture() {
  if (!settings_.featureEnabled(FeatureId::gestures)) return;
  Preferences& preferences = settings_.preferences();
  const auto profiles = settings_.configuredProfiles();
  QWidget accessory;
  accessory.setFixedSize(320, 220);
  auto* stack = new QVBoxLayout(&accessory);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stack->addWidget(new QLabel(T::openSwitcherWith, &accessory));
  auto* scroll = valuePopUp(kScrollItems, readString(preferences.get(K::scrollModifier)).value_or("off"), &accessory);
  stack->addWidget(scroll);
  stack->addWidget(new QLabel(T::switcherProfile, &accessory));
  auto* scrollProfile = profilePopUp(profiles, readString(preferences.get(K::scrollProfile)), &accessory);
  stack->addWidget(scrollProfile);
  stack->addWidget(new QLabel(T::trackpadSwipe, &accessory));
  auto* trackpad = valuePopUp(kTrackpadItems, readString(preferences.get(K::trackpadMode)).value_or("off"), &accessory);
  stack->addWidget(trackpad);
  stack->addWidget(new QLabel(T::trackpadProfile, &accessory));
  auto* trackpadProfile = profilePopUp(profiles, readString(preferences.get(K::trackpadProfile)), &accessory);
  stack->addWidget(trackpadProfile);

  for (;;) {
    if (alerts_.run({T::gesturesTitle, T::gesturesInfo, {T::save, T::cancel}, {}, &accessory}) != kFirst) return;
    const std::string scrollValue = kScrollItems[static_cast<size_t>(std::clamp(scroll->currentIndex(), 0, 3))].second;
    const std::string trackpadValue =
        kTrackpadItems[static_cast<size_t>(std::clamp(trackpad->currentIndex(), 0, 4))].second;
    const auto scrollChoice = chosenProfile(scrollProfile);
    const auto trackpadChoice = chosenProfile(trackpadProfile);
    const bool valid = (scrollValue == "off" || scrollChoice) && (trackpadValue == "off" || trackpadChoice);
    if (!valid) {
      alerts_.run({T::chooseAvailableProfile, T::chooseAvailableProfileInfo, {}, {}, nullptr});
      continue;
    }
    preferences.set(K::scrollModifier, scrollValue);
    if (scrollChoice)
      preferences.set(K::scrollProfile, *scrollChoice);
    else
      preferences.remove(K::scrollProfile);
    preferences.set(K::trackpadMode, trackpadValue);
    if (trackpadChoice)
      preferences.set(K::trackpadProfile, *trackpadChoice);
    else
      preferences.remove(K::trackpadProfile);
    if (hooks_.configureTrackpadInput) hooks_.configureTrackpadInput();
    return;
  }
}

}  // namespace velkor
