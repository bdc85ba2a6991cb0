/*
 * Runs the settings dialogs: each builds its widgets, hands them to a blocking alert, reads them
 * once the alert returns, and then stores the values and calls the hooks that make the rest of the
 * program follow. The profile dialog is a loop around a list, from which the form, the removal and
 * the reset are reached. The settings file may be edited while a dialog is up, so profiles are
 * read again before a change is built from them. `openList_` and `seenProfiles_` tell
 * `profilesChangedElsewhere` what is on screen, so they must be set and cleared in step with the
 * alerts.
 */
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

// The response for the first button in an alert's list. The confirming button has to stand first
// in each list here, since any other response to a confirmation counts as giving up.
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

// The field has no parent yet. The caller must give it one, through a RunningAppPicker or
// `setParent`, or nothing would delete it.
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
  // Counted from 1, so that 0 can mean "not found". With three profiles and the second one stored,
  // `selected` is 2 and row 1 is shown. If the stored id is missing, a fourth item is added,
  // `selected` becomes 4 and row 3 is shown. With nothing stored the first row is shown, or none
  // (-1) if there are no profiles.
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
  // Invalid for the "Unavailable: " item, which was added without data, and for an empty pop-up.
  // Both count as no profile chosen.
  if (!data.isValid()) return std::nullopt;
  return data.toString().toStdString();
}

QComboBox* valuePopUp(const std::vector<std::pair<const char*, const char*>>& items, const std::string& stored,
                      QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setFixedWidth(300);
  // A stored value that matches no item leaves row 0 chosen, so the first item has to be a
  // harmless default; in both lists below it is "Off".
  int selected = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    combo->addItem(items[i].first);
    if (stored == items[i].second) selected = static_cast<int>(i);
  }
  combo->setCurrentIndex(selected);
  return combo;
}

// The label shown, then the value stored; the two need not agree, as "Super + scroll" stores
// "option". The row index leads back to the value on saving, so a change in the number of items
// also needs the limits of the clamps in `configureScrollGesture` changed.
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

// Edits three lists as comma-separated text and stores them together after Save; any other answer
// leaves the preferences untouched.
void SettingsSheets::configureAppFilters() {
  if (!settings_.featureEnabled(FeatureId::favorites)) return;
  const AppFilters filters = settings_.appFilters();
  // Owns the labels and fields below. It must live until the texts have been read, which happens
  // after the alert has returned.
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
  // The titles are split at commas like the identifiers, then go through the title filter's
  // `patterns`, so the stored list can differ from the text typed.
  preferences.set(
      K::favoritesExcludedWindowTitles,
      sheetStringArray(WindowTitleFilter::patterns(RunningAppPicker::commaList(titles->text().toStdString()))));
  // Called after all three lists are stored, so the sidebar finds the new ones. A hook may be
  // unset, and calling an empty `std::function` would throw.
  if (hooks_.syncSidebarAppFilters) hooks_.syncSidebarAppFilters();
}

void SettingsSheets::refreshAfterProfileChange() {
  if (hooks_.refreshProfiles) hooks_.refreshProfiles();
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
}

std::vector<SwitcherProfile> SettingsSheets::profilesNow() {
  // What is written is derived from these: a hand edit read only by the
  // watch, a moment later, would be written over.
  if (settings_.preferences().takeOutsideEdit()) {
    // With or without the hook, the configured profiles are rebuilt before they are returned
    // below.
    if (hooks_.refreshProfiles)
      hooks_.refreshProfiles();
    else
      settings_.refreshProfiles();
  }
  return settings_.configuredProfiles();
}

namespace {

// The index of the profile with `id` in `profiles`.
std::optional<size_t> indexOfProfile(const std::vector<SwitcherProfile>& profiles, const std::string& id) {
  for (size_t i = 0; i < profiles.size(); ++i)
    if (profiles[i].id == id) return i;
  return std::nullopt;
}

}  // namespace

void SettingsSheets::fillProfileList(const std::vector<SwitcherProfile>& profiles, const QString& selected) {
  // Needs `openList_` to be set. If the `selected` id is no longer in the list, the first profile
  // is chosen, or no row at all when there are none.
  openList_->clear();
  for (const auto& p : profiles) openList_->addItem(QString::fromStdString(p.id), QString::fromStdString(p.id));
  const int at = openList_->findData(selected);
  openList_->setCurrentIndex(at >= 0 ? at : (profiles.empty() ? -1 : 0));
}

// Definitions are what gets compared, so a profile edited under the same id counts as a change
// too.
std::vector<SwitcherProfileDefinition> SettingsSheets::profileDefinitions() const {
  std::vector<SwitcherProfileDefinition> definitions;
  for (const auto& p : settings_.configuredProfiles()) definitions.push_back(SwitcherProfiles::definition(p));
  return definitions;
}

