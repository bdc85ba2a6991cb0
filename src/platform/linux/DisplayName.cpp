#include "platform/linux/DisplayName.h"

#include <cctype>
#include <cstdlib>

namespace velkor::DisplayName {

std::string normalized(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  // The screen after the display number is a part of the same display.
  if (auto dot = number.find('.'); dot != std::string_view::npos) number = number.substr(0, dot);
  if (host == "unix") host = {};
  return std::string(host) + ":" + std::string(number);
}

std::string fileSafe(std::string_view display) {
  const std::string name = normalized(display);
  if (name.empty()) return "none";
  std::string safe;
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return safe.substr(0, 64);
}

std::string folderName(std::string_view display) { return "display-" + fileSafe(display); }

std::string current() {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

}  // namespace velkor::DisplayName
