/*
 * Moves a window to another desktop Space and lets the user choose that desktop. An ordinary
 * window is planned on the move's own queue, requested on the main loop, and then polled on that
 * queue until the move is confirmed or given up. A window on a desktop no display shows is only
 * verified here, then handed to the activation with the move as its action. The host's gate and
 * session ID decide whether a result still counts. The chooser leads into the same two paths,
 * adding the layout it offered as a condition.
 */
#include "activation/SpaceMoves.h"

#include <algorithm>

#include "activation/ColdSpaceActivation.h"
#include "activation/WindowCloseObservation.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "spaces/SpaceMovePlanner.h"
#include "spaces/SpaceMovePoll.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace {

using Layout = std::vector<DesktopSpaces>;

// The same window: same process, and the same element or, for a row on
// another desktop, the same window-server number.
bool sameWindow(const WindowItem& a, const WindowItem& b) {
  if (a.pid() != b.pid()) return false;
  // Once either row has a candidate, both must. A row that changed from one form to the other is
  // treated as a different window, even for the same number.
  if (a.coldCandidate || b.coldCandidate) {
    return a.coldCandidate && b.coldCandidate && a.coldCandidate->id == b.coldCandidate->id;
  }
  return a.window && b.window && axEqual(a.window, b.window);
}

}  // namespace

// Everything one move captured at its start.
struct SpaceMoves::Move {
  // Identifies the move: the host holds the same gate while this move is current, and a cancelled
  // gate stops the background steps.
  WindowActivationGateRef gate;
  Uuid session;
  WindowItem row;
  SpaceMembershipReader reader;
  int direction = 0;
  std::optional<uint64_t> destination;
  // The two expectations are set when the move comes from the chooser, so that planning can refuse
  // a layout other than the one offered.
  std::optional<Layout> expectedLayout;
  std::optional<SpaceIdSet> expectedSource;
  std::shared_ptr<SerialQueue> queue;
  // Filled in by planning.
  uint32_t number = 0;
  // Written on the move's queue before the request is posted to the main loop and only read
  // afterwards, which is why no lock guards them.
  SpaceIdSet source;
  Layout desktops;
  uint64_t target = 0;
};

// What the chooser found out about the selected window.
struct SpaceMoves::Identified {
  // Set once both the desktops and the window's Spaces were read. The destinations can still be
  // absent then.
  bool found = false;
  std::optional<Layout> desktops;
  std::optional<SpaceIdSet> source;
  // Absent means no move can be planned from here; an empty list means the window can move but
  // there is no other desktop.
  std::optional<std::vector<SpaceMoveDestination>> destinations;
  bool fullScreen = false;
};

// The object must live in a shared pointer, because the posted steps reach it through
// weak_from_this().
std::shared_ptr<SpaceMoves> SpaceMoves::create(SpaceMovePlatform platform, Executors executors, SpaceMoveHost& host) {
  return std::make_shared<SpaceMoves>(Passkey{}, std::move(platform), std::move(executors), host);
}

SpaceMoves::SpaceMoves(Passkey, SpaceMovePlatform platform, Executors executors, SpaceMoveHost& host)
    : platform_(std::move(platform)),
      executors_(std::move(executors)),
      host_(host),
      check_(platform_.kernel, platform_.workspace) {}

// The result tells whether the name belongs here, not whether a move took place: "space-next"
// without a valid selection shows a toast and still returns true.
bool SpaceMoves::performWindowAction(const std::string& name) {
  if (name == "space-choose") {
    chooseWindowSpace();
    return true;
  }
  if (name != "space-next" && name != "space-previous") return false;
  const auto rows = host_.items();
  const int i = host_.index();
  if (i < 0 || i >= static_cast<int>(rows.size())) {
    host_.showStatusToast(SpaceMoveTexts::selectWindow);
    return true;
  }
  moveWindowSpace(rows[static_cast<size_t>(i)], name == "space-next" ? 1 : -1, std::nullopt);
  return true;
}

// --- The ordinary move

