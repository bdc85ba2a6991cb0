/*
 * Turns the command words into a request, finds the running application through its published
 * record, and prints the JSON answer. run parses the words before any lookup, then calls
 * Session::locate, which must succeed before exchange can use the endpoint. Every exchange opens
 * its own connection; a listing makes one for each page through mergeListing. Failures travel as
 * exceptions to run, which turns them into one error line and the exit status.
 */
#include "cli/Velkorctl.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "bridge/BrowserBridgeWire.h"
#include "foundation/Json.h"
#include "foundation/ProgramCommandLine.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/DisplayName.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/linux/SimulatedRun.h"
#include "platform/linux/XdgPaths.h"

namespace velkor::Velkorctl {
namespace {

constexpr size_t maxRequest = 16'384;
// Applies to a single reply, so a merged listing of several pages may be larger.
constexpr size_t maxReply = 1'048'576;

[[noreturn]] void fail(const std::string& message, int status = 1) { throw Failure{message, status}; }

struct TransportFailure {};

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<Uuid> uuidWord(const std::string& word) {
  auto uuid = Uuid::parse(word);
  // Accepts only the spelling that Uuid itself writes, in either letter case; any other form the
  // parser may tolerate is refused.
  if (!uuid || lowered(word) != lowered(uuid->text())) return std::nullopt;
  return uuid;
}

// A word of the command line as it may be shown on a terminal: control
// characters become "?", and a long word is cut.
std::string shownWord(const std::string& word) {
  constexpr size_t longest = 80;
  // Counts bytes, then steps back to the start of a character. With a three-byte character at
  // offsets 79 to 81, end goes from 80 to 79 and the whole character is left out.
  size_t end = std::min(word.size(), longest);
  // Never inside a character.
  while (end < word.size() && end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
  std::string shown;
  // Bytes from 0x80 up pass unchanged, so characters of several bytes stay whole.
  for (unsigned char c : word.substr(0, end)) shown += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  if (end < word.size()) shown += "\u2026";
  return shown;
}

class Session {
 public:
  void locate() {
    auto own = ProcessIdentityResolver::identity(kernel_, static_cast<int32_t>(::getpid()), std::nullopt);
    auto path = own ? ProcessIdentityResolver::canonicalExecutable(kernel_, own->executable) : std::nullopt;
    if (!path) fail(cannotLocate);
    // The application is looked for beside this tool: for /opt/x/velkorctl it must be
    // /opt/x/Swivane.
    const std::string bundle = path->substr(0, path->rfind('/'));
    auto app = ProcessIdentityResolver::canonicalExecutable(kernel_, bundle + "/Swivane");
    if (!app) fail(keepInside);
    // A simulated run, when one is named, else this display's instance.
    const auto run = SimulatedRun::fromEnvironment();
    // The name becomes a folder name in the record's path below, so it is checked before it is
    // used.
    if (run && !SimulatedRun::validName(*run)) fail("\u201c" + shownWord(*run) + "\u201d" + badSimulatedRunAfter);
    // A named run leaves the display empty on purpose, so it can be reached without DISPLAY being
    // set.
    const std::string display = run ? std::string() : DisplayName::normalized(DisplayName::current());
    if (!run && display.empty()) fail(noDisplay);
    const std::string dataHome = XdgPaths::fromEnvironment().dataHome;
    const std::string folder = run ? simulatedRunDirectory(dataHome, *run) : locatorDirectory(dataHome, display);
    // The session's socket folder first; an application started where the
    // session's runtime folder was not set listens under /tmp, and one
    // started by the session where this shell has none (a login over ssh)
    // under the user's usual runtime folder.
    std::vector<std::string> roots = {BrowserBridgeLocalSocket::sessionSocketRoot(),
                                      BrowserBridgeLocalSocket::fallbackSocketRoot,
                                      "/run/user/" + std::to_string(::getuid())};
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (const auto& root : roots) {
      auto locator = BrowserBridgeLocator::open(folder, root, *app, kernel_);
      // The record's folder is the same for every root, and a locator that cannot be opened ends
      // the search. One that opens but yields no endpoint lets the next root be tried.
      if (!locator) break;
      if (auto endpoint = locator.value()->read()) {
        endpoint_ = *endpoint;
        return;
      }
    }
    if (run) fail(notSimulatedRunBefore + *run + notSimulatedRunAfter);
    fail(notOnDisplayBefore + display + notOnDisplayAfter);
  }

  Json exchange(const Json& request) {
    auto connected = BrowserBridgeLocalSocket::connect(endpoint_.path, connectTimeout);
    if (!connected) throw TransportFailure{};
    const int fd = *connected;
    // Closes the descriptor on every way out, including the exceptions thrown below.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    auto peer = BrowserBridgeLocalSocket::peer(fd);
    if (!peer) throw TransportFailure{};
    // Checked before anything is sent: the process at the other end must have the recorded number,
    // and that number must still belong to the recorded process. The number alone could have
    // passed to a later process.
    if (peer->pid != endpoint_.server.pid || !ProcessIdentityResolver::isCurrent(kernel_, endpoint_.server))
      fail(cannotVerify);
    // A service that refuses the request (busy) says why before it closes,
    // so the reply is read even when the request could not be written.
    const bool written = BrowserBridgeWire::write(fd, request, writeTimeout, maxRequest).ok();
    auto reply = BrowserBridgeWire::read(fd, readTimeout, maxReply);
    if (!written && reply && reply->is_object() && !reply->empty())
      if (auto text = json::readString(*reply, "error")) fail(*text);
    // After a failed write, only an error text from the service is of use; any other reply is
    // dropped and the exchange counts as a transport failure.
    if (!written) throw TransportFailure{};
    if (!reply) throw TransportFailure{};
    // A reply of another shape is returned as it is; mergeListing checks the shape of its pages
    // itself.
    if (reply->is_object() && !reply->empty())
      if (auto text = json::readString(*reply, "error")) fail(*text);
    return std::move(*reply);
  }

 private:
  ProcKernelProcessInfo kernel_;
  BrowserBridgeEndpoint endpoint_;
};

// An empty array passes, since having no windows is a valid listing; a single entry that is not an
// object rejects the whole reply.
bool windowsArray(const Json& reply) {
  if (!reply.is_object() || reply.empty()) return false;
  auto found = reply.find("windows");
  if (found == reply.end() || !found->is_array()) return false;
  return std::all_of(found->begin(), found->end(), [](const Json& entry) { return entry.is_object(); });
}

std::optional<int64_t> integerMember(const Json& object, const char* key) { return json::readInt(object, key); }

std::optional<bool> booleanMember(const Json& object, const char* key) {
  auto found = object.find(key);
  // Only a JSON boolean counts. A number or a string gives the same result as a missing member.
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace

std::string locatorDirectory(const std::string& dataHome, const std::string& display) {
  return dataHome + "/Swivane/WindowCommands/" + DisplayName::folderName(display);
}

// The name goes into the path unchanged, so the caller must have checked it, as locate does with
// validName.
std::string simulatedRunDirectory(const std::string& dataHome, const std::string& run) {
  return dataHome + "/Swivane/WindowCommands/" + run;
}

Json requestFor(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "list") return {{"command", "list"}};
  if (arguments.size() == 2 && arguments[0] == "focus") {
    if (auto token = uuidWord(arguments[1])) return {{"command", "focus"}, {"id", token->text()}};
    // Status 2 marks misuse. fail never returns, so a bad token does not reach the general hint
    // below.
    fail("\u201c" + shownWord(arguments[1]) + "\u201d" + notATokenAfter, 2);
  }
  fail(usageHint, 2);
}

// Asks for the first page without a cursor, then follows nextCursor until a page has none. The
// result is the last page's object with the windows of all pages in the order received and without
// its cursor.
Json mergeListing(const std::function<Json(const Json&)>& exchange) {
  Json current = exchange({{"command", "list"}});
  if (!windowsArray(current)) fail(invalidList);
  Json merged = current["windows"];
  std::set<std::string> seen;
  for (;;) {
    auto next = current.find("nextCursor");
    // A cursor of another type also ends the loop; the check after it then accepts only a missing
    // or null one.
    if (next == current.end() || !next->is_string()) break;
    const std::string cursor = next->get<std::string>();
    // Forty cursors may be followed, which makes 41 replies with the first; a forty-first cursor
    // fails.
    if (seen.size() >= static_cast<size_t>(maxCursors)) fail(invalidCursor);
    // A repeated cursor would lead back to a page already merged, so it is refused rather than
    // followed.
    if (!seen.insert(cursor).second) fail(invalidCursor);
    if (!Uuid::parse(cursor)) fail(invalidCursor);
    Json page = exchange({{"command", "list"}, {"cursor", cursor}});
    // The shape is tested first because the size is read from the array. With 9,950 windows
    // merged, a page of 50 is accepted and one of 51 fails.
    if (!windowsArray(page) || merged.size() + page["windows"].size() > maxWindows) fail(inconsistentList);
    // Each page is compared with the one before it, so all must agree with the first. A member
    // missing from both counts as equal.
    if (integerMember(current, "unavailable") != integerMember(page, "unavailable") ||
        booleanMember(current, "truncated") != booleanMember(page, "truncated"))
      fail(inconsistentList);
    for (auto& entry : page["windows"]) merged.push_back(std::move(entry));
    current = std::move(page);
  }
  if (auto next = current.find("nextCursor"); next != current.end() && !next->is_null()) fail(invalidCursor);
  // The last page's own array was emptied by the moves above, or copied if it was the only page,
  // so the merged one replaces it.
  current["windows"] = std::move(merged);
  current.erase("nextCursor");
  return current;
}

std::string printable(const Json& object) {
  try {
    // Objects keep their keys sorted; invalid UTF-8 makes the writer refuse.
    return object.dump(2) + "\n";
  } catch (const Json::exception&) {
    fail(invalidResponse);
  }
}

namespace {

// Standard output may be a full disk or a closed pipe: every write and the
// final flush are checked, so a listing nobody received is a failure.
void writeOut(const std::string& text) {
  // Cleared so that the message names a cause only when this output set one.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Saved before clearerr and the building of the message, which could change it.
    const int error = errno;
    std::clearerr(stdout);
    fail(std::string(cannotWrite) + (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ".");
  }
}

void print(const Json& object) { writeOut(printable(object)); }

}  // namespace

int run(const std::vector<std::string>& arguments) {
  try {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
      writeOut(
          "Usage: velkorctl list | velkorctl focus <window-token> | velkorctl --version\n"
          "List prints JSON. Focus requires a fresh token from list.\n");
      return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
      writeOut(ProgramCommandLine{"velkorctl"}.versionLine());
      return 0;
    }
    const Json request = requestFor(arguments);
    Session session;
    session.locate();
    try {
      // Both requests that requestFor can return carry "command"; reading a missing key from a
      // const object would be undefined.
      if (request["command"] == "list")
        print(mergeListing([&session](const Json& r) { return session.exchange(r); }));
      else
        print(session.exchange(request));
    } catch (const TransportFailure&) {
      // Thrown inside the outer try, so the handler below prints it like any other failure.
      fail(cannotContact);
    }
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "velkorctl: %s\n", failure.message.c_str());
    return failure.status;
  }
}

}  // namespace velkor::Velkorctl
