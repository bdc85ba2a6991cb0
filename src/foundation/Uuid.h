#pragma once
// 128-bit identifiers. Text form is the canonical 8-4-4-4-12 layout in uppercase.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  Uuid() = default;
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Version 4 from the OpenSSL random generator. Throws std::runtime_error if the
  // generator cannot deliver, which callers must not paper over with weak ids.
  static Uuid random();

  // Version 5 (SHA-1 of namespace + name): the same inputs always give the same id.
  static Uuid nameBased(const Uuid& nameSpace, std::string_view name);

  // Strict: exactly 36 characters, hyphens at 8, 13, 18, 23, hex digits in either
  // case elsewhere. No braces, no "urn:uuid:", no surrounding space.
  static std::optional<Uuid> parse(std::string_view text);

  std::string text() const;
  const Bytes& bytes() const { return bytes_; }
  int version() const { return bytes_[6] >> 4; }
  bool isNil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace velkor

template <>
struct std::hash<velkor::Uuid> {
  std::size_t operator()(const velkor::Uuid& uuid) const noexcept;
};