void SpaceMoves::moveWindowSpace(const WindowItem& item, int direction, std::optional<uint64_t> destination,
                                 std::optional<Layout> expectedLayout, std::optional<SpaceIdSet> expectedSource) {
  if (item.coldCandidate) {
    return prepareColdSpaceMove(item, direction, destination, std::move(expectedLayout), std::move(expectedSource));
  }
  if (!item.window) return host_.showStatusToast(SpaceMoveTexts::selectWindow);
  if (!check_.rowIsCurrent(item) || !platform_.reader) return host_.showStatusToast(SpaceMoveTexts::unavailable);
  // The new gate is installed after the cancel, so the cancel reaches only earlier work and not
  // this move.
  host_.cancelPendingActivation();
  auto move = std::make_shared<Move>(Move{std::make_shared<WindowActivationGate>(), host_.sessionID(), item,
                                          *platform_.reader, direction, destination, std::move(expectedLayout),
                                          std::move(expectedSource), nullptr});
  host_.setSpaceMoveGate(move->gate);
  // A queue for this move alone keeps its planning and polls in order and off the main loop.
  move->queue = executors_.serialQueue("velkor.space-move." + Uuid::random().text());
  move->queue->post([weak = weak_from_this(), move] {
    if (auto self = weak.lock()) self->plan(move);
  });
}

// Cancellation and process are tested on both sides of the window lookup, because either can
// change while the lookup runs.
bool SpaceMoves::stillMatches(const Move& move, uint32_t number) const {
  if (move.gate->isCancelled() || !check_.rowIsCurrent(move.row)) return false;
  WindowProbe probe{platform_.accessibility, platform_.windowServer, check_};
  if (probe.workspaceWindowID(move.row, probe.snapshot()) != number) return false;
  return !move.gate->isCancelled() && check_.rowIsCurrent(move.row);
}

// Background step: identifies the window, reads the Space layout, works out the target and reads
// everything again before the request. Every failure goes through report(), which also releases
// the gate.
void SpaceMoves::plan(const std::shared_ptr<Move>& move) {
  const SpaceMembershipReader& reader = move->reader;
  if (move->gate->isCancelled() || !check_.rowIsCurrent(move->row)) return report(move, SpaceMoveTexts::unidentified);
  auto number = SpaceWindowIdentity::resolve(platform_.accessibility, move->row.window);
  if (!number || !stillMatches(*move, *number)) return report(move, SpaceMoveTexts::unidentified);
  auto desktops = reader.spaces(desktopSpaceTypes());
  auto source = reader.spaces(*number);
  if (!desktops || !source) return report(move, SpaceMoveTexts::unidentified);
  // A desktop added or a window moved while the chooser was open makes these differ, and the
  // user's choice might then mean another place.
  if ((move->expectedLayout && *move->expectedLayout != *desktops) ||
      (move->expectedSource && *move->expectedSource != *source)) {
    return report(move, SpaceMoveTexts::changed);
  }
  // A chosen desktop takes precedence; the direction counts only without one.
  auto target = move->destination ? SpaceMovePlanner::destinationSelected(source, desktops, *move->destination)
                                  : SpaceMovePlanner::destination(source, desktops, move->direction);
  // The switchable Spaces are read only here, to tell a full-screen window, which the user can
  // take out of that state, from one that simply has no target.
  if (!target) {
    auto switchable = reader.spaces(switchableSpaceTypes());
    return report(move, SpaceMovePlanner::isFullScreen(source, desktops, switchable) ? SpaceMoveTexts::exitFullScreen
                                                                                     : SpaceMoveTexts::noTarget);
  }
  // Nothing may have moved between the reading and the request.
  if (move->gate->isCancelled() || !stillMatches(*move, *number) || reader.spaces(desktopSpaceTypes()) != desktops ||
      reader.spaces(*number) != source) {
    return report(move, SpaceMoveTexts::changed);
  }
  move->number = *number;
  move->source = *source;
  move->desktops = *desktops;
  move->target = *target;
  // The move is handed over complete; from here on the planned fields are not changed.
  executors_.main.post([weak = weak_from_this(), move] {
    if (auto self = weak.lock()) self->request(move);
  });
}

