#pragma once
// The signals that end a program when the session ends or the user presses
// Ctrl-C (SIGTERM, SIGHUP, SIGINT), turned into bytes on a pipe that the main
// loop watches, so that ending runs the program's own quit path instead of
// leaving its sockets and records behind. The handler only writes one byte;
// it also puts the signal's default action back, so a second one of the same
// kind ends the program at once should quitting hang. A signal that was
// ignored when the program started (nohup) stays ignored.
#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace velkor {

class TerminationSignals {
 public:
  static constexpr std::array<int, 3> handled = {SIGTERM, SIGINT, SIGHUP};

  // One at a time per process; the error is a line for the user.
  static Result<std::unique_ptr<TerminationSignals>, std::string> install();
  // The earlier dispositions come back.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Readable once a signal arrived.
  int descriptor() const { return read_.get(); }
  // The signals that arrived since the last call, in order.
  std::vector<int> take();

 private:
  TerminationSignals() = default;
  UniqueFd read_;
  UniqueFd write_;
  std::array<struct sigaction, handled.size()> previous_{};
  bool installed_ = false;
};

}  // namespace velkor
