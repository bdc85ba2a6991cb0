#pragma once
// The record that tells a process apart from a later process with the same
// number: equal only when all five fields are equal. The start time is what
// separates a process from one that reuses its number.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/ExecutablePath.h"

namespace velkor {

struct ProcessIdentity {
  int32_t pid = 0;
  uint32_t uid = 0;           // effective user id
  ExecutablePath executable;  // as the kernel reports it, not made canonical
  uint64_t startSeconds = 0;
  uint64_t startMicroseconds = 0;

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The process number to talk to for a running application and, when it could
// be read, that process's identity.
struct ResolvedApplicationProcess {
  int32_t pid = 0;
  std::optional<ProcessIdentity> identity;

  friend bool operator==(const ResolvedApplicationProcess&, const ResolvedApplicationProcess&) = default;
};

// Feeds the fields in declaration order.
size_t hashValue(const ProcessIdentity& identity);

}  // namespace velkor

template <>
struct std::hash<velkor::ProcessIdentity> {
  size_t operator()(const velkor::ProcessIdentity& identity) const { return velkor::hashValue(identity); }
};
