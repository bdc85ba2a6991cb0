// The user-defaults file on a real file system: exact types, atomic
// replacement, modes, links, unreadable files kept aside, notifications.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/PreferenceReaders.h"
#include "platform/linux/JsonFilePreferences.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using V = PreferenceValue;

// A missing file gives the same empty string as an empty one, so a test that must tell them apart
// has to check that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites the file in place and follows links, unlike the store's replacement of the file. The
// stream closes at the end of the statement, so the next line sees all the bytes.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sorted because a directory iterator has no set order. Names beginning with a dot are included,
// so a leftover temporary makes a comparison fail.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives whole paths, not names, so a result can be passed to readFile or compared with
// status().setAsidePath.
std::vector<fs::path> setAsideFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& name : entries(folder))
    if (name.string().find(".unreadable-") != std::string::npos) out.push_back(folder / name);
  return out;
}

// SetUp creates only root. The config/Swivane folders are left out so that a test can see the
// store create them; a test that plants a file first must create folder itself.
struct JsonFilePreferencesTest : ::testing::Test {
  fs::path root;
  fs::path folder;
  fs::path file;
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time apart. What an
    // earlier process with the same number left is removed first.
    root = fs::temp_directory_path() / ("velkor-prefs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    folder = root / "config" / "Swivane";
    file = folder / "local.swivane.app.json";
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(JsonFilePreferencesTest, ExactTypesSurviveTheFile) {
  // The key "$data" looks like the marker the file uses for bytes, so this dictionary must be
  // written in a way that does not read back as bytes. The empty key and the empty byte value are
  // the smallest of their kinds.
  const V::Dictionary nested{
      {"$data", V("not data")}, {"plain", V(V::Array{V(false), V(0), V(0.0), V("0")})}, {"", V(V::Data{})}};
  // Pairs that plain JSON readers easily merge, such as 1 and 1.0, and a negative infinity, for
  // which JSON has no number.
  const std::map<std::string, V> values{
      {"flag", V(true)},
      {"one", V(1)},
      {"oneReal", V(1.0)},
      {"half", V(0.5)},
      {"big", V(std::numeric_limits<int64_t>::min())},
      {"inf", V(-HUGE_VAL)},
      {"text", V("caf\xC3\xA9 \"q\" \\ \n")},
      {"bytes", V(V::Data{0, 1, 2, 253, 254, 255, 7})},
      {"nested", V(nested)},
      {"list", V(V::Array{V(V::Dictionary{}), V(V::Array{})})},
  };
  {
    // This store ends with the block, so the values checked afterwards can come only from the
    // file.
    JsonFilePreferences preferences(file.string());
    for (const auto& [key, value] : values) preferences.set(key, value);
    // NaN is unequal to itself and would spoil the comparison of the whole maps. It is therefore
    // set apart from the table, checked by isnan and erased before the maps are compared.
    preferences.set("nan", V(std::nan("")));
    EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);
  }
  JsonFilePreferences again(file.string());
  auto stored = again.snapshot();
  ASSERT_TRUE(stored.count("nan"));
  EXPECT_TRUE(std::isnan(*stored.at("nan").getIf<double>()));
  stored.erase("nan");
  EXPECT_EQ(stored, values);
  EXPECT_EQ(readBool(again.get("flag")), true);
  // Only a real boolean reads as one: the integer 1 gives nothing, not true.
  EXPECT_EQ(readBool(again.get("one")), std::nullopt);
  EXPECT_EQ(again.get("oneReal")->kind(), V::Kind::real);

  // The text itself keeps the kinds apart.
  std::string text = readFile(file);
  EXPECT_NE(text.find("\"flag\": true"), std::string::npos) << text;
  // The comma shows that the number ends after the 1. There is one because "oneReal" sorts after
  // "one", so this is not the last member.
  EXPECT_NE(text.find("\"one\": 1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"oneReal\": 1.0"), std::string::npos) << text;
  // In Base64 the bytes 0, 1, 2 are AAEC, then 253, 254, 255 are /f7/, and the single 7 is padded
  // to Bw==.
  EXPECT_NE(text.find("\"$data\": \"AAEC/f7/Bw==\""), std::string::npos) << text;
}

TEST_F(JsonFilePreferencesTest, DecodeRejectsWhatItNeverWrites) {
  // An object with only "$data" stands for bytes, and "$dict" wraps a dictionary whose own keys
  // begin with "$". A marker with a second key beside it, an unknown marker and a "$double"
  // holding an ordinary number are refused, as is an integer beyond the signed 64-bit range.
  const std::pair<const char*, bool> cases[] = {
      {"{}", true},
      {"{\"a\": {\"$dict\": {\"$data\": \"AA==\"}}}", true},
      {"{\"a\": {\"$data\": \"AA==\"}}", true},
      {"[]", false},
      {"", false},
      {"{\"a\": null}", false},
      {"{\"a\": [1, null]}", false},
      {"{\"a\": {\"$data\": \"A\"}}", false},
      {"{\"a\": {\"$data\": \"AA==\", \"b\": 1}}", false},
      {"{\"a\": {\"$other\": 1}}", false},
      {"{\"a\": {\"$double\": \"1.5\"}}", false},
      {"{\"a\": 18446744073709551615}", false},
      {"{\"a\": 1} trailing", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(PreferencesFileText::decode(text).has_value(), ok) << text;
  // The wrapper comes off and its content is taken literally: "AA==" stays a string under the key
  // "$data" and is not decoded to a zero byte.
  auto escaped = PreferencesFileText::decode("{\"a\": {\"$dict\": {\"$data\": \"AA==\"}}}");
  EXPECT_EQ(escaped->at("a"), V(V::Dictionary{{"$data", V("AA==")}}));

  // The brackets are balanced, 200 each way, so nothing but the depth can be the reason for
  // refusing the text.
  std::string deep(200, '[');
  deep = "{\"a\": " + deep + std::string(200, ']') + "}";
  EXPECT_FALSE(PreferencesFileText::decode(deep)) << "nesting is bounded";
}

TEST_F(JsonFilePreferencesTest, ModesAndNothingWrittenByReading) {
  // With no mask the modes below are those the store itself asks for; a strict mask would hide a
  // mode that is too open. The mask belongs to the whole process, so it is put back before the
  // checks.
  mode_t old = ::umask(0);
  {
    JsonFilePreferences preferences(file.string());
    EXPECT_TRUE(preferences.snapshot().empty());
    EXPECT_FALSE(fs::exists(folder)) << "reading creates nothing";
    preferences.set("a", V(1));
  }
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The parent folder did not exist either, so the store created it, and it has to be as private
  // as the inner one.
  ASSERT_EQ(::stat(folder.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(entries(folder), std::vector<fs::path>{"local.swivane.app.json"}) << "no temporary left behind";
}

TEST_F(JsonFilePreferencesTest, CorruptFileIsKeptAsideWithItsBytes) {
  fs::create_directories(folder);
  static const char bytes[] = "{\"a\": tru\x00\xFF garbage";
  // The text contains a zero byte, so its length is taken from the array, less the terminator. A
  // string made from the bare pointer would stop at that byte.
  writeFile(file, std::string(bytes, sizeof bytes - 1));
  const std::string original = readFile(file);

  JsonFilePreferences preferences(file.string());
  EXPECT_TRUE(preferences.snapshot().empty()) << "defaults apply";
  auto status = preferences.status();
  EXPECT_EQ(status.problem, PreferencesProblem::setAside);
  EXPECT_EQ(status.fault, PreferencesFileFault::corrupt);
  auto aside = setAsideFiles(folder);
  ASSERT_EQ(aside.size(), 1u);
  // The path in the status is the one the user can be told, so it must name the file that really
  // exists.
  EXPECT_EQ(aside[0].string(), status.setAsidePath);
  EXPECT_EQ(readFile(aside[0]), original);

  preferences.set("b", V(2));
  EXPECT_EQ(readFile(aside[0]), original) << "never overwritten";
  // The new file holds the later change, while the old bytes stay in the file set aside.
  EXPECT_EQ(JsonFilePreferences(file.string()).get("b"), V(2));

  // A second bad file in the same second gets its own name.
  writeFile(file, "also bad");
  // Constructing the store is enough to set a bad file aside; nothing is asked of this one.
  JsonFilePreferences third(file.string());
  EXPECT_EQ(setAsideFiles(folder).size(), 2u);
  EXPECT_EQ(readFile(aside[0]), original);
}

TEST_F(JsonFilePreferencesTest, AValueItCannotRepresentLeavesOutOnlyItsOwnKey) {
  struct Case {
    const char* name;
    std::string member;  // `"bad": <value>` or a whole member
    // The key as status() names it, in quotes. Bytes that are not UTF-8 are replaced, so a key of
    // b and a lone C3 byte is reported as b followed by U+FFFD.
    std::string reportedKey;
  };
  // Each value is refused for its own reason, such as 2^63, which is one more than a signed 64-bit
  // integer holds, or 1e400, which no double can hold. decode() refuses a whole text for a null,
  // whereas the store goes on with the other keys.
  const Case cases[] = {
      {"null", "\"bad\": null", "\"bad\""},
      {"integer of 2^63", "\"bad\": 9223372036854775808", "\"bad\""},
      {"overflowing number", "\"bad\": 1e400", "\"bad\""},
      {"invalid UTF-8 in a value", "\"bad\": \"a\xFF\"", "\"bad\""},
      {"unmarked $ key inside", "\"bad\": {\"$x\": 1}", "\"bad\""},
      {"invalid UTF-8 in a key", "\"b\xC3\": 1", "\"b\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    // One good key stands before the bad member and one after it, so reading has to go on past the
    // bad one.
    const std::string original = "{\"a\": 1, " + c.member + ", \"z\": {\"list\": [true, \"x\"]}}\n";
    writeFile(file, original);

    JsonFilePreferences preferences(file.string());
    EXPECT_EQ(preferences.get("a"), V(1)) << "the other keys keep working";
    EXPECT_EQ(preferences.get("z"), V(V::Dictionary{{"list", V(V::Array{V(true), V("x")})}}));
    EXPECT_EQ(preferences.snapshot().size(), 2u);
    auto status = preferences.status();
    EXPECT_EQ(status.problem, PreferencesProblem::someValuesUnreadable);
    EXPECT_EQ(status.unreadableKeys, std::vector<std::string>{c.reportedKey});
    auto aside = setAsideFiles(folder);
    ASSERT_EQ(aside.size(), 1u) << "a copy, before any write";
    EXPECT_EQ(aside[0].string(), status.setAsidePath);
    EXPECT_EQ(readFile(aside[0]), original);
    EXPECT_EQ(readFile(file), original) << "kept in the file until a write replaces it";

    // The last row's key is not "bad", so it is left out of the questions asked by that name.
    if (c.reportedKey == "\"bad\"") EXPECT_TRUE(preferences.unreadable("bad")) << "told apart from absent";
    EXPECT_TRUE(preferences.set("b", V(2)).stored);
    EXPECT_EQ(readFile(aside[0]), original) << "the copy outlives the write";
    JsonFilePreferences again(file.string());
    EXPECT_EQ(again.get("a"), V(1));
    EXPECT_EQ(again.get("b"), V(2));
    EXPECT_EQ(again.status().problem, PreferencesProblem::someValuesUnreadable) << "written back as it stood";
    EXPECT_EQ(again.status().unreadableKeys, std::vector<std::string>{c.reportedKey});
    // The search is for the member's exact text, so an unreadable value must be written back byte
    // for byte, invalid bytes included.
    EXPECT_NE(readFile(file).find(c.member), std::string::npos) << readFile(file);
    // Counted only now because the write changed the file's text, so the start of `again` may have
    // made a copy of its own. From here the text stays the same and a further start must add none.
    const size_t copies = setAsideFiles(folder).size();
    EXPECT_EQ(JsonFilePreferences(file.string()).status().unreadableKeys, std::vector<std::string>{c.reportedKey});
    EXPECT_EQ(setAsideFiles(folder).size(), copies) << "one copy of the same text, not one per start";
    if (c.reportedKey == "\"bad\"") {
      // Set by the program, the value is its own again.
      EXPECT_TRUE(again.set("bad", V(3)).stored);
      EXPECT_FALSE(again.unreadable("bad"));
      // The new value replaced the unreadable member in the file too, so a fresh start has nothing
      // left to report.
      EXPECT_EQ(JsonFilePreferences(file.string()).status().problem, PreferencesProblem::none);
    }
  }
}

// All that a forked `child` wrote into the pipe `out` before it ended.
std::string outputOf(pid_t child, int out[2]) {
  ::close(out[1]);
  // The parent's write end had to be closed first: while any write end is open, read waits for
  // more instead of reporting the end, and the loop below would hang.
  std::string result;
  char buffer[256];
  // The pipe is emptied before waitpid. A child with more to say than the pipe holds would block
  // in write, and waiting for it first would then never end.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

// Runs `body` in a child process that sees an empty tmpfs of `kilobytes` at
// `where` (a mount namespace of its own, and a user namespace when not root)
// and returns what it said; "skip: …" when such namespaces are refused here.
std::string onSmallFileSystem(const fs::path& where, int kilobytes, const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "skip: no pipe";
  pid_t child = ::fork();
  if (child < 0) return "skip: no fork";
  // Every path of the child ends in _exit, so the copied test program neither runs further tests
  // nor writes out the parent's buffered output a second time.
  if (child == 0) {
    ::close(out[0]);
    auto say = [&](const std::string& text) { (void)!::write(out[1], text.data(), text.size()); };
    // Read before unshare, because inside a new user namespace these calls no longer give the
    // outer numbers until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root may make a mount namespace directly. Another user needs a user namespace with it, in
    // which the process has the right to mount.
    bool entered = uid == 0 ? ::unshare(CLONE_NEWNS) == 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    if (entered && uid != 0) {
      // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so
      // this comes first. A map line of "0 1000 1" makes user 1000 outside appear as 0 inside.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    const std::string size = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    // The mounts are made private before the tmpfs is added, or it could spread to the namespace
    // the parent runs in. It disappears with the child's namespace.
    if (!entered || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      say("skip: no private tmpfs here (errno " + std::to_string(errno) + ")");
      ::_exit(0);
    }
    // A failed expectation in the child would be lost with it, so the body returns its findings as
    // text and the parent compares them.
    say(body());
    ::_exit(0);
  }
  return outputOf(child, out);
}

// Fills the file system holding `folder` to the last byte.
void fill(const fs::path& folder) {
  // Whole blocks are written until one fails, then single bytes until even one finds no room.
  // Deleting "filler" gives the space back.
  int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

// A full disk: the change is not stored, says so (in its result, to the
// failure observers and in status()), stays in memory, and is written with
// the next change once there is room; the file keeps what it had.
TEST_F(JsonFilePreferencesTest, AChangeAFullDiskRefusesIsToldKeptAndWrittenLater) {
  // The folder must exist beforehand, since it is the place the tmpfs is mounted on.
  fs::create_directories(folder);
  const std::string result = onSmallFileSystem(folder, 64, [&] {
    std::ostringstream said;
    JsonFilePreferences preferences(file.string());
    std::vector<std::string> heard;
    preferences.addFailureObserver([&](const std::string& key, const PreferencesWrite& write) {
      heard.push_back(key + (write.stored ? " stored" : " failed"));
    });
    // Stored while there is room, so the file has a content that the failed write must leave
    // alone.
    said << "first=" << preferences.set("a", V(1)).stored;
    fill(folder);
    const V groups(std::string(8000, 'g'));
    // The value is larger than what the filler left, which is nothing, so the write fails although
    // the change itself is valid.
    auto write = preferences.set("savedWindowGroups", groups);
    // `kept` asks the store's memory and `file` the disk: after the failure they differ, with the
    // new value only in memory and just "a" in the file.
    said << " stored=" << write.stored << " problem=" << static_cast<int>(write.status.problem)
         << " full=" << (write.status.systemError == ENOSPC)
         << " status=" << static_cast<int>(preferences.status().problem)
         << " kept=" << (preferences.get("savedWindowGroups") == groups) << " heard=" << heard.size()
         << " file=" << (PreferencesFileText::decode(readFile(file)) == std::map<std::string, V>{{"a", V(1)}});
    // The same value again is tried again, and fails again, while the disk is full.
    said << " again=" << preferences.set("savedWindowGroups", groups).stored << " heard=" << heard.size();
    // Reading the file again (the folder changed) keeps what the disk refused.
    preferences.reloadIfReadable();
    // The file lacks the refused value, so taking over the file's content plainly would lose the
    // change here.
    said << " reread=" << (preferences.get("savedWindowGroups") == groups);
    fs::remove(folder / "filler");
    // Setting "b" writes everything held in memory, so the value refused earlier reaches the file
    // with it and the failure is cleared from the status.
    said << " later=" << preferences.set("b", V(2)).stored << " written="
         << (JsonFilePreferences(file.string()).snapshot() ==
             std::map<std::string, V>{{"a", V(1)}, {"b", V(2)}, {"savedWindowGroups", groups}})
         << " status=" << static_cast<int>(preferences.status().problem);
    return said.str();
  });
  if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
  std::ostringstream expected;
  // The observer's count goes from 1 to 2 on the second try: an equal value in memory must not
  // pass for one that is already stored.
  expected << "first=1 stored=0 problem=" << static_cast<int>(PreferencesProblem::writeFailed)
           << " full=1 status=" << static_cast<int>(PreferencesProblem::writeFailed)
           << " kept=1 heard=1 file=1 again=0 heard=2 reread=1 later=1 written=1 status=0";
  EXPECT_EQ(result, expected.str());
}

// One limit for reading and writing: a change that would make a file the
// next start refuses is refused, said, and not kept; the store goes on.
TEST_F(JsonFilePreferencesTest, AChangeOverTheReadersLimitIsRefused) {
  JsonFilePreferences preferences(file.string());
  ASSERT_TRUE(preferences.set("a", V(1)).stored);
  // Taken after the first successful change, to show that the refused one does not touch the file.
  const std::string before = readFile(file);
  std::vector<std::string> heard;
  preferences.addFailureObserver([&](const std::string& key, const PreferencesWrite&) { heard.push_back(key); });
  // The string alone is as long as the limit, so with its key, quotes and braces the file must
  // exceed it.
  auto write = preferences.set("savedWindowGroups", V(std::string(preferencesFileLimit, 'g')));
  EXPECT_FALSE(write.stored);
  EXPECT_EQ(write.status.problem, PreferencesProblem::writeFailed);
  EXPECT_EQ(write.status.fault, PreferencesFileFault::tooLarge);
  // Here memory and file stay alike, in contrast to a full disk, where the value is kept because a
  // later write can succeed.
  EXPECT_FALSE(preferences.get("savedWindowGroups")) << "refused, not kept";
  EXPECT_EQ(heard, std::vector<std::string>{"savedWindowGroups"});
  EXPECT_EQ(readFile(file), before);

  // Just under the limit is written and read back.
  const std::string most(preferencesFileLimit - 100, 'g');
  // The 100 bytes left free have to hold the braces, both keys and the value of "a".
  EXPECT_TRUE(preferences.set("savedWindowGroups", V(most)).stored);
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);
  EXPECT_LE(fs::file_size(file), preferencesFileLimit);
  JsonFilePreferences again(file.string());
  EXPECT_EQ(again.status().problem, PreferencesProblem::none);
  EXPECT_EQ(again.get("savedWindowGroups"), V(most));
}

// Resident memory of this process in bytes.
long residentBytes() {
  // The first two numbers in statm are the total and the resident size, both in pages, hence the
  // multiplication by the page size.
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A file far larger than any settings file is refused unread and set aside, and
// reading it leaves no memory behind, whether it is one bracket after another
// or a valid object of many keys.
TEST_F(JsonFilePreferencesTest, AnOversizedFileIsSetAsideWithoutHoldingItsSize) {
  const std::string brackets(20 * 1024 * 1024, '[');
  std::string keys = "{";
  // The loop ends by the size of the text, not by a number of keys. Each member ends in a comma,
  // so one more is added afterwards to close the object as valid JSON; that leaves its size as the
  // only reason to refuse it.
  for (int i = 0; keys.size() < 6 * 1024 * 1024; ++i)
    keys += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  keys += "\"last\": 0}";
  // The list holds pointers so that the large texts are not copied once more.
  for (const std::string* text : std::vector<const std::string*>{&brackets, &keys}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFile(file, *text);
    // Measured after the file is written, so that the test's own texts and the writing are already
    // counted and the difference is the store's.
    const long before = residentBytes();
    {
      JsonFilePreferences preferences(file.string());
      EXPECT_TRUE(preferences.snapshot().empty());
      EXPECT_EQ(preferences.status().problem, PreferencesProblem::setAside);
      EXPECT_EQ(preferences.status().fault, PreferencesFileFault::tooLarge);
      // The bound is 8 MiB, which a store holding the 20 MiB of brackets would break.
      EXPECT_LT(residentBytes() - before, 8L << 20) << "the file was not read whole";
      preferences.set("b", V(2));
    }
    EXPECT_EQ(setAsideFiles(folder).size(), 1u);
    EXPECT_EQ(JsonFilePreferences(file.string()).get("b"), V(2)) << "a new file replaces it";
  }
}

// A dotfile manager's link to a regular file of the user's is followed and
// written through (the target replaced atomically in its own folder, the link
// kept); any other link is moved aside with its reason, its target untouched.
TEST_F(JsonFilePreferencesTest, LinksAreFollowedOnlyToARegularFileOfTheUsers) {
  struct Case {
    const char* name;
    std::string target;  // relative to root; "" for none
    // What lies at the target: `missing` means that nothing is created there, and `foreign` a file
    // handed to another user.
    enum { file, folder, device, missing, foreign } kind;
    // Whether the link is written as a path relative to its own folder rather than an absolute
    // one.
    bool relative;
    bool followed;
  };
  const Case cases[] = {
      {"link to a file of one's own", "dotfiles/swivane.json", Case::file, false, true},
      {"relative link to a file of one's own", "dotfiles/swivane.json", Case::file, true, true},
      {"link to a folder", "dotfiles", Case::folder, false, false},
      {"link to a device", "", Case::device, false, false},
      {"link that leads nowhere", "dotfiles/gone.json", Case::missing, false, false},
      {"link to another user's file", "dotfiles/theirs.json", Case::foreign, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Case::foreign && ::geteuid() != 0) continue;  // handing a file over needs root
    fs::remove_all(root / "config");
    fs::remove_all(root / "dotfiles");
    fs::create_directories(folder);
    fs::create_directories(root / "dotfiles");
    const std::string original = "{\"kept\": \"from the target\"}";
    // A folder target needs nothing more, since it is the dotfiles folder made above.
    fs::path target = c.kind == Case::device ? fs::path("/dev/null") : root / c.target;
    if (c.kind == Case::file || c.kind == Case::foreign) {
      writeFile(target, original);
      ::chmod(target.c_str(), 0644);
    }
    // Root could read the file all the same, and its content is valid, so the owner must be what
    // the refusal rests on.
    if (c.kind == Case::foreign) ASSERT_EQ(::chown(target.c_str(), 12345, 12345), 0);
    // A relative link is resolved from the folder it lies in: from root/config/Swivane,
    // ../../dotfiles leads to root/dotfiles.
    fs::create_symlink(c.relative ? fs::path("../../dotfiles/swivane.json") : target, file);

    JsonFilePreferences preferences(file.string());
    if (c.followed) {
      EXPECT_EQ(preferences.get("kept"), V("from the target"));
      EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);
      EXPECT_TRUE(preferences.set("added", V(true)).stored);
      EXPECT_TRUE(fs::is_symlink(file)) << "the link stays";
      // Read from the target and not through the link, which shows where the change was written.
      auto written = PreferencesFileText::decode(readFile(target));
      ASSERT_TRUE(written);
      EXPECT_EQ(written->at("added"), V(true));
      EXPECT_EQ(written->at("kept"), V("from the target"));
      // The target is replaced in its own folder, so this is where a forgotten temporary would
      // lie.
      EXPECT_EQ(entries(root / "dotfiles"), std::vector<fs::path>{"swivane.json"}) << "no temporary left";
      EXPECT_TRUE(setAsideFiles(folder).empty());
      EXPECT_EQ(JsonFilePreferences(file.string()).get("added"), V(true));
      continue;
    }
    EXPECT_FALSE(preferences.get("kept"));
    EXPECT_EQ(preferences.status().problem, PreferencesProblem::setAside);
    EXPECT_EQ(preferences.status().fault, PreferencesFileFault::linkRefused);
    if (c.kind != Case::device) EXPECT_EQ(preferences.status().linkTarget, target.string());
    auto aside = setAsideFiles(folder);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(aside[0])) << "the link itself was moved";
    EXPECT_TRUE(preferences.set("a", V(true)).stored);
    // symlink_status does not follow links, so a link still in place would fail here even if it
    // led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    if (c.kind == Case::foreign) EXPECT_EQ(readFile(target), original) << "the target is never written";
  }

  // A refused link placed while the program runs is moved aside before the next write.
  fs::remove_all(root / "config");
  fs::create_directories(folder);
  JsonFilePreferences running(file.string());
  // By now the store has read and written a regular file, so the link placed next can be noticed
  // only by looking at the path again when writing.
  running.set("a", V(1));
  fs::remove(file);
  fs::create_symlink("/dev/null", file);
  EXPECT_TRUE(running.set("b", V(false)).stored);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  // The regular file was deleted, not set aside, so the one entry found is the link.
  EXPECT_EQ(setAsideFiles(folder).size(), 1u);
}

// Editors that begin UTF-8 with a byte-order mark make a file that is read.
TEST_F(JsonFilePreferencesTest, AByteOrderMarkIsAccepted) {
  fs::create_directories(folder);
  writeFile(file, "\xEF\xBB\xBF{\"a\": 1}\n");
  JsonFilePreferences preferences(file.string());
  EXPECT_EQ(preferences.get("a"), V(1));
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);
  EXPECT_TRUE(setAsideFiles(folder).empty());
  writeFile(file, "\xEF\xBB\xBF{\"a\": 2}\n");
  // The mark has to be accepted by the reload of a running store as well as at start-up.
  EXPECT_TRUE(preferences.reloadIfReadable());
  EXPECT_EQ(preferences.get("a"), V(2));
}

TEST_F(JsonFilePreferencesTest, DirectoryAndForeignFileAreSetAside) {
  // Creates a folder at the very path where the file should be, together with its parents.
  fs::create_directories(file);
  {
    JsonFilePreferences preferences(file.string());
    EXPECT_EQ(preferences.status().fault, PreferencesFileFault::notRegular);
    preferences.set("a", V(1));
    // A successful write does not clear this problem, so the program can still tell the user about
    // it later.
    EXPECT_EQ(preferences.status().problem, PreferencesProblem::setAside);
  }
  EXPECT_EQ(JsonFilePreferences(file.string()).get("a"), V(1));

  // The part about the folder has already run here, so without root only the owner check is
  // skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another owner needs root";
  fs::remove(file);
  writeFile(file, "{\"a\": 5}");
  // The content is valid, which leaves the owner as the only reason to set the file aside.
  ASSERT_EQ(::chown(file.c_str(), 12345, 12345), 0);
  JsonFilePreferences foreign(file.string());
  EXPECT_FALSE(foreign.get("a"));
  EXPECT_EQ(foreign.status().fault, PreferencesFileFault::foreignOwner);
  EXPECT_EQ(foreign.status().problem, PreferencesProblem::setAside);
}

// A file that can't be moved aside (here: a mount point, which rename refuses)
// is left as it is and nothing is written over it.
TEST_F(JsonFilePreferencesTest, UnmovableUnreadableFileRefusesWrites) {
  fs::create_directories(folder);
  // Kept outside the settings folder, so only a bind mount brings it to the file's path.
  const fs::path cover = root / "cover";
  // A bind mount needs an existing file to cover, so one is written first.
  writeFile(file, "{\"a\": 1}");
  writeFile(cover, "corrupt cover");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    auto say = [&](const std::string& text) { (void)!::write(out[1], text.data(), text.size()); };
    // Making the mounts private keeps the bind mount out of the parent's view. No user namespace
    // is made here, so where the plain unshare is refused the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(cover.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      say("skip: no private mount namespace (errno " + std::to_string(errno) + ")");
      ::_exit(0);
    }
    JsonFilePreferences preferences(file.string());
    preferences.set("b", V(2));
    auto status = preferences.status();
    std::ostringstream result;
    // `empty` means that nothing came from the bad file: the snapshot holds just "b", which stays
    // in memory although it could not be written.
    result << "problem=" << static_cast<int>(status.problem) << " fault=" << static_cast<int>(*status.fault)
           << " empty=" << (preferences.snapshot() == std::map<std::string, V>{{"b", V(2)}})
           << " untouched=" << (readFile(file) == "corrupt cover") << " asideFiles=" << setAsideFiles(folder).size();
    say(result.str());
    ::_exit(0);
  }
  std::string result = outputOf(child, out);
  if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
  std::ostringstream expected;
  expected << "problem=" << static_cast<int>(PreferencesProblem::keptUnreadable)
           << " fault=" << static_cast<int>(PreferencesFileFault::corrupt) << " empty=1 untouched=1 asideFiles=0";
  EXPECT_EQ(result, expected.str());
  // Through the bind mount, cover and the file's path were the same file in the child, so anything
  // written there would show here.
  EXPECT_EQ(readFile(cover), "corrupt cover");
}

// A child stores a growing counter without pause and is killed at some moment. Whatever the
// moment, the next start must find one whole state, old or new. The rounds share one file, so each
// child begins with what the killed one left.
TEST_F(JsonFilePreferencesTest, WriterKilledMidWriteLeavesACompleteState) {
  // The fixed seed repeats the same delays, though where a kill lands still depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      JsonFilePreferences preferences(file.string());
      // The loop has no end of its own: the child leaves by the kill, or with code 3 when a store
      // reports a problem, which the parent then sees as an ordinary exit.
      for (int64_t i = 1;; ++i) {
        // One set per key would be two states; a single dictionary is one.
        std::string big = std::to_string(i) + ":" + std::string(300000 + i % 1000, static_cast<char>('a' + i % 26));
        // Both values depend on i, so parts of two states cannot pass as one. For i = 1, `big` is
        // "1:" followed by 300001 letters b.
        preferences.set("state", V(V::Dictionary{{"counter", V(i)}, {"big", V(big)}}));
        if (preferences.status().problem != PreferencesProblem::none) ::_exit(3);
        // Sent after the first store has returned, so there is a complete file however early the
        // kill comes.
        if (i == 1) (void)!::write(started[1], "s", 1);
      }
    }
    ::close(started[1]);
    char c;
    // The parent closed its write end, so if the child ends before its first store, this read gets
    // 0 and the test fails instead of waiting.
    ASSERT_EQ(::read(started[0], &c, 1), 1);
    ::close(started[0]);
    // Lets the writer run for a random while so the kill lands anywhere.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    JsonFilePreferences reader(file.string());
    ASSERT_EQ(reader.status().problem, PreferencesProblem::none) << "round " << round;
    auto state = readDictionary(reader.get("state"));
    ASSERT_TRUE(state) << "round " << round;
    auto counter = readInt(state->at("counter"));
    auto big = readString(state->at("big"));
    ASSERT_TRUE(counter && big);
    EXPECT_EQ(big->substr(0, big->find(':')), std::to_string(*counter));
    // For counter 27 the length is 2 + 1 + 300000 + 27 = 300030, so a shortened string would be
    // noticed even when its beginning is right.
    EXPECT_EQ(big->size(), std::to_string(*counter).size() + 1 + 300000 + *counter % 1000);
    // The dead writer's temporary file is cleared by the next store.
    EXPECT_EQ(entries(folder), std::vector<fs::path>{"local.swivane.app.json"}) << "round " << round;
  }
}

// Start-up clears temporaries of writers that are gone, by the number in the
// name the writer itself chose; a live writer's file stays.
TEST_F(JsonFilePreferencesTest, StartUpClearsOnlyDeadWritersTemporaries) {
  fs::create_directories(folder);
  // The temporary is gone when set returns, so its name is caught by a watch that must be in place
  // before the store writes. A watch needs an existing folder, and the non-blocking mode turns a
  // missing event into a failure instead of a hang.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  {
    JsonFilePreferences preferences(file.string());
    preferences.set("a", V(1));
  }
  std::string temp;
  alignas(inotify_event) char buffer[4096];
  // The temporary is created before it is renamed to the final name, and a rename raises no
  // IN_CREATE, so the first event is the one wanted.
  ssize_t n = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(n, 0);
  auto* event = reinterpret_cast<inotify_event*>(buffer);
  ASSERT_GT(event->len, 0u);
  temp = event->name;
  const std::string ownPrefix = ".local.swivane.app.json.tmp-" + std::to_string(::getpid()) + "-";
  // Checks the shape of the name, the process number followed by a part of its own, since the
  // planted names below are built from the same pieces.
  ASSERT_EQ(temp.rfind(ownPrefix, 0), 0u) << temp;
  const std::string unique = temp.substr(ownPrefix.size());

  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  // Until it is waited for, an ended child still holds its process number. Only after this does
  // the number stand for a writer that is gone.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = ".local.swivane.app.json.tmp-" + std::to_string(gone) + "-" + unique;
  const std::string live = ownPrefix + unique;
  const std::string foreign = ".local.swivane.app.json.tmp-leftover";  // no process number
  for (const auto& name : {dead, live, foreign}) writeFile(folder / name, "partial");

  // `live` carries the number of this running process and `foreign` carries none, so neither can
  // be shown to be abandoned, and both stay.
  JsonFilePreferences restarted(file.string());
  EXPECT_EQ(restarted.get("a"), V(1));
  std::vector<fs::path> expected{"local.swivane.app.json", live, foreign};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(folder), expected);
}