// For the main loop. Comparing the gate itself, not just its cancelled state, rejects a move that
// a newer one has replaced.
bool SpaceMoves::moveIsCurrent(const Move& move) const {
  return host_.switcherExists() && host_.spaceMoveGate() == move.gate && !move.gate->isCancelled() &&
         host_.sessionID() == move.session;
}

void SpaceMoves::request(const std::shared_ptr<Move>& move) {
  if (!moveIsCurrent(*move) || !check_.rowIsCurrent(move->row)) return;
  // An accepted request does not prove that the window moved, so success is reported only after
  // polling.
  if (!platform_.bridge.request(move->number, move->target)) return report(move, SpaceMoveTexts::refused);
  poll(move);
}

// Hands the waiting to SpaceMovePoll with three callbacks: one schedules on the move's queue, one
// says whether to go on, and one takes the result.
void SpaceMoves::poll(const std::shared_ptr<Move>& move) {
  std::weak_ptr<SpaceMoves> weak = weak_from_this();
  auto queue = move->queue;
  // The callback holds the queue itself, so scheduling does not depend on this object still
  // existing.
  auto schedule = [queue](double delay, std::function<void()> work) { queue->postAfter(delay, std::move(work)); };
  auto proceed = [weak, move] {
    auto self = weak.lock();
    return self && !move->gate->isCancelled() && self->check_.rowIsCurrent(move->row);
  };
  auto done = [weak, move](bool confirmed) {
    auto self = weak.lock();
    if (!self) return;
    const bool adjacent = !move->destination;
    if (!confirmed) {
      return self->report(move, adjacent ? SpaceMoveTexts::unconfirmedAdjacent : SpaceMoveTexts::unconfirmedSelected);
    }
    // The window that moved is still the row's window.
    bool verified = SpaceWindowIdentity::resolve(self->platform_.accessibility, move->row.window) == move->number;
    if (verified) {
      const auto snapshot = screenWindowSnapshot(self->platform_.windowServer);
      // Exactly one entry must carry the number. That also guarantees that the search below finds
      // an entry to dereference; its process must then match the row's.
      verified = snapshot && std::count_if(snapshot->begin(), snapshot->end(),
                                           [&](const auto& e) { return e.windowID == move->number; }) == 1;
      if (verified) {
        auto entry =
            std::find_if(snapshot->begin(), snapshot->end(), [&](const auto& e) { return e.windowID == move->number; });
        verified = entry->pid == move->row.pid();
      }
    }
    if (!verified) return self->report(move, SpaceMoveTexts::windowChanged);
    self->report(move, adjacent ? SpaceMoveTexts::movedAdjacent : SpaceMoveTexts::movedSelected);
  };
  SpaceMovePoll::start(schedule, move->reader, move->number, move->source, move->target, proceed, done);
}

// Can be called from the queue or the main loop, since it always posts. A move that is no longer
// current is dropped without a message, and so cannot clear the gate of its successor.
void SpaceMoves::report(const std::shared_ptr<Move>& move, const std::string& message) {
  executors_.main.post([weak = weak_from_this(), move, message] {
    auto self = weak.lock();
    if (!self || !self->moveIsCurrent(*move)) return;
    self->host_.setSpaceMoveGate(nullptr);
    self->host_.showStatusToast(message);
  });
}

// --- The chooser

std::optional<uint32_t> SpaceMoves::coldWindowNumber(const WindowItem& row) const {
  // The row must have a candidate and the reader must exist; identify() and chooseWindowSpace()
  // see to that.
  const ColdWindowCandidate& c = *row.coldCandidate;
  auto snapshot = screenWindowSnapshot(platform_.windowServer);
  if (!snapshot || !ColdSpaceActivation::windowServerCheckPasses(*snapshot, c.id, row.pid(), c)) return std::nullopt;
  // The window must be on its recorded desktop and nowhere else. For desktop 5, the Spaces {5}
  // pass, while {5, 6} or a failed reading do not.
  if (platform_.reader->spaces(c.id) != SpaceIdSet{c.desktop}) return std::nullopt;
  return c.id;
}

