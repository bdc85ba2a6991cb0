#pragma once
// The description of a simulated desktop, read from JSON. The format is
// documented in docs/sim-scenario.md; every key is checked, unknown keys are
// refused so that a typo in a test fixture fails loudly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "platform/Accessibility.h"
#include "platform/LooseValue.h"
#include "platform/RunningApplication.h"
#include "platform/Theme.h"

namespace velkor {

struct SimScenarioError {
  enum class Kind { unreadable, syntax, schema } kind{};
  std::string path;     // where in the document ("windows[2].frame"); empty for the whole
  std::string message;  // what is wrong
  std::string describe() const;
};

struct SimProcessSpec {
  int32_t pid = 0;
  uint32_t uid = 501;
  std::string executable;
  uint64_t startSeconds = 0;
  uint64_t startMicroseconds = 0;
  bool exited = false;
};

struct SimAppSpec {
  int32_t pid = -1;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> executable;
  std::optional<std::string> bundlePath;
  ActivationPolicy policy = ActivationPolicy::regular;
  bool hidden = false;
  bool terminated = false;
  std::optional<double> launchDate;
  double latency = 0.001;                          // virtual seconds per request
  std::map<std::string, double> attributeLatency;  // per attribute or action name
  std::optional<uint32_t> focusedWindow;           // none: the first window that is not minimized
  std::optional<uint32_t> mainWindow;              // none: the focused window
};

struct SimWindowSpec {
  uint32_t id = 0;  // window-server number, never 0
  int32_t pid = 0;
  // "AXTitle": any JSON value; null answers noValue, a non-string is handed out
  // as it is (a title the logic must treat as unknown).
  LooseValue title = std::string();
  std::optional<std::string> serverTitle;  // kCGWindowName; default: title when a string
  Rect frame{{0, 0}, {800, 600}};          // top-left, y-down global coordinates
  bool minimized = false;
  bool fullScreen = false;
  std::string role = "AXWindow";
  LooseValue subrole = std::string("AXStandardWindow");
  std::optional<LooseValue> document;  // "AXDocument"; none answers noValue
  bool documentSupported = true;       // false answers attributeUnsupported
  std::vector<uint64_t> spaces;        // empty: on every Space
  int64_t layer = 0;
  std::optional<bool> onScreen;            // none: computed from the desktop's state
  std::optional<bool> axListed;            // none: listed while on a shown Space
  std::optional<uint32_t> axWindowNumber;  // what the element reports; none: id
  // Never takes the keyboard focus: it comes forward, the focus stays put.
  bool takesNoInput = false;
};

struct SimSpaceSpec {
  uint64_t id = 0;
  int64_t type = 0;  // 0 desktop, 4 full screen
  std::string uuid;
};

struct SimDisplaySpec {
  uint32_t id = 0;
  std::string identifier;  // "Display Identifier"
  std::string name;
  Rect bounds{{0, 0}, {1440, 900}};  // top-left, y-down
  std::optional<Rect> visibleBounds;
  double scale = 2.0;
  bool main = false;
  std::vector<SimSpaceSpec> spaces;
  uint64_t currentSpace = 0;  // 0: the first Space
};

// A scripted failure or delay of Accessibility requests.
struct SimFaultSpec {
  enum class Target { any, application, window } target = Target::any;
  enum class Operation { any, copy, set, action } operation = Operation::copy;
  int32_t pid = 0;                   // 0: any process
  std::optional<uint32_t> windowId;  // with target window: only this one
  std::string name = "*";            // attribute or action; "*" any
  std::optional<AXError> error;
  std::optional<double> latency;  // replaces the application's latency
  int count = 1;                  // how many requests it hits; -1: all
  int skip = 0;                   // matching requests let through first
};

enum class SimEventType {
  activate,
  hide,
  unhide,
  terminate,
  launch,
  reusePid,
  switchSpace,
  windowCreated,
  windowClosed,
  windowRenamed,
  windowMinimized,
  windowFocused,
  windowMoved,  // to another Space
  sleep,
  wake,
  themeChange,
  screenParameters,
  accessibilityDisplayOptions,
};

struct SimEventSpec {
  double at = 0;  // seconds after the desktop was created
  SimEventType type{};
  int32_t pid = 0;
  uint32_t windowId = 0;
  uint64_t spaceId = 0;
  LooseValue title;
  bool flag = true;  // windowMinimized: minimized or not
  std::string executable;
  Appearance appearance = Appearance::light;
  std::optional<SimAppSpec> app;
  std::optional<SimWindowSpec> window;
};

struct SimInstalledApp {
  std::string bundleId;
  std::string path;
  std::optional<std::string> name;
};

struct SimFunctions {
  bool windowList = true;
  bool windowNumber = true;
  bool managedDisplaySpaces = true;
  bool spacesForWindows = true;
  bool moveWindows = true;
  bool switchSpace = true;
};

struct SimScenario {
  uint32_t currentUid = 501;
  bool trusted = true;
  double defaultMessagingTimeout = 6.0;
  int32_t connectionId = 1;
  int32_t nextPid = 5000;
  std::optional<int32_t> frontmost;  // none: the first regular application shown
  Appearance appearance = Appearance::light;
  Point pointer{100, 100};  // top-left, y-down
  SimFunctions functions;
  std::vector<SimProcessSpec> processes;
  std::vector<SimAppSpec> applications;
  std::vector<SimWindowSpec> windows;  // front to back
  std::vector<SimDisplaySpec> displays;
  std::vector<SimFaultSpec> faults;
  std::vector<SimEventSpec> events;
  std::vector<SimInstalledApp> installed;
  std::map<std::string, std::string> realPaths;  // path -> resolved path
  // Answers handed out instead of the modelled ones, to test readers.
  std::optional<LooseValue> rawWindowList;
  std::optional<LooseValue> rawManagedDisplaySpaces;
  std::map<uint32_t, LooseValue> rawSpacesForWindows;
};

Result<SimScenario, SimScenarioError> parseSimScenario(const std::string& text);
Result<SimScenario, SimScenarioError> loadSimScenario(const std::string& path);

// JSON to a loose value: objects become dictionaries, integers int64, other
// numbers doubles.
LooseValue looseFromJson(const nlohmann::json& json);

}  // namespace velkor
