/*
 * Feeds a script source to the given tool and reduces the outcome to one result value. Arguments
 * are checked before the tool, so a bad source or limit is invalid even where no tool exists.
 */
#include "plugins/PluginAppleScript.h"

#include <cmath>

#include "foundation/ChildProcess.h"
#include "plugins/PluginActions.h"

namespace velkor::PluginAppleScript {

bool valid(const std::string& source) { return PluginActions::validAppleScriptSource(source); }

PluginAppleScriptResult run(const std::string& source, double timeout, const std::optional<std::string>& tool) {
  // Written as !(timeout > 0) so that NaN is refused too. Infinity must not reach the integer
  // conversion below.
  if (!valid(source) || !(timeout > 0) || !std::isfinite(timeout)) return PluginAppleScriptResult::invalid;
  if (!tool || tool->empty()) return PluginAppleScriptResult::unavailable;
  SpawnOptions options;
  options.argv = {*tool, "-"};
  auto child = ChildProcess::spawn(options);
  if (!child) return PluginAppleScriptResult::unavailable;
  CommunicateOptions limits;
  // Rounding up keeps a tiny positive limit from becoming zero: 0.0004 seconds gives 1
  // millisecond.
  limits.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(timeout * 1000)));
  limits.terminateGrace = std::chrono::milliseconds(static_cast<int64_t>(terminateGrace * 1000));
  limits.maxOutputBytes = 1 << 20;
  // The source goes in through a pipe, so no request file is left behind.
  auto output = child->communicate(source, limits);
  if (output) return output->status.success() ? PluginAppleScriptResult::success : PluginAppleScriptResult::failed;
  if (output.error().kind == ChildErrorKind::timedOut) return PluginAppleScriptResult::timedOut;
  return PluginAppleScriptResult::failed;
}

}  // namespace velkor::PluginAppleScript
