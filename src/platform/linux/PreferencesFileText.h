#pragma once
// The text of a settings file: typed values as JSON, and back.
//
// Values keep their exact types: Booleans and numbers are JSON Booleans and
// numbers, integers are written without a fraction and floating-point numbers
// always with one ("2.0"). Data is {"$data": "<base64>"}, a floating-point value
// that JSON can't spell is {"$double": "nan" | "inf" | "-inf"}, and a dictionary
// with a key beginning with "$" is wrapped as {"$dict": {...}} so it is never
// mistaken for one of these. The top level is read member by member, so a value
// that can't be read leaves out only its own key and can be written back as it
// stood.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Preferences.h"

namespace velkor::PreferencesFileText {

// Whether the program can read a stored value as its key's: one it can't
// counts as a value the file can't hold (see decodeReadable).
using ValueCheck = std::function<bool(const std::string& key, const PreferenceValue& value)>;

// The file's text for a set of values, and back; none when the text is not a
// file the store wrote (or could have written).
std::string encode(const std::map<std::string, PreferenceValue>& values);
std::optional<std::map<std::string, PreferenceValue>> decode(std::string_view text);

// The readable members of a file's top-level object: a value the store can't
// represent (null, an integer beyond 64 bits, an overflowing number, invalid
// UTF-8, an unmarked "$" key), or one `check` refuses, leaves out only its own
// key. None when the text is not a JSON object at all.
struct Member {
  std::string key;                  // the key's text as it stands, quotes included
  std::string value;                // the value's text as it stands
  std::optional<std::string> name;  // the key, when it is a valid string
  friend bool operator==(const Member&, const Member&) = default;
};
struct Decoded {
  std::map<std::string, PreferenceValue> values;
  std::vector<std::string> unreadableKeys;  // repaired to valid UTF-8
  std::vector<Member> unreadable;           // the members left out, as they stand
};
std::optional<Decoded> decodeReadable(std::string_view text, const ValueCheck& check = {});

// Where a text decodeReadable() refuses, or that leaves out a member not
// among `known`, first goes wrong: the JSON parser's position of a syntax
// error, else the start of the value that can't be read. None when nothing
// is wrong.
std::optional<PreferencesFaultPlace> faultPlace(std::string_view text, const ValueCheck& check = {},
                                                const std::vector<Member>& known = {});

// The file's text for readable values and the members left out as they stood.
std::string encode(const std::map<std::string, PreferenceValue>& values, const std::vector<Member>& unreadable);

}  // namespace velkor::PreferencesFileText
