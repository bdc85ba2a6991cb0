#include "bridge/BrowserFamily.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/Text.h"

namespace velkor::BrowserFamilies {

std::optional<BrowserFamily> forBundle(std::string_view bundleID) {
  const std::string id = Text::asciiLowercase(bundleID);
  static constexpr std::array<std::string_view, 2> safari = {"com.apple.safari", "com.apple.safaritechnologypreview"};
  static constexpr std::array<std::string_view, 13> chromium = {
      "com.google.chrome",         "com.google.chrome.beta",       "com.google.chrome.dev",
      "com.google.chrome.canary",  "com.microsoft.edgemac",        "com.microsoft.edgemac.beta",
      "com.microsoft.edgemac.dev", "com.microsoft.edgemac.canary", "com.brave.browser",
      "com.brave.browser.beta",    "com.brave.browser.nightly",    "org.chromium.chromium",
      "com.vivaldi.vivaldi"};
  static constexpr std::array<std::string_view, 3> firefox = {
      "org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly"};
  auto in = [&id](const auto& list) { return std::find(list.begin(), list.end(), id) != list.end(); };
  if (in(safari)) return BrowserFamily::safari;
  if (in(chromium)) return BrowserFamily::chromium;
  if (in(firefox)) return BrowserFamily::firefox;
  return std::nullopt;
}

}  // namespace velkor::BrowserFamilies
