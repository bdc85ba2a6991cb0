/*
 * Turns switcher profiles into the key combinations to grab, matches them against the grabs that
 * failed, and words the outcome for the Profiles tab, the toast and standard error. The
 * combinations come from profileShortcuts; the input source's errors about them come back through
 * profileShortcutProblems as a problem list, which anyShortcutTaken and shortcutProblemNews then
 * read. The news compares two such lists, so a caller has to keep the earlier one. Nothing here
 * holds state between calls, and the texts name a combination through describeShortcut.
 */
#include "settings/ShortcutDescription.h"

#include <algorithm>

#include "foundation/Text.h"
#include "platform/InputEventSource.h"
#include "settings/ShortcutKey.h"

namespace velkor {

namespace {

// Control, Alt (command) or Super (option): a key pressed with one of them
// types nothing.
constexpr uint64_t kNonTypingModifiers = eventflag::command | eventflag::option | eventflag::control;

// Shift does not count, since a letter pressed with Shift still types: modifiers of 0 or Shift
// alone give true, Alt+Shift gives false. The grab list, the problem list and anyShortcutTaken
// share this test, so they agree on which profiles are left out.
bool takesTypedKey(const SwitcherProfile& profile) { return (profile.modifiers & kNonTypingModifiers) == 0; }

}  // namespace

std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles,
                                              std::vector<ProfileShortcutProblem>* refused) {
  std::vector<GrabbedShortcut> shortcuts;
  auto add = [&shortcuts](GrabbedShortcut shortcut) {
    // Duplicates arise in two ways: a profile that already has Shift produces the same combination
    // twice, and the Shift form of a profile on Alt+Tab equals the own form of one on
    // Alt+Shift+Tab. The first is kept, so the result follows profile order.
    if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) == shortcuts.end()) shortcuts.push_back(shortcut);
  };
  for (const auto& profile : profiles) {
    if (takesTypedKey(profile)) {
      if (refused)
        refused->push_back({ProfileShortcutProblem::Kind::typedKey, profile.id, {profile.key, profile.modifiers}});
      continue;
    }
    add({profile.key, profile.modifiers});
    add({profile.key, profile.modifiers | eventflag::shift});
  }
  return shortcuts;
}

std::vector<ProfileShortcutProblem> profileShortcutProblems(const std::vector<SwitcherProfile>& profiles,
                                                            const std::vector<InputSourceError>& missing) {
  std::vector<ProfileShortcutProblem> problems;
  // Called for its refusals alone; the returned grab list is dropped. The loop below skips the
  // same profiles, so a refused one is not listed a second time.
  profileShortcuts(profiles, &problems);
  auto missingOne = [&missing](const GrabbedShortcut& shortcut) -> const InputSourceError* {
    // An error that carries no shortcut equals none here, so it is blamed on no profile. The
    // pointer returned points into `missing`.
    for (const auto& error : missing)
      if (error.shortcut == shortcut) return &error;
    return nullptr;
  };
  auto kindOf = [](const InputSourceError& error) {
    return error.kind == InputSourceErrorKind::keyAlreadyGrabbed ? ProfileShortcutProblem::Kind::held
           : error.kind == InputSourceErrorKind::unmappableKey   ? ProfileShortcutProblem::Kind::noKey
                                                                 : ProfileShortcutProblem::Kind::failed;
  };
  for (const auto& profile : profiles) {
    if (takesTypedKey(profile)) continue;
    const GrabbedShortcut own{profile.key, profile.modifiers};
    const GrabbedShortcut reverse{profile.key, profile.modifiers | eventflag::shift};
    const InputSourceError* ownError = missingOne(own);
    // A profile with Shift among its modifiers has no other form.
    const InputSourceError* reverseError = reverse != own ? missingOne(reverse) : nullptr;
    // Each problem records whether its sibling failed too, which later picks the wording. With
    // Alt+Tab held and Alt+Shift+Tab free there is one problem, with otherMissing false; with both
    // held there are two, the own form first, each with otherMissing true.
    if (ownError) problems.push_back({kindOf(*ownError), profile.id, own, false, reverseError != nullptr});
    if (reverseError) problems.push_back({kindOf(*reverseError), profile.id, reverse, true, ownError != nullptr});
  }
  return problems;
}

