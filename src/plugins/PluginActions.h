#pragma once
// The action records of a plugin run, checked one by one before any reaches
// its handler: the runner checks little and the application trusts none of
// it. Pure functions of their arguments.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "foundation/WebAddress.h"

namespace velkor {

using PluginActionRecord = std::map<std::string, std::string>;

namespace PluginActions {

inline constexpr std::size_t maxRecords = 64;

struct Handlers {
  std::function<bool()> selectionIsCurrent;
  std::function<void(const WebAddress&, const std::string& bundle)> openURL;
  std::function<void()> browserTabs;
  std::function<void(const std::string& action)> windowAction;
  std::function<void(const std::string& source)> runAppleScript;
  std::function<void(const std::string& title, const std::string& address, const std::string& parameter,
                     const std::string& bundle)>
      promptURL;
};

// The "actions" member of a run reply: a list of objects whose values are all
// strings. None when the reply is empty or not an object, the member is
// missing or of another type, or any record or value is of another type: the
// whole reply is refused then.
std::optional<std::vector<PluginActionRecord>> actionRecords(const Json& reply);

// The twelve window-action names, lower case.
const std::vector<std::string>& windowActionNames();
// Not blank, at most 4,096 bytes in UTF-8, no NUL character.
bool validAppleScriptSource(const std::string& source);

// Calls the handler of every valid record among the first 64; true when a
// "browserTabs" or "windowAction" record was skipped because the selection
// was no longer current.
bool dispatch(const std::vector<PluginActionRecord>& records, const Handlers& handlers);

// The address with its `parameter` query item replaced by `input`; none when
// a rule fails.
std::optional<WebAddress> promptDestination(const std::string& address, const std::string& parameter,
                                            const std::string& input);

}  // namespace PluginActions
}  // namespace velkor
