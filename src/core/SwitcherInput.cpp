/*
 * Turns the stream of keys, modifier changes, scrolls, clicks and pointer moves into switcher
 * sessions and the steps taken in them. Each event enters through `handle`, which first settles
 * what overrides ordinary handling (an open menu, lost permission, a commit or activation still
 * pending) and then dispatches by type. Keys split three ways: with no session they may open one,
 * while a filtered or recency-ordered list loads they are buffered, and otherwise they act at
 * once. Session state lives in Switcher and is changed through its verbs; this class holds the
 * controller weakly and reaches the panel, search and activation through neighbours that may be
 * null.
 */
#include "core/SwitcherInput.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Switcher.h"
#include "core/SwitcherSelection.h"
#include "foundation/Text.h"
#include "platform/PreferenceReaders.h"
#include "search/FastSearch.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "settings/SwitcherProfiles.h"

namespace velkor {

namespace keycode {
// Maps a key code to its lower-case letter whatever text the event carries, so the action letters
// do not depend on the typed characters. A code without an entry gives none, and `letterKey` then
// does nothing.
std::optional<char> letter(int64_t code) {
  static constexpr std::array<std::pair<int64_t, char>, 26> table{{
      {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},
      {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {31, 'o'},
      {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'},
  }};
  for (const auto& [c, l] : table)
    if (c == code) return l;
  return std::nullopt;
}
}  // namespace keycode

namespace {

constexpr uint64_t kModifierMask = eventflag::modifierMask;
// The modifiers that turn typed text into a shortcut. Shift is not among them, so a shifted letter
// can still start a search.
constexpr uint64_t kCommandOptionControl = 0x1C0000;

// Relies on the four arrow codes being contiguous, with left the lowest and up the highest.
bool isArrow(int64_t code) { return code >= keycode::left && code <= keycode::up; }
// Up and Left go back, Down and Right forward.
int arrowStep(int64_t code) { return (code == keycode::up || code == keycode::left) ? -1 : 1; }

// Keeps a buffered count within `stepLimit` either way, so a key held during a long load cannot
// pile up steps without bound.
int clampSteps(int value) { return std::max(-SwitcherInput::stepLimit, std::min(SwitcherInput::stepLimit, value)); }

// Removes a whole grapheme, not a byte or code point: an "e" followed by a combining accent goes
// in one press. Empty text comes back unchanged.
std::string withoutLastCharacter(const std::string& text) {
  auto pieces = Text::graphemes(text);
  if (pieces.empty()) return text;
  pieces.pop_back();
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

// The events that count as the user doing something new, and so cancel pending work. Pointer moves
// and modifier changes are left out: letting go of the shortcut's modifier must not cancel the
// commit it asked for.
bool isUserInput(InputEventType type) {
  return type == InputEventType::leftMouseDown || type == InputEventType::rightMouseDown ||
         type == InputEventType::keyDown || type == InputEventType::scrollWheel;
}

}  // namespace

// Instances must be owned by a shared_ptr, because the mouse handlers post jobs that hold
// `weak_from_this()`. The passkey keeps construction on this path.
std::shared_ptr<SwitcherInput> SwitcherInput::create(std::shared_ptr<Switcher> switcher, Workspace& workspace,
                                                     SwitcherNeighbours neighbours, SwitcherInputHost& host) {
  return std::make_shared<SwitcherInput>(Passkey{}, std::move(switcher), workspace, neighbours, host);
}

SwitcherInput::SwitcherInput(Passkey, std::shared_ptr<Switcher> switcher, Workspace& workspace,
                             SwitcherNeighbours neighbours, SwitcherInputHost& host)
    : switcher_(switcher), workspace_(workspace), neighbours_(neighbours), host_(host) {}

// Expects the lower-case letters that `keycode::letter` returns. Plugins and window groups have
// had their turn at the letter before this is asked.
std::optional<WindowAction> SwitcherInput::windowAction(char letter) {
  switch (letter) {
    case 'w': return WindowAction::close;
    case 'm': return WindowAction::toggleMinimized;
    case 'h': return WindowAction::toggleHidden;
    case 'q': return WindowAction::quit;
    case 'f': return WindowAction::toggleFullScreen;
    case 'z': return WindowAction::zoom;
    default: return std::nullopt;
  }
}

// Every character must be a letter, a mark or a number by its Unicode category: "é" or "7" may
// start a search, a space or "-" may not. Empty or invalid UTF-8 text is refused.
bool SwitcherInput::mayStartSearch(const std::string& text) {
  if (text.empty() || !Text::isValidUtf8(text)) return false;
  for (char32_t c : Text::toUtf32(text)) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if (!(mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) return false;
  }
  return true;
}

// Looser than `mayStartSearch`: once a search is on, spaces and punctuation belong to the query.
// Control and private-use characters are refused, which keeps keys such as Tab or Return from
// adding text.
bool SwitcherInput::mayAppend(const std::string& text) {
  if (text.empty() || !Text::isValidUtf8(text)) return false;
  for (char32_t c : Text::toUtf32(text)) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_CONTROL_CHAR || type == U_PRIVATE_USE_CHAR) return false;
  }
  return true;
}

// Reads the main executor's clock, the one that scroll throttling and the sidebar share. Gives 0
// once the controller is gone.
double SwitcherInput::now() const {
  auto s = switcher_.lock();
  return s ? s->executors().main.clock().now() : 0;
}

std::optional<std::string> SwitcherInput::frontmostBundle() const {
  auto front = workspace_.frontmostApplication();
  if (!front) return std::nullopt;
  return front->bundleIdentifier();
}

// True only for sessions whose rows or order depend on the window list. Other sessions can be
// navigated on their placeholder rows before the windows are in, so their keys are not buffered.
bool SwitcherInput::loading(const Switcher& s) const {
  return s.active() && !s.session().windowsLoaded &&
         (s.settings().sessionUsesWindowFiltering() || s.settings().sessionUsesWindowRecency());
}

// Tears the session down before the panel leaves the screen. Calling it again is harmless to the
// `active` flag, but the teardown runs each time.
void SwitcherInput::closeSession(Switcher& s) {
  s.setActive(false);
  if (neighbours_.panel) neighbours_.panel->orderOutPanel();
}

void SwitcherInput::closeSession() {
  if (auto s = switcher_.lock(); s && s->active()) closeSession(*s);
}

// Steps taken during a search are counted apart from those in the plain list, since they apply to
// different rows. Only the plain count moves the selection among the partial rows already shown.
void SwitcherInput::bufferStep(Switcher& s, int step) {
  if (s.search().searching) {
    s.bufferSearchSteps(clampSteps(s.pending().pendingSearchSteps + step));
    return;
  }
  s.bufferFrontmostSteps(clampSteps(s.pending().pendingFrontmostSteps + step));
  s.updatePartialFilteredSelection(std::nullopt);
}

void SwitcherInput::step(Switcher& s, int step) {
  if (loading(s))
    bufferStep(s, step);
  else
    s.move(step);
}

// --- Entry and dispatch

bool SwitcherInput::handle(InputEventType type, const InputEvent& event) {
  // The local shared pointer keeps the controller alive for the whole event, even if a handler
  // leads to its last other owner letting go.
  auto self = switcher_.lock();
  if (!self) return false;
  Switcher& s = *self;
  const bool open = s.active();
  // An open context menu gets its own input: the event is passed on untouched.
  if (open && s.refresh().contextMenuTracking) return false;
  if (host_.sidebarContextMenuTracking()) return false;
  // Permission can be withdrawn in mid-session, so it is tested again on each event but pointer
  // moves, which are too frequent. A missing test counts as no permission. The session and a
  // pending activation are both dropped.
  if (open && type != InputEventType::mouseMoved) {
    if (!s.accessibilityTrusted || !s.accessibilityTrusted()) {
      closeSession(s);
      if (neighbours_.activation) neighbours_.activation->cancelPendingActivation();
      return false;
    }
  }
  if (open) {
    // A session driven by a swipe belongs to the gesture: a click, key or scroll cancels it, and
    // the event itself is passed on.
    if (s.session().sessionTrackpadGesture && isUserInput(type)) {
      host_.cancelTrackpadSession();
      return false;
    }
    if (s.pending().pendingFrontmostFinish) {
      // The session is invisible, waiting to commit. A repeat of a key held
      // since before is no new input: it neither cancels the commit nor acts.
      if (type == InputEventType::keyDown && event.autorepeat) return false;
      // Real input while a commit waits for the list means the user has moved on: the session
      // closes without committing and the event is not consumed.
      if (isUserInput(type)) {
        closeSession(s);
        return false;
      }
      if (type == InputEventType::mouseMoved) return handleMouseMoved(s, event);
      if (type == InputEventType::flagsChanged) return handleFlagsChanged(s, event);
      return false;
    }
  } else {
    // With no session open, new input overrides a workspace restore that still means to take the
    // focus.
    if (host_.workspaceFocusPending() && isUserInput(type)) {
      host_.cancelWorkspaceRestore();
      host_.clearWorkspaceFocusPending();
    }
    // The last choice is still being brought forward. User input cancels that and then falls
    // through to the dispatch below, so the same key press can open the next session. Pointer
    // moves and modifier changes are handled without cancelling.
    if (host_.activationInFlight()) {
      if (isUserInput(type)) {
        if (host_.coldWorkspaceResolutionPending()) host_.cancelWorkspaceRestore();
        if (neighbours_.activation) {
          neighbours_.activation->cancelPendingActivation();
          neighbours_.activation->cancelDisplayMove();
        }
      } else if (type == InputEventType::mouseMoved) {
        return handleMouseMoved(s, event);
      } else if (type == InputEventType::flagsChanged) {
        return handleFlagsChanged(s, event);
      } else {
        return false;
      }
    }
  }
  switch (type) {
    case InputEventType::leftMouseDown:
    case InputEventType::rightMouseDown: return handleMouseDown(s, event);
    case InputEventType::mouseMoved: return handleMouseMoved(s, event);
    case InputEventType::keyDown: return handleKeyDown(s, event);
    case InputEventType::flagsChanged: return handleFlagsChanged(s, event);
    case InputEventType::scrollWheel: return handleScroll(s, event);
    default: return false;
  }
}

// A fast-search session follows its own modifier, which may be tied to one side of the keyboard;
// then a bit of that side must be set too. Otherwise all bits of the session's modifier must be
// down, so with two modifiers the release of either counts as letting go. An unknown fast-search
// name counts as released.
bool SwitcherInput::modifierHeld(const Switcher& s, uint64_t flags) const {
  if (s.session().sessionFastSearch && s.session().sessionFastSearchModifier) {
    const std::string& name = *s.session().sessionFastSearchModifier;
    auto mask = FastSearch::modifier(name);
    if (!mask || (flags & *mask) != *mask) return false;
    auto sides = FastSearch::sideMasks(name);
    return !sides || (flags & sides->required) != 0;
  }
  return (flags & s.session().sessionModifier) == s.session().sessionModifier;
}

// Letting go of the modifier commits an ordinary session. A persistent one stays open and only
// records the release, which makes the next press of its shortcut commit. The result is false on
// all paths, so modifier changes are passed on.
bool SwitcherInput::handleFlagsChanged(Switcher& s, const InputEvent& event) {
  if (!s.active()) return false;
  if (s.session().sessionTrackpadGesture) return false;
  if (modifierHeld(s, event.flags)) return false;
  if (s.session().sessionPersistent) {
    s.markPersistentCommandReleased();
  } else if (neighbours_.activation) {
    neighbours_.activation->finish(false);
  }
  return false;
}

// --- Keys

bool SwitcherInput::handleKeyDown(Switcher& s, const InputEvent& event) {
  if (!s.active()) {
    // A held key's repeats never open a session: a shortcut still held after
    // its session was closed (a click outside a persistent one) stays quiet.
    if (event.autorepeat) return false;
    return openFromKey(s, event);
  }
  const int64_t code = event.keyCode;
  const auto& profile = s.session().sessionProfile;
  // In a profile that opens searching, the trigger key may itself be a character the user wants to
  // type. It then goes to the query instead of stepping. Tab is exempt, as is a persistent session
  // whose modifier was released, where the shortcut commits.
  const bool typedKey = s.search().searching && profile && profile->searchOnOpen && code != keycode::tab &&
                        code == s.session().sessionTriggerKey &&
                        !(s.session().sessionPersistent && s.session().persistentCommandReleased) &&
                        mayAppend(event.charactersIgnoringModifiers);
  if (!typedKey) {
    // The open session's shortcut goes through the same matcher as the configured profiles, as a
    // list of one. It is tried before the other keys, so it steps both while the list loads and
    // after.
    SwitcherProfile own;
    own.id = "session";
    own.modifiers = s.session().sessionModifier;
    own.key = s.session().sessionTriggerKey;
    own.layout = "default";
    if (auto match = SwitcherProfiles::match({own}, event.flags, code, std::nullopt)) {
      // In a persistent session a held shortcut steps only once, its repeats being swallowed.
      // Fresh presses step until the modifier has been released; after that the next one commits.
      if (s.session().sessionPersistent) {
        if (event.autorepeat) return true;
        if (s.session().persistentCommandReleased) {
          if (neighbours_.activation) neighbours_.activation->finish(false);
          return true;
        }
      }
      step(s, match->reverse ? -1 : 1);
      return true;
    }
  }
  return loading(s) ? loadingKey(s, event) : sessionKey(s, event);
}

bool SwitcherInput::openFromKey(Switcher& s, const InputEvent& event) {
  const auto profiles = s.configuredProfiles();
  // `couldMatch` is tried first so that the frontmost application is looked up only for keys that
  // might open a profile. A key that passes it but fails the full match is passed on and does not
  // reach fast search.
  if (SwitcherProfiles::couldMatch(profiles, event.flags, event.keyCode)) {
    auto match = SwitcherProfiles::match(profiles, event.flags, event.keyCode, frontmostBundle());
    if (!match) return false;
    return s.begin(match->profile, {.reverse = match->reverse});
  }
  return openFastSearch(s, event);
}

// A stored "fn" can be replaced by the modifier that stands in for it; other names are used as
// stored.
std::string SwitcherInput::fastSearchModifierName(const std::string& stored) const {
  return stored == "fn" && fnStandsFor_ ? *fnStandsFor_ : stored;
}

bool SwitcherInput::openFastSearch(Switcher& s, const InputEvent& event) {
  const auto& settings = s.settings();
  if (!settings.featureEnabled(FeatureId::fastSearch)) return false;
  auto& preferences = settings.preferences();
  if (!readBool(preferences.get("fastSearch.enabled")).value_or(false)) return false;
  const std::string name = fastSearchModifierName(readString(preferences.get("fastSearch.modifier")).value_or("fn"));
  auto mask = FastSearch::modifier(name);
  // The deciding modifiers must equal the mask exactly, so an extra one held down rules fast
  // search out. For a modifier tied to one side, that side must be down and the other up.
  if (!mask || (event.flags & FastSearch::kDecidingModifiers) != *mask) return false;
  if (auto sides = FastSearch::sideMasks(name)) {
    if (!(event.flags & sides->required) || (event.flags & sides->other)) return false;
  }
  const auto profiles = s.configuredProfiles();
  std::optional<SwitcherProfile> chosen;
  // The first profile serves only when no id is stored. A stored id that matches no profile leaves
  // `chosen` empty.
  if (auto id = readString(preferences.get("fastSearch.profile"))) {
    for (const auto& p : profiles)
      if (p.id == *id) {
        chosen = p;
        break;
      }
  } else if (!profiles.empty()) {
    chosen = profiles.front();
  }
  auto result = FastSearch::request(true, settings.featureEnabled(FeatureId::search), chosen, name, event.flags,
                                    event.charactersIgnoringModifiers, frontmostBundle());
  if (!result) return false;
  // The session has to be open before it is marked as a fast search, since the mark and the typed
  // text go into the session `begin` just made. If `begin` refuses, the key is passed on.
  if (!s.begin(result->first)) return false;
  s.startFastSearch(name, result->second);
  // While the list loads, the text waits in the search state; otherwise the query runs at once.
  if (!loading(s) && neighbours_.search) neighbours_.search->updateSearch(false);
  return true;
}

// Consumes every key, even those it has no use for, so nothing typed during the load reaches the
// application behind the panel. Navigation is only counted here.
bool SwitcherInput::loadingKey(Switcher& s, const InputEvent& event) {
  const int64_t code = event.keyCode;
  const auto& settings = s.settings();
  if (code == keycode::escape) {
    closeSession(s);
    return true;
  }
  if (s.search().searching) {
    if (code == keycode::tab && s.session().sessionFastSearch) {
      s.bufferSearchSteps(clampSteps(s.pending().pendingSearchSteps + ((event.flags & eventflag::shift) ? -1 : 1)));
    } else if (isArrow(code) && settings.featureEnabled(FeatureId::navigation)) {
      s.bufferSearchSteps(clampSteps(s.pending().pendingSearchSteps + arrowStep(code)));
    } else if (code == keycode::deleteKey || code == keycode::forwardDelete) {
      // Any edit sets the buffered steps back to 0, because they were counted against the matches
      // of the old text: three Downs followed by a typed letter leave 0, not 3.
      if (!s.search().searchText.empty()) s.setSearchText(withoutLastCharacter(s.search().searchText));
      s.bufferSearchSteps(0);
    } else if (mayAppend(event.charactersIgnoringModifiers)) {
      s.setSearchText(s.search().searchText + event.charactersIgnoringModifiers);
      s.bufferSearchSteps(0);
    }
    return true;
  }
  const bool searchFeature = settings.featureEnabled(FeatureId::search);
  const bool typeToSearch = readBool(settings.preferences().get(SettingsKey::typeToSearch)).value_or(false);
  // The notice takes the place of partial rows already on screen, which do not reflect the query
  // just started.
  auto enterSearch = [&](std::string text) {
    s.beginSearch(std::move(text));
    if (s.partial().partialFilteredVisible) s.renderNotice(Switcher::findingNotice);
  };
  if (code == keycode::slash && searchFeature && !typeToSearch) {
    enterSearch("");
    return true;
  }
  // The session's own modifier is usually still held and is ignored here. In a command session,
  // command with "a" starts a search for "a", while command and option with "a" does not.
  if (searchFeature && typeToSearch && (event.flags & kCommandOptionControl & ~s.session().sessionModifier) == 0 &&
      mayStartSearch(event.charactersIgnoringModifiers)) {
    enterSearch(event.charactersIgnoringModifiers);
    return true;
  }
  if (isArrow(code) && settings.featureEnabled(FeatureId::navigation)) {
    s.bufferFrontmostSteps(clampSteps(s.pending().pendingFrontmostSteps + arrowStep(code)));
    s.updatePartialFilteredSelection(std::nullopt);
  }
  return true;
}

// Runs once the session can act at once. It returns true on every path, so an open session
// consumes all its keys.
bool SwitcherInput::sessionKey(Switcher& s, const InputEvent& event) {
  const int64_t code = event.keyCode;
  const auto& settings = s.settings();
  const bool navigation = settings.featureEnabled(FeatureId::navigation);
  const auto& search = s.search();

  // The keys are tried in a fixed order, since several apply to one event:
  // jumps first, as they need no session state beyond the rows.
  if (navigation) {
    if (code == keycode::home) return s.jump(NavigationJump::Direction::first), true;
    if (code == keycode::end) return s.jump(NavigationJump::Direction::last), true;
    if (code == keycode::pageUp) return s.jump(NavigationJump::Direction::previousApplication), true;
    if (code == keycode::pageDown) return s.jump(NavigationJump::Direction::nextApplication), true;
  }
  // Arrows go to the combined search results while they show, else to the
  // rows; Down on an application opens its windows (or tabs) when it has several.
  if (isArrow(code) && search.searching && search.combinedSearchVisible) {
    s.move(arrowStep(code));
    return true;
  }
  if (isArrow(code) && navigation) {
    // List and grid layouts show the windows already, so each arrow is a plain step. Elsewhere Up
    // first collapses an open application and Down may expand one.
    if (settings.windowListLayout() || settings.windowGridLayout()) {
      s.move(arrowStep(code));
    } else if (code == keycode::up) {
      if (s.expansion().expandedPID)
        s.collapseExpansion();
      else
        s.move(-1);
    } else if (code == keycode::left) {
      s.move(-1);
    } else if (code == keycode::right || settings.appsOnlyLayout()) {
      s.move(1);
    } else {
      const auto& items = s.session().items;
      const int index = s.session().index;
      // With an application already expanded, Down steps on through its rows. The bounds test also
      // covers an empty list, whose index points at no row.
      if (s.expansion().expandedPID || index < 0 || index >= static_cast<int>(items.size())) {
        s.move(1);
      } else {
        const int32_t pid = items[static_cast<size_t>(index)].pid();
        int windows = 0;
        for (const auto& row : items)
          if (row.pid() == pid && row.representsWindow()) ++windows;
        const bool tabs = neighbours_.browserTabs && neighbours_.browserTabs->browserTabs(pid).size() >= 2;
        // Expanding needs at least two windows or two tabs. One window with three tabs opens; one
        // window with one tab makes Down an ordinary step.
        if (windows >= 2 || tabs) {
          s.expandApplication(pid);
          s.render();
          if (neighbours_.previews) neighbours_.previews->refreshPreviews();
        } else {
          s.move(1);
        }
      }
    }
    return true;
  }
  // No modifier is held in these sessions, so Tab itself moves.
  if (code == keycode::tab && (s.session().sessionPersistent || s.session().sessionFastSearch)) {
    s.move((event.flags & eventflag::shift) ? -1 : 1);
    return true;
  }
  // Return commits unless a search matched nothing.
  if (code == keycode::returnKey) {
    if ((!search.searching || search.searchMatched) && neighbours_.activation) neighbours_.activation->finish(true);
    return true;
  }
  // Delete edits a search, else closes the selected window.
  if (code == keycode::deleteKey || code == keycode::forwardDelete) {
    // During a search, Delete never closes a window, even when the text is already empty. With a
    // browser tab selected the key is consumed without effect, as it is no window row.
    if (search.searching) {
      if (!search.searchText.empty()) s.setSearchText(withoutLastCharacter(search.searchText));
      if (neighbours_.search) neighbours_.search->updateSearch(false);
    } else if (!search.selectedBrowserTab) {
      host_.closeSelected();
    }
    return true;
  }
  // Escape undoes one level at a time: a pending shortcut, then the search,
  // then the session.
  if (code == keycode::escape) {
    // A fast-search session began as a search and has no plain list to go back to, so Escape
    // closes it outright.
    if (s.session().sessionFastSearch) {
      closeSession(s);
    } else if (s.session().actionShortcutPending) {
      s.setActionShortcutPending(false);
      s.render();
    } else if (search.searching) {
      s.leaveSearch();
      s.render();
    } else {
      closeSession(s);
    }
    return true;
  }
  // Anything else may start or extend a search or pick an action letter, in
  // this order.
  if (slashKey(s, event)) return true;
  if (typeToSearchKey(s, event)) return true;
  // An armed action shortcut lasts for one key: `typeToSearchKey` let this key through because it
  // was armed, and clearing it here makes the next letter search again.
  s.setActionShortcutPending(false);
  if (search.searching) {
    searchingKey(s, event);
    return true;
  }
  if (quickLookKey(s, event)) return true;
  if (trayNumberKey(s, event)) return true;
  // A selected browser tab takes no window or plugin letters.
  if (search.selectedBrowserTab) return true;
  letterKey(s, event);
  return true;
}

// Needs both the search feature and the preference; an unset preference means off.
bool SwitcherInput::typeToSearch(const Switcher& s) {
  return s.settings().featureEnabled(FeatureId::search) &&
         readBool(s.settings().preferences().get(SettingsKey::typeToSearch)).value_or(false);
}

void SwitcherInput::startTypedSearch(Switcher& s, std::string text) {
  s.startTypedSearch(std::move(text));
  if (neighbours_.browserTabs) neighbours_.browserTabs->refreshBridge();
}

// Declines while a search is on, so that the slash becomes part of the query in `searchingKey`. A
// second slash in type-to-search mode disarms the letters again.
bool SwitcherInput::slashKey(Switcher& s, const InputEvent& event) {
  if (event.keyCode != keycode::slash || !s.settings().featureEnabled(FeatureId::search) || s.search().searching)
    return false;
  // With type-to-search on, the slash arms the action letters instead.
  if (!typeToSearch(s)) {
    startTypedSearch(s, "");
  } else {
    s.setActionShortcutPending(!s.session().actionShortcutPending);
  }
  s.render();
  return true;
}

// Returning false hands the key on to the action handlers. That happens when the mode is off, a
// search is already running, or the letters have been armed.
bool SwitcherInput::typeToSearchKey(Switcher& s, const InputEvent& event) {
  if (!typeToSearch(s) || s.search().searching || s.session().actionShortcutPending) return false;
  const std::string& typed = event.charactersIgnoringModifiers;
  if ((event.flags & kCommandOptionControl & ~s.session().sessionModifier) == 0 && mayStartSearch(typed)) {
    startTypedSearch(s, typed);
    if (neighbours_.search) neighbours_.search->updateSearch(false);
    return true;
  }
  // Every other key is swallowed, except the space bar's preview.
  return event.keyCode != keycode::space;
}

void SwitcherInput::searchingKey(Switcher& s, const InputEvent& event) {
  const auto& search = s.search();
  const auto number = SwitcherSelection::number(event.keyCode);
  if (s.settings().featureEnabled(FeatureId::navigation) && number) {
    // A digit picks a result only with exactly the one extra modifier held besides the session's.
    // A plain digit falls through and is typed into the query.
    if (auto modifier = SwitcherSelection::searchNumberModifier(s.session().sessionModifier);
        modifier && (event.flags & ~s.session().sessionModifier & kModifierMask) == modifier->flag) {
      if (search.combinedSearchVisible) {
        // Badges count from 1 and positions from 0, so 3 picks position 2. Nothing is committed
        // when there is no such result.
        if (s.selectCombinedResult(*number - 1) && neighbours_.activation) neighbours_.activation->finish(true);
      } else if (search.searchMatched) {
        if (auto row = SwitcherSelection::index(*number, s.visibleIndices())) {
          s.select(*row);
          if (neighbours_.activation) neighbours_.activation->finish(true);
        }
      }
      // Returns even when the number hit nothing, so that a missed shortcut does not add its digit
      // to the query.
      return;
    }
  }
  const std::string& typed = event.charactersIgnoringModifiers;
  if (mayAppend(typed)) {
    s.setSearchText(search.searchText + typed);
    if (neighbours_.search) neighbours_.search->updateSearch(false);
  }
}

// With a browser tab selected, the space bar is consumed but no preview opens.
bool SwitcherInput::quickLookKey(Switcher& s, const InputEvent& event) {
  if (event.keyCode != keycode::space || !s.settings().featureEnabled(FeatureId::quickLook)) return false;
  if (!s.search().selectedBrowserTab) host_.toggleQuickLook();
  return true;
}

// Numbers pick a stop of the tray and commit it at once. With four stops, 4 takes `stops[3]`,
// while 7 does nothing but is still consumed.
bool SwitcherInput::trayNumberKey(Switcher& s, const InputEvent& event) {
  const auto number = SwitcherSelection::number(event.keyCode);
  if (!s.settings().featureEnabled(FeatureId::navigation) || !number) return false;
  const auto stops = s.trayNavigation();
  if (*number >= 1 && *number <= static_cast<int>(stops.size())) {
    const auto& stop = stops[static_cast<size_t>(*number - 1)];
    if (auto* tab = std::get_if<BrowserBridgeSelection>(&stop)) {
      s.setSelectedBrowserTab(*tab);
    } else {
      // The row is selected and the tab selection cleared before the commit, so that it goes to
      // the window and not to a tab chosen earlier.
      s.select(std::get<TrayWindow>(stop).index);
      s.setSelectedBrowserTab(std::nullopt);
    }
    if (neighbours_.activation) neighbours_.activation->finish(true);
  }
  return true;
}

void SwitcherInput::letterKey(Switcher& s, const InputEvent& event) {
  auto letter = keycode::letter(event.keyCode);
  if (!letter) return;
  const auto& settings = s.settings();
  // A plugin's letter comes before the built-in ones it shadows.
  if (auto plugin = host_.pluginAction(*letter); plugin && settings.actionEnabled(plugin->file)) {
    // The session is over and its panel gone before the plugin runs. A plugin that is switched off
    // does not get here, and its letter keeps the built-in meaning.
    closeSession(s);
    host_.runPlugin(*plugin);
    return;
  }
  // With groups enabled, both letters are taken before the window actions; the flag passed tells
  // "g" from "r".
  if (settings.featureEnabled(FeatureId::groups) && (*letter == 'g' || *letter == 'r')) {
    host_.manageWindowGroups(*letter == 'g');
    return;
  }
  if (settings.featureEnabled(FeatureId::windowActions)) {
    if (auto action = windowAction(*letter)) host_.performWindowAction(*action);
  }
}

// --- Scroll

bool SwitcherInput::handleScroll(Switcher& s, const InputEvent& event) {
  if (!s.settings().featureEnabled(FeatureId::gestures)) return false;
  const double horizontal = event.scrollDeltaX;
  const double vertical = event.scrollDeltaY;
  // The larger axis decides, and a tie goes to the vertical one. A positive delta goes back: 2
  // across and -5 down gives -5, one step forward.
  const double delta = std::fabs(horizontal) > std::fabs(vertical) ? horizontal : vertical;
  if (delta == 0) return false;
  const int stepValue = delta > 0 ? -1 : 1;
  const double t = now();
  if (!s.active()) {
    auto& preferences = s.settings().preferences();
    // Dropping the fraction would turn a small scroll into 0 and lose its direction, so the result
    // is at least 1 in size: 0.4 becomes 1, -0.4 becomes -1 and 3.7 becomes 3.
    const int64_t whole = delta > 0 ? std::max<int64_t>(1, static_cast<int64_t>(delta))
                                    : std::min<int64_t>(-1, static_cast<int64_t>(delta));
    auto profile = SwitcherProfiles::scrollGesture(
        s.configuredProfiles(), readString(preferences.get("gesture.scroll.modifier")),
        readString(preferences.get("gesture.scroll.profile")), event.flags, whole, frontmostBundle());
    if (!profile) return false;
    if (!s.begin(*profile, {.reverse = delta > 0, .trigger = SessionTrigger::scroll})) return false;
    // Opening counts as the first step, so the rest of the same scroll must wait out the interval
    // before it moves the selection.
    s.recordScrollNavigation(t);
    return true;
  }
  // Clock readings are sums of doubles; allow for their rounding.
  const bool due = t - s.session().lastScrollNavigation >= scrollInterval - 1e-9;
  // Without a scroll session and its exact modifiers, scrolling steps only over a switcher panel
  // and is passed on elsewhere. Over the panel it is consumed even when no step is due.
  if (!s.session().sessionScrollGesture || (event.flags & kModifierMask) != s.session().sessionModifier) {
    auto panel = host_.switcherPanel(host_.pointerLocation());
    if (!panel) return false;
    s.recordSwitcherDisplay(*panel);
    if (due) {
      s.recordScrollNavigation(t);
      // A loading session buffers scroll steps as it buffers key steps.
      step(s, stepValue);
    }
    return true;
  }
  // Events that come too soon are consumed without a step, so one flick of the wheel does not fill
  // the buffer.
  if (loading(s)) {
    if (!due) return true;
    s.recordScrollNavigation(t);
    bufferStep(s, stepValue);
    return true;
  }
  // A scroll session steps wherever the pointer is; being over a panel only records which display
  // is in use.
  if (auto panel = host_.switcherPanel(host_.pointerLocation())) s.recordSwitcherDisplay(*panel);
  if (due) {
    s.recordScrollNavigation(t);
    s.move(stepValue);
  }
  return true;
}

// --- Mouse

bool SwitcherInput::handleMouseDown(Switcher& s, const InputEvent&) {
  const Point pointer = host_.pointerLocation();
  std::weak_ptr<SwitcherInput> weak = weak_from_this();
  if (host_.sidebarMode() == SidebarMode::edgeHover && host_.sidebarPanelVisible()) {
    auto frame = host_.sidebarFrame();
    if (!(frame && frame->contains(pointer))) {
      // The sidebar's state changes now, while showing or hiding it is posted to run after this
      // event. The job does nothing if this object or the controller has gone by then.
      host_.sidebarClickOutside();
      s.executors().main.post([weak] {
        if (auto self = weak.lock(); self && !self->switcher_.expired()) self->host_.syncSidebarVisibility();
      });
    }
  }
  if (s.active() && s.session().sessionPersistent) {
    if (auto panel = host_.switcherPanel(pointer)) {
      s.recordSwitcherDisplay(*panel);
    } else {
      // The armed expansion is cancelled first, so its timer has nothing left to expand once the
      // session closes.
      s.cancelScheduledExpansion();
      closeSession(s);
    }
  }
  return false;
}

// Any stored edge but "right" means the left one. The band reaches to both sides of the edge. On a
// screen from 0 to 1080, a pointer at y 1079 counts and one at 1080 does not.
bool SwitcherInput::atSidebarEdge(const Switcher& s, const Point& pointer, const Rect& screen) const {
  const bool right = readString(s.settings().preferences().get("sidebarEdge")) == std::optional<std::string>("right");
  const double edge = right ? screen.maxX() : screen.minX();
  // Half-open like every frame: the row above a monitor's top edge is the next
  // monitor's.
  return std::fabs(pointer.x - edge) <= sidebarEdgeBand && pointer.y >= screen.minY() && pointer.y < screen.maxY();
}

bool SwitcherInput::handleMouseMoved(Switcher& s, const InputEvent& event) {
  if (host_.sidebarMode() != SidebarMode::edgeHover) return false;
  const Point pointer = host_.eventLocation(event);
  auto screen = host_.sidebarTargetScreen(pointer);
  if (!screen) return false;
  const bool atEdge = atSidebarEdge(s, pointer, *screen);
  auto frame = host_.sidebarFrame();
  const bool inside = frame && frame->contains(pointer);
  // Visibility is read before and after the pointer report, so only a real change posts a sync.
  const bool wasVisible = host_.sidebarVisible();
  host_.sidebarPointerChanged(atEdge, inside, now());
  std::weak_ptr<SwitcherInput> weak = weak_from_this();
  if (host_.sidebarVisible() != wasVisible) {
    s.executors().main.post([weak] {
      if (auto self = weak.lock(); self && !self->switcher_.expired()) self->host_.syncSidebarVisibility();
    });
    return false;
  }
  // The sidebar is visible, but on another screen than the edge just touched. The posted job reads
  // mode, visibility and pointer afresh, since each may have changed before it runs, and shows the
  // sidebar only if it is still needed.
  if (atEdge && host_.sidebarVisible() && !host_.sidebarDisplayed(*screen)) {
    s.executors().main.post([weak] {
      auto self = weak.lock();
      if (!self || self->switcher_.expired()) return;
      SwitcherInputHost& host = self->host_;
      if (host.sidebarMode() != SidebarMode::edgeHover || !host.sidebarVisible()) return;
      auto target = host.sidebarTargetScreen(host.pointerLocation());
      if (!target || host.sidebarDisplayed(*target)) return;
      host.showSidebar();
    });
  }
  return false;
}

}  // namespace velkor
