#pragma once
// Turns the script's `featurePlugin` value into JSON by a walk of our own,
// never the engine's string conversion, so that every value has one defined
// result. Accepted: plain objects (own enumerable string keys), arrays,
// strings, booleans, null and finite numbers (integral ones within 2^53 as
// integers, -0 as 0). Refused as not JSON-compatible: undefined (also as a
// member or element), functions, symbols, NaN and infinities, dates and every
// other object that is not a plain object or an array, cycles, and nesting
// deeper than maxDepth.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

#include "foundation/Json.h"

namespace velkor {

class FeatureValueWalk {
 public:
  static constexpr std::size_t maxDepth = 100;
  // Past this many values the reply would be over its size limit anyway.
  static constexpr std::size_t maxValues = 1'048'576;

  enum class Outcome { converted, notJSON, tooLarge, threw };

  // Takes the engine's own Object.keys, Array.isArray and
  // Object.prototype.toString before the plugin's script can replace them.
  explicit FeatureValueWalk(JSContextRef context);
  ~FeatureValueWalk();
  FeatureValueWalk(const FeatureValueWalk&) = delete;
  FeatureValueWalk& operator=(const FeatureValueWalk&) = delete;

  // `exception` receives a value thrown by a getter or a proxy (threw).
  Outcome convert(JSValueRef value, Json& out, JSValueRef* exception);

 private:
  Outcome walk(JSValueRef value, Json& out, std::size_t depth, JSValueRef* exception);
  bool isArray(JSValueRef value, JSValueRef* exception);
  std::string classTag(JSValueRef value, JSValueRef* exception);

  JSContextRef context_;
  JSObjectRef objectKeys_ = nullptr;
  JSObjectRef arrayIsArray_ = nullptr;
  JSObjectRef objectToString_ = nullptr;
  std::vector<JSObjectRef> ancestors_;
  std::size_t values_ = 0;
};

// The engine's text as UTF-8; lone surrogates become U+FFFD.
std::string jsStringText(JSStringRef text);
std::string jsValueText(JSContextRef context, JSValueRef value, JSValueRef* exception, bool& converted);

}  // namespace velkor
