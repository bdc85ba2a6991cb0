/*
 * Turns a URL, a desktop entry id or an absolute path into argument vectors and starts them as
 * separate processes. openUrl and launchApplication get vectors from commandsFor, which expands a
 * .desktop file's Exec line or puts a plain executable before its targets; revealInFileBrowser
 * turns a path into an address and goes through openUrl. Each route ends in spawnDetached, which
 * forks twice and learns the pid and any exec error over pipes. The only member state is the set
 * of paths given at construction, which findEntry searches.
 */
#include "platform/linux/LinuxLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/PercentEncoding.h"
#include "foundation/WebAddress.h"

extern char** environ;

namespace velkor {
namespace {

bool hasControlCharacters(const std::string& text) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative numbers below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool hasScheme(const std::string& url) {
  const size_t colon = url.find(':');
  return colon != std::string::npos && PercentEncoding::isScheme(std::string_view(url).substr(0, colon));
}

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name with a slash comes back unchecked; a bad one shows up only when execve fails. An unset
// PATH means the three default folders, an empty one means no match.
std::optional<std::string> findOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;  // never the current folder
    std::string candidate = dir + "/" + program;
    struct stat info {};
    // stat follows links, so a linked program counts; the regular-file test drops folders, which
    // also carry the execute bit.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Resumes after short reads and signals. End of file before `size` bytes gives false, which
// spawnDetached relies on to recognise a successful exec.
bool readExact(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LinuxLauncher::LinuxLauncher(XdgPaths paths) : paths_(std::move(paths)) {}

std::optional<std::string> LinuxLauncher::findEntry(const std::string& identifier) const {
  std::string id = identifier;
  if (endsWith(id, ".desktop")) id.resize(id.size() - 8);
  // A slash or a leading dot could make the id name something other than an entry below the
  // searched folders.
  if (id.empty() || id.find('/') != std::string::npos || id.front() == '.' || hasControlCharacters(id)) {
    return std::nullopt;
  }
  // "vendor-app" may live at applications/vendor/app.desktop.
  std::vector<std::string> names = {id + ".desktop"};
  // Splits at one dash at a time: "a-b-c" also tries "a/b-c.desktop" and "a-b/c.desktop", but not
  // "a/b/c.desktop".
  for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
    names.push_back(id.substr(0, dash) + "/" + id.substr(dash + 1) + ".desktop");
  }
  // Folders form the outer loop, so a split name in an earlier folder wins over the exact name in
  // a later one.
  for (const auto& folder : applicationFolders(paths_)) {
    for (const auto& name : names) {
      std::string path = folder + "/" + name;
      struct stat info {};
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
    }
  }
  return std::nullopt;
}

Result<std::vector<std::vector<std::string>>, LaunchError> LinuxLauncher::commandsFor(
    const std::string& application, const std::vector<std::string>& targets,
    const std::vector<std::string>& arguments) const {
  if (application.empty() || application.front() != '/') return fail(LaunchError::refused);
  std::vector<std::vector<std::string>> commands;
  if (endsWith(application, ".desktop")) {
    auto entry = readDesktopEntryFile(application);
    if (!entry) {
      return fail(entry.error() == DesktopEntryFileError::unreadable ? LaunchError::failed : LaunchError::notFound);
    }
    if (entry->boolean("Hidden")) return fail(LaunchError::notFound);
    auto exec = entry->value("Exec");
    if (!exec) return fail(LaunchError::failed);
    auto expanded = expandExec(*exec, targets, entry.value(), application);
    if (!expanded) return fail(LaunchError::refused);
    commands = std::move(expanded).value();
  } else {
    std::vector<std::string> argv = {application};
    argv.insert(argv.end(), targets.begin(), targets.end());
    commands.push_back(std::move(argv));
  }
  // Extra arguments go after the targets, on each command that the Exec line expanded to.
  for (auto& argv : commands) argv.insert(argv.end(), arguments.begin(), arguments.end());
  return commands;
}

Result<void, LaunchError> LinuxLauncher::openUrl(const std::string& url,
                                                 const std::optional<std::string>& applicationPath) {
  if (!hasScheme(url) || hasControlCharacters(url)) return fail(LaunchError::refused);
  std::vector<std::vector<std::string>> commands;
  if (applicationPath) {
    auto built = commandsFor(*applicationPath, {url}, {});
    if (!built) return fail(built.error());
    commands = std::move(built).value();
  } else if (findOnPath("xdg-open")) {
    commands.push_back({"xdg-open", url});
  } else if (findOnPath("gio")) {
    commands.push_back({"gio", "open", url});
  } else {
    return fail(LaunchError::notFound);
  }
  // Stops at the first command that fails to start; those started before it keep running.
  for (const auto& argv : commands) {
    auto started = spawnDetached(argv);
    if (!started) return fail(started.error());
  }
  return {};
}

Result<int32_t, LaunchError> LinuxLauncher::launchApplication(const LaunchRequest& request) {
  std::string application;
  // Exactly one of the two fields must be set; both or neither is refused.
  if (request.bundleIdentifier && !request.applicationPath) {
    auto found = findEntry(*request.bundleIdentifier);
    if (!found) return fail(LaunchError::notFound);
    application = *found;
  } else if (request.applicationPath && !request.bundleIdentifier) {
    application = *request.applicationPath;
  } else {
    return fail(LaunchError::refused);
  }
  auto commands = commandsFor(application, {}, request.arguments);
  if (!commands) return fail(commands.error());
  // One pid can be returned, so only the first command is started; this needs commandsFor to yield
  // at least one.
  return spawnDetached(commands->front());
}

Result<void, LaunchError> LinuxLauncher::revealInFileBrowser(const std::string& path) {
  if (path.empty() || path.front() != '/' || hasControlCharacters(path)) return fail(LaunchError::refused);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return fail(LaunchError::notFound);
  std::string folder = path;
  // "/home/a/x.txt" gives "/home/a". For "/x.txt" the last slash is at 0, and the minimum of 1
  // keeps "/" instead of an empty folder.
  if (!S_ISDIR(info.st_mode)) folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  return openUrl(WebAddress::forLocalFile(folder).text(), std::nullopt);
}

Result<int32_t, LaunchError> LinuxLauncher::spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail(LaunchError::refused);
  for (const auto& argument : argv) {
    // execve takes C strings, so an embedded NUL would silently cut the argument short.
    if (argument.find('\0') != std::string::npos) return fail(LaunchError::refused);
  }
  auto program = findOnPath(argv.front());
  if (!program) return fail(LaunchError::notFound);
  // Everything the children need is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> args;
  // These pointers borrow from argv's strings, which must stay unchanged until the child has
  // called execve.
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);

