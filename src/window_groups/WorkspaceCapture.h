#pragma once
// The facts a window group is made of and compared with, read from the live
// desktop: the Spaces and documents of the windows being saved, the windows of
// a set of applications that a restore matches saved windows against, and the
// re-check that a document still names exactly one window. Read-only; any
// thread (they run on the saving and restore queues).
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "model/RememberedWindow.h"
#include "model/WorkspaceWindowID.h"
#include "platform/WindowServer.h"
#include "spaces/SpaceMembershipReader.h"
#include "window_groups/WindowGroupRecord.h"
#include "window_groups/WorkspaceRestorePlan.h"

namespace velkor {

// What the capture reads. Every reference outlives the calls.
struct WorkspaceDesktop {
  WorkspaceProbe probe;
  const WindowServer& windowServer;
  std::optional<SpaceMembershipReader> spaces;  // none: no Space data here
};

struct WorkspaceSpacesCapture {
  WindowGroupRecords records;
  int withoutSpace = 0;
};

using SelectedWindow = std::pair<WindowGroupRecord, WindowItem>;

WorkspaceSpacesCapture captureWorkspaceSpaces(const WorkspaceDesktop& desktop,
                                              const std::vector<SelectedWindow>& selected);

namespace WorkspaceDocumentCapture {
// Every record's "document" replaced by the lookup's answer for its index.
WindowGroupRecords apply(WindowGroupRecords records, const std::function<std::optional<std::string>(size_t)>& lookup);
}  // namespace WorkspaceDocumentCapture

// The document lookup of saving for row `index`; failures add to `failures`.
std::optional<std::string> savingDocumentLookup(const WorkspaceDesktop& desktop,
                                                const std::vector<SelectedWindow>& rows, size_t index, int& failures);

// The open windows of the applications, in the given order.
WorkspaceSnapshot captureWorkspaceSnapshot(const WorkspaceDesktop& desktop,
                                           const std::vector<RunningApplicationRef>& apps,
                                           const std::map<int32_t, std::vector<RememberedWindow>>& remembered);

// `expected` names exactly one window of the row's application, the row's.
bool workspaceDocumentStillUnique(const WorkspaceDesktop& desktop, const WindowItem& item, const std::string& expected);

}  // namespace velkor
