#pragma once
// "BrowserFirefoxOrigin.json": the Firefox extension's origin, learned by the
// browser host and signed with the Firefox pairing key, from which the
// application forms the extension's connect page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CryptoError.h"
#include "foundation/Files.h"
#include "foundation/Result.h"

namespace velkor::FirefoxExtensionOrigin {

inline constexpr std::string_view label = "velkor-firefox-origin-v1:";
inline constexpr std::string_view fileName = "BrowserFirefoxOrigin.json";

std::optional<std::string> connectionURL(std::string_view origin);
Result<std::string, CryptoError> mac(std::string_view origin, const std::vector<uint8_t>& secret);
// The connect page of a record that passes every check (its MAC among them);
// none otherwise.
std::optional<std::string> load(const std::string& path, const std::vector<uint8_t>& secret);
// The record rules on bytes already read (also for fuzzing).
std::optional<std::string> parse(std::string_view text, const std::vector<uint8_t>& secret);

enum class SaveError { invalidFileName, writeUnknown, noMac };
Result<void, SaveError> save(std::string_view origin, const std::vector<uint8_t>& secret, const std::string& path);

}  // namespace velkor::FirefoxExtensionOrigin
