#pragma once
// The record "BrowserBridge.json" that tells clients where a server listens and
// which process serves: published by a hard link of a complete, synced file (so
// it is never overwritten and never seen half-written), refused while its
// server lives, and removed only while it is still the file this object linked.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "model/ProcessIdentity.h"
#include "platform/KernelProcessInfo.h"

namespace velkor {

enum class BrowserBridgeLocatorError { invalid, unavailable, inUse };

const char* toString(BrowserBridgeLocatorError error);

struct BrowserBridgeEndpoint {
  std::string path;
  ProcessIdentity server;
  friend bool operator==(const BrowserBridgeEndpoint&, const BrowserBridgeEndpoint&) = default;
};

struct BrowserBridgeLocatorRecord {
  int64_t version = 0;
  std::string path;
  ProcessIdentity server;

  // The exact member types and widths; none when the text breaks a rule.
  static std::optional<BrowserBridgeLocatorRecord> decode(std::string_view text);
  std::string encode() const;
};

class BrowserBridgeLocator {
 public:
  static constexpr const char* filename = "BrowserBridge.json";

  static Result<std::unique_ptr<BrowserBridgeLocator>, BrowserBridgeLocatorError> open(
      const std::string& directory, const std::string& socketRoot, const std::string& expectedExecutable,
      const KernelProcessInfo& kernel);
  ~BrowserBridgeLocator();
  BrowserBridgeLocator(const BrowserBridgeLocator&) = delete;
  BrowserBridgeLocator& operator=(const BrowserBridgeLocator&) = delete;

  Result<void, BrowserBridgeLocatorError> publish(const BrowserBridgeEndpoint& endpoint);
  void removePublished();
  // Removes a readable record whose publisher no longer runs, whoever wrote
  // it; inUse while it runs. A damaged record is left (invalid).
  Result<void, BrowserBridgeLocatorError> removeDeadRecord();
  // The clients' read: the published endpoint, verified; every refusal is invalid.
  Result<BrowserBridgeEndpoint, BrowserBridgeLocatorError> read() const;

  bool validPath(const std::string& path, bool requireSocket) const;

  struct StoredRecord {
    BrowserBridgeLocatorRecord record;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // None when there is no record file.
  Result<std::optional<StoredRecord>, BrowserBridgeLocatorError> readRecord() const;

 private:
  BrowserBridgeLocator(const KernelProcessInfo& kernel) : kernel_(kernel) {}
  Result<void, BrowserBridgeLocatorError> removeStaleIfPresent();
  // Unlinks the record if it is still the regular file of the user with that identity.
  bool unlinkIfSame(dev_t device, ino_t inode);

  const KernelProcessInfo& kernel_;
  int directoryFD_ = -1;
  std::string socketRoot_;
  std::string expectedExecutable_;
  std::optional<std::pair<dev_t, ino_t>> published_;
};

}  // namespace velkor
