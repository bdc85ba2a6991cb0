// Ranking cost of the search matcher over a prepared index, and the same
// queries through `fzf --filter` over the same candidates for comparison.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/SearchMatcher.h"

namespace {

using velkor::SearchMatcher::Candidate;
using velkor::SearchMatcher::Index;

// Rows pick from these tables by remainder of the table's length, so adding, removing or
// reordering an entry changes the generated rows, and figures from before and after no longer
// compare.
const char* const kApps[] = {
    "Safari",
    "Mail",
    "Notes",
    "Terminal",
    "Finder",
    "Calendar",
    "Messages",
    "Music",
    "Photos",
    "Preview",
    "Xcode",
    "Visual Studio Code",
    "Sublime Text",
    "Google Chrome",
    "Firefox",
    "Slack",
    "Zoom",
    "Spotify",
    "Pages",
    "Numbers",
    "Keynote",
    "Microsoft Word",
    "Microsoft Excel",
    "Microsoft Outlook",
    "Figma",
    "Affinity Designer",
    "Blender",
    "GIMP",
    "Inkscape",
    "LibreOffice Writer",
    "Thunderbird",
    "Discord",
    "Telegram",
    "WhatsApp",
    "Signal",
    "1Password",
    "Obsidian",
    "Notion",
    "Things 3",
    "OmniFocus",
    "iTerm2",
    "Kitty",
    "Alacritty",
    "Docker Desktop",
    "Postman",
    "TablePlus",
    "DBeaver",
    "IntelliJ IDEA",
    "PyCharm",
    "Android Studio",
    "Activity Monitor",
    "System Settings",
    "Console",
    "Dictionary",
    "Calculator",
    "Contacts",
    "Reminders",
    "Maps",
    "Books",
    "Podcasts",
    "Éditeur de texte",
    "Übersicht",
};

// Some words hold accented, Japanese or Cyrillic letters, so the index is also built and searched
// over multi-byte UTF-8 text.
const char* const kWords[] = {
    "report",   "budget",    "meeting",   "notes",    "draft",        "final",       "review",   "design",
    "roadmap",  "invoice",   "project",   "release",  "planning",     "summary",     "agenda",   "proposal",
    "minutes",  "schedule",  "backlog",   "main",     "index",        "server",      "client",   "config",
    "readme",   "changelog", "test",      "build",    "deploy",       "inbox",       "sent",     "archive",
    "calendar", "weekly",    "quarterly", "analysis", "presentation", "résumé",      "café",     "München",
    "straße",   "naïve",     "日本語",    "документ", "settings",     "preferences", "download",
};

const char* const kExtensions[] = {".txt", ".md", ".cpp", ".h", ".swift", ".py", ".pdf", ".docx", ".xlsx", ".key"};

// The count only ends the loop, so a shorter list equals the start of a longer one: the 10,000
// rows are the first 10,000 of the 100,000.
std::vector<Candidate> makeCandidates(std::size_t count) {
  std::mt19937_64 random(20240611);  // fixed: every run ranks the same rows
  // The table comes by reference to keep its array type, which std::size needs. With the 62 names
  // of kApps, a draw of 64 gives index 2, "Notes".
  auto pick = [&random](const auto& table) { return std::string(table[random() % std::size(table)]); };
  std::vector<Candidate> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string app = pick(kApps);
    std::string title;
    // Six title shapes, about equally frequent, so roughly one row in six has an empty title.
    switch (random() % 6) {
      case 0: title = pick(kWords) + "-" + pick(kWords) + pick(kExtensions); break;
      case 1: title = pick(kWords) + " " + pick(kWords) + " – " + app; break;
      case 2: title = "~/src/" + pick(kWords) + "/" + pick(kWords) + pick(kExtensions); break;
      case 3: title = "Inbox (" + std::to_string(random() % 5000) + ") – " + pick(kWords) + "@example.com"; break;
      case 4:
        title = pick(kWords) + " " + std::to_string(2000 + random() % 30) + " " + pick(kWords) + " " + pick(kWords);
        break;
      default: title = ""; break;  // application rows have no title
    }
    // The move must come after the switch, because one title shape still reads app.
    out.push_back({std::move(app), std::move(title)});
  }
  return out;
}

