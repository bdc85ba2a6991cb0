#pragma once
// The identity of a previewed window: the key of the live thumbnails, of the
// remembered previews and of the large preview.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/ProcessIdentity.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/WindowCapture.h"

namespace velkor {

struct PreviewIdentity {
  int32_t pid = 0;
  AXElementRef window;
  std::optional<uint32_t> coldID;
  std::optional<ProcessIdentity> process;

  static PreviewIdentity of(const WindowItem& row);

  // With a window element on either side, the elements decide and the
  // other-Space number plays no part.
  friend bool operator==(const PreviewIdentity& a, const PreviewIdentity& b);
};

struct PreviewIdentityHash {
  size_t operator()(const PreviewIdentity& identity) const;
};

// Images are shared read-only between the store, the panel and the workers.
using PreviewImage = std::shared_ptr<const CapturedImage>;

}  // namespace velkor
