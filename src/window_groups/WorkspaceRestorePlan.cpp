/*
 * Turns saved windows and captured candidates into restore decisions, and sequences the steps that
 * carry them out through callbacks. The planner yields one action per saved window in order; the
 * revalidator compares such a plan with a fresh one by position, so both must come from the same
 * window list. The Space functions translate between a window's current Space and a saved UUID and
 * refuse whenever an id or UUID is not unique. The coordinators ask shouldContinue around their
 * callbacks and end a run with one completion, which tells the caller how it went.
 */
#include "window_groups/WorkspaceRestorePlan.h"

#include <cmath>

#include "foundation/Text.h"

namespace velkor {
namespace {

bool same(const std::string& a, const std::string& b) { return Text::canonicallyEqual(a, b); }
bool blank(const std::string& s) { return Text::trimmedWhitespaceAndNewlines(s).empty(); }

}  // namespace

namespace WorkspaceUnavailableText {
const std::vector<WorkspaceUnavailable>& allCases() {
  static const std::vector<WorkspaceUnavailable> cases{
      WorkspaceUnavailable::ambiguous,    WorkspaceUnavailable::duplicate,
      WorkspaceUnavailable::missing,      WorkspaceUnavailable::unsupportedDocument,
      WorkspaceUnavailable::inaccessible, WorkspaceUnavailable::invalidRecord,
      WorkspaceUnavailable::stale};
  return cases;
}

const char* sentence(WorkspaceUnavailable reason) {
  switch (reason) {
    case WorkspaceUnavailable::ambiguous:
      return "Some windows could not be identified safely. Check for duplicate or unidentified windows, then try "
             "again.";
    case WorkspaceUnavailable::duplicate: return "Duplicate entries in the group were skipped.";
    case WorkspaceUnavailable::missing: return "A saved window or document is no longer available.";
    case WorkspaceUnavailable::unsupportedDocument: return "Only local documents can be reopened.";
    case WorkspaceUnavailable::inaccessible: return "An app\u2019s windows could not be inspected. Try again.";
    case WorkspaceUnavailable::invalidRecord: return "Some saved entries are incomplete.";
    case WorkspaceUnavailable::stale: return "Windows changed during restoration. Try again.";
  }
  // Reached only by a value that no case names.
  return "";
}
}  // namespace WorkspaceUnavailableText

// Identifies a saved window for duplicate detection. A document takes precedence over the title
// and is normalized first, so two spellings of one local URL give the same key. The "title:"
// prefix marks entries without a document: bundle "a.b" with title "Notes" gives "a.b", the
// separator, then "title:Notes".
std::string workspaceRestoreKey(const WorkspaceWindow& window) {
  std::string key = window.bundle + "\x1f";
  if (window.document) return key + localDocumentURL(*window.document).value_or(*window.document);
  return key + "title:" + window.title;
}

// Every path through the loop adds exactly one action, so action i belongs to window i;
// WorkspaceRestoreRevalidator::check depends on this. Keep it when adding a case.
std::vector<WorkspaceRestoreActionValue> WorkspaceRestorePlanner::plan(
    const std::vector<WorkspaceWindow>& windows, const std::vector<WorkspaceCandidate>& candidates) const {
  using namespace WorkspaceRestoreAction;
  std::vector<WorkspaceRestoreActionValue> actions;
  std::vector<std::string> keysSeen;
  std::set<int> taken;
  auto unavailable = [&](WorkspaceUnavailable reason) { actions.emplace_back(Unavailable{reason}); };
  for (const auto& window : windows) {
    // A title is required only when there is no document, so a document entry with a blank title
    // is still valid.
    if (blank(window.bundle) || (!window.document && blank(window.title))) {
      unavailable(WorkspaceUnavailable::invalidRecord);
      continue;
    }
    std::optional<std::string> local;
    if (window.document) {
      local = localDocumentURL(*window.document);
      if (!local) {
        unavailable(WorkspaceUnavailable::unsupportedDocument);
        continue;
      }
    }
    const std::string key = workspaceRestoreKey(window);
    bool seen = false;
    // Keys are compared one by one through same(), because a plain set would compare bytes and
    // could miss strings that same() accepts as equal.
    for (const auto& k : keysSeen) seen = seen || same(k, key);
    if (seen) {
      unavailable(WorkspaceUnavailable::duplicate);
      continue;
    }
    // Recorded before any matching, so a repeated entry is reported as duplicate even if the first
    // one turns out to be missing or inaccessible.
    keysSeen.push_back(key);
    if (inaccessibleBundles.contains(window.bundle)) {
      unavailable(WorkspaceUnavailable::inaccessible);
      continue;
    }
    std::vector<const WorkspaceCandidate*> sameApplication;
    for (const auto& c : candidates)
      if (same(c.bundle, window.bundle)) sameApplication.push_back(&c);
    std::vector<const WorkspaceCandidate*> matches;
    // Title entries look at titles only, so a candidate that has a document can match as well. A
    // placeholder with an empty title never does, as blank saved titles were rejected above.
    if (!local) {
      for (auto* c : sameApplication)
        if (same(c->title, window.title)) matches.push_back(c);
      if (matches.size() >= 2) {
        unavailable(WorkspaceUnavailable::ambiguous);
        continue;
      }
      if (matches.empty()) {
        unavailable(WorkspaceUnavailable::missing);
        continue;
      }
    } else {
      // Set when a candidate of this application has no document. It might be the wanted window,
      // so even a single exact match is then ambiguous, and no reopen is offered that could open
      // the document twice.
      bool silent = false;
      for (auto* c : sameApplication) {
        if (!c->document) {
          silent = true;
          continue;
        }
        if (localDocumentURL(*c->document) == local) matches.push_back(c);
      }
      if (matches.size() >= 2 || silent) {
        unavailable(WorkspaceUnavailable::ambiguous);
        continue;
      }
      if (matches.empty()) {
        // Reopening needs positive proof that the document exists; with no documentExists callback
        // the answer is missing.
        if (documentExists && documentExists(*local))
          actions.emplace_back(Reopen{*local});
        else
          unavailable(WorkspaceUnavailable::missing);
        continue;
      }
    }
    // Different keys can lead to one window: a title entry and a document entry may both match
    // candidate 4. The first gets Focus, the second is a duplicate.
    if (!taken.insert(matches.front()->id).second) {
      unavailable(WorkspaceUnavailable::duplicate);
      continue;
    }
    actions.emplace_back(Focus{matches.front()->id});
  }
  return actions;
}

namespace WorkspaceSpacePlanner {

// Returns a UUID only for a window on exactly one Space whose descriptor is unique both by id and
// by UUID. Membership {4, 9} gives nothing, since neither Space could be preferred.
std::optional<Uuid> capture(const std::optional<SpaceIdSet>& membership,
                            const std::optional<std::vector<WorkspaceSpaceDescriptor>>& descriptors) {
  if (!membership || membership->size() != 1 || !descriptors) return std::nullopt;
  const uint64_t space = *membership->begin();
  const WorkspaceSpaceDescriptor* found = nullptr;
  int withID = 0;
  for (const auto& d : *descriptors)
    if (d.id == space && withID++ == 0) found = &d;
  if (withID != 1) return std::nullopt;
  // A UUID shared by two descriptors would not lead back to one Space on restore, so it is not
  // saved.
  int withUUID = 0;
  for (const auto& d : *descriptors)
    if (d.uuid == found->uuid) ++withUUID;
  if (withUUID != 1) return std::nullopt;
  return found->uuid;
}

// Finds the Space a saved UUID names now and compares it with the window's current one. Both must
// be normal Spaces, and the target must be unique by UUID and by id. A window on {4} whose UUID
// belongs to Space 9 gives Move{9, 4}: target first, then the Space it leaves.
WorkspaceSpaceDecisionValue resolve(const std::optional<Uuid>& saved, const std::optional<SpaceIdSet>& membership,
                                    const std::optional<std::vector<WorkspaceSpaceDescriptor>>& descriptors,
                                    const std::optional<SpaceIdSet>& normalSpaces) {
  using namespace WorkspaceSpaceDecision;
  if (!saved || !membership || membership->size() != 1) return Unavailable{};
  const uint64_t current = *membership->begin();
  if (!descriptors || !normalSpaces || !normalSpaces->contains(current)) return Unavailable{};
  const WorkspaceSpaceDescriptor* target = nullptr;
  int withUUID = 0;
  for (const auto& d : *descriptors)
    if (d.uuid == *saved && withUUID++ == 0) target = &d;
  if (withUUID != 1 || !normalSpaces->contains(target->id)) return Unavailable{};
  int withID = 0;
  for (const auto& d : *descriptors)
    if (d.id == target->id) ++withID;
  if (withID != 1) return Unavailable{};
  if (target->id == current) return AlreadyThere{};
  return Move{target->id, current};
}

}  // namespace WorkspaceSpacePlanner

namespace WorkspaceReopenMatcher {
// Looks for the window that a reopened document produced. Unlike in the planner, windows without a
// document alone give Waiting, as the wanted one may yet appear; together with a match they give
// Ambiguous. A document with no local URL matches nothing and stays Waiting.
WorkspaceReopenMatchValue find(const std::string& document, const std::vector<WorkspaceCandidate>& candidates,
                               bool enumerationSucceeded) {
  using namespace WorkspaceReopenMatch;
  if (!enumerationSucceeded) return Waiting{};
  const auto wanted = localDocumentURL(document);
  std::vector<const WorkspaceCandidate*> matches;
  bool silent = false;
  for (const auto& c : candidates) {
    if (!c.document) {
      silent = true;
      continue;
    }
    if (wanted && localDocumentURL(*c.document) == wanted) matches.push_back(&c);
  }
  if (matches.empty()) return Waiting{};
  if (matches.size() >= 2 || silent) return Ambiguous{};
  return Found{matches.front()->id};
}
}  // namespace WorkspaceReopenMatcher

namespace WorkspaceRestoreRevalidator {
// Keeps an action only if the fresh plan confirms it at the same position; otherwise it becomes
// stale. The result has the length of original, and surplus fresh actions are ignored.
std::vector<WorkspaceRestoreActionValue> check(const std::vector<WorkspaceRestoreActionValue>& original,
                                               const std::vector<WorkspaceRestoreActionValue>& fresh,
                                               const std::map<int, std::vector<int>>& survivingIDs) {
  using namespace WorkspaceRestoreAction;
  std::vector<WorkspaceRestoreActionValue> result;
  const WorkspaceRestoreActionValue stale = Unavailable{WorkspaceUnavailable::stale};
  for (size_t i = 0; i < original.size(); ++i) {
    // An entry that was unavailable at first stays so with its first reason, even if the fresh
    // plan could now act on it.
    if (std::holds_alternative<Unavailable>(original[i])) {
      result.push_back(original[i]);
      continue;
    }
    if (i >= fresh.size()) {
      result.push_back(stale);
      continue;
    }
    if (auto* a = std::get_if<Focus>(&original[i])) {
      auto* b = std::get_if<Focus>(&fresh[i]);
      // Ids differ between snapshots, so they are compared through survivingIDs. Original id 2
      // with survivors {5} accepts a fresh Focus{5} and returns that new id; survivors {5, 6}, or
      // no entry for 2, give stale.
      auto surviving = survivingIDs.find(a->id);
      if (b && surviving != survivingIDs.end() && surviving->second == std::vector<int>{b->id})
        result.push_back(*b);
      else
        result.push_back(stale);
      continue;
    }
    const auto& u = std::get<Reopen>(original[i]);
    auto* v = std::get_if<Reopen>(&fresh[i]);
    if (v && v->url == u.url)
      result.push_back(*v);
    else
      result.push_back(stale);
  }
  return result;
}
}  // namespace WorkspaceRestoreRevalidator

namespace WorkspaceExistingCoordinator {
// Runs prepare, activate and raise in that order in one work hop, then delivers the result in a
// main hop. shouldContinue is asked before the first step and after each one. A cancel stops the
// remaining steps but does not undo those already done.
void start(WorkspaceHop scheduleWork, WorkspaceHop scheduleMain, std::function<bool()> shouldContinue,
           std::function<std::optional<bool>()> prepare, std::function<void()> activate, std::function<bool()> raise,
           std::function<void(WorkspaceExistingResultValue)> completion) {
  scheduleWork([scheduleMain = std::move(scheduleMain), shouldContinue = std::move(shouldContinue),
                prepare = std::move(prepare), activate = std::move(activate), raise = std::move(raise),
                completion = std::move(completion)] {
    auto finish = [&](WorkspaceExistingResultValue result) {
      // Copies the completion and the result, because the main hop may run after this work closure
      // and its captures are gone.
      scheduleMain([completion, result] { completion(result); });
    };
    if (!shouldContinue()) return finish(WorkspaceExistingResult::Cancelled{});
    auto frame = prepare();
    if (!shouldContinue()) return finish(WorkspaceExistingResult::Cancelled{});
    activate();
    if (!shouldContinue()) return finish(WorkspaceExistingResult::Cancelled{});
    bool raised = raise();
    if (!shouldContinue()) return finish(WorkspaceExistingResult::Cancelled{});
    // An empty frame from prepare or a false from raise does not stop the sequence; both are
    // handed on for the caller to judge.
    finish(WorkspaceExistingResult::Completed{frame, raised});
  });
}
}  // namespace WorkspaceExistingCoordinator

namespace WorkspaceFrameCoordinator {

// Each edge value may differ from the target by up to the tolerance, inclusive; a missing or
// non-finite frame never matches.
bool matches(const std::optional<Rect>& frame, const Rect& target) {
  if (!frame) return false;
  const double values[4][2] = {{frame->origin.x, target.origin.x},
                               {frame->origin.y, target.origin.y},
                               {frame->size.width, target.size.width},
                               {frame->size.height, target.size.height}};
  for (const auto& v : values) {
    if (!std::isfinite(v[0])) return false;
    // Written as a negated <= so that a NaN in the target also fails; a plain > would let it
    // through.
    if (!(std::fabs(v[0] - v[1]) <= tolerance)) return false;
  }
  return true;
}

namespace {
// Shared by the scheduled closures, which keep it alive between attempts. retry may be empty; the
// other callbacks are called unchecked.
struct FrameRun {
  Rect target;
  int maxAttempts;
  WorkspaceSchedule schedule;
  std::function<std::optional<Rect>()> read;
  std::function<bool()> shouldContinue;
  std::function<void()> retry;
  std::function<void(WorkspaceFrameResult)> completion;
};

// Attempt i counts from 0. With maxAttempts 3 the frame is read at most three times and retry is
// called at most twice, since the last attempt only reports. A limit of 0 still gives one read.
void attempt(const std::shared_ptr<FrameRun>& run, int i) {
  if (!run->shouldContinue()) return run->completion(WorkspaceFrameResult::cancelled);
  if (matches(run->read(), run->target))
    return run->completion(run->shouldContinue() ? WorkspaceFrameResult::confirmed : WorkspaceFrameResult::cancelled);
  const bool going = run->shouldContinue();
  if (i + 1 < run->maxAttempts) {
    // After a cancel the retry is skipped but the next attempt is still scheduled; its first check
    // then reports cancelled.
    if (going && run->retry) run->retry();
    run->schedule(interval, [run, i] { attempt(run, i + 1); });
    return;
  }
  run->completion(going ? WorkspaceFrameResult::unconfirmed : WorkspaceFrameResult::cancelled);
}
}  // namespace

void start(Rect target, int maxAttempts, WorkspaceSchedule schedule, std::function<std::optional<Rect>()> read,
           std::function<bool()> shouldContinue, std::function<void()> retry,
           std::function<void(WorkspaceFrameResult)> completion) {
  auto run = std::make_shared<FrameRun>(FrameRun{target, maxAttempts, std::move(schedule), std::move(read),
                                                 std::move(shouldContinue), std::move(retry), std::move(completion)});
  // The first read comes one interval after the start, not at once.
  run->schedule(interval, [run] { attempt(run, 0); });
}

}  // namespace WorkspaceFrameCoordinator

namespace WorkspaceReopenCoordinator {
namespace {
struct ReopenRun {
  int maxAttempts;
  WorkspaceSchedule schedule;
  std::function<WorkspaceReopenMatchValue()> lookup;
  std::function<bool(int)> place;
  std::function<bool()> shouldContinue;
  std::function<void(ReopenedWindowPlacement)> completion;
};

// Repeats the lookup until it finds a window or the attempts run out. place is called at most once
// per run: a false from it ends the run as failed without another try.
void attempt(const std::shared_ptr<ReopenRun>& run, int i) {
  if (!run->shouldContinue()) return run->completion(ReopenedWindowPlacement::cancelled);
  auto match = run->lookup();
  if (!run->shouldContinue()) return run->completion(ReopenedWindowPlacement::cancelled);
  if (auto* found = std::get_if<WorkspaceReopenMatch::Found>(&match)) {
    const bool ok = run->place(found->id);
    if (!run->shouldContinue()) return run->completion(ReopenedWindowPlacement::cancelled);
    return run->completion(ok ? ReopenedWindowPlacement::requested : ReopenedWindowPlacement::failed);
  }
  // Ambiguous is retried just like Waiting, because a window that has no document yet may show one
  // by the next lookup.
  if (i + 1 < run->maxAttempts) {
    run->schedule(interval, [run, i] { attempt(run, i + 1); });
    return;
  }
  // Only the last lookup decides the result, so an earlier Ambiguous followed by a final Waiting
  // reports notFound.
  run->completion(std::holds_alternative<WorkspaceReopenMatch::Ambiguous>(match) ? ReopenedWindowPlacement::ambiguous
                                                                                 : ReopenedWindowPlacement::notFound);
}
}  // namespace

void start(int maxAttempts, WorkspaceSchedule schedule, std::function<WorkspaceReopenMatchValue()> lookup,
           std::function<bool(int)> place, std::function<bool()> shouldContinue,
           std::function<void(ReopenedWindowPlacement)> completion) {
  auto run = std::make_shared<ReopenRun>(ReopenRun{maxAttempts, std::move(schedule), std::move(lookup),
                                                   std::move(place), std::move(shouldContinue), std::move(completion)});
  // Scheduled with zero delay, so the first lookup does not wait an interval, yet it still goes
  // through the scheduler rather than being called directly here.
  run->schedule(0, [run] { attempt(run, 0); });
}
}  // namespace WorkspaceReopenCoordinator

}  // namespace velkor
