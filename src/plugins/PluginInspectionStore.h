#pragma once
// Inspection results kept for reuse: the runner's answer for a script is the
// same while the script's text and the runner are the same, so a load reads
// it from here instead of starting the runner again. Only answers that follow
// from the text are kept (a reply, or the script's own error), never a time-
// out or a runner that failed. Entries live in memory and, when a folder is
// given, as one private file each (with the derived data in the user's cache
// folder), so that a later start finds them; an entry is used only when its
// runner and its whole text match.
#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "plugins/PluginHostClient.h"

namespace velkor {

class PluginInspectionStore {
 public:
  using Outcome = Result<Json, PluginHostFailure>;

  // `folder` empty: memory only. `runner` is the runner program whose answers
  // these are.
  PluginInspectionStore(std::string folder, std::string runner, uid_t owner);

  // Notes the runner as it is now (its file's identity); answers of another
  // runner are never used. Call at the start of each pass.
  void refreshRunner();
  std::optional<Outcome> find(const std::string& script);
  // Keeps what follows from the text alone; anything else is ignored.
  void keep(const std::string& script, const Outcome& outcome);
  // Forgets every entry whose text is not one of `scripts` (after a full pass).
  void retainOnly(const std::set<std::string>& scripts);

  // The entry's file text and its reading, exposed for the fuzz target.
  static std::string encodeEntry(const std::string& runner, const std::string& script, const Outcome& outcome);
  static std::optional<Outcome> decodeEntry(std::string_view text, const std::string& runner,
                                            const std::string& script);
  static bool keepable(const Outcome& outcome);

 private:
  std::string fileName(const std::string& script) const;

  const std::string folder_;
  const std::string runnerPath_;
  const uid_t owner_;
  mutable std::mutex mutex_;
  std::string runner_;                     // the runner's identity
  std::map<std::string, Outcome> memory_;  // script text → outcome, for runner_
};

}  // namespace velkor
