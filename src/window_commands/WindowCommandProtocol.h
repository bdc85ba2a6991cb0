#pragma once
// The conversation between velkorctl and the application on the
// window-command socket: one request frame, at most one reply frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace velkor {

namespace WindowCommandTexts {
inline constexpr const char* invalidCommand = "Invalid command.";
inline constexpr const char* accessibilityRequired = "Accessibility access is required in Velkor settings.";
inline constexpr const char* disabled = "Command-line control is disabled.";
inline constexpr const char* filtersChanged = "Window filters changed; run list again.";
inline constexpr const char* cannotPrepare = "Could not prepare the window list.";
inline constexpr const char* listExpired = "The window list expired or its filters changed. Run list again.";
inline constexpr const char* tokenExpired = "The window token expired or the switcher is busy. Run list again.";
inline constexpr const char* windowChanged = "The window changed or could not be verified. Run list again.";
inline constexpr const char* desktopUnreachable = "Could not open the selected window's desktop.";
inline constexpr const char* notConfirmed = "Could not confirm that the selected window came forward.";
inline constexpr const char* dialogBlocks = "The application's open dialog blocks this window.";
inline constexpr const char* cancelled = "The focus request was cancelled.";
// Every slot of the service is taken by other requests.
inline constexpr const char* busy = "Velkor is busy with other command-line requests. Try again in a moment.";
}  // namespace WindowCommandTexts

struct WindowCommandList {
  friend bool operator==(const WindowCommandList&, const WindowCommandList&) = default;
};
struct WindowCommandListPage {
  Uuid cursor;
  friend bool operator==(const WindowCommandListPage&, const WindowCommandListPage&) = default;
};
struct WindowCommandFocus {
  Uuid token;
  friend bool operator==(const WindowCommandFocus&, const WindowCommandFocus&) = default;
};

// Cases in the order listPage, focus, list.
using WindowCommandRequest = std::variant<WindowCommandListPage, WindowCommandFocus, WindowCommandList>;

struct WindowCommandWindowEntry {
  Uuid token;
  std::optional<std::string> app;
  std::optional<std::string> bundleIdentifier;
  int32_t processIdentifier = 0;
  std::optional<uint32_t> windowIdentifier;
  std::string title;
  std::optional<bool> minimized;
  bool hidden = false;
  bool otherDesktop = false;
};

struct WindowCommandListReply {
  std::vector<WindowCommandWindowEntry> windows;
  int64_t unavailable = 0;
  bool truncated = false;
  std::optional<Uuid> nextCursor;
};

namespace WindowCommandProtocol {

inline constexpr size_t maxRequest = 16'384;
inline constexpr size_t maxReply = 1'048'576;
inline constexpr size_t pageSize = 256;

std::optional<WindowCommandRequest> parse(const Json& object);
Json encode(const WindowCommandWindowEntry& entry);
Json encode(const WindowCommandListReply& reply);
Json focusedReply();
Json errorReply(std::string_view text);
// The first n Unicode scalars (not bytes, not grapheme clusters).
std::string firstScalars(std::string_view text, size_t n);

}  // namespace WindowCommandProtocol
}  // namespace velkor
