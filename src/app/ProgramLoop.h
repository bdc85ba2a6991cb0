#pragma once

#include <memory>
#include <string>

#include "foundation/MainLoop.h"

namespace velkor {

// The loop the program runs on: Qt's, whose panels are windows of the X
// display, or off-screen ones on the simulated desktop.
class ProgramLoop {
 public:
  virtual ~ProgramLoop() = default;
  virtual MainLoop& mainLoop() = 0;
  // Runs until quit() (for good in the program).
  virtual void run() = 0;
  virtual void quit() = 0;
};

std::unique_ptr<ProgramLoop> makeProgramLoop(bool onXDisplay, const std::string& program);

}  // namespace velkor
