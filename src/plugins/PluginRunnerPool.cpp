#include "plugins/PluginRunnerPool.h"

#include <algorithm>
#include <thread>

namespace velkor {

PluginRunnerPool::PluginRunnerPool(std::string executable, std::size_t depth)
    : executable_(std::move(executable)), depth_(depth) {}

PluginRunnerPool::~PluginRunnerPool() { clear(); }

std::size_t PluginRunnerPool::defaultDepth() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 0, 0, 4);
}

void PluginRunnerPool::keepAhead(std::size_t wanted) {
  wanted = std::min(wanted, depth_);
  while (waiting_.size() > wanted) {
    (void)waiting_.back().kill();
    waiting_.pop_back();
  }
  while (waiting_.size() < wanted) {
    auto runner = PluginHostClient::startRunner(executable_);
    if (!runner) return;  // the turn itself reports why
    waiting_.push_back(std::move(*runner));
  }
}

Result<Json, PluginHostFailure> PluginRunnerPool::inspect(const std::string& script, double timeout) {
  // A request that fails its checks uses no runner.
  if (auto request = PluginHostClient::encodeRequest("inspect", script, timeout, std::nullopt); !request)
    return fail(request.error());
  while (!waiting_.empty()) {
    ChildProcess runner = std::move(waiting_.front());
    waiting_.pop_front();
    // One that ended while it waited (killed by someone) is no use.
    if (runner.tryWait()) continue;
    return PluginHostClient::exchange(runner, "inspect", script, timeout);
  }
  return PluginHostClient::invoke(executable_, "inspect", script, timeout);
}

void PluginRunnerPool::clear() {
  for (auto& runner : waiting_) (void)runner.kill();
  waiting_.clear();
}

}  // namespace velkor