void SettingsSheets::profilesChangedElsewhere() {
  // Only while the profile dialog runs, and only when the profiles changed.
  if (!seenProfiles_) return;
  auto now = profileDefinitions();
  if (now == *seenProfiles_) return;
  // Remembered before the alert is touched, so a second call with the same profiles returns early.
  seenProfiles_ = std::move(now);
  if (openList_) {
    // The list alert is the one up: its pop-up and buttons follow the
    // profiles as they are now, the chosen one kept while it is still there.
    const auto profiles = settings_.configuredProfiles();
    // Compares the ids row by row, order included; the loop stops at the first difference.
    bool same = openList_->count() == static_cast<int>(profiles.size());
    for (int i = 0; same && i < openList_->count(); ++i)
      same = openList_->itemData(i).toString().toStdString() == profiles[static_cast<size_t>(i)].id;
    // Filled again only when the ids changed, so an open pop-up stays open.
    if (!same) fillProfileList(profiles, openList_->currentData().toString());
    // Buttons 0 and 2 are Edit and Remove. The limits match those given when the alert was opened:
    // Edit needs a profile, and Remove needs two, so that one is left.
    alerts_.setButtonEnabled(0, !profiles.empty());
    alerts_.setButtonEnabled(2, profiles.size() >= 2);
  }
  // The form keeps what the user entered; its save compares with the file.
  alerts_.contentsChanged();
}