bool anyShortcutTaken(const std::vector<SwitcherProfile>& profiles,
                      const std::vector<ProfileShortcutProblem>& problems) {
  return std::any_of(profiles.begin(), profiles.end(), [&](const SwitcherProfile& profile) {
    if (takesTypedKey(profile)) return false;
    // Either form opens the profile, as the held-shortcut lines say.
    const GrabbedShortcut own{profile.key, profile.modifiers};
    const GrabbedShortcut reverse{profile.key, profile.modifiers | eventflag::shift};
    auto missing = [&](const GrabbedShortcut& shortcut) {
      // The kind plays no part: a form listed for whatever reason counts as not taken. The id is
      // compared as well because two profiles can share a combination through their Shift forms.
      return std::any_of(problems.begin(), problems.end(), [&](const ProfileShortcutProblem& p) {
        return p.profileID == profile.id && p.shortcut == shortcut;
      });
    };
    return !missing(own) || !missing(reverse);
  });
}

namespace {

// The profile's form with Shift when `problem` is about the one without, and
// the other way round.
GrabbedShortcut otherForm(const ProfileShortcutProblem& problem) {
  // profileShortcutProblems sets `reverse` only for a profile without Shift, so clearing the bit
  // gives back exactly that profile's own combination: Alt+Shift+Tab becomes Alt+Tab.
  return {problem.shortcut.keyCode, problem.reverse ? problem.shortcut.modifiers & ~eventflag::shift
                                                    : problem.shortcut.modifiers | eventflag::shift};
}

}  // namespace

ShortcutProblemNews shortcutProblemNews(const std::vector<SwitcherProfile>& profiles,
                                        const std::vector<ProfileShortcutProblem>& before,
                                        const std::vector<ProfileShortcutProblem>& after) {
  auto same = [](const ProfileShortcutProblem& a, const ProfileShortcutProblem& b) {
    // The kind stays out of this comparison because the two loops need different things: the first
    // adds it, the second must ignore it.
    return a.profileID == b.profileID && a.shortcut == b.shortcut;
  };
  ShortcutProblemNews news;
  for (const auto& problem : after) {
    // A change of kind makes the problem new again, so a shortcut that was held and now has no key
    // is told a second time with the new reason.
    const bool known = std::any_of(before.begin(), before.end(), [&](const ProfileShortcutProblem& p) {
      return same(p, problem) && p.kind == problem.kind;
    });
    if (known) continue;
    news.errorLines.push_back(profileProblemErrorLine(problem));
    news.toast += (news.toast.empty() ? "" : " ") + describeProfileProblem(problem);
  }
  for (const auto& gone : before) {
    if (gone.kind != ProfileShortcutProblem::Kind::held) continue;
    // A problem that remains on this shortcut under another kind also counts, so a shortcut that
    // went from held to failed is not announced as working.
    if (std::any_of(after.begin(), after.end(), [&](const ProfileShortcutProblem& p) { return same(p, gone); }))
      continue;
    // Retaken once the other program let go. A profile that was removed, or
    // given another shortcut, has nothing that works again.
    const bool stillOwn = std::any_of(profiles.begin(), profiles.end(), [&](const SwitcherProfile& profile) {
      if (profile.id != gone.profileID) return false;
      // Run on a list of one profile, this yields both forms, so a problem about the Shift form is
      // found as well. A profile whose modifiers no longer include Control, Alt or Super yields an
      // empty list and gets no line.
      const auto own = profileShortcuts({profile});
      return std::find(own.begin(), own.end(), gone.shortcut) != own.end();
    });
    if (stillOwn)
      news.errorLines.push_back("the shortcut " + describeShortcut(gone.shortcut) + " of profile \u201C" +
                                gone.profileID + "\u201D works again");
  }
  return news;
}

