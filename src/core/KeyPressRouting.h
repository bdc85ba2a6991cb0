#pragma once
// Which held keys the switcher consumed at their first key-down. A key's fate
// is fixed at that press: a consumed key keeps its repeats and release away
// from the application, a passed key is never half-swallowed.
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "platform/InputEventSource.h"

namespace velkor {

class KeyPressRouting {
 public:
  // Handles one event of the controller; true when it consumed the event.
  using Handler = std::function<bool(InputEventType, const InputEvent&)>;

  // Key codes outside this range are passed untouched.
  static constexpr int64_t maximumKeyCode = 65535;

  // Routes one key-down or key-up; other types are not routed here.
  InputDisposition route(const InputEvent& event, const Handler& handle);

  // A tap outage: every consumed, still-held key stops reaching the handler,
  // while its repeats and release stay swallowed.
  void interrupt();

  const std::map<int64_t, bool>& presses() const { return presses_; }
  const std::set<int64_t>& interrupted() const { return interrupted_; }

 private:
  std::map<int64_t, bool> presses_;
  std::set<int64_t> interrupted_;
};

}  // namespace velkor