void SettingsSheets::configureProfiles() {
  if (!settings_.featureEnabled(FeatureId::hotkeys)) return;
  Preferences& preferences = settings_.preferences();
  // Clears `seenProfiles_` on whichever path leaves the function, after which
  // `profilesChangedElsewhere` does nothing.
  struct Running {
    std::optional<std::vector<SwitcherProfileDefinition>>& seen;
    ~Running() { seen.reset(); }
  } running{seenProfiles_};
  for (;;) {
    const auto shown = settings_.configuredProfiles();
    // Taken anew on each pass, since the step before may have changed the profiles. Otherwise the
    // next notice would compare with an outdated list.
    seenProfiles_ = profileDefinitions();
    QWidget holder;
    auto* list = new QComboBox(&holder);
    list->setFixedSize(340, 28);
    holder.setFixedSize(340, 28);
    // Set before the list is filled, because `fillProfileList` works on `openList_`.
    openList_ = list;
    fillProfileList(shown, {});
    const int response = alerts_.run({T::profilesTitle,
                                      T::profilesInfo,
                                      {T::edit, T::add, T::removeEllipsis, T::usePluginDefaults, T::done},
                                      {!shown.empty(), true, shown.size() >= 2, true, true},
                                      &holder});
    // Cleared as soon as the alert is down: the pop-up dies with `holder` at the end of this pass,
    // and the alerts that follow have other buttons.
    openList_ = nullptr;
    // The choice names a profile as the settings hold it now: the file may
    // have been edited while the list was up.
    const std::string chosen = list->currentData().toString().toStdString();
    auto profiles = profilesNow();
    // Looked up by id, not by row, because rows may have moved when the file was read again.
    std::optional<size_t> selected = list->currentIndex() >= 0 ? indexOfProfile(profiles, chosen) : std::nullopt;
    // The numbers follow the order of the button list above. A `break` leads back to a fresh list,
    // while Done (4) and any other response end the dialog.
    switch (response - kFirst) {
      case 0: editProfile(selected ? std::optional<SwitcherProfile>(profiles[*selected]) : std::nullopt); break;
      case 1: editProfile(std::nullopt); break;
      case 2: {
        if (!selected || profiles.size() < 2) break;
        if (alerts_.run({"Remove " + chosen + "?", T::removeInfo, {T::remove, T::cancel}}) != kFirst) break;
        // Removed from the profiles as they are once confirmed.
        profiles = profilesNow();
        // The confirmation gave the file time to change, so both conditions are tested again: the
        // profile may be gone, or may now be the last one.
        selected = indexOfProfile(profiles, chosen);
        if (!selected || profiles.size() < 2) break;
        std::vector<SwitcherProfileDefinition> definitions;
        for (size_t i = 0; i < profiles.size(); ++i)
          if (i != *selected) definitions.push_back(SwitcherProfiles::definition(profiles[i]));
        // Stored entries that never became profiles stay with the list.
        if (settings_.profileStore().save(definitions)) refreshAfterProfileChange();
        break;
      }
      case 3:
        // Asks first only if a profile list is stored. Without one there is nothing of the user's
        // to lose, and the reset goes ahead.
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

void SettingsSheets::editProfile(std::optional<SwitcherProfile> original) {
  // Made once, outside the loop, so the entries survive a refused save.
  ProfileEditorForm form(original, workspace_);
  const std::string message = original ? T::editProfile : T::addProfile;
  // The profile as the settings held it when the form opened. Saved over a
  // version changed (or removed) in the file meanwhile, the user is told
  // first and the form comes back as they left it; saved again, it replaces
  // the file's version (or is added back).
  std::optional<SwitcherProfileDefinition> base;
  if (original) base = SwitcherProfiles::definition(*original);
  const std::string originalID = original ? original->id : std::string();
  bool editing = original.has_value();
  for (;;) {
    if (alerts_.run({message, "", {T::save, T::cancel}, {}, &form}) != kFirst) return;
    // Every other profile as the settings file has it now, never as it was.
    const auto profiles = profilesNow();
    // Found by the id the profile had when the form opened, as the user may have typed a new one.
    // Empty when a profile is being added.
    const std::optional<size_t> index = editing ? indexOfProfile(profiles, originalID) : std::nullopt;
    if (editing) {
      std::optional<SwitcherProfileDefinition> now;
      if (index) now = SwitcherProfiles::definition(profiles[*index]);
      // An empty `now` differs from a filled `base`, so a removed profile is caught here as well
      // as a changed one.
      if (now != base) {
        alerts_.run({T::couldNotSaveProfile,
                     "\u201C" + originalID + "\u201D" + (now ? T::profileChangedInFile : T::profileRemovedFromFile),
                     {},
                     {},
                     nullptr});
        // The version just reported becomes the base. If A was opened and the file now holds B,
        // the first Save warns and the second finds B equal to the base and goes through. For a
        // removed profile `editing` turns false, so the next Save appends it.
        base = now;
        editing = now.has_value();
        continue;
      }
    }
    std::vector<SwitcherProfileDefinition> definitions;
    // Built in the order of `profiles`, so `index` fits both lists.
    for (const auto& p : profiles) definitions.push_back(SwitcherProfiles::definition(p));
    const SwitcherProfileDefinition edited = form.definition();
    if (index)
      definitions[*index] = edited;
    else
      definitions.push_back(edited);
    // The whole list is parsed, not just the edited entry, so a conflict between profiles can be
    // found before anything is written.
    auto parsed = SwitcherProfiles::parse(definitions);
    std::vector<std::string> errors = parsed.errors;
    // The count is compared as well, so an entry that yields no profile stops the save even if no
    // error was given for it.
    if (errors.empty() && parsed.profiles.size() == definitions.size()) {
      // Kept entries that did not parse must not clash with the new list either.
      if (auto saved = settings_.profileStore().save(definitions); saved) {
        // A renamed profile takes the settings that named it along.
        const std::string newID = readString(edited.at("id")).value_or("");
        // For a profile renamed in place: if "Work" becomes "Office", a scroll gesture set to
        // "Work" now names "Office". Settings that name another profile, or none, stay as they
        // are. This comes before the refresh, so the refreshed parts read the new id.
        if (index && originalID != newID) {
          Preferences& preferences = settings_.preferences();
          for (const char* key : {K::fastSearchProfile, K::scrollProfile, K::trackpadProfile})
            if (readString(preferences.get(key)) == originalID) preferences.set(key, newID);
        }
        refreshAfterProfileChange();
        return;
      } else {
        errors = saved.error();
      }
    }
    // After the errors are shown the loop opens the same form again.
    alerts_.run({T::couldNotSaveProfile, joinedLines(errors), {}, {}, nullptr});
  }
}

// Both gestures are checked together and stored together, so a refused choice for one leaves the
// other unsaved too. The widgets are made once, and each return of the alert finds them as the
// user left them.
void SettingsSheets::configureScrollGesture() {
  if (!settings_.featureEnabled(FeatureId::gestures)) return;
  Preferences& preferences = settings_.preferences();
  const auto profiles = settings_.configuredProfiles();
  QWidget accessory;
  // Its room at the usual font; a larger one (a scaled desktop) grows it
  // rather than hiding the last controls.
  accessory.setMinimumSize(320, 220);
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
    // An index of -1, for no row chosen, becomes 0 and so "off"; without the clamp it would index
    // far outside the list.
    const std::string scrollValue = kScrollItems[static_cast<size_t>(std::clamp(scroll->currentIndex(), 0, 3))].second;
    const std::string trackpadValue =
        kTrackpadItems[static_cast<size_t>(std::clamp(trackpad->currentIndex(), 0, 4))].second;
    const auto scrollChoice = chosenProfile(scrollProfile);
    const auto trackpadChoice = chosenProfile(trackpadProfile);
    // A gesture that is off needs no profile. "Control + scroll" with an "Unavailable: " item is
    // refused, while "Off" with the same item passes.
    const bool valid = (scrollValue == "off" || scrollChoice) && (trackpadValue == "off" || trackpadChoice);
    if (!valid) {
      alerts_.run({T::chooseAvailableProfile, T::chooseAvailableProfileInfo, {}, {}, nullptr});
      continue;
    }
    preferences.set(K::scrollModifier, scrollValue);
    // Past the check above, a missing choice means the gesture is off. The key is then removed, so
    // the id of an unavailable profile does not stay behind.
    if (scrollChoice)
      preferences.set(K::scrollProfile, *scrollChoice);
    else
      preferences.remove(K::scrollProfile);
    preferences.set(K::trackpadMode, trackpadValue);
    if (trackpadChoice)
      preferences.set(K::trackpadProfile, *trackpadChoice);
    else
      preferences.remove(K::trackpadProfile);
    // Runs last, when mode and profile are both stored, so that the input is not set up from a
    // half-saved pair.
    if (hooks_.configureTrackpadInput) hooks_.configureTrackpadInput();
    return;
  }
}

}  // namespace velkor