std::string describeProfileProblem(const ProfileShortcutProblem& problem) {
  const std::string shortcut = describeShortcut(problem.shortcut);
  const std::string profile = "Profile \u201C" + problem.profileID + "\u201D: ";
  switch (problem.kind) {
    case ProfileShortcutProblem::Kind::held: {
      const std::string works = " works as soon as that program lets go of it.";
      // This has to be tested first, because the texts after it promise that the other form still
      // opens the profile.
      if (problem.otherMissing)
        return profile + shortcut + (problem.reverse ? " (backwards)" : "") + " is held by another program. It" + works;
      const std::string other = describeShortcut(otherForm(problem));
      if (problem.reverse)
        return profile + shortcut + " (backwards) is held by another program; " + other + " still opens the profile. " +
               shortcut + works;
      return profile + shortcut + " is held by another program; " + other + " still opens the profile, backwards. " +
             shortcut + works;
    }
    case ProfileShortcutProblem::Kind::typedKey:
      return profile + shortcut + " is not used: a shortcut needs Control, Alt or Super, or it takes a key you type.";
    case ProfileShortcutProblem::Kind::noKey: return profile + shortcut + " has no key on this keyboard.";
    // Leaving the switch instead of returning lets the text below also serve a value outside the
    // enumeration, so each path returns a string.
    case ProfileShortcutProblem::Kind::failed: break;
  }
  return profile + shortcut + " could not be set up.";
}

std::string profileProblemErrorLine(const ProfileShortcutProblem& problem) {
  const std::string shortcut = describeShortcut(problem.shortcut);
  const std::string profile = "profile \u201C" + problem.profileID + "\u201D";
  switch (problem.kind) {
    case ProfileShortcutProblem::Kind::held: {
      const std::string until = " until that program lets go of it (or choose another shortcut)";
      const std::string held = "the shortcut " + shortcut + " is held by another program; " + profile;
      const std::string other = describeShortcut(otherForm(problem));
      // The combined case must come before the plain reverse one, which would otherwise claim that
      // the other form opens the profile. "Either" refers back to the problem about the own form,
      // which profileShortcutProblems puts directly before this one.
      if (problem.reverse && problem.otherMissing) return held + " does not open backwards with it either" + until;
      if (problem.reverse) return held + " opens with " + other + " but not backwards with " + shortcut + until;
      if (problem.otherMissing) return held + " opens nothing" + until;
      return held + " opens only backwards, with " + other + "," + until;
    }
    case ProfileShortcutProblem::Kind::typedKey:
      return "the shortcut " + shortcut + " of " + profile +
             " is not used: without Control, Alt or Super it would take a key users type";
    case ProfileShortcutProblem::Kind::noKey:
      return "the shortcut " + shortcut + " of " + profile + " has no key on this keyboard";
    case ProfileShortcutProblem::Kind::failed: break;
  }
  return "the shortcut " + shortcut + " of " + profile + " could not be set up";
}

std::string describeShortcut(const GrabbedShortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & eventflag::control) text += "Ctrl+";
  if (shortcut.modifiers & eventflag::command) text += "Alt+";
  if (shortcut.modifiers & eventflag::option) text += "Super+";
  if (shortcut.modifiers & eventflag::shift) text += "Shift+";
  if (shortcut.modifiers & eventflag::fn) text += "Fn+";
  // The map is walked in name order, so of two names for one code the alphabetically first wins:
  // 51 reads "Backspace" rather than "Delete", and 76 reads "Enter" rather than "Keypadenter".
  // Command and Shift with code 48 give "Alt+Shift+Tab".
  for (const auto& [name, code] : ShortcutKey::codes()) {
    if (code != shortcut.keyCode) continue;
    return text + Text::asciiUppercase(name.substr(0, 1)) + name.substr(std::min<size_t>(name.size(), 1));
  }
  // Codes without a name are legal, because a profile may give its key as a bare number: code 10
  // with Control reads "Ctrl+key 10".
  return text + "key " + std::to_string(shortcut.keyCode);
}

std::string describeInputError(const InputSourceError& error) {
  // The space belongs to the optional part, so that an error without a shortcut reads "the
  // shortcut is held" with no gap left over.
  const std::string which = error.shortcut ? " " + describeShortcut(*error.shortcut) : "";
  switch (error.kind) {
    case InputSourceErrorKind::keyAlreadyGrabbed:
      return "the shortcut" + which + " is held by another program; close it or choose another shortcut";
    case InputSourceErrorKind::unmappableKey: return "the shortcut" + which + " has no key on this keyboard";
    case InputSourceErrorKind::keyboardGrabbed: return "another program holds the keyboard";
    case InputSourceErrorKind::extensionMissing: return "the X server lacks XInput 2.2";
    case InputSourceErrorKind::connectionLost: return "the connection to the X display was lost";
    case InputSourceErrorKind::failed: break;
  }
  return "the keyboard shortcuts could not be set up" +
         (error.serverError ? " (X error " + std::to_string(*error.serverError) + ")" : std::string());
}

}  // namespace velkor
