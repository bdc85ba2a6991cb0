/*
 * Answers a listed feature with empty settings and other ids with none.
 */
#include "app/BuiltInFeatures.h"

namespace velkor {

std::optional<PreferenceValue::Dictionary> BuiltInFeatures::feature(const std::string& id) const {
  if (!features_.contains(id)) return std::nullopt;
  return PreferenceValue::Dictionary{};
}

}  // namespace velkor
