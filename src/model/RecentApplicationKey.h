#pragma once
// The key of the application-recency list: the process number when the
// workspace reports one, else the bundle identifier and the standardized
// executable path.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/RunningApplication.h"

namespace velkor {

class RecentApplicationKey {
 public:
  struct Process {
    int32_t pid = 0;
    friend bool operator==(const Process&, const Process&) = default;
  };
  struct Application {
    std::string bundle;      // may be empty, never together with executable
    std::string executable;  // standardized path
    friend bool operator==(const Application&, const Application&) = default;
  };
  using Case = std::variant<Process, Application>;  // case numbers 0 and 1

  static RecentApplicationKey process(int32_t pid) { return RecentApplicationKey(Process{pid}); }
  static RecentApplicationKey application(std::string bundle, std::string executable) {
    return RecentApplicationKey(Application{std::move(bundle), std::move(executable)});
  }

  // A number of at least 1 gives `process` whatever the rest; otherwise missing
  // strings count as empty, both empty give none, else `application`.
  static std::optional<RecentApplicationKey> make(int32_t pid, const std::optional<std::string>& bundle,
                                                  const std::optional<std::string>& executable);
  // From the application's number, bundle identifier and executable path with
  // its dot segments removed.
  static std::optional<RecentApplicationKey> make(const RunningApplication& app);

  const Case& value() const { return value_; }
  // The process number of a `process` key; none for `application`.
  std::optional<int32_t> pid() const;

  friend bool operator==(const RecentApplicationKey&, const RecentApplicationKey&) = default;

 private:
  explicit RecentApplicationKey(Case value) : value_(std::move(value)) {}
  Case value_;
};

// Feeds the case number, then the process number or the bundle and executable.
size_t hashValue(const RecentApplicationKey& key);

}  // namespace velkor

template <>
struct std::hash<velkor::RecentApplicationKey> {
  size_t operator()(const velkor::RecentApplicationKey& key) const { return velkor::hashValue(key); }
};
