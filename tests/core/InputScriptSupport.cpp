/*
 * Turns a short text script into input events and sends them one by one through a simulated source
 * into the real tap and input handler. The parts refer to each other, so the order of construction
 * matters: tap and search come first, the switcher is created with pointers to them, and then both
 * are attached and the tap is installed. Modifier state is kept in the rig, so a key pressed in
 * one step or one run() stays down until a later step releases it. Each event adds one word to the
 * answer, while finished sessions are read separately from the recorded activations.
 */
#include "InputScriptSupport.h"

#include <sstream>
#include <stdexcept>

#include "settings/SwitcherProfiles.h"

namespace velkor::testing {

namespace {

struct KeyName {
  const char* name;
  int64_t code;
  const char* characters;
};

// Characters as the keys type them without modifiers; arrows and the
// navigation keys give private-use characters, as function keys do.
constexpr KeyName kKeys[] = {
    {"tab", 48, "\t"},
    {"return", 36, "\r"},
    {"esc", 53, "\x1b"},
    {"space", 49, " "},
    {"delete", 51, "\x7f"},
    {"fdelete", 117, "\xef\x9c\xa8"},
    {"slash", 44, "/"},
    {"left", 123, "\xef\x9c\x82"},
    {"right", 124, "\xef\x9c\x83"},
    {"down", 125, "\xef\x9c\x81"},
    {"up", 126, "\xef\x9c\x80"},
    {"home", 115, "\xef\x9c\xa9"},
    {"end", 119, "\xef\x9c\xab"},
    {"pgup", 116, "\xef\x9c\xac"},
    {"pgdn", 121, "\xef\x9c\xad"},
    {"1", 18, "1"},
    {"2", 19, "2"},
    {"3", 20, "3"},
    {"4", 21, "4"},
    {"5", 23, "5"},
    {"6", 22, "6"},
    {"7", 26, "7"},
    {"8", 28, "8"},
    {"9", 25, "9"},
    {"0", 29, "0"},
    {".", 47, "."},
};

// The bits above the low 16 name the family, such as command. The low 16 bits tell which side is
// down, and shift and fn have none.
struct ModifierName {
  const char* name;
  uint64_t flags;
};

constexpr ModifierName kModifiers[] = {
    {"cmd", 0x100000 | 0x8},     {"lcmd", 0x100000 | 0x8}, {"rcmd", 0x100000 | 0x10}, {"opt", 0x80000 | 0x20},
    {"lopt", 0x80000 | 0x20},    {"ropt", 0x80000 | 0x40}, {"ctrl", 0x40000 | 0x1},   {"lctrl", 0x40000 | 0x1},
    {"rctrl", 0x40000 | 0x2000}, {"shift", 0x20000},       {"fn", 0x800000},
};

// An empty result tells run() that the name is an ordinary key, to be sent as key-down or key-up
// instead of a flags change.
std::optional<uint64_t> modifierFlags(const std::string& name) {
  for (const auto& m : kModifiers)
    if (name == m.name) return m.flags;
  return std::nullopt;
}

// The device bits of both sides share the one family bit.
uint64_t familyBit(uint64_t flags) { return flags & 0x9E0000; }

// The table wins over the letter search, and the search asks keycode::letter for codes 0 to 49. A
// name found in neither still gives an event, with code 41 and the name itself as its text.
std::pair<int64_t, std::string> keyOf(const std::string& name) {
  for (const auto& k : kKeys)
    if (name == k.name) return {k.code, k.characters};
  for (int64_t code = 0; code < 50; ++code)
    if (auto l = keycode::letter(code); l && name == std::string(1, *l)) return {code, name};
  // Any other text: a key position without a letter of its own that types it.
  return {41, name};
}

}  // namespace

// Changes only the id and the shortcut. All other settings stay as profileWith() gives them.
SwitcherProfile shortcutProfile(const std::string& id, uint64_t modifiers, int64_t key) {
  SwitcherProfile p = profileWith();
  p.id = id;
  p.modifiers = modifiers;
  p.key = key;
  return p;
}

InputRig::InputRig(int apps, int windowsPerApp, const std::vector<SwitcherProfile>& profiles,
                   const std::vector<std::string>& features)
    : InputRig(scenarioOf(apps, windowsPerApp), profiles, features) {}

InputRig::InputRig(const nlohmann::json& scenario, const std::vector<SwitcherProfile>& profiles,
                   const std::vector<std::string>& features) {
  rig = std::make_unique<SwitcherRig>(scenario);
  build(profiles, features);
}

void InputRig::build(const std::vector<SwitcherProfile>& profiles, const std::vector<std::string>& features) {
  // Features are set before the switcher is created below, so it starts with them in place.
  for (const auto& f : features) enable(f);
  tap = std::make_unique<SwitcherInputTap>(source);
  search = std::make_unique<SessionSearch>(*rig->desktop, *rig->desktop, "en_US");
  SimDesktop& d = *rig->desktop;
  SwitcherPlatform platform{d, d, d, d, d, rig->desktop, nullptr, 1, {}, {}, {}};
  SwitcherNeighbours neighbours;
  neighbours.panel = &rig->panel;
  neighbours.activation = &rig->activation;
  neighbours.search = search.get();
  neighbours.eventTap = tap.get();
  // SwitcherRig came with a switcher of its own. It is let go before the replacement, which needs
  // the search and tap as neighbours, is created on the same desktop and preferences.
  rig->switcher.reset();
  rig->switcher = Switcher::create({}, rig->preferences, rig->plugins, std::move(platform), rig->executors.executors(),
                                   neighbours, rig->tracking);
  // The neighbours already hold pointers to the search and the tap. This call and tap->attach()
  // make the links in the other direction, which need the finished objects.
  search->attach(rig->switcher);
  input = SwitcherInput::create(rig->switcher, d, neighbours, host);
  tap->attach(input);
  if (!profiles.empty()) {
    enable("hotkeys");
    std::vector<SwitcherProfileDefinition> definitions;
    for (const auto& p : profiles) definitions.push_back(SwitcherProfiles::definition(p));
    // Throws so that a test stops during setup instead of running with shortcuts other than the
    // ones it asked for.
    if (!rig->switcher->settings().profileStore().save(definitions)) throw std::runtime_error("profiles not saved");
    // The switcher was created before these profiles were saved, so it has to read them again.
    rig->switcher->settings().refreshProfiles();
  }
  // Comes last, so events can arrive only when handler, search and profiles are in place.
  tap->installTap();
}

InputRig::~InputRig() {
  // The source stops delivering events before the handler at the end of the chain is released.
  source.uninstall();
  input.reset();
}

InputDisposition InputRig::send(InputEvent event) { return source.inject(event); }

std::string InputRig::run(const std::string& script) {
  std::string out;
  auto emit = [&](InputEvent e) {
    // Events take the position the host reports, so both agree, and a "move" also decides where
    // later clicks and keys happen.
    e.location = host.pointer;
    const auto d = send(e);
    if (!out.empty()) out += ' ';
    out += d == InputDisposition::swallow ? "swallow" : "pass";
  };
  std::stringstream steps(script);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::stringstream words(step);
    std::string verb;
    // Skips empty steps, so a trailing semicolon or a blank script is allowed.
    if (!(words >> verb)) continue;
    if (verb == "wait") {
      double seconds = 0;
      words >> seconds;
      // Only virtual time passes. Neither "wait" nor "settle" adds a word to the answer.
      rig->loop.advance(seconds);
    } else if (verb == "settle") {
      rig->settle();
    } else if (verb == "scroll") {
      InputEvent e;
      e.type = InputEventType::scrollWheel;
      e.flags = flags;
      words >> e.scrollDeltaY;
      // DX may be left out. The read then fails and the event keeps its initial value.
      words >> e.scrollDeltaX;
      emit(e);
    } else if (verb == "click") {
      InputEvent e;
      e.type = InputEventType::leftMouseDown;
      e.flags = flags;
      emit(e);
    } else if (verb == "move") {
      words >> host.pointer.x >> host.pointer.y;
      InputEvent e;
      e.type = InputEventType::mouseMoved;
      e.flags = flags;
      emit(e);
    } else if (verb == "type") {
      std::string text;
      // Reads up to the next blank, so the text cannot contain spaces. Every character gives two
      // answers: "type ab" returns four words.
      words >> text;
      for (char c : text) {
        auto [code, chars] = keyOf(std::string(1, c));
        InputEvent e;
        e.keyCode = code;
        e.flags = flags;
        e.charactersIgnoringModifiers = chars;
        emit(e);
        e.type = InputEventType::keyUp;
        emit(e);
      }
    } else if (verb == "down" || verb == "up" || verb == "repeat") {
      std::string name;
      words >> name;
      if (auto m = modifierFlags(name)) {
        if (verb == "down") {
          // Sets the family bit and the side bit together: "down lcmd" turns 0 into 0x100008.
          flags |= *m;
        } else {
          // Clears the side bit first. With both command keys down the flags are 0x100018; "up
          // rcmd" leaves 0x100008, and the family bit stays because of the left key. "up lcmd"
          // then finds no side bit left and gives 0.
          flags &= ~(*m & 0xFFFF);
          // The family bit stays while the other side is still down.
          bool otherSide = false;
          // The released key cannot count as its own other side, nor can an alias such as cmd for
          // lcmd, because their shared side bit is already cleared.
          for (const auto& other : kModifiers)
            if (familyBit(other.flags) == familyBit(*m) && (other.flags & 0xFFFF & flags)) otherSide = true;
          if (!otherSide) flags &= ~familyBit(*m);
        }
        InputEvent e;
        e.type = InputEventType::flagsChanged;
        e.flags = flags;
        emit(e);
        continue;
      }
      auto [code, chars] = keyOf(name);
      InputEvent e;
      e.type = verb == "up" ? InputEventType::keyUp : InputEventType::keyDown;
      e.autorepeat = verb == "repeat";
      e.keyCode = code;
      e.flags = flags;
      e.charactersIgnoringModifiers = chars;
      emit(e);
    } else {
      // Fails loudly, since a skipped step would shift the meaning of all answers after it.
      throw std::invalid_argument("unknown script word: " + verb);
    }
  }
  return out;
}

std::string InputRig::commits() const {
  std::string out;
  // One entry per finished session, in order; true marks an explicit commit and gets the
  // exclamation mark.
  for (bool explicitCommit : rig->activation.finishes) {
    if (!out.empty()) out += ' ';
    out += explicitCommit ? "commit!" : "commit";
  }
  return out;
}

}  // namespace velkor::testing
