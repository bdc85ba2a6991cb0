#include "plugin_runner/FeatureValueWalk.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/Text.h"

namespace velkor {

namespace {

struct WalkOwnedString {
  explicit WalkOwnedString(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
  explicit WalkOwnedString(JSStringRef adopted) : ref(adopted) {}
  ~WalkOwnedString() {
    if (ref) JSStringRelease(ref);
  }
  WalkOwnedString(const WalkOwnedString&) = delete;
  WalkOwnedString& operator=(const WalkOwnedString&) = delete;
  JSStringRef ref;
};

JSObjectRef builtin(JSContextRef context, const char* expression) {
  WalkOwnedString source(expression);
  JSValueRef value = JSEvaluateScript(context, source.ref, nullptr, nullptr, 1, nullptr);
  if (!value || !JSValueIsObject(context, value)) return nullptr;
  JSValueProtect(context, value);
  return JSValueToObject(context, value, nullptr);
}

}  // namespace

std::string jsStringText(JSStringRef text) {
  const JSChar* characters = JSStringGetCharactersPtr(text);
  const size_t length = JSStringGetLength(text);
  return Text::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(characters), length));
}

std::string jsValueText(JSContextRef context, JSValueRef value, JSValueRef* exception, bool& converted) {
  JSStringRef text = JSValueToStringCopy(context, value, exception);
  converted = text != nullptr;
  if (!text) return {};
  WalkOwnedString owned(text);
  return jsStringText(text);
}

FeatureValueWalk::FeatureValueWalk(JSContextRef context) : context_(context) {
  objectKeys_ = builtin(context, "Object.keys");
  arrayIsArray_ = builtin(context, "Array.isArray");
  objectToString_ = builtin(context, "Object.prototype.toString");
}

FeatureValueWalk::~FeatureValueWalk() {
  for (JSObjectRef object : {objectKeys_, arrayIsArray_, objectToString_})
    if (object) JSValueUnprotect(context_, object);
}

bool FeatureValueWalk::isArray(JSValueRef value, JSValueRef* exception) {
  JSValueRef result = JSObjectCallAsFunction(context_, arrayIsArray_, nullptr, 1, &value, exception);
  return result && JSValueToBoolean(context_, result);
}

std::string FeatureValueWalk::classTag(JSValueRef value, JSValueRef* exception) {
  JSObjectRef object = JSValueToObject(context_, value, exception);
  if (!object) return {};
  JSValueRef result = JSObjectCallAsFunction(context_, objectToString_, object, 0, nullptr, exception);
  if (!result) return {};
  bool converted = false;
  return jsValueText(context_, result, exception, converted);
}

FeatureValueWalk::Outcome FeatureValueWalk::convert(JSValueRef value, Json& out, JSValueRef* exception) {
  if (!objectKeys_ || !arrayIsArray_ || !objectToString_) return Outcome::notJSON;
  ancestors_.clear();
  values_ = 0;
  // The definition itself must be a plain object.
  if (!JSValueIsObject(context_, value)) return Outcome::notJSON;
  if (isArray(value, exception) || (exception && *exception)) return *exception ? Outcome::threw : Outcome::notJSON;
  return walk(value, out, 0, exception);
}

FeatureValueWalk::Outcome FeatureValueWalk::walk(JSValueRef value, Json& out, std::size_t depth,
                                                 JSValueRef* exception) {
  if (++values_ > maxValues) return Outcome::tooLarge;
  switch (JSValueGetType(context_, value)) {
    case kJSTypeNull: out = nullptr; return Outcome::converted;
    case kJSTypeBoolean: out = JSValueToBoolean(context_, value); return Outcome::converted;
    case kJSTypeNumber: {
      const double number = JSValueToNumber(context_, value, nullptr);
      if (!std::isfinite(number)) return Outcome::notJSON;
      if (std::floor(number) == number && std::fabs(number) <= 9007199254740992.0)
        out = static_cast<int64_t>(number);
      else
        out = number;
      return Outcome::converted;
    }
    case kJSTypeString: {
      bool converted = false;
      out = jsValueText(context_, value, exception, converted);
      return converted ? Outcome::converted : Outcome::threw;
    }
    case kJSTypeObject: break;
    default:  // undefined, symbol, and kinds the engine adds later (BigInt)
      return Outcome::notJSON;
  }
  if (depth >= maxDepth) return Outcome::notJSON;
  JSObjectRef object = JSValueToObject(context_, value, exception);
  if (!object) return Outcome::threw;
  for (JSObjectRef ancestor : ancestors_)
    if (JSValueIsStrictEqual(context_, ancestor, object)) return Outcome::notJSON;
  const bool array = isArray(value, exception);
  if (exception && *exception) return Outcome::threw;
  if (!array) {
    const std::string tag = classTag(value, exception);
    if (exception && *exception) return Outcome::threw;
    if (tag != "[object Object]") return Outcome::notJSON;
  }
  ancestors_.push_back(object);
  struct Pop {
    std::vector<JSObjectRef>& list;
    ~Pop() { list.pop_back(); }
  } pop{ancestors_};

  if (array) {
    WalkOwnedString lengthName("length");
    JSValueRef lengthValue = JSObjectGetProperty(context_, object, lengthName.ref, exception);
    if (!lengthValue) return Outcome::threw;
    const double length = JSValueToNumber(context_, lengthValue, exception);
    if (exception && *exception) return Outcome::threw;
    if (!std::isfinite(length) || length < 0 || length > static_cast<double>(maxValues)) return Outcome::tooLarge;
    out = Json::array();
    for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
      JSValueRef element = JSObjectGetPropertyAtIndex(context_, object, i, exception);
      if (!element) return Outcome::threw;
      Json converted;
      if (auto outcome = walk(element, converted, depth + 1, exception); outcome != Outcome::converted) return outcome;
      out.push_back(std::move(converted));
    }
    return Outcome::converted;
  }

  JSValueRef argument = object;
  JSValueRef keys = JSObjectCallAsFunction(context_, objectKeys_, nullptr, 1, &argument, exception);
  if (!keys) return Outcome::threw;
  JSObjectRef keyList = JSValueToObject(context_, keys, exception);
  if (!keyList) return Outcome::threw;
  WalkOwnedString lengthName("length");
  JSValueRef countValue = JSObjectGetProperty(context_, keyList, lengthName.ref, exception);
  if (!countValue) return Outcome::threw;
  const double count = JSValueToNumber(context_, countValue, exception);
  if (!std::isfinite(count) || count < 0 || count > static_cast<double>(maxValues)) return Outcome::tooLarge;
  out = Json::object();
  for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
    JSValueRef keyValue = JSObjectGetPropertyAtIndex(context_, keyList, i, exception);
    if (!keyValue) return Outcome::threw;
    JSStringRef keyText = JSValueToStringCopy(context_, keyValue, exception);
    if (!keyText) return Outcome::threw;
    WalkOwnedString key(keyText);
    JSValueRef member = JSObjectGetProperty(context_, object, key.ref, exception);
    if (!member) return Outcome::threw;
    Json converted;
    if (auto outcome = walk(member, converted, depth + 1, exception); outcome != Outcome::converted) return outcome;
    out[jsStringText(key.ref)] = std::move(converted);
  }
  return Outcome::converted;
}

}  // namespace velkor
