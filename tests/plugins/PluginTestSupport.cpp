/*
 * Gives the plugin tests real folders, script files and process counts to work with, all taken
 * from the running system. A script is written under a TempFolder, which deletes its whole tree
 * when it goes out of scope. The two counters share one walk over /proc and look at a snapshot, so
 * a process starting or ending meanwhile may or may not be counted.
 */
#include "PluginTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velkor::plugintest {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-plugins-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so the path is taken from the pattern only after
  // the call.
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "no temporary folder";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& text, unsigned mode) {
  // Removing first gives a new file: a symbolic link at the path is replaced, not written through.
  std::filesystem::remove(path);
  {
    // The inner block closes the stream before the mode is set; Linux refuses to execute a file
    // still open for writing.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

std::string fakeRunner(const TempFolder& folder, const std::string& name, const std::string& body) {
  const std::string path = folder / name;
  writeFile(path, "#!/bin/sh\n" + body + "\n", 0700);
  return path;
}

namespace {
template <typename F>
void eachProcess(F f) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    f(entry.path());
  }
}

// A process may end between opening one of its /proc files and reading it; the
// read then fails (ESRCH), which the stream reports by throwing. Such a process
// is simply gone: its text is empty.
std::string procText(const std::filesystem::path& file) {
  try {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}
}  // namespace

int zombieChildren() {
  int count = 0;
  const pid_t self = ::getpid();
  eachProcess([&](const std::filesystem::path& dir) {
    const std::string stat = procText(dir / "stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so the last one
    // ends it: "7 (a) b) Z 1" leaves "Z 1".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    if (parent == self && state == 'Z') ++count;
  });
  return count;
}

int processesWith(const std::string& needle) {
  int count = 0;
  eachProcess([&](const std::filesystem::path& dir) {
    const std::string line = procText(dir / "cmdline");
    if (line.find(needle) != std::string::npos) ++count;
  });
  return count;
}

}  // namespace velkor::plugintest
