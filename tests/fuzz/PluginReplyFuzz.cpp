// The application's reading of a runner reply: the reply itself, the feature
// definition and shortcut it declares, and the action records of a run with
// the addresses they carry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/PluginActions.h"
#include "plugins/PluginHostClient.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(PluginReply) {
  using namespace velkor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reply = PluginHostClient::readReply(0, text);
  if (!reply) return 0;
  (void)json::readString(*reply, "shortcut");
  if (const Json* feature = json::readObject(*reply, "feature")) (void)json::readString(*feature, "id");
  // The records exactly as a run reads them: all of them, or the whole reply refused.
  auto read = PluginActions::actionRecords(*reply);
  if (!read) return 0;
  const std::vector<PluginActionRecord>& records = *read;
  PluginActions::Handlers handlers;
  handlers.selectionIsCurrent = [] { return true; };
  handlers.openURL = [](const WebAddress& address, const std::string&) {
    // What was accepted writes out as it was read, and reads back the same.
    auto again = WebAddress::parse(address.text());
    if (!again || again->text() != address.text() || !again->isWebAddress()) __builtin_trap();
  };
  handlers.promptURL = [](const std::string&, const std::string& url, const std::string& parameter,
                          const std::string&) {
    if (!PluginActions::promptDestination(url, parameter, "typed text & more")) __builtin_trap();
  };
  PluginActions::dispatch(records, handlers);
  return 0;
}
