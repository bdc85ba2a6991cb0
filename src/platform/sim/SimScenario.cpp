/*
 * Turns scenario JSON into a SimScenario, or into an error that names the place at fault. Text
 * goes through a strict parse with limits, then parseRoot walks the tree with one ObjectReader per
 * object, which tracks the keys asked for so that leftovers can be refused. Values whose shape is
 * free are kept as LooseValue. A broken rule throws SchemaFailure from any depth, and
 * parseSimScenario turns it into a result. Each reader must be finished after its last read, and
 * checks across sections wait until those sections are parsed.
 */
#include "platform/sim/SimScenario.h"

#include <cassert>
#include <charconv>
#include <exception>
#include <limits>
#include <set>

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace velkor {

// A schema error reads like "schema error at windows[0].id: must not be 0"; with an empty path the
// "at" part is dropped.
std::string SimScenarioError::describe() const {
  const char* kindName = kind == Kind::unreadable ? "unreadable" : kind == Kind::syntax ? "syntax" : "schema";
  return std::string(kindName) + " error" + (path.empty() ? "" : " at " + path) + ": " + message;
}

// Converts a JSON tree by recursion, so its depth follows the nesting of the input, which
// parseSimScenario limits before calling. Integers and floats stay apart: 1 becomes an int64_t and
// 1.0 a double.
LooseValue looseFromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return LooseValue();
    case Json::value_t::boolean: return LooseValue(j.get<bool>());
    case Json::value_t::number_integer: return LooseValue(j.get<int64_t>());
    // The largest unsigned value, 2^64 - 1, is stored as -1.
    case Json::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();
      // Above int64's range the bit pattern is kept, as an unsigned read gives it back.
      return LooseValue(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float: return LooseValue(j.get<double>());
    case Json::value_t::string: return LooseValue(j.get<std::string>());
    case Json::value_t::array: {
      LooseArray a;
      for (const auto& item : j) a.push_back(looseFromJson(item));
      return LooseValue(std::move(a));
    }
    case Json::value_t::object: {
      LooseDictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), looseFromJson(it.value()));
      return LooseValue(std::move(d));
    }
    case Json::value_t::binary: {
      const auto& b = j.get_binary();
      return LooseValue(LooseData(b.begin(), b.end()));
    }
    case Json::value_t::discarded: break;
  }
  return LooseValue();
}

namespace {

// Carries a schema error up through the nested parse functions. It is caught in parseSimScenario,
// so the functions here that can throw it must be called from inside that try block.
struct SchemaFailure {
  std::string path;
  std::string message;
};

[[noreturn]] void failAt(const std::string& path, const std::string& message) { throw SchemaFailure{path, message}; }

// One JSON object being read: every key must be consumed, so unknown keys fail.
class ObjectReader {
 public:
  // Keeps a reference to the JSON, not a copy, so the value must outlive the reader. The type is
  // checked at once because the key lookups and loops that follow need an object.
  ObjectReader(const Json& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j_.is_object()) failAt(path_, "expected an object");
  }
  // The unknown-key check is an explicit call, never the destructor: a destructor that throws
  // while a function's result is already built leaks that result on some compilers.
  ~ObjectReader() { assert(finished_ || std::uncaught_exceptions()); }

  // Call this after the last read, since it compares the object's keys with those asked for so
  // far. With {"pid": 1, "pdi": 2} and only "pid" read, it fails at "pdi", so a misspelt optional
  // key cannot pass as an absent one.
  void finish() {
    finished_ = true;
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (!used_.count(it.key())) failAt(sub(it.key()), "unknown key");
  }