TEST_F(JsonFilePreferencesTest, ChangesAreAnnounced) {
  JsonFilePreferences preferences(file.string());
  std::vector<std::string> heard;
  preferences.addObserver([&](const std::string& key) { heard.push_back(key); });
  preferences.set("a", V(1));
  preferences.set("a", V(1));
  preferences.set("b", V("x"));
  preferences.remove("nothing");
  preferences.remove("b");
  // Setting an equal value again and removing an absent key say nothing; the second "b" comes from
  // its removal.
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "b"}));

  // Another program writes the file; a reload tells exactly what changed.
  preferences.set("same", V(true));
  {
    JsonFilePreferences other(file.string());
    // The number is equal but its kind is not, which counts as a change. "same" is removed and set
    // back, so in the end it has not changed.
    other.set("a", V(1.0));
    other.remove("same");
    other.set("same", V(true));
    other.set("new", V(V::Array{}));
  }
  heard.clear();
  preferences.reload();
  // Sorted because the order in which a reload announces its keys is not what matters here.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "new"}));
  EXPECT_EQ(preferences.get("a"), V(1.0));

  // A file spoiled meanwhile: kept aside, every key returns to its default.
  writeFile(file, "{broken");
  heard.clear();
  preferences.reload();
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "new", "same"}));
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::setAside);
}

