#pragma once
// Ends the program through its own quit path when the session ends it
// (SIGTERM, SIGHUP) or the user presses Ctrl-C (SIGINT): the signals'
// pipe is watched by the main loop, which then runs `quit` once.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velkor {

class TerminationSignals;

class TerminationWatch {
 public:
  // Main thread, with the loop's application object made. Null (with a line
  // on standard error) when the signals cannot be caught: the program then
  // runs without, as before.
  static std::unique_ptr<TerminationWatch> install(std::function<void()> quit);
  // The same over signals caught since `TerminationSignals::install`: one that
  // came while the program was starting ends it as soon as its loop runs.
  static std::unique_ptr<TerminationWatch> install(std::unique_ptr<TerminationSignals> caught,
                                                   std::function<void()> quit);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  TerminationWatch() = default;
  std::unique_ptr<TerminationSignals> signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> quit_;
  bool quitting_ = false;
};

}  // namespace velkor