// Runs in the background for the chooser. The element gives the window number where there is one;
// otherwise the other-Space candidate is verified against the window server.
SpaceMoves::Identified SpaceMoves::identify(const WindowItem& row) const {
  Identified out;
  std::optional<uint32_t> number;
  if (row.window) {
    number = SpaceWindowIdentity::resolve(platform_.accessibility, row.window);
  } else if (row.coldCandidate) {
    number = coldWindowNumber(row);
  }
  // The process is checked after the number was obtained, so a number read from a process that has
  // since gone is discarded.
  if (!number || !check_.rowIsCurrent(row)) return out;
  const SpaceMembershipReader& reader = *platform_.reader;
  out.desktops = reader.spaces(desktopSpaceTypes());
  out.source = reader.spaces(*number);
  if (!out.desktops || !out.source) return out;
  out.found = true;
  out.destinations = SpaceMovePlanner::destinations(out.source, out.desktops);
  // Full screen is examined only when no destinations could be worked out, to pick the more
  // helpful message.
  if (!out.destinations) {
    out.fullScreen = SpaceMovePlanner::isFullScreen(out.source, out.desktops, reader.spaces(switchableSpaceTypes()));
  }
  return out;
}

// Opens the choice of desktops in three steps: check the selection, identify the window in the
// background, then offer the destinations on the main loop.
void SpaceMoves::chooseWindowSpace() {
  const auto rows = host_.items();
  const int i = host_.index();
  if (i < 0 || i >= static_cast<int>(rows.size()) || !rows[static_cast<size_t>(i)].representsWindow()) {
    return host_.showStatusToast(SpaceMoveTexts::selectWindow);
  }
  // Without Space data no move can be planned, whatever is selected.
  if (!platform_.reader) return host_.showStatusToast(SpaceMoveTexts::unavailable);
  // A copy, because the list may change while the background step runs.
  const WindowItem row = rows[static_cast<size_t>(i)];
  if (!check_.rowIsCurrent(row)) return host_.showStatusToast(SpaceMoveTexts::windowGone);
  const Uuid session = host_.sessionID();
  std::weak_ptr<SpaceMoves> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([weak, main, row, session] {
    auto self = weak.lock();
    if (!self) return;
    Identified found = self->identify(row);
    main->post([weak, row, session, found = std::move(found)] {
      auto self = weak.lock();
      if (!self) return;
      if (!found.found || !found.destinations) {
        // A late failure stays silent when another session has begun.
        if (self->host_.sessionID() != session) return;
        return self->host_.showStatusToast(found.fullScreen ? SpaceMoveTexts::exitFullScreen
                                                            : SpaceMoveTexts::chooserUnidentified);
      }
      self->offerDestinations(row, session, found);
    });
  });
}