TEST_F(JsonFilePreferencesTest, ARunningReloadNeverSetsAsideAFileBeingWritten) {
  JsonFilePreferences preferences(file.string());
  preferences.set("a", V(1));
  std::vector<std::string> heard;
  preferences.addObserver([&](const std::string& key) { heard.push_back(key); });

  // Another writer has truncated the file and not yet written it again.
  writeFile(file, "{\"a\": 2, \"b\"");
  // Where reload() sets a bad file aside, this call returns false and leaves file, values and
  // observers alone, since the other writer may be about to finish.
  EXPECT_FALSE(preferences.reloadIfReadable());
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(preferences.get("a"), V(1));
  EXPECT_EQ(readFile(file), "{\"a\": 2, \"b\"") << "left where it is";
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::editUnreadable) << "the program can say so";
  EXPECT_EQ(preferences.status().fault, PreferencesFileFault::corrupt);

  // The writer finished: its values apply.
  writeFile(file, "{\"a\": 2, \"b\": true}");
  EXPECT_TRUE(preferences.reloadIfReadable());
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(preferences.get("b"), V(true));

  // A broken edit that stays broken is kept aside before the next write, not overwritten.
  writeFile(file, "{broken");
  EXPECT_FALSE(preferences.reloadIfReadable());
  // The write must first move the broken text away, or the user's unfinished edit would be lost
  // beneath the new file.
  preferences.set("c", V("x"));
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::setAside);
  EXPECT_EQ(readFile(preferences.status().setAsidePath), "{broken");
  EXPECT_EQ(PreferencesFileText::decode(readFile(file))->at("c"), V("x"));

  // A removed file is an empty one.
  fs::remove(file);
  heard.clear();
  // A missing file counts as readable: the call succeeds and every stored key goes back to absent.
  EXPECT_TRUE(preferences.reloadIfReadable());
  EXPECT_FALSE(preferences.get("a"));
}

