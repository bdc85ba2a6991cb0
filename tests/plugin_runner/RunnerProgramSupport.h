#pragma once
// Pipes one request into the real runner program and gives back what it did.
#include <string>

#include "foundation/ChildProcess.h"
#include "foundation/Json.h"

namespace velkor::runnertest {

struct RunnerRun {
  int status = -1;
  std::string output;
  std::string errors;
};

RunnerRun runRunner(const std::string& input);
// A request object written out.
std::string request(const std::string& mode, const std::string& script, const Json& selection = nullptr);
// A selection with all six required members.
Json selection();

}  // namespace velkor::runnertest