  // Builds the path shown in errors: "id" under "displays[0]" gives "displays[0].id", and at the
  // root, where the path is empty, just "id".
  std::string sub(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
  // Marks the key as known even when it is absent. Null is returned only for an absent key; a key
  // whose value is JSON null gives a pointer to that value, so the typed readers below refuse it
  // instead of using their fallback.
  const Json* get(const std::string& key) {
    used_.insert(key);
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  const Json& require(const std::string& key) {
    auto v = get(key);
    if (!v) failAt(sub(key), "missing");
    return *v;
  }

  // Absence gives an empty result, but a present value of the wrong type or range throws. The
  // fallback form therefore covers absence only and never hides a bad value.
  template <typename Int>
  std::optional<Int> integer(const std::string& key) {
    auto v = get(key);
    if (!v) return std::nullopt;
    return toInteger<Int>(*v, sub(key));
  }
  template <typename Int>
  Int integer(const std::string& key, Int fallback) {
    return integer<Int>(key).value_or(fallback);
  }
  template <typename Int>
  Int requireInteger(const std::string& key) {
    return toInteger<Int>(require(key), sub(key));
  }

  // Integers are accepted as well, so 2 reads as 2.0.
  std::optional<double> number(const std::string& key) {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) failAt(sub(key), "expected a number");
    return v->get<double>();
  }
  double number(const std::string& key, double fallback) { return number(key).value_or(fallback); }

  std::optional<bool> boolean(const std::string& key) {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) failAt(sub(key), "expected true or false");
    return v->get<bool>();
  }
  bool boolean(const std::string& key, bool fallback) { return boolean(key).value_or(fallback); }

  std::optional<std::string> string(const std::string& key) {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) failAt(sub(key), "expected a string");
    return v->get<std::string>();
  }
  std::string string(const std::string& key, std::string fallback) { return string(key).value_or(std::move(fallback)); }
  // Asks for presence only: an empty string is accepted, and callers that need text check for it
  // themselves, as parseDisplay does.
  std::string requireString(const std::string& key) {
    auto s = string(key);
    if (!s) failAt(sub(key), "missing");
    return *s;
  }

  // Takes exactly four numbers, origin first: [10, 20, 300, 200] is a rectangle at (10, 20), 300
  // wide and 200 high.
  std::optional<Rect> rect(const std::string& key) {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (!v->is_array() || v->size() != 4) failAt(sub(key), "expected [x, y, width, height]");
    for (const auto& n : *v)
      if (!n.is_number()) failAt(sub(key), "expected [x, y, width, height]");
    return Rect{{(*v)[0].get<double>(), (*v)[1].get<double>()}, {(*v)[2].get<double>(), (*v)[3].get<double>()}};
  }

  // Returns a reference, so the caller supplies the value used for an absent key and must keep it
  // alive; the callers here pass a static empty array.
  const Json& array(const std::string& key, const Json& empty) {
    auto v = get(key);
    if (!v) return empty;
    if (!v->is_array()) failAt(sub(key), "expected an array");
    return *v;
  }

  // Reads an integer without silent narrowing. A float such as 1.0 is refused, 2147483648 is out
  // of range for int32_t, and -1 is refused for unsigned types.
  template <typename Int>
  static Int toInteger(const Json& v, const std::string& path) {
    if (!v.is_number_integer()) failAt(path, "expected an integer");
    // Unsigned values are handled before the signed read: read as int64_t, 2^64 - 1 would turn
    // into -1 and pass the range check of a signed type.
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) failAt(path, "out of range");
      return static_cast<Int>(u);
    }
    auto i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      // Has to come before the cast below, which would turn a negative number into a huge positive
      // one and report the wrong reason.
      if (i < 0) failAt(path, "must not be negative");
      if (static_cast<uint64_t>(i) > std::numeric_limits<Int>::max()) failAt(path, "out of range");
    } else {
      if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) failAt(path, "out of range");
    }
    return static_cast<Int>(i);
  }

 private:
  const Json& j_;
  std::string path_;
  std::set<std::string> used_;
  bool finished_ = false;
};

