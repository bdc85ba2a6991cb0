#include "browser_host/BrowserPickerExchange.h"

#include <algorithm>

#include "bridge/FirefoxExtensionOrigin.h"
#include "browser_host/HostError.h"

namespace velkor {

void runPickerExchange(const std::vector<uint8_t>& secret, bool firefox, const BrowserPickerExchangeIO& io) {
  namespace T = BrowserPickerTexts;
  io.send({{"type", "list-tabs"}, {"id", "list"}});
  const Json reply = io.receive();
  const Json* result = json::readObject(reply, "result");
  auto token = result ? json::readString(*result, "snapshot") : std::nullopt;
  const Json* list = result ? json::readArray(*result, "tabs") : nullptr;
  auto tabs = list ? BrowserPickerModel::parse(*list) : std::nullopt;
  if (json::readString(reply, "type") != "result" || json::readString(reply, "id") != "list" || !token ||
      !validToken(*token) || !tabs) {
    hostFail(HostError::invalidMessage, "list reply");
  }
  if (firefox) {
    if (auto origin = json::readString(*result, "origin")) {
      // A record that cannot be written leaves the earlier one; the picker goes on.
      (void)FirefoxExtensionOrigin::save(*origin, secret, io.originRecordPath);
    }
  }
  io.interface->becomeAccessory();
  if (tabs->empty()) {
    io.interface->alert(T::noTabsTitle, T::noTabsText);
    return;
  }
  auto chosen = io.interface->pickTab(*tabs, io.preferredDisplayID);
  if (!chosen || std::none_of(tabs->begin(), tabs->end(), [&](const auto& tab) { return tab.id == *chosen; })) return;
  io.send({{"type", "activate-tab"}, {"id", "activate"}, {"snapshot", *token}, {"tabId", *chosen}});
  const Json answer = io.receive();
  const Json* activated = json::readObject(answer, "result");
  const bool ours = json::readString(answer, "type") == "result" && json::readString(answer, "id") == "activate" &&
                    activated &&
                    BrowserPickerModel::integer(activated->contains("id") ? &(*activated)["id"] : nullptr) == *chosen;
  if (!ours) {
    io.interface->alert(T::failedTitle, T::failedText);
    return;
  }
  if (json::readBool(*activated, "focused") != true) io.interface->alert(T::unfocusedTitle, T::unfocusedText);
}

}  // namespace velkor
