/*
 * Exercises the FileSystem functions on real files, inside a temporary folder that the fixture
 * makes anew for each test and removes afterwards. A test typically sets up files, links or
 * folders there, makes a call and checks the result or its FileErrorKind. It then looks at
 * contents, mode bits and the folder's entries to find side effects such as leftover temp files.
 * Some tests change the umask or the current folder, which belong to the whole process, so tests
 * must not run at the same time within one process.
 */
#include "foundation/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace velkor {
namespace {

namespace fs = std::filesystem;
using FileSystem::FileType;
using FileSystem::OpenChecks;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velkor-files-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer, and
    // `pattern` then holds the real name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void put(const std::string& name, const std::string& content, mode_t mode = 0600) {
    std::ofstream(path(name), std::ios::binary) << content;
    // The stream is a temporary, closed and flushed at the end of its statement. chmod then sets
    // the exact mode, because the one given at creation was cut by the umask.
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
  }

  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static mode_t modeOf(const std::string& file) {
    struct stat st;
    // lstat looks at the entry itself, so for a link it would report the link and not its target.
    EXPECT_EQ(::lstat(file.c_str(), &st), 0);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(FilesTest, OpenCheckedRefusesWhatItMustNotOpen) {
  put("file", "content", 0644);
  fs::create_directory(path("folder"));
  fs::create_symlink(path("file"), path("link"));
  fs::create_directory_symlink(path("folder"), path("folderLink"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

  // The third check is a mask of bits that must be clear. The file is 0644: with 0022 nothing
  // overlaps and it opens, with 0077 the overlap is 0044 and the mode is refused. Empty checks
  // still ask for a regular file, which is why "folder" fails with them.
  struct Case {
    const char* name;
    OpenChecks checks;
    std::optional<FileErrorKind> expected;  // nullopt = opens
  } cases[] = {
      {"file", {}, std::nullopt},
      {"file", {FileType::regular, ::geteuid(), 0022}, std::nullopt},
      {"file", {FileType::regular, std::nullopt, 0077}, FileErrorKind::wrongMode},
      {"file", {FileType::regular, ::geteuid() + 1, 0}, FileErrorKind::wrongOwner},
      {"file", {FileType::directory, std::nullopt, 0}, FileErrorKind::wrongType},
      {"link", {}, FileErrorKind::isLink},
      {"missing", {}, FileErrorKind::notFound},
      {"folder", {}, FileErrorKind::wrongType},
      {"folder", {FileType::directory, ::geteuid(), 0}, std::nullopt},
      {"folderLink", {FileType::directory, std::nullopt, 0}, FileErrorKind::isLink},
      // Must come back at once instead of waiting for a writer.
      {"fifo", {}, FileErrorKind::wrongType},
  };
  for (const auto& c : cases) {
    auto fd = FileSystem::openChecked(path(c.name), c.checks);
    if (!c.expected) {
      EXPECT_TRUE(fd) << c.name << ": " << toString(fd.error().kind);
      continue;
    }
    ASSERT_FALSE(fd) << c.name;
    EXPECT_EQ(fd.error().kind, *c.expected) << c.name << ": " << toString(fd.error().kind);
  }

  // The descriptor is usable and blocking again after the checks.
  auto fd = FileSystem::openChecked(path("file"));
  ASSERT_TRUE(fd);
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
  // Close-on-exec keeps the descriptor from being inherited by programs this process starts.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FilesTest, OwnerCheckSeesTheRealOwner) {
  // Giving a file to another user takes root's rights, so without them the case cannot be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  put("foreign", "x");
  ASSERT_EQ(::chown(path("foreign").c_str(), 12345, 12345), 0);
  auto fd = FileSystem::openChecked(path("foreign"), {FileType::regular, 0, 0});
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().kind, FileErrorKind::wrongOwner);
  EXPECT_TRUE(FileSystem::openChecked(path("foreign"), {FileType::regular, 12345, 0}));
}

TEST_F(FilesTest, ReadFileHonoursTheSizeCap) {
  put("ten", "0123456789");
  // The cap is inclusive: ten bytes pass with a cap of 10. With 9 the call fails as a whole and
  // does not hand back a shortened text.
  EXPECT_EQ(FileSystem::readFile(path("ten"), 10).valueOr("?"), "0123456789");
  auto over = FileSystem::readFile(path("ten"), 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FileErrorKind::tooLarge);
  // A cap of 0 means zero bytes, not "no limit": ten bytes are refused, while the empty file below
  // passes.
  EXPECT_EQ(FileSystem::readFile(path("ten"), 0).ok(), false);
  put("empty", "");
  EXPECT_EQ(FileSystem::readFile(path("empty"), 0).valueOr("?"), "");

  fs::create_symlink(path("ten"), path("link"));
  auto viaLink = FileSystem::readFile(path("link"), 100);
  ASSERT_FALSE(viaLink);
  EXPECT_EQ(viaLink.error().kind, FileErrorKind::isLink);

  // A stream whose size is not known up front is cut off while reading.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd readEnd(fds[0]);
  {
    UniqueFd writeEnd(fds[1]);
    // 5000 bytes fit into the pipe's buffer, so the write finishes with nobody reading yet. The
    // end of the scope closes the write end, which gives the reader its end of file.
    ASSERT_TRUE(FileSystem::writeAll(writeEnd.get(), std::string(5000, 'x')));
  }
  auto piped = FileSystem::readAll(readEnd.get(), 4999);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().kind, FileErrorKind::tooLarge);
}

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithTheExactMode) {
  ::umask(077);
  ASSERT_TRUE(FileSystem::writeAtomically(path("prefs.json"), "{\"v\":1}"));
  EXPECT_EQ(slurp(path("prefs.json")), "{\"v\":1}");
  EXPECT_EQ(modeOf(path("prefs.json")), 0600u);

  // The umask does not strip bits the caller asked for.
  ASSERT_TRUE(FileSystem::writeAtomically(path("prefs.json"), "{\"v\":2}", {0640, true, {}}));
  EXPECT_EQ(slurp(path("prefs.json")), "{\"v\":2}");
  // The umask is 077 here, so creating the file with 0640 alone would leave 0640 & ~077 = 0600.
  // The full mode shows that it is applied regardless of the umask.
  EXPECT_EQ(modeOf(path("prefs.json")), 0640u);
  ::umask(022);

  ASSERT_TRUE(FileSystem::writeAtomically(path("prefs.json"), ""));
  EXPECT_EQ(slurp(path("prefs.json")), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"prefs.json"}) << "no temp file left behind";

  // A bare name is written in the current folder.
  auto previous = fs::current_path();
  fs::current_path(dir_);
  // EXPECT and not ASSERT, so that a failure still goes on to restore the current folder, which
  // must not remain the one TearDown removes.
  EXPECT_TRUE(FileSystem::writeAtomically("bare", "here"));
  fs::current_path(previous);
  EXPECT_EQ(slurp(path("bare")), "here");
}

