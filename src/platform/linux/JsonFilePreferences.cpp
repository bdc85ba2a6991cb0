#include "platform/linux/JsonFilePreferences.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace velkor {
namespace {

using Json = nlohmann::json;
using Values = std::map<std::string, PreferenceValue>;

constexpr int kMaxDepth = 64;
// A settings file is a few kilobytes; anything this large is not one, and
// reading it whole would hold its size in memory many times over. Writes keep
// to the same limit, so nothing is written that the next start would refuse.
constexpr std::size_t kMaxFileBytes = preferencesFileLimit;

// Editors on some systems begin UTF-8 files with a byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// ---- Typed JSON ----

Json encodeValue(const PreferenceValue& value);

Json encodeObject(const PreferenceValue::Dictionary& dictionary) {
  Json object = Json::object();
  bool needsWrap = false;
  for (const auto& [key, element] : dictionary) {
    if (!key.empty() && key.front() == '$') needsWrap = true;
    object[key] = encodeValue(element);
  }
  if (!needsWrap) return object;
  return Json{{"$dict", std::move(object)}};
}

Json encodeValue(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, std::string>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) return Json{{"$double", "nan"}};
          if (std::isinf(v)) return Json{{"$double", v > 0 ? "inf" : "-inf"}};
          return Json(v);
        } else if constexpr (std::is_same_v<T, PreferenceValue::Data>) {
          return Json{{"$data", Base64::encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()))}};
        } else if constexpr (std::is_same_v<T, PreferenceValue::Array>) {
          Json array = Json::array();
          for (const auto& element : v) array.push_back(encodeValue(element));
          return array;
        } else {
          return encodeObject(v);
        }
      },
      value.storage());
}

std::optional<PreferenceValue> decodeValue(const Json& json, int depth);

std::optional<PreferenceValue::Dictionary> decodeMembers(const Json& object, int depth) {
  PreferenceValue::Dictionary out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto element = decodeValue(it.value(), depth + 1);
    if (!element) return std::nullopt;
    out.emplace(it.key(), std::move(*element));
  }
  return out;
}

