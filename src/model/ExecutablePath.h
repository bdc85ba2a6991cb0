#pragma once
// A process's executable path, immutable and shared by every copy of the
// identity that names it: rows, caches and histories copy identities many
// times a session, and each copy of the text was a block of its own among
// the session's passing data.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velkor {

class ExecutablePath {
 public:
  ExecutablePath() = default;
  ExecutablePath(std::string path)
      : text_(path.empty() ? nullptr : std::make_shared<const std::string>(std::move(path))) {}
  ExecutablePath(const char* path) : ExecutablePath(std::string(path)) {}

  const std::string& str() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }
  operator const std::string&() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  bool empty() const { return !text_; }
  // Whether both copies hold the same text object, not only equal texts.
  bool sharesTextWith(const ExecutablePath& other) const { return text_ == other.text_; }

  friend bool operator==(const ExecutablePath& a, const ExecutablePath& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const ExecutablePath& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const ExecutablePath& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const ExecutablePath& a, const char* b) { return a.str() == b; }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace velkor

template <>
struct std::hash<velkor::ExecutablePath> {
  size_t operator()(const velkor::ExecutablePath& path) const { return std::hash<std::string>{}(path.str()); }
};
