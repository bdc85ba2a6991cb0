/*
 * Checks the parser of XSETTINGS data and the choice of a light or dark appearance from the parsed
 * values. Writer builds the bytes in either byte order, and sample() uses it for one block with
 * strings, an integer and a colour. That block is parsed whole, then cut short or altered to see
 * that each damage gives an error. The appearance tests fill XSettings directly and need no bytes.
 */
#include "platform/x11/XSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace velkor {
namespace {

// Builds XSETTINGS data the way a settings manager writes it.
class Writer {
 public:
  explicit Writer(bool msbFirst) : msb_(msbFirst) {
    out_.push_back(msbFirst ? 1 : 0);
    out_.append(3, '\0');
  }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void padded(const std::string& s) {
    out_ += s;
    // The outer % 4 keeps a length that is already a multiple of 4 from getting four more bytes:
    // 13 gets 3, 12 gets 0.
    out_.append((4 - s.size() % 4) % 4, '\0');
  }
  void header(uint32_t serial, uint32_t count) { u32(serial), u32(count); }
  void name(uint8_t type, const std::string& n) {
    // The length written is the one before padding; a reader has to round it up itself to find the
    // serial.
    u8(type), u8(0), u16(static_cast<uint16_t>(n.size()));
    padded(n);
    u32(0);  // last-change serial
  }
  void integer(const std::string& n, int32_t v) { name(0, n), u32(static_cast<uint32_t>(v)); }
  void string(const std::string& n, const std::string& v) {
    name(1, n), u32(static_cast<uint32_t>(v.size()));
    padded(v);
  }
  void color(const std::string& n) { name(2, n), u16(1), u16(2), u16(3), u16(0xFFFF); }
  std::string bytes() const { return out_; }

 private:
  void put(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) {
      // For 0x0102 in two bytes the shifts are 8, 0 with the high byte first, giving 01 02, and 0,
      // 8 otherwise, giving 02 01.
      int shift = msb_ ? (size - 1 - i) * 8 : i * 8;
      out_.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  }
  bool msb_;
  std::string out_;
};

std::string sample(bool msb) {
  Writer w(msb);
  w.header(7, 4);
  w.string("Net/ThemeName", "Adwaita-dark");
  w.integer("Gtk/CursorThemeSize", -24);
  w.color("Gtk/Color");
  w.string("Net/IconThemeName", "Hicolor");
  return w.bytes();
}

TEST(XSettings, ParsesBothByteOrders) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb);
    auto parsed = parseXSettings(sample(msb));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serial, 7u);
    EXPECT_EQ(std::get<std::string>(parsed->values.at("Net/ThemeName")), "Adwaita-dark");
    EXPECT_EQ(std::get<int32_t>(parsed->values.at("Gtk/CursorThemeSize")), -24);
    EXPECT_EQ(std::get<XSettingsColor>(parsed->values.at("Gtk/Color")), (XSettingsColor{1, 2, 3, 0xFFFF}));
    EXPECT_EQ(std::get<std::string>(parsed->values.at("Net/IconThemeName")), "Hicolor");
  }
}

TEST(XSettings, MalformedDataIsRefusedNotOverread) {
  // The block ends with the padding of "Hicolor", so even losing that single zero byte has to be
  // refused.
  std::string good = sample(false);
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(parseXSettings(good.substr(0, n))) << "prefix " << n;
  }
  std::string order = good;
  order[0] = 2;
  EXPECT_EQ(parseXSettings(order).error(), XSettingsError::badByteOrder);

  Writer huge(false);
  // The count alone must be refused, before anything is reserved or looped over for it.
  huge.header(1, 0xFFFFFFFF);
  EXPECT_EQ(parseXSettings(huge.bytes()).error(), XSettingsError::tooManySettings);

  Writer badType(false);
  badType.header(1, 1);
  badType.name(9, "X");
  badType.u32(0);
  EXPECT_EQ(parseXSettings(badType.bytes()).error(), XSettingsError::badType);

  Writer longString(false);  // a string length far past the end
  longString.header(1, 1);
  longString.name(1, "Net/ThemeName");
  // Rounded up or added to an offset in 32 bits, a length this close to the maximum could wrap
  // round and seem to fit.
  longString.u32(0xFFFFFFF0);
  longString.padded("abcd");
  EXPECT_EQ(parseXSettings(longString.bytes()).error(), XSettingsError::truncated);
}

TEST(XSettings, AppearanceFromThemeNameAndDarkPreference) {
  struct Case {
    const char* theme;  // null: no theme name
    std::optional<int32_t> preferDark;
    std::optional<Appearance> expected;
  };
  // A theme name ending in "dark", in either case, or a preference of 1 gives dark. Light needs a
  // theme name to go by: a preference of 0 alone says nothing, so the result stays empty.
  const Case cases[] = {
      {"Adwaita-dark", std::nullopt, Appearance::dark},
      {"Arc-Dark", std::nullopt, Appearance::dark},
      {"Adwaita", std::nullopt, Appearance::light},
      {"Adwaita", 1, Appearance::dark},
      {"Adwaita", 0, Appearance::light},
      {nullptr, 1, Appearance::dark},
      {nullptr, 0, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    XSettings settings;
    if (c.theme) settings.values["Net/ThemeName"] = std::string(c.theme);
    if (c.preferDark) settings.values["Gtk/ApplicationPreferDarkTheme"] = *c.preferDark;
    EXPECT_EQ(appearanceFromXSettings(settings), c.expected) << (c.theme ? c.theme : "-");
  }
  XSettings wrongType;
  // A theme name stored as an integer counts as absent; reading it as a string without a check
  // would throw.
  wrongType.values["Net/ThemeName"] = int32_t{1};
  EXPECT_EQ(appearanceFromXSettings(wrongType), std::nullopt);
}

}  // namespace
}  // namespace velkor