// Adds an index to a path: "windows" and 2 give "windows[2]".
std::string at(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// The match is exact, including case. No return follows failAt because it does not return;
// appearanceFrom relies on the same.
ActivationPolicy policyFrom(const std::string& s, const std::string& path) {
  if (s == "regular") return ActivationPolicy::regular;
  if (s == "accessory") return ActivationPolicy::accessory;
  if (s == "prohibited") return ActivationPolicy::prohibited;
  failAt(path, "expected \"regular\", \"accessory\" or \"prohibited\"");
}

Appearance appearanceFrom(const std::string& s, const std::string& path) {
  if (s == "light") return Appearance::light;
  if (s == "dark") return Appearance::dark;
  failAt(path, "expected \"light\" or \"dark\"");
}

// Reads one application, both for the scenario's list and for the launch event. A missing pid is
// stored as -1, and a missing latency keeps the default of SimAppSpec.
SimAppSpec parseApp(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimAppSpec a;
  a.pid = r.integer<int32_t>("pid", -1);
  a.bundleId = r.string("bundleId");
  a.name = r.string("name");
  a.executable = r.string("executable");
  a.bundlePath = r.string("bundlePath");
  if (auto p = r.string("policy")) a.policy = policyFrom(*p, r.sub("policy"));
  a.hidden = r.boolean("hidden", false);
  a.terminated = r.boolean("terminated", false);
  a.launchDate = r.number("launchDate");
  a.latency = r.number("latency", a.latency);
  if (a.latency < 0) failAt(r.sub("latency"), "must not be negative");
  // The keys of this object are free names. The reader's constructor has to run before the loop,
  // since it makes sure that there are keys to walk. Each key comes from the object itself, so
  // number() cannot come back empty and *v is valid; reading it also marks it as used, which lets
  // finish() succeed.
  if (auto l = r.get("attributeLatency")) {
    ObjectReader lr(*l, r.sub("attributeLatency"));
    for (auto it = l->begin(); it != l->end(); ++it) {
      auto v = lr.number(it.key());
      if (*v < 0) failAt(lr.sub(it.key()), "must not be negative");
      a.attributeLatency[it.key()] = *v;
    }
    lr.finish();
  }
  a.focusedWindow = r.integer<uint32_t>("focusedWindow");
  a.mainWindow = r.integer<uint32_t>("mainWindow");
  r.finish();
  return a;
}

SimProcessSpec parseProcess(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimProcessSpec p;
  p.pid = r.requireInteger<int32_t>("pid");
  if (p.pid < 1) failAt(r.sub("pid"), "must be 1 or more");
  p.uid = r.integer<uint32_t>("uid", p.uid);
  p.executable = r.string("executable", "");
  p.startSeconds = r.integer<uint64_t>("startSeconds", 0);
  p.startMicroseconds = r.integer<uint64_t>("startMicroseconds", 0);
  // Keeps the fraction below one whole second: 999999 is accepted, 1000000 is not.
  if (p.startMicroseconds >= 1000000) failAt(r.sub("startMicroseconds"), "must be below 1000000");
  p.exited = r.boolean("exited", false);
  r.finish();
  return p;
}

// Reads one window, both for the scenario's list and for the windowCreated event. The title and
// subrole may be JSON of any type and are kept as they come, while serverTitle must be a string.
SimWindowSpec parseWindow(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimWindowSpec w;
  w.id = r.requireInteger<uint32_t>("id");
  if (w.id == 0) failAt(r.sub("id"), "must not be 0");
  w.pid = r.requireInteger<int32_t>("pid");
  if (auto t = r.get("title")) w.title = looseFromJson(*t);
  w.serverTitle = r.string("serverTitle");
  // An absent serverTitle follows the title if that is a string: the title "Notes" gives the
  // server title "Notes", while the title 42 leaves it unset.
  if (!r.get("serverTitle") && w.title.isString()) w.serverTitle = *w.title.string();
  if (auto f = r.rect("frame")) w.frame = *f;
  w.minimized = r.boolean("minimized", false);
  w.fullScreen = r.boolean("fullScreen", false);
  w.role = r.string("role", w.role);
  if (auto s = r.get("subrole")) w.subrole = looseFromJson(*s);
  // A null document counts as absent, unlike a null title, which is stored. If documentUrl is
  // given too, it is read later and replaces this value.
  if (auto d = r.get("document"); d && !d->is_null()) w.document = looseFromJson(*d);
  if (auto d = r.string("documentUrl")) w.document = LooseValue(LooseUrl{*d});
  w.documentSupported = r.boolean("documentSupported", true);
  static const Json empty = Json::array();
  const auto& spaces = r.array("spaces", empty);
  for (size_t i = 0; i < spaces.size(); ++i) {
    // List elements have no key of their own, so the conversion is called directly with a path
    // such as "windows[2].spaces[0]". Whether a display has the Space is not asked here; parseRoot
    // checks that for the scenario's own windows once the displays are known.
    auto id = ObjectReader::toInteger<uint64_t>(spaces[i], at(r.sub("spaces"), i));
    if (id == 0) failAt(at(r.sub("spaces"), i), "must not be 0");
    w.spaces.push_back(id);
  }
  w.layer = r.integer<int64_t>("layer", 0);
  // Read without a fallback, like axListed and axWindowNumber below, so that "not given" stays
  // distinct from false or a number.
  w.onScreen = r.boolean("onScreen");
  w.axListed = r.boolean("axListed");
  w.axWindowNumber = r.integer<uint32_t>("axWindowNumber");
  w.takesNoInput = r.boolean("takesNoInput", false);
  r.finish();
  return w;
}

// Reads one display with its Spaces. Its checks cover this display alone; that Space ids do not
// repeat between displays is checked in parseRoot.
SimDisplaySpec parseDisplay(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimDisplaySpec d;
  d.id = r.requireInteger<uint32_t>("id");
  d.identifier = r.requireString("identifier");
  if (d.identifier.empty()) failAt(r.sub("identifier"), "must not be empty");
  // Without a name, the display with id 3 is called "Display 3".
  d.name = r.string("name", "Display " + std::to_string(d.id));
  if (auto b = r.rect("bounds")) d.bounds = *b;
  d.visibleBounds = r.rect("visibleBounds");
  d.scale = r.number("scale", d.scale);
  d.main = r.boolean("main", false);
  static const Json empty = Json::array();
  const auto& spaces = r.array("spaces", empty);
  for (size_t i = 0; i < spaces.size(); ++i) {
    ObjectReader sr(spaces[i], at(r.sub("spaces"), i));
    SimSpaceSpec s;
    s.id = sr.requireInteger<uint64_t>("id");
    if (s.id == 0) failAt(sr.sub("id"), "must not be 0");
    s.type = sr.integer<int64_t>("type", 0);
    s.uuid = sr.string("uuid", "");
    sr.finish();
    d.spaces.push_back(s);
  }
  // Must stay ahead of the next read, which calls front() for the fallback even when currentSpace
  // is given; on an empty list that would be undefined behaviour.
  if (d.spaces.empty()) failAt(r.sub("spaces"), "a display needs at least one Space");
  d.currentSpace = r.integer<uint64_t>("currentSpace", d.spaces.front().id);
  bool found = false;
  for (const auto& s : d.spaces) found = found || s.id == d.currentSpace;
  if (!found) failAt(r.sub("currentSpace"), "not one of the display's Spaces");
  r.finish();
  return d;
}

SimFaultSpec parseFault(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimFaultSpec f;
  f.pid = r.integer<int32_t>("pid", 0);
  auto target = r.string("target", "any");
  if (target == "any")
    f.target = SimFaultSpec::Target::any;
  else if (target == "application")
    f.target = SimFaultSpec::Target::application;
  else if (target == "window")
    f.target = SimFaultSpec::Target::window;
  else
    failAt(r.sub("target"), "expected \"any\", \"application\" or \"window\"");
  f.windowId = r.integer<uint32_t>("window");
  // A window number settles the target, whatever "target" said: with "target": "application" and
  // "window": 7 the fault is for window 7.
  if (f.windowId) f.target = SimFaultSpec::Target::window;
  auto op = r.string("operation", "copy");
  if (op == "any")
    f.operation = SimFaultSpec::Operation::any;
  else if (op == "copy")
    f.operation = SimFaultSpec::Operation::copy;
  else if (op == "set")
    f.operation = SimFaultSpec::Operation::set;
  else if (op == "action")
    f.operation = SimFaultSpec::Operation::action;
  else
    failAt(r.sub("operation"), "expected \"any\", \"copy\", \"set\" or \"action\"");
  f.name = r.string("attribute", "*");
  // Both keys fill the same field, and "action" wins if both are given. With neither, the name
  // stays "*".
  if (auto a = r.string("action")) f.name = *a;
  if (auto e = r.integer<int32_t>("error")) {
    auto err = axErrorFromCode(*e);
    // The code is converted to AXError and back; a number that the conversion does not know fails
    // to come back unchanged and is refused.
    if (code(err) != *e) failAt(r.sub("error"), "not a known Accessibility error code");
    f.error = err;
  }
  f.latency = r.number("latency");
  // A fault may carry an error, a latency or both, but one without either would have no effect to
  // apply.
  if (!f.error && !f.latency) failAt(path, "a fault needs \"error\" or \"latency\"");
  f.count = r.integer<int>("count", 1);
  // Zero is refused along with everything below -1; an absent count means 1.
  if (f.count < -1 || f.count == 0) failAt(r.sub("count"), "expected a positive count or -1");
  f.skip = r.integer<int>("skip", 0);
  if (f.skip < 0) failAt(r.sub("skip"), "must not be negative");
  r.finish();
  return f;
}

// The table is built on the first call and shared afterwards. A new event type needs an entry here
// and, if it reads keys of its own, a case in parseEvent.
const std::map<std::string, SimEventType>& eventTypes() {
  static const std::map<std::string, SimEventType> types = {
      {"activate", SimEventType::activate},
      {"hide", SimEventType::hide},
      {"unhide", SimEventType::unhide},
      {"terminate", SimEventType::terminate},
      {"launch", SimEventType::launch},
      {"reusePid", SimEventType::reusePid},
      {"switchSpace", SimEventType::switchSpace},
      {"windowCreated", SimEventType::windowCreated},
      {"windowClosed", SimEventType::windowClosed},
      {"windowRenamed", SimEventType::windowRenamed},
      {"windowMinimized", SimEventType::windowMinimized},
      {"windowFocused", SimEventType::windowFocused},
      {"windowMoved", SimEventType::windowMoved},
      {"sleep", SimEventType::sleep},
      {"wake", SimEventType::wake},
      {"themeChange", SimEventType::themeChange},
      {"screenParameters", SimEventType::screenParameters},
      {"accessibilityDisplayOptions", SimEventType::accessibilityDisplayOptions},
  };
  return types;
}

// Reads the time and type, then only the keys that belong to the type. A key meant for another
// type is left unread and refused by finish(): "space" on a "sleep" event fails as an unknown key.
SimEventSpec parseEvent(const Json& j, const std::string& path) {
  ObjectReader r(j, path);
  SimEventSpec e;
  auto when = r.number("at");
  if (!when) failAt(r.sub("at"), "missing");
  e.at = *when;
  if (e.at < 0) failAt(r.sub("at"), "must not be negative");
  auto type = r.requireString("type");
  auto it = eventTypes().find(type);
  if (it == eventTypes().end()) failAt(r.sub("type"), "unknown event type \"" + type + "\"");
  e.type = it->second;
  switch (e.type) {
    case SimEventType::activate:
    case SimEventType::hide:
    case SimEventType::unhide:
    case SimEventType::terminate: e.pid = r.requireInteger<int32_t>("pid"); break;
    case SimEventType::reusePid:
      e.pid = r.requireInteger<int32_t>("pid");
      e.executable = r.requireString("executable");
      break;
    case SimEventType::launch: e.app = parseApp(r.require("application"), r.sub("application")); break;
    case SimEventType::switchSpace: e.spaceId = r.requireInteger<uint64_t>("space"); break;
    case SimEventType::windowCreated: e.window = parseWindow(r.require("window"), r.sub("window")); break;
    case SimEventType::windowClosed:
    case SimEventType::windowFocused: e.windowId = r.requireInteger<uint32_t>("window"); break;
    case SimEventType::windowRenamed:
      e.windowId = r.requireInteger<uint32_t>("window");
      e.title = looseFromJson(r.require("title"));
      break;
    case SimEventType::windowMinimized:
      e.windowId = r.requireInteger<uint32_t>("window");
      // Absent means true, so an event that restores a window has to say "minimized": false.
      e.flag = r.boolean("minimized", true);
      break;
    case SimEventType::windowMoved:
      e.windowId = r.requireInteger<uint32_t>("window");
      e.spaceId = r.requireInteger<uint64_t>("space");
      break;
    case SimEventType::themeChange:
      e.appearance = appearanceFrom(r.requireString("appearance"), r.sub("appearance"));
      break;
    case SimEventType::sleep:
    case SimEventType::wake:
    case SimEventType::screenParameters:
    case SimEventType::accessibilityDisplayOptions: break;
  }
  r.finish();
  return e;
}

// Reads the sections in a fixed order because later checks use ids gathered earlier. The pids and
// window numbers named by events and faults are not compared with the lists read here.
SimScenario parseRoot(const Json& root) {
  ObjectReader r(root, "");
  SimScenario s;
  s.currentUid = r.integer<uint32_t>("currentUid", s.currentUid);
  s.trusted = r.boolean("trusted", true);
  s.defaultMessagingTimeout = r.number("defaultMessagingTimeout", s.defaultMessagingTimeout);
  // Written as a negation so that NaN would fail as well as zero and negative numbers.
  if (!(s.defaultMessagingTimeout > 0)) failAt("defaultMessagingTimeout", "must be greater than 0");
  s.connectionId = r.integer<int32_t>("connectionId", s.connectionId);
  s.nextPid = r.integer<int32_t>("nextPid", s.nextPid);
  s.frontmost = r.integer<int32_t>("frontmost");
  if (auto a = r.string("appearance")) s.appearance = appearanceFrom(*a, "appearance");
  if (auto p = r.get("pointer")) {
    if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() || !(*p)[1].is_number())
      failAt("pointer", "expected [x, y]");
    s.pointer = Point{(*p)[0].get<double>(), (*p)[1].get<double>()};
  }
  // Inside this object a missing name means true, so a scenario lists only the functions it wants
  // to switch off. Without the object, the defaults of SimScenario stay.
  if (auto f = r.get("functions")) {
    ObjectReader fr(*f, "functions");
    s.functions.windowList = fr.boolean("windowList", true);
    s.functions.windowNumber = fr.boolean("windowNumber", true);
    s.functions.managedDisplaySpaces = fr.boolean("managedDisplaySpaces", true);
    s.functions.spacesForWindows = fr.boolean("spacesForWindows", true);
    s.functions.moveWindows = fr.boolean("moveWindows", true);
    s.functions.switchSpace = fr.boolean("switchSpace", true);
    fr.finish();
  }
  static const Json empty = Json::array();
  const auto& processes = r.array("processes", empty);
  for (size_t i = 0; i < processes.size(); ++i) s.processes.push_back(parseProcess(processes[i], at("processes", i)));
  const auto& apps = r.array("applications", empty);
  for (size_t i = 0; i < apps.size(); ++i) s.applications.push_back(parseApp(apps[i], at("applications", i)));
  const auto& windows = r.array("windows", empty);
  std::set<uint32_t> windowIds;
  for (size_t i = 0; i < windows.size(); ++i) {
    auto w = parseWindow(windows[i], at("windows", i));
    // insert() reports whether the id was new, so the error points at the second window that uses
    // it, not the first.
    if (!windowIds.insert(w.id).second) failAt(at("windows", i) + ".id", "repeats another window's id");
    s.windows.push_back(std::move(w));
  }
  const auto& displays = r.array("displays", empty);
  // Shared by all displays, because a window refers to a Space by its number alone; two displays
  // with a Space 5 each would make that ambiguous.
  std::set<uint64_t> spaceIds;
  for (size_t i = 0; i < displays.size(); ++i) {
    auto d = parseDisplay(displays[i], at("displays", i));
    for (size_t k = 0; k < d.spaces.size(); ++k)
      if (!spaceIds.insert(d.spaces[k].id).second)
        failAt(at(at("displays", i) + ".spaces", k) + ".id", "repeats another Space's id");
    s.displays.push_back(std::move(d));
  }
  // A scenario without displays gets one with a single Space, number 1. That number also goes into
  // spaceIds, so that windows on Space 1 pass the check below, while one on Space 2 fails.
  if (s.displays.empty()) {
    SimDisplaySpec d;
    d.id = 1;
    d.identifier = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    d.name = "Built-in Display";
    d.spaces.push_back({1, 0, "9A1C2F9E-6C1B-4E0B-8D57-1B5D6C1E2A01"});
    d.currentSpace = 1;
    s.displays.push_back(d);
    spaceIds.insert(1);
  }
  // Runs after the displays although the windows were read earlier, as only now is the full set of
  // Spaces known. A window with no Spaces listed passes.
  for (size_t i = 0; i < s.windows.size(); ++i)
    for (size_t k = 0; k < s.windows[i].spaces.size(); ++k)
      if (!spaceIds.count(s.windows[i].spaces[k]))
        failAt(at(at("windows", i) + ".spaces", k), "no display has this Space");
  const auto& faults = r.array("faults", empty);
  for (size_t i = 0; i < faults.size(); ++i) s.faults.push_back(parseFault(faults[i], at("faults", i)));
  const auto& events = r.array("events", empty);
  for (size_t i = 0; i < events.size(); ++i) s.events.push_back(parseEvent(events[i], at("events", i)));
  const auto& installed = r.array("installed", empty);
  for (size_t i = 0; i < installed.size(); ++i) {
    ObjectReader ir(installed[i], at("installed", i));
    s.installed.push_back({ir.requireString("bundleId"), ir.requireString("path"), ir.string("name")});
    ir.finish();
  }
  if (auto rp = r.get("realPaths")) {
    ObjectReader rr(*rp, "realPaths");
    // The key comes from the object being walked, so string() either returns a value or throws for
    // a wrong type, and the dereference is valid.
    for (auto it = rp->begin(); it != rp->end(); ++it) s.realPaths[it.key()] = *rr.string(it.key());
    rr.finish();
  }
  // The raw values are stored whatever their shape; no schema is applied to them.
  if (auto raw = r.get("rawWindowList")) s.rawWindowList = looseFromJson(*raw);
  if (auto raw = r.get("rawManagedDisplaySpaces")) s.rawManagedDisplaySpaces = looseFromJson(*raw);
  if (auto raw = r.get("rawSpacesForWindows")) {
    ObjectReader rr(*raw, "rawSpacesForWindows");
    for (auto it = raw->begin(); it != raw->end(); ++it) {
      // Marks the key as used; its form is checked below, and finish() would otherwise refuse it.
      rr.get(it.key());
      uint32_t id = 0;
      auto [p, ec] = std::from_chars(it.key().data(), it.key().data() + it.key().size(), id);
      // The whole key has to be a decimal uint32_t other than 0. "12" gives 12; "12a" fails
      // because parsing stops before the end, and "4294967296" because it does not fit.
      if (ec != std::errc() || p != it.key().data() + it.key().size() || id == 0)
        failAt(rr.sub(it.key()), "keys are window numbers");
      s.rawSpacesForWindows[id] = looseFromJson(it.value());
    }
    rr.finish();
  }
  r.finish();
  return s;
}

}  // namespace

