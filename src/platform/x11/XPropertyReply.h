#pragma once
// The value of a property reply as the reply bounds it, handed to the
// parsers in XPropertyValues.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/x11/XPropertyValues.h"

namespace velkor::XPropertyReply {

inline std::string_view bytes(const xcb_get_property_reply_t& r) {
  return {static_cast<const char*>(xcb_get_property_value(&r)), static_cast<size_t>(xcb_get_property_value_length(&r))};
}

inline std::vector<uint32_t> cardinals(const xcb_get_property_reply_t& r) {
  return XPropertyValues::cardinals(r.format, bytes(r));
}

inline std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t& r) {
  return XPropertyValues::firstCardinal(r.format, bytes(r));
}

}  // namespace velkor::XPropertyReply
