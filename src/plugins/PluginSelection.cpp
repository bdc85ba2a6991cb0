#include "plugins/PluginSelection.h"

#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor::PluginSelection {

namespace {

std::string cut(const std::string& text) {
  const std::string valid = Text::isValidUtf8(text) ? text : Text::repairUtf8(text);
  std::u32string scalars = Text::toUtf32(valid);
  if (scalars.size() <= maxTextScalars) return valid;
  scalars.resize(maxTextScalars);
  return Text::fromUtf32(scalars);
}

}  // namespace

Json describe(const std::optional<WindowItem>& row, const KernelProcessInfo& kernel, const Workspace& workspace) {
  if (!row || !row->app) return nullptr;
  const RunningApplication& app = *row->app;
  const bool isWindow = row->representsWindow();
  const bool processCurrent =
      row->processIdentity && applicationIdentityIsCurrent(kernel, *row->processIdentity, app, workspace);
  Json selection = Json::object();
  selection["appName"] = cut(app.localizedName().value_or("Application"));
  if (auto bundle = app.bundleIdentifier())
    selection["bundleIdentifier"] = cut(*bundle);
  else
    selection["bundleIdentifier"] = nullptr;
  if (isWindow && !row->titleUnknown)
    selection["windowTitle"] = cut(row->title);
  else
    selection["windowTitle"] = nullptr;
  if (processCurrent)
    selection["processIdentifier"] = row->processIdentity->pid;
  else
    selection["processIdentifier"] = nullptr;
  if (processCurrent && isWindow && row->serverWindowID)
    selection["windowIdentifier"] = *row->serverWindowID;
  else
    selection["windowIdentifier"] = nullptr;
  if (isWindow && row->minimized)
    selection["isMinimized"] = *row->minimized;
  else
    selection["isMinimized"] = nullptr;
  selection["isHidden"] = app.isHidden();
  selection["hasWindow"] = isWindow;
  return selection;
}

}  // namespace velkor::PluginSelection
