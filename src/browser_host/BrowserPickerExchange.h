#pragma once
// Picker mode: the extension's tab list, the host's own picker window, the
// activation of the chosen tab, and an alert when that did not work. Firefox
// also tells its origin here, which the host stores signed for the application.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserPickerModel.h"
#include "foundation/Json.h"

namespace velkor {

// The user-interface side, supplied by the program (Qt) or by tests.
class BrowserHostInterface {
 public:
  virtual ~BrowserHostInterface() = default;
  // Becomes a user-interface application without a Dock entry.
  virtual void becomeAccessory() = 0;
  // The chosen tab id, or none when the user cancelled.
  virtual std::optional<int64_t> pickTab(const std::vector<BrowserBridgeTab>& tabs,
                                         const std::optional<std::string>& preferredDisplayID) = 0;
  virtual void alert(const std::string& title, const std::string& text) = 0;
};

namespace BrowserPickerTexts {
inline constexpr const char* noTabsTitle = "No browser tabs available";
inline constexpr const char* noTabsText = "Open a browser tab and try again.";
inline constexpr const char* failedTitle = "Couldn\u2019t open the tab";
inline constexpr const char* failedText = "It may have closed or the connection may have changed.";
inline constexpr const char* unfocusedTitle = "The tab was selected, but its window may not be visible";
inline constexpr const char* unfocusedText = "The browser did not confirm that the window was restored and focused.";
}  // namespace BrowserPickerTexts

struct BrowserPickerExchangeIO {
  std::function<void(const Json&)> send;
  std::function<Json()> receive;
  BrowserHostInterface* interface = nullptr;
  std::optional<std::string> preferredDisplayID;
  // Where the Firefox origin record goes ("BrowserFirefoxOrigin.json").
  std::string originRecordPath;
};

// Returns normally (exit status 0) or throws HostFailure.
void runPickerExchange(const std::vector<uint8_t>& secret, bool firefox, const BrowserPickerExchangeIO& io);

}  // namespace velkor
