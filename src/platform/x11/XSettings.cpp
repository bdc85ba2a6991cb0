/*
 * Decodes a block of settings into a map by name, then answers questions about appearance and icon
 * theme from that map. parseXSettings takes the byte order from the first byte and gives it to a
 * Reader, which every later field is read through in wire order. It is all or nothing: the first
 * bad field fails the whole parse. The two lookups work on the finished map and treat a value of
 * an unexpected type as not set.
 */
#include "platform/x11/XSettings.h"

#include "foundation/Text.h"

namespace velkor {
namespace {

// A cursor over the bytes that never moves past their end: offset_ stays at or below the size, so
// the subtractions in the checks cannot wrap. A call that returns false leaves the offset where it
// was.
class Reader {
 public:
  Reader(std::string_view bytes, bool msbFirst) : bytes_(bytes), msbFirst_(msbFirst) {}

  bool skip(size_t count) {
    if (bytes_.size() - offset_ < count) return false;
    offset_ += count;
    return true;
  }
  template <typename T>
  bool read(T& out) {
    if (bytes_.size() - offset_ < sizeof(T)) return false;
    uint64_t value = 0;
    // Takes the most significant byte first in either order. For a two-byte field holding 34 12 in
    // hex, LSB first, index 1 is read before index 0 and gives 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) {
      uint8_t byte = static_cast<uint8_t>(bytes_[offset_ + (msbFirst_ ? i : sizeof(T) - 1 - i)]);
      value = (value << 8) | byte;
    }
    offset_ += sizeof(T);
    out = static_cast<T>(value);
    return true;
  }
  // A string followed by padding to a multiple of four.
  bool readPadded(size_t length, std::string& out) {
    size_t padded = (length + 3) & ~size_t{3};
    // A length of 5 takes 8 bytes. The first test matters where size_t has 32 bits: there a length
    // near the maximum would wrap to a small padded size and pass the second.
    if (length > bytes_.size() || bytes_.size() - offset_ < padded) return false;
    out.assign(bytes_.substr(offset_, length));
    offset_ += padded;
    return true;
  }
  size_t remaining() const { return bytes_.size() - offset_; }

 private:
  std::string_view bytes_;
  bool msbFirst_;
  size_t offset_ = 0;
};

}  // namespace

Result<XSettings, XSettingsError> parseXSettings(std::string_view bytes) {
  if (bytes.empty()) return fail(XSettingsError::truncated);
  uint8_t order = static_cast<uint8_t>(bytes[0]);
  if (order > 1) return fail(XSettingsError::badByteOrder);
  Reader reader(bytes, order == 1);
  XSettings settings;
  uint32_t count = 0;
  // The order byte and three unused bytes come before the serial.
  if (!reader.skip(4) || !reader.read(settings.serial) || !reader.read(count)) {
    return fail(XSettingsError::truncated);
  }
  // Every setting takes at least 12 bytes; a larger count is a lie, not a reason
  // to loop four billion times.
  if (count > reader.remaining() / 12) return fail(XSettingsError::tooManySettings);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    uint16_t nameLength = 0;
    std::string name;
    uint32_t lastChange = 0;
    // These fields take 8 bytes with an empty name, and the smallest value adds 4, which makes the
    // 12 used to bound the count.
    if (!reader.read(type) || !reader.skip(1) || !reader.read(nameLength) || !reader.readPadded(nameLength, name) ||
        !reader.read(lastChange)) {
      return fail(XSettingsError::truncated);
    }
    switch (type) {
      case 0: {
        uint32_t raw = 0;
        if (!reader.read(raw)) return fail(XSettingsError::truncated);
        // A name that occurs twice keeps its last value.
        settings.values[name] = static_cast<int32_t>(raw);
        break;
      }
      case 1: {
        uint32_t length = 0;
        std::string text;
        if (!reader.read(length) || !reader.readPadded(length, text)) {
          return fail(XSettingsError::truncated);
        }
        settings.values[name] = std::move(text);
        break;
      }
      case 2: {
        XSettingsColor color;
        if (!reader.read(color.red) || !reader.read(color.green) || !reader.read(color.blue) ||
            !reader.read(color.alpha)) {
          return fail(XSettingsError::truncated);
        }
        settings.values[name] = color;
        break;
      }
      // The size of an unknown type's value is not known, so the next setting cannot be found.
      default: return fail(XSettingsError::badType);
    }
  }
  return settings;
}

std::optional<Appearance> appearanceFromXSettings(const XSettings& settings) {
  if (auto it = settings.values.find("Gtk/ApplicationPreferDarkTheme"); it != settings.values.end()) {
    // Zero, or a value that is not an integer, does not mean light: the theme name decides then.
    if (auto* value = std::get_if<int32_t>(&it->second); value && *value != 0) return Appearance::dark;
  }
  auto it = settings.values.find("Net/ThemeName");
  if (it == settings.values.end()) return std::nullopt;
  auto* name = std::get_if<std::string>(&it->second);
  if (!name) return std::nullopt;
  // An empty theme name counts as light, since it is set but lacks the word.
  return Text::asciiLowercase(*name).find("dark") != std::string::npos ? Appearance::dark : Appearance::light;
}

std::optional<std::string> iconThemeFromXSettings(const XSettings& settings) {
  auto found = settings.values.find("Net/IconThemeName");
  if (found == settings.values.end()) return std::nullopt;
  auto* name = std::get_if<std::string>(&found->second);
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

}  // namespace velkor
