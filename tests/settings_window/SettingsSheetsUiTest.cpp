// The profile, gesture and application-filter dialogs and the profile form,
// answered as a user would: nothing is stored before "Save", a refused entry
// is reported and the same form comes back with what was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "platform/PreferenceReaders.h"
#include "settings/SwitcherProfiles.h"
#include "settings_window/ProfileEditorForm.h"
#include "settings_window/RunningAppPicker.h"
#include "settings_window/SettingsWindowRig.h"

namespace velkor {
namespace {

using testing::RigOptions;
using testing::SettingsWindowRig;
using Step = SettingsWindowRig::Step;
using V = PreferenceValue;

// Every definition has the same modifier, so two of them clash over the shortcut exactly when
// their keys are equal.
V definition(const std::string& id, const std::string& key) {
  return V(V::Dictionary{
      {"id", V(id)}, {"modifiers", V(V::Array{V("command")})}, {"key", V(key)}, {"layout", V("default")}});
}

// The form has no meta-object of its own: found by its name.
ProfileEditorForm* form(QDialog& dialog) {
  // An unchecked cast: it relies on this name being given to no other kind of widget. In a dialog
  // without the form the result is null, so steps call it where the form is up.
  return static_cast<ProfileEditorForm*>(dialog.findChild<QWidget*>("profile-editor-form"));
}
// The first drop-down of the dialog, which in the profile list is the list of profiles.
QComboBox* listOf(QDialog& dialog) { return dialog.findChild<QComboBox*>(); }

// The second label of an alert holds its explanation, after the heading. An alert with fewer
// labels gives an empty string, which then fails the comparison instead of crashing the step.
std::string informative(QDialog& dialog) {
  auto labels = dialog.findChildren<QLabel*>();
  return labels.size() > 1 ? labels[1]->text().toStdString() : "";
}

// Reads the ids as they are stored, blanks included. An entry that is no dictionary or has no
// readable id becomes "?", so the number and order of the entries still show. A missing key gives
// an empty list.
std::vector<std::string> storedIDs(Preferences& p) {
  std::vector<std::string> out;
  for (const auto& entry : readArray(p.get("switcherProfiles")).value_or(V::Array{})) {
    auto d = entry.getIf<V::Dictionary>();
    out.push_back(d && d->count("id") ? readString(d->at("id")).value_or("?") : "?");
  }
  return out;
}

TEST(SettingsSheetsUiTest, ADuplicateProfileIsRefusedTheFormComesBackAndTheFileIsUnchanged) {
  RigOptions options;
  options.features = {"hotkeys"};
  options.stored = {{"switcherProfiles", V(V::Array{definition("primary", "tab")})}};
  SettingsWindowRig rig(options);
  // The text of the whole file, so the comparison at the end covers every key and not just the
  // profiles.
  const std::string before = rig.fileText();
  std::string errorText, nameAgain, keyAgain;
  // The steps follow the user: "Add…" in the list, "Save" in the form, "OK" on the refusal,
  // "Cancel" in the form that comes back, "Done" in the list. What they see is kept in locals, as
  // the dialogs are gone when the checks run.
  rig.script({
      [](QDialog&) { return std::string("Add\u2026"); },
      [](QDialog& d) {
        // The id is taken but the shortcut is not, since "primary" uses tab: the refusal comes
        // from the id alone.
        form(d)->name->setText("primary");
        form(d)->key->setText("f18");
        return std::string("Save");
      },
      [&](QDialog& d) {
        errorText = informative(d);
        return std::string("OK");
      },
      [&](QDialog& d) {
        nameAgain = form(d)->name->text().toStdString();
        keyAgain = form(d)->key->text().toStdString();
        return std::string("Cancel");
      },
      [](QDialog&) { return std::string("Done"); },
  });
  rig.window().sheets()->configureProfiles();
  // True when no step is left over, that is, when as many dialogs came as were scripted.
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(rig.alertsSeen, (std::vector<std::string>{"Switcher Profiles", "Add Profile", "Couldn\u2019t save profile",
                                                      "Add Profile", "Switcher Profiles"}));
  // One line per profile of the clash.
  EXPECT_EQ(errorText,
            "Profile primary has a duplicate id or shortcut\nProfile primary has a duplicate id or shortcut");
  EXPECT_EQ(nameAgain, "primary");
  EXPECT_EQ(keyAgain, "f18");
  EXPECT_EQ(rig.fileText(), before);
}

// The settings changed by another program while the profile dialog is up, as
// the program applies such an edit: the profiles read again, then the window told.
void editedElsewhere(SettingsWindowRig& rig, V::Array profiles) {
  // Goes through the program's own preferences, so the program knows of the change at once.
  // editByHand below changes the file alone.
  rig.preferences().set("switcherProfiles", V(std::move(profiles)));
  rig.settings().refreshProfiles();
  rig.window().settingsChangedElsewhere();
}

TEST(SettingsSheetsUiTest, TheListFollowsAnEditElsewhereAndASaveOverItAsksFirst) {
  RigOptions options;
  options.features = {"hotkeys"};
  options.stored = {{"switcherProfiles", V(V::Array{definition("primary", "tab"), definition("other", "f18")})}};
  SettingsWindowRig rig(options);
  std::vector<std::string> listed, listedAfter;
  // Starts as true, so the check below also fails if the dialog has no "Remove…" button.
  bool removeOn = true;
  std::string told, keyAgain;
  // Accepts null and then gives an empty list, so a dialog without a drop-down fails a comparison
  // and not the whole run.
  auto items = [](QComboBox* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
    return out;
  };
  rig.script({
      [&](QDialog& d) {
        // Left open while "other" goes: the list and "Remove…" follow.
        editedElsewhere(rig, V::Array{definition("primary", "tab")});
        // Read from the dialog that was already open when the edit came, not from a new one.
        listed = items(listOf(d));
        for (auto* b : d.findChildren<QPushButton*>())
          if (b->text() == "Remove\u2026") removeOn = b->isEnabled();
        return std::string("Edit\u2026");
      },
      [&](QDialog& d) {
        // Typed before the second edit, to show later that the edit does not wipe the form.
        form(d)->key->setText("f17");
        // Meanwhile "primary" goes and "third" comes.
        editedElsewhere(rig, V::Array{definition("third", "f16")});
        // Refused the first time, because the profile being edited is no longer among the stored
        // ones.
        return std::string("Save");
      },
      [&](QDialog& d) {
        told = informative(d);
        return std::string("OK");
      },
      [&](QDialog& d) {
        keyAgain = form(d)->key->text().toStdString();
        // The same button again, now as the answer to the warning: this time the profile is added
        // and no further question comes.
        return std::string("Save");
      },
      [&](QDialog& d) {
        listedAfter = items(listOf(d));
        return std::string("Done");
      },
  });
  rig.window().sheets()->configureProfiles();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(listed, (std::vector<std::string>{"primary"}));
  EXPECT_FALSE(removeOn) << "one profile left: \"Remove…\" is off";
  EXPECT_EQ(rig.alertsSeen, (std::vector<std::string>{"Switcher Profiles", "Edit Profile", "Couldn\u2019t save profile",
                                                      "Edit Profile", "Switcher Profiles"}));
  EXPECT_EQ(told,
            "\u201Cprimary\u201D was removed from the settings file while you edited it. Save again to add it back "
            "with your entries, or Cancel to leave it out.");
  EXPECT_EQ(keyAgain, "f17") << "what the user typed is kept";
  // Saved again, it is added to the profiles as the file has them.
  EXPECT_EQ(storedIDs(rig.preferences()), (std::vector<std::string>{"third", "primary"}));
  // "primary" was first in the old list and is now last: it was added after what the file held,
  // not put back in its former place.
  EXPECT_EQ(listedAfter, (std::vector<std::string>{"third", "primary"}));
}

// The settings file edited by another program just before a press that
// stores the profiles, too soon for the program's watch of the file to have
// read it: what is stored starts from the file as it is, never from the list
// the dialog showed.
struct HandEditCase {
  const char* name;
  // On the list of "primary" and "other": "Edit…" of "primary", "Add…" of
  // "new" or "Remove…" of "other"; then the form's entries or the question.
  const char* button;
  // The profiles as the hand edit leaves them, written right before the press.
  V::Array handEdit;
  // The titles of the dialogs in the order they come, the profile list each time it returns
  // included.
  std::vector<std::string> alerts;
  // The "Couldn’t save profile" alert's text, when it comes; the form is then
  // given up.
  std::string told;
  // The stored profiles afterwards.
  V::Array stored;
};

void PrintTo(const HandEditCase& c, std::ostream* out) { *out << c.name; }

class HandEditBeforeASaveTest : public ::testing::TestWithParam<HandEditCase> {};

// "id:key" of each profile a list of definitions gives, the key as the
// program reads it (a list the program wrote names keys by their codes).
std::vector<std::string> idsAndKeys(const V::Array& list) {
  // Takes the dictionaries and has the program parse them, so "f18" and the code for the same key
  // compare equal. The form test below pairs key 48 with tab, so "primary" on tab reads
  // "primary:48". Entries that do not parse drop out here, which is why the test compares the
  // sizes separately.
  std::vector<SwitcherProfileDefinition> definitions;
  for (const auto& entry : list)
    if (auto d = entry.getIf<V::Dictionary>()) definitions.push_back(*d);
  std::vector<std::string> out;
  for (const auto& profile : SwitcherProfiles::parse(definitions).profiles)
    out.push_back(profile.id + ":" + std::to_string(profile.key));
  return out;
}

// As an editor saves: a new file renamed over the old one.
void editByHand(SettingsWindowRig& rig, V::Array profiles) {
  // Starts from all present values, so the hand edit changes the profiles and leaves the other
  // settings in the file.
  auto values = rig.preferences().snapshot();
  values.insert_or_assign("switcherProfiles", V(std::move(profiles)));
  const auto temporary = rig.file.string() + ".edited";
  {
    // The block closes the stream before the rename; otherwise text still in its buffer could be
    // missing from the file the program reads. The temporary file lies beside the real one, so the
    // rename stays within one directory.
    std::ofstream out(temporary);
    out << PreferencesFileText::encode(values);
  }
  std::filesystem::rename(temporary, rig.file);
}

TEST_P(HandEditBeforeASaveTest, TheStoredProfilesStartFromTheFileAsItIsNow) {
  const HandEditCase& c = GetParam();
  RigOptions options;
  options.features = {"hotkeys"};
  options.stored = {{"switcherProfiles", V(V::Array{definition("primary", "tab"), definition("other", "f18")})}};
  SettingsWindowRig rig(options);
  // A std::string, so that the comparisons below compare text and not pointers.
  const std::string button = c.button;
  std::string told;
  std::vector<Step> steps = {
      [&](QDialog& d) {
        // "Remove…" acts on "other", the second entry, and "Edit…" on "primary", the first. For
        // "Add…" the selection does not matter.
        listOf(d)->setCurrentIndex(button == "Remove\u2026" ? 1 : 0);
        return button;
      },
      [&](QDialog& d) {
        // With "Remove…" the second dialog is a question without a form, so the form is not
        // touched then.
        if (button == "Add\u2026") form(d)->name->setText("new");
        if (button != "Remove\u2026") form(d)->key->setText(button == "Add\u2026" ? "f15" : "f17");
        // The last thing before the press, after the form or question is up: what the dialog knows
        // is out of date by now, and nothing has told the program so.
        editByHand(rig, c.handEdit);
        return std::string(button == "Remove\u2026" ? "Remove" : "Save");
      },
  };
  // Then whatever comes is told, or given up, or the list closed, so that a
  // sequence other than the expected one (up to two alerts longer) ends too.
  for (size_t n = steps.size(); n < c.alerts.size() + 2; ++n) {
    // Five expected alerts make seven steps in all: the two above and five of these. Some are left
    // over when things go as expected, so this test compares the alerts and does not ask whether
    // the script is done.
    steps.push_back([&](QDialog& d) {
      const std::string& title = rig.alertsSeen.back();
      // Decided by the dialog that is up and not by its number. After a refusal the form comes
      // back, gets "Cancel" and leads to the list, which gets "Done"; so a refused save stays
      // unsaved in these cases.
      if (title == "Switcher Profiles") return std::string("Done");
      if (title != "Couldn\u2019t save profile") return std::string("Cancel");
      told = informative(d);
      return std::string("OK");
    });
  }
  rig.script(std::move(steps));
  rig.window().sheets()->configureProfiles();
  EXPECT_EQ(rig.alertsSeen, c.alerts);
  EXPECT_EQ(told, c.told);
  const auto stored = readArray(rig.preferences().get("switcherProfiles")).value_or(V::Array{});
  // Compared apart from the ids and keys, since an entry that does not parse would be missing from
  // those.
  EXPECT_EQ(stored.size(), c.stored.size());
  EXPECT_EQ(idsAndKeys(stored), idsAndKeys(c.stored));
  // The dialog's profiles follow what was stored.
  std::vector<std::string> configured;
  // The program's own list must agree with the file after the save too, or the next dialog would
  // show old profiles.
  for (const auto& profile : rig.settings().configuredProfiles())
    configured.push_back(profile.id + ":" + std::to_string(profile.key));
  EXPECT_EQ(configured, idsAndKeys(c.stored));
}

// The cases differ in whether the hand edit touches the profile at hand. If it does not, the save
// goes through and both changes stay: "primary" moves to f17 and "handmade" is kept, where storing
// the dialog's own two profiles would have lost it. If it does, a warning comes first, and giving
// up leaves the file as the hand edit made it, with "primary" on f14 or gone.
INSTANTIATE_TEST_SUITE_P(
    ProfileDialog, HandEditBeforeASaveTest,
    ::testing::Values(
        HandEditCase{"EditWhileAProfileIsAddedByHand",
                     "Edit\u2026",
                     {definition("primary", "tab"), definition("other", "f18"), definition("handmade", "f16")},
                     {"Switcher Profiles", "Edit Profile", "Switcher Profiles"},
                     "",
                     {definition("primary", "f17"), definition("other", "f18"), definition("handmade", "f16")}},
        HandEditCase{
            "EditWhileTheSameProfileIsChangedByHand",
            "Edit\u2026",
            {definition("primary", "f14"), definition("other", "f18")},
            {"Switcher Profiles", "Edit Profile", "Couldn\u2019t save profile", "Edit Profile", "Switcher Profiles"},
            "\u201Cprimary\u201D was changed in the settings file while you edited it. Save again to replace "
            "it with your entries, or Cancel to keep it as the file has it.",
            {definition("primary", "f14"), definition("other", "f18")}},
        HandEditCase{
            "EditWhileTheSameProfileIsRemovedByHand",
            "Edit\u2026",
            {definition("other", "f18")},
            {"Switcher Profiles", "Edit Profile", "Couldn\u2019t save profile", "Edit Profile", "Switcher Profiles"},
            "\u201Cprimary\u201D was removed from the settings file while you edited it. Save again to add it "
            "back with your entries, or Cancel to leave it out.",
            {definition("other", "f18")}},
        HandEditCase{"AddWhileAProfileIsAddedByHand",
                     "Add\u2026",
                     {definition("primary", "tab"), definition("other", "f18"), definition("handmade", "f16")},
                     {"Switcher Profiles", "Add Profile", "Switcher Profiles"},
                     "",
                     {definition("primary", "tab"), definition("other", "f18"), definition("handmade", "f16"),
                      definition("new", "f15")}},
        HandEditCase{"RemoveWhileAProfileIsAddedByHand",
                     "Remove\u2026",
                     {definition("primary", "tab"), definition("other", "f18"), definition("handmade", "f16")},
                     {"Switcher Profiles", "Remove other?", "Switcher Profiles"},
                     "",
                     {definition("primary", "tab"), definition("handmade", "f16")}}),
    [](const ::testing::TestParamInfo<HandEditCase>& info) { return std::string(info.param.name); });

TEST(SettingsSheetsUiTest, SavingKeepsEntriesThatDidNotParseAndARenameTakesItsSettingsAlong) {
  RigOptions options;
  options.features = {"hotkeys"};
  // The third entry has an id but no key, modifiers or layout, so it does not parse as a profile,
  // yet it must outlive each save. The second has blanks around its id, and two settings name it
  // with the same blanks.
  options.stored = {{"switcherProfiles", V(V::Array{definition("primary", "tab"), definition(" Work ", "f18"),
                                                    V(V::Dictionary{{"id", V("future")}, {"shape", V("round")}})})},
                    {"fastSearch.profile", " Work "},
                    {"gesture.scroll.profile", " Work "},
                    {"gesture.trackpad.profile", "primary"}};
  SettingsWindowRig rig(options);
  Preferences& p = rig.preferences();
  std::vector<std::string> afterFirstSave;
  std::optional<V> fastAfterFirstSave;
  // Used as the first step and again from within the third, which has to look at the stored values
  // before it answers.
  auto editSecond = [](QDialog& d) {
    listOf(d)->setCurrentIndex(1);
    return std::string("Edit\u2026");
  };
  rig.script({
      editSecond,
      // Saved as it came: the blanks around the id are not a rename.
      [](QDialog& d) { return std::string("Save"); },
      [&](QDialog& d) {
        // Read while the list is up again, between the two saves; after the dialog has closed just
        // the second save's result could be seen.
        afterFirstSave = storedIDs(p);
        fastAfterFirstSave = p.get("fastSearch.profile");
        return editSecond(d);
      },
      [](QDialog& d) {
        // A typed id is stored without its outer blanks, as "Desk", while the untouched " Work "
        // kept them in the first save.
        form(d)->name->setText("  Desk ");
        return std::string("Save");
      },
      [](QDialog&) { return std::string("Done"); },
  });
  rig.window().sheets()->configureProfiles();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(afterFirstSave, (std::vector<std::string>{"primary", " Work ", "future"}));
  EXPECT_EQ(fastAfterFirstSave, V(" Work "));
  // The rename happens in place, and the entry that did not parse is still third.
  EXPECT_EQ(storedIDs(p), (std::vector<std::string>{"primary", "Desk", "future"}));
  // Settings that named the old id, blanks included, follow the rename. The trackpad setting names
  // "primary" and stays.
  EXPECT_EQ(p.get("fastSearch.profile"), V("Desk"));
  EXPECT_EQ(p.get("gesture.scroll.profile"), V("Desk"));
  EXPECT_EQ(p.get("gesture.trackpad.profile"), V("primary"));
}

TEST(SettingsSheetsUiTest, RemovingAndPluginDefaultsAskFirst) {
  RigOptions options;
  options.features = {"hotkeys"};
  options.stored = {{"switcherProfiles", V(V::Array{definition("primary", "tab"), definition("other", "f18")})}};
  SettingsWindowRig rig(options);
  Preferences& p = rig.preferences();
  std::vector<bool> removeEnabled;
  // Called each time the list is new: with two profiles, and again after one is removed. Hence the
  // expected true, then false.
  auto removeButton = [&](QDialog& d) {
    removeEnabled.push_back(testing::buttonTitled(d, "Remove\u2026")->isEnabled());
  };
  // The first question about the defaults is cancelled and the list comes back unchanged; the
  // second is confirmed. This covers both answers in one run of the dialog.
  rig.script({
      [&](QDialog& d) {
        removeButton(d);
        listOf(d)->setCurrentIndex(1);
        return std::string("Remove\u2026");
      },
      [](QDialog&) { return std::string("Remove"); },
      [&](QDialog& d) {
        removeButton(d);
        return std::string("Use Plugin Defaults");
      },
      [](QDialog&) { return std::string("Cancel"); },
      [](QDialog&) { return std::string("Use Plugin Defaults"); },
      [](QDialog&) { return std::string("Use Plugin Defaults"); },
      [](QDialog&) { return std::string("Done"); },
  });
  rig.window().sheets()->configureProfiles();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(rig.alertsSeen,
            (std::vector<std::string>{"Switcher Profiles", "Remove other?", "Switcher Profiles", "Use plugin defaults?",
                                      "Switcher Profiles", "Use plugin defaults?", "Switcher Profiles"}));
  EXPECT_EQ(removeEnabled, (std::vector<bool>{true, false})) << "the last profile can't be removed";
  // The defaults mean that the key is absent. An empty list in its place would count as a stored
  // value and fail this.
  EXPECT_FALSE(p.get("switcherProfiles"));
}

TEST(SettingsSheetsUiTest, AGestureWithAVanishedProfileIsRefusedUntilTurnedOff) {
  RigOptions options;
  options.features = {"gestures"};
  // The gesture is on and names a profile that is not there, the combination that must not be
  // saved.
  options.stored = {{"gesture.scroll.modifier", "option"}, {"gesture.scroll.profile", "gone"}};
  SettingsWindowRig rig(options);
  std::string shownProfile;
  rig.script({
      [&](QDialog& d) {
        // The dialog's drop-downs are taken by position: the first is the scroll gesture's
        // modifier and the second its profile.
        shownProfile = d.findChildren<QComboBox*>()[1]->currentText().toStdString();
        return std::string("Save");
      },
      [](QDialog&) { return std::string("OK"); },
      [](QDialog& d) {
        // The first choice is "off". With the gesture off its profile no longer matters, so the
        // same "Save" is accepted.
        d.findChildren<QComboBox*>()[0]->setCurrentIndex(0);
        return std::string("Save");
      },
  });
  rig.window().sheets()->configureScrollGesture();
  EXPECT_TRUE(rig.scriptDone());
  EXPECT_EQ(shownProfile, "Unavailable: gone");
  EXPECT_EQ(rig.alertsSeen, (std::vector<std::string>{"Gestures", "Choose an available profile", "Gestures"}));
  EXPECT_EQ(rig.preferences().get("gesture.scroll.modifier"), V("off"));
  // The name of the vanished profile is removed on saving and does not come back if the gesture is
  // turned on later.
  EXPECT_FALSE(rig.preferences().get("gesture.scroll.profile"));
  // Nothing was stored for this before: one save writes the trackpad gesture's setting as well.
  EXPECT_EQ(rig.preferences().get("gesture.trackpad.mode"), V("off"));
}

// At a larger font (a scaled desktop) the dialog's controls take more room:
// every one stays inside what the dialog shows, the last one too.
TEST(SettingsSheetsUiTest, TheGestureControlsStayWholeAtALargerFont) {
  RigOptions options;
  options.features = {"gestures"};
  SettingsWindowRig rig(options);
  // The font belongs to the whole application, so it is kept here and put back after the dialog,
  // before the checks. Later tests would otherwise be laid out with the larger one.
  const QFont before = QApplication::font();
  QFont larger = before;
  // QFont::pixelSize() is -1 for a font set in points, so the size comes from QFontInfo, which
  // gives the one really used. One and a half times, in whole pixels: 13 becomes 19.
  larger.setPixelSize(QFontInfo(before).pixelSize() * 3 / 2);
  QApplication::setFont(larger);
  std::vector<std::string> cut;
  rig.script({
      [&](QDialog& d) {
        // Polishing and activating the layouts settles the sizes now; without it the geometry read
        // below could be from before the layout ran.
        d.ensurePolished();
        if (d.layout()) d.layout()->activate();
        for (QComboBox* box : d.findChildren<QComboBox*>()) {
          QWidget* holder = box->parentWidget();
          if (holder->layout()) holder->layout()->activate();
          // A drop-down's geometry is in its parent's coordinates, so it is held against the
          // parent's own rectangle. The second condition finds one that lies inside but was
          // squeezed lower than it can be drawn whole.
          if (!holder->rect().contains(box->geometry()) || box->height() < box->minimumSizeHint().height())
            cut.push_back(box->currentText().toStdString());
        }
        return std::string("Cancel");
      },
  });
  rig.window().sheets()->configureScrollGesture();
  QApplication::setFont(before);
  EXPECT_TRUE(rig.scriptDone());
  // front() is evaluated for the message when the check fails, and then the list has an entry.
  EXPECT_TRUE(cut.empty()) << cut.size() << " of the four controls cut, the first showing \"" << cut.front() << "\"";
}

TEST(SettingsSheetsUiTest, AppFiltersStoreTheListsAsTyped) {
  RigOptions options;
  options.features = {"favorites"};
  SettingsWindowRig rig(options);
  rig.script({[](QDialog& d) {
    auto fields = d.findChildren<QLineEdit*>();
    // Blanks and empty parts are dropped and the order is kept: this gives "org.b" and "org.a",
    // not sorted.
    fields[0]->setText(" org.b , , org.a,");
    // The entry of 300 characters is left out when stored, while its neighbours are kept.
    fields[2]->setText("Inspector, " + QString(300, 'x') + ", Tools");
    return std::string("Save");
  }});
  rig.window().sheets()->configureAppFilters();
  EXPECT_TRUE(rig.scriptDone());
  Preferences& p = rig.preferences();
  EXPECT_EQ(p.get("plugin.favorites.pinned"), V(V::Array{V("org.b"), V("org.a")}));
  // The second field is not touched and stores an empty list, not an absent key.
  EXPECT_EQ(p.get("plugin.favorites.excluded"), V(V::Array{}));
  EXPECT_EQ(p.get("plugin.favorites.excludedWindowTitles"), V(V::Array{V("Inspector"), V("Tools")}));
}

TEST(SettingsSheetsUiTest, TheFormReadsBackItsEntries) {
  SettingsWindowRig rig;  // its desktop runs Notes twice, mail, and the accessory Tray
  // Without a profile the form starts from the values for a new one.
  ProfileEditorForm fresh(std::nullopt, rig.workspace());
  const V::Dictionary expected = {{"id", V("")},
                                  {"modifiers", V(V::Array{V("command")})},
                                  {"layout", V("default")},
                                  {"windowFilter", V("all")},
                                  {"sortOrder", V("recent")},
                                  {"appScope", V("all")},
                                  {"windowOrder", V("recent")},
                                  {"sortWindowTitles", V(false)},
                                  {"sortRecentWindows", V(false)},
                                  {"searchOnOpen", V(false)},
                                  {"disabledApps", V(V::Array{})},
                                  {"excludedApps", V(V::Array{})},
                                  {"key", V("tab")}};
  // The whole dictionary is compared, so an extra key, such as "keyCode" beside "key", would fail
  // too.
  EXPECT_EQ(fresh.definition(), expected);

  SwitcherProfile profile;
  profile.id = "w";
  // Two modifier bits, which the form reads back below as "command" and "shift".
  profile.modifiers = 0x100000 | 0x20000;
  profile.key = 48;
  // No layout has this name; the form shows "Use general setting" for it and gives back "default".
  profile.layout = "weird";
  profile.sortRecentWindows = true;
  // Given out of order; the field shows them sorted, as "org.a, org.z".
  profile.disabledApps = {"org.z", "org.a"};
  ProfileEditorForm edit(profile, rig.workspace());
  // Keys and modifiers by the names X11 gives them, applications by desktop entry ids.
  EXPECT_EQ(edit.key->text().toStdString(), "tab");
  std::vector<std::string> modifierTitles;
  for (auto* box : edit.modifiers) modifierTitles.push_back(box->text().toStdString());
  EXPECT_EQ(modifierTitles, (std::vector<std::string>{"Alt", "Super", "Control", "Shift"}));
  EXPECT_EQ(edit.disabled->placeholderText().toStdString(), "org.gnome.Terminal, firefox-esr");
  EXPECT_EQ(edit.excluded->placeholderText().toStdString(), "org.gnome.Terminal, firefox-esr");
  // The apps are ordered by recency or by name: there is no Dock to follow.
  std::vector<std::string> sorts;
  for (int i = 0; i < edit.sort->count(); ++i) sorts.push_back(edit.sort->itemText(i).toStdString());
  EXPECT_EQ(sorts, (std::vector<std::string>{"Most recent", "Alphabetical (pinned first)"}));
  EXPECT_EQ(edit.layout->currentText().toStdString(), "Use general setting");
  EXPECT_EQ(edit.disabled->text().toStdString(), "org.a, org.z");
  // Read without touching the form, so what differs from the profile comes from the form's own
  // conversion.
  auto read = edit.definition();
  EXPECT_EQ(read.at("key"), V("tab"));
  // A key with a name is written by its name. The code is written when the user types "code:" with
  // a number, as below.
  EXPECT_FALSE(read.count("keyCode"));
  EXPECT_EQ(read.at("modifiers"), V(V::Array{V("command"), V("shift")}));
  EXPECT_EQ(read.at("layout"), V("default"));
  EXPECT_EQ(read.at("sortRecentWindows"), V(true));

  struct KeyCase {
    const char* typed;
    std::optional<int64_t> code;
    const char* key;
  };
  // "code:" counts in any letter case and with blanks around it, but needs a plain number after
  // it: "  CODE:12 " gives the code 12. With nothing, letters or a gap in the number the text is
  // taken for a key's name and kept, and names are put in lower case, so "F18" becomes "f18".
  const KeyCase keys[] = {{"  CODE:12 ", 12, nullptr},
                          {"code:", std::nullopt, "code:"},
                          {"code:ab", std::nullopt, "code:ab"},
                          {"code:1 2", std::nullopt, "code:1 2"},
                          {"F18", std::nullopt, "f18"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.typed);
    edit.key->setText(k.typed);
    auto d = edit.definition();
    // Exactly one of the two is expected in each case. `key` is null where a code is expected, so
    // it must not be read there.
    if (k.code) {
      EXPECT_EQ(d.at("keyCode"), V(*k.code));
    } else {
      EXPECT_EQ(d.at("key"), V(k.key));
    }
  }
  edit.disabled->setText(" org.b , , org.c ,,");
  EXPECT_EQ(edit.definition().at("disabledApps"), V(V::Array{V("org.b"), V("org.c")}));

  // The pull-down: regular applications with an identifier, each once, by name.
  auto* menu = edit.disabledPicker->picker()->menu();
  std::vector<std::string> titles;
  for (auto* a : menu->actions()) titles.push_back(a->text().toStdString());
  // Sorted without regard to letter case, or "Notes" would precede "mail". Notes runs twice and is
  // listed once, and the accessory Tray is left out.
  EXPECT_EQ(titles, (std::vector<std::string>{"mail", "Notes"}));
  edit.disabled->setText("org.example.MAIL,x");
  // Picking mail, which the field already has in other letters: it is not added again and the
  // typed spelling stays, but the list is written anew with a blank after each comma.
  menu->actions()[0]->trigger();
  EXPECT_EQ(edit.disabled->text().toStdString(), "org.example.MAIL, x") << "present in any case: only normalised";
  // Notes is not in the field yet, so it goes to the end, after the entry the user typed by hand.
  menu->actions()[1]->trigger();
  EXPECT_EQ(edit.disabled->text().toStdString(), "org.example.MAIL, x, org.example.Notes");
}

}  // namespace
}  // namespace velkor
