/*
 * Holds the fixed table of trigger key names and hands it out as a sorted map, which serves both
 * directions: profile parsing looks up a name, and the shortcut texts search it for a code.
 */
#include "settings/ShortcutKey.h"

#include <utility>

namespace velkor::ShortcutKey {

namespace {

// Names must be lowercase, since the profile parser lowercases what it reads before the lookup.
// Two names may share a code, as "backspace" and "delete" do, but a repeated name would lose one
// of its entries when the map is built.
constexpr std::pair<const char*, int64_t> kKeys[] = {
    {"tab", 48},     {"space", 49},
    {"grave", 50},   {"return", 36},
    {"enter", 76},   {"keypadenter", 76},
    {"escape", 53},  {"backspace", 51},
    {"delete", 51},  {"forwarddelete", 117},
    {"left", 123},   {"right", 124},
    {"down", 125},   {"up", 126},
    {"home", 115},   {"end", 119},
    {"pageup", 116}, {"pagedown", 121},
    {"f1", 122},     {"f2", 120},
    {"f3", 99},      {"f4", 118},
    {"f5", 96},      {"f6", 97},
    {"f7", 98},      {"f8", 100},
    {"f9", 101},     {"f10", 109},
    {"f11", 103},    {"f12", 111},
    {"f13", 105},    {"f14", 107},
    {"f15", 113},    {"f16", 106},
    {"f17", 64},     {"f18", 79},
    {"f19", 80},     {"f20", 90},
    {"a", 0},        {"b", 11},
    {"c", 8},        {"d", 2},
    {"e", 14},       {"f", 3},
    {"g", 5},        {"h", 4},
    {"i", 34},       {"j", 38},
    {"k", 40},       {"l", 37},
    {"m", 46},       {"n", 45},
    {"o", 31},       {"p", 35},
    {"q", 12},       {"r", 15},
    {"s", 1},        {"t", 17},
    {"u", 32},       {"v", 9},
    {"w", 13},       {"x", 7},
    {"y", 16},       {"z", 6},
    {"1", 18},       {"2", 19},
    {"3", 20},       {"4", 21},
    {"5", 23},       {"6", 22},
    {"7", 26},       {"8", 28},
    {"9", 25},       {"0", 29},
};

}  // namespace

const std::map<std::string, int64_t>& codes() {
  // A function-local static is initialised once even under concurrent first use.
  static const std::map<std::string, int64_t> table(std::begin(kKeys), std::end(kKeys));
  // The caller gets a reference to the one shared table, so it may keep iterators into it.
  return table;
}

}  // namespace velkor::ShortcutKey
