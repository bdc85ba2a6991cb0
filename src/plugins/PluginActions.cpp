/*
 * Turns a JSON reply into string maps and hands the acceptable ones to the matching handlers.
 * actionRecords is strict and refuses the whole reply over one malformed value, while dispatch
 * skips a bad record and goes on with the next. promptDestination has two uses: dispatch calls it
 * with an empty input to test a promptURL record, and with a real input it builds the final
 * address.
 */
#include "plugins/PluginActions.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"

namespace velkor::PluginActions {

namespace {

// The pointer refers into the record and is valid as long as the record is; null means the key is
// absent.
const std::string* member(const PluginActionRecord& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? nullptr : &it->second;
}

// Decides by Unicode category, so letters, marks and digits of other scripts pass. "tab_id" is
// accepted throughout, while the space in "a b" and the bracket in "a[0]" are refused.
bool parameterCharacter(char32_t c) {
  if (c == U'_' || c == U'-') return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

// UTF-8 is checked after decoding because escapes can hide bad bytes: "%FF" is plain ASCII as
// written but decodes to a byte that is not valid UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
  auto out = PercentEncoding::decoded(text);
  if (!out || !Text::isValidUtf8(*out)) return std::nullopt;
  return out;
}

// The characters a URL query allows, less "&", "=" and "+".
std::string percentEncoded(std::string_view text) { return PercentEncoding::encoded(text, "!$'()*,;:@/?"); }

}  // namespace

const std::vector<std::string>& windowActionNames() {
  static const std::vector<std::string> names = {"close",      "minimize",   "hide",           "quit",
                                                 "fullscreen", "zoom",       "reopen",         "reveal",
                                                 "activate",   "space-next", "space-previous", "space-choose"};
  return names;
}

std::optional<std::vector<PluginActionRecord>> actionRecords(const Json& reply) {
  if (!reply.is_object() || reply.empty()) return std::nullopt;
  auto actions = reply.find("actions");
  if (actions == reply.end() || !actions->is_array()) return std::nullopt;
  std::vector<PluginActionRecord> records;
  records.reserve(actions->size());
  for (const Json& item : *actions) {
    if (!item.is_object()) return std::nullopt;
    PluginActionRecord record;
    for (auto it = item.begin(); it != item.end(); ++it) {
      // A single number, null or nested value discards the records already collected as well.
      if (!it.value().is_string()) return std::nullopt;
      record.emplace(it.key(), it.value().get<std::string>());
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The limit counts bytes, not characters, and applies before trimming, so surrounding blanks use
// it up too.
bool validAppleScriptSource(const std::string& source) {
  if (source.size() > 4096) return false;
  if (source.find('\0') != std::string::npos) return false;
  return !Text::trimmedWhitespaceAndNewlines(source).empty();
}

// Records run in list order. One without a type, with an unknown type or with a missing handler is
// passed over silently; the return value reports staleness alone, not invalid records.
bool dispatch(const std::vector<PluginActionRecord>& records, const Handlers& handlers) {
  bool stale = false;
  const size_t count = std::min(records.size(), maxRecords);
  for (size_t i = 0; i < count; ++i) {
    const PluginActionRecord& record = records[i];
    const std::string* type = member(record, "type");
    if (!type) continue;
    if (*type == "openURL") {
      const std::string* url = member(record, "url");
      const std::string* bundle = member(record, "bundle");
      if (!url) continue;
      auto address = WebAddress::parse(*url);
      // The bundle member must be present but may be empty. The handler receives the parsed
      // address, not the text from the record.
      if (!address || !address->isWebAddress() || !bundle) continue;
      if (handlers.openURL) handlers.openURL(*address, *bundle);
    } else if (*type == "browserTabs") {
      // Asked again for each such record, since an earlier handler may have changed the selection.
      // A missing callback counts as not current.
      if (!handlers.selectionIsCurrent || !handlers.selectionIsCurrent()) {
        stale = true;
        continue;
      }
      if (handlers.browserTabs) handlers.browserTabs();
    } else if (*type == "windowAction") {
      // Staleness is settled before the action name is looked at, so a stale record with an
      // unknown name still makes the result true.
      if (!handlers.selectionIsCurrent || !handlers.selectionIsCurrent()) {
        stale = true;
        continue;
      }
      const std::string* action = member(record, "action");
      if (!action) continue;
      // "Close" becomes "close", and the handler gets this lower-case name.
      const std::string name = Text::asciiLowercase(*action);
      const auto& names = windowActionNames();
      if (std::find(names.begin(), names.end(), name) == names.end()) continue;
      if (handlers.windowAction) handlers.windowAction(name);
    } else if (*type == "appleScript") {
      const std::string* source = member(record, "source");
      if (!source || !validAppleScriptSource(*source)) continue;
      if (handlers.runAppleScript) handlers.runAppleScript(*source);
    } else if (*type == "promptURL") {
      const std::string* title = member(record, "title");
      // The 256-byte limit and the handler both see the title untrimmed; trimming serves the blank
      // test alone.
      if (!title || Text::trimmedWhitespaceAndNewlines(*title).empty() || title->size() > 256) continue;
      const std::string* url = member(record, "url");
      const std::string* parameter = member(record, "parameter");
      const std::string* bundle = member(record, "bundle");
      if (!url || !parameter || !bundle || bundle->size() > 512) continue;
      // A trial run with empty input applies the address and parameter rules before anything is
      // shown. The handler still gets the raw strings, so the destination has to be built from
      // them later.
      if (!promptDestination(*url, *parameter, "")) continue;
      if (handlers.promptURL) handlers.promptURL(*title, *url, *parameter, *bundle);
    }
  }
  return stale;
}

// Splits the query into decoded items, drops those named like the parameter, appends the new one
// and encodes the lot again. With the query "q=old&lang=en", parameter "q" and input "a&b", the
// result is "lang=en&q=a%26b": the item moves to the end and the input cannot start an item of its
// own.
std::optional<WebAddress> promptDestination(const std::string& address, const std::string& parameter,
                                            const std::string& input) {
  if (input.size() > 4096) return std::nullopt;
  if (parameter.empty() || parameter.size() > 64 || !Text::isValidUtf8(parameter)) return std::nullopt;
  for (char32_t c : Text::toUtf32(parameter))
    if (!parameterCharacter(c)) return std::nullopt;
  auto parsed = WebAddress::parse(address);
  if (!parsed || !parsed->isWebAddress()) return std::nullopt;

  struct Item {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Item> items;
  if (parsed->query && !parsed->query->empty()) {
    std::string_view query = *parsed->query;
    size_t start = 0;
    // The comparison includes equality so that a trailing "&" yields a last, empty item. For
    // "a=1&" the second round starts at 4, the size, and the loop ends with start at 5.
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string_view::npos) end = query.size();
      std::string_view piece = query.substr(start, end - start);
      Item item;
      // The first "=" divides the piece, so "a=b=c" has the value "b=c". Without one, equals is
      // npos and the whole piece is the name.
      const size_t equals = piece.find('=');
      auto name = percentDecoded(piece.substr(0, equals));
      if (!name) return std::nullopt;
      item.name = std::move(*name);
      if (equals != std::string_view::npos) {
        auto value = percentDecoded(piece.substr(equals + 1));
        if (!value) return std::nullopt;
        item.value = std::move(*value);
      }
      items.push_back(std::move(item));
      start = end + 1;
    }
  }
  // Names are compared decoded, so "%71=1" also goes when the parameter is "q". Repeated items all
  // go, which leaves the parameter in the query exactly once.
  std::erase_if(items, [&](const Item& item) { return item.name == parameter; });
  items.push_back({parameter, input});
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    query += percentEncoded(item.name);
    // An absent value and an empty one stay distinct: "a" is written back as "a", and "a=" as
    // "a=".
    if (item.value) query += "=" + percentEncoded(*item.value);
  }
  parsed->query = std::move(query);
  // Parsing the assembled text again holds the result to the parser's rules; it is none if they
  // fail.
  return WebAddress::parse(parsed->text());
}

}  // namespace velkor::PluginActions
