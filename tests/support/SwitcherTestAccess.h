#pragma once
// Tests arrange a session's state directly (a row list, a search, a pending
// refresh) where driving the program there would bury the case under set-up.
// The program itself changes that state only through Switcher's verbs.
#include "core/Switcher.h"

namespace velkor {

struct SwitcherTestAccess {
  static SessionState& session(Switcher& s) { return s.session_; }
  static PendingState& pending(Switcher& s) { return s.pending_; }
  static PartialState& partial(Switcher& s) { return s.partial_; }
  static RefreshState& refresh(Switcher& s) { return s.refresh_; }
  static ExpansionState& expansion(Switcher& s) { return s.expansion_; }
  static SearchState& search(Switcher& s) { return s.search_; }
  static DisplayState& display(Switcher& s) { return s.display_; }
  static BrowserWindowState& browserWindows(Switcher& s) { return s.browserWindows_; }
  static StartState& startState(Switcher& s) { return s.startState_; }
};

}  // namespace velkor
