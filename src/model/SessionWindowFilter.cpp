/*
 * Runs each session row through the title exclusions, the excluded applications and then the
 * profile's window filter, stopping at the first that removes it. The window filter gives one of
 * three verdicts, so that a row lacking the needed reading is counted in the tally instead of
 * passing for a plain drop. The tally is shared by all rows of a run, and a row's position must be
 * its index in the matches. Rows must carry an application, which is read without a check.
 */
#include "model/SessionWindowFilter.h"

#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "spaces/SpaceVisibility.h"

namespace velkor {
namespace {

enum class Verdict { keep, drop, undecidable };

bool processIsLive(const WindowItem& row, const SessionWindowFilterInputs& inputs) {
  const auto& app = *row.app;
  if (row.processIdentity) {
    // A recorded identity can't be checked without both sources, so the process counts as not
    // live.
    if (!inputs.kernel || !inputs.workspace) return false;
    return applicationIdentityIsCurrent(*inputs.kernel, *row.processIdentity, app, *inputs.workspace);
  }
  return app.processIdentifier() >= 1 && !app.isTerminated();
}

// A window row the Accessibility interface gave no frame for may take the
// window server's on-screen frame, when nothing about the pairing is in doubt.
void completeFrame(WindowItem& row, const SessionWindowFilterInputs& inputs) {
  if (!row.window || row.frame) return;
  auto number = row.serverWindowID;
  int32_t pid = row.pid();
  // Ambiguous until shown otherwise: only a number counted exactly once is accepted. An empty
  // count map, a number missing from it, or a count of 2 all leave the frame unset.
  bool ambiguous = true;
  if (number && !inputs.windowNumberCounts.empty()) {
    auto count = inputs.windowNumberCounts.find(*number);
    ambiguous = count == inputs.windowNumberCounts.end() || count->second != 1;
  }
  // An unknown minimized state stops here just as a minimized window does, because only a window
  // known to be open may take the on-screen frame.
  if (!row.minimized || *row.minimized) return;
  if (!number || *number == 0 || ambiguous || !inputs.index || pid < 1) return;
  if (row.app->isHidden()) return;
  if (!inputs.index->isUniquelyOwned(*number, pid)) return;
  auto frame = inputs.index->visibleFrames.find(*number);
  if (frame == inputs.index->visibleFrames.end()) return;
  // The one check that asks the kernel goes last.
  if (!processIsLive(row, inputs)) return;
  row.frame = frame->second;
}

Verdict fromDecision(const SpaceVisibility::Decision& decision) {
  if (decision.isIncluded()) return Verdict::keep;
  // Unknown must not fall through to drop, or the row would vanish without being counted.
  if (decision.isUnknown()) return Verdict::undecidable;
  return Verdict::drop;
}

SpaceVisibility::Observation observationOf(size_t position, const WindowItem& row,
                                           const SessionWindowFilterInputs& inputs) {
  SpaceVisibility::Observation o;
  o.isWindow = row.representsWindow();
  o.frame = row.frame;
  o.minimized = row.minimized;
  o.hidden = row.app->isHidden();
  o.enumerationFailed = row.enumerationUnknown;
  const auto& filter = inputs.profile.windowFilter;
  const ScreenWindowSnapshot* match = nullptr;
  // The list of matches may be shorter than the rows or empty, as it is filled for some filters
  // only; a row beyond its end has no match.
  if (position < inputs.matches.size() && inputs.matches[position]) match = &*inputs.matches[position];
  if (filter == "onScreen" && match) o.onScreen = match->onScreen;
  if (filter == "currentSpace" && match && match->windowID && !inputs.spaceMembership.empty()) {
    auto entry = inputs.spaceMembership.find(*match->windowID);
    // A window number absent from the map leaves the field unset, which later gives undecidable,
    // not a drop.
    if (entry != inputs.spaceMembership.end()) o.onCurrentSpace = entry->second;
  }
  return o;
}

Verdict windowFilterVerdict(size_t position, const WindowItem& row, const SessionWindowFilterInputs& inputs) {
  const auto& filter = inputs.profile.windowFilter;
  if (filter == "all") return Verdict::keep;
  auto observation = observationOf(position, row, inputs);
  if (filter == "minimized") {
    // The order matters: a row standing for a failed enumeration is undecidable even if it
    // represents no window, so this comes before the drop below.
    if (row.enumerationUnknown) return Verdict::undecidable;
    if (!row.representsWindow()) return Verdict::drop;
    if (!row.minimized) return Verdict::undecidable;
    return *row.minimized ? Verdict::keep : Verdict::drop;
  }
  if (filter == "visible")
    return fromDecision(SpaceVisibility::evaluate(observation, SpaceVisibility::Filter::visible()));
  if (filter == "onScreen") {
    return fromDecision(SpaceVisibility::evaluate(observation, SpaceVisibility::Filter::onScreen()));
  }
  if (filter == "currentSpace") {
    if (row.enumerationUnknown) return Verdict::undecidable;
    if (!row.representsWindow()) return Verdict::drop;
    if (!observation.onCurrentSpace) return Verdict::undecidable;
    return *observation.onCurrentSpace ? Verdict::keep : Verdict::drop;
  }
  if (filter == "currentDisplay") {
    if (!inputs.filterDisplayFrame) return Verdict::undecidable;
    return fromDecision(
        SpaceVisibility::evaluate(observation, SpaceVisibility::Filter::display(*inputs.filterDisplayFrame)));
  }
  // A filter name not handled above hides every row but counts each one as unknown.
  return Verdict::undecidable;
}

}  // namespace

bool titleMatchesExcludedFragment(const std::string& title, const std::vector<std::string>& fragments) {
  std::optional<std::string> folded;
  for (const auto& fragment : fragments) {
    if (fragment.empty()) continue;
    // The title is folded once, at the first nonempty fragment, and reused for the rest.
    if (!folded) folded = Text::fold(title);
    auto needle = Text::fold(fragment);
    // Folding may leave nothing of a fragment, and an empty needle would match every title.
    if (!needle.empty() && Text::containsCanonical(*folded, needle)) return true;
  }
  return false;
}

std::optional<WindowItem> filteredSessionRow(size_t position, WindowItem row, const SessionWindowFilterInputs& inputs,
                                             SessionWindowFilterTally& tally) {
  // The frame must be completed before the verdict, since the display filter judges the row by it.
  if (inputs.profile.windowFilter == "currentDisplay") completeFrame(row, inputs);

  if (!inputs.excludedWindowTitles.empty()) {
    // With exclusions set, an unread window list or title could hide an excluded window, so the
    // row is counted and withheld even under the "all" filter.
    if (row.enumerationUnknown) {
      ++tally.unknownCount;
      return std::nullopt;
    }
    if (row.representsWindow()) {
      if (row.titleUnknown) {
        ++tally.unknownCount;
        return std::nullopt;
      }
      const std::string& tested = row.filterTitle ? *row.filterTitle : row.title;
      if (titleMatchesExcludedFragment(tested, inputs.excludedWindowTitles)) return std::nullopt;
    }
  }

  if (auto bundle = row.app->bundleIdentifier(); bundle && inputs.profile.excludedApps.count(*bundle)) {
    return std::nullopt;
  }

  switch (windowFilterVerdict(position, row, inputs)) {
    // Positions are recorded only for kept rows, and a set ignores a position given twice.
    case Verdict::keep: tally.includedPositions.insert(position); return row;
    case Verdict::drop: return std::nullopt;
    case Verdict::undecidable: ++tally.unknownCount; return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velkor