std::optional<PreferenceValue> decodeValue(const Json& json, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (json.type()) {
    case Json::value_t::boolean: return PreferenceValue(json.get<bool>());
    case Json::value_t::number_integer: return PreferenceValue(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return PreferenceValue(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float: return PreferenceValue(json.get<double>());
    case Json::value_t::string: return PreferenceValue(json.get<std::string>());
    case Json::value_t::array: {
      PreferenceValue::Array out;
      out.reserve(json.size());
      for (const auto& element : json) {
        auto decoded = decodeValue(element, depth + 1);
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
      }
      return PreferenceValue(std::move(out));
    }
    case Json::value_t::object: {
      bool marked = false;
      for (auto it = json.begin(); it != json.end(); ++it)
        if (!it.key().empty() && it.key().front() == '$') marked = true;
      if (!marked) {
        auto members = decodeMembers(json, depth);
        if (!members) return std::nullopt;
        return PreferenceValue(std::move(*members));
      }
      // Markers stand alone; anything else was not written by this store.
      if (json.size() != 1) return std::nullopt;
      auto only = json.begin();
      const std::string& key = only.key();
      const Json& inner = only.value();
      if (key == "$data" && inner.is_string()) {
        auto data = Base64::decode(inner.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        return PreferenceValue(PreferenceValue::Data(data->begin(), data->end()));
      }
      if (key == "$double" && inner.is_string()) {
        const auto& text = inner.get_ref<const std::string&>();
        if (text == "nan") return PreferenceValue(std::nan(""));
        if (text == "inf") return PreferenceValue(HUGE_VAL);
        if (text == "-inf") return PreferenceValue(-HUGE_VAL);
        return std::nullopt;
      }
      if (key == "$dict" && inner.is_object()) {
        auto members = decodeMembers(inner, depth);
        if (!members) return std::nullopt;
        return PreferenceValue(std::move(*members));
      }
      return std::nullopt;
    }
    default: return std::nullopt;  // null, binary
  }
}

// ---- Tolerant top level ----

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(std::string_view text, size_t& i) {
  while (i < text.size() && isSpace(text[i])) ++i;
}

// A string token from its opening quote; false when it never closes.
bool skipString(std::string_view text, size_t& i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return ++i, true;
  }
  return false;
}

// One value's text at depth 0: a string, a container (brackets balanced
// outside strings) or a scalar up to the next separator.
bool skipValue(std::string_view text, size_t& i) {
  if (i >= text.size()) return false;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        if (!skipString(text, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      if (depth == 0) return true;
      if (depth > kMaxDepth) return false;
    }
    return false;
  }
  size_t start = i;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && !isSpace(text[i])) ++i;
  return i > start;
}

struct TextMember {
  std::string_view key;    // the string token, quotes included
  std::string_view value;  // the value's text
};

// The members of the top-level object as text; none when the text is not an
// object, so that nothing of it can be trusted.
std::optional<std::vector<TextMember>> splitMembers(std::string_view text) {
  std::vector<TextMember> out;
  size_t i = 0;
  skipSpace(text, i);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  skipSpace(text, i);
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skipSpace(text, i);
      if (i >= text.size() || text[i] != '"') return std::nullopt;
      size_t keyStart = i;
      if (!skipString(text, i)) return std::nullopt;
      TextMember member{text.substr(keyStart, i - keyStart), {}};
      skipSpace(text, i);
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
      skipSpace(text, i);
      size_t valueStart = i;
      if (!skipValue(text, i)) return std::nullopt;
      member.value = text.substr(valueStart, i - valueStart);
      out.push_back(member);
      skipSpace(text, i);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skipSpace(text, i);
  if (i != text.size()) return std::nullopt;
  return out;
}

// ---- Files ----

struct Split {
  std::string folder;
  std::string name;
};

Split splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The settings folder is ours: made (or narrowed) to 0700 whatever the umask.
bool makeFolders(const std::string& folder) {
  auto made = FileSystem::createPrivateDirectories(folder, ::geteuid(), folder);
  if (!made) errno = made.error().errnoValue != 0 ? made.error().errnoValue : ENOTDIR;
  return made.ok();
}

std::string utcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

std::string tempPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// Temporary files of writers that died before their rename.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = tempPrefix(name);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view file = entry->d_name;
    if (file.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = file.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || *end != '-' || pid < 1) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

JsonFilePreferences::JsonFilePreferences(std::string path, std::string domain, ValueCheck check, Access access)
    : path_(std::move(path)),
      domain_(std::move(domain)),
      check_(std::move(check)),
      readOnly_(access == Access::readOnly) {
  std::lock_guard lock(mutex_);
  auto [folder, name] = splitPath(path_);
  if (!readOnly_) removeStaleTemporaries(folder, name);
  const auto before = stampNow();
  values_ = loadLocked();
  stored_ = values_;
  // Taken before the read: a change made while it ran counts as a change.
  seen_ = stampNow() ? before : std::nullopt;
  if (!loadStatus_.linkTarget.empty() && !loadStatus_.fault) {
    auto [targetFolder, targetName] = splitPath(loadStatus_.linkTarget);
    removeStaleTemporaries(targetFolder, targetName);
  }
}

std::optional<std::string> JsonFilePreferences::defaultPath(const std::string& domain) {
  return defaultPath(domain, ::getenv("XDG_CONFIG_HOME"), ::getenv("HOME"));
}

std::optional<std::string> JsonFilePreferences::defaultPath(const std::string& domain, const char* xdgConfigHome,
                                                            const char* home) {
  std::string config;
  if (xdgConfigHome && xdgConfigHome[0] == '/')
    config = xdgConfigHome;
  else if (home && home[0] == '/')
    config = std::string(home) + "/.config";
  else
    return std::nullopt;
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/Swivane/" + domain + ".json";
}

std::string JsonFilePreferences::encode(const Values& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = encodeValue(value);
  // Text that is not UTF-8 can't be spelled in JSON; it is stored repaired.
  return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Values> JsonFilePreferences::decode(std::string_view text) {
  auto decoded = decodeReadable(text);
  if (!decoded || !decoded->unreadableKeys.empty()) return std::nullopt;
  return std::move(decoded->values);
}

std::optional<JsonFilePreferences::Decoded> JsonFilePreferences::decodeReadable(std::string_view text,
                                                                                const ValueCheck& check) {
  auto members = splitMembers(withoutByteOrderMark(text));
  if (!members) return std::nullopt;
  Decoded out;
  for (const TextMember& member : *members) {
    Json key = Json::parse(member.key.begin(), member.key.end(), nullptr, false);
    std::optional<PreferenceValue> value;
    if (!key.is_discarded() && key.is_string()) {
      // Nesting is bounded while parsing, so a value of a million brackets
      // costs nothing before it is refused.
      auto parsed = velkor::json::parseStrict(member.value, JsonLimits{kMaxFileBytes, kMaxDepth + 1});
      if (parsed) value = decodeValue(*parsed, 1);
      if (value && check && !check(key.get<std::string>(), *value)) value.reset();
    }
    if (!value) {
      std::string_view raw = member.key.substr(1, member.key.size() >= 2 ? member.key.size() - 2 : 0);
      out.unreadableKeys.push_back(Json(std::string(raw)).dump(-1, ' ', false, Json::error_handler_t::replace));
      Member kept{std::string(member.key), std::string(member.value), std::nullopt};
      if (!key.is_discarded() && key.is_string()) kept.name = key.get<std::string>();
      out.unreadable.push_back(std::move(kept));
      continue;
    }
    out.values.insert_or_assign(key.get<std::string>(), std::move(*value));
  }
  // A key given twice counts as its readable value.
  std::erase_if(out.unreadable, [&](const Member& m) { return m.name && out.values.count(*m.name); });
  return out;
}

namespace {

// Line and column (in characters) of byte `offset` of `text`, both from 1.
PreferencesFaultPlace placeAt(std::string_view text, size_t offset, std::string key = {}) {
  offset = std::min(offset, text.size());
  PreferencesFaultPlace place{1, 1, std::move(key)};
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

// The parser's position is the count of bytes it read, the one it stopped
// at included.
size_t stoppedAt(const JsonError& error) { return error.position > 0 ? error.position - 1 : 0; }

bool isNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isJsonNumber(std::string_view token) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > from;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Where a whole token that opens a value (a string, number, literal, '{' or
// '[') ends at `last` begins; none when no such token ends there.
std::optional<size_t> valueTokenStart(std::string_view text, size_t last) {
  const char c = text[last];
  if (c == '{' || c == '[') return last;
  if (c == '"') {
    for (size_t j = last; j-- > 0;) {
      if (text[j] != '"') continue;
      size_t slashes = 0;
      while (j > slashes && text[j - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return j;
    }
    return std::nullopt;
  }
  size_t start = last + 1;
  if (c >= '0' && c <= '9') {
    while (start > 0 && isNumberCharacter(text[start - 1])) --start;
    if (isJsonNumber(text.substr(start, last + 1 - start))) return start;
    return std::nullopt;
  }
  while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
  const std::string_view word = text.substr(start, last + 1 - start);
  if (word == "true" || word == "false" || word == "null") return start;
  return std::nullopt;
}

// Where a text the parser refused goes wrong. The parser reads a token whole
// before it finds that a ',' or ':' should have come before it: when the
// token it stopped on opens a value and follows a value or a key, the
// separator is missing just after that one.
size_t brokenAt(std::string_view text, const JsonError& error) {
  const size_t stop = stoppedAt(error);
  if (stop >= text.size()) return stop;
  const auto start = valueTokenStart(text, stop);
  if (!start) return stop;
  size_t before = *start;
  while (before > 0 && isSpace(text[before - 1])) --before;
  if (before == 0) return stop;
  const char previous = text[before - 1];
  if (previous == '{' || previous == '[' || previous == ',' || previous == ':') return stop;
  return before;
}

}  // namespace

std::optional<PreferencesFaultPlace> JsonFilePreferences::faultPlace(std::string_view text, const ValueCheck& check,
                                                                     const std::vector<Member>& known) {
  text = withoutByteOrderMark(text);
  const JsonLimits limits{kMaxFileBytes, kMaxDepth + 1};
  auto members = splitMembers(text);
  if (!members) {
    auto parsed = velkor::json::parseStrict(text, limits);
    if (!parsed && parsed.error().kind == JsonErrorKind::syntax) return placeAt(text, brokenAt(text, parsed.error()));
    // Well-formed but not an object of members (or nested too deep): its first character.
    size_t first = 0;
    skipSpace(text, first);
    return placeAt(text, first);
  }
  auto decoded = decodeReadable(text, check);
  if (!decoded) return std::nullopt;
  for (const Member& member : decoded->unreadable) {
    if (std::find(known.begin(), known.end(), member) != known.end()) continue;
    // The member's value is a view into `text`: its offset is where it starts.
    for (const TextMember& at : *members) {
      if (at.key != member.key || at.value != member.value) continue;
      const size_t start = static_cast<size_t>(at.value.data() - text.data());
      auto parsed = velkor::json::parseStrict(at.value, limits);
      const size_t offset =
          !parsed && parsed.error().kind == JsonErrorKind::syntax ? start + brokenAt(at.value, parsed.error()) : start;
      return placeAt(text, offset, member.name.value_or(std::string(member.key)));
    }
  }
  return std::nullopt;
}

std::optional<std::string> JsonFilePreferences::fileLocked() {
  struct stat entry;
  if (::lstat(path_.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path_;
  // A dotfile manager's link: followed only to a regular file of the user's.
  std::string target;
  char* real = ::realpath(path_.c_str(), nullptr);
  const bool resolved = real != nullptr;
  const int error = errno;
  if (resolved) {
    target = real;
    ::free(real);
  } else {
    char text[4096];
    ssize_t n = ::readlink(path_.c_str(), text, sizeof text - 1);
    if (n > 0) target.assign(text, static_cast<size_t>(n));
    loadStatus_.systemError = error;
  }
  loadStatus_.linkTarget = target;
  struct stat st;
  const bool usable = resolved && entry.st_uid == ::geteuid() && ::stat(target.c_str(), &st) == 0 &&
                      S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (usable) return target;
  return std::nullopt;
}

Values JsonFilePreferences::loadLocked() {
  loadStatus_ = PreferencesStatus{};
  loadStatus_.path = path_;
  writesRefused_ = false;
  unreadable_.clear();
  auto file = fileLocked();
  if (!file) {
    setAsideLocked(PreferencesFileFault::linkRefused);
    return {};
  }
  int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return {};
    loadStatus_.systemError = error;
    // ELOOP: a link in place of the file (or its target) is never followed further.
    setAsideLocked(error == ELOOP ? PreferencesFileFault::notRegular : PreferencesFileFault::unreadable);
    return {};
  }
  struct stat st;
  std::optional<PreferencesFileFault> fault;
  std::string text;
  if (::fstat(fd, &st) != 0) {
    loadStatus_.systemError = errno;
    fault = PreferencesFileFault::unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    fault = PreferencesFileFault::notRegular;
  } else if (st.st_uid != ::geteuid()) {
    fault = PreferencesFileFault::foreignOwner;
  } else if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    fault = PreferencesFileFault::tooLarge;
  } else {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        loadStatus_.systemError = errno;
        fault = PreferencesFileFault::unreadable;
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      // The file may grow while it is read.
      if (text.size() > kMaxFileBytes) {
        fault = PreferencesFileFault::tooLarge;
        break;
      }
    }
  }
  ::close(fd);
  if (!fault) {
    if (auto decoded = decodeReadable(text, check_)) {
      if (!decoded->unreadableKeys.empty()) keepCopyLocked(text, std::move(decoded->unreadableKeys));
      unreadable_ = std::move(decoded->unreadable);
      return std::move(decoded->values);
    }
    fault = PreferencesFileFault::corrupt;
    loadStatus_.faultPlace = faultPlace(text, check_);
  }
  setAsideLocked(*fault);
  return {};
}

void JsonFilePreferences::keepCopyLocked(std::string_view text, std::vector<std::string> unreadableKeys) {
  // A reader that never writes loses nothing: the values stay in the file.
  if (readOnly_) return;
  // The values left out would be lost at the next write: the file as it is
  // goes aside first, as a copy, and stays in place until a write replaces it.
  loadStatus_.problem = PreferencesProblem::someValuesUnreadable;
  loadStatus_.unreadableKeys = std::move(unreadableKeys);
  // Those values are written back as they stand, so each start finds them
  // again: one copy of the same text is enough.
  auto [folder, name] = splitPath(path_);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + ".unreadable-", 0) != 0 || !entry.is_regular_file(ignored) ||
        entry.file_size(ignored) != text.size())
      continue;
    auto kept = FileSystem::readFile(entry.path().string(), text.size());
    if (kept && kept.value() == text) {
      loadStatus_.setAsidePath = entry.path().string();
      return;
    }
  }
  const std::string base = path_ + ".unreadable-" + utcStamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) continue;
    FileSystem::AtomicWriteOptions options;
    options.mode = 0600;
    if (auto written = FileSystem::writeAtomically(target, text, options); !written) {
      loadStatus_.systemError = written.error().errnoValue;
      break;
    }
    loadStatus_.setAsidePath = target;
    return;
  }
  // Without a copy the file is never replaced.
  writesRefused_ = true;
}

