/*
 * Runs one plugin request in a helper process: the request is encoded as JSON and sent to the
 * runner, and its output is accepted only as a bounded JSON object from a clean exit. Each step
 * returns either its value or a PluginHostFailure, which callers pass on unchanged except to add a
 * signal number. A runner can be started ahead with startRunner and handed to exchange later, or
 * invoke does both in order.
 */
#include "plugins/PluginHostClient.h"

#include <chrono>
#include <cmath>

#include "foundation/ChildProcess.h"

namespace velkor {

// Only a script failure carries its own text; the other kinds map to fixed sentences.
std::string PluginHostFailure::message() const {
  switch (kind) {
    case Kind::script: return text;
    case Kind::invalidRequest: return "Plugin request is invalid or too large.";
    case Kind::unreadable: return "Plugin file could not be read.";
    case Kind::unavailable: return "Plugin helper is unavailable.";
    case Kind::timeout: return "Plugin took too long and was stopped.";
    case Kind::invalidResponse: return "Plugin helper returned an invalid response.";
  }
  return "Plugin helper returned an invalid response.";
}

namespace PluginHostClient {

namespace {
Unexpected<PluginHostFailure> failure(PluginHostFailure::Kind kind) { return fail(PluginHostFailure::of(kind)); }
}  // namespace

// Checks the cheap conditions before building any JSON; a missing selection is sent as null, so
// the member is present in every request.
Result<std::string, PluginHostFailure> encodeRequest(const std::string& mode, const std::string& script, double timeout,
                                                     const std::optional<Json>& selection) {
  using Kind = PluginHostFailure::Kind;
  if (script.size() > maxScriptBytes) return failure(Kind::invalidRequest);
  if (mode != "inspect" && mode != "run") return failure(Kind::invalidRequest);
  // Written as a negated comparison so that NaN fails too; infinity is caught by isfinite.
  // exchange later converts this value to whole milliseconds, which needs a finite number.
  if (!(timeout > 0) || !std::isfinite(timeout)) return failure(Kind::invalidRequest);
  Json request = {{"mode", mode}, {"script", script}, {"selection", selection ? *selection : Json(nullptr)}};
  std::string text;
  try {
    // dump throws on text it cannot encode, such as a script that is not valid UTF-8.
    text = request.dump();
  } catch (const Json::exception&) {
    return failure(Kind::invalidRequest);
  }
  // Checked again after encoding because escaping makes text grow: a quote or newline in the
  // script takes two bytes here.
  if (text.size() > maxRequestBytes) return failure(Kind::invalidRequest);
  return text;
}

Result<Json, PluginHostFailure> readReply(std::optional<int> exitStatus, std::string_view output) {
  using Kind = PluginHostFailure::Kind;
  // An empty status also compares unequal to 0, so a runner that did not exit normally is rejected
  // here whatever it wrote.
  if (exitStatus != 0) return failure(Kind::invalidResponse);
  if (output.size() > maxReplyBytes) return failure(Kind::invalidResponse);
  JsonLimits limits;
  limits.maxBytes = maxReplyBytes;
  limits.maxDepth = 128;
  auto parsed = json::parseStrict(output, limits);
  if (!parsed || !parsed->is_object()) return failure(Kind::invalidResponse);
  if (auto error = parsed->find("error"); error != parsed->end()) {
    // Any "error" member is a failure: a reply that says it failed is never
    // taken as a success, whatever type its text has.
    if (error->is_string()) return fail(PluginHostFailure::scriptError(error->get<std::string>()));
    return failure(Kind::invalidResponse);
  }
  // The move is explicit because returning a dereferenced result would otherwise copy the whole
  // reply.
  return std::move(*parsed);
}

Result<ChildProcess, PluginHostFailure> startRunner(const std::string& executable) {
  SpawnOptions options;
  options.argv = {executable};
  // Nothing the runner says there is read: it must not count against the reply.
  options.discardStandardError = true;
  auto child = ChildProcess::spawn(options);
  if (!child) return fail(PluginHostFailure::of(PluginHostFailure::Kind::unavailable));
  return std::move(*child);
}

Result<Json, PluginHostFailure> exchange(ChildProcess& runner, const std::string& mode, const std::string& script,
                                         double timeout, const std::optional<Json>& selection) {
  using Kind = PluginHostFailure::Kind;
  auto request = encodeRequest(mode, script, timeout, selection);
  if (!request) return fail(request.error());
  CommunicateOptions limits;
  // One byte past the limit is enough to know the reply is too long.
  limits.maxOutputBytes = maxReplyBytes;
  // Rounded up so that a tiny positive timeout does not become zero: 0.0004 seconds gives 1 ms,
  // not 0.
  limits.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(timeout * 1000)));
  limits.terminateGrace = std::chrono::milliseconds(static_cast<int64_t>(terminateGrace * 1000));
  auto outcome = runner.communicate(*request, limits);
  if (!outcome) {
    switch (outcome.error().kind) {
      case ChildErrorKind::timedOut: return failure(Kind::timeout);
      default: return failure(Kind::invalidResponse);
    }
  }
  std::optional<int> status;
  // Left empty for a runner ended by a signal, which makes readReply fail and leads to the branch
  // below.
  if (outcome->status.kind == ExitStatus::Kind::exited) status = outcome->status.code;
  auto reply = readReply(status, outcome->standardOutput);
  if (!reply && outcome->status.kind == ExitStatus::Kind::signaled) {
    // Our own stops come back as errors above: this signal came from elsewhere.
    PluginHostFailure killed = reply.error();
    // The kind stays invalidResponse; the signal number is added so that callers can tell a killed
    // runner from a bad reply.
    killed.signal = outcome->status.code;
    return fail(std::move(killed));
  }
  return reply;
}

Result<Json, PluginHostFailure> invoke(const std::string& executable, const std::string& mode,
                                       const std::string& script, double timeout,
                                       const std::optional<Json>& selection) {
  // A request that fails its checks starts no runner.
  if (auto request = encodeRequest(mode, script, timeout, selection); !request) return fail(request.error());
  auto runner = startRunner(executable);
  if (!runner) return fail(runner.error());
  return exchange(*runner, mode, script, timeout, selection);
}

}  // namespace PluginHostClient
}  // namespace velkor