TEST_F(FilesTest, AtomicWriteNeverGoesThroughOrOverALink) {
  put("target", "precious");
  fs::create_symlink(path("target"), path("prefs.json"));
  auto written = FileSystem::writeAtomically(path("prefs.json"), "attack");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, FileErrorKind::isLink);
  EXPECT_EQ(slurp(path("target")), "precious");
  // A bare rename would spare the target but replace the link, so both the target's content and
  // the link itself are checked.
  EXPECT_TRUE(fs::is_symlink(path("prefs.json")));

  fs::create_directory(path("folder"));
  auto overFolder = FileSystem::writeAtomically(path("folder"), "x");
  ASSERT_FALSE(overFolder);
  EXPECT_EQ(overFolder.error().kind, FileErrorKind::wrongType);

  auto noFolder = FileSystem::writeAtomically(path("missing/prefs.json"), "x");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().kind, FileErrorKind::notFound);
  // Just the three entries made by the test: none of the refused writes left a temp file.
  EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "prefs.json", "target"}));
}

// Callers that clear dead writers' leftovers recognise them by the temp name.
TEST_F(FilesTest, AtomicWriteNamesItsTempFileWithTheChosenPrefix) {
  // The names of files created in the folder, as the kernel reports them.
  auto createdNames = [&](const std::function<void()>& action) {
    // Non-blocking, so the read loop below stops with an error once the queued events are used up
    // instead of waiting for more. The kernel queues them while the action runs, so they are all
    // there by then.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
    action();
    std::vector<std::string> names;
    // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0) names.emplace_back(event->name);
        // Records vary in length: a fixed header followed by `len` bytes of name, padding
        // included. Stepping by the header alone would land inside the name.
        p += sizeof(inotify_event) + event->len;
      }
    }
    ::close(watch);
    return names;
  };

  auto plain = createdNames([&] { ASSERT_TRUE(FileSystem::writeAtomically(path("prefs.json"), "1")); });
  // One creation only, the temp file's. The rename onto the destination is reported as a move,
  // which this watch does not ask for.
  ASSERT_EQ(plain.size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(plain[0].rfind(".prefs.json.tmp-", 0), 0u) << plain[0];

  FileSystem::AtomicWriteOptions options;
  options.tempPrefix = ".prefs.json.tmp-4242-";
  auto chosen = createdNames([&] { ASSERT_TRUE(FileSystem::writeAtomically(path("prefs.json"), "2", options)); });
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].rfind(".prefs.json.tmp-4242-", 0), 0u) << chosen[0];
  EXPECT_GT(chosen[0].size(), options.tempPrefix.size()) << "a unique part follows the prefix";
  EXPECT_EQ(slurp(path("prefs.json")), "2");

  // A prefix that names another folder would make the rename cross folders.
  options.tempPrefix = "../elsewhere-";
  auto outside = FileSystem::writeAtomically(path("prefs.json"), "3", options);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, FileErrorKind::wrongType);
  EXPECT_EQ(slurp(path("prefs.json")), "2");
  EXPECT_EQ(entries(), std::vector<std::string>{"prefs.json"});
}

