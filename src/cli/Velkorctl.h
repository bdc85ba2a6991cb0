#pragma once
// The command-line face of the window commands: "list" prints every window
// the running application can name as one JSON object (the pages merged),
// "focus <window-token>" brings one forward. Output goes to standard output,
// one failure line to standard error.
#include <string>
#include <vector>

namespace velkor::Velkorctl {

inline constexpr const char* usageHint = "Use list or focus <window-token>. See --help.";
inline constexpr const char* cannotLocate = "Cannot locate the command-line tool.";
inline constexpr const char* keepInside = "Keep velkorctl inside Velkor.app/Contents/MacOS.";
inline constexpr const char* cannotContact =
    "Cannot contact Velkor. Make sure it is running and its command interface is enabled.";
inline constexpr const char* cannotVerify = "Could not verify the running Velkor process.";
inline constexpr const char* invalidList = "Received an invalid window list.";
inline constexpr const char* invalidCursor = "Received an invalid window-list cursor.";
inline constexpr const char* inconsistentList = "Received an inconsistent window list.";
inline constexpr const char* invalidResponse = "Received an invalid response.";

inline constexpr double connectTimeout = 2.0;
inline constexpr double writeTimeout = 2.0;
inline constexpr double readTimeout = 10.0;
inline constexpr int maxCursors = 40;
inline constexpr size_t maxWindows = 10'000;

// The words after the program name; the exit status (0 success, 1 failure, 2 misuse).
int run(const std::vector<std::string>& arguments);

}  // namespace velkor::Velkorctl
