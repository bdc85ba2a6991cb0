#pragma once
// The helper programs a program started end with it, whatever they started
// in turn: each helper leads a process group of its own (ChildProcess starts
// it so), and at the program's end every such group gets SIGTERM, and SIGKILL
// after a short grace for what is still there. The helpers are found in /proc
// rather than kept in a list, so the end works from an exit handler too: when
// the X server goes, the toolkit ends the program with exit() and nothing of
// the program's own teardown runs. Applications the program launched run in
// sessions of their own and are never among them.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velkor::HelperGroups {

// How long the groups have after SIGTERM.
inline constexpr std::chrono::milliseconds grace{300};

// One process as /proc/<pid>/stat tells it.
struct ProcessEntry {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};
// The stat line's fields; none when the line is not one.
std::optional<ProcessEntry> parseStat(const std::string& line);

// The groups of `parent`'s helpers: its children that lead their own group in
// its session `session`.
std::vector<pid_t> helperGroups(const std::vector<ProcessEntry>& processes, pid_t parent, pid_t session);

// Ends this process's helper groups; returns once each is gone, or got
// SIGKILL when `wait` passed.
void endAll(std::chrono::milliseconds wait = grace);
// endAll() when this process exits: main returns, or exit() is called.
void endAllAtExit();

}  // namespace velkor::HelperGroups