bool JsonFilePreferences::setAsideLocked(PreferencesFileFault fault) {
  // Left where it is for whoever writes the file.
  if (readOnly_) return false;
  loadStatus_.fault = fault;
  const std::string base = path_ + ".unreadable-" + utcStamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // Moves the entry itself: a link is moved, never its target.
    int result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // File systems without RENAME_NOREPLACE: check first, then rename.
      struct stat st;
      if (::lstat(target.c_str(), &st) == 0) continue;
      result = ::rename(path_.c_str(), target.c_str());
    }
    if (result == 0) {
      loadStatus_.problem = PreferencesProblem::setAside;
      loadStatus_.setAsidePath = target;
      seen_.reset();
      return true;
    }
    if (errno == EEXIST) continue;
    loadStatus_.systemError = errno;
    break;
  }
  loadStatus_.problem = PreferencesProblem::keptUnreadable;
  writesRefused_ = true;
  return false;
}

std::string JsonFilePreferences::encode(const Values& values, const std::vector<Member>& unreadable) {
  std::string text = encode(values);
  if (unreadable.empty()) return text;
  // The values that could not be read go back as they stood.
  text.resize(text.rfind('}'));
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  text += values.empty() ? "\n" : ",\n";
  for (size_t i = 0; i < unreadable.size(); ++i)
    text += "  " + unreadable[i].key + ": " + unreadable[i].value + (i + 1 < unreadable.size() ? ",\n" : "\n");
  return text + "}\n";
}

