// The line that says which plugin files were refused: a reason several files
// share is given once (one whose fix names the file goes with that file
// alone), long lists are cut to what a terminal line holds, and
// a pass says it only when other files are refused than at the last one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/PluginFileTrust.h"
#include "plugins/PluginRefusals.h"

namespace velkor {
namespace {

using Refused = PluginRefusals::Refused;

std::vector<Refused> each(const std::vector<std::string>& files, const std::string& reason) {
  std::vector<Refused> refused;
  for (const auto& file : files) refused.push_back({file, reason});
  return refused;
}

TEST(PluginRefusals, TheLineGivesEachReasonOnceAndCountsWhatItLeavesOut) {
  struct Case {
    std::string name;
    std::vector<Refused> refused;
    std::string line;
  };
  std::vector<Refused> four = {{"a.js", "ra"}, {"b.js", "rb"}, {"c.js", "rc"}, {"d.js", "rd"}};
  std::vector<Refused> mixed = each({"a.js", "b.js", "c.js", "d.js", "e.js"}, "folder open");
  mixed.insert(mixed.begin() + 1, {"link.js", "link elsewhere"});
  const std::vector<Case> cases = {
      {"one file", {{"a.js", "others can change it"}}, "1 plugin file refused: a.js: others can change it"},
      {"two reasons", {{"a.js", "ra"}, {"b.js", "rb"}}, "2 plugin files refused: a.js: ra; b.js: rb"},
      {"one reason for several", each({"a.js", "b.js"}, "folder open"),
       "2 plugin files refused: a.js, b.js: folder open"},
      {"a reason shared by more than are named", mixed,
       "6 plugin files refused: a.js, b.js, c.js and 2 others: folder open; link.js: link elsewhere"},
      {"more reasons than are given", four,
       "4 plugin files refused: a.js: ra; b.js: rb; c.js: rc; and 1 more (the Plugins tab of the settings window "
       "lists them all)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginRefusals::line(c.refused), c.line) << c.name;
}

// The fix of a link into a shared folder names that link, so each such file
// keeps its own reason; files refused for their folder share one.
TEST(PluginRefusals, AFixThatNamesTheFileIsGivenWithThatFile) {
  const std::string folder = "/home/u/.local/share/Swivane/Plugins";
  const std::vector<Refused> refused = {
      {"x.js", PluginFileText::linkFolderShared(folder + "/x.js")},
      {"a.js", PluginFileText::folderUnsafe(folder)},
      {"b.js", PluginFileText::folderUnsafe(folder)},
      {"y.js", PluginFileText::linkFolderShared(folder + "/y.js")},
  };
  const std::string shared =
      "plugin file is a symbolic link into a folder other users share; to fix it, move the file into a folder of "
      "your own and link to it there, or run: rm '";
  EXPECT_EQ(PluginRefusals::line(refused),
            "4 plugin files refused: x.js: " + shared + folder +
                "/x.js'; a.js, b.js: plugin folder can be changed by other users; to fix it, run: chmod go-w '" +
                folder + "'; y.js: " + shared + folder + "/y.js'");
}

TEST(PluginRefusals, APassSaysItOnlyWhenOtherFilesAreRefused) {
  struct Step {
    std::string name;
    std::vector<Refused> refused;
    std::optional<std::string> said;
  };
  const std::vector<Step> steps = {
      {"nothing refused at start", {}, std::nullopt},
      {"a file refused", {{"a.js", "ra"}}, "1 plugin file refused: a.js: ra"},
      {"the same file again", {{"a.js", "ra"}}, std::nullopt},
      {"the same file for another reason", {{"a.js", "rb"}}, std::nullopt},
      {"a second file", {{"a.js", "ra"}, {"b.js", "rb"}}, "2 plugin files refused: a.js: ra; b.js: rb"},
      {"one of them mended", {{"b.js", "rb"}}, "1 plugin file refused: b.js: rb"},
      {"all mended", {}, std::nullopt},
      {"refused again", {{"b.js", "rb"}}, "1 plugin file refused: b.js: rb"},
  };
  PluginRefusals refusals;
  for (const auto& step : steps) EXPECT_EQ(refusals.afterPass(step.refused), step.said) << step.name;
}

}  // namespace
}  // namespace velkor
