// The plugin folder scan with its read cache: the once-a-second poll takes an
// unchanged file's contents from the cache and reads a changed one again, even
// when the change kept its size and modification time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/PluginFolderScan.h"

namespace velkor {
namespace {

class PluginFolderScanCache : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("velkor-scan-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    writeFile("a.js", "one();");
    writeFile("b.js", "two();");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::trunc) << text;
    ::chmod((folder / name).c_str(), 0644);
  }

  std::optional<PluginFolderSnapshot> scan() { return PluginFolderScan::scan(folder.string(), ::getuid(), &cache); }

  static timespec later(time_t seconds) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += seconds;
    return t;
  }

  std::filesystem::path folder;
  PluginFolderReadCache cache;
};

TEST_F(PluginFolderScanCache, UnchangedFilesAreNotReadAgainAndAnyChangeIsSeen) {
  // Every read happens well after the files last changed.
  cache.now = [] { return later(10); };
  auto first = scan();
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.reads, 2u);
  auto second = scan();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(cache.reads, 2u) << "nothing changed: nothing read";

  // Same size, modification time put back: the change time still moves.
  struct stat before {};
  ASSERT_EQ(::stat((folder / "a.js").c_str(), &before), 0);
  writeFile("a.js", "uno();");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.js").c_str(), times, 0), 0);
  auto third = scan();
  ASSERT_TRUE(third);
  EXPECT_EQ(cache.reads, 3u);
  EXPECT_EQ(third->at("a.js").bytes, "uno();");
  EXPECT_EQ(third->at("b.js").bytes, "two();");

  // A file that is gone leaves the cache; a refused one is not kept there.
  std::filesystem::remove(folder / "b.js");
  ::chmod((folder / "a.js").c_str(), 0666);
  auto fourth = scan();
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->size(), 1u);
  EXPECT_EQ(fourth->at("a.js").kind, PluginFileSnapshot::Kind::refused);
  EXPECT_TRUE(cache.files.empty());
}

TEST_F(PluginFolderScanCache, AFileReadRightAfterItChangedIsReadAgainUntilItSettles) {
  cache.now = [] { return later(0); };
  ASSERT_TRUE(scan());
  ASSERT_TRUE(scan());
  EXPECT_EQ(cache.reads, 4u) << "a change within the same clock tick could otherwise go unseen";
  cache.now = [] { return later(10); };
  ASSERT_TRUE(scan());
  ASSERT_TRUE(scan());
  EXPECT_EQ(cache.reads, 6u);
}

}  // namespace
}  // namespace velkor