std::string JsonFilePreferences::composeLocked() const { return encode(values_, unreadable_); }

PreferencesWrite JsonFilePreferences::failedLocked() const {
  PreferencesWrite failed;
  failed.stored = false;
  failed.status = loadStatus_;
  if (writesRefused_) {
    failed.status.problem = PreferencesProblem::keptUnreadable;
    return failed;
  }
  failed.status.problem = PreferencesProblem::writeFailed;
  failed.status.systemError = writeError_;
  if (writeTooLarge_) failed.status.fault = PreferencesFileFault::tooLarge;
  return failed;
}

PreferencesWrite JsonFilePreferences::writeLocked() {
  writeTooLarge_ = false;
  // Kept in memory; stored_ stays the file's, so an edit of the file is
  // taken only for the keys it changed.
  if (readOnly_) return {};
  if (writesRefused_) return failedLocked();
  auto [folder, name] = splitPath(path_);
  auto fail = [&](int error) {
    writeError_ = error != 0 ? error : EIO;
    return failedLocked();
  };
  if (!makeFolders(folder)) return fail(errno);

  // Something unusable appeared at the path since it was read: keep it.
  if (editFault_) {
    editFault_.reset();
    // The account of the file set aside says where it went wrong.
    loadStatus_.faultPlace = std::exchange(editPlace_, std::nullopt);
    auto file = fileLocked();
    bool stillBroken = true;
    if (file) {
      FileSystem::OpenChecks checks;
      checks.owner = ::geteuid();
      auto read = FileSystem::readFile(*file, kMaxFileBytes, checks);
      if (read) {
        auto decoded = decodeReadable(read.value(), check_);
        stillBroken = !decoded || decoded->unreadable != unreadable_;
      } else {
        stillBroken = read.error().kind != FileErrorKind::notFound;
      }
    }
    if (stillBroken && !setAsideLocked(file ? PreferencesFileFault::corrupt : PreferencesFileFault::linkRefused))
      return failedLocked();
  }
  std::string target = path_;
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto file = fileLocked())
      target = *file;
    else if (!setAsideLocked(PreferencesFileFault::linkRefused))
      return failedLocked();
  } else if (::lstat(path_.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    if (!setAsideLocked(S_ISREG(st.st_mode) ? PreferencesFileFault::foreignOwner : PreferencesFileFault::notRegular)) {
      return failedLocked();
    }
  }

  const std::string text = composeLocked();
  if (text.size() > kMaxFileBytes) {
    writeError_ = EFBIG;
    PreferencesWrite refused = failedLocked();
    refused.status.fault = PreferencesFileFault::tooLarge;
    writeTooLarge_ = true;
    return refused;
  }
  // The writer's process number in the temp name lets a later start-up tell
  // a dead writer's leftover from a live writer's file. Through a link, the
  // target is replaced in its own folder, so the rename stays atomic.
  FileSystem::AtomicWriteOptions options;
  options.mode = 0600;
  options.tempPrefix = tempPrefix(splitPath(target).name) + std::to_string(::getpid()) + "-";
  if (auto written = FileSystem::writeAtomically(target, text, options); !written) {
    return fail(written.error().errnoValue);
  }
  writeError_ = 0;
  stored_ = values_;
  seen_ = stampNow();
  return {};
}

