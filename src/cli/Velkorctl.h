#pragma once
// The command-line face of the window commands: "list" prints every window
// the running application can name as one JSON object (the pages merged),
// "focus <window-token>" brings one forward. Output goes to standard output,
// one failure line to standard error.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace velkor::Velkorctl {

inline constexpr const char* usageHint = "Use list or focus <window-token>. See --help.";
// focus with a word that is no window token; the word, quoted, goes first.
inline constexpr const char* notATokenAfter =
    " is not a window token from this display\u2019s list. Run velkorctl list and give focus a window\u2019s "
    "\"id\".";
inline constexpr const char* cannotLocate = "Cannot locate the command-line tool.";
inline constexpr const char* keepInside = "Keep velkorctl in the same folder as Swivane.";
inline constexpr const char* cannotContact =
    "Cannot contact Velkor. Make sure it is running and its command interface is enabled.";
// No live instance has published its service for this display; the display's
// name goes between the two parts.
inline constexpr const char* notOnDisplayBefore = "Cannot contact Velkor on display ";
inline constexpr const char* notOnDisplayAfter =
    ". Make sure it is running on this display and its command interface is enabled.";
// VELKOR_SIM_RUN names a simulated run instead of the display; the name goes
// between the two parts.
inline constexpr const char* notSimulatedRunBefore = "Cannot contact the simulated run ";
inline constexpr const char* notSimulatedRunAfter = ". Make sure it is running and its command interface is enabled.";
// The value, quoted, goes first.
inline constexpr const char* badSimulatedRunAfter =
    " in VELKOR_SIM_RUN is not a simulated run\u2019s name: \u201csim-\u201d and its process number, as the run "
    "says when it starts.";
inline constexpr const char* noDisplay =
    "Cannot contact Velkor: DISPLAY is not set. Run velkorctl on the display where Velkor runs.";
inline constexpr const char* cannotVerify = "Could not verify the running Velkor process.";
inline constexpr const char* invalidList = "Received an invalid window list.";
inline constexpr const char* invalidCursor = "Received an invalid window-list cursor.";
inline constexpr const char* inconsistentList = "Received an inconsistent window list.";
inline constexpr const char* invalidResponse = "Received an invalid response.";
inline constexpr const char* cannotWrite = "Could not write the output";

inline constexpr double connectTimeout = 2.0;
inline constexpr double writeTimeout = 2.0;
inline constexpr double readTimeout = 10.0;
inline constexpr int maxCursors = 40;
inline constexpr size_t maxWindows = 10'000;

// A run's end with one line on standard error and its status.
struct Failure {
  std::string message;
  int status = 1;
};

// The request the words ask for; throws Failure (status 2) for any other form.
Json requestFor(const std::vector<std::string>& arguments);
// Follows the cursors from the first list reply and merges the pages; throws
// Failure on a reply that breaks the listing's rules. `exchange` sends one
// request and gives the reply.
Json mergeListing(const std::function<Json(const Json&)>& exchange);
// The printed form: pretty, keys sorted, a line break at the end; throws
// Failure when the object has no JSON text.
std::string printable(const Json& object);

// The folder of the service's record for `display` (a DISPLAY value) under
// the user's data folder: each display has its own instance and service.
std::string locatorDirectory(const std::string& dataHome, const std::string& display);
// The same for a simulated run, by its name (VELKOR_SIM_RUN).
std::string simulatedRunDirectory(const std::string& dataHome, const std::string& run);

// The words after the program name; the exit status (0 success, 1 failure, 2 misuse).
int run(const std::vector<std::string>& arguments);

}  // namespace velkor::Velkorctl