namespace {

// Used both for reading the file and for parsing the text. The message for tooLarge spells the
// figure out, so the two must change together.
constexpr std::size_t kMaxScenarioBytes = 16 * 1024 * 1024;

const char* describe(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::syntax: return "not valid JSON";
    case JsonErrorKind::duplicateKey: return "a key is repeated";
    case JsonErrorKind::tooDeep: return "nested too deeply";
    case JsonErrorKind::tooLarge: return "larger than 16 MiB";
  }
  return "unreadable";
}

}  // namespace

// Syntax errors carry an empty path and put the parser's detail in the message; schema errors
// carry the path of the value that broke a rule. Only SchemaFailure is caught, so other exceptions
// pass through to the caller.
Result<SimScenario, SimScenarioError> parseSimScenario(const std::string& text) {
  // Scenarios are outside input: size, nesting and repeated keys are checked
  // before anything is built from them.
  auto parsed = velkor::json::parseStrict(text, JsonLimits{kMaxScenarioBytes, 64});
  if (!parsed) {
    const JsonError& error = parsed.error();
    std::string message = describe(error.kind);
    if (!error.detail.empty()) message += ": " + error.detail;
    return fail(SimScenarioError{SimScenarioError::Kind::syntax, "", message});
  }
  try {
    return parseRoot(*parsed);
  } catch (const SchemaFailure& f) {
    return fail(SimScenarioError{SimScenarioError::Kind::schema, f.path, f.message});
  }
}

Result<SimScenario, SimScenarioError> loadSimScenario(const std::string& path) {
  // A regular file of bounded size: a device or a pipe that never ends is refused.
  auto text = FileSystem::readFile(path, kMaxScenarioBytes);
  if (!text) {
    // The file name goes into the message and the path field stays empty, since that field names a
    // place inside the JSON.
    return fail(SimScenarioError{SimScenarioError::Kind::unreadable, "",
                                 "cannot read " + path + ": " + toString(text.error().kind)});
  }
  return parseSimScenario(*text);
}

}  // namespace velkor
