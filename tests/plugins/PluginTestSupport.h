#pragma once
// Folders and small programs for the plugin tests.
#include <filesystem>
#include <string>

namespace velkor::plugintest {

// A private folder removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path` with `mode`.
void writeFile(const std::string& path, const std::string& text, unsigned mode = 0600);
// An executable shell script standing in for the runner.
std::string fakeRunner(const TempFolder& folder, const std::string& name, const std::string& body);
// Child processes of this process that have exited but were not reaped.
int zombieChildren();
// Processes whose command line holds `needle`.
int processesWith(const std::string& needle);

}  // namespace velkor::plugintest
