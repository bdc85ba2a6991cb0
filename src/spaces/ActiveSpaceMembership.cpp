/*
 * Reports for each window number whether its Spaces meet the shown ones, reading the shown set
 * before and after the lookups and dropping the whole result when the two reads differ. The
 * overloads differ only in asking window by window or once for the batch.
 */
#include "spaces/ActiveSpaceMembership.h"

#include <set>

namespace velkor::ActiveSpaceMembership {

namespace {
bool sharesAny(const SpaceIdSet& a, const SpaceIdSet& b) {
  for (uint64_t id : a)
    if (b.count(id)) return true;
  return false;
}
}  // namespace

std::map<uint32_t, bool> resolve(const std::vector<uint32_t>& windowIDs, const CurrentSpacesFunction& current,
                                 const WindowSpacesFunction& lookup) {
  auto before = current();
  if (!before || before->empty()) return {};
  std::map<uint32_t, bool> result;
  // The set removes repeated numbers, so each window is looked up once however often the caller
  // lists it.
  std::set<uint32_t> distinct(windowIDs.begin(), windowIDs.end());
  for (uint32_t windowID : distinct) {
    if (windowID == 0) continue;
    auto spaces = lookup(windowID);
    // Unknown Spaces leave no entry; storing false would claim the window is elsewhere.
    if (!spaces || spaces->empty()) continue;
    result[windowID] = sharesAny(*spaces, *before);
  }
  // A Space switch during the batch makes every answer stale.
  auto after = current();
  if (!after || *after != *before) return {};
  return result;
}

std::map<uint32_t, bool> resolve(const std::vector<uint32_t>& windowIDs, const CurrentSpacesFunction& current,
                                 const EachWindowSpacesFunction& lookup) {
  auto before = current();
  if (!before || before->empty()) return {};
  std::set<uint32_t> distinct(windowIDs.begin(), windowIDs.end());
  distinct.erase(0);
  std::map<uint32_t, bool> result;
  // The reply is filtered as well: a number that was not asked for is ignored, and an empty set
  // counts as unknown.
  for (const auto& [windowID, spaces] : lookup(std::vector<uint32_t>(distinct.begin(), distinct.end())))
    if (distinct.contains(windowID) && !spaces.empty()) result[windowID] = sharesAny(spaces, *before);
  // A Space switch during the batch makes every answer stale.
  auto after = current();
  if (!after || *after != *before) return {};
  return result;
}

}  // namespace velkor::ActiveSpaceMembership