std::optional<PreferenceValue> JsonFilePreferences::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

PreferencesWrite JsonFilePreferences::set(const std::string& key, PreferenceValue value) {
  takeOutsideEdit();
  PreferencesWrite written;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    const bool same = it != values_.end() && it->second == value;
    // The same value again is written again while the last write failed.
    if (same && writeError_ == 0 && !writesRefused_) return {};
    std::optional<PreferenceValue> previous;
    if (it != values_.end()) previous = it->second;
    const auto unreadableBefore = unreadable_;
    std::erase_if(unreadable_, [&](const Member& m) { return m.name == key; });
    values_.insert_or_assign(key, std::move(value));
    written = writeLocked();
    changed = !same;
    if (writeTooLarge_) {
      // Refused: the file would be one the next start can't read.
      if (previous)
        values_.insert_or_assign(key, std::move(*previous));
      else
        values_.erase(key);
      unreadable_ = unreadableBefore;
      changed = false;
    }
  }
  if (changed) notify({key});
  if (!written.stored) notifyFailure(key, written);
  return written;
}

PreferencesWrite JsonFilePreferences::remove(const std::string& key) {
  takeOutsideEdit();
  PreferencesWrite written;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = values_.erase(key) != 0;
    if (!changed && writeError_ == 0) return {};
    written = writeLocked();
  }
  if (changed) notify({key});
  if (!written.stored) notifyFailure(key, written);
  return written;
}