// A reader that must leave the file to its writer: whatever it finds, the
// folder holds afterwards exactly what it held before, its changes stay in
// memory, and an edit of the file reaches it for the keys the edit changed.
TEST_F(JsonFilePreferencesTest, AReadOnlyStoreNeverChangesTheFolder) {
  struct Row {
    const char* name;
    // An empty text means that no file is created.
    std::string text;
    std::map<std::string, PreferenceValue> read;
  };
  const Row rows[] = {
      {"readable", R"({"a": 1, "b": "x"})", {{"a", V(1)}, {"b", V("x")}}},
      {"corrupt", "{\"a\": tru", {}},
      {"a value it can't read", R"({"a": 1, "n": null})", {{"a", V(1)}}},
      {"missing", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!row.text.empty()) writeFile(file, row.text);
    // A temporary some writer left behind is the writer's to clear.
    writeFile(folder / ".local.swivane.app.json.tmp-leftover", "partial");
    // Taken after the leftover was planted, so a store that cleared it would be found out.
    const auto before = entries(folder);

    JsonFilePreferences preferences(file.string(), "local.swivane.app", {}, JsonFilePreferences::Access::readOnly);
    EXPECT_EQ(preferences.snapshot(), row.read);
    // In this mode `stored` is true once the change is in memory; the file checks below show that
    // nothing reached the disk.
    EXPECT_TRUE(preferences.set("c", V(3)).stored);
    EXPECT_TRUE(preferences.remove("a").stored);
    EXPECT_EQ(preferences.get("c"), V(3));
    EXPECT_FALSE(preferences.get("a"));
    // This compares names only; the next check compares the bytes.
    EXPECT_EQ(entries(folder), before);
    if (!row.text.empty()) EXPECT_EQ(readFile(file), row.text);
  }

  // Another program's edit: the keys it changed are taken, the store's own stay.
  writeFile(file, R"({"a": 1, "b": "x"})");
  JsonFilePreferences preferences(file.string(), "local.swivane.app", {}, JsonFilePreferences::Access::readOnly);
  // Made before the outside edit, in which "b" is still "x". The edit therefore did not change
  // that key and "mine" stays, while "a" goes from 1 to 2 and is taken.
  preferences.set("b", V("mine"));
  writeFile(file, R"({"a": 2, "b": "x", "d": true})");
  EXPECT_TRUE(preferences.reloadIfReadable());
  EXPECT_EQ(preferences.get("a"), V(2));
  EXPECT_EQ(preferences.get("b"), V("mine"));
  EXPECT_EQ(preferences.get("d"), V(true));
  EXPECT_EQ(readFile(file), R"({"a": 2, "b": "x", "d": true})");
}

TEST(JsonFilePreferencesPath, DefaultPath) {
  // A slash at the end of the configured folder is not doubled.
  EXPECT_EQ(JsonFilePreferences::defaultPath("local.swivane.app", "/x/cfg/", "/home/u"),
            "/x/cfg/Swivane/local.swivane.app.json");
  // A relative folder is treated like an empty or absent one, and the path falls back to .config
  // in the home folder.
  EXPECT_EQ(JsonFilePreferences::defaultPath("d", "relative", "/home/u"), "/home/u/.config/Swivane/d.json");
  EXPECT_EQ(JsonFilePreferences::defaultPath("d", "", "/home/u"), "/home/u/.config/Swivane/d.json");
  EXPECT_EQ(JsonFilePreferences::defaultPath("d", nullptr, "/home/u"), "/home/u/.config/Swivane/d.json");
  // Without a usable configured folder and an absolute home there is no path at all, so a caller
  // has to handle an empty result.
  EXPECT_FALSE(JsonFilePreferences::defaultPath("d", nullptr, nullptr));
  EXPECT_FALSE(JsonFilePreferences::defaultPath("d", nullptr, "home"));
}

}  // namespace
}  // namespace velkor
