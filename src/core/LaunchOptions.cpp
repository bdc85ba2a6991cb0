/*
 * Turns the argument list into flags and formats a single Accessibility read as text. The flags
 * are gathered in a first pass and the probe's process number in a second, so "--probe-pid=" may
 * stand before or after "--diagnostics".
 */
#include "core/LaunchOptions.h"

#include <charconv>

namespace velkor {

namespace {

// A decimal 32-bit signed number with an optional leading sign and nothing else.
std::optional<int32_t> parseInt32(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long number is turned away before the 64-bit value can
    // overflow. 2147483648 itself passes because it is valid with a minus sign; without one, the
    // range check below rejects it.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (const auto& a : arguments) {
    if (a == "--settings") options.settings = true;
    if (a == "--show-switcher") options.showSwitcher = true;
    if (a == "--diagnostics") options.diagnostics = true;
  }
  if (!options.diagnostics) return options;
  static const std::string prefix = "--probe-pid=";
  for (const auto& a : arguments) {
    if (a.rfind(prefix, 0) != 0) continue;
    auto pid = parseInt32(a.substr(prefix.size()));
    if (pid && *pid >= 1) options.probePID = pid;
    // An unusable first number also ends the search: "--probe-pid=0 --probe-pid=5" leaves probePID
    // empty.
    break;  // only the first one counts
  }
  return options;
}

std::string accessibilityProbeLine(Accessibility& accessibility, int32_t pid) {
  AXElementRef element = accessibility.applicationElement(pid);
  // These values stand when there is no element. Status 0 with windows=-1 means the read worked
  // but its value was no array.
  int32_t status = code(AXError::failure);
  int windows = -1;
  if (element) {
    element->setMessagingTimeout(0.3f);
    auto value = element->copyAttribute(ax::windows);
    if (value) {
      status = 0;
      if (auto* list = value.value().array()) windows = static_cast<int>(list->size());
    } else {
      status = code(value.error());
    }
  }
  return "Velkor probe: pid=" + std::to_string(pid) + " status=" + std::to_string(status) +
         " windows=" + std::to_string(windows) + "\n";
}

}  // namespace velkor
