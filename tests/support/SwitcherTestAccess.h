#pragma once
// Writes to a session's state that no verb of Switcher makes. Everything a
// verb reaches (the selection, the expansion, buffered steps, a search's
// text, a browser tab, a context menu) is driven through the verb; these are
// kept only for what follows.
#include "core/Switcher.h"

namespace velkor {

struct SwitcherTestAccess {
  // Rows as no desktop lists them (a duplicate, a re-sort after drawing, a
  // window gone under its row), a notice dropped, a session renewed under a
  // pending commit, and persistence switched within one session.
  static SessionState& session(Switcher& s) { return s.session_; }
  // A commit waiting for a given row, or none, at a given point of a partial
  // list: a race of the release and the readers (a plain wait: postponeFinish).
  static PendingState& pending(Switcher& s) { return s.pending_; }
  // Partial filtered rows on screen with an anchor: mid-list states the
  // readers pass through too fast to stop at.
  static PartialState& partial(Switcher& s) { return s.partial_; }
  // A display refresh that asks for a selection, or a Space refresh waiting:
  // only a display or Space change in the middle of a session makes them.
  static RefreshState& refresh(Switcher& s) { return s.refresh_; }
  // Matches and combined results as a query would leave them, without the
  // search and browser tabs behind them.
  static SearchState& search(Switcher& s) { return s.search_; }
};

}  // namespace velkor
