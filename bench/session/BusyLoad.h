#pragma once
// Other work on the machine, made on purpose and the same every time: N
// processes that each spin on the CPU and walk a few megabytes of memory of
// their own, so the caches are stirred as by builds. Like a build started
// from another terminal they run in a login session of their own: the
// kernel shares the CPU between sessions first, and loops in the bench's
// own session would take their share from the program and its X server
// instead. They are this bench's own program started again with
// --busy-children N, and go when the load does (or with the bench, should
// it die first).
#include <optional>
#include <string>

#include "foundation/ChildProcess.h"

namespace velkor::bench {

class BusyLoad {
 public:
  // Starts `processes` busy processes (none for 0); the error names what failed.
  static Result<BusyLoad, std::string> start(int processes);
  // The work of the busy processes, `argv` being this program's: never
  // returns when it asks for them (--busy-children N), else does nothing.
  static void runIfAsked(int argc, char** argv);

  BusyLoad() = default;
  BusyLoad(BusyLoad&&) = default;
  BusyLoad& operator=(BusyLoad&&) = default;
  ~BusyLoad() { stop(); }

  // Ends every busy process and waits for them.
  void stop();
  int running() const { return leader_ ? processes_ : 0; }

 private:
  std::optional<ChildProcess> leader_;
  int processes_ = 0;
};

}  // namespace velkor::bench
