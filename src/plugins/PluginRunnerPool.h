#pragma once
// Runners started ahead of their turn for one inspection pass: a runner's
// start (loading the engine's libraries, making its context) costs far more
// than inspecting a plugin, and needs nothing of the plugin, so the next few
// runners start while the current one inspects. Each still gets its own file
// only when that file's turn comes, one at a time, in order, with its own
// time limit. Runners no pass will use are stopped at once: none is left
// waiting between passes.
#include <cstddef>
#include <deque>
#include <string>

#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "plugins/PluginHostClient.h"

namespace velkor {

class PluginRunnerPool {
 public:
  PluginRunnerPool(std::string executable, std::size_t depth);
  ~PluginRunnerPool();
  PluginRunnerPool(const PluginRunnerPool&) = delete;
  PluginRunnerPool& operator=(const PluginRunnerPool&) = delete;

  // Starts runners until `wanted` (at most the depth) are waiting; stops the
  // ones beyond it.
  void keepAhead(std::size_t wanted);
  // Inspects `script` in the oldest waiting runner, or in a new one.
  Result<Json, PluginHostFailure> inspect(const std::string& script, double timeout);
  // Stops every waiting runner.
  void clear();
  std::size_t waiting() const { return waiting_.size(); }

  // As many as the machine runs side by side, up to four.
  static std::size_t defaultDepth();

 private:
  std::string executable_;
  std::size_t depth_;
  std::deque<ChildProcess> waiting_;
};

}  // namespace velkor
