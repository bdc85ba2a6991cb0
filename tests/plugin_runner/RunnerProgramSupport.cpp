/*
 * Runs the plugin runner as a child process, pipes it one request and collects its status and both
 * output streams, and builds the JSON for such requests. A failure to start or to finish is
 * recorded as a test failure and gives a default result with status -1.
 */
#include "RunnerProgramSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velkor::runnertest {

RunnerRun runRunner(const std::string& input) {
  SpawnOptions options;
  options.argv = {VELKOR_PLUGIN_HOST};
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << "the runner did not start";
    return {};
  }
  CommunicateOptions limits;
  limits.timeout = std::chrono::seconds(20);
  auto out = child->communicate(input, limits);
  if (!out) {
    ADD_FAILURE() << "the runner failed: " << toString(out.error().kind);
    return {};
  }
  RunnerRun run;
  // Any end other than a normal exit is moved up by 128, as shells do for signals: a code of 9
  // gives 137, which cannot be mistaken for the runner's own 0, 1 or 2.
  run.status = out->status.kind == ExitStatus::Kind::exited ? out->status.code : 128 + out->status.code;
  run.output = out->standardOutput;
  run.errors = out->standardError;
  return run;
}

std::string request(const std::string& mode, const std::string& script, const Json& selection) {
  Json object = {{"mode", mode}, {"script", script}};
  // A null selection leaves the member out altogether instead of writing it as null.
  if (!selection.is_null()) object["selection"] = selection;
  return object.dump();
}

Json selection() {
  return {{"appName", "Notes"},    {"bundleIdentifier", "org.example.notes"},
          {"windowTitle", "Plan"}, {"isMinimized", false},
          {"isHidden", false},     {"hasWindow", true}};
}

}  // namespace velkor::runnertest
