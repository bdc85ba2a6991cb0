#pragma once
// A loosely typed value, the shape of what the desktop hands back from its
// untyped interfaces (window-server lists, Space layouts, Accessibility
// attributes). Readers must check every type themselves: nothing here converts
// silently except that a Boolean also answers as a number, as the desktop's own
// number objects do. Readers that must refuse Booleans ask isBoolean() first.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Geometry.h"

namespace velkor {

class AXElement;
class LooseValue;

using LooseArray = std::vector<LooseValue>;
using LooseDictionary = std::map<std::string, LooseValue>;
using LooseData = std::vector<uint8_t>;

// A URL object, kept apart from a plain string that happens to spell one.
struct LooseUrl {
  std::string text;
  friend bool operator==(const LooseUrl&, const LooseUrl&) = default;
};

// A reference to an Accessibility element inside a value (an "AXWindows" list).
struct LooseElement {
  std::shared_ptr<AXElement> element;
  friend bool operator==(const LooseElement& a, const LooseElement& b);
};

class LooseValue {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, LooseData, LooseArray,
                               LooseDictionary, Rect, Point, Size, LooseElement, LooseUrl>;

  LooseValue() = default;
  LooseValue(std::nullptr_t) {}
  LooseValue(bool v) : v_(v) {}
  LooseValue(int v) : v_(int64_t{v}) {}
  LooseValue(int64_t v) : v_(v) {}
  LooseValue(uint32_t v) : v_(int64_t{v}) {}
  LooseValue(double v) : v_(v) {}
  LooseValue(const char* v) : v_(std::string(v)) {}
  LooseValue(std::string v) : v_(std::move(v)) {}
  LooseValue(LooseData v) : v_(std::move(v)) {}
  LooseValue(LooseArray v) : v_(std::move(v)) {}
  LooseValue(LooseDictionary v) : v_(std::move(v)) {}
  LooseValue(Rect v) : v_(v) {}
  LooseValue(Point v) : v_(v) {}
  LooseValue(Size v) : v_(v) {}
  LooseValue(LooseElement v) : v_(std::move(v)) {}
  LooseValue(std::shared_ptr<AXElement> v) : v_(LooseElement{std::move(v)}) {}
  LooseValue(LooseUrl v) : v_(std::move(v)) {}

  const Storage& storage() const { return v_; }

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBoolean() const { return std::holds_alternative<bool>(v_); }
  // Integer, floating point or Boolean: what answers as a number object.
  bool isNumber() const;
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isArray() const { return std::holds_alternative<LooseArray>(v_); }
  bool isDictionary() const { return std::holds_alternative<LooseDictionary>(v_); }
  bool isElement() const { return std::holds_alternative<LooseElement>(v_); }

  // Typed access; none when the value has another type.
  std::optional<bool> boolean() const;
  // A number read as a signed 64-bit integer (floating point truncated toward
  // zero; Booleans as 0 or 1); none for non-numbers and out-of-range doubles.
  std::optional<int64_t> int64() const;
  // A number read as unsigned 64-bit: the integer's bit pattern, as the
  // desktop's number objects answer for an unsigned read.
  std::optional<uint64_t> uint64() const;
  // A number's value truncated to 32 bits, signed or unsigned, as a 32-bit read
  // of a wider number object gives.
  std::optional<int32_t> int32() const;
  std::optional<uint32_t> uint32() const;
  std::optional<double> number() const;
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const LooseArray* array() const { return std::get_if<LooseArray>(&v_); }
  const LooseDictionary* dictionary() const { return std::get_if<LooseDictionary>(&v_); }
  const LooseData* data() const { return std::get_if<LooseData>(&v_); }
  const Rect* rect() const { return std::get_if<Rect>(&v_); }
  const Point* point() const { return std::get_if<Point>(&v_); }
  const Size* size() const { return std::get_if<Size>(&v_); }
  const LooseUrl* url() const { return std::get_if<LooseUrl>(&v_); }
  std::shared_ptr<AXElement> element() const;

  // Member of a dictionary; none when this is not a dictionary or lacks the key.
  const LooseValue* find(const std::string& key) const;

  // Short type name for diagnostics and test messages.
  const char* typeName() const;

  // Structural equality; elements compare with AXElement::isEqual.
  friend bool operator==(const LooseValue& a, const LooseValue& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

}  // namespace velkor
