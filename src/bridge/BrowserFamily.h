#pragma once
// The browser families the bridge knows, by bundle identifier.
#include <optional>
#include <string_view>

namespace velkor {

enum class BrowserFamily { safari, chromium, firefox };

namespace BrowserFamilies {
// Lower-cased comparison with the known browsers and their release channels.
std::optional<BrowserFamily> forBundle(std::string_view bundleID);
}  // namespace BrowserFamilies

}  // namespace velkor
