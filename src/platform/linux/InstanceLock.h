#pragma once
// One running program per user and display. The first instance holds a lock
// file and serves a socket beside it; a later instance finds the lock held and
// can hand the running one a one-line request and is answered once the
// request was carried out: "ok", or "failed: " and why. Both live in an
// owner-only folder, and each side checks that the other runs as the same
// user. Requests are read side by side, so a client that connects and says
// nothing holds no one else up. The instance removes both files when it ends.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace velkor {

struct InstanceError {
  enum class Kind {
    held,          // another instance holds the lock
    unavailable,   // the folder, lock or socket could not be set up
    notAnswering,  // the running instance did not take the request
    failed,        // it took the request but could not carry it out (detail: why)
  } kind = Kind::unavailable;
  std::string detail;
};

// A wait for the running instance that lasts: `waiting` is called once when
// no answer has come within `noticeAfter`, and the wait goes on.
struct InstancePatience {
  std::chrono::milliseconds noticeAfter{1000};
  std::function<void()> waiting;
};

class InstanceLock {
 public:
  // The folder for instance files: $XDG_RUNTIME_DIR/Swivane, else
  // /tmp/Swivane-<uid>; the name says which display the instance serves
  // (":0" and ":0.0" are one display).
  static std::string defaultFolder();
  static std::string nameForDisplay(const std::string& display);
  // Requests being read at once; a further client takes the oldest one's place.
  static constexpr size_t maxPendingRequests = 32;

  // Takes the lock and listens; `held` when another instance has it.
  static Result<std::unique_ptr<InstanceLock>, InstanceError> acquire(const std::string& folder,
                                                                      const std::string& name);
  // Sends `request` (one line, no newline) to the running instance and waits
  // until it was carried out (at most 10 s: a stopped instance never answers).
  static Result<void, InstanceError> send(const std::string& folder, const std::string& name,
                                          const std::string& request, const InstancePatience& patience = {});

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Answers a request: empty when it was carried out, else why not. Any
  // thread, at most once; dropped unanswered, the client hears nothing.
  using Reply = std::function<void(const std::string& failure)>;
  // Requests from later instances arrive on a thread of the lock's own; the
  // handler hands them on (to the main loop), which replies when done.
  void serve(std::function<void(const std::string& request, Reply reply)> handler);

 private:
  InstanceLock() = default;
  void acceptLoop();

  std::string folder_;
  std::string lockPath_;
  std::string socketPath_;
  UniqueFd lock_;
  bool held_ = false;  // the lock on the file at lockPath_ is ours
  UniqueFd listener_;
  UniqueFd wake_;  // written to stop the accept loop
  UniqueFd wakeRead_;
  std::function<void(const std::string&, Reply)> handler_;
  std::thread thread_;
};

}  // namespace velkor