bool JsonFilePreferences::unreadable(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return std::any_of(unreadable_.begin(), unreadable_.end(), [&](const Member& m) { return m.name == key; });
}

Values JsonFilePreferences::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void JsonFilePreferences::reload() {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    const auto before = stampNow();
    Values fresh = loadLocked();
    seen_ = stampNow() ? before : std::nullopt;
    stored_ = fresh;
    for (const auto& [key, value] : values_) {
      auto it = fresh.find(key);
      if (it == fresh.end() || !(it->second == value)) changed.push_back(key);
    }
    for (const auto& [key, value] : fresh)
      if (!values_.count(key)) changed.push_back(key);
    values_ = std::move(fresh);
  }
  notify(changed);
}

bool JsonFilePreferences::reloadIfReadable() {
  std::vector<std::string> changed;
  bool readable = true;
  {
    std::lock_guard lock(mutex_);
    readable = reloadIfReadableLocked(changed);
  }
  notify(changed);
  return readable;
}

bool JsonFilePreferences::takeMended() {
  std::lock_guard lock(mutex_);
  return std::exchange(mended_, false);
}

std::optional<JsonFilePreferences::Stamp> JsonFilePreferences::stampNow() const {
  struct stat st;
  // Through a link, the file it leads to: an edit there is an edit too.
  if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
  auto nanoseconds = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return Stamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool JsonFilePreferences::takeOutsideEdit() {
  std::vector<std::string> changed;
  OutsideEdit edit;
  std::vector<OutsideEditObserver> targets;
  {
    std::lock_guard lock(mutex_);
    if (stampNow() == seen_) return false;
    edit.readable = reloadIfReadableLocked(changed);
    edit.changed = changed;
    edit.status = statusLocked();
    edit.mended = std::exchange(mended_, false);
    if (edit.readable && changed.empty() && !edit.mended) return false;
    for (const auto& [token, observer] : outsideEditObservers_) targets.push_back(observer);
  }
  notify(changed);
  // Told before the write that sets an unreadable edit aside.
  for (const auto& observer : targets) observer(edit);
  return !changed.empty();
}

bool JsonFilePreferences::reloadIfReadableLocked(std::vector<std::string>& changed) {
  bool readable = true;
  seen_ = stampNow();
  {
    std::optional<Values> fresh;
    std::optional<PreferencesFileFault> fault = PreferencesFileFault::linkRefused;
    std::optional<PreferencesFaultPlace> place;
    if (auto file = fileLocked()) {
      FileSystem::OpenChecks checks;
      checks.owner = ::geteuid();
      auto text = FileSystem::readFile(*file, kMaxFileBytes, checks);
      fault = PreferencesFileFault::corrupt;
      if (text) {
        // Values that were unreadable at load may stand as they were; any new one is a broken edit.
        if (auto decoded = decodeReadable(text.value(), check_); decoded && decoded->unreadable == unreadable_)
          fresh = std::move(decoded->values);
        else
          place = faultPlace(text.value(), check_, unreadable_);
      } else if (text.error().kind == FileErrorKind::notFound) {
        fresh = Values{};
        unreadable_.clear();
      } else if (text.error().kind == FileErrorKind::tooLarge) {
        fault = PreferencesFileFault::tooLarge;
      } else if (text.error().kind == FileErrorKind::wrongOwner) {
        fault = PreferencesFileFault::foreignOwner;
      } else if (text.error().kind == FileErrorKind::wrongType || text.error().kind == FileErrorKind::isLink) {
        fault = PreferencesFileFault::notRegular;
      } else {
        fault = PreferencesFileFault::unreadable;
      }
    }
    if (!fresh) {
      readable = false;
      editFault_ = fault;
      editPlace_ = std::move(place);
    } else {
      if (editFault_) mended_ = true;
      editFault_.reset();
      editPlace_.reset();
      // Only what changed in the file since it was last read or written is
      // taken: a change the disk refused stays in memory until it is written.
      Values merged = values_;
      auto take = [&](const std::string& key) {
        auto now = fresh->find(key);
        auto before = stored_.find(key);
        const bool same =
            now == fresh->end() ? before == stored_.end() : before != stored_.end() && before->second == now->second;
        if (same) return;
        if (now == fresh->end())
          merged.erase(key);
        else
          merged.insert_or_assign(key, now->second);
      };
      for (const auto& [key, value] : stored_) take(key);
      for (const auto& [key, value] : *fresh) take(key);
      for (const auto& [key, value] : values_) {
        auto it = merged.find(key);
        if (it == merged.end() || !(it->second == value)) changed.push_back(key);
      }
      for (const auto& [key, value] : merged)
        if (!values_.count(key)) changed.push_back(key);
      values_ = std::move(merged);
      stored_ = std::move(*fresh);
    }
  }
  return readable;
}

Preferences::ObserverToken JsonFilePreferences::addFailureObserver(FailureObserver observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  failureObservers_.emplace(token, std::move(observer));
  return token;
}

Preferences::ObserverToken JsonFilePreferences::addOutsideEditObserver(OutsideEditObserver observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  outsideEditObservers_.emplace(token, std::move(observer));
  return token;
}

Preferences::ObserverToken JsonFilePreferences::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void JsonFilePreferences::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
  failureObservers_.erase(token);
  outsideEditObservers_.erase(token);
}

