#include "plugin_runner/PluginScriptRunner.h"

#include <JavaScriptCore/JavaScript.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/WebAddress.h"
#include "plugin_runner/FeatureValueWalk.h"
#include "plugin_runner/PluginRequest.h"

namespace velkor {

namespace {

using ActionRecord = std::map<std::string, std::string>;

// What one run keeps: the last script failure and the queued action records.
struct RunState {
  std::optional<std::string> failure;
  std::vector<ActionRecord> actions;
};

struct OwnedString {
  explicit OwnedString(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
  explicit OwnedString(const std::u16string& text)
      : ref(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size())) {}
  ~OwnedString() { JSStringRelease(ref); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  JSStringRef ref;
};

RunState& stateOf(JSContextRef context) {
  return *static_cast<RunState*>(JSObjectGetPrivate(JSContextGetGlobalObject(context)));
}

// The exception handler: the thrown value's string form replaces any earlier failure.
void noteException(JSContextRef context, JSValueRef exception) {
  if (!exception) return;
  RunState& state = stateOf(context);
  if (JSValueIsUndefined(context, exception)) {
    state.failure = PluginRunnerText::javascriptError;
    return;
  }
  JSValueRef nested = nullptr;
  bool converted = false;
  std::string text = jsValueText(context, exception, &nested, converted);
  state.failure = converted && !nested ? text : std::string(PluginRunnerText::javascriptError);
}

void enqueue(JSContextRef context, ActionRecord record) {
  RunState& state = stateOf(context);
  bool oversized = state.actions.size() >= PluginRunnerLimits::actionCount;
  for (const auto& [key, value] : record)
    if (value.size() > PluginRunnerLimits::actionValueBytes) oversized = true;
  if (oversized) {
    state.failure = PluginRunnerText::tooManyActions;
    return;
  }
  state.actions.push_back(std::move(record));
}

// The arguments as strings, in the engine's conversion; false when a
// conversion threw (the exception goes back to the script).
bool stringArguments(JSContextRef context, size_t count, const JSValueRef arguments[], size_t wanted,
                     std::vector<std::string>& out, JSValueRef* exception) {
  for (size_t i = 0; i < wanted; ++i) {
    JSValueRef value = i < count ? arguments[i] : JSValueMakeUndefined(context);
    bool converted = false;
    out.push_back(jsValueText(context, value, exception, converted));
    if (!converted) return false;
  }
  return true;
}

JSValueRef openURLFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                           JSValueRef* exception) {
  std::vector<std::string> values;
  if (stringArguments(context, count, arguments, 2, values, exception)) {
    auto address = WebAddress::parse(values[0]);
    if (address && address->isWebAddress())
      enqueue(context, {{"type", "openURL"}, {"url", address->text()}, {"bundle", values[1]}});
  }
  return JSValueMakeUndefined(context);
}

JSValueRef browserTabsFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                               JSValueRef*) {
  enqueue(context, {{"type", "browserTabs"}});
  return JSValueMakeUndefined(context);
}

JSValueRef windowActionFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                                const JSValueRef arguments[], JSValueRef* exception) {
  std::vector<std::string> values;
  if (stringArguments(context, count, arguments, 1, values, exception))
    enqueue(context, {{"type", "windowAction"}, {"action", values[0]}});
  return JSValueMakeUndefined(context);
}

JSValueRef runAppleScriptFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                                  const JSValueRef arguments[], JSValueRef* exception) {
  std::vector<std::string> values;
  if (stringArguments(context, count, arguments, 1, values, exception))
    enqueue(context, {{"type", "appleScript"}, {"source", values[0]}});
  return JSValueMakeUndefined(context);
}

JSValueRef promptURLFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                             JSValueRef* exception) {
  std::vector<std::string> values;
  if (stringArguments(context, count, arguments, 4, values, exception))
    enqueue(context, {{"type", "promptURL"},
                      {"title", values[0]},
                      {"url", values[1]},
                      {"parameter", values[2]},
                      {"bundle", values[3]}});
  return JSValueMakeUndefined(context);
}

// Writes a reply: encoded compactly, refused past the size limit.
PluginRunnerOutcome respond(int status, const Json& reply) {
  std::string text;
  try {
    text = reply.dump();
  } catch (const Json::exception&) {
    return {2, std::nullopt};
  }
  if (text.size() > PluginRunnerLimits::replyBytes) return {2, std::nullopt};
  return {status, std::move(text)};
}

PluginRunnerOutcome errorReply(int status, const std::string& text) { return respond(status, {{"error", text}}); }

