/*
 * Turns each application into a plain record, has the ordering work on the records alone, and maps
 * the resulting indices back to the applications.
 */
#include "model/ApplicationOrder.h"

#include "model/DockAppOrder.h"
#include "model/SwitcherAppOrdering.h"

namespace velkor {

// The application is dereferenced and must not be null; the front one may be, and then no record
// is marked frontmost.
SwitcherAppOrder switcherAppOrder(const RunningApplicationRef& app, const RunningApplicationRef& front) {
  SwitcherAppOrder record;
  record.key = RecentApplicationKey::make(*app);
  record.bundle = app->bundleIdentifier();
  record.name = app->localizedName().value_or("");
  // One object per process instance, so object identity is application equality.
  record.isFrontmost = front != nullptr && front == app;
  return record;
}

std::vector<RunningApplicationRef> orderedApplications(const std::vector<RunningApplicationRef>& apps,
                                                       const RunningApplicationRef& front, const std::string& sortOrder,
                                                       const ApplicationOrderInputs& inputs) {
  std::vector<SwitcherAppOrder> records;
  records.reserve(apps.size());
  // Record i describes application i. The last loop relies on this: an order of {2, 0, 1} puts the
  // third application first.
  for (const auto& app : apps) records.push_back(switcherAppOrder(app, front));
  std::vector<std::string> dock;
  if (sortOrder == "dock") dock = DockAppOrder::current(inputs.dock);
  auto order = SwitcherAppOrdering::indices(records, inputs.pinned, inputs.recent, sortOrder, dock, inputs.locale);
  std::vector<RunningApplicationRef> ordered;
  ordered.reserve(order.size());
  for (size_t index : order) ordered.push_back(apps[index]);
  return ordered;
}

}  // namespace velkor
