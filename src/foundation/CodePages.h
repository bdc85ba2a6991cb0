#pragma once
// The process's executable pages mapped from files (its own program and the
// libraries it loaded) and their share of its resident memory. Start-up runs
// a great deal of code only once (the toolkit's set-up, fonts, configuration,
// plugins); letting go of those pages leaves them in the system's file cache,
// and whatever runs again faults its pages back in from there.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace velkor {

struct CodePagesError {
  std::string object;  // the program or library whose pages could not be let go
  int error = 0;       // errno
  std::string describe() const;
};

class CodePages {
 public:
  struct Released {
    size_t objects = 0;  // loaded objects whose code was let go
    size_t bytes = 0;    // the size of their code (resident or not)
  };
  // Unmaps the resident pages of every loaded object's read-only executable
  // segments from this process (they stay in the file cache). Objects with
  // relocations in their code and the kernel's own vDSO are left alone, and
  // so is everything while a debugger is attached: its breakpoints are
  // written into private copies of those pages, which this would drop.
  // Holds the loader's lock meanwhile, so no object is unloaded under it.
  // Any thread. The first failure is returned after the other objects were
  // done.
  static Result<Released, CodePagesError> release();

  // The tracer's process id in the text of /proc/<pid>/status: 0 when none,
  // nothing when the line is missing or malformed.
  static std::optional<pid_t> tracerIn(std::string_view status);
};

}  // namespace velkor
