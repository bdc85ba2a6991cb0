#pragma once
// Shared helpers of the bridge tests: private temporary folders and the
// paths of the peers the tests run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velkor::bridgetest {

// A 0700 folder under the test's temporary root, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // Directly under /tmp: socket paths below it must fit in sockaddr_un.
    std::string pattern = "/tmp/vbt-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string make(const std::string& name, mode_t mode = 0700) const {
    std::string sub = path_ + "/" + name;
    ::mkdir(sub.c_str(), mode);
    ::chmod(sub.c_str(), mode);
    return sub;
  }

 private:
  std::string path_;
};

inline std::string fixture(const std::string& name) { return std::string(VELKOR_FIXTURES) + "/" + name; }

}  // namespace velkor::bridgetest
