// Every program of the bundle answers --help and --version and refuses an
// option it does not know before it needs anything from the desktop: run with
// no display at all, from the build's bin folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

const char* const programs[] = {
    "Swivane", "VelkorPluginHost", "VelkorBrowserHost", "VelkorSafariHelper", "VelkorTrackpadHelper", "velkorctl"};

struct Option {
  const char* name;
  std::vector<std::string> words;
  int status;
  // What standard output or standard error holds (a whole-text pattern).
  std::string out;
  std::string err;
};

ChildOutput runWithoutDisplay(const std::string& program, const std::vector<std::string>& words) {
  TempFolder home;
  std::vector<std::string> argv{(std::filesystem::path(VELKOR_SWIVANE).parent_path() / program).string()};
  argv.insert(argv.end(), words.begin(), words.end());
  SpawnOptions options{
      argv, std::vector<std::string>{"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/config",
                                     "XDG_DATA_HOME=" + home.path() + "/data", "XDG_RUNTIME_DIR=" + home.path(),
                                     "PATH=/usr/bin:/bin"}};
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << program << " could not be started";
    return {};
  }
  // Standard input stays empty: a program that would read a request gets none.
  auto out = child->communicate("", CommunicateOptions{1 << 16, std::chrono::milliseconds(10'000)});
  if (!out) {
    ADD_FAILURE() << program << " did not end";
    return {};
  }
  return *out;
}

TEST(ProgramCommandLine, EveryProgramAnswersHelpAndVersionAndRefusesUnknownOptions) {
  for (const std::string program : programs) {
    const std::string usage =
        program == "velkorctl"
            ? "Usage: velkorctl list \\| velkorctl focus <window-token> \\| velkorctl --version\n[^]*"
            : "Usage: " + program + " [^]*";
    const std::string refusal = program == "velkorctl"
                                    ? "velkorctl: Use list or focus <window-token>. See --help.\n"
                                    : program + ": unknown option \"--frobnicate\"; see " + program + " --help\n";
    const Option options[] = {
        {"--help", {"--help"}, 0, usage, ""},
        {"-h", {"-h"}, 0, usage, ""},
        {"--version", {"--version"}, 0, program + " \\(Velkor\\) [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {"an unknown option",
         {"--frobnicate"},
         2,
         "",
         std::regex_replace(refusal, std::regex(R"([.|()\[\]])"), R"(\$&)")},
    };
    for (const Option& option : options) {
      SCOPED_TRACE(program + " " + option.name);
      ChildOutput out = runWithoutDisplay(program, option.words);
      EXPECT_EQ(out.status, ExitStatus::exited(option.status)) << out.standardError;
      EXPECT_TRUE(std::regex_match(out.standardOutput, std::regex(option.out))) << out.standardOutput;
      EXPECT_TRUE(std::regex_match(out.standardError, std::regex(option.err))) << out.standardError;
    }
  }
}

// The options the programs know stay theirs, and a known one does not let an
// unknown one through.
TEST(ProgramCommandLine, KnownOptionsKeepTheirMeaning) {
  struct Case {
    const char* program;
    std::vector<std::string> words;
    int status;
    std::string err;  // start of standard error
  };
  const Case cases[] = {
      // The display is looked for only once the options are accepted.
      {"Swivane",
       {"--settings", "--show-switcher", "--diagnostics", "--probe-pid=1"},
       1,
       "Swivane: cannot open the X display"},
      {"Swivane", {"--diagnostics", "--probe-pid=abc"}, 1, "Swivane: cannot open the X display"},
      {"Swivane", {"--settings", "--Settings"}, 2, "Swivane: unknown option \"--Settings\""},
      {"Swivane", {"settings"}, 2, "Swivane: unexpected argument \"settings\""},
      {"Swivane", {"--sim-scenario"}, 2, "Swivane: the option --sim-scenario needs a value"},
      {"Swivane", {"--sim-scenario", "/nowhere.json"}, 1, "Swivane: "},
      {"VelkorTrackpadHelper", {"--replay"}, 2, "VelkorTrackpadHelper: the option --replay needs a value"},
      {"VelkorTrackpadHelper",
       {"--replay", "/nowhere"},
       2,
       "VelkorTrackpadHelper: the recording /nowhere cannot be read"},
      // What browsers pass is not an option: the host runs and fails its pairing.
      {"VelkorBrowserHost",
       {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
       1,
       "Velkor browser connection failed.\n"},
      {"VelkorBrowserHost",
       {"/nowhere/manifest.json", "browser-tabs@velkor.local"},
       1,
       "Velkor browser connection failed.\n"},
      {"velkorctl", {"list", "--all"}, 2, "velkorctl: Use list or focus <window-token>. See --help.\n"},
      {"velkorctl", {"--help", "list"}, 2, "velkorctl: Use list or focus <window-token>. See --help.\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += " " + word;
    SCOPED_TRACE(c.program + words);
    ChildOutput out = runWithoutDisplay(c.program, c.words);
    EXPECT_EQ(out.status, ExitStatus::exited(c.status)) << out.standardError;
    EXPECT_EQ(out.standardError.rfind(c.err, 0), 0u) << out.standardError;
    EXPECT_EQ(std::count(out.standardError.begin(), out.standardError.end(), '\n'), 1) << out.standardError;
  }
}

// velkorctl's short answers into a pipe whose reader has gone: one line on
// standard error and status 1, as for a full disk, never a silent death by
// SIGPIPE.
TEST(ProgramCommandLine, VelkorctlTellsAClosedPipe) {
  const std::string velkorctl = (std::filesystem::path(VELKOR_SWIVANE).parent_path() / "velkorctl").string();
  for (const char* word : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(word);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    SpawnOptions options{{velkorctl, word}};
    options.standardOutput = ends[1];
    auto child = ChildProcess::spawn(options);
    ::close(ends[1]);
    ASSERT_TRUE(child);
    auto out = child->communicate("", CommunicateOptions{1 << 16, std::chrono::milliseconds(10'000)});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, ExitStatus::exited(1)) << out->standardError;
    EXPECT_EQ(out->standardError, "velkorctl: Could not write the output: Broken pipe.\n");
  }
}

}  // namespace
}  // namespace velkor
