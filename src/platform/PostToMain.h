#pragma once
// How a platform backend hands a callback to the main thread. The application
// passes its main loop's post; tests may pass one that runs the work at once.
#include <functional>

namespace velkor {

using PostToMain = std::function<void(std::function<void()>)>;

// Runs the work on the calling thread; for callers that already are the main
// thread (tests driving a simulated desktop from their own thread).
inline PostToMain postInline() {
  return [](std::function<void()> work) { work(); };
}

}  // namespace velkor