// A writer killed at any point leaves the old or the new content, never a mix.
TEST_F(FilesTest, AtomicWriteSurvivesTheWriterBeingKilled) {
  const std::string destination = path("state.bin");
  // Three contents that cannot be confused: 1 MiB of 'o' against 8 MiB of 'a' or 'b'. The large
  // size stretches each write, so that a kill has a fair chance of landing inside one.
  const std::string initial(1 << 20, 'o');
  const std::string first(8 << 20, 'a');
  const std::string second(8 << 20, 'b');
  ASSERT_TRUE(FileSystem::writeAtomically(destination, initial));

  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      for (long i = 0;; ++i) {
        // The child leaves with _exit, which skips the test framework's and the parent's exit
        // handlers. It never stops on success, so the parent can tell a failure from its own kill.
        if (!FileSystem::writeAtomically(destination, i % 2 == 0 ? first : second)) ::_exit(2);
        // Sent once the first replacement is complete. From then on the destination must hold one
        // of the two large contents and no longer the initial one.
        if (i == 0) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own write end, so if the child dies early this read returns 0
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "writer failed before its first rename";
    ::close(ready[0]);
    // Land the kill at different points of the write / fsync / rename cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    // The pause before this grows with the round, from 3 ms in the first to 3 + 7 * 5 = 38 ms in
    // the sixth.
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own, status " << status;

    auto content = FileSystem::readFile(destination, 64 << 20);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == first || *content == second)
        << "round " << round << ": destination holds " << content->size() << " bytes";
    // A killed writer cannot clean up, so temp files may remain and pile up over the rounds.
    // Anything else beside the destination is an error.
    for (const auto& name : entries()) {
      if (name == "state.bin") continue;
      EXPECT_EQ(name.rfind(".state.bin.tmp-", 0), 0u) << "unexpected entry " << name;
    }
  }
}

TEST_F(FilesTest, AnonymousTempHasNoNameAndWorks) {
  auto fd = FileSystem::createAnonymousTemp(dir_.string());
  ASSERT_TRUE(fd) << toString(fd.error().kind);
  ASSERT_TRUE(FileSystem::writeAll(fd->get(), "scratch"));
  // Writing left the offset at the end, so without going back to the start the read would find
  // nothing.
  ASSERT_EQ(::lseek(fd->get(), 0, SEEK_SET), 0);
  EXPECT_EQ(FileSystem::readAll(fd->get(), 100).valueOr("?"), "scratch");
  struct stat st;
  ASSERT_EQ(::fstat(fd->get(), &st), 0);
  // A link count of 0 means no folder entry refers to the file, so the kernel frees it when the
  // last descriptor closes.
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(entries().empty());

  auto nowhere = FileSystem::createAnonymousTemp(path("missing"));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, FileErrorKind::notFound);
}

