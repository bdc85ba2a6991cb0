/*
 * Marks rows in three steps: gather the window numbers, resolve them all at once against the
 * active desktops, then apply the answers.
 */
#include "model/OtherDesktopRows.h"

#include "spaces/ActiveSpaceMembership.h"

namespace velkor::OtherDesktopRows {

void mark(const SpaceMembershipReader& reader, const std::vector<WindowItem*>& rows) {
  std::vector<uint32_t> read;
  for (const WindowItem* row : rows)
    if (row && row->serverWindowID && !row->coldCandidate) read.push_back(*row->serverWindowID);
  if (read.empty()) return;
  const auto membership = ActiveSpaceMembership::resolve(
      read, [&] { return reader.activeSpaces(); },
      [&](const std::vector<uint32_t>& ids) { return reader.spacesOfEach(ids); });
  for (WindowItem* row : rows) {
    if (!row || !row->serverWindowID || row->coldCandidate) continue;
    auto found = membership.find(*row->serverWindowID);
    // A number absent from the map is unknown, not elsewhere; only an explicit false sets the
    // mark, and a mark set earlier is not cleared here.
    if (found != membership.end() && !found->second) row->otherDesktop = true;
  }
}

void mark(const SpaceMembershipReader& reader, std::vector<WindowItem>& rows) {
  std::vector<WindowItem*> all;
  all.reserve(rows.size());
  for (auto& row : rows) all.push_back(&row);
  mark(reader, all);
}

}  // namespace velkor::OtherDesktopRows
