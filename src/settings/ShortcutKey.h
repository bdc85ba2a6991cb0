#pragma once
// Names of trigger keys as profile definitions spell them.
#include <cstdint>
#include <map>
#include <string>

namespace velkor::ShortcutKey {

// 74 lowercase key names to virtual key codes; built once, safe on concurrent first use.
const std::map<std::string, int64_t>& codes();

}  // namespace velkor::ShortcutKey
