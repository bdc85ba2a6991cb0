#pragma once
// One exchange with the plugin runner: the request is checked and encoded,
// handed to a fresh runner process on its standard input, and the reply read
// from its standard output under a time limit. A runner past its limit is
// asked to terminate, killed after the grace period and always reaped;
// nothing of the exchange (no process, no file) outlives the call.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

namespace velkor {

struct PluginHostFailure {
  enum class Kind { script, invalidRequest, unreadable, unavailable, timeout, invalidResponse };
  Kind kind = Kind::invalidResponse;
  std::string text;  // the runner's error text (script)
  // invalidResponse: the signal that ended the runner when this exchange did
  // not send it (another process killed it); 0 otherwise.
  int signal = 0;

  static PluginHostFailure of(Kind kind) { return {kind, {}}; }
  static PluginHostFailure scriptError(std::string text) { return {Kind::script, std::move(text)}; }
  // What callers show after the file name and ": ".
  std::string message() const;
  friend bool operator==(const PluginHostFailure& a, const PluginHostFailure& b) {
    return a.kind == b.kind && (a.kind != Kind::script || a.text == b.text);
  }
};

namespace PluginHostClient {

inline constexpr double terminateGrace = 2.0;
inline constexpr std::size_t maxScriptBytes = 524'288;
inline constexpr std::size_t maxRequestBytes = 1'048'576;
inline constexpr std::size_t maxReplyBytes = 1'048'576;

// The request text for the runner; none when a check fails (invalidRequest).
Result<std::string, PluginHostFailure> encodeRequest(const std::string& mode, const std::string& script, double timeout,
                                                     const std::optional<Json>& selection);

// The runner's output after it exited with `exitStatus` (none: it ended by a
// signal) turned into the reply object or a failure.
Result<Json, PluginHostFailure> readReply(std::optional<int> exitStatus, std::string_view output);

// A runner started and waiting for its request; `unavailable` when it cannot
// start.
Result<ChildProcess, PluginHostFailure> startRunner(const std::string& executable);
// One exchange with a started runner: the request is checked and handed over,
// and the time limit counts from then. Blocks like invoke.
Result<Json, PluginHostFailure> exchange(ChildProcess& runner, const std::string& mode, const std::string& script,
                                         double timeout, const std::optional<Json>& selection = std::nullopt);

// Blocks for up to the time limit plus the grace; never on the main thread.
Result<Json, PluginHostFailure> invoke(const std::string& executable, const std::string& mode,
                                       const std::string& script, double timeout,
                                       const std::optional<Json>& selection = std::nullopt);

}  // namespace PluginHostClient
}  // namespace velkor