TEST_F(FilesTest, PrivateDirectoryIsCreatedOrVerified) {
  ::umask(022);
  auto made = FileSystem::createPrivateDirectory(path("own"), ::geteuid());
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(path("own")), 0700u);
  struct stat opened, named;
  ASSERT_EQ(::fstat(made->get(), &opened), 0);
  ASSERT_EQ(::stat(path("own").c_str(), &named), 0);
  // Equal inode numbers show that the returned descriptor refers to the folder now found under
  // that name.
  EXPECT_EQ(opened.st_ino, named.st_ino);

  EXPECT_TRUE(FileSystem::createPrivateDirectory(path("own"), ::geteuid())) << "existing and fine";

  fs::create_directory_symlink(path("own"), path("link"));
  put("file", "x");
  // The existing folder is refused for another owner, and neither a link to it nor a plain file
  // counts as a folder. A missing parent is an error too: this function makes only the last level.
  struct Case {
    const char* name;
    uid_t owner;
    FileErrorKind expected;
  } cases[] = {
      {"own", ::geteuid() + 1, FileErrorKind::wrongOwner},
      {"link", ::geteuid(), FileErrorKind::isLink},
      {"file", ::geteuid(), FileErrorKind::wrongType},
      {"missing/child", ::geteuid(), FileErrorKind::notFound},
  };
  for (const auto& c : cases) {
    auto result = FileSystem::createPrivateDirectory(path(c.name), c.owner);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.expected) << c.name << ": " << toString(result.error().kind);
  }
}

// Every umask users set, and the folders of ours an earlier version left open
// to the group or everyone: each comes out 0700; folders above ours that exist
// keep their mode, missing ones are made 0700.
TEST_F(FilesTest, PrivateFoldersGetTheirModeWhateverTheUmask) {
  // 0277 is the harshest case: it takes the owner's write bit, so mkdir with 0700 alone would give
  // 0700 & ~0277 = 0500. The cases with an existing folder need bits removed instead, such as 0775
  // down to 0700.
  struct Case {
    const char* name;
    mode_t umask;
    mode_t existing;  // 0: ours is missing
  } cases[] = {
      {"umask 022, made here", 022, 0},    {"umask 002, made here", 002, 0},    {"umask 077, made here", 077, 0},
      {"umask 277, made here", 0277, 0},   {"umask 002, left 0775", 002, 0775}, {"umask 022, left 0755", 022, 0755},
      {"umask 077, left 0711", 077, 0711},
  };
  // umask can be read only by setting it, so this call also saves the old value, which is put back
  // at the end.
  const mode_t before = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("home"));
    ASSERT_EQ(::mkdir(path("home").c_str(), 0755), 0);
    if (c.existing) {
      ASSERT_EQ(::mkdir(path("home/Swivane").c_str(), 0700), 0);
      // chmod again because mkdir obeys the umask of 022 and would turn 0775 into 0755.
      ASSERT_EQ(::chmod(path("home/Swivane").c_str(), c.existing), 0);
    }
    ::umask(c.umask);
    // The third argument names the topmost folder that counts as ours. From there down each level
    // must end up 0700, while "home" above it exists and keeps its 0755.
    auto made = FileSystem::createPrivateDirectories(path("home/share/Swivane/Folder"), ::geteuid(),
                                                     path("home/share/Swivane"));
    auto kept = FileSystem::createPrivateDirectories(path("home/Swivane/Inner"), ::geteuid(), path("home/Swivane"));
    ::umask(022);
    ASSERT_TRUE(made) << toString(made.error().kind);
    ASSERT_TRUE(kept) << toString(kept.error().kind);
    EXPECT_EQ(modeOf(path("home")), 0755u) << "not ours: left as it is";
    EXPECT_EQ(modeOf(path("home/share")), 0700u) << "missing above ours: made private";
    for (const char* ours : {"home/share/Swivane", "home/share/Swivane/Folder", "home/Swivane", "home/Swivane/Inner"})
      EXPECT_EQ(modeOf(path(ours)), 0700u) << ours;
  }
  ::umask(before);
}

}  // namespace
}  // namespace velkor
