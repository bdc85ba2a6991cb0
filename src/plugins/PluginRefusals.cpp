#include "plugins/PluginRefusals.h"

namespace velkor {

std::optional<std::string> PluginRefusals::afterPass(const std::vector<Refused>& refused) {
  std::set<std::string> files;
  for (const auto& r : refused) files.insert(r.file);
  if (files == said_) return std::nullopt;
  said_ = std::move(files);
  if (refused.empty()) return std::nullopt;
  return line(refused);
}

std::string PluginRefusals::line(const std::vector<Refused>& refused) {
  // Several files often share a reason (a folder others can write refuses
  // every file in it): the reason is given once for them.
  struct Group {
    std::string reason;
    std::vector<std::string> files;
  };
  std::vector<Group> groups;
  for (const auto& r : refused) {
    auto group = groups.begin();
    while (group != groups.end() && group->reason != r.reason) ++group;
    if (group == groups.end()) group = groups.insert(groups.end(), Group{r.reason, {}});
    group->files.push_back(r.file);
  }
  std::string text =
      std::to_string(refused.size()) + (refused.size() == 1 ? " plugin file" : " plugin files") + " refused: ";
  std::size_t left = refused.size();
  for (std::size_t g = 0; g < groups.size() && g < givenReasons; ++g) {
    const Group& group = groups[g];
    if (g > 0) text += "; ";
    for (std::size_t f = 0; f < group.files.size() && f < namedFiles; ++f) text += (f > 0 ? ", " : "") + group.files[f];
    if (group.files.size() > namedFiles) text += " and " + std::to_string(group.files.size() - namedFiles) + " others";
    text += ": " + group.reason;
    left -= group.files.size();
  }
  if (left > 0)
    text += "; and " + std::to_string(left) + " more (the Plugins tab of the settings window lists them all)";
  return text;
}

}  // namespace velkor