void SpaceMoves::offerDestinations(const WindowItem& row, const Uuid& session, const Identified& found) {
  // Looks at whatever is selected now and compares windows, not positions: the same window at a
  // new index passes, another window at the old index does not.
  auto selectedIsRow = [&] {
    const auto rows = host_.items();
    const int i = host_.index();
    return i >= 0 && i < static_cast<int>(rows.size()) && sameWindow(rows[static_cast<size_t>(i)], row);
  };
  if (!host_.switcherExists() || host_.sessionID() != session || !selectedIsRow() || !check_.rowIsCurrent(row)) return;
  if (found.destinations->empty()) return host_.showStatusToast(SpaceMoveTexts::noOtherDesktop);
  SpaceChooserAlert alert{SpaceMoveTexts::chooserMessage,
                          SpaceMoveTexts::chooserInformative,
                          {},
                          SpaceMoveTexts::chooserConfirm,
                          SpaceMoveTexts::chooserCancel};
  for (const auto& d : *found.destinations) {
    // Indices count from 0 and the labels from 1: displayIndex 0 asks for the name of display 1,
    // and desktopIndex 2 reads "Desktop 3".
    alert.items.push_back({host_.spaceDisplayName(d.display, d.displayIndex + 1) + " \u2014 Desktop " +
                               std::to_string(d.desktopIndex + 1),
                           d.id});
  }
  auto chosen = host_.runSpaceChooser(alert);
  if (!chosen) return;
  // Session and selection are tested again because both may have changed while the chooser was
  // open.
  if (!host_.switcherExists() || host_.sessionID() != session || !selectedIsRow()) return;
  // Takes the row as it is now, since a refresh may have replaced the one the chooser started
  // with.
  const WindowItem selected = host_.items()[static_cast<size_t>(host_.index())];
  // The direction of 0 is not used because a destination is given. The layout and source go along
  // so that the move is refused if either has changed.
  moveWindowSpace(selected, 0, *chosen, found.desktops, found.source);
}

// --- A window on a desktop no display shows

void SpaceMoves::prepareColdSpaceMove(const WindowItem& item, int direction, std::optional<uint64_t> destination,
                                      std::optional<Layout> expectedLayout, std::optional<SpaceIdSet> expectedSource) {
  // The process identity is required because the activation below takes it by value from the row.
  if (!item.coldCandidate || !item.processIdentity || !check_.rowIsCurrent(item) || !platform_.reader) {
    return host_.showStatusToast(SpaceMoveTexts::unavailable);
  }
  host_.cancelPendingActivation();
  auto gate = std::make_shared<WindowActivationGate>();
  const Uuid session = host_.sessionID();
  host_.setSpaceMoveGate(gate);
  const SpaceMembershipReader reader = *platform_.reader;
  std::weak_ptr<SpaceMoves> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    auto self = weak.lock();
    if (!self) return;
    const ColdWindowCandidate& c = *item.coldCandidate;
    auto snapshot = screenWindowSnapshot(self->platform_.windowServer);
    auto desktops = reader.spaces(desktopSpaceTypes());
    auto spaces = reader.spaces(c.id);
    // Window, process, single desktop and expected layout must all hold together. A snapshot or
    // Space reading that failed makes this false, and the user gets one common message.
    const bool verified = !gate->isCancelled() && self->check_.rowIsCurrent(item) && snapshot &&
                          ColdSpaceActivation::windowServerCheckPasses(*snapshot, c.id, item.pid(), c) &&
                          spaces == SpaceIdSet{c.desktop} && (!expectedLayout || desktops == expectedLayout) &&
                          (!expectedSource || spaces == expectedSource);
    // The planned Space only shows that a move is possible.
    const bool planned = destination ? SpaceMovePlanner::destinationSelected(spaces, desktops, *destination).has_value()
                                     : SpaceMovePlanner::destination(spaces, desktops, direction).has_value();
    main->post([=] {
      auto self = weak.lock();
      if (!self) return;
      SpaceMoveHost& host = self->host_;
      // The same conditions as for an ordinary move, tested on the main loop before anything
      // visible happens.
      if (gate->isCancelled() || host.spaceMoveGate() != gate || host.sessionID() != session ||
          !self->check_.rowIsCurrent(item)) {
        return;
      }
      // Released before the outcome is known to the user, as this class has no further step; the
      // activation carries on from here.
      host.setSpaceMoveGate(nullptr);
      // The tests of desktops and spaces also protect the dereferences in the action below.
      if (!verified || !planned || !desktops || !spaces) return host.showStatusToast(SpaceMoveTexts::coldUnavailable);
      host.closeSwitcher();
      // The direction or destination is passed on together with the layout just read, not the
      // planned target, so the final move can be worked out and checked again once the window's
      // Space is shown.
      host.activateColdSpaceWindow(item.app, *item.processIdentity, c.id, c,
                                   ColdWindowAction::move(direction, destination, *desktops, *spaces));
    });
  });
}

}  // namespace velkor
