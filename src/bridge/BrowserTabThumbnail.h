#pragma once
// A tab thumbnail as the extension sends it: a JPEG data URL, checked by size
// before decoding and decoded in full before it counts as an image.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct BrowserTabImage {
  int width = 0;
  int height = 0;
  std::string jpeg;  // the verified JPEG bytes
  friend bool operator==(const BrowserTabImage&, const BrowserTabImage&) = default;
};

struct BrowserCapturedPreview {
  enum class Source { live, recent };
  BrowserTabImage image;
  Source source = Source::live;
  int64_t ageMilliseconds = 0;
};

namespace BrowserTabThumbnail {
std::optional<BrowserTabImage> decode(std::string_view dataURL);
}  // namespace BrowserTabThumbnail

}  // namespace velkor