PreferencesStatus JsonFilePreferences::status() const {
  std::lock_guard lock(mutex_);
  return statusLocked();
}

PreferencesStatus JsonFilePreferences::statusLocked() const {
  PreferencesStatus status = loadStatus_;
  status.readOnly = readOnly_;
  if (editFault_) {
    status.problem = PreferencesProblem::editUnreadable;
    status.fault = editFault_;
    status.faultPlace = editPlace_;
  }
  if (writeError_ != 0) return failedLocked().status;
  return status;
}

void JsonFilePreferences::notifyFailure(const std::string& key, const PreferencesWrite& write) const {
  std::vector<FailureObserver> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : failureObservers_) targets.push_back(observer);
  }
  for (const auto& observer : targets) observer(key, write);
}

void JsonFilePreferences::notify(const std::vector<std::string>& keys) const {
  if (keys.empty()) return;
  std::vector<Observer> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) targets.push_back(observer);
  }
  for (const auto& key : keys)
    for (const auto& observer : targets) observer(key);
}

std::optional<JsonFilePreferences::Decoded> JsonFilePreferences::readOnly(const std::string& path,
                                                                          const ValueCheck& check) {
  std::error_code error;
  std::string target = path;
  if (std::filesystem::is_symlink(path, error)) {
    target = std::filesystem::canonical(path, error).string();
    if (error) return std::nullopt;
  }
  FileSystem::OpenChecks checks;
  checks.owner = ::getuid();
  auto text = FileSystem::readFile(target, kMaxFileBytes, checks);
  if (!text.ok()) {
    if (text.error().kind == FileErrorKind::notFound) return Decoded{};
    return std::nullopt;
  }
  return decodeReadable(text.value(), check);
}

}  // namespace velkor