// The benchmark arguments 0 and 1 are indices into this table, so a new query needs a new argument
// there, while the fzf comparison walks the whole table. Queries go into a shell command between
// single quotes and must not contain one.
const char* const kQueries[] = {"note", "code main"};

// The first call builds both indexes, whichever count it asks for; later calls reuse them. A count
// other than 10,000 gets the large one.
const Index& indexOf(std::size_t count) {
  static Index small(makeCandidates(10'000), "en_US");
  static Index large(makeCandidates(100'000), "en_US");
  return count == 10'000 ? small : large;
}

void BM_RankPreparedIndex(benchmark::State& state) {
  // Fetched before the timed loop, so building the indexes does not count as ranking time.
  const Index& index = indexOf(static_cast<std::size_t>(state.range(0)));
  const char* query = kQueries[state.range(1)];
  std::size_t results = 0;
  for (auto _ : state) {
    auto ranked = index.rankedIndices(query);
    results = ranked.size();
    benchmark::DoNotOptimize(ranked.data());
  }
  state.SetLabel(std::string("query \"") + query + "\", " + std::to_string(results) + " results");
}
BENCHMARK(BM_RankPreparedIndex)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_BuildIndex(benchmark::State& state) {
  auto candidates = makeCandidates(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The candidates are passed as a named variable, so they remain for the next iteration. The
    // index is destroyed at the end of each pass, inside the measured time.
    Index index(candidates, "en_US");
    benchmark::DoNotOptimize(index.fields.data());
  }
}
BENCHMARK(BM_BuildIndex)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes a copy to sort and needs at least one value. Nine values give the fifth smallest; an even
// number gives the upper of the two middle ones.
double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double medianMilliseconds(int runs, F run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return medianOf(times);
}

// fzf over the same 100,000 rows, one "app title" line each. Its time is the
// whole process: start-up, reading the file, matching, sorting, printing.
void compareWithFzf() {
  // The fixed seed makes these the same rows as in the large index, so both sides search equal
  // data.
  auto candidates = makeCandidates(100'000);
  // A writable array, because mkstemp replaces the X's in place with the name it chose.
  char path[] = "/tmp/velkor-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::printf("fzf comparison skipped: no temporary file\n");
    return;
  }
  close(fd);
  {
    // The inner scope closes the stream, which writes out its buffer before fzf reads the file.
    std::ofstream out(path);
    for (const auto& c : candidates) out << c.app << ' ' << c.title << '\n';
  }
  // Fetched before any timing: if the benchmarks were filtered out, this call builds the indexes.
  const Index& index = indexOf(100'000);
  const int runs = 9;
  std::printf("\nfzf comparison, 100,000 candidates, median of %d runs (fzf time includes its start-up)\n", runs);
  for (const char* query : kQueries) {
    std::size_t fzfLines = 0;
    std::string command = std::string("fzf --filter '") + query + "' < '" + path + "'";
    double fzf = medianMilliseconds(runs, [&] {
      FILE* pipe = popen(command.c_str(), "r");
      if (!pipe) return;
      char buffer[4096];
      // Counted anew in each run, so fzfLines ends as one run's count, not the sum of nine.
      std::size_t lines = 0;
      while (fgets(buffer, sizeof buffer, pipe)) ++lines;
      // Waits for the command to exit, so its shutdown is part of the measured time.
      pclose(pipe);
      fzfLines = lines;
    });
    std::size_t ourResults = 0;
    double ours = medianMilliseconds(runs, [&] { ourResults = index.rankedIndices(query).size(); });
    std::printf("  query \"%s\": ours %.2f ms (%zu results), fzf %.2f ms (%zu lines), ours/fzf = %.3f\n", query, ours,
                ourResults, fzf, fzfLines, fzf > 0 ? ours / fzf : 0.0);
  }
  unlink(path);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows; anything left over ends the program before a
  // benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithFzf();
  return 0;
}
