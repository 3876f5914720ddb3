// include_graph.cpp - reads the #include lines of src/ and tools/ and checks
// them against the floors of the house.
#include "architecture/include_graph.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace arch {
namespace {

namespace fs = std::filesystem;

// Floors, from the bottom. A room may include only rooms on lower floors;
// two rooms on one floor never include each other. tools/ stands on top.
const std::map<std::string, int> Floors = {
    {"host", 0},   {"state", 1},  {"console", 2}, {"motion", 3}, {"datafile", 3},
    {"title", 4},  {"records", 4}, {"app", 5},    {"check", 6},
    // The layout converter: the GDSII stream on its own, the geometry on the
    // motion room's cost of a move and flash outline. What reads the pattern
    // file back through the checker's job is the converter program's own.
    {"gds", 1},    {"fracture", 4},
};
constexpr int ToolsFloor = 100;

// System headers that belong to src/host alone.
bool IsOsHeader(const std::string& name) {
  static const char* const prefixes[] = {"unistd.h", "fcntl.h",  "termios.h", "pthread.h", "sys/",
                                         "linux/",   "poll.h",   "dirent.h",  "signal.h",  "langinfo.h",
                                         "sched.h",  "pty.h",    "dlfcn.h",   "iconv.h",
                                         // the terminal library
                                         "term.h",   "curses.h", "ncurses"};
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](const char* p) { return name.rfind(p, 0) == 0; });
}

struct Include {
  std::string name;  // as written between the quotes or brackets
  bool system = false;
};

std::vector<Include> IncludesOf(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, 8, "#include") != 0) continue;
    i = line.find_first_of("\"<", i + 8);
    if (i == std::string::npos) continue;
    const char close = line[i] == '"' ? '"' : '>';
    const std::size_t j = line.find(close, i + 1);
    if (j == std::string::npos) continue;
    out.push_back({line.substr(i + 1, j - i - 1), close == '>'});
  }
  return out;
}

// The room of an include name ("motion/tick.h" is motion's), if it names one.
std::optional<std::string> RoomOf(const std::string& include) {
  const std::size_t slash = include.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return include.substr(0, slash);
}

// A module is a header and its source, with the header of its test seams:
// "motion/tick" (tick.h, tick.cpp, tick_testing.h).
std::string ModuleOf(const std::string& relative) {
  const std::size_t dot = relative.rfind('.');
  std::string module = dot == std::string::npos ? relative : relative.substr(0, dot);
  constexpr std::string_view seams = "_testing";
  if (module.size() > seams.size() && module.compare(module.size() - seams.size(), seams.size(), seams) == 0) {
    module.resize(module.size() - seams.size());
  }
  return module;
}

// A room's private header ("host/console_internal.h") is what several of the
// room's files share with one another; it belongs to the room as a whole, not
// to one module, so it takes no part in module circles.
bool IsRoomPrivate(const std::string& module) {
  constexpr std::string_view suffix = "_internal";
  return module.size() > suffix.size() && module.compare(module.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Findings CheckIncludeGraph(const fs::path& root) {
  Findings findings;
  std::map<std::string, std::set<std::string>> edges;  // module to the modules it includes

  for (const char* top : {"src", "tools"}) {
    const fs::path base = root / top;
    if (!fs::exists(base)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string rel = fs::relative(file, base).generic_string();
      const std::string shown = std::string(top) + "/" + rel;
      const std::string room = *RoomOf(rel);
      const bool inTools = std::string(top) == "tools";
      int floor = ToolsFloor;
      if (!inTools) {
        const auto f = Floors.find(room);
        if (f == Floors.end()) {
          findings.push_back(shown + ": room \"" + room + "\" has no floor in the house map");
          continue;
        }
        floor = f->second;
      }
      for (const Include& inc : IncludesOf(file)) {
        if (inc.system) {
          if (!inTools && room != "host" && IsOsHeader(inc.name)) {
            findings.push_back(shown + ": includes the system header <" + inc.name + ">, which only src/host may use");
          }
          continue;
        }
        const std::optional<std::string> target = RoomOf(inc.name);
        if (!target) continue;
        const auto tf = Floors.find(*target);
        if (tf == Floors.end()) {
          // A tool's own header ("kestrel-check/..."): only that tool includes
          // it. What two tools share is a room of src/ (as src/check).
          if (!inTools) {
            findings.push_back(shown + ": includes \"" + inc.name + "\", which is not a room of src/");
          } else if (*target != room) {
            findings.push_back(shown + ": includes \"" + inc.name + "\", which is neither " + room +
                               "'s own nor a room of src/: a tool includes only its own folder and src/");
          }
          continue;
        }
        if (*target != room && tf->second >= floor) {
          findings.push_back(shown + ": includes \"" + inc.name + "\" (" + *target + ", floor " +
                             std::to_string(tf->second) + ") from " + room + " (floor " + std::to_string(floor) +
                             "): includes only run downward");
        }
        if (!inTools) {
          const std::string from = ModuleOf(rel);
          const std::string to = ModuleOf(inc.name);
          if (from != to && !IsRoomPrivate(from) && !IsRoomPrivate(to)) edges[from].insert(to);
        }
      }
    }
  }

  // Circles between modules: a depth-first search that reports each circle once.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  auto visit = [&](auto&& self, const std::string& m) -> void {
    state[m] = 1;
    path.push_back(m);
    for (const std::string& next : edges[m]) {
      if (state[next] == 1) {
        std::string circle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) circle += *it + " -> ";
        findings.push_back("src/" + next + ": include circle " + circle + next);
      } else if (state[next] == 0) {
        self(self, next);
      }
    }
    path.pop_back();
    state[m] = 2;
  };
  std::vector<std::string> modules;
  for (const auto& [m, _] : edges) modules.push_back(m);
  for (const std::string& m : modules) {
    if (state[m] == 0) visit(visit, m);
  }
  return findings;
}

}  // namespace arch
