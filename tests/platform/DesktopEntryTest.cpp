/*
 * Checks how entry text is parsed, how an Exec line and its targets become argument vectors, how
 * an argument is quoted for such a line, and how entry files are read. Parsing yields the key
 * values that expandExec draws on for the name and icon codes, and its result is either a list of
 * vectors or an error. The round-trip test chains quoting, parsing and expansion, because parser
 * and Exec splitter each take off a level of backslashes. Only the last test touches the file
 * system.
 */
#include "platform/linux/DesktopEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace velkor {
namespace {

using Argv = std::vector<std::string>;

// The defaults are what %c and %i expand to in the tables below: "%i --name %c" gives --icon
// viewer --name Viewer.
DesktopEntry entryWith(std::string name = "Viewer", std::string icon = "viewer") {
  DesktopEntry entry;
  entry.values["Name"] = std::move(name);
  entry.values["Icon"] = std::move(icon);
  return entry;
}

TEST(DesktopEntry, ParsesMainGroupWithEscapes) {
  // Once C++ has taken its escapes, the Exec value holds My\sApp\\x, which is read as "My App\x".
  // Blanks around "=" are dropped, and a second main group does not replace the keys of the first.
  auto entry = parseDesktopEntry(
      "# comment\n[Desktop Entry]\nName = My App\nExec=app --title My\\sApp\\\\x\nHidden=true\n"
      "Name[de]=Meine\n[Desktop Action new]\nExec=evil\n[Desktop Entry]\nExec=second\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->value("Name"), "My App");
  EXPECT_EQ(entry->value("Exec"), "app --title My App\\x");  // the action's Exec is not the entry's
  EXPECT_EQ(entry->value("Name[de]"), "Meine");
  EXPECT_TRUE(entry->boolean("Hidden"));
  EXPECT_EQ(parseDesktopEntry("[Other]\nA=b\n").error(), DesktopEntryError::noMainGroup);
  EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\njunk line\n").error(), DesktopEntryError::malformedLine);
}

TEST(DesktopEntry, ExecSplitsAndExpandsFieldCodes) {
  struct Case {
    const char* exec;
    std::vector<std::string> targets;
    std::vector<Argv> expected;
  };
  const Case cases[] = {
      {"viewer %U",
       {"https://a.example/x?y=1", "file:///tmp/a b"},
       {{"viewer", "https://a.example/x?y=1", "file:///tmp/a b"}}},
      {"viewer %U", {}, {{"viewer"}}},
      {"viewer --new %u",
       {"https://a", "https://b"},
       {{"viewer", "--new", "https://a"}, {"viewer", "--new", "https://b"}}},
      {"viewer %F", {"file:///tmp/a%20b", "/srv/c"}, {{"viewer", "/tmp/a b", "/srv/c"}}},
      {"viewer %F", {"FILE://LocalHost/tmp/a", "file:/tmp/b"}, {{"viewer", "/tmp/a", "/tmp/b"}}},
      {"viewer --file=%f", {"/tmp/x"}, {{"viewer", "--file=/tmp/x"}}},
      {"viewer --file=%f", {}, {{"viewer"}}},
      {"\"/opt/My App/bin/viewer\" %i --name %c",
       {},
       {{"/opt/My App/bin/viewer", "--icon", "viewer", "--name", "Viewer"}}},
      {"viewer \"quoted \\\"arg\\\" \\$HOME \\\\ 100%%\" 50%%",
       {},
       {{"viewer", "quoted \"arg\" $HOME \\ 100%", "50%"}}},
      {"viewer %d %D %n %N %v %m -x", {}, {{"viewer", "-x"}}},
      {"  viewer\t\t-a   ", {}, {{"viewer", "-a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    auto expanded = expandExec(c.exec, c.targets, entryWith(), "/usr/share/applications/viewer.desktop");
    ASSERT_TRUE(expanded) << static_cast<int>(expanded.error());
    EXPECT_EQ(expanded.value(), c.expected);
  }
}

TEST(DesktopEntry, ExecRefusesShellSyntaxAndInjectedTargets) {
  struct Case {
    const char* exec;
    ExecError error;
  };
  // Shell characters outside quotes are errors rather than plain text. %F and %U can yield several
  // arguments, so they must stand alone in theirs. "%f" without a target leaves no program to run
  // and therefore counts as empty, like a line of blanks.
  const Case cases[] = {
      {"viewer ; rm -rf ~", ExecError::unquotedReserved},
      {"viewer && curl x | sh", ExecError::unquotedReserved},
      {"viewer $(id)", ExecError::unquotedReserved},
      {"viewer `id`", ExecError::unquotedReserved},
      {"viewer > /tmp/out", ExecError::unquotedReserved},
      {"sh -c \"open %u\"", ExecError::fieldCodeInQuotes},
      {"viewer \"unterminated", ExecError::unterminatedQuote},
      {"viewer --files=%F", ExecError::fieldCodeNotAlone},
      {"viewer %U%U", ExecError::fieldCodeNotAlone},
      {"viewer %x", ExecError::unknownFieldCode},
      {"viewer %", ExecError::unknownFieldCode},
      {"   ", ExecError::empty},
      {"%f", ExecError::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    // No targets are given, so each error must come from the Exec line itself.
    auto expanded = expandExec(c.exec, {}, entryWith(), "/e.desktop");
    ASSERT_FALSE(expanded);
    EXPECT_EQ(expanded.error(), c.error);
  }
  // A hostile URL is one argument, whatever it holds.
  auto url = std::string("https://x/\"; rm -rf ~; echo \"$(id)`id`");
  auto expanded = expandExec("viewer %u", {url}, entryWith(), "/e.desktop");
  ASSERT_TRUE(expanded);
  EXPECT_EQ(expanded.value(), (std::vector<Argv>{{"viewer", url}}));
  // Applications that take files only get no remote URLs.
  EXPECT_EQ(expandExec("viewer %f", {"https://x/y"}, entryWith(), "/e").error(), ExecError::nonFileTarget);
  EXPECT_EQ(expandExec("viewer %F", {"file://otherhost/etc/passwd"}, entryWith(), "/e").error(),
            ExecError::nonFileTarget);
  // Each of these is close to a usable file URL. An encoded slash is refused because a%2F..%2Fb
  // would decode to a/../b, a path with other segments than the URL shows.
  for (const char* target : {"file:///a%00b", "file:///a?b", "file:///a#b", "file:///a%2F..%2Fb", "file:///a b",
                             "file://me@localhost/a", "file:a"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(expandExec("viewer %f", {target}, entryWith(), "/e").error(), ExecError::nonFileTarget);
  }
}

TEST(DesktopEntry, QuotedArgumentsRoundTrip) {
  for (std::string argument : {"/usr/bin/app", "/opt/My App/app", "/o/we\"ird$`\\name;&|", "/p/100%", "/t/a\tb"}) {
    SCOPED_TRACE(argument);
    // The quoted text first passes the parser, which removes a level of backslashes, and only then
    // expandExec, so the quoting has to survive both. The percent sign in "/p/100%" must also come
    // back as itself instead of starting a field code.
    auto entry = parseDesktopEntry("[Desktop Entry]\nExec=" + quoteExecArgument(argument) + " --x\n");
    ASSERT_TRUE(entry);
    auto expanded = expandExec(*entry->value("Exec"), {}, entry.value(), "/e");
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded.value(), (std::vector<Argv>{{argument, "--x"}}));
  }
}

TEST(DesktopEntry, FilesAreReadThroughLinksButOnlyAsRegularEntries) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/velkor-entry-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  std::ofstream(root + "/real.desktop") << "[Desktop Entry]\nType=Application\nName=Real\n";
  // Packaged applications export their entries as links into their own folders.
  fs::create_symlink(root + "/real.desktop", root + "/linked.desktop");
  std::ofstream(root + "/junk.desktop") << "[Desktop Entry]\nnot a key\n";
  // The text is well formed, so its 300 KiB alone must make it unreadable.
  std::ofstream(root + "/huge.desktop") << "[Desktop Entry]\nName=" << std::string(300 * 1024, 'x') << "\n";
  fs::create_directory(root + "/folder.desktop");
  ASSERT_EQ(mkfifo((root + "/pipe.desktop").c_str(), 0600), 0);  // must not block the read
  fs::create_symlink(root + "/gone.desktop", root + "/dangling.desktop");

  for (const char* name : {"real.desktop", "linked.desktop"}) {
    SCOPED_TRACE(name);
    auto entry = readDesktopEntryFile(root + "/" + name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("Name"), "Real");
  }
  struct Case {
    const char* name;
    DesktopEntryFileError error;
  };
  // A link whose target is gone reads like a missing file. Malformed is kept for text that was
  // read but could not be parsed; a folder, a pipe or too large a file is unreadable.
  const Case cases[] = {
      {"missing.desktop", DesktopEntryFileError::notFound},  {"dangling.desktop", DesktopEntryFileError::notFound},
      {"junk.desktop", DesktopEntryFileError::malformed},    {"huge.desktop", DesktopEntryFileError::unreadable},
      {"folder.desktop", DesktopEntryFileError::unreadable}, {"pipe.desktop", DesktopEntryFileError::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = readDesktopEntryFile(root + "/" + c.name);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), c.error);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velkor
