#pragma once
// Sleep and wake from logind: its PrepareForSleep(true) signal before the
// machine sleeps and PrepareForSleep(false) after it woke, on the system bus,
// accepted only from the bus name org.freedesktop.login1 (which the bus lets
// only logind own). Delivered on the thread that runs Qt's event loop: the
// main thread of the program.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/SleepWakeSource.h"

namespace velkor {

class LogindSleepWakeSource final : public SleepWakeSource {
 public:
  // The system bus, or the bus at `busAddress`.
  explicit LogindSleepWakeSource(std::optional<std::string> busAddress = std::nullopt);
  ~LogindSleepWakeSource() override;
  LogindSleepWakeSource(const LogindSleepWakeSource&) = delete;
  LogindSleepWakeSource& operator=(const LogindSleepWakeSource&) = delete;

  bool start(std::function<void(bool sleeping)> handler) override;
  void stop() override;
  // Why start() returned false, in a few words for the user.
  const std::string& problem() const { return problem_; }
  // start() failed because there is no bus at all (no logind to follow either).
  bool busAbsent() const { return busAbsent_; }

  struct Receiver;

 private:
  std::optional<std::string> busAddress_;
  std::string connectionName_;
  std::unique_ptr<Receiver> receiver_;
  std::string problem_;
  bool busAbsent_ = false;
};

}  // namespace velkor