class Context {
 public:
  explicit Context(RunState& state) {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "global";
    globalClass_ = JSClassCreate(&definition);
    context_ = JSGlobalContextCreate(globalClass_);
    if (context_) JSObjectSetPrivate(JSContextGetGlobalObject(context_), &state);
  }
  ~Context() {
    if (context_) JSGlobalContextRelease(context_);
    if (globalClass_) JSClassRelease(globalClass_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  JSGlobalContextRef get() const { return context_; }
  JSObjectRef global() const { return JSContextGetGlobalObject(context_); }

  JSValueRef evaluate(const std::u16string& source) {
    OwnedString text(source);
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(context_, text.ref, nullptr, nullptr, 1, &exception);
    noteException(context_, exception);
    return exception ? nullptr : result;
  }
  JSValueRef property(const char* name) {
    OwnedString key(name);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(context_, global(), key.ref, &exception);
    noteException(context_, exception);
    return exception ? nullptr : value;
  }
  void setProperty(const char* name, JSValueRef value) {
    OwnedString key(name);
    JSObjectSetProperty(context_, global(), key.ref, value, kJSPropertyAttributeNone, nullptr);
  }
  void installFunction(const char* name, JSObjectCallAsFunctionCallback callback) {
    OwnedString key(name);
    setProperty(name, JSObjectMakeFunctionWithCallback(context_, key.ref, callback));
  }

 private:
  JSClassRef globalClass_ = nullptr;
  JSGlobalContextRef context_ = nullptr;
};

PluginRunnerOutcome runMode(Context& context, RunState& state, const PluginRequest& request) {
  JSGlobalContextRef ctx = context.get();
  if (request.selection.is_null()) {
    context.setProperty("selection", JSValueMakeNull(ctx));
  } else {
    OwnedString json(Text::toUtf16(request.selection.dump()));
    JSValueRef selection = JSValueMakeFromJSONString(ctx, json.ref);
    if (!selection) return errorReply(0, PluginRunnerText::invalidSelection);
    context.setProperty("selection", selection);
    context.evaluate(u"Object.freeze(selection)");
  }
  context.installFunction("openURL", openURLFunction);
  context.installFunction("browserTabs", browserTabsFunction);
  context.installFunction("windowAction", windowActionFunction);
  context.installFunction("runAppleScript", runAppleScriptFunction);
  context.installFunction("promptURL", promptURLFunction);

  context.evaluate(Text::toUtf16(request.script));
  if (state.failure) return errorReply(0, *state.failure);
  JSValueRef hasRun = context.evaluate(u"typeof run === 'function'");
  if (!hasRun || !JSValueToBoolean(ctx, hasRun))
    return errorReply(0, state.failure ? *state.failure : std::string(PluginRunnerText::noRunFunction));
  JSValueRef run = context.property("run");
  if (run && JSValueIsObject(ctx, run)) {
    JSValueRef exception = nullptr;
    JSObjectRef function = JSValueToObject(ctx, run, &exception);
    if (function) JSObjectCallAsFunction(ctx, function, nullptr, 0, nullptr, &exception);
    noteException(ctx, exception);
  }
  if (state.failure) return errorReply(0, *state.failure);
  Json actions = Json::array();
  for (const auto& record : state.actions) actions.push_back(Json(record));
  return respond(0, {{"actions", std::move(actions)}});
}

PluginRunnerOutcome inspectMode(Context& context, RunState& state, const PluginRequest& request) {
  JSGlobalContextRef ctx = context.get();
  FeatureValueWalk walk(ctx);
  context.evaluate(Text::toUtf16(request.script));
  if (state.failure) return errorReply(0, *state.failure);
  Json reply = Json::object();
  if (JSValueRef feature = context.property("featurePlugin"); feature && !JSValueIsUndefined(ctx, feature)) {
    Json converted;
    JSValueRef exception = nullptr;
    switch (walk.convert(feature, converted, &exception)) {
      case FeatureValueWalk::Outcome::converted: reply["feature"] = std::move(converted); break;
      case FeatureValueWalk::Outcome::notJSON: return errorReply(0, PluginRunnerText::featureNotJSON);
      case FeatureValueWalk::Outcome::tooLarge: return {2, std::nullopt};
      case FeatureValueWalk::Outcome::threw: noteException(ctx, exception); break;
    }
  }
  if (JSValueRef shortcut = context.property("shortcut"); shortcut && !JSValueIsUndefined(ctx, shortcut)) {
    JSValueRef exception = nullptr;
    bool converted = false;
    std::string text = jsValueText(ctx, shortcut, &exception, converted);
    noteException(ctx, exception);
    if (converted) reply["shortcut"] = std::move(text);
  }
  if (state.failure) return errorReply(0, *state.failure);
  return respond(0, reply);
}

}  // namespace

PluginRunnerOutcome runPluginRequest(std::string_view input, const PluginRunnerHooks& hooks) {
  // The engine and its context come first: nothing of them depends on the
  // request, and the memory cap is set on what they hold.
  RunState state;
  Context context(state);
  if (context.get() && hooks.contextReady) hooks.contextReady();
  std::string read;
  if (hooks.readInput) {
    read = hooks.readInput();
    input = read;
  }
  auto finish = [&](PluginRunnerOutcome outcome) {
    if (hooks.answer) hooks.answer(outcome);
    return outcome;
  };
  auto request = parsePluginRequest(input);
  if (!request && request.error() == PluginRequestRejection::invalidRequest)
    return finish(errorReply(1, PluginRunnerText::invalidRequest));
  if (!context.get()) return finish(errorReply(1, PluginRunnerText::invalidRequest));
  if (!request) return finish(errorReply(0, PluginRunnerText::invalidSelection));
  return finish(request->mode == PluginRequest::Mode::run ? runMode(context, state, *request)
                                                          : inspectMode(context, state, *request));
}

}  // namespace velkor
