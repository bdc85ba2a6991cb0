#pragma once
// Restore planning: what a restore does with each saved window (bring one
// proven open window forward, reopen its local document, or skip it with a
// reason), decided twice against two captures and kept only where both agree;
// the Space decision, the reopened-document lookup, the restore's gate and the
// three small step machines that give the asynchronous steps one shape.
// Pure decisions over values handed in; no state between calls; any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "model/LocalDocumentURL.h"
#include "model/WindowItem.h"
#include "spaces/DesktopSpaces.h"

namespace velkor {

// One saved window as the planner sees it.
struct WorkspaceWindow {
  std::string bundle;
  std::string title;
  std::optional<std::string> document;  // URL text; "invalid://document" when the stored text was no URL
  friend bool operator==(const WorkspaceWindow&, const WorkspaceWindow&) = default;
};

// One open window a saved window may match.
struct WorkspaceCandidate {
  int id = 0;  // position in the capture, key of its handle
  std::string bundle;
  std::string title;                    // as read, untrimmed, may be empty
  std::optional<std::string> document;  // standardized file URL
  friend bool operator==(const WorkspaceCandidate&, const WorkspaceCandidate&) = default;
};

struct WorkspaceSnapshot {
  std::vector<WorkspaceCandidate> candidates;
  std::map<int, WindowItem> handles;
  std::set<std::string> inaccessible;
};

enum class WorkspaceUnavailable {
  ambiguous,
  duplicate,
  missing,
  unsupportedDocument,
  inaccessible,
  invalidRecord,
  stale
};

namespace WorkspaceUnavailableText {
const std::vector<WorkspaceUnavailable>& allCases();
const char* sentence(WorkspaceUnavailable reason);
}  // namespace WorkspaceUnavailableText

namespace WorkspaceRestoreAction {
struct Focus {
  int id = 0;
  friend bool operator==(const Focus&, const Focus&) = default;
};
struct Reopen {
  std::string url;
  friend bool operator==(const Reopen&, const Reopen&) = default;
};
struct Unavailable {
  WorkspaceUnavailable reason{};
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
}  // namespace WorkspaceRestoreAction
using WorkspaceRestoreActionValue =
    std::variant<WorkspaceRestoreAction::Focus, WorkspaceRestoreAction::Reopen, WorkspaceRestoreAction::Unavailable>;

// The restore key: bundle, U+001F, then the local document URL or "title:" + title.
std::string workspaceRestoreKey(const WorkspaceWindow& window);

struct WorkspaceRestorePlanner {
  std::function<bool(const std::string& url)> documentExists;
  std::set<std::string> inaccessibleBundles;

  std::vector<WorkspaceRestoreActionValue> plan(const std::vector<WorkspaceWindow>& windows,
                                                const std::vector<WorkspaceCandidate>& candidates) const;
};

namespace WorkspaceSpaceDecision {
struct AlreadyThere {
  friend bool operator==(const AlreadyThere&, const AlreadyThere&) = default;
};
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Move {
  uint64_t to = 0;
  uint64_t from = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
}  // namespace WorkspaceSpaceDecision
using WorkspaceSpaceDecisionValue = std::variant<WorkspaceSpaceDecision::AlreadyThere,
                                                 WorkspaceSpaceDecision::Unavailable, WorkspaceSpaceDecision::Move>;

namespace WorkspaceSpacePlanner {
// The saved Space of one window: its one Space, when exactly one descriptor
// has that id and exactly one has that descriptor's uuid.
std::optional<Uuid> capture(const std::optional<SpaceIdSet>& membership,
                            const std::optional<std::vector<WorkspaceSpaceDescriptor>>& descriptors);
WorkspaceSpaceDecisionValue resolve(const std::optional<Uuid>& saved, const std::optional<SpaceIdSet>& membership,
                                    const std::optional<std::vector<WorkspaceSpaceDescriptor>>& descriptors,
                                    const std::optional<SpaceIdSet>& normalSpaces);
}  // namespace WorkspaceSpacePlanner

namespace WorkspaceReopenMatch {
struct Found {
  int id = 0;
  friend bool operator==(const Found&, const Found&) = default;
};
struct Waiting {
  friend bool operator==(const Waiting&, const Waiting&) = default;
};
struct Ambiguous {
  friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};
}  // namespace WorkspaceReopenMatch
using WorkspaceReopenMatchValue =
    std::variant<WorkspaceReopenMatch::Found, WorkspaceReopenMatch::Waiting, WorkspaceReopenMatch::Ambiguous>;

namespace WorkspaceReopenMatcher {
WorkspaceReopenMatchValue find(const std::string& document, const std::vector<WorkspaceCandidate>& candidates,
                               bool enumerationSucceeded);
}  // namespace WorkspaceReopenMatcher

namespace WorkspaceRestoreRevalidator {
std::vector<WorkspaceRestoreActionValue> check(const std::vector<WorkspaceRestoreActionValue>& original,
                                               const std::vector<WorkspaceRestoreActionValue>& fresh,
                                               const std::map<int, std::vector<int>>& survivingIDs);
}  // namespace WorkspaceRestoreRevalidator

// The cancellation flag of one restore; never reset. Any thread.
class WorkspaceRestoreGate {
 public:
  void cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
  }
  bool isOpen() const {
    std::lock_guard lock(lock_);
    return !cancelled_;
  }

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};
using WorkspaceRestoreGateRef = std::shared_ptr<WorkspaceRestoreGate>;

// --- Coordinators

// Runs a block once, after at least the delay, on the caller's serial queue.
using WorkspaceSchedule = std::function<void(double delay, std::function<void()> work)>;
using WorkspaceHop = std::function<void(std::function<void()> work)>;

namespace WorkspaceExistingResult {
struct Completed {
  std::optional<bool> frameAccepted;
  bool raiseAccepted = false;
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
}  // namespace WorkspaceExistingResult
using WorkspaceExistingResultValue =
    std::variant<WorkspaceExistingResult::Completed, WorkspaceExistingResult::Cancelled>;

enum class WorkspaceFrameResult { confirmed, unconfirmed, cancelled };
enum class ReopenedWindowPlacement {
  requested,
  identified,
  confirmed,
  unconfirmed,
  failed,
  notFound,
  ambiguous,
  cancelled
};

namespace WorkspaceExistingCoordinator {
void start(WorkspaceHop scheduleWork, WorkspaceHop scheduleMain, std::function<bool()> shouldContinue,
           std::function<std::optional<bool>()> prepare, std::function<void()> activate, std::function<bool()> raise,
           std::function<void(WorkspaceExistingResultValue)> completion);
}

namespace WorkspaceFrameCoordinator {
inline constexpr double interval = 0.15;
inline constexpr double tolerance = 2.0;
bool matches(const std::optional<Rect>& frame, const Rect& target);
void start(Rect target, int maxAttempts, WorkspaceSchedule schedule, std::function<std::optional<Rect>()> read,
           std::function<bool()> shouldContinue, std::function<void()> retry,
           std::function<void(WorkspaceFrameResult)> completion);
}  // namespace WorkspaceFrameCoordinator

namespace WorkspaceReopenCoordinator {
inline constexpr double interval = 0.25;
void start(int maxAttempts, WorkspaceSchedule schedule, std::function<WorkspaceReopenMatchValue()> lookup,
           std::function<bool(int)> place, std::function<bool()> shouldContinue,
           std::function<void(ReopenedWindowPlacement)> completion);
}  // namespace WorkspaceReopenCoordinator

}  // namespace velkor
