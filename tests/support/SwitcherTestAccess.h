#pragma once
// Writes to a session's state that no verb of Switcher makes. Everything a
// verb or the simulated desktop reaches (the selection, the expansion,
// buffered steps, a search and its combined results, a browser tab, a context
// menu, a row minimized, a commit waiting for a row shown while the list
// loads, a Space refresh held by an open menu, persistence) is driven that
// way; these are kept only for what follows.
#include "core/Switcher.h"

namespace velkor {

struct SwitcherTestAccess {
  // Rows as no desktop lists them (a duplicate, a re-sort after drawing, a
  // window or document gone under its row), the hand-made sessions of the
  // activation's commit ladder, a session renewed under a pending commit, and
  // a notice dropped while partial rows show.
  static SessionState& session(Switcher& s) { return s.session_; }
  // A waiting commit cleared as the session code's completion clears it, for
  // the activation alone over a hand-made session (a real one: postponeFinish).
  static PendingState& pending(Switcher& s) { return s.pending_; }
  // Partial filtered rows on screen with an anchor: mid-list states the
  // readers pass through too fast to stop at.
  static PartialState& partial(Switcher& s) { return s.partial_; }
  // A display refresh that asks for a selection, over the commit ladder's
  // hand-made sessions: only a display change mid-session makes it.
  static RefreshState& refresh(Switcher& s) { return s.refresh_; }
  // Combined results that point past the rows or at a row that went: stale
  // states a query never leaves (a fresh one: applySearchMatches).
  static SearchState& search(Switcher& s) { return s.search_; }
};

}  // namespace velkor