  // Highest descriptor to mark close-on-exec where close_range is missing.
  rlimit limit{};
  int lastFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                   ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536)) - 1
                   : 1023;

  // Two pipes: the middle process tells the program's pid on one, the
  // program tells on the other whether its exec failed. On one pipe the two
  // writers race, and an exec error read as the pid turned "not found" into
  // "failed" whenever the program ran first.
  int pidPipe[2];
  int execPipe[2];
  // Close-on-exec is what makes a successful exec visible: it closes the program's write end
  // without any data.
  if (pipe2(pidPipe, O_CLOEXEC) != 0) return fail(LaunchError::failed);
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    close(pidPipe[0]);
    close(pidPipe[1]);
    return fail(LaunchError::failed);
  }
  pid_t middle = fork();
  if (middle < 0) {
    for (int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) close(fd);
    return fail(LaunchError::failed);
  }
  if (middle == 0) {
    close(pidPipe[0]);
    close(execPipe[0]);
    // Descriptors opened without O_CLOEXEC (by us or a library, on any thread)
    // must not live on in the program, e.g. our X connection.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      // Marks descriptors instead of closing them, because both pipes are still needed before
      // exec. Numbers that aren't open just make fcntl fail.
      for (int fd = 3; fd <= lastFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A freshly forked process leads no group, so setsid can succeed. The second fork then leaves
    // the program in the new session without being its leader.
    setsid();
    pid_t child = fork();
    if (child == 0) {
      // Blocked and ignored signals survive exec, so without this reset the program would inherit
      // the calling thread's mask and an ignored SIGPIPE.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      int devNull = open("/dev/null", O_RDWR);
      if (devNull >= 0) {
        // Only standard input is replaced; output and errors still go where ours go. The copy made
        // by dup2 stays open across exec.
        dup2(devNull, STDIN_FILENO);
        if (devNull > STDERR_FILENO) close(devNull);
      }
      execve(program->c_str(), args.data(), environ);
      // Saved first, since write may change errno. _exit then skips the exit handlers and stdio
      // buffers copied from the parent.
      int error = errno;
      (void)!write(execPipe[1], &error, sizeof error);
      _exit(127);
    }
    // A failed second fork sends -1 here, which the parent reports as failed.
    int32_t reported = child;
    (void)!write(pidPipe[1], &reported, sizeof reported);
    _exit(child < 0 ? 1 : 0);
  }
  // The parent must drop its own write ends before reading, or end of file would never arrive and
  // the reads would block.
  close(pidPipe[1]);
  close(execPipe[1]);
  int status = 0;
  // Reaps the middle process. Its four-byte message fits in the pipe, so it can exit before anyone
  // reads.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t child = -1;
  bool gotPid = readExact(pidPipe[0], &child, sizeof child);
  close(pidPipe[0]);
  // End of file: the program was started (the pipe closed on exec). Data: errno.
  int execError = 0;
  // Blocks until the program has been exec'd or the child has exited, so a returned pid belongs to
  // a process past that point.
  bool execFailed = gotPid && child > 0 && readExact(execPipe[0], &execError, sizeof execError);
  close(execPipe[0]);
  if (!gotPid || child <= 0) return fail(LaunchError::failed);
  if (execFailed) {
    // ENOENT can also mean that a script's interpreter is absent, not only the file itself.
    return fail(execError == ENOENT   ? LaunchError::notFound
                : execError == EACCES ? LaunchError::refused
                                      : LaunchError::failed);
  }
  return child;
}

}  // namespace velkor
